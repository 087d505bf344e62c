#pragma once

#include "platform/NotificationCenter.h"
#include "platform/audio/AudioEngine.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace voxlet::test {

// An audio engine that plays a signal in tap-sized buffers on a thread of its own, as fast as
// the tap takes them. Tests set the hardware format (any, rate 0 included), make the tap
// install raise, make the start fail and post configuration changes.
class FakeAudioEngine final : public platform::AudioEngine {
public:
    explicit FakeAudioEngine(platform::NotificationCenter& center);
    ~FakeAudioEngine() override;

    // Set-up, before a start.
    void setHardwareFormat(const platform::AudioFormat& format);
    // Interleaved frames in [-1, 1] in the hardware format's channel count; played from the
    // start at each start.
    void setSignal(std::vector<float> interleaved);
    // A 16-bit PCM WAV file's samples and format (rate, channels) become the signal.
    bool loadWav(const QString& path);
    // The next `count` tap installs with a format raise a PlatformException; `alsoWithout`
    // makes installs without a format raise too.
    void failTapInstalls(int count, bool alsoWithoutFormat = false);
    void setStartError(std::optional<QString> error);
    void setConverterAvailable(bool available);
    void setHasInputUnit(bool has);
    void setDeviceStatus(int status);

    // Stops playback, as a real engine does, and posts the configuration change from this
    // thread.
    void postConfigurationChange();

    // Inspection.
    int tapBufferFrames() const;
    std::optional<platform::AudioFormat> tapFormat() const;
    bool hasTap() const;
    int buffersDelivered() const;
    // Waits until the whole signal was handed to the tap.
    bool waitUntilPlayed(int timeoutMs = 5000) const;
    std::optional<platform::AudioDeviceId> selectedDevice() const;
    int startCount() const;

    // AudioEngine
    bool isRunning() const override;
    std::optional<QString> start() override;
    void stop() override;
    void reset() override {}
    platform::AudioFormat inputFormat() const override;
    void installTap(int bufferFrames, std::optional<platform::AudioFormat> format,
                    TapBlock block) override;
    void removeTap() override;
    std::unique_ptr<platform::AudioConverter>
    makeConverter(const platform::AudioFormat& from, const platform::AudioFormat& to) override;
    bool hasInputUnit() const override;
    platform::AudioDeviceQuery currentDevice() const override;
    int setCurrentDevice(std::optional<platform::AudioDeviceId> deviceId) override;
    bool isVoiceProcessingEnabled() const override;
    std::optional<QString> setVoiceProcessingEnabled(bool enabled) override;
    void setVoiceProcessingBypassed(bool) override {}
    void setVoiceProcessingAGCEnabled(bool) override {}
    void setVoiceProcessingInputMuted(bool) override {}

private:
    void play();
    void stopPlayback();
    QByteArray encode(size_t firstFrame, size_t frames) const;

    platform::NotificationCenter& m_center;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    platform::AudioFormat m_format{48000, 1, platform::AudioSampleType::Float32};
    std::vector<float> m_signal;
    std::shared_ptr<TapBlock> m_tap;
    int m_tapFrames = 0;
    std::optional<platform::AudioFormat> m_tapFormat;
    int m_tapFailures = 0;
    bool m_tapFailsWithoutFormat = false;
    std::optional<QString> m_startError;
    bool m_converterAvailable = true;
    bool m_hasInputUnit = true;
    int m_deviceStatus = 0;
    std::optional<platform::AudioDeviceId> m_selected;
    bool m_voiceProcessing = false;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_played = false;
    int m_buffersDelivered = 0;
    int m_startCount = 0;
    std::thread m_thread;
};

} // namespace voxlet::test
