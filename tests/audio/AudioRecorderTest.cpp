/*
 * Drives AudioRecorder against a fake engine, a manual clock and a temporary folder, and compares
 * the WAV file, the chunks handed to a sink and the log lines. A typical test sets the hardware
 * format and signal, starts the recorder, waits until the signal has been played and then stops
 * and reads the file. The chunks joined with the final chunk must equal the file's samples, which
 * ties the two outputs together. Configuration changes are posted through the engine and are
 * handled later on the event loop, so those tests wait for a log line or callback before they go
 * on.
 */
#include "audio/AudioRecorder.h"

#include "support/FakeAudioEngine.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <sys/stat.h>

namespace voxlet {
namespace {

using namespace std::chrono_literals;
using platform::AudioFormat;
using platform::AudioSampleType;

// Keeps the pushed chunks for later comparison. Chunks can arrive on another thread while a test
// reads, so the list is guarded by a mutex and the wake count is atomic.
class RecordingSink final : public AudioChunkSink {
public:
    void push(SequencedChunk chunk) override {
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(std::move(chunk));
    }
    void wake() override { ++m_wakes; }
    // Returns a copy taken under the lock, so the caller can walk it while further chunks arrive.
    std::vector<SequencedChunk> chunks() const {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    int wakes() const { return m_wakes; }

private:
    mutable std::mutex m_mutex;
    std::vector<SequencedChunk> m_chunks;
    std::atomic<int> m_wakes = 0;
};

// Interleaved stereo with the same 440 Hz value left and right, so mixing down to mono leaves the
// amplitude at 0.5. The frame count is truncated: 1.1 s at 48000 gives 52800 frames.
std::vector<float> stereoSine(double seconds, double rate) {
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    for (size_t f = 0; f < frames; ++f)
        out[2 * f] = out[2 * f + 1] =
            float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(f) / rate));
    return out;
}

// Uses lstat so that a symbolic link would be measured itself and not its target. The mask drops
// the file type bits. If the call fails, the zeroed struct gives mode 0, which matches none of the
// expected modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Shared setup for the recorder tests. Members are destroyed in reverse order of declaration, so
// the recorder goes first, while the engine, clock, notification center, folder and log it works
// with still exist. The center also has to precede the engine, whose initializer takes it.
class AudioRecorderTest : public ::testing::Test {
protected:
    // Builds the recorder from whatever engine the fixture holds at that moment. Tests that swap
    // in a new engine call this again; without that the old recorder would stay bound to the old
    // engine.
    void SetUp() override {
        recorder =
            std::make_unique<AudioRecorder>(engine, center, RecordingsFolder(folder()), clock);
    }
    QString folder() const { return dir.filePath(QStringLiteral("VoxletRecordings")); }
    QStringList general() const { return log.texts(QStringLiteral("General")); }
    // Counts by prefix because many lines end in a path, a format or a timing that a test cannot
    // or need not spell out.
    int linesStartingWith(const QString& prefix) const {
        int n = 0;
        for (const QString& line : general())
            n += line.startsWith(prefix);
        return n;
    }

    test::LogCapture log;
    QTemporaryDir dir;
    platform::NotificationCenter center;
    std::shared_ptr<test::FakeAudioEngine> engine = std::make_shared<test::FakeAudioEngine>(center);
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::unique_ptr<AudioRecorder> recorder;
};

TEST_F(AudioRecorderTest, RecordsAStereoFloatDeviceAs16kHzMonoWavAndChunks) {
    engine->setHardwareFormat({48000, 2, AudioSampleType::Float32});
    engine->setSignal(stereoSine(1.1, 48000));
    auto sink = std::make_shared<RecordingSink>();
    std::atomic<int> metricsCalls = 0;
    recorder->setOnVoiceMetrics([&](const VoiceFilterMetrics& m) {
        // The sine peaks at 0.5, so a limit of 0.3 counts buffers that carry the signal and leaves
        // out silent ones.
        if (m.peakLevel > 0.3)
            ++metricsCalls;
    });

    ASSERT_TRUE(recorder->startRecording(sink));
    // 4800 frames are 100 ms at 48 kHz.
    EXPECT_EQ(engine->tapBufferFrames(), 4800);
    ASSERT_TRUE(engine->waitUntilPlayed());
    const AudioRecorder::StopResult result = recorder->stopRecording();

    ASSERT_TRUE(result.fileURL);
    EXPECT_EQ(result.fileURL, recorder->outputURL());
    EXPECT_TRUE(QFileInfo(*result.fileURL).fileName().startsWith(QStringLiteral("recording-")));
    EXPECT_EQ(QFileInfo(*result.fileURL).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(*result.fileURL), 0600u);

    QFile file(*result.fileURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    // In the 44-byte WAV header the channel count is at offset 22, the sample rate at 24 and the
    // size of the sample data at 40, all little-endian.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);
    const qint64 samples = (wav.size() - 44) / 2;
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(samples * 2));
    // 52800 frames at 48 kHz shrink by three to 17600 samples.
    EXPECT_EQ(samples, 17600); // the resampler's delay is drained at stop

    // The chunks and the final partial chunk carry exactly the WAV file's samples.
    const auto chunks = sink->chunks();
    // A chunk holds 8000 samples, half a second at 16 kHz. Here 17600 samples give two chunks and
    // leave 1600 samples, or 3200 bytes, for the final chunk.
    ASSERT_EQ(chunks.size(), size_t(samples / 8000));
    QByteArray joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].seq, qint64(i));
        joined += chunks[i].data;
    }
    // A 4800-frame buffer becomes about 1600 samples, too few to finish two chunks at once, so the
    // wakes match the chunks one to one.
    EXPECT_EQ(sink->wakes(), int(chunks.size()));
    ASSERT_TRUE(result.finalChunk);
    EXPECT_EQ(result.finalChunk->size(), (samples % 8000) * 2);
    EXPECT_EQ(joined + *result.finalChunk, wav.mid(44));
    // 52800 frames in buffers of 4800 make 11 metrics calls.
    EXPECT_EQ(metricsCalls.load(), 11);

    EXPECT_EQ(linesStartingWith(QStringLiteral("AudioRecorder: started recording to ") +
                                *result.fileURL + QStringLiteral(" | startup_ms=")),
              1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("AudioRecorder: stopped recording, file: %1, remaining_chunk_bytes=%2")
            .arg(*result.fileURL)
            .arg(result.finalChunk->size())));
}

// Like stereoSine but for any channel count, and with the frame count rounded. 1.2 s at 22050 Hz
// must be 26460 frames even if the floating-point product lands just below it, since the test that
// uses this expects an exact file size.
std::vector<float> sine(double seconds, double rate, int channels) {
    const size_t frames = size_t(std::lround(seconds * rate));
    std::vector<float> out(frames * size_t(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * size_t(channels) + size_t(c)] =
                float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(f) / rate));
    return out;
}

TEST_F(AudioRecorderTest, TheResamplersDelayReachesTheFileAndTheFinalChunkAtStop) {
    // 1.2 s of a 0.5 sine at any rate is exactly 19200 samples at 16 kHz, the last ones as
    // loud as the rest: two chunks and a final chunk of 3200 samples.
    const AudioFormat formats[] = {
        {48000, 1, AudioSampleType::Float32},
        {44100, 2, AudioSampleType::Int16},
        {22050, 1, AudioSampleType::Int16},
    };
    // The same recorder makes three recordings in a row, so state left over from one format, such
    // as resampler history or a partial chunk, would show up in the next file's size or content.
    for (const AudioFormat& format : formats) {
        SCOPED_TRACE(format.description().toStdString());
        engine->setHardwareFormat(format);
        engine->setSignal(sine(1.2, format.sampleRate, format.channelCount));
        auto sink = std::make_shared<RecordingSink>();
        ASSERT_TRUE(recorder->startRecording(sink));
        ASSERT_TRUE(engine->waitUntilPlayed());
        const AudioRecorder::StopResult result = recorder->stopRecording();
        ASSERT_TRUE(result.fileURL);

        QFile file(*result.fileURL);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        ASSERT_EQ(wav.size(), 44 + 2 * 19200);
        EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 2u * 19200);
        const auto chunks = sink->chunks();
        ASSERT_EQ(chunks.size(), 2u);
        ASSERT_TRUE(result.finalChunk);
        // The final chunk must follow the second chunk without a gap or a repeated sample,
        // although part of it comes out of the resampler only at stop.
        EXPECT_EQ(chunks[0].data + chunks[1].data + *result.finalChunk, wav.mid(44));

        double sum = 0;
        const int tail = 160; // the last 10 ms
        for (int i = 19200 - tail; i < 19200; ++i) {
            const double v = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
            sum += v * v;
        }
        // A 0.5 sine has an RMS of about 11585 in 16-bit units. The margin of 1500 allows for the
        // partial period in 160 samples, yet a tail that was half zeros would give about 8192 and
        // fail.
        EXPECT_NEAR(std::sqrt(sum / tail), 0.5 / std::sqrt(2.0) * 32768, 1500);
    }
}

TEST_F(AudioRecorderTest, SystemVoiceProcessingTakesChannelZeroAndIsSwitchedOffAfter) {
    // Left 1000, right 3000: channel 0 alone with voice processing, else the mix.
    struct Case {
        bool voiceProcessing;
        qint16 expected;
        QStringList lines;
    };
    // With voice processing the left value 1000 must come through alone; without it the file holds
    // the average, (1000 + 3000) / 2 = 2000.
    const Case cases[] = {
        {true,
         1000,
         {QStringLiteral("AudioRecorder: system voice processing enabled"),
          QStringLiteral("AudioRecorder: VP active with 2 channels; using channel map [0]"),
          QStringLiteral("AudioRecorder: system voice processing disabled after recording")}},
        {false, 2000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voiceProcessing);
        log.clear();
        // The device already runs at 16 kHz, so no resampling filter alters the values and samples
        // can be compared exactly.
        engine->setHardwareFormat({16000, 2, AudioSampleType::Int16});
        std::vector<float> frames;
        for (int i = 0; i < 1600; ++i)
            frames.insert(frames.end(), {1000 / 32768.0f, 3000 / 32768.0f});
        engine->setSignal(frames);
        // The switch is set while the recorder is idle, and the engine must reflect it as soon as
        // the start returns.
        recorder->systemVoiceProcessingEnabled = c.voiceProcessing;
        ASSERT_TRUE(recorder->startRecording());
        EXPECT_EQ(engine->isVoiceProcessingEnabled(), c.voiceProcessing);
        ASSERT_TRUE(engine->waitUntilPlayed());
        const auto result = recorder->stopRecording();
        // Voice processing has to be off after the stop in both cases, so it does not linger on
        // the engine once a recording has ended.
        EXPECT_FALSE(engine->isVoiceProcessingEnabled());

        QFile file(*result.fileURL);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        ASSERT_EQ(wav.size(), 44 + 2 * 1600);
        for (int i = 0; i < 1600; ++i)
            ASSERT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i), c.expected) << i;
        for (const QString& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        // The case without voice processing lists no lines, so the loop above checks nothing
        // there; this count is what proves the channel map line is absent.
        EXPECT_EQ(linesStartingWith(QStringLiteral("AudioRecorder: VP active")),
                  c.voiceProcessing ? 1 : 0);
    }
}

TEST_F(AudioRecorderTest, SecondStartIsRefusedAndIdleStopAndCancelDoNothing) {
    // Before the first recording there is no file to report, and neither call may log anything.
    EXPECT_EQ(recorder->stopRecording().fileURL, std::nullopt);
    recorder->cancelRecording();
    EXPECT_TRUE(general().isEmpty());

    ASSERT_TRUE(recorder->startRecording());
    EXPECT_FALSE(recorder->startRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("AudioRecorder: already recording")));
    const auto first = recorder->stopRecording();
    ASSERT_TRUE(first.fileURL);

    log.clear();
    // A repeated stop still names the last file but returns no final chunk, so the tail of the
    // recording is handed out once and cannot be processed twice.
    const auto again = recorder->stopRecording();
    EXPECT_EQ(again.fileURL, first.fileURL);
    EXPECT_EQ(again.finalChunk, std::nullopt);
    EXPECT_TRUE(general().isEmpty());
}

TEST_F(AudioRecorderTest, CancelDeletesTheFile) {
    engine->setSignal(stereoSine(0.3, 48000));
    engine->setHardwareFormat({48000, 2, AudioSampleType::Float32});
    ASSERT_TRUE(recorder->startRecording());
    // The path is copied before the cancel, because cancelling clears outputURL and the test still
    // needs to look for the file.
    const QString path = *recorder->outputURL();
    ASSERT_TRUE(engine->waitUntilPlayed());
    recorder->cancelRecording();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(recorder->outputURL(), std::nullopt);
    EXPECT_FALSE(engine->hasTap());
    EXPECT_TRUE(log.contains(QStringLiteral("AudioRecorder: recording cancelled")));
}

// Runs the start through four failures at successive stages: no input, no converter, no tap and no
// engine start. In the first three no file remains; in the last the WAV header has already been
// written and stays on disk.
TEST_F(AudioRecorderTest, FailedStartsReturnFalseWithTheirLine) {
    struct Case {
        const char* name;
        std::function<void(test::FakeAudioEngine&)> arrange;
        QString line;
        bool fileLeft; // a header-only file
    };
    const AudioFormat hw{48000, 2, AudioSampleType::Float32};
    const Case cases[] = {
        {"no input",
         [](auto& e) {
             e.setHardwareFormat({0, 2, AudioSampleType::Float32});
         },
         QStringLiteral("AudioRecorder: no audio input available"), false},
        {"no converter", [](auto& e) { e.setConverterAvailable(false); },
         QStringLiteral("AudioRecorder: failed to create converter from %1 to %2")
             .arg(hw.description(), AudioFormat::recordingFormat().description()),
         false},
        {"tap refused twice", [](auto& e) { e.failTapInstalls(2, true); },
         QStringLiteral(
             "AudioRecorder: installTap retry with nil format also failed: tap format refused"),
         false},
        {"engine start fails", [](auto& e) { e.setStartError(QStringLiteral("boom")); },
         QStringLiteral("AudioRecorder: failed to start engine: boom"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The folder is shared between the cases, so it is emptied to keep a file from one case
        // out of the next one's count.
        QDir(folder()).removeRecursively();
        engine = std::make_shared<test::FakeAudioEngine>(center);
        engine->setHardwareFormat(hw);
        // The failure is arranged after the normal hardware format is set, so that the no input
        // case can override the format with a rate of 0.
        c.arrange(*engine);
        SetUp();
        EXPECT_FALSE(recorder->startRecording());
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_TRUE(log.contains(c.line)) << general().join(u'\n').toStdString();
        // A failed start must not leave a tap behind, whichever stage it reached.
        EXPECT_FALSE(engine->hasTap());
        const QStringList files = QDir(folder()).entryList(QDir::Files);
        if (c.fileLeft) {
            ASSERT_EQ(files.size(), 1);
            // 44 bytes are a header with no samples after it.
            EXPECT_EQ(QFileInfo(QDir(folder()).filePath(files[0])).size(), 44);
        } else {
            EXPECT_TRUE(files.isEmpty());
        }
    }
}

TEST_F(AudioRecorderTest, RefusedTapFormatFallsBackToTheHardwareFormat) {
    engine->setHardwareFormat({44100, 1, AudioSampleType::Int16});
    // A single refusal hits the first attempt with the queried format, and the retry goes through.
    // Two refusals, as in the failed starts, end the attempt.
    engine->failTapInstalls(1);
    ASSERT_TRUE(recorder->startRecording());
    // The accepted tap was installed without a format of its own. The buffer size still follows
    // the hardware rate: a tenth of 44100 is 4410 frames.
    EXPECT_EQ(engine->tapFormat(), std::nullopt);
    EXPECT_EQ(engine->tapBufferFrames(), 4410);
    EXPECT_TRUE(log.contains(
        QStringLiteral("AudioRecorder: installTap failed with queried format (tap format "
                       "refused), resetting engine and retrying with nil format")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("AudioRecorder: installTap succeeded with nil format (HW: %1)")
                         .arg(AudioFormat{44100, 1, AudioSampleType::Int16}.description())));
    recorder->stopRecording();
}

// Checks the limit on restarts. Five changes within the window are absorbed by restarting the
// engine; the sixth leads to the device-changed callback instead, and stopping is left to the code
// that owns the recorder.
TEST_F(AudioRecorderTest, TheSixthConfigurationChangeWithin5sEndsTheRecording) {
    int deviceChanged = 0;
    recorder->setOnDeviceChanged([&] { ++deviceChanged; });
    ASSERT_TRUE(recorder->startRecording());
    const QString restarted =
        QStringLiteral("AudioRecorder: engine restarted after a configuration change");
    for (int i = 1; i <= 5; ++i) {
        engine->postConfigurationChange();
        // Each restart has to finish before the clock moves on, so that every change is handled at
        // its own time. They fall at 0, 0.9, 1.8, 2.7 and 3.6 s.
        ASSERT_TRUE(test::waitUntil([&] { return linesStartingWith(restarted) == i; })) << i;
        clock->advance(900ms);
    }
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(deviceChanged, 0);
    EXPECT_EQ(linesStartingWith(
                  QStringLiteral("AudioRecorder: audio configuration changed mid-recording (")),
              5);

    // This one comes at 4.5 s, so all six lie within 5 s.
    engine->postConfigurationChange();
    ASSERT_TRUE(test::waitUntil([&] { return deviceChanged == 1; }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("AudioRecorder: 6 configuration changes within 5 s, ending the recording")));
    EXPECT_TRUE(recorder->isRecording()) << "the owner stops it";

    // Changes spaced more than 5 s apart are all absorbed.
    recorder->stopRecording();
    ASSERT_TRUE(recorder->startRecording());
    // Clearing the log restarts the count of restart lines, which the loop below compares with its
    // own index.
    log.clear();
    for (int i = 1; i <= 7; ++i) {
        // The clock moves exactly 5 s per step, so at most two changes can share a window, far
        // from the six that end a recording.
        clock->advance(5s);
        engine->postConfigurationChange();
        ASSERT_TRUE(test::waitUntil([&] { return linesStartingWith(restarted) == i; })) << i;
    }
    // The count is still the one from the first recording; the seven spaced changes added nothing.
    EXPECT_EQ(deviceChanged, 1);
    recorder->stopRecording();
}

TEST_F(AudioRecorderTest, ARestartContinuesTheSameFileAndChunkSequence) {
    // 12000 distinct samples, played again from the start after the restart.
    engine->setHardwareFormat({16000, 1, AudioSampleType::Int16});
    std::vector<float> signal(12000);
    // A ramp from -1000 to 999 that repeats after 2000 samples. The values are whole 16-bit steps,
    // so they survive the conversion unchanged and can be compared byte for byte.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(int(i % 2000) - 1000) / 32768.0f;
    engine->setSignal(signal);
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_TRUE(recorder->startRecording(sink));
    ASSERT_TRUE(engine->waitUntilPlayed());
    engine->postConfigurationChange();
    // The restart is awaited first, so that the next wait for playback concerns the second run of
    // the signal.
    ASSERT_TRUE(test::waitUntil([&] {
        return linesStartingWith(QStringLiteral(
                   "AudioRecorder: engine restarted after a configuration change (format=")) == 1;
    }));
    ASSERT_TRUE(engine->waitUntilPlayed());
    const auto result = recorder->stopRecording();

    QFile file(*result.fileURL);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    // Both runs of 12000 samples must be in one file.
    ASSERT_EQ(wav.size(), 44 + 2 * 24000);
    const QByteArray once = wav.mid(44, 2 * 12000);
    EXPECT_EQ(wav.mid(44 + 2 * 12000), once);
    const auto chunks = sink->chunks();
    // The first run gives one chunk and leaves 4000 samples. With the 12000 of the second run that
    // makes 16000, or two more chunks and no remainder. A splitter emptied at the restart would
    // yield just two chunks and break the sequence check.
    ASSERT_EQ(chunks.size(), 3u);
    QByteArray joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].seq, qint64(i));
        joined += chunks[i].data;
    }
    EXPECT_EQ(joined, wav.mid(44));
    EXPECT_EQ(result.finalChunk, std::nullopt);
}

TEST_F(AudioRecorderTest, AFailedRestartReportsTheDeviceChangeAndKeepsRecording) {
    struct Case {
        const char* name;
        std::function<void(test::FakeAudioEngine&)> arrange;
        QStringList lines;
    };
    const Case cases[] = {
        {"input gone",
         [](auto& e) {
             e.setHardwareFormat({0, 1, AudioSampleType::Float32});
         },
         {QStringLiteral("AudioRecorder: no audio input available"),
          QStringLiteral("AudioRecorder: could not install the input tap again after a "
                         "configuration change")}},
        {"engine does not start",
         [](auto& e) { e.setStartError(QStringLiteral("gone")); },
         {QStringLiteral(
             "AudioRecorder: failed to restart engine after a configuration change: gone")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        engine = std::make_shared<test::FakeAudioEngine>(center);
        SetUp();
        int deviceChanged = 0;
        recorder->setOnDeviceChanged([&] { ++deviceChanged; });
        ASSERT_TRUE(recorder->startRecording());
        // The engine is broken only after a good start, so the failure happens in the restart and
        // not in startRecording.
        c.arrange(*engine);
        engine->postConfigurationChange();
        ASSERT_TRUE(test::waitUntil([&] { return deviceChanged == 1; }));
        for (const QString& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        EXPECT_FALSE(engine->hasTap());
        // Even with no tap left the recorder counts as recording, so the owner can still stop it
        // and obtain the file with what was captured so far.
        EXPECT_TRUE(recorder->isRecording()) << "the owner stops it";
        const auto result = recorder->stopRecording();
        ASSERT_TRUE(result.fileURL);
        EXPECT_TRUE(QFileInfo::exists(*result.fileURL));
    }
}

TEST_F(AudioRecorderTest, StaleConfigurationChangesAreIgnored) {
    ASSERT_TRUE(recorder->startRecording());
    // The stop and the second start follow without the event loop running in between, so the
    // handler meets a newer recording than the one it was queued for.
    engine->postConfigurationChange(); // queued for the first recording
    recorder->stopRecording();
    ASSERT_TRUE(recorder->startRecording());
    // Taken after the second start, so any higher count later would mean the stale change
    // restarted the engine.
    const int starts = engine->startCount();
    // Queued after the handler: once it ran, the handler (of the earlier recording) ran too.
    bool drained = false;
    QMetaObject::invokeMethod(
        qApp, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return drained; }));
    EXPECT_EQ(engine->startCount(), starts);
    EXPECT_EQ(linesStartingWith(QStringLiteral("AudioRecorder: engine restarted")), 0);
    recorder->stopRecording();

    log.clear();
    engine->postConfigurationChange(); // after the stop: nobody listens
    EXPECT_TRUE(general().isEmpty());
}

TEST_F(AudioRecorderTest, SilenceIsReportedOnTheMainThreadWithTheLimitsSetBeforeStart) {
    engine->setHardwareFormat({16000, 1, AudioSampleType::Int16});
    engine->setSignal(std::vector<float>(4800, 0.0f));
    // With both limits at 0 the first silent audio is enough, and the test need not wait for real
    // time to pass.
    recorder->silenceDetector().silenceDurationMs = 0;
    recorder->silenceDetector().minimumRecordingDurationMs = 0;
    const auto mainThread = QThread::currentThread();
    int calls = 0;
    // The callback runs on the test's own thread, which is why a plain int is enough for the
    // count.
    recorder->setOnSilenceDetected([&] {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        ++calls;
    });
    ASSERT_TRUE(recorder->startRecording());
    ASSERT_TRUE(test::waitUntil([&] { return calls >= 1; }));
    EXPECT_TRUE(log.contains(QStringLiteral("AudioRecorder: silence detected, auto-stopping")));
    recorder->stopRecording();

    // Off: no detection at all.
    recorder->silenceDetectionEnabled = false;
    log.clear();
    ASSERT_TRUE(recorder->startRecording());
    // The whole silent signal is played before the log is checked, so the missing line cannot be
    // put down to a stop that came too early.
    ASSERT_TRUE(engine->waitUntilPlayed());
    recorder->stopRecording();
    EXPECT_FALSE(log.contains(QStringLiteral("AudioRecorder: silence detected, auto-stopping")));
}

TEST_F(AudioRecorderTest, PrunesOldWavFilesOnlyAndKeepsTheFolderPrivate) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The folder starts as 0754, so the 0700 found at the end shows that a start also tightens a
    // folder that already exists.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther);
    // The two ages sit one second either side of 600 s. They are taken from the manual clock, the
    // time source the recorder was given.
    const QDateTime old = clock->now().addSecs(-601);
    const QDateTime recent = clock->now().addSecs(-599);
    struct Entry {
        const char* name;
        QDateTime modified;
        bool kept;
    };
    // The extension is matched without regard to case. A recent WAV file, another file type and a
    // hidden file must survive.
    const Entry entries[] = {
        {"old.wav", old, false}, {"OLD2.WAV", old, false},   {"recent.wav", recent, true},
        {"old.txt", old, true},  {".hidden.wav", old, true},
    };
    for (const Entry& e : entries) {
        QFile file(QDir(folder()).filePath(QString::fromUtf8(e.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The byte is flushed before the time is set; written out later, at close, it would move
        // the modification time forward again.
        file.flush();
        ASSERT_TRUE(file.setFileTime(e.modified, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("folder.wav")));

    ASSERT_TRUE(recorder->startRecording());
    recorder->stopRecording();
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(QDir(folder()).filePath(QString::fromUtf8(e.name))), e.kept)
            << e.name;
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("folder.wav"))).isDir());
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(AudioRecorderTest, ALinkedRecordingsFolderIsNeverUsed) {
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    // Puts a link at the recordings path that points to another existing folder. The start must
    // fail while opening the writer, and nothing may be written into the target.
    ASSERT_TRUE(QFile::link(target, folder()));
    EXPECT_FALSE(recorder->startRecording());
    EXPECT_EQ(linesStartingWith(QStringLiteral("AudioRecorder: failed to open WAV writer: ")), 1);
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_FALSE(engine->hasTap());
}

TEST_F(AudioRecorderTest, TheInputDeviceIsLoggedAtStart) {
    struct Case {
        AudioFormat format;
        int status;
        QString line;
    };
    // The rate keeps at least one decimal: 48000 is logged as 48000.0, while 22050.25 stays as it
    // is. A status other than 0 replaces the line with the error, and the start still succeeds.
    const Case cases[] = {
        {{48000, 2, AudioSampleType::Float32},
         0,
         QStringLiteral("AudioRecorder: input device | sampleRate=48000.0 channels=2 deviceID=1")},
        {{22050.25, 1, AudioSampleType::Int16},
         0,
         QStringLiteral("AudioRecorder: input device | sampleRate=22050.25 channels=1 deviceID=1")},
        {{48000, 1, AudioSampleType::Float32},
         -10,
         QStringLiteral("AudioRecorder: could not query current input device (OSStatus -10)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        log.clear();
        engine->setHardwareFormat(c.format);
        engine->setDeviceStatus(c.status);
        ASSERT_TRUE(recorder->startRecording());
        recorder->stopRecording();
        EXPECT_TRUE(log.contains(c.line)) << general().join(u'\n').toStdString();
    }
}

TEST_F(AudioRecorderTest, SelectInputDevice) {
    recorder->selectInputDevice(7);
    EXPECT_EQ(engine->selectedDevice(), 7u);
    EXPECT_TRUE(log.contains(QStringLiteral("AudioRecorder: set input device to 7")));
    recorder->selectInputDevice(std::nullopt);
    EXPECT_EQ(engine->selectedDevice(), std::nullopt) << "an earlier choice is dropped";
    EXPECT_TRUE(log.contains(QStringLiteral("AudioRecorder: using system default input device")));
    // Selection returns nothing, so a failure shows up in the log alone.
    engine->setDeviceStatus(-50);
    recorder->selectInputDevice(9);
    EXPECT_TRUE(log.contains(
        QStringLiteral("AudioRecorder: failed to set input device (9): OSStatus -50")));
    // The status of -50 is still set here, yet the missing unit gets its own line.
    engine->setHasInputUnit(false);
    recorder->selectInputDevice(9);
    EXPECT_TRUE(log.contains(
        QStringLiteral("AudioRecorder: no audio unit available for device selection")));
}

TEST_F(AudioRecorderTest, ClearingTheMetricsCallbackWhileBuffersFlowIsSafe) {
    engine->setHardwareFormat({48000, 2, AudioSampleType::Float32});
    // 3 s make 30 buffers of 4800 frames, which leaves plenty to come after the first callback.
    engine->setSignal(stereoSine(3.0, 48000));
    // The callback holds its own share of the counter, so a call still running while the callback
    // is cleared has a valid target.
    auto calls = std::make_shared<std::atomic<int>>(0);
    recorder->setOnVoiceMetrics([calls](const VoiceFilterMetrics&) { ++*calls; });
    ASSERT_TRUE(recorder->startRecording());
    ASSERT_TRUE(test::waitUntil([&] { return calls->load() >= 1; }));
    recorder->setOnVoiceMetrics(nullptr);
    // Read after the clearing, so a later increase can come from a call that was already under
    // way.
    const int seen = calls->load();
    ASSERT_TRUE(engine->waitUntilPlayed());
    recorder->stopRecording();
    EXPECT_LE(calls->load(), seen + 1) << "at most the buffer already running saw the old callback";
}

} // namespace
} // namespace voxlet
