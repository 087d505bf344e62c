/*
 * Drives one recording from the engine's input tap to a WAV file and a chunk sink. The main thread
 * starts, stops and restarts the engine, while the tap block converts, filters and ingests buffers
 * on the audio thread. The two meet in a shared block and a per-recording processing block, each
 * with its own mutex. The tap and the notification observer hold the recorder's shared block
 * weakly and send their findings back as queued main-thread calls. Those calls carry a generation
 * number, so work left over from an earlier recording is ignored.
 */
#include "audio/AudioRecorder.h"

#include "app/ExceptionCatcher.h"
#include "app/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <atomic>

namespace voxlet {

using namespace std::chrono_literals;
using platform::AudioFormat;

namespace {

// Applied at each start whose folder is usable: files last modified more than ten minutes earlier
// are deleted.
constexpr auto maximumRecordingAge = 600s;
// Up to five changes inside this sliding window each lead to a restart attempt; the sixth gives
// up, so a device that keeps flapping cannot cause endless restarts.
constexpr auto configChangeWindow = 5s;
constexpr int maximumConfigChanges = 5;
// Upper bound on how long a stop blocks the main thread for a buffer still being processed.
constexpr auto inFlightLimit = 100ms;

void info(const QString& message) {
    logInfo(QStringLiteral("AudioRecorder: ") + message, Logger::general());
}
void error(const QString& message) {
    logError(QStringLiteral("AudioRecorder: ") + message, Logger::general());
}

// Truncates towards zero: 1.9 ms is logged as 1.
qint64 wholeMs(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Runs `fn` on the main thread's event loop.
template <typename F> void queueOnMain(F fn) {
    // Without an application object the call is dropped. The connection is queued even when the
    // caller is already on the main thread, so `fn` never runs inside the caller.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

// What the audio thread and the notification observer reach, held weakly by them.
struct AudioRecorder::Shared {
    AudioChunkCapture capture{8000};
    // Monotonic clock reading of the latest engine start. Atomic because the main thread writes it
    // and the observer reads it on whichever thread posts the notification.
    std::atomic<qint64> engineStartNs{0};
    // Main thread only: the recorder while it lives.
    AudioRecorder* owner = nullptr;

    std::mutex callbackMutex; // guards onVoiceMetrics
    std::shared_ptr<const VoiceMetricsCallback> onVoiceMetrics;

    // Hands out a counted reference, so the caller can invoke the callback after the lock is
    // released and a replacement made meanwhile cannot destroy it mid-call.
    std::shared_ptr<const VoiceMetricsCallback> voiceMetricsCallback() {
        std::lock_guard lock(callbackMutex);
        return onVoiceMetrics;
    }
};

// One recording's filter and detector: copied from the configured ones at start, so a buffer
// of an earlier recording still running never touches the state of the current one.
struct AudioRecorder::Processing {
    // Taken by the audio thread for filtering and detection, and by the main thread for the reset
    // at start and the final drain.
    std::mutex mutex; // guards the fields below
    VoiceFilterProcessor filter;
    SilenceDetector detector;
    bool silenceDetectionEnabled = false;
};

AudioRecorder::AudioRecorder()
    : AudioRecorder(platform::makeLiveAudioEngine(platform::NotificationCenter::defaultCenter()),
                    platform::NotificationCenter::defaultCenter(), RecordingsFolder::forUser()) {}

// The default detector treats an RMS below 346 as silence, needs 1500 ms of it, and stays quiet
// for the first 1000 ms of a recording.
AudioRecorder::AudioRecorder(std::shared_ptr<platform::AudioEngine> engine,
                             platform::NotificationCenter& center, RecordingsFolder folder,
                             std::shared_ptr<platform::Clock> clock)
    : m_engine(std::move(engine)), m_center(center), m_folder(std::move(folder)),
      m_clock(std::move(clock)), m_shared(std::make_shared<Shared>()),
      m_silenceDetector(346.0, 1500, 1000, m_clock) {
    m_shared->owner = this;
}

AudioRecorder::~AudioRecorder() {
    // Cleared before anything else: main-thread calls already queued may still run later, and a
    // running tap block can keep the shared block alive beyond the recorder. They test this
    // pointer before using it.
    m_shared->owner = nullptr;
    if (isRecording()) {
        detachFromEngine();
        m_shared->capture.cancel();
    }
}

// The flag falls first, so a configuration change or silence report already queued finds no
// recording and does not restart the engine. The observer goes before the engine is touched, so
// changes caused by the teardown itself are not reported as mid-recording ones.
void AudioRecorder::detachFromEngine() {
    {
        std::lock_guard lock(m_lock);
        m_isRecording = false;
    }
    removeConfigurationObserver();
    safeRemoveTap();
    teardownEngine();
}

void AudioRecorder::setOnSilenceDetected(std::function<void()> callback) {
    m_onSilenceDetected = std::move(callback);
}

void AudioRecorder::setOnDeviceChanged(std::function<void()> callback) {
    m_onDeviceChanged = std::move(callback);
}

void AudioRecorder::setOnVoiceMetrics(VoiceMetricsCallback callback) {
    // An empty function is stored as a null pointer, so the audio thread has just one thing to
    // test before calling.
    auto next =
        callback ? std::make_shared<const VoiceMetricsCallback>(std::move(callback)) : nullptr;
    // Declared outside the locked scope because destroying a callback runs the destructors of
    // whatever it captured; if one of those came back here under the lock, the non-recursive mutex
    // would deadlock.
    std::shared_ptr<const VoiceMetricsCallback> previous;
    {
        std::lock_guard lock(m_shared->callbackMutex);
        previous = std::exchange(m_shared->onVoiceMetrics, std::move(next));
    }
    // `previous` is released outside the lock.
}

bool AudioRecorder::isRecording() const {
    std::lock_guard lock(m_lock);
    return m_isRecording;
}

// The order matters: voice processing is settled before the input format is read, the processing
// block exists before the tap captures it, and the writer and capture are ready before the engine
// starts delivering buffers. Each failure after the tap is installed removes it again.
bool AudioRecorder::startRecording(std::shared_ptr<AudioChunkSink> sink) {
    const auto t0 = m_clock->monotonic();
    if (isRecording()) {
        error(QStringLiteral("already recording"));
        return false;
    }
    if (!m_engine->isRunning()) {
        m_engine->stop();
        m_engine->reset();
    }
    configureSystemVoiceProcessing();
    const auto t1 = m_clock->monotonic();
    logInputDevice();

    const AudioFormat targetFormat = AudioFormat::recordingFormat();
    // A fresh block for each recording. It is assigned to the member before the tap is installed
    // because the tap block takes its reference from there; a restart in mid-recording reuses it,
    // so filter and detector state carry on.
    auto processing = std::make_shared<Processing>();
    processing->filter = m_voiceFilterProcessor;
    processing->detector = m_silenceDetector;
    processing->silenceDetectionEnabled = silenceDetectionEnabled;
    m_processing = processing;

    const std::optional<TapSetup> tap = installInputTap(targetFormat);
    if (!tap)
        return false;

    // A folder problem does not return at once: pruning is skipped, and the message is thrown
    // below so that it shares the cleanup of a failed open.
    const std::optional<QString> folderProblem = m_folder.prepare();
    if (!folderProblem)
        m_folder.pruneOldRecordings(m_clock->now(), maximumRecordingAge);
    const QString path = m_folder.newRecordingPath();
    m_outputURL = path;

    // 16 kHz, one channel, 16 bits: must agree with the recording format the converter produces,
    // since samples are written without further conversion.
    auto writer = std::make_unique<WavFileWriter>(path, 16000, 1, 16);
    try {
        // A folder that is not private to this user is never written to.
        if (folderProblem)
            throw WavFileError(*folderProblem);
        writer->open();
    } catch (const WavFileError& e) {
        error(QStringLiteral("failed to open WAV writer: ") + e.description());
        safeRemoveTap();
        return false;
    }

    m_shared->capture.reset(std::move(writer), std::move(sink));
    {
        // The installed tap already refers to this block, hence the lock. The reset also starts
        // the detector's clock, without which it would never report silence.
        std::lock_guard lock(processing->mutex);
        processing->filter.resetState();
        processing->detector.reset();
    }
    // Restarts of an earlier recording do not count against this one.
    m_configRestartTimes.clear();

    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        // Ties the observer below to this recording; a change queued for an earlier one no longer
        // matches.
        generation = ++m_recordingGeneration;
    }
    const std::weak_ptr<Shared> weak = m_shared;
    // The observer runs on the posting thread, so it only logs and queues; the engine is rebuilt
    // on the main thread. It captures the clock itself instead of reaching through the recorder,
    // which may be gone by then.
    m_configChangeObserver = m_center.addObserver(
        QString::fromUtf8(platform::AudioEngine::configurationChangeNotification), m_engine.get(),
        platform::NotificationQueue::PostingThread,
        [weak, generation, clock = m_clock](const platform::Notification&) {
            const auto shared = weak.lock();
            if (!shared)
                return;
            const auto since =
                clock->monotonic() - std::chrono::nanoseconds(shared->engineStartNs.load());
            error(QStringLiteral("audio configuration changed mid-recording (%1 ms after start), "
                                 "restarting engine")
                      .arg(wholeMs(since)));
            queueOnMain([weak, generation] {
                if (const auto s = weak.lock(); s && s->owner)
                    s->owner->handleConfigurationChange(generation);
            });
        });

    // On failure everything set up so far is undone: tap, observer and capture. The recording flag
    // has not been raised yet, so a later stop or cancel would not do it.
    if (const std::optional<QString> startError = m_engine->start()) {
        error(QStringLiteral("failed to start engine: ") + *startError);
        safeRemoveTap();
        removeConfigurationObserver();
        m_shared->capture.cancel();
        return false;
    }
    const auto started = m_clock->monotonic();
    m_shared->engineStartNs = started.count();
    {
        // Raised only once the engine runs. A configuration change reported during the start is
        // still handled, because its queued call cannot run before this method returns to the
        // event loop.
        std::lock_guard lock(m_lock);
        m_isRecording = true;
    }
    // Voice processing time is part of the startup time: with t0 at 100 ms, t1 at 130 ms and the
    // engine started at 350 ms, the line shows startup_ms=250 vp_config_ms=30.
    info(QStringLiteral("started recording to ") + path +
         QStringLiteral(" | startup_ms=%1 vp_config_ms=%2 format=")
             .arg(wholeMs(started - t0))
             .arg(wholeMs(t1 - t0)) +
         tap->hardwareFormat.description());
    return true;
}

// Without a recording in progress this returns the last known path and no chunk. Otherwise the
// order is fixed: detach so no new buffers come, wait for the one in flight, drain the converter,
// then finish the capture, so the drained tail still reaches the file.
AudioRecorder::StopResult AudioRecorder::stopRecording() {
    if (!isRecording())
        return {m_outputURL, std::nullopt};
    detachFromEngine();
    // After a timeout the drain is skipped, because the audio thread may still be inside the
    // converter and the two must not use it at once.
    if (!m_shared->capture.waitForInFlight(inFlightLimit))
        error(QStringLiteral("an audio buffer was still being converted after %1 ms; it is dropped")
                  .arg(inFlightLimit.count()));
    else
        drainConverter();
    m_converter.reset();
    std::optional<QByteArray> chunk = m_shared->capture.finish();
    info(QStringLiteral("stopped recording, file: ") + m_outputURL.value_or(QStringLiteral("nil")) +
         QStringLiteral(", remaining_chunk_bytes=%1").arg(chunk ? chunk->size() : 0));
    return {m_outputURL, std::move(chunk)};
}

// Neither waits for a running buffer nor drains, as the audio is discarded. The capture is
// cancelled before the file is removed, and the path is cleared so that a later stop does not
// return a deleted file.
void AudioRecorder::cancelRecording() {
    if (!isRecording())
        return;
    detachFromEngine();
    m_shared->capture.cancel();
    m_converter.reset();
    if (m_outputURL)
        QFile::remove(*m_outputURL);
    m_outputURL.reset();
    info(QStringLiteral("recording cancelled"));
}

void AudioRecorder::selectInputDevice(std::optional<platform::AudioDeviceId> deviceId) {
    if (!m_engine->hasInputUnit()) {
        error(QStringLiteral("no audio unit available for device selection"));
        return;
    }
    if (!deviceId) {
        // An earlier choice is dropped, so "none" really means the system default.
        m_engine->setCurrentDevice(std::nullopt);
        info(QStringLiteral("using system default input device"));
        return;
    }
    // Status 0 means success; a failure is only logged, so the caller gets no sign of it.
    const int status = m_engine->setCurrentDevice(*deviceId);
    if (status == 0)
        info(QStringLiteral("set input device to %1").arg(*deviceId));
    else
        error(QStringLiteral("failed to set input device (%1): OSStatus %2")
                  .arg(*deviceId)
                  .arg(status));
}

// Used at the start and after each configuration change. It tries the queried hardware format
// first; if the engine throws, it resets the engine and tries once more, leaving the tap format to
// the engine. The converter is kept in the member only after a tap was installed.
std::optional<AudioRecorder::TapSetup>
AudioRecorder::installInputTap(const AudioFormat& targetFormat) {
    safeRemoveTap();
    AudioFormat hardware = m_engine->inputFormat();
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(hardware.sampleRate > 0)) {
        error(QStringLiteral("no audio input available"));
        return std::nullopt;
    }
    std::shared_ptr<platform::AudioConverter> converter =
        m_engine->makeConverter(hardware, targetFormat);
    if (!converter) {
        error(QStringLiteral("failed to create converter from %1 to %2")
                  .arg(hardware.description(), targetFormat.description()));
        return std::nullopt;
    }
    // With voice processing the input can show several channels; the map takes the mono output
    // from channel 0 alone.
    if (systemVoiceProcessingEnabled && hardware.channelCount > 1) {
        converter->setChannelMap({0});
        info(QStringLiteral("VP active with %1 channels; using channel map [0]")
                 .arg(hardware.channelCount));
    }
    auto caught = ExceptionCatcher::catchExceptionIn([&] {
        // Asks for buffers of a tenth of a second: 4800 frames at 48000 Hz.
        m_engine->installTap(int(hardware.sampleRate * 0.1), hardware, makeTapBlock(converter));
    });
    if (!caught) {
        m_converter = std::move(converter);
        return TapSetup{hardware};
    }

    error(
        QStringLiteral("installTap failed with queried format (%1), resetting engine and retrying "
                       "with nil format")
            .arg(caught->localizedDescription));
    m_engine->stop();
    m_engine->reset();
    logInputDevice();
    // Queried again because the reset may have changed the format; a converter built for the old
    // one would not match the buffers.
    hardware = m_engine->inputFormat();
    if (!(hardware.sampleRate > 0)) {
        error(QStringLiteral("no audio input after engine reset"));
        return std::nullopt;
    }
    converter = m_engine->makeConverter(hardware, targetFormat);
    if (!converter) {
        error(QStringLiteral("failed to create converter from HW format %1 to %2")
                  .arg(hardware.description(), targetFormat.description()));
        return std::nullopt;
    }
    caught = ExceptionCatcher::catchExceptionIn([&] {
        m_engine->installTap(int(hardware.sampleRate * 0.1), std::nullopt, makeTapBlock(converter));
    });
    if (caught) {
        error(QStringLiteral("installTap retry with nil format also failed: ") +
              caught->localizedDescription);
        return std::nullopt;
    }
    info(QStringLiteral("installTap succeeded with nil format (HW: %1)")
             .arg(hardware.description()));
    m_converter = std::move(converter);
    return TapSetup{hardware};
}

// The block owns what it needs: references to the processing block and the converter keep both
// alive while a buffer runs, even after the recorder has let go of them. The first-buffer flag
// sits behind a shared pointer so that copies of the block share it.
platform::AudioEngine::TapBlock
AudioRecorder::makeTapBlock(std::shared_ptr<platform::AudioConverter> converter) {
    return [weak = std::weak_ptr<Shared>(m_shared), processing = m_processing,
            converter = std::move(converter),
            firstBuffer =
                std::make_shared<std::atomic<bool>>(true)](const platform::AudioBuffer& buffer) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        AudioChunkCapture& capture = shared->capture;
        // No token means the capture is not accepting buffers, and the buffer is dropped. With a
        // token, each path below must reach `endBuffer`, or a stop would wait out its full limit.
        const std::optional<quint64> token = capture.beginBuffer();
        if (!token)
            return;
        // The line's time is when the first samples of a recording reached the recorder.
        if (firstBuffer->exchange(false))
            logDebug(QStringLiteral("AudioRecorder: first audio buffer, %1 frames")
                         .arg(buffer.frameCount()),
                     Logger::general());
        const platform::AudioConversionResult converted = converter->convert(buffer);
        if (converted.error) {
            logError(QStringLiteral("AudioRecorder: conversion error: ") + *converted.error,
                     Logger::general());
        } else if (!converted.samples.empty()) {
            VoiceFilterOutput filtered;
            {
                std::lock_guard lock(processing->mutex);
                filtered = processing->filter.process(converted.samples);
            }
            // The token travels with the samples, so the capture can tell which recording they
            // belong to.
            const std::shared_ptr<AudioChunkSink> sink =
                capture.ingest(filtered.filteredSamples, filtered.metrics, *token);
            // Called with neither mutex held, so a slow callback does not block the main thread on
            // a lock.
            if (const auto callback = shared->voiceMetricsCallback())
                (*callback)(filtered.metrics);
            if (sink)
                sink->wake();
            bool silent = false;
            {
                // The lock is taken a second time instead of being held throughout, which keeps
                // the ingest and the callback outside it. The detector judges the filtered
                // samples, the same ones that are recorded.
                std::lock_guard lock(processing->mutex);
                if (processing->silenceDetectionEnabled)
                    silent = processing->detector.process(filtered.filteredSamples);
            }
            if (silent) {
                logInfo(QStringLiteral("AudioRecorder: silence detected, auto-stopping"),
                        Logger::general());
                // The detector keeps answering true while silence lasts, so several of these calls
                // can queue up; once the first has led to a stop, the others find no recording.
                queueOnMain([weak, generation = *token] {
                    if (const auto s = weak.lock(); s && s->owner)
                        s->owner->handleSilence(generation);
                });
            }
        }
        capture.endBuffer(*token);
    };
}

// The engine is stopped and no buffer is in flight: the samples the converter still holds
// back (the resampler's delay) are the end of the recording and go the capture path's way.
void AudioRecorder::drainConverter() {
    // Taken out of the member, so the same converter cannot be drained twice.
    const std::shared_ptr<platform::AudioConverter> converter = std::exchange(m_converter, nullptr);
    if (!converter || !m_processing)
        return;
    AudioChunkCapture& capture = m_shared->capture;
    // The tail passes through the same filter state as the tap's buffers, but without a metrics
    // callback or silence detection, as the recording is already ending.
    const std::optional<quint64> token = capture.beginBuffer();
    if (!token)
        return;
    const platform::AudioConversionResult drained = converter->drain();
    if (drained.error) {
        error(QStringLiteral("conversion error: ") + *drained.error);
    } else if (!drained.samples.empty()) {
        VoiceFilterOutput filtered;
        {
            std::lock_guard lock(m_processing->mutex);
            filtered = m_processing->filter.process(drained.samples);
        }
        if (const std::shared_ptr<AudioChunkSink> sink =
                capture.ingest(filtered.filteredSamples, filtered.metrics, *token))
            sink->wake();
    }
    capture.endBuffer(*token);
}

void AudioRecorder::handleSilence(quint64 captureGeneration) {
    // A stale buffer's silence never ends a later recording.
    if (!isRecording() || m_shared->capture.generation() != captureGeneration)
        return;
    // Runs a copy, so the callback may replace itself through the setter without destroying the
    // function being executed. Ending the recording is left to the callback.
    if (auto callback = m_onSilenceDetected)
        callback();
}

// Exceptions end here as a log line, so the teardown steps that follow still run.
void AudioRecorder::safeRemoveTap() {
    if (auto caught = ExceptionCatcher::catchExceptionIn([&] { m_engine->removeTap(); }))
        error(QStringLiteral("safeRemoveTap caught exception: ") + caught->localizedDescription);
}

void AudioRecorder::configureSystemVoiceProcessing() {
    const bool wanted = systemVoiceProcessingEnabled;
    // Switched only when the state differs. A failure is logged and the recording goes on with
    // whatever state the engine has.
    if (m_engine->isVoiceProcessingEnabled() != wanted) {
        if (const auto failure = m_engine->setVoiceProcessingEnabled(wanted))
            error(
                QStringLiteral("failed to %1 system voice processing: %2")
                    .arg(wanted ? QStringLiteral("enable") : QStringLiteral("disable"), *failure));
        else
            info(QStringLiteral("system voice processing ") +
                 (wanted ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    }
    // Asks the engine again instead of trusting `wanted`, since the switch above may have failed.
    if (m_engine->isVoiceProcessingEnabled()) {
        m_engine->setVoiceProcessingBypassed(false);
        m_engine->setVoiceProcessingAGCEnabled(true);
        m_engine->setVoiceProcessingInputMuted(false);
    }
}

// Voice processing is switched off only after the engine has stopped; the next start turns it on
// again if it is still wanted.
void AudioRecorder::teardownEngine() {
    m_engine->stop();
    m_engine->reset();
    if (m_engine->isVoiceProcessingEnabled()) {
        if (const auto failure = m_engine->setVoiceProcessingEnabled(false))
            error(QStringLiteral("failed to disable system voice processing on teardown: ") +
                  *failure);
        else
            info(QStringLiteral("system voice processing disabled after recording"));
    }
}

void AudioRecorder::logInputDevice() {
    if (!m_engine->hasInputUnit())
        return;
    const platform::AudioDeviceQuery query = m_engine->currentDevice();
    if (query.status != 0) {
        info(
            QStringLiteral("could not query current input device (OSStatus %1)").arg(query.status));
        return;
    }
    const AudioFormat format = m_engine->inputFormat();
    // The rate in full, with at least one decimal: "48000.0", "22050.25".
    QString rate = QString::number(format.sampleRate, 'f', QLocale::FloatingPointShortest);
    if (!rate.contains(u'.'))
        rate += QStringLiteral(".0");
    info(QStringLiteral("input device | sampleRate=%1 channels=%2 deviceID=%3")
             .arg(rate)
             .arg(format.channelCount)
             .arg(query.deviceId));
}

void AudioRecorder::removeConfigurationObserver() {
    // Clearing the token makes a second call harmless, which the failure path of a start followed
    // by a destructor relies on.
    if (m_configChangeObserver) {
        m_center.removeObserver(m_configChangeObserver);
        m_configChangeObserver.reset();
    }
}

void AudioRecorder::callDeviceChanged() {
    if (auto callback = m_onDeviceChanged)
        callback();
}

// Rebuilds the tap and restarts the engine while the capture stays as it is, so the same file and
// chunk sequence continue. The device-changed callback runs only when this gives up; the recording
// flag then stays set, and closing the recording is up to the callback's owner.
void AudioRecorder::handleConfigurationChange(quint64 generation) {
    {
        std::lock_guard lock(m_lock);
        if (!m_isRecording || m_recordingGeneration != generation)
            return;
    }
    const auto now = m_clock->monotonic();
    // Entries exactly 5 s old are dropped. With restarts at 0, 1, 2, 3 and 4 s, a change at 4.5 s
    // is the sixth and gives up; one at 5 s drops the first entry, counts five and restarts.
    std::erase_if(m_configRestartTimes, [&](auto t) { return !(now - t < configChangeWindow); });
    m_configRestartTimes.push_back(now);
    if (m_configRestartTimes.size() > size_t(maximumConfigChanges)) {
        error(QStringLiteral("%1 configuration changes within %2 s, ending the recording")
                  .arg(m_configRestartTimes.size())
                  .arg(configChangeWindow.count()));
        callDeviceChanged();
        return;
    }
    const std::optional<TapSetup> tap = installInputTap(AudioFormat::recordingFormat());
    if (!tap) {
        error(QStringLiteral("could not install the input tap again after a configuration change"));
        callDeviceChanged();
        return;
    }
    if (const std::optional<QString> startError = m_engine->start()) {
        error(QStringLiteral("failed to restart engine after a configuration change: ") +
              *startError);
        safeRemoveTap();
        callDeviceChanged();
        return;
    }
    // Later configuration changes are logged relative to this restart, not to the start of the
    // recording.
    m_shared->engineStartNs = m_clock->monotonic().count();
    info(QStringLiteral("engine restarted after a configuration change (format=%1)")
             .arg(tap->hardwareFormat.description()));
    logInputDevice();
}

} // namespace voxlet
