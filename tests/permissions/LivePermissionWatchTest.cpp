// The live permission provider's watch against a PulseAudio server the test starts: the sound
// server's device events tell it when the microphone comes and goes.

#include "permissions/PermissionManager.h"

#include "support/SoundServer.h"
#include "support/TaskRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using test::SoundServer;
using test::SoundServerClient;

TEST(LivePermissionWatch, SeesTheMicrophoneGoAndComeBackFromTheSoundServersEvents) {
    // A machine without the needed programs, or where the server does not start, skips the test
    // instead of failing it.
    if (const QString tool = SoundServer::missingProgram(); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString() << " is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SoundServer server(dir.path());
    if (const QString problem = server.start(); !problem.isEmpty())
        GTEST_SKIP() << "no sound server: " << problem.toStdString();
    const SoundServerClient client(server);

    const auto provider = livePermissionProvider();
    // The microphone has to be seen as present first; otherwise the later denied reading would
    // prove no change.
    ASSERT_TRUE(test::waitUntil([&] {
        return provider->currentMicrophoneAuthorization() == MicrophoneAuthorization::authorized;
    }));
    int changes = 0;
    // Declared after the counter, so it is destroyed first and the counter outlives the watch.
    auto watch = provider->watchChanges([&] { ++changes; });
    ASSERT_NE(watch, nullptr);

    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                         {QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}),
              0);
    // Events arrive in their own time, so the test waits for the count to rise before it reads the
    // state.
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 10000));
    EXPECT_EQ(provider->currentMicrophoneAuthorization(), MicrophoneAuthorization::denied);

    // Unloading may raise more than one event, so only a rise above the count reached by now is
    // taken as news of the new source.
    const int before = changes;
    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                         {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                          QStringLiteral("source_name=again"),
                          QStringLiteral("file=") + dir.filePath(QStringLiteral("again.fifo")),
                          QStringLiteral("format=s16le"), QStringLiteral("rate=22050"),
                          QStringLiteral("channels=1")}),
              0);
    EXPECT_TRUE(test::waitUntil([&] { return changes > before; }, 10000));
    EXPECT_EQ(provider->currentMicrophoneAuthorization(), MicrophoneAuthorization::authorized);
}

} // namespace
} // namespace voxlet
