/*
 * Runs AppUpdater over a real FeedUpdater against a local HTTP server that offers a freshly signed
 * program. The feed leads to a download, the download to a ready version in the status, and a
 * restart request replaces the executable on disk. Time moves by a manual clock, recording is a
 * plain flag with a callback, and relaunching only records the path, so the test decides when each
 * stage may go on.
 */
#include "platform/update/FeedUpdater.h"
#include "updates/AppUpdater.h"

#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <sys/stat.h>

namespace voxlet::test {
namespace {

// Returns what the program prints, without the trailing newline. One that fails to start gives an
// empty string, so the comparison fails.
QString runProgram(const QString& path) {
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The wrapper over the live feed updater: a verified download becomes "ready", Restart to
// Update installs it, and the relaunch waits for the dictation to end.
TEST(UpdaterIntegration, RestartDuringADictationInstallsAndRelaunchesWhenItEnds) {
    // sodium_init returns 1 when the library was already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    QTemporaryDir temp;
    const TlsIdentity identity = TlsIdentity::generate(temp.path());
    identity.trustByDefault();
    LoopbackHttpServer server(identity);

    // libsodium writes into these raw buffers, so they need their full size beforehand. The key
    // pair is new on each run, and the updater gets only the public half.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    QFile served(UPDATE_STAND_IN_NEW);
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    // The same bytes are signed, measured for the feed's length and served, so the three agree.
    const QByteArray program = served.readAll();
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(program.constData()),
                         quint64(program.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    const QJsonObject feed{{"version", "2.0"},
                           {"build", 42},
                           {"url", server.url("/nuvolet").toString()},
                           {"length", program.size()},
                           {"signature", QString::fromLatin1(signature.toBase64())}};
    server.route("GET", "/feed.json",
                 [feed](const RecordedRequest&) { return HttpResponse::json(200, feed); });
    server.route("GET", "/nuvolet", [program](const RecordedRequest&) {
        HttpResponse response;
        response.body = program;
        return response;
    });

    const QString folder = temp.filePath("app");
    // The mode set next does not depend on the umask: only the owner may write to the folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString executable = folder + "/nuvolet";
    ASSERT_TRUE(QFile::copy(UPDATE_STAND_IN_OLD, executable));

    // Shared by the feed updater and the wrapper, so one advance moves time for both.
    const auto clock = std::make_shared<ManualClock>();
    QStringList relaunched;
    platform::FeedUpdaterConfiguration config;
    config.feedURL = server.url("/feed.json");
    config.publicKey = publicKey;
    // Below the feed's build 42, which makes the offer an update.
    config.currentBuild = 41;
    config.executablePath = executable;
    config.updatesFolder = temp.filePath("updates");
    config.downloadsFolder = temp.filePath("Downloads");
    config.defaults = std::make_shared<InMemoryUserDefaults>();
    config.clock = clock;
    config.session = platform::makeNetworkSession();
    config.relaunch = [&relaunched](const QString& path) { relaunched.append(path); };

    bool recording = false;
    std::function<void()> recordingChanged;
    platform::NotificationCenter center;
    AppUpdaterEnvironment env;
    // The lambda copies config here, so every field must be set before this line.
    env.makeFramework = platform::FeedUpdater::factory([config] { return config; });
    env.isRecording = [&recording] { return recording; };
    env.hasProcessingTimeouts = [] { return false; };
    // Keeps the callback so the test can fire it. Changing the flag alone tells the updater
    // nothing: set recording first, then call recordingChanged().
    env.observeRecordingState = [&recordingChanged](QObject*, std::function<void()> onChange) {
        recordingChanged = std::move(onChange);
    };
    env.notifications = &center;
    env.clock = clock;
    AppUpdateStatus status;
    AppUpdater updater(env, status);
    LogCapture log;
    updater.start();
    EXPECT_TRUE(status.isRunning());
    ASSERT_TRUE(waitUntil([&status] { return status.canCheckForUpdates(); }));

    // No check is requested by hand; after the clock moves, the version has to become ready by
    // itself.
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&status] { return status.readyVersion().has_value(); }, 15000));
    EXPECT_EQ(status.readyVersion(), "2.0");
    EXPECT_TRUE(status.lastCheckDate().has_value());

    recording = true;
    recordingChanged();
    updater.restartToUpdate();
    ASSERT_TRUE(waitUntil([&updater] { return updater.isHoldingRelaunch(); }, 10000));
    // The new program already answers at the old path while no relaunch has happened: installing
    // goes ahead during the dictation, and only the relaunch is held.
    EXPECT_EQ(runProgram(executable), "build 42");
    EXPECT_TRUE(relaunched.isEmpty());
    // A second request while one is held only adds a log line; the single entry in relaunched
    // below proves it.
    updater.restartToUpdate();

    recording = false;
    recordingChanged();
    // Checked without waiting, so the relaunch must happen inside the recordingChanged() call.
    EXPECT_EQ(relaunched, QStringList{executable});
    EXPECT_TRUE(log.contains("Installing the downloaded update now", "General"));
    EXPECT_TRUE(
        log.contains("Restart already asked for: it waits for the dictation to finish", "General"));
    EXPECT_TRUE(log.contains("Dictation finished: restarting to finish the update", "General"));
}

} // namespace
} // namespace voxlet::test
