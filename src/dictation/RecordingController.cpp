/*
 * Starts, cancels and stops recordings, and chooses how a finished one becomes text. A start
 * checks consent, permission, sign-in and quota, begins reading the focused field, sets up the
 * recorder and, outside local mode, the realtime slot; the dictation becomes the current recording
 * once the recorder runs. A stop takes the dictation out of that place, moves the slot's session
 * into its key-up values and runs it on the local, realtime or file road. The pipeline behind d
 * holds the shared state and can outlive the controller, so late callbacks check weak pointers
 * before they act. Network requests of a held start wait for the tap window or the key-up.
 */
#include "dictation/RecordingController.h"

#include "app/Log.h"
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "audio/AudioDeviceManager.h"
#include "audio/AudioRecorder.h"
#include "audio/WavFileWriter.h"
#include "backend/APIClient.h"
#include "backend/AppToneDetector.h"
#include "backend/UsageCacheManager.h"
#include "dictation/ContextGatherer.h"
#include "dictation/Dictation.h"
#include "dictation/DictationPipeline.h"
#include "dictation/DictationText.h"
#include "dictation/FileRoad.h"
#include "dictation/LocalProcessing.h"
#include "dictation/LocalRoad.h"
#include "dictation/RealtimeRoad.h"
#include "dictation/VoiceConfidence.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/FocusedContextCapture.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/async/Background.h"
#include "platform/async/CancellationToken.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/workspace/Workspace.h"

#include <QPointer>

namespace voxlet {

using dictation::yesNo;

namespace {

// The focused field and the gathered context, as the roads read them after key-up. Both run
// already; the gathering is awaited first, then the field.
QCoro::Task<DictationInput>
makeInput(std::shared_ptr<FocusedContextCapture> capture,
          std::shared_ptr<platform::SharedResult<GatheredContext>> gathering,
          std::shared_ptr<AccessibilityTextInserter> inserter) {
    QCoro::Task<FocusedTextContext> field =
        inserter ? FocusedContextCapture::resolveContext(capture, inserter)
                 : []() -> QCoro::Task<FocusedTextContext> { co_return FocusedTextContext{}; }();
    std::optional<RefinementContext> context;
    if (gathering) {
        // The result is shared: readInsertionAhead may await the same gathering. An empty context
        // stays unset, so that later code sees "none" and not an object without content.
        GatheredContext gathered = co_await gathering->get();
        if (!gathered.context.isEmpty())
            context = gathered.context.toRefinementContext();
    }
    FocusedTextContext focused = co_await std::move(field);
    co_return DictationInput(focused, std::move(context));
}

// Key-down: the context around the cursor, gathered while the user speaks; none in local
// mode, below consent 4 or without a gatherer.
std::shared_ptr<platform::SharedResult<GatheredContext>>
startContextGathering(DictationPipeline& p,
                      const std::shared_ptr<FocusedContextCapture>& focusedContextCapture) {
    // The checks run before anything is read, so in local mode or without the needed consent no
    // context is gathered at all.
    auto* state = p.app();
    if (!state || p.isLocalMode() || !p.env.contextGatherer)
        return nullptr;
    const auto version = p.consent.version();
    if (!version || *version < 4)
        return nullptr;
    ContextGatherer::Target target;
    // The target names the app in front at key-down, which is where the user started to speak.
    // Empty names are left unset.
    if (p.env.workspace)
        if (const auto front = p.env.workspace->frontmostApplication()) {
            if (!front->bundleIdentifier.isEmpty())
                target.frontAppBundleIdentifier = front->bundleIdentifier;
            if (!front->localizedName.isEmpty())
                target.frontAppName = front->localizedName;
            target.frontAppProcessId = front->processIdentifier;
        }
    target.ownBundleIdentifier = p.env.ownBundleIdentifier;
    target.focusedContextCapture = focusedContextCapture;
    // Reading through accessibility needs all three: a build outside the sandbox, the system's
    // trust and the right to post events. If one is missing, the gatherer is told to do without
    // it.
    target.accessibilityAllowed = !p.env.build.isSandboxed && p.isTrusted() && p.mayPostEvents();
    // Wrapped as a shared result because it has two readers, the insertion readings and the key-up
    // input.
    return std::make_shared<platform::SharedResult<GatheredContext>>(
        p.env.contextGatherer->gather(std::move(target), state->preferencesManager(), 150));
}

// Key-down: what the insertion reads of the focused field, taken once the field's snapshot and
// the context are read (their reads go first on the accessibility thread), so that key-up and
// the network's answer find them ready. Delivery keeps them only for an unchanged field.
QCoro::Task<InsertionReadings>
readInsertionAhead(std::weak_ptr<Dictation> weakDictation,
                   std::shared_ptr<FocusedContextCapture> capture,
                   std::shared_ptr<platform::SharedResult<GatheredContext>> gathering,
                   std::shared_ptr<AccessibilityTextInserter> inserter) {
    // The two results are awaited for their timing alone; their values are dropped.
    try {
        co_await capture->task.get();
        if (gathering)
            co_await gathering->get();
    } catch (...) {
        // A failed read ahead of them does not stop these.
    }
    // A tap that was thrown away, or a dictation that ended meanwhile, needs none.
    if (const auto dictation = weakDictation.lock(); !dictation || dictation->hasEnded())
        co_return InsertionReadings{};
    // The closure runs on a background thread and owns a reference to the inserter, so the
    // inserter lives until the reading is done.
    auto read = [inserter] { return InsertionReads::readAhead(*inserter); };
    InsertionReadings readings = co_await platform::runInBackground(std::move(read));
    co_return readings;
}

// What a cloud start sends: the warm-up and the realtime session of the slot's uploader. Held
// by a start that may prove a quick tap until its tap window has passed, or its key-up.
void sendHeldRequests(const std::shared_ptr<DictationPipeline>& pipeline, Dictation& dictation) {
    // The timer and the key-up both call this. The flag is cleared by whichever comes first, so
    // the requests go out once.
    if (!dictation.keyDown.requestsHeld)
        return;
    dictation.keyDown.requestsHeld = false;
    auto* app = pipeline->app();
    // The dictation must still be the current recording, which is why stopRecording calls this
    // before it takes the dictation out of the pipeline.
    if (!app || pipeline->recording.get() != &dictation)
        return;
    logDebug(QStringLiteral("Held start requests sent"), Logger::general());
    app->apiClient().warmUp(QStringLiteral("key-down"));
    dictation::openRealtimeSession(pipeline);
}

// The timer of a held start. It holds pipeline and dictation weakly, so a waiting timer keeps
// neither alive, and it looks them up again after the sleep.
QCoro::Task<> sendAfterTapWindow(std::weak_ptr<DictationPipeline> weakPipeline,
                                 std::weak_ptr<Dictation> weakDictation,
                                 std::chrono::milliseconds window,
                                 std::shared_ptr<platform::Clock> clock,
                                 platform::CancellationToken token) {
    // Cancelled with the dictation: a cancelled recording sends nothing.
    const bool elapsed = co_await platform::cancellableSleep(window, token, *clock);
    const auto pipeline = weakPipeline.lock();
    const auto dictation = weakDictation.lock();
    if (!elapsed || !pipeline || !dictation || !dictation->mayAct())
        co_return;
    sendHeldRequests(pipeline, *dictation);
}

} // namespace

// Wires the controller to the real system. The fields are plain values and functions, so an
// environment with other ones can be passed to the constructor instead.
RecordingControllerEnvironment
RecordingControllerEnvironment::live(std::shared_ptr<AccessibilityTextInserter> inserter,
                                     std::shared_ptr<ContextGatherer> contextGatherer) {
    RecordingControllerEnvironment environment;
    environment.defaults = platform::UserDefaults::standard();
    environment.clock = platform::Clock::system();
    environment.notifications = &platform::NotificationCenter::defaultCenter();
    environment.workspace = platform::Workspace::live();
    environment.inserter = std::move(inserter);
    environment.contextGatherer = std::move(contextGatherer);
    environment.localProcessing = LocalProcessing::live();
    environment.makeAudioRecorder = [] { return std::make_unique<AudioRecorder>(); };
    environment.build = BuildEnvironment::current();
    environment.ownBundleIdentifier = QStringLiteral("dev.corvandi.voxlet");
    // The accessibility object is made once, at the first question, while the trust itself is
    // asked for on each call and so follows a change in the system settings.
    environment.isAccessibilityTrusted = [] {
        static const auto accessibility = platform::Accessibility::live();
        return accessibility->isProcessTrusted();
    };
    environment.mayPostEvents = [] { return platform::preflightPostEventAccess(); };
    return environment;
}

// The pipeline is a shared pointer because dictations and background tasks refer to it beyond a
// single call; the pointer back to the controller is plain and is cleared in the destructor.
RecordingController::RecordingController(DictationAppStateProvider appState,
                                         RecordingControllerEnvironment environment)
    : d(std::make_shared<DictationPipeline>(std::move(environment))) {
    d->controller = this;
    d->appState = std::move(appState);
}

// The pipeline may live on in running coroutines, so alive goes false and the back pointer is
// cleared before anything is cancelled. Code that wakes up later then finds that the controller
// has gone.
RecordingController::~RecordingController() {
    d->alive = false;
    d->lifetime.cancel();
    d->controller = nullptr;
    d->realtimeSlot.abandon();
    const auto recording = std::exchange(d->recording, nullptr);
    if (recording)
        recording->cancel();
    for (auto& [id, timeout] : d->processingTimeouts)
        timeout.cancel();
    // The dictations end quietly; each road stops at its next check.
    const auto processing = std::exchange(d->processing, {});
    for (const auto& [id, dictation] : processing)
        dictation->cancel();
    for (auto& [id, task] : d->processingTasks.tasks)
        task.cancel();
    d->processingTimeouts.clear();
    d->processingTasks.tasks.clear();
    if (d->audioRecorder) {
        // The callbacks are removed before the recorder is told to cancel, so none is called into
        // a controller that is being destroyed.
        d->audioRecorder->setOnVoiceMetrics({});
        d->audioRecorder->setOnSilenceDetected({});
        d->audioRecorder->setOnDeviceChanged({});
        if (recording)
            d->audioRecorder->cancelRecording();
    }
}

AppToneDetector& RecordingController::appToneDetector() {
    return d->toneDetector();
}

PersonalDictionary& RecordingController::personalDictionary() {
    return d->dictionary();
}

AudioRecorder& RecordingController::audioRecorder() {
    return d->recorder();
}

TranscriptionService& RecordingController::transcriptionService() {
    return d->transcription();
}

RefinementService& RecordingController::refinementService() {
    return d->refinement();
}

RealtimeStreamService& RecordingController::realtimeStreamService() {
    return d->realtime();
}

bool RecordingController::isRecording() const {
    return d->isRecording();
}

const std::map<QUuid, platform::TaskHandle>& RecordingController::processingTimeouts() const {
    return d->processingTimeouts;
}

// Mirrors the checks of beginRecording without their messages, for callers that just want to know.
// Local mode needs the microphone alone; consent, sign-in and quota concern the cloud. A change to
// the rules there has to be made here as well.
bool RecordingController::canStartRecording() const {
    auto* app = d->app();
    if (!app || d->isRecording())
        return false;
    const bool local = app->preferencesManager().processingMode() == ProcessingMode::local;
    // The consent must be for the current version exactly, so consent given to an older version
    // has to be given again.
    if (!local && d->consent.version() != CloudProcessingConsentStore::currentVersion)
        return false;
    if (!app->hasMicrophonePermission())
        return false;
    if (local)
        return true;
    if (!app->authState().isAuthenticated())
        return false;
    return !app->usageCacheManager().refusesForExhaustedQuota();
}

// A zero window holds nothing back: the network requests go out during the start.
bool RecordingController::startRecording(bool silenceStopAllowed) {
    return beginRecording(silenceStopAllowed, std::chrono::milliseconds::zero());
}

// For a key that is held down, where the release ends the recording; a pause in speech therefore
// doesn't stop it.
bool RecordingController::startHeldRecording(std::chrono::milliseconds tapWindow) {
    return beginRecording(false, tapWindow);
}

// Returns true once audio is being recorded. The refusals come before any request or capture, so a
// refused start leaves the earlier state as it was. After them the order counts: field and context
// are read early, the old session is given up, the recorder is configured, the slot is filled and
// the recorder starts last, as it needs the slot's inbox.
bool RecordingController::beginRecording(bool silenceStopAllowed,
                                         std::chrono::milliseconds tapWindow) {
    const auto& log = Logger::general();
    // Two time readings are taken: this one measures how long the setup takes, and the uptime is
    // kept as the key-down time for the trace at key-up.
    const auto setupStart = d->env.clock->monotonic();
    const double keyDown = d->uptime();
    auto* app = d->app();
    if (!app)
        return false;
    if (d->isRecording()) {
        logError(QStringLiteral("Already recording"), log);
        return false;
    }
    auto& preferences = app->preferencesManager();
    const bool local = preferences.processingMode() == ProcessingMode::local;
    if (!local && d->consent.version() != CloudProcessingConsentStore::currentVersion) {
        // Missing consent is announced by a notification, where the other refusals show an error.
        d->env.notifications->post(CloudProcessingConsentStore::cloudConsentRequested);
        logInfo(QStringLiteral("Cannot record: cloud processing consent not given"), log);
        return false;
    }
    if (!app->hasMicrophonePermission()) {
        app->showError(
            QStringLiteral("Microphone access is required. Grant permission to record."));
        logError(QStringLiteral("Cannot record: microphone permission not granted"), log);
        return false;
    }
    if (!local && !app->authState().isAuthenticated()) {
        app->showError(QStringLiteral("Please sign in first"));
        logError(QStringLiteral("Cannot record: not authenticated"), log);
        return false;
    }
    if (!local) {
        // Stale figures of an exhausted quota are asked for again, for the next start.
        if (app->usageCacheManager().refusesForExhaustedQuota()) {
            app->showError(QStringLiteral("Daily limit reached. Try again tomorrow."));
            return false;
        }
        if (const auto usage = app->usageCacheManager().cachedUsage()) {
            // A limit of 0 or less would make the ratio meaningless, so it is skipped. With a
            // limit of 10, 8 minutes used give 0.8 and the milder line, 9.5 give 0.95 and the
            // stronger one. Both just log; the recording goes on.
            if (usage->limitMinutes > 0) {
                const float ratio = usage->minutesUsedToday / usage->limitMinutes;
                if (ratio >= 0.9f)
                    logError(QStringLiteral("Less than 1 minute remaining"), log);
                else if (ratio >= 0.75f)
                    logDebug(QStringLiteral("Low quota warning - less than 2 minutes remaining"),
                             log);
            }
        }
    }
    // Requests are held for a cloud start with a real tap window. The others warm the connection
    // up at once, so that it gets ready while the recorder is being set up.
    const bool holdRequests = !local && tapWindow > std::chrono::milliseconds::zero();
    if (!local && !holdRequests)
        app->apiClient().warmUp(QStringLiteral("key-down"));

    auto& defaults = *d->env.defaults;
    // Until the recorder has started, the new dictation is held by this function alone. It is not
    // the current recording yet, so a failed start can cancel it without undoing any state.
    auto dictation = std::make_shared<Dictation>(d, QUuid::createUuid());
    KeyDownValues& keyDownValues = dictation->keyDown;
    keyDownValues.uptime = keyDown;
    // Started before the recorder setup, so that it sees the field as it was at key-down. Without
    // an inserter there is no capture, and the readings below are skipped too.
    keyDownValues.focusedContextCapture =
        d->env.inserter ? FocusedContextCapture::start(
                              d->env.inserter, defaults.boolValue(prefs::terminalContextEnabled))
                        : nullptr;
    keyDownValues.contextGathering = startContextGathering(*d, keyDownValues.focusedContextCapture);
    if (keyDownValues.focusedContextCapture)
        keyDownValues.insertionReads = std::make_shared<platform::SharedResult<InsertionReadings>>(
            readInsertionAhead(dictation, keyDownValues.focusedContextCapture,
                               keyDownValues.contextGathering, d->env.inserter));
    // Noted in cloud mode only, since it is meant for the backend's refinement. It is the app in
    // front at key-down, even if another one is in front at key-up.
    if (!local && d->env.contextGatherer)
        keyDownValues.appName =
            d->env.contextGatherer->frontmostAppNameForContext(d->env.ownBundleIdentifier);
    // A session left in the slot by an earlier start is closed before the new one is set up.
    abandonRealtimeRecording(QStringLiteral("starting new recording"));

    auto& recorder = audioRecorder();
    const bool filterOn = defaults.boolValue(prefs::voiceFilterEnabled);
    // Computed even with the filter off, because the silence threshold also feeds the silence
    // detector further down.
    const auto settings =
        dictation::RecorderSettings::compute(defaults.integer(prefs::voiceFilterAggressiveness),
                                             defaults.doubleValue(prefs::silenceThreshold));
    logDebug(QStringLiteral("Recorder preferences | voice_filter=%1 aggressiveness=%2 "
                            "silence_threshold=%3 gate=%4 target_rms=%5 max_gain=%6")
                 .arg(yesNo(filterOn))
                 .arg(settings.level)
                 .arg(text::formatFixed(settings.silenceThreshold, 3),
                      text::formatFixed(settings.gate, 3), text::formatFixed(settings.target, 3),
                      text::formatFixed(settings.maxGain, 2)),
             log);
    auto& configuration = recorder.voiceFilterProcessor().configuration;
    configuration.isEnabled = filterOn;
    configuration.noiseGateThreshold = settings.gate;
    configuration.targetRms = settings.target;
    configuration.maxGain = settings.maxGain;
    recorder.systemVoiceProcessingEnabled = false;
    if (filterOn)
        logInfo(QStringLiteral("Using software voice filter for shared-microphone compatibility"),
                log);

    // On the audio thread: hop to main with a copy; dropped unless this recording still runs.
    const std::weak_ptr<Dictation> weakRecording = dictation;
    // QPointer turns null when the controller is destroyed, which the queued call checks when it
    // finally runs.
    const QPointer<RecordingController> self(this);
    recorder.setOnVoiceMetrics([self, weakRecording](const VoiceFilterMetrics& metrics) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, weakRecording, metrics] {
                // Samples can still be queued when a recording ends. They are dropped if the
                // controller or the dictation is gone, or if another recording is now the current
                // one, so one dictation's figures can't mix with the next one's.
                const auto recording = weakRecording.lock();
                if (!self || !recording || self->d->recording != recording)
                    return;
                dictation::sampleVoiceConfidence(recording->metrics, metrics,
                                                 *self->d->env.defaults, QStringLiteral("capture"));
            },
            Qt::QueuedConnection);
    });

    // Without a stored choice the system's default device is used. The UID is set before the ID is
    // read back, as the recorder is given the ID.
    const QString deviceUID =
        defaults.string(prefs::selectedInputDeviceUid)
            .value_or(QString::fromLatin1(AudioDeviceManager::systemDefaultUID));
    auto& devices = app->audioDeviceManager();
    devices.setSelectedDeviceUID(deviceUID);
    recorder.selectInputDevice(devices.selectedDeviceID());

    // The caller has to allow it and the user has to have turned it on; a held start passes false.
    recorder.silenceDetectionEnabled =
        silenceStopAllowed && defaults.boolValue(prefs::silenceDetectionEnabled);
    recorder.silenceDetector().threshold = settings.silenceThreshold;
    recorder.silenceDetector().silenceDurationMs = int(defaults.integer(prefs::silenceDurationMs));
    recorder.silenceDetector().minimumRecordingDurationMs =
        int(defaults.integer(prefs::minimumRecordingDurationMs));

    // The stop is queued on the main loop and not run inside the detector's callback, since
    // stopRecording stops the very recorder that is calling. By the time it runs, the recording
    // may have ended some other way, and stopRecording then just logs and returns.
    recorder.setOnSilenceDetected([self] {
        if (!self)
            return;
        logDebug(QStringLiteral("Silence detected, auto-stopping recording"), Logger::general());
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->stopRecording();
            },
            Qt::QueuedConnection);
    });
    // This callback stops at once, without a queued hop. What was recorded up to then is processed
    // as after a key-up.
    recorder.setOnDeviceChanged([self] {
        if (!self)
            return;
        logError(QStringLiteral("Audio input could not be restarted after a configuration "
                                "change, auto-stopping"),
                 Logger::general());
        self->stopRecording();
    });

    // Decides whether there is a stream: local mode leaves the slot empty, a held start prepares
    // an uploader that collects audio without a session, and an ordinary start prepares and opens
    // in one go.
    if (local) {
        logDebug(QStringLiteral("Realtime streaming transcription disabled; using file-based "
                                "transcription"),
                 log);
    } else if (holdRequests) {
        logDebug(QStringLiteral("Starting with realtime streaming transcription enabled; start "
                                "requests held for %1 ms")
                     .arg(tapWindow.count()),
                 log);
        dictation::prepareRealtimeSession(d);
    } else {
        logDebug(QStringLiteral("Starting with realtime streaming transcription enabled"), log);
        dictation::startRealtimeSession(d);
    }

    // In local mode the slot is empty after the abandon above, so the sink stays null and no audio
    // is streamed.
    std::shared_ptr<AudioChunkSink> sink;
    if (d->realtimeSlot.uploader)
        sink = d->realtimeSlot.uploader->inbox();
    // Remembered so that a failed start can tell a file of its own from the one the recorder still
    // names from the last recording. Without the comparison an older dictation's file could be
    // handed to this one.
    const std::optional<QString> previousRecording = recorder.outputURL();
    if (!recorder.startRecording(sink)) {
        // The session may already be up or starting at this point, so it is closed along with the
        // failed start.
        abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
        recorder.setOnVoiceMetrics({});
        // A start that failed once its file was made leaves the file (the header alone).
        if (recorder.outputURL() != previousRecording)
            dictation->setRecording(recorder.outputURL());
        dictation->cancel();
        app->showError(QStringLiteral("Failed to start recording"));
        return false;
    }
    // From here on the dictation is the current recording. The metrics callback and
    // sendHeldRequests both compare against this pointer.
    d->recording = dictation;
    if (holdRequests) {
        // Set after the dictation has become current, since sendHeldRequests refuses any other.
        dictation->keyDown.requestsHeld = true;
        std::weak_ptr<DictationPipeline> weakPipeline = d;
        std::weak_ptr<Dictation> weakDictation = dictation;
        // The timer follows the dictation's token and ignores the one the spawned task is given,
        // so that cancelling the dictation is enough to stop it.
        platform::spawnOnMainLoop(
            [weakPipeline, weakDictation, tapWindow, clock = d->env.clock,
             token = dictation->token()](platform::CancellationToken) {
                return sendAfterTapWindow(weakPipeline, weakDictation, tapWindow, clock, token);
            },
            QStringLiteral("held start requests"));
    }
    emit isRecordingChanged(true);
    d->setState(RecordingState::recording());
    logDebug(
        QStringLiteral("Recording started (streaming: %1, mode: %2) | total_setup_ms=%3")
            .arg(yesNo(!local), local ? QStringLiteral("local") : QStringLiteral("subscription"))
            .arg(d->elapsedMs(setupStart)),
        log);
    return true;
}

// Throws the recording away: nothing is transcribed, and a session already up is closed. The
// dictation leaves the pipeline before the signal goes out, so listeners that ask find no
// recording running.
void RecordingController::cancelRecording() {
    if (!d->isRecording())
        return;
    abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
    auto& recorder = audioRecorder();
    recorder.setOnVoiceMetrics({});
    recorder.setOnDeviceChanged({});
    recorder.cancelRecording();
    // Kept in a local so that it stays alive until its own cancel has run.
    const auto dictation = std::exchange(d->recording, nullptr);
    emit isRecordingChanged(false);
    dictation->cancel();
    d->setState(RecordingState::idle());
    logDebug(QStringLiteral("Recording cancelled"), Logger::general());
}

// Gives up whatever the slot holds; with an empty slot it does nothing, so it may be called freely
// before a new start.
void RecordingController::abandonRealtimeRecording(const QString& reason) {
    // Both facts are read before the slot is abandoned, because afterwards the start task and the
    // uploader are no longer there to ask.
    const bool startInFlight = d->realtimeSlot.startTask.has_value();
    const bool droppedAudio =
        d->realtimeSlot.uploader && d->realtimeSlot.uploader->pendingCount() > 0;
    auto uploader = d->realtimeSlot.abandon();
    if (!uploader)
        return;
    logDebug(QStringLiteral("Abandoned realtime recording | reason=%1 start_in_flight=%2 "
                            "dropped_audio=%3")
                 .arg(reason, yesNo(startInFlight), yesNo(droppedAudio)),
             Logger::general());
    // A session with an id is closed here. A start still in flight has none yet; runRealtimeStart
    // closes its session if one comes back after the cancel.
    if (uploader->sessionId())
        d->cancelSessionInBackground(*uploader->sessionId());
}

// Turns the running recording into a dictation being processed. Recorder and slot are emptied
// first, so that a new recording can start while this one is on its road; what the road needs is
// gathered in the dictation's key-up values before it runs.
void RecordingController::stopRecording() {
    const auto& log = Logger::general();
    if (!d->isRecording()) {
        logError(QStringLiteral("Not recording"), log);
        return;
    }
    auto* app = d->app();
    // Taken before the recorder is stopped, so the time that takes counts as part of the wait
    // after key-up.
    const double keyUp = d->uptime();
    // A key-up within the tap window of a held start: what it held goes now.
    sendHeldRequests(d, *d->recording);
    auto& recorder = audioRecorder();
    AudioRecorder::StopResult stopped = recorder.stopRecording();
    recorder.setOnVoiceMetrics({});
    recorder.setOnDeviceChanged({});
    // From here the dictation's figures are its own; later hops of its recording are dropped.
    const auto dictation = std::exchange(d->recording, nullptr);
    emit isRecordingChanged(false);
    // Moved out, so the dictation no longer holds the key-down readings; those still needed are
    // handed on one by one below.
    const KeyDownValues keyDown = std::exchange(dictation->keyDown, {});
    dictation->setRecording(stopped.fileURL);

    if (stopped.fileURL) {
        bool empty = false;
        // A file whose header can't be read is not taken as empty. Processing goes on, so audio
        // that may be there isn't thrown away.
        try {
            empty = WavFileWriter::hasNoAudioSamples(*stopped.fileURL);
        } catch (const WavFileError&) {
            empty = false;
        }
        if (empty) {
            logInfo(QStringLiteral("Recording contained no audio samples, skipping processing"),
                    log);
            // Done while the slot still holds the uploader and the start task. Further down they
            // belong to the dictation, and this call would find nothing.
            abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
            dictation->fail(QStringLiteral("No speech detected"));
            return;
        }
    }

    KeyUpValues& values = dictation->keyUp;
    values.file = stopped.fileURL;
    values.finalChunk = stopped.finalChunk;
    // Starts the wait for the key-down readings now and shares the result. The road awaits it when
    // it needs it, so key-up itself isn't held up.
    values.input = std::make_shared<platform::SharedResult<DictationInput>>(
        makeInput(keyDown.focusedContextCapture, keyDown.contextGathering, d->env.inserter));
    d->setState(RecordingState::processing());
    values.insertionReads = keyDown.insertionReads;
    // Ownership passes from the slot to the dictation. Left in the slot, they would be abandoned
    // by the next recording's start while this one still needs them.
    values.uploader = std::exchange(d->realtimeSlot.uploader, nullptr);
    values.startTask = std::exchange(d->realtimeSlot.startTask, std::nullopt);
    // A snapshot: the id is absent while the session is still starting, and the road asks the
    // uploader again after its wait.
    if (values.uploader)
        values.sessionId = values.uploader->sessionId();
    if (values.finalChunk)
        logDebug(QStringLiteral("Final audio chunk (%1 bytes) will be bundled into /complete "
                                "request")
                     .arg(values.finalChunk->size()),
                 log);
    // With no file, no session and none on the way, there is nothing to transcribe. A session
    // alone is enough to go on, as the audio sent to it can be completed without a file.
    if (!values.file && !values.sessionId && !values.startTask) {
        if (values.uploader)
            values.uploader->cancel();
        dictation->fail(QStringLiteral("Recording failed"));
        return;
    }
    if (!app)
        return;

    // Armed before the road is chosen, so the time limit covers everything that follows.
    dictation->armTimeout();
    values.refinement = app->preferencesManager().defaults().boolValue(prefs::refinementEnabled);
    // Read afresh at key-up, so a mode changed while recording decides the road, whatever the
    // start was set up for.
    const bool local = app->preferencesManager().processingMode() == ProcessingMode::local;
    d->trace.begin(dictation->id(), !local, values.refinement, keyDown.uptime, keyUp);
    values.appName = keyDown.appName;

    std::optional<QString> frontBundle;
    // The tone follows the app in front at key-up, while the app name sent along was taken at
    // key-down.
    if (d->env.workspace)
        if (const auto front = d->env.workspace->frontmostApplication();
            front && !front->bundleIdentifier.isEmpty())
            frontBundle = front->bundleIdentifier;

    // The road: on-device in local mode, the realtime session where one is up or starting,
    // else the recording as a file.
    Dictation::Road road = nullptr;
    QString name;
    if (local && values.file) {
        values.tone = appToneDetector().tone(frontBundle);
        const QString prompt = personalDictionary().promptSection();
        if (!prompt.isEmpty())
            logDebug(QStringLiteral("Local transcription prompt: %1 chars")
                         .arg(text::characterCount(prompt)),
                     log);
        road = &dictation::runLocalRoad;
        name = QStringLiteral("local dictation");
    } else if (!local && (values.sessionId || values.startTask)) {
        // Missing here just means that the start is still running; the road waits for it and turns
        // to the file if it takes too long.
        if (!values.sessionId)
            logDebug(QStringLiteral("Realtime session still initializing, will wait for it "
                                    "during processing"),
                     log);
        values.tone = appToneDetector().tone(frontBundle);
        // Set on this road because refineBlock sends it to the backend as the target language.
        values.outputLanguage =
            dictation::requestedLanguage(app->preferencesManager().outputLanguage());
        road = &dictation::runRealtimeRoad;
        name = QStringLiteral("realtime dictation");
    } else if (values.file) {
        // The remaining case with a file, for example a cloud recording that has neither a session
        // nor a start task.
        values.tone = appToneDetector().tone(frontBundle);
        const QString prompt = personalDictionary().promptSection();
        if (!prompt.isEmpty())
            logDebug(QStringLiteral("Personal dictionary prompt: %1 chars")
                         .arg(text::characterCount(prompt)),
                     log);
        road = &dictation::runFileRoad;
        name = QStringLiteral("file dictation");
    }
    // Still possible after the check above: a cloud recording with a session but no file finds no
    // road if the mode was switched to local before key-up.
    if (!road) {
        dictation->fail(QStringLiteral("No audio data available"));
        return;
    }
    // Every value the road reads at its start has been set by now, so nothing may be added to the
    // key-up values after this call.
    dictation->run(road, name);
}

} // namespace voxlet
