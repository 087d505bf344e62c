/*
 * Plays a fixed signal into the installed tap from a thread of its own, in place of a microphone.
 * start() launches play(), which cuts the signal into tap-sized buffers and hands them over back
 * to back, without pacing them in real time. stopPlayback() ends and joins that thread. m_mutex
 * guards the state shared by the test, the code under test and the playback thread, and m_changed
 * tells waitUntilPlayed() that the signal has run out.
 */
#include "support/FakeAudioEngine.h"

#include "platform/PlatformException.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voxlet::test {

using platform::AudioFormat;
using platform::AudioSampleType;

FakeAudioEngine::FakeAudioEngine(platform::NotificationCenter& center) : m_center(center) {}

// A std::thread destroyed while joinable ends the program, so playback is joined first.
FakeAudioEngine::~FakeAudioEngine() {
    stopPlayback();
}

void FakeAudioEngine::setHardwareFormat(const AudioFormat& format) {
    std::lock_guard lock(m_mutex);
    m_format = format;
}

void FakeAudioEngine::setSignal(std::vector<float> interleaved) {
    std::lock_guard lock(m_mutex);
    m_signal = std::move(interleaved);
}

// Accepts 16-bit samples only. When it returns false, the signal and format set before are kept.
bool FakeAudioEngine::loadWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    int channels = 0, rate = 0, bits = 0;
    // Chunks begin after the 12-byte RIFF header. A 16-byte "fmt " chunk at 12 puts the next chunk
    // at 12 + 8 + 16 = 36.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        // Byte by byte: g++ cannot tell that `bytes` holds more than an empty array's one byte.
        quint32 size = 0;
        for (int i = 3; i >= 0; --i)
            size = (size << 8) | quint8(bytes.at(at + 4 + i));
        const char* body = bytes.constData() + at + 8;
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= bytes.size()) {
            channels = qFromLittleEndian<quint16>(body + 2);
            rate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            // `bits` is still 0 if no "fmt " chunk came first, so such a file is refused here.
            if (bits != 16 || channels <= 0)
                return false;
            // The stated size may exceed what the file holds, so a truncated file gives the
            // samples it has. An odd last byte is dropped by the division.
            const qsizetype available = std::min<qsizetype>(size, bytes.size() - at - 8);
            std::vector<float> signal(size_t(available / 2));
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] = qFromLittleEndian<qint16>(body + 2 * i) / 32768.0f;
            std::lock_guard lock(m_mutex);
            m_format = {double(rate), channels, AudioSampleType::Int16};
            m_signal = std::move(signal);
            return true;
        }
        // RIFF pads chunks to an even length: a chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

// With `alsoWithoutFormat` false, only installs that name a format fail and use up the count.
// After failTapInstalls(1, false), an install with a format throws and a retry without one
// succeeds.
void FakeAudioEngine::failTapInstalls(int count, bool alsoWithoutFormat) {
    std::lock_guard lock(m_mutex);
    m_tapFailures = count;
    m_tapFailsWithoutFormat = alsoWithoutFormat;
}

void FakeAudioEngine::setStartError(std::optional<QString> error) {
    std::lock_guard lock(m_mutex);
    m_startError = std::move(error);
}

void FakeAudioEngine::setConverterAvailable(bool available) {
    std::lock_guard lock(m_mutex);
    m_converterAvailable = available;
}

void FakeAudioEngine::setHasInputUnit(bool has) {
    std::lock_guard lock(m_mutex);
    m_hasInputUnit = has;
}

void FakeAudioEngine::setDeviceStatus(int status) {
    std::lock_guard lock(m_mutex);
    m_deviceStatus = status;
}

// Playback is joined before the post, so an observer finds the engine stopped and gets no further
// buffer. The tap stays installed.
void FakeAudioEngine::postConfigurationChange() {
    stopPlayback();
    m_center.post(QString::fromUtf8(configurationChangeNotification), this);
}

int FakeAudioEngine::tapBufferFrames() const {
    std::lock_guard lock(m_mutex);
    return m_tapFrames;
}

std::optional<AudioFormat> FakeAudioEngine::tapFormat() const {
    std::lock_guard lock(m_mutex);
    return m_tapFormat;
}

bool FakeAudioEngine::hasTap() const {
    std::lock_guard lock(m_mutex);
    return m_tap != nullptr;
}

int FakeAudioEngine::buffersDelivered() const {
    std::lock_guard lock(m_mutex);
    return m_buffersDelivered;
}

// True once the signal has run out, or at once when playback finds no tap. A run stopped early
// never sets m_played, so waiting on it lasts until the timeout and gives false.
bool FakeAudioEngine::waitUntilPlayed(int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_played; });
}

std::optional<platform::AudioDeviceId> FakeAudioEngine::selectedDevice() const {
    std::lock_guard lock(m_mutex);
    return m_selected;
}

int FakeAudioEngine::startCount() const {
    std::lock_guard lock(m_mutex);
    return m_startCount;
}

bool FakeAudioEngine::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

// A scripted error is returned on each call until it is cleared, and neither it nor a call while
// running adds to startCount().
std::optional<QString> FakeAudioEngine::start() {
    std::lock_guard lock(m_mutex);
    if (m_startError)
        return m_startError;
    // m_running stays true after the signal has run out, so only a stop allows a new start. That
    // also keeps m_thread from being overwritten while it is still joinable.
    if (m_running)
        return std::nullopt;
    ++m_startCount;
    m_running = true;
    m_stopRequested = false;
    m_played = false;
    // The new thread blocks on m_mutex until this method returns, so it sees the flags reset
    // above.
    m_thread = std::thread([this] { play(); });
    return std::nullopt;
}

void FakeAudioEngine::stop() {
    stopPlayback();
}

// Must run on a thread other than the playback thread, which it joins. Calling it when nothing
// plays does no harm, as the moved-out thread is then not joinable.
void FakeAudioEngine::stopPlayback() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        m_running = false;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    // Joined after the lock is released, because play() needs the lock to notice m_stopRequested.
    if (thread.joinable())
        thread.join();
}

// Converts interleaved samples to the tap's sample type, or to the hardware's when the tap named
// no format. The caller holds m_mutex and keeps the frames within the signal.
QByteArray FakeAudioEngine::encode(size_t firstFrame, size_t frames) const {
    const AudioFormat format = m_tapFormat.value_or(m_format);
    const size_t channels = size_t(m_format.channelCount);
    QByteArray data(qsizetype(frames * channels) * format.bytesPerSample(), '\0');
    char* out = data.data();
    for (size_t i = 0; i < frames * channels; ++i) {
        const float v = std::clamp(m_signal[firstFrame * channels + i], -1.0f, 1.0f);
        switch (format.sampleType) {
        case AudioSampleType::UInt8:
            // Unsigned samples are centred on 128: -1.0 gives 0, 0.0 gives 128, and 1.0 gives 256,
            // clamped to 255.
            out[i] = char(std::clamp(std::lround(v * 128.0f) + 128, 0L, 255L));
            break;
        case AudioSampleType::Int16:
            // Full scale is not symmetric: -1.0 gives -32768, but 1.0 gives 32768, which must be
            // clamped to 32767 to fit.
            qToLittleEndian<qint16>(qint16(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)),
                                    out + 2 * i);
            break;
        case AudioSampleType::Int32:
            // Rounded in 64 bits, since 1.0 gives 2147483648, one more than a qint32 holds, before
            // the clamp.
            qToLittleEndian<qint32>(qint32(std::clamp(std::llround(double(v) * 2147483648.0),
                                                      -2147483648LL, 2147483647LL)),
                                    out + 4 * i);
            break;
        case AudioSampleType::Float32:
            std::memcpy(out + 4 * i, &v, 4);
            break;
        }
    }
    return data;
}

void FakeAudioEngine::play() {
    size_t frame = 0;
    for (;;) {
        std::shared_ptr<TapBlock> tap;
        platform::AudioBuffer buffer;
        {
            std::lock_guard lock(m_mutex);
            const size_t channels = size_t(std::max(m_format.channelCount, 1));
            const size_t total = m_signal.size() / channels;
            if (m_stopRequested)
                return;
            // Running out of signal and losing the tap both count as played, so a waiter is
            // released either way.
            if (frame >= total || !m_tap || m_tapFrames <= 0) {
                m_played = true;
                break;
            }
            // The last buffer may be short: 2500 frames with a tap of 1024 arrive as 1024, 1024
            // and 452.
            const size_t frames = std::min(size_t(m_tapFrames), total - frame);
            buffer.format = m_tapFormat.value_or(m_format);
            buffer.data = encode(frame, frames);
            frame += frames;
            // This reference keeps the block alive if removeTap() runs during the call, which is
            // made without the lock so that the block can query the engine.
            tap = m_tap;
        }
        (*tap)(buffer);
        std::lock_guard lock(m_mutex);
        ++m_buffersDelivered;
    }
    m_changed.notify_all();
}

AudioFormat FakeAudioEngine::inputFormat() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

void FakeAudioEngine::installTap(int bufferFrames, std::optional<AudioFormat> format,
                                 TapBlock block) {
    std::lock_guard lock(m_mutex);
    if (m_tapFailures > 0 && (format || m_tapFailsWithoutFormat)) {
        --m_tapFailures;
        // Thrown before anything is stored, so a failed install leaves the tap state as it was.
        throw platform::PlatformException(QStringLiteral("FakeTapError"),
                                          QStringLiteral("tap format refused"));
    }
    if (m_tap)
        throw platform::PlatformException(QStringLiteral("FakeTapError"),
                                          QStringLiteral("a tap is already installed"));
    m_tap = std::make_shared<TapBlock>(std::move(block));
    m_tapFrames = bufferFrames;
    // Without a format, buffers take the hardware format current when each is cut.
    m_tapFormat = format;
}

// Does not wait for a call in progress; playback ends when it next looks for the tap.
void FakeAudioEngine::removeTap() {
    std::lock_guard lock(m_mutex);
    m_tap.reset();
}

std::unique_ptr<platform::AudioConverter> FakeAudioEngine::makeConverter(const AudioFormat& from,
                                                                         const AudioFormat& to) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_converterAvailable)
            return nullptr;
    }
    // Past the scripted refusal this is the real soxr converter, so tests get truly resampled
    // audio.
    return platform::makeSoxrAudioConverter(from, to);
}

bool FakeAudioEngine::hasInputUnit() const {
    std::lock_guard lock(m_mutex);
    return m_hasInputUnit;
}

platform::AudioDeviceQuery FakeAudioEngine::currentDevice() const {
    std::lock_guard lock(m_mutex);
    // Device 1 is reported until another is selected, and again after the selection is cleared
    // with nullopt.
    return {m_deviceStatus, m_selected.value_or(1)};
}

int FakeAudioEngine::setCurrentDevice(std::optional<platform::AudioDeviceId> deviceId) {
    std::lock_guard lock(m_mutex);
    // A nonzero scripted status refuses the change and keeps the earlier selection.
    if (m_deviceStatus != 0)
        return m_deviceStatus;
    m_selected = deviceId;
    return 0;
}

bool FakeAudioEngine::isVoiceProcessingEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_voiceProcessing;
}

std::optional<QString> FakeAudioEngine::setVoiceProcessingEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_voiceProcessing = enabled;
    return std::nullopt;
}

} // namespace voxlet::test
