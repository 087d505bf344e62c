// A dictation through the live audio engine, from a sound server the test starts, against the
// loopback backend.

#include "DictationFixture.h"

#include "platform/audio/AudioEngine.h"
#include "support/SoundServer.h"

#include <QFile>
#include <QFileInfo>

using namespace voxlet;
using namespace voxlet::test;

namespace {

// Adds nothing to the fixture; the separate type gives the live test a suite name of its own.
class DictationLiveTest : public DictationFixture {};

TEST_F(DictationLiveTest, LiveSpeechStreamsWhatTheFileHolds) {
    if (const QString tool = SoundServer::missingProgram(); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString()
                     << " is not installed; the live dictation cannot run here";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SoundServer server(root.path());
    if (const QString problem = server.start(); !problem.isEmpty())
        GTEST_SKIP() << "no sound server for the live dictation: " << problem.toStdString();
    const SoundServerClient client(server);

    const QString speech = root.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(
        server.speak(speech, QStringLiteral("Every word of this sentence travels to the backend.")),
        0);
    // Takes off the 44 header bytes, then divides by two bytes a sample and 22050 samples a
    // second: a file of 132344 bytes lasts 3.0 seconds.
    const double seconds = double(QFileInfo(speech).size() - 44) / 2 / 22050;

    // Has to be set before a recorder is made, or the factory picks the fake engine.
    liveEngine = platform::makeLiveAudioEngine(center);
    makeController();
    ASSERT_TRUE(controller->startRecording(false)) << logs.texts().join('\n').toStdString();
    ASSERT_EQ(server.feed(speech), 0);
    // Half-second chunks go up while the speech plays.
    const int chunks = std::max(1, int(seconds * 2) - 3);
    // Three chunks of slack are allowed: 3.0 seconds of speech asks for 6 - 3 = 3 chunks, and 1.5
    // seconds gives 0, raised to 1.
    EXPECT_TRUE(waitUntil([&] { return primary.requests(chunkPath).size() >= chunks; }, 15000))
        << logs.texts().join(QLatin1Char(10)).toStdString();
    controller->stopRecording();
    // Opened between the stop and the idle state, because the dictation's end removes the file.
    const auto recording = openRecording();
    ASSERT_TRUE(waitForIdle(15000));
    EXPECT_EQ(pasteboard->string(), "Hello there, world.");

    QByteArray streamed;
    for (const RecordedRequest& request : primary.requests(chunkPath))
        streamed += formParts(request).value("file").value;
    // The audio after the last chunk travels inside the completion request, so the chunks and this
    // tail together must equal the recording.
    const QJsonObject body =
        QJsonDocument::fromJson(primary.requests(completePath).last().body).object();
    streamed += QByteArray::fromBase64(body.value("final_audio_base64").toString().toLatin1());
    const QByteArray samples = recording->readAll().mid(44);
    // Guards the comparison below, which two empty streams would pass. For 3.0 seconds the samples
    // must exceed 76800 bytes.
    EXPECT_GT(samples.size(), qsizetype(seconds * 0.8 * 32000));
    EXPECT_EQ(streamed, samples);
}

} // namespace
