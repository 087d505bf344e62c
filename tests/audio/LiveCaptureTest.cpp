// Records real speech through the live engine (Qt Multimedia) from a PulseAudio server that
// the test starts as its own child, fed through a pipe source.

#include "audio/AudioDeviceManager.h"
#include "audio/AudioRecorder.h"

#include "support/LogCapture.h"
#include "support/SoundServer.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace voxlet {
namespace {

using test::SoundServer;
using test::SoundServerClient;

// Speech is synthesized into a WAV file, written into the sound server's pipe source and recorded
// from there, and the finished recording is compared with the input in format, length and
// loudness. The recorder has to be running before the speech is fed, and the test waits for the
// expected number of metrics callbacks before it stops, or the end of the speech would be missing.
// A second recording on the same recorder then loses its source, which must reach the
// device-changed callback. Without the needed programs or a working server the test is skipped,
// not failed.
TEST(LiveCapture, RecordsSpeechFromTheSoundServerAs16kHzMonoWav) {
    if (const QString tool = SoundServer::missingProgram(); !tool.isEmpty())
        GTEST_SKIP() << tool.toStdString()
                     << " is not installed; the live capture path cannot run here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SoundServer server(dir.path());
    if (const QString problem = server.start(); !problem.isEmpty())
        GTEST_SKIP() << "no sound server for the live capture test: " << problem.toStdString();
    // Destroyed in reverse order of declaration: the recorder goes first, then this client, then
    // the server and its directory.
    const SoundServerClient client(server);

    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(server.speak(speech, QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                  "Hello from nuvolet.")),
              0);
    // Takes off the 44-byte header, then divides by 2 bytes per sample and 22050 samples per
    // second: a file of 132344 bytes lasts 3.0 s.
    const double speechSeconds = double(QFileInfo(speech).size() - 44) / 2 / 22050;
    ASSERT_GT(speechSeconds, 2.0);

    // The server's pipe source appears as an input of the live device list.
    QList<AudioInputDevice> devices;
    // Polls because the source may take a moment to show up. Once this passes, the list holds
    // "feed", so the find_if below can't return end().
    ASSERT_TRUE(test::waitUntil([&] {
        devices = AudioDeviceManager::enumerateInputDevices();
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& d) { return d.uid == QStringLiteral("feed"); });
    }));
    const auto feed = *std::find_if(devices.begin(), devices.end(),
                                    [](const auto& d) { return d.uid == QStringLiteral("feed"); });
    EXPECT_EQ(feed.channelCount, 1);

    test::LogCapture log;
    // The engine and the recorder must share this center, since the recorder learns of the
    // engine's configuration changes through it.
    platform::NotificationCenter center;
    AudioRecorder recorder(platform::makeLiveAudioEngine(center), center,
                           RecordingsFolder(dir.filePath(QStringLiteral("VoxletRecordings"))));
    recorder.silenceDetectionEnabled = false;
    // Linux has no system voice processing: asking for it is refused and the start goes on.
    recorder.systemVoiceProcessingEnabled = true;
    // Atomic, so that the callback may count on another thread than the one polling here.
    std::atomic<int> buffers = 0;
    recorder.setOnVoiceMetrics([&](const VoiceFilterMetrics&) { ++buffers; });
    recorder.selectInputDevice(feed.id);
    ASSERT_TRUE(recorder.startRecording()) << log.texts().join(u'\n').toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("AudioRecorder: failed to enable system voice processing: "
                                    "system voice processing is not available on this system")));

    // The pipe source delivers exactly what is written into it.
    ASSERT_EQ(server.feed(speech), 0);
    // One callback is expected per 0.1 s of audio, and the cast drops a partial last buffer: 3.27
    // s of speech asks for 32.
    const int wholeBuffers = int(speechSeconds / 0.1);
    EXPECT_TRUE(test::waitUntil([&] { return buffers.load() >= wholeBuffers; }, 15000))
        << buffers.load() << " of " << wholeBuffers << " buffers";
    const AudioRecorder::StopResult result = recorder.stopRecording();
    ASSERT_TRUE(result.fileURL);

    QFile file(*result.fileURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);
    const qsizetype samples = (wav.size() - 44) / 2;
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(samples * 2));
    // Compares durations, not sample counts, because the speech has 22050 samples per second and
    // the recording 16000. The tolerance of 0.3 s is 4800 recorded samples.
    EXPECT_NEAR(double(samples) / 16000, speechSeconds, 0.3);

    double sum = 0;
    int peak = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        // Widened to int before std::abs, as 32768 doesn't fit in 16 bits.
        const int s = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        sum += double(s) * s;
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(std::sqrt(sum / double(std::max<qsizetype>(samples, 1))), 500.0)
        << "the recording is silent";
    EXPECT_GT(peak, 5000);

    // The source goes away mid-recording: the engine reports a configuration change, the
    // restart finds no input and the owner is told.
    bool deviceChanged = false;
    recorder.setOnDeviceChanged([&] { deviceChanged = true; });
    ASSERT_TRUE(recorder.startRecording());
    ASSERT_EQ(server.run(QStringLiteral("pactl"),
                         {QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}),
              0);
    EXPECT_TRUE(test::waitUntil([&] { return deviceChanged; }, 10000))
        << log.texts().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "AudioRecorder: could not install the input tap again after a configuration change")));
    recorder.stopRecording();
}

} // namespace
} // namespace voxlet
