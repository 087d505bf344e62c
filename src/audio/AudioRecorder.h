#pragma once

#include "audio/AudioChunkCapture.h"
#include "audio/AudioChunkSink.h"
#include "audio/RecordingsFolder.h"
#include "audio/SilenceDetector.h"
#include "audio/VoiceFilterProcessor.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioEngine.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace voxlet {

// Records one dictation at a time from the audio engine's input: converts every buffer to
// 16 kHz mono 16-bit, filters it, writes the WAV file and cuts sequenced chunks for a sink.
// Restarts the engine after configuration changes. Reports failure by a false result and a
// log line. Public operations run on the main thread.
class AudioRecorder final {
public:
    using VoiceMetricsCallback = std::function<void(const VoiceFilterMetrics&)>;

    struct StopResult {
        std::optional<QString> fileURL;
        // The samples after the last full chunk, as little-endian bytes; never pushed.
        std::optional<QByteArray> finalChunk;
    };

    // The live engine, the default notification centre, the user's recordings folder and the
    // system clock.
    AudioRecorder();
    AudioRecorder(std::shared_ptr<platform::AudioEngine> engine,
                  platform::NotificationCenter& center, RecordingsFolder folder,
                  std::shared_ptr<platform::Clock> clock = platform::Clock::system());
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Read at the next start.
    bool systemVoiceProcessingEnabled = false;
    bool silenceDetectionEnabled = true;
    // Configured before a start; each recording filters and detects with its own copy.
    VoiceFilterProcessor& voiceFilterProcessor() { return m_voiceFilterProcessor; }
    SilenceDetector& silenceDetector() { return m_silenceDetector; }

    // Called on the main thread.
    void setOnSilenceDetected(std::function<void()> callback);
    void setOnDeviceChanged(std::function<void()> callback);
    // Called on the audio thread once per buffer of the current recording. Safe to change
    // from the main thread at any time; a buffer being processed may still see the previous
    // callback (which stays alive until that call returns).
    void setOnVoiceMetrics(VoiceMetricsCallback callback);

    bool startRecording(std::shared_ptr<AudioChunkSink> sink = nullptr);
    StopResult stopRecording();
    void cancelRecording();
    void selectInputDevice(std::optional<platform::AudioDeviceId> deviceId);

    bool isRecording() const;
    const std::optional<QString>& outputURL() const { return m_outputURL; }
    const RecordingsFolder& recordingsFolder() const { return m_folder; }

private:
    struct Shared;
    struct Processing;
    struct TapSetup {
        platform::AudioFormat hardwareFormat;
    };

    std::optional<TapSetup> installInputTap(const platform::AudioFormat& targetFormat);
    platform::AudioEngine::TapBlock
    makeTapBlock(std::shared_ptr<platform::AudioConverter> converter);
    void drainConverter();
    // Ends the recording state and releases the engine: observer, tap, engine, in that order.
    void detachFromEngine();
    void safeRemoveTap();
    void configureSystemVoiceProcessing();
    void teardownEngine();
    void logInputDevice();
    void removeConfigurationObserver();
    void handleConfigurationChange(quint64 generation);
    void handleSilence(quint64 captureGeneration);
    void callDeviceChanged();

    std::shared_ptr<platform::AudioEngine> m_engine;
    platform::NotificationCenter& m_center;
    RecordingsFolder m_folder;
    std::shared_ptr<platform::Clock> m_clock;

    mutable std::mutex m_lock; // guards m_isRecording and m_recordingGeneration
    bool m_isRecording = false;
    quint64 m_recordingGeneration = 0;

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Processing> m_processing;
    // The converter of the installed tap; the audio thread uses it while buffers flow.
    std::shared_ptr<platform::AudioConverter> m_converter;
    VoiceFilterProcessor m_voiceFilterProcessor;
    SilenceDetector m_silenceDetector;
    std::optional<QString> m_outputURL;
    platform::NotificationCenter::Token m_configChangeObserver;
    std::vector<std::chrono::nanoseconds> m_configRestartTimes;
    std::function<void()> m_onSilenceDetected;
    std::function<void()> m_onDeviceChanged;
};

} // namespace voxlet
