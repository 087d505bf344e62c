/*
 * Captures the chosen input on a dedicated thread and hands it to a tap in buffers of a fixed
 * size. The engine holds the settings on its creating thread; a worker on the audio thread owns
 * the source, and start(), stop() and removeTap() reach it through blocking queued calls. Captured
 * bytes gather in a pending store, are cut to the tap's size and go to the tap's block. A lost
 * input closes the source, clears the running flag and posts a notification from the audio thread.
 * To receive the last short buffer, remove the tap before stopping.
 */
#include "platform/NotificationCenter.h"
#include "platform/PlatformException.h"
#include "platform/audio/AudioEngine.h"
#include "platform/audio/QtAudioDevices.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <mutex>

namespace voxlet::platform {

namespace {

// Worker and engine refer to each other, so the worker's methods are defined further down, where
// the engine's type is complete.
class QtAudioEngine;

// Lives on the engine's audio thread: owns the audio source and watches the device list
// while capturing.
class AudioWorker final : public QObject {
public:
    explicit AudioWorker(QtAudioEngine& engine) : m_engine(engine) {}

    // Runs on the audio thread.
    std::optional<QString> open(const QAudioDevice& device, const AudioFormat& format);
    // `deferDelete` when called from within one of the source's own signals.
    void close(bool deferDelete = false);
    // The capture of device `id` lost its device: it ends as a configuration change.
    void lostDevice(const QByteArray& id);
    // Hands what the source captured since the last buffer to the tap, as a last buffer that
    // may be shorter than the tap's size, so the end of the speech is not cut off.
    void flush();

private:
    void onReadyRead();
    void onStateChanged(QAudio::State state);
    void lost();

    QtAudioEngine& m_engine;
    QAudioSource* m_source = nullptr;
    // Belongs to m_source and is not deleted here; it is valid only as long as the source is.
    QIODevice* m_io = nullptr;
    QAudioDevice m_device;
    AudioFormat m_format;
    // Bytes read from the source that do not yet fill a tap buffer.
    QByteArray m_pending;
};

class QtAudioEngine final : public AudioEngine {
public:
    explicit QtAudioEngine(NotificationCenter& center) : m_center(center) {
        m_thread.setObjectName(QStringLiteral("VoxletAudio"));
        // Created without a parent, because a QObject with a parent cannot be moved to another
        // thread.
        m_worker = new AudioWorker(*this);
        m_worker->moveToThread(&m_thread);
        m_thread.start(QThread::TimeCriticalPriority);
        // The device list is watched on the creating (main) thread: on Qt's change signal and,
        // since not every backend sends it, by looking every half second while capturing.
        QObject::connect(&m_devices, &QMediaDevices::audioInputsChanged, &m_watch,
                         [this] { checkDevice(); });
        m_watch.setInterval(500);
        QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { checkDevice(); });
    }

    ~QtAudioEngine() override {
        // Must come first: its blocking call needs the audio thread's event loop still running.
        // Once the thread has finished, the worker can be deleted from here.
        stop();
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
    }

    bool isRunning() const override {
        std::lock_guard lock(m_mutex);
        return m_running;
    }

    // Opens the chosen device on the audio thread while the caller waits, which is why the lambda
    // may capture locals by reference. A call while running does nothing and counts as success.
    // The format is the tap's, or the device's preferred one when the tap named none.
    std::optional<QString> start() override {
        if (isRunning())
            return std::nullopt;
        const std::optional<QAudioDevice> device = chosenDevice();
        if (!device)
            return QStringLiteral("no audio input device");
        AudioFormat format;
        {
            // Held for the read alone: the worker takes the same mutex in tapFrames() and
            // deliver(), so holding it across the blocking call could deadlock.
            std::lock_guard lock(m_mutex);
            format = m_tapFormat.value_or(qtaudio::fromQtFormat(device->preferredFormat()));
        }
        std::optional<QString> error;
        QMetaObject::invokeMethod(
            m_worker, [&] { error = m_worker->open(*device, format); },
            Qt::BlockingQueuedConnection);
        if (!error) {
            {
                std::lock_guard lock(m_mutex);
                m_running = true;
            }
            // What checkDevice() later compares with the device list. These two fields stay on the
            // creating thread and need no lock.
            m_openedId = device->id();
            m_openedFollowsDefault = followsDefault();
            m_watch.start();
        }
        return error;
    }

    void stop() override {
        // The timer is stopped first, so no further check is made for a capture that is ending.
        // The blocking call below must not come from the audio thread, for instance from a tap
        // block, as the thread would then wait for itself.
        m_watch.stop();
        QMetaObject::invokeMethod(
            m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

    void reset() override {}

    // Describes the device that start() would pick now, which may differ from the one a running
    // capture has open.
    AudioFormat inputFormat() const override {
        const std::optional<QAudioDevice> device = chosenDevice();
        return device ? qtaudio::fromQtFormat(device->preferredFormat()) : AudioFormat{};
    }

    // Checks the arguments before anything is stored, so a refused call leaves the present tap as
    // it was. The format is tested against the device chosen now and takes effect at the next
    // start(); a source already open keeps its own.
    void installTap(int bufferFrames, std::optional<AudioFormat> format, TapBlock block) override {
        if (bufferFrames <= 0)
            throw PlatformException(QStringLiteral("AudioEngineTap"),
                                    QStringLiteral("buffer size must be above 0"));
        if (format) {
            const std::optional<QAudioDevice> device = chosenDevice();
            if (!device || !device->isFormatSupported(qtaudio::toQtFormat(*format)))
                throw PlatformException(QStringLiteral("AudioEngineTap"),
                                        QStringLiteral("format %1 is not supported by the input")
                                            .arg(format->description()));
        }
        // Taken only here because chosenDevice() above locks the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        if (m_tap)
            throw PlatformException(QStringLiteral("AudioEngineTap"),
                                    QStringLiteral("a tap is already installed on bus 0"));
        m_tap = std::make_shared<TapBlock>(std::move(block));
        m_tapFrames = bufferFrames;
        m_tapFormat = format;
    }

    void removeTap() override {
        // The flush comes before the reset, so the remaining frames still reach the block, and
        // without the lock, which deliver() takes on the audio thread. If the capture goes on
        // afterwards, its buffers find no tap and are dropped.
        if (isRunning())
            QMetaObject::invokeMethod(
                m_worker, [this] { m_worker->flush(); }, Qt::BlockingQueuedConnection);
        std::lock_guard lock(m_mutex);
        m_tap.reset();
        m_tapFormat.reset();
    }

    std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from,
                                                  const AudioFormat& to) override {
        return makeSoxrAudioConverter(from, to);
    }

    bool hasInputUnit() const override { return true; }

    AudioDeviceQuery currentDevice() const override {
        const std::optional<QAudioDevice> device = chosenDevice();
        if (!device)
            return {-1, 0};
        return {0, qtaudio::deviceIdFor(device->id())};
    }

    // Only records the choice: an open capture stays on its device until the next start(). An id
    // that is not listed is refused, and the earlier choice remains.
    int setCurrentDevice(std::optional<AudioDeviceId> deviceId) override {
        if (deviceId && !qtaudio::inputDeviceFor(*deviceId))
            return -1;
        std::lock_guard lock(m_mutex);
        m_selected = deviceId;
        return 0;
    }

    // Linux has no system voice processing on the input: it stays off.
    bool isVoiceProcessingEnabled() const override { return false; }
    // Switching off succeeds because it is off already; only switching on is refused.
    std::optional<QString> setVoiceProcessingEnabled(bool enabled) override {
        if (!enabled)
            return std::nullopt;
        return QStringLiteral("system voice processing is not available on this system");
    }
    void setVoiceProcessingBypassed(bool) override {}
    void setVoiceProcessingAGCEnabled(bool) override {}
    void setVoiceProcessingInputMuted(bool) override {}

    // Audio thread.
    int tapFrames() const {
        std::lock_guard lock(m_mutex);
        return m_tapFrames;
    }
    void deliver(const AudioBuffer& buffer) {
        // Copied under the lock and called outside it, so the block may itself call methods that
        // lock, such as isRunning(). The copy also keeps the block alive if the tap is removed
        // during the call.
        std::shared_ptr<TapBlock> tap;
        {
            std::lock_guard lock(m_mutex);
            tap = m_tap;
        }
        if (tap)
            (*tap)(buffer);
    }
    // The input went away or moved: the engine stops and says so.
    void configurationChanged() {
        {
            // Cleared before the post, so a receiver that asks isRunning() or calls start() finds
            // the engine stopped. The lock is released first, since those calls take it again.
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_center.post(QString::fromUtf8(configurationChangeNotification), this);
    }

private:
    bool followsDefault() const {
        std::optional<AudioDeviceId> selected;
        {
            std::lock_guard lock(m_mutex);
            selected = m_selected;
        }
        // A selected device that is no longer listed counts as following the default, matching the
        // fallback in chosenDevice(); the two must stay in step.
        return !selected || !qtaudio::inputDeviceFor(*selected);
    }

    // Main thread: a capture whose device went away, or that follows the system default when
    // the default moved, has lost its input.
    void checkDevice() {
        // A source error ends the capture on the audio thread, which cannot stop this thread's
        // timer, so the timer is stopped here at the next check.
        if (!isRunning()) {
            m_watch.stop();
            return;
        }
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        const bool listed = std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice& d) {
            return d.id() == m_openedId;
        });
        // If the default moves from A to B while A is still listed, a capture that follows the
        // default has lost its input, but one that selected A goes on.
        const bool defaultMoved =
            m_openedFollowsDefault && QMediaDevices::defaultAudioInput().id() != m_openedId;
        if (listed && !defaultMoved)
            return;
        // Stopped at once, so the next tick does not queue the same loss again; start() sets it
        // going anew.
        m_watch.stop();
        // The id travels with the call: if another device has been opened before it runs,
        // lostDevice() sees the difference and leaves the new capture alone.
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, id = m_openedId] { worker->lostDevice(id); },
            Qt::QueuedConnection);
    }

    std::optional<QAudioDevice> chosenDevice() const {
        std::optional<AudioDeviceId> selected;
        {
            std::lock_guard lock(m_mutex);
            selected = m_selected;
        }
        // A selection that is not listed falls back to the system default but is not cleared, so
        // it applies again once the device returns and the choice is made anew.
        if (selected) {
            if (auto device = qtaudio::inputDeviceFor(*selected))
                return device;
        }
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return std::nullopt;
        return device;
    }

    // Not owned; the notification centre must outlive the engine.
    NotificationCenter& m_center;
    QThread m_thread;
    AudioWorker* m_worker = nullptr;
    QMediaDevices m_devices;
    QTimer m_watch;
    QByteArray m_openedId;
    bool m_openedFollowsDefault = false;

    mutable std::mutex m_mutex; // guards the fields below
    bool m_running = false;
    // Shared so that deliver() can hold the block while it runs.
    std::shared_ptr<TapBlock> m_tap;
    int m_tapFrames = 0;
    std::optional<AudioFormat> m_tapFormat;
    std::optional<AudioDeviceId> m_selected;
};

// Runs on the audio thread, so the source is created there and its signals arrive there. Any
// earlier source is closed first, which keeps at most one open.
std::optional<QString> AudioWorker::open(const QAudioDevice& device, const AudioFormat& format) {
    close();
    m_device = device;
    m_format = format;
    m_source = new QAudioSource(device, qtaudio::toQtFormat(format), this);
    // Room for a tenth of a second: 48000 Hz with 2 channels of Float32 gives 4800 frames of 8
    // bytes, 38400 bytes. The cast before the multiplication keeps it to whole frames.
    m_source->setBufferSize(qsizetype(format.sampleRate * 0.1) * format.bytesPerFrame());
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        // Read before close(), which deletes the source.
        const int error = int(m_source->error());
        close();
        return QStringLiteral("the audio source did not start (error %1)").arg(error);
    }
    // Connected only after a successful start, so a failed one is reported by the return value and
    // not also as a lost device.
    connect(m_io, &QIODevice::readyRead, this, &AudioWorker::onReadyRead);
    connect(m_source, &QAudioSource::stateChanged, this, &AudioWorker::onStateChanged);
    return std::nullopt;
}

void AudioWorker::close(bool deferDelete) {
    if (!m_source)
        return;
    // Disconnected before stop(), whose state change would otherwise come back into
    // onStateChanged() in the middle of closing.
    m_source->disconnect(this);
    if (m_io)
        m_io->disconnect(this);
    m_source->stop();
    if (deferDelete)
        m_source->deleteLater();
    else
        delete m_source;
    m_source = nullptr;
    m_io = nullptr;
    // Unsent bytes are dropped, so that they do not run into the next capture; flush() has to come
    // before if they are wanted.
    m_pending.clear();
}

void AudioWorker::onReadyRead() {
    if (!m_io)
        return;
    m_pending.append(m_io->readAll());
    // With 1024 frames of mono Int16 a buffer is 2048 bytes: 5000 pending bytes give two buffers
    // and leave 904 for the next call.
    const qsizetype bufferBytes = qsizetype(m_engine.tapFrames()) * m_format.bytesPerFrame();
    // With a size of 0 the loop below would never end, so the bytes are thrown away and do not
    // pile up.
    if (bufferBytes <= 0) {
        m_pending.clear();
        return;
    }
    while (m_pending.size() >= bufferBytes) {
        AudioBuffer buffer{m_format, m_pending.left(bufferBytes)};
        m_pending.remove(0, bufferBytes);
        m_engine.deliver(buffer);
        // The tap's block has run in between; if the source was closed meanwhile, the loop must
        // not go on.
        if (!m_source)
            return;
    }
}

void AudioWorker::flush() {
    // Reads what is waiting and sends the full buffers, so that less than one buffer remains.
    onReadyRead();
    if (!m_source || m_pending.isEmpty())
        return;
    const qsizetype frameBytes = m_format.bytesPerFrame();
    // Cuts off a partial frame: 905 bytes of mono Int16 become 904, or 452 frames.
    const qsizetype wholeBytes =
        frameBytes > 0 ? m_pending.size() - m_pending.size() % frameBytes : 0;
    if (wholeBytes > 0)
        m_engine.deliver(AudioBuffer{m_format, m_pending.left(wholeBytes)});
    m_pending.clear();
}

void AudioWorker::onStateChanged(QAudio::State state) {
    // Stopping without an error is not a loss and posts nothing.
    if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError)
        lost();
}

void AudioWorker::lostDevice(const QByteArray& id) {
    // Without a source the capture has already ended, so a loss noticed both by the source and by
    // the device check is posted once.
    if (m_source && m_device.id() == id)
        lost();
}

void AudioWorker::lost() {
    // The source may be emitting the signal that brought us here: it must outlive the call.
    close(true);
    // Comes after close(), so a receiver that starts the engine again does not meet the old
    // source.
    m_engine.configurationChanged();
}

} // namespace

std::shared_ptr<AudioEngine> makeLiveAudioEngine(NotificationCenter& center) {
    return std::make_shared<QtAudioEngine>(center);
}

} // namespace voxlet::platform
