#include "dictation/RecordingController.h"

#include "app/Languages.h"
#include "app/Log.h"
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "audio/AudioDeviceManager.h"
#include "audio/AudioNormalizer.h"
#include "audio/AudioRecorder.h"
#include "audio/WavFileWriter.h"
#include "auth/AuthError.h"
#include "auth/AuthManager.h"
#include "backend/APIClient.h"
#include "backend/APIError.h"
#include "backend/AppToneDetector.h"
#include "backend/ContextText.h"
#include "backend/RefinementService.h"
#include "backend/TranscriptionService.h"
#include "backend/UsageCacheManager.h"
#include "dictation/ContextGatherer.h"
#include "dictation/DictationRecords.h"
#include "dictation/DictationText.h"
#include "dictation/FloatingIndicator.h"
#include "dictation/LocalProcessing.h"
#include "insertion/AccessibilityTextInserter.h"
#include "insertion/FocusedContextCapture.h"
#include "insertion/TextInsertionManager.h"
#include "local/LocalProcessingService.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/async/CancellationError.h"
#include "platform/async/LockedState.h"
#include "platform/async/SharedResult.h"
#include "platform/async/StartTask.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/network/URLError.h"
#include "platform/workspace/Workspace.h"
#include "realtime/RealtimeChunkUploader.h"
#include "realtime/RealtimeErrorClassifiers.h"
#include "realtime/RealtimeSessionStart.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace voxlet {

using namespace std::chrono_literals;

namespace {

const QString& yesNo(bool value) {
    static const QString yes = QStringLiteral("true"), no = QStringLiteral("false");
    return value ? yes : no;
}

QString errorText(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error))
        return api->description();
    return platform::localizedDescriptionOf(error);
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

qint64 roundHalfAway(double value) {
    return qint64(std::llround(value));
}

enum class RealtimeStartFailure { failed, refused, lostConnection };

// The language code a request names; none where the language is detected.
std::optional<QString> requestedLanguage(InputLanguage language) {
    if (language == InputLanguage::auto_)
        return std::nullopt;
    return languageCode(language);
}

std::optional<QString> requestedLanguage(OutputLanguage language) {
    if (language == OutputLanguage::auto_)
        return std::nullopt;
    return languageCode(language);
}

} // namespace

// The retry class of a failed session start; none for anything not worth a retry.
static std::optional<RealtimeStartFailure>
classifyRealtimeStartFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return std::nullopt;
    } catch (const APIError& api) {
        if (api.kind() == APIError::Kind::unauthorized)
            return RealtimeStartFailure::refused;
        if (api.kind() == APIError::Kind::networkError && api.underlyingURLError()) {
            const auto code = api.underlyingURLError()->code();
            if (code == platform::URLError::Code::networkConnectionLost ||
                code == platform::URLError::Code::timedOut)
                return RealtimeStartFailure::lostConnection;
        }
        return std::nullopt;
    } catch (const platform::URLError& url) {
        if (url.code() == platform::URLError::Code::timedOut ||
            url.code() == platform::URLError::Code::cancelled)
            return std::nullopt;
        return RealtimeStartFailure::failed;
    } catch (const AuthError& auth) {
        if (auth.kind() == AuthError::Kind::serverError &&
            auth.message().startsWith(QLatin1String("HTTP 5")))
            return RealtimeStartFailure::failed;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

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
    environment.isAccessibilityTrusted = [] {
        static const auto accessibility = platform::Accessibility::live();
        return accessibility->isProcessTrusted();
    };
    environment.mayPostEvents = [] { return platform::preflightPostEventAccess(); };
    return environment;
}

// One dictation after key-up: its id, the token of the task it runs in, and the voice figures
// of its own recording.
struct DictationContext {
    QUuid id;
    platform::CancellationToken token;
    VoiceConfidenceMetrics metrics;

    bool isCancelled() const { return token.isCancelled(); }
};
using Dictation = std::shared_ptr<const DictationContext>;

// What key-up hands a road; each road's task holds its own copy.
struct KeyUpValues {
    std::optional<QString> file;
    std::optional<QByteArray> finalChunk;
    std::shared_ptr<platform::SharedResult<DictationInput>> input;
    bool refinement = true;
    WritingTone tone = WritingTone::neutral;
    std::optional<QString> outputLanguage;
    std::optional<QString> appName;
    std::shared_ptr<RealtimeChunkUploader> uploader;
    std::optional<QString> sessionId;
    std::optional<platform::TaskHandle> startTask;
};

struct RecordingController::Private {
    RecordingController* q = nullptr;
    bool alive = true;
    // Cancelled with the controller: ends the waits of its own background tasks.
    platform::CancellationToken lifetime;
    DictationAppStateProvider appState;
    RecordingControllerEnvironment env;
    CloudProcessingConsentStore consent;

    std::unique_ptr<AppToneDetector> appToneDetector;
    std::unique_ptr<PersonalDictionary> personalDictionary;
    std::unique_ptr<AudioRecorder> audioRecorder;
    std::unique_ptr<TranscriptionService> transcriptionService;
    std::unique_ptr<RefinementService> refinementService;
    std::shared_ptr<RealtimeStreamService> realtimeStreamService;
    std::unique_ptr<TextInsertionManager> insertionManager;

    bool isRecording = false;
    RealtimeRecordingSlot realtimeSlot;
    std::map<QUuid, platform::TaskHandle> processingTimeouts;
    DictationTaskBook processingTasks;
    std::shared_ptr<FocusedContextCapture> focusedContextCapture;
    std::shared_ptr<platform::SharedResult<GatheredContext>> contextGathering;
    std::optional<QString> recordingAppName;
    std::optional<double> keyDownUptime;
    DictationTraceBook<ProcessingTrace> traceBook;
    VoiceConfidenceMetrics voiceConfidenceMetrics;
    // Numbers the recordings, so a late metrics hop of an ended one is dropped.
    quint64 recordingNumber = 0;

    explicit Private(RecordingControllerEnvironment environment)
        : env(std::move(environment)), consent(env.defaults) {}

    DictationAppState* app() const { return appState ? appState() : nullptr; }
    double uptime() const { return double(env.clock->monotonic().count()) / 1e9; }
    qint64 elapsedMs(std::chrono::nanoseconds since) const {
        return qint64((env.clock->monotonic() - since).count() / 1000000);
    }
    bool isLocalMode() const {
        auto* state = app();
        return state && state->preferencesManager().processingMode() == ProcessingMode::local;
    }

    RealtimeStreamService& realtime() { return q->realtimeStreamService(); }
    TextInsertionManager& insertion() {
        if (!insertionManager)
            insertionManager = std::make_unique<TextInsertionManager>(env.inserter);
        return *insertionManager;
    }
    bool isTrusted() const { return env.isAccessibilityTrusted && env.isAccessibilityTrusted(); }
    bool mayPostEvents() const { return env.mayPostEvents && env.mayPostEvents(); }

    void setState(const RecordingState& state) {
        if (auto* s = app())
            s->setRecordingState(state);
    }

    // Key-down.
    std::shared_ptr<platform::SharedResult<GatheredContext>> startContextGathering();
    void installVoiceMetrics();
    void startRealtimeSession();

    // Bookkeeping.
    void armProcessingTimeout(const QUuid& id);
    void releaseDictationTasks(const Dictation& dictation);
    void finishDictation(const Dictation& dictation, const QString& text,
                         const std::optional<QString>& rawTranscript);
    void failDictation(const Dictation& dictation, const QString& message);
    void cancelSessionInBackground(const QString& sessionId);
    std::optional<QStringList> dictionaryVocabulary() const;
    std::optional<QString> dictionaryPrompt() const;
    std::optional<RealtimeCompleteRefineRequest> refineBlock(const KeyUpValues& values,
                                                             const DictationInput& input) const;

    // Delivery.
    void insertText(const Dictation& dictation, const QString& text);
    void deliverRawText(const Dictation& dictation, const QString& text);
    void fallBackToRawText(const Dictation& dictation, const QString& text,
                           const QString& refinementSource);
    void deliverRefinedResult(const Dictation& dictation, const SmartRefinementResponse& answer,
                              const std::optional<QString>& rawTranscript,
                              const std::optional<ReplacementTarget>& target, bool selectionSource,
                              bool existingTextDropped);
    void applyCommand(const Dictation& dictation, const SmartRefinementResponse& answer,
                      const std::optional<QString>& rawTranscript, const ReplacementTarget& target);
    void copyResultWithNotice(const Dictation& dictation, const QString& result,
                              const std::optional<QString>& rawTranscript);

    // Traces.
    ProcessingTrace* traceOf(const Dictation& dictation);
    void beginTrace(const QUuid& id, bool streaming, bool refinement, std::optional<double> keyDown,
                    double keyUp);
    void traceTranscription(const Dictation& dictation, const QString& source, qint64 ms,
                            qint64 chars);
    void traceKeyUpWaits(const Dictation& dictation, const DictationClientTimings& timings);
    void traceRequestID(const Dictation& dictation, const std::optional<QString>& requestId);
    void traceNormalization(const Dictation& dictation);
    void traceRefinement(const Dictation& dictation, std::optional<qint64> ms, bool fallback,
                         const QString& source);
    void traceInsertion(const Dictation& dictation, qint64 ms, InsertionMethod method,
                        qint64 chars);
    void completeTrace(const Dictation& dictation, const QString& status, const QString& details);

    // Voice confidence.
    void sampleVoiceConfidence(const VoiceFilterMetrics& metrics, const QString& source);
    void checkVoiceConfidence(const Dictation& dictation, const QString& text);

    // The roads; each holds the shared state and ends quietly once the controller is gone.
    static QCoro::Task<DictationInput>
    makeInput(std::shared_ptr<FocusedContextCapture> capture,
              std::shared_ptr<platform::SharedResult<GatheredContext>> gathering,
              std::shared_ptr<AccessibilityTextInserter> inserter);
    static QCoro::Task<RealtimeStartResponse> startRealtimeSessionWithRetry(
        std::shared_ptr<Private> d, std::optional<QString> language, QStringList keyterms,
        std::shared_ptr<RealtimeChunkUploader> uploader,
        std::shared_ptr<RealtimeStreamService> service, platform::CancellationToken token);
    static QCoro::Task<> runRealtimeStart(std::weak_ptr<Private> weak,
                                          std::optional<QString> language, QStringList keyterms,
                                          std::shared_ptr<RealtimeChunkUploader> uploader,
                                          std::shared_ptr<RealtimeStreamService> service,
                                          platform::CancellationToken token);
    static QCoro::Task<bool> sendRealtimeChunk(std::weak_ptr<Private> weak,
                                               std::shared_ptr<RealtimeStreamService> service,
                                               QByteArray data, QString sessionId, qint64 seq,
                                               platform::CancellationToken token);
    static QCoro::Task<> processingTimeout(std::shared_ptr<Private> d, QUuid id,
                                           platform::CancellationToken token);
    static QCoro::Task<> completeRealtimeDictation(std::shared_ptr<Private> d, Dictation dictation,
                                                   KeyUpValues values);
    static QCoro::Task<> fileRoad(std::shared_ptr<Private> d, Dictation dictation,
                                  KeyUpValues values);
    static QCoro::Task<> localRoad(std::shared_ptr<Private> d, Dictation dictation,
                                   KeyUpValues values);
    static QCoro::Task<> transcribeRecordedFile(std::shared_ptr<Private> d, Dictation dictation,
                                                KeyUpValues values, DictationInput input);
    static QCoro::Task<> transcribeFromFile(std::shared_ptr<Private> d, Dictation dictation,
                                            KeyUpValues values, DictationInput input);
    static QCoro::Task<> normalizeRecording(std::shared_ptr<Private> d, Dictation dictation,
                                            QString file);
    static QCoro::Task<> drainRealtimeUploads(std::shared_ptr<Private> d,
                                              std::shared_ptr<RealtimeChunkUploader> uploader);
    static QCoro::Task<> refineAndDeliver(std::shared_ptr<Private> d, Dictation dictation,
                                          QString transcript, DictationInput input,
                                          WritingTone tone, bool refinement,
                                          std::optional<QString> appName,
                                          std::optional<CombinedRefinement> combined);
    static QCoro::Task<> processLocally(std::shared_ptr<Private> d, Dictation dictation,
                                        QString file, DictationInput input, bool refinement,
                                        QString tone);
};

// ---------------------------------------------------------------------------------------------
// The controller

RecordingController::RecordingController(DictationAppStateProvider appState,
                                         RecordingControllerEnvironment environment)
    : d(std::make_shared<Private>(std::move(environment))) {
    d->q = this;
    d->appState = std::move(appState);
    if (!d->env.defaults)
        d->env.defaults = platform::UserDefaults::standard();
    if (!d->env.clock)
        d->env.clock = platform::Clock::system();
    if (!d->env.notifications)
        d->env.notifications = &platform::NotificationCenter::defaultCenter();
    if (!d->env.makeAudioRecorder)
        d->env.makeAudioRecorder = [] { return std::make_unique<AudioRecorder>(); };
    d->consent = CloudProcessingConsentStore(d->env.defaults);
}

RecordingController::~RecordingController() {
    d->alive = false;
    d->lifetime.cancel();
    d->q = nullptr;
    d->realtimeSlot.abandon();
    for (auto& [id, task] : d->processingTimeouts)
        task.cancel();
    for (auto& [id, task] : d->processingTasks.tasks)
        task.cancel();
    d->processingTimeouts.clear();
    d->processingTasks.tasks.clear();
    if (d->audioRecorder) {
        d->audioRecorder->setOnVoiceMetrics({});
        d->audioRecorder->setOnSilenceDetected({});
        d->audioRecorder->setOnDeviceChanged({});
        if (d->isRecording)
            d->audioRecorder->cancelRecording();
    }
}

AppToneDetector& RecordingController::appToneDetector() {
    if (!d->appToneDetector)
        d->appToneDetector = std::make_unique<AppToneDetector>(d->app()->preferencesManager());
    return *d->appToneDetector;
}

PersonalDictionary& RecordingController::personalDictionary() {
    if (!d->personalDictionary)
        d->personalDictionary =
            std::make_unique<PersonalDictionary>(d->app()->preferencesManager());
    return *d->personalDictionary;
}

AudioRecorder& RecordingController::audioRecorder() {
    if (!d->audioRecorder)
        d->audioRecorder = d->env.makeAudioRecorder();
    return *d->audioRecorder;
}

TranscriptionService& RecordingController::transcriptionService() {
    if (!d->transcriptionService)
        d->transcriptionService = std::make_unique<TranscriptionService>(d->app()->apiClient());
    return *d->transcriptionService;
}

RefinementService& RecordingController::refinementService() {
    if (!d->refinementService)
        d->refinementService = std::make_unique<RefinementService>(d->app()->apiClient());
    return *d->refinementService;
}

RealtimeStreamService& RecordingController::realtimeStreamService() {
    if (!d->realtimeStreamService) {
        RealtimeStreamService::Dependencies deps = d->env.realtime;
        deps.consent = d->consent;
        if (!deps.clock)
            deps.clock = d->env.clock;
        d->realtimeStreamService = RealtimeStreamService::create(d->app()->apiClient(), deps);
    }
    return *d->realtimeStreamService;
}

bool RecordingController::isRecording() const {
    return d->isRecording;
}

const std::map<QUuid, platform::TaskHandle>& RecordingController::processingTimeouts() const {
    return d->processingTimeouts;
}

bool RecordingController::canStartRecording() const {
    auto* app = d->app();
    if (!app || d->isRecording)
        return false;
    const bool local = app->preferencesManager().processingMode() == ProcessingMode::local;
    if (!local && d->consent.version() != CloudProcessingConsentStore::currentVersion)
        return false;
    if (!app->hasMicrophonePermission())
        return false;
    if (local)
        return true;
    if (!app->authState().isAuthenticated())
        return false;
    if (const auto& usage = app->usageCacheManager().cachedUsage())
        return !(usage->minutesRemaining <= 0);
    return true;
}

bool RecordingController::startRecording(bool silenceStopAllowed) {
    const auto& log = Logger::general();
    const auto setupStart = d->env.clock->monotonic();
    const double keyDown = d->uptime();
    auto* app = d->app();
    if (!app)
        return false;
    if (d->isRecording) {
        logError(QStringLiteral("Already recording"), log);
        return false;
    }
    auto& preferences = app->preferencesManager();
    const bool local = preferences.processingMode() == ProcessingMode::local;
    if (!local && d->consent.version() != CloudProcessingConsentStore::currentVersion) {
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
        if (const auto usage = app->usageCacheManager().cachedUsage()) {
            if (usage->minutesRemaining <= 0) {
                app->showError(QStringLiteral("Daily limit reached. Try again tomorrow."));
                return false;
            }
            if (usage->limitMinutes > 0) {
                const float ratio = usage->minutesUsedToday / usage->limitMinutes;
                if (ratio >= 0.9f)
                    logError(QStringLiteral("Less than 1 minute remaining"), log);
                else if (ratio >= 0.75f)
                    logDebug(QStringLiteral("Low quota warning - less than 2 minutes remaining"),
                             log);
            }
        }
        app->apiClient().warmUp(QStringLiteral("key-down"));
    }

    auto& defaults = *d->env.defaults;
    d->focusedContextCapture =
        d->env.inserter ? FocusedContextCapture::start(
                              d->env.inserter, defaults.boolValue(prefs::terminalContextEnabled))
                        : nullptr;
    d->contextGathering = d->startContextGathering();
    d->recordingAppName = std::nullopt;
    if (!local && d->env.contextGatherer)
        d->recordingAppName =
            d->env.contextGatherer->frontmostAppNameForContext(d->env.ownBundleIdentifier);
    d->keyDownUptime = keyDown;
    abandonRealtimeRecording(QStringLiteral("starting new recording"));
    d->voiceConfidenceMetrics = {};
    d->recordingNumber += 1;

    auto& recorder = audioRecorder();
    const bool filterOn = defaults.boolValue(prefs::voiceFilterEnabled);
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
    d->installVoiceMetrics();

    const QString deviceUID =
        defaults.string(prefs::selectedInputDeviceUid)
            .value_or(QString::fromLatin1(AudioDeviceManager::systemDefaultUID));
    auto& devices = app->audioDeviceManager();
    devices.setSelectedDeviceUID(deviceUID);
    recorder.selectInputDevice(devices.selectedDeviceID());

    recorder.silenceDetectionEnabled =
        silenceStopAllowed && defaults.boolValue(prefs::silenceDetectionEnabled);
    recorder.silenceDetector().threshold = settings.silenceThreshold;
    recorder.silenceDetector().silenceDurationMs = int(defaults.integer(prefs::silenceDurationMs));
    recorder.silenceDetector().minimumRecordingDurationMs =
        int(defaults.integer(prefs::minimumRecordingDurationMs));

    const QPointer<RecordingController> self(this);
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
    recorder.setOnDeviceChanged([self] {
        if (!self)
            return;
        logError(QStringLiteral("Audio input could not be restarted after a configuration "
                                "change, auto-stopping"),
                 Logger::general());
        self->stopRecording();
    });

    if (local) {
        logDebug(QStringLiteral("Realtime streaming transcription disabled; using file-based "
                                "transcription"),
                 log);
    } else {
        logDebug(QStringLiteral("Starting with realtime streaming transcription enabled"), log);
        d->startRealtimeSession();
    }

    std::shared_ptr<AudioChunkSink> sink;
    if (d->realtimeSlot.uploader)
        sink = d->realtimeSlot.uploader->inbox();
    if (!recorder.startRecording(sink)) {
        abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
        d->focusedContextCapture.reset();
        d->contextGathering.reset();
        d->recordingAppName.reset();
        app->showError(QStringLiteral("Failed to start recording"));
        return false;
    }
    d->isRecording = true;
    emit isRecordingChanged(true);
    d->setState(RecordingState::recording());
    logDebug(
        QStringLiteral("Recording started (streaming: %1, mode: %2) | total_setup_ms=%3")
            .arg(yesNo(!local), local ? QStringLiteral("local") : QStringLiteral("subscription"))
            .arg(d->elapsedMs(setupStart)),
        log);
    return true;
}

void RecordingController::cancelRecording() {
    if (!d->isRecording)
        return;
    d->keyDownUptime.reset();
    abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
    auto& recorder = audioRecorder();
    recorder.setOnVoiceMetrics({});
    recorder.setOnDeviceChanged({});
    recorder.cancelRecording();
    d->isRecording = false;
    emit isRecordingChanged(false);
    d->focusedContextCapture.reset();
    d->contextGathering.reset();
    d->recordingAppName.reset();
    d->setState(RecordingState::idle());
    logDebug(QStringLiteral("Recording cancelled"), Logger::general());
}

void RecordingController::abandonRealtimeRecording(const QString& reason) {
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
    if (uploader->sessionId())
        d->cancelSessionInBackground(*uploader->sessionId());
}

void RecordingController::stopRecording() {
    const auto& log = Logger::general();
    if (!d->isRecording) {
        logError(QStringLiteral("Not recording"), log);
        return;
    }
    auto* app = d->app();
    const double keyUp = d->uptime();
    const std::optional<double> keyDown = std::exchange(d->keyDownUptime, std::nullopt);
    auto& recorder = audioRecorder();
    AudioRecorder::StopResult stopped = recorder.stopRecording();
    recorder.setOnVoiceMetrics({});
    recorder.setOnDeviceChanged({});
    // The figures of this recording; later hops of it are dropped.
    const VoiceConfidenceMetrics metrics = d->voiceConfidenceMetrics;
    d->recordingNumber += 1;
    d->isRecording = false;
    emit isRecordingChanged(false);
    auto capture = std::exchange(d->focusedContextCapture, nullptr);
    auto gathering = std::exchange(d->contextGathering, nullptr);
    const std::optional<QString> appName = std::exchange(d->recordingAppName, std::nullopt);

    if (stopped.fileURL) {
        bool empty = false;
        try {
            empty = WavFileWriter::hasNoAudioSamples(*stopped.fileURL);
        } catch (const WavFileError&) {
            empty = false;
        }
        if (empty) {
            logInfo(QStringLiteral("Recording contained no audio samples, skipping processing"),
                    log);
            abandonRealtimeRecording(QStringLiteral("streaming session cancelled"));
            auto none = std::make_shared<DictationContext>();
            none->metrics = metrics;
            d->failDictation(none, QStringLiteral("No speech detected"));
            return;
        }
    }

    KeyUpValues values;
    values.file = stopped.fileURL;
    values.finalChunk = stopped.finalChunk;
    values.input = std::make_shared<platform::SharedResult<DictationInput>>(
        Private::makeInput(capture, gathering, d->env.inserter));
    d->setState(RecordingState::processing());
    values.uploader = std::exchange(d->realtimeSlot.uploader, nullptr);
    values.startTask = std::exchange(d->realtimeSlot.startTask, std::nullopt);
    if (values.uploader)
        values.sessionId = values.uploader->sessionId();
    if (values.finalChunk)
        logDebug(QStringLiteral("Final audio chunk (%1 bytes) will be bundled into /complete "
                                "request")
                     .arg(values.finalChunk->size()),
                 log);
    if (!values.file && !values.sessionId && !values.startTask) {
        if (values.uploader)
            values.uploader->cancel();
        auto none = std::make_shared<DictationContext>();
        none->metrics = metrics;
        d->failDictation(none, QStringLiteral("Recording failed"));
        return;
    }
    if (!app)
        return;

    const QUuid id = QUuid::createUuid();
    d->armProcessingTimeout(id);
    values.refinement = app->preferencesManager().defaults().boolValue(prefs::refinementEnabled);
    const bool local = app->preferencesManager().processingMode() == ProcessingMode::local;
    d->beginTrace(id, !local, values.refinement, keyDown, keyUp);
    values.appName = appName;

    std::optional<QString> frontBundle;
    if (d->env.workspace)
        if (const auto front = d->env.workspace->frontmostApplication();
            front && !front->bundleIdentifier.isEmpty())
            frontBundle = front->bundleIdentifier;

    using Road = QCoro::Task<> (*)(std::shared_ptr<Private>, Dictation, KeyUpValues);
    Road road = nullptr;
    QString name;
    if (local) {
        if (!values.file) {
            auto dictation = std::make_shared<DictationContext>(DictationContext{id, {}, metrics});
            d->failDictation(dictation, QStringLiteral("No audio data available"));
            return;
        }
        values.tone = appToneDetector().tone(frontBundle);
        const QString prompt = personalDictionary().promptSection();
        if (!prompt.isEmpty())
            logDebug(QStringLiteral("Local transcription prompt: %1 chars")
                         .arg(text::characterCount(prompt)),
                     log);
        road = &Private::localRoad;
        name = QStringLiteral("local dictation");
    } else if (values.sessionId || values.startTask) {
        if (!values.sessionId)
            logDebug(QStringLiteral("Realtime session still initializing, will wait for it "
                                    "during processing"),
                     log);
        values.tone = appToneDetector().tone(frontBundle);
        values.outputLanguage = requestedLanguage(app->preferencesManager().outputLanguage());
        road = &Private::completeRealtimeDictation;
        name = QStringLiteral("realtime dictation");
    } else if (!values.file) {
        auto dictation = std::make_shared<DictationContext>(DictationContext{id, {}, metrics});
        d->failDictation(dictation, QStringLiteral("No audio data available"));
        return;
    } else {
        values.tone = appToneDetector().tone(frontBundle);
        const QString prompt = personalDictionary().promptSection();
        if (!prompt.isEmpty())
            logDebug(QStringLiteral("Personal dictionary prompt: %1 chars")
                         .arg(text::characterCount(prompt)),
                     log);
        road = &Private::fileRoad;
        name = QStringLiteral("file dictation");
    }

    std::shared_ptr<Private> shared = d;
    platform::TaskHandle task = platform::spawnOnMainLoop(
        [shared, road, id, metrics, values](platform::CancellationToken token) {
            auto dictation =
                std::make_shared<DictationContext>(DictationContext{id, token, metrics});
            return road(shared, std::move(dictation), values);
        },
        name);
    d->processingTasks.tasks.insert_or_assign(id, task);
}

// ---------------------------------------------------------------------------------------------
// Key-down

std::shared_ptr<platform::SharedResult<GatheredContext>>
RecordingController::Private::startContextGathering() {
    auto* state = app();
    if (!state || isLocalMode() || !env.contextGatherer)
        return nullptr;
    const auto version = consent.version();
    if (!version || *version < 4)
        return nullptr;
    ContextGatherer::Target target;
    if (env.workspace)
        if (const auto front = env.workspace->frontmostApplication()) {
            if (!front->bundleIdentifier.isEmpty())
                target.frontAppBundleIdentifier = front->bundleIdentifier;
            if (!front->localizedName.isEmpty())
                target.frontAppName = front->localizedName;
            target.frontAppProcessId = front->processIdentifier;
        }
    target.ownBundleIdentifier = env.ownBundleIdentifier;
    target.focusedContextCapture = focusedContextCapture;
    target.accessibilityAllowed = !env.build.isSandboxed && isTrusted() && mayPostEvents();
    return std::make_shared<platform::SharedResult<GatheredContext>>(
        env.contextGatherer->gather(std::move(target), state->preferencesManager(), 150));
}

void RecordingController::Private::installVoiceMetrics() {
    const QPointer<RecordingController> self(q);
    const quint64 number = recordingNumber;
    q->audioRecorder().setOnVoiceMetrics([self, number](const VoiceFilterMetrics& metrics) {
        // On the audio thread: hop to main with a copy; dropped unless that recording runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, number, metrics] {
                if (!self || !self->d->isRecording || self->d->recordingNumber != number)
                    return;
                self->d->sampleVoiceConfidence(metrics, QStringLiteral("capture"));
            },
            Qt::QueuedConnection);
    });
}

void RecordingController::Private::startRealtimeSession() {
    std::weak_ptr<Private> weak = q->d;
    auto service = q->realtimeStreamService().shared_from_this();
    auto uploader = RealtimeChunkUploader::create(
        [weak, service](QByteArray data, QString sessionId, qint64 seq,
                        platform::CancellationToken token) {
            return sendRealtimeChunk(weak, service, std::move(data), std::move(sessionId), seq,
                                     std::move(token));
        },
        48000);
    realtimeSlot.abandon();
    realtimeSlot.uploader = uploader;
    auto* state = app();
    const std::optional<QString> language =
        requestedLanguage(state->preferencesManager().inputLanguage());
    const QStringList keyterms = q->personalDictionary().keyterms();
    if (auto session = service->takePreWarmedSession(language, keyterms)) {
        logDebug(QStringLiteral("Realtime session started (pre-warmed): ") + session->sessionId,
                 Logger::general());
        uploader->sessionReady(session->sessionId);
        return;
    }
    realtimeSlot.startTask = platform::spawnOnMainLoop(
        [weak, language, keyterms, uploader, service](platform::CancellationToken token) {
            return runRealtimeStart(weak, language, keyterms, uploader, service, token);
        },
        QStringLiteral("realtime session start"));
}

QCoro::Task<> RecordingController::Private::runRealtimeStart(
    std::weak_ptr<Private> weak, std::optional<QString> language, QStringList keyterms,
    std::shared_ptr<RealtimeChunkUploader> uploader, std::shared_ptr<RealtimeStreamService> service,
    platform::CancellationToken token) {
    const auto& log = Logger::general();
    std::exception_ptr failure;
    std::optional<QString> sessionId;
    try {
        auto d = weak.lock();
        if (!d)
            co_return;
        QCoro::Task<RealtimeStartResponse> start = startRealtimeSessionWithRetry(
            std::move(d), language, keyterms, uploader, service, token);
        RealtimeStartResponse response = co_await std::move(start);
        sessionId = response.sessionId;
    } catch (...) {
        failure = std::current_exception();
    }
    if (sessionId) {
        if (!token.isCancelled() && !uploader->isCancelled()) {
            uploader->sessionReady(*sessionId);
            logDebug(QStringLiteral("Realtime session started: ") + *sessionId, log);
        } else {
            platform::startTask(service->cancelSession(*sessionId),
                                QStringLiteral("realtime session cancel"));
            logDebug(QStringLiteral("Realtime session started for an abandoned recording; "
                                    "cancelled it: ") +
                         *sessionId,
                     log);
        }
        co_return;
    }
    if (isCancellationError(failure) || uploader->isCancelled() || token.isCancelled()) {
        logDebug(QStringLiteral("Realtime session initialization cancelled"), log);
        co_return;
    }
    const bool buffered = uploader->pendingCount() > 0;
    uploader->cancel();
    logError(QStringLiteral("Failed to start realtime session, will use file-based "
                            "transcription: %1 | buffered_audio=%2")
                 .arg(errorText(failure), yesNo(buffered)),
             log);
}

QCoro::Task<RealtimeStartResponse> RecordingController::Private::startRealtimeSessionWithRetry(
    std::shared_ptr<Private> d, std::optional<QString> language, QStringList keyterms,
    std::shared_ptr<RealtimeChunkUploader> uploader, std::shared_ptr<RealtimeStreamService> service,
    platform::CancellationToken token) {
    auto* state = d->app();
    APIClient* client = state ? &state->apiClient() : nullptr;
    const auto refresh = d->env.refreshToken;
    AuthManager* auth = state && !refresh ? &state->authManager() : nullptr;
    const auto languages = d->env.realtime.preferredLanguages;
    std::weak_ptr<Private> weak = d;
    d.reset();

    RealtimeSessionStart::StartTransport<RealtimeStartResponse> transport;
    transport.send = [service, language, keyterms,
                      languages](RealtimeSessionStart::StartConnection connection,
                                 platform::CancellationToken t) {
        std::optional<QString> ui;
        if (languages)
            ui = RealtimeStreamService::normalizedLanguageCode(languages());
        return service->startSession(language, keyterms, ui, connection, std::move(t));
    };
    transport.resetSharedConnections = [client] {
        if (client)
            client->sessions().swap();
    };
    transport.cancelSession = [service](const RealtimeStartResponse& response) {
        platform::startTask(service->cancelSession(response.sessionId),
                            QStringLiteral("realtime session cancel"));
    };
    auto hedged = std::make_shared<platform::LockedState<bool>>(false);
    qint64 attempts = 0;
    auto clock = service ? platform::Clock::system() : nullptr;
    if (auto locked = weak.lock())
        clock = locked->env.clock;

    auto shouldRetry = [&](RealtimeStartFailure failure) {
        if (token.isCancelled() || uploader->isCancelled())
            return false;
        if (failure == RealtimeStartFailure::lostConnection)
            return true;
        auto locked = weak.lock();
        auto* s = locked ? locked->app() : nullptr;
        return s && s->authState().isAuthenticated();
    };

    std::exception_ptr first;
    try {
        QCoro::Task<RealtimeStartResponse> attempt =
            RealtimeSessionStart::start(RealtimeSessionStart::StartConnection::shared, attempts,
                                        transport, hedged, 1200ms, token, clock);
        co_return co_await std::move(attempt);
    } catch (...) {
        first = std::current_exception();
    }
    const auto failure = classifyRealtimeStartFailure(first);
    if (!failure || hedged->get() || !shouldRetry(*failure))
        std::rethrow_exception(first);
    const auto& api = Logger::api();
    if (*failure == RealtimeStartFailure::lostConnection) {
        logError(QStringLiteral("Realtime session start lost its connection; retrying once on "
                                "a fresh one"),
                 api);
    } else {
        // A refusal says the token is bad, so it is refreshed even when it looks valid.
        const bool refused = *failure == RealtimeStartFailure::refused;
        logError(refused ? QStringLiteral("Realtime session start was refused; refreshing the "
                                          "token and retrying once")
                         : QStringLiteral("Realtime session start failed; refreshing the token "
                                          "and retrying once"),
                 api);
        if (refresh || auth) {
            QCoro::Task<> refreshing = refresh   ? refresh(refused)
                                       : refused ? auth->forceRefreshAccessToken()
                                                 : auth->ensureValidAccessToken();
            co_await std::move(refreshing);
        }
    }
    if (hedged->get() || !shouldRetry(*failure))
        throw platform::CancellationError();
    const RealtimeSessionStart::StartConnection connection =
        *failure == RealtimeStartFailure::lostConnection
            ? RealtimeSessionStart::StartConnection::fresh
            : RealtimeSessionStart::StartConnection::shared;
    QCoro::Task<RealtimeStartResponse> retry =
        RealtimeSessionStart::start(connection, attempts, transport, hedged, 1200ms, token, clock);
    co_return co_await std::move(retry);
}

QCoro::Task<bool> RecordingController::Private::sendRealtimeChunk(
    std::weak_ptr<Private> weak, std::shared_ptr<RealtimeStreamService> service, QByteArray data,
    QString sessionId, qint64 seq, platform::CancellationToken token) {
    std::shared_ptr<platform::Clock> clock;
    if (auto d = weak.lock())
        clock = d->env.clock;
    else
        co_return true;
    const auto started = clock->monotonic();
    int retries = 0;
    const auto& log = Logger::general();
    while (true) {
        if (token.isCancelled())
            co_return true;
        std::exception_ptr error;
        try {
            QCoro::Task<RealtimeChunkResponse> send =
                service->sendChunk(sessionId, data, seq, token);
            co_await std::move(send);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            if (retries > 0)
                logError(QStringLiteral("Realtime audio chunk uploaded after %1 retr%2")
                             .arg(retries)
                             .arg(retries == 1 ? QStringLiteral("y") : QStringLiteral("ies")),
                         log);
            co_return true;
        }
        if (token.isCancelled() || isCancellationError(error))
            co_return true;
        const auto wait = retries == 0 ? 250ms : 600ms;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - started);
        if (isRetryableRealtimeError(error) && retries < 2 && wait + spent <= 2000ms) {
            const bool slept = co_await platform::cancellableSleep(wait, token, *clock);
            if (!slept || token.isCancelled())
                co_return true;
            retries += 1;
            continue;
        }
        logError(QStringLiteral("Error feeding realtime audio chunk (after %1 retries): %2")
                     .arg(retries)
                     .arg(errorText(error)),
                 log);
        co_return false;
    }
}

void RecordingController::Private::cancelSessionInBackground(const QString& sessionId) {
    platform::startTask(realtime().cancelSession(sessionId),
                        QStringLiteral("realtime session cancel"));
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping and the two ends

void RecordingController::Private::armProcessingTimeout(const QUuid& id) {
    if (auto it = processingTimeouts.find(id); it != processingTimeouts.end())
        it->second.cancel();
    std::shared_ptr<Private> shared = q->d;
    processingTimeouts.insert_or_assign(id, platform::spawnOnMainLoop(
                                                [shared, id](platform::CancellationToken token) {
                                                    return processingTimeout(shared, id, token);
                                                },
                                                QStringLiteral("processing timeout")));
    emit q->processingTimeoutsChanged();
}

QCoro::Task<> RecordingController::Private::processingTimeout(std::shared_ptr<Private> d, QUuid id,
                                                              platform::CancellationToken token) {
    auto clock = d->env.clock;
    const bool elapsed = co_await platform::cancellableSleep(60s, token, *clock);
    if (!elapsed || token.isCancelled() || !d->alive)
        co_return;
    logError(QStringLiteral("Processing timeout reached (60s), auto-recovering"),
             Logger::general());
    d->processingTasks.cancel(id);
    auto dictation = std::make_shared<DictationContext>(DictationContext{id, token, {}});
    // The figures of the dictation are those its trace was opened with.
    d->failDictation(dictation, QStringLiteral("Processing timed out"));
}

void RecordingController::Private::releaseDictationTasks(const Dictation& dictation) {
    if (dictation->id.isNull())
        return;
    if (auto it = processingTimeouts.find(dictation->id); it != processingTimeouts.end()) {
        platform::TaskHandle timeout = it->second;
        processingTimeouts.erase(it);
        timeout.cancel();
        if (q)
            emit q->processingTimeoutsChanged();
    }
    processingTasks.remove(dictation->id);
}

void RecordingController::Private::finishDictation(const Dictation& dictation, const QString& text,
                                                   const std::optional<QString>& rawTranscript) {
    if (dictation->isCancelled() || !alive)
        return;
    releaseDictationTasks(dictation);
    checkVoiceConfidence(dictation, rawTranscript.value_or(text));
    completeTrace(dictation, QStringLiteral("success"),
                  QStringLiteral("text_len=%1").arg(text::characterCount(text)));
    auto* state = app();
    if (!state)
        return;
    // A newer recording keeps its state.
    if (!isRecording)
        state->setRecordingState(RecordingState::idle());
    if (!isLocalMode()) {
        const DictationAppStateProvider provider = appState;
        platform::startTask(
            [](DictationAppStateProvider provider) -> QCoro::Task<> {
                if (auto* s = provider())
                    co_await s->refreshUsage();
            }(provider),
            QStringLiteral("usage refresh"));
    }
    state->preWarmRealtimeSession();
}

void RecordingController::Private::failDictation(const Dictation& dictation,
                                                 const QString& message) {
    if (dictation->isCancelled() || !alive)
        return;
    releaseDictationTasks(dictation);
    completeTrace(dictation, QStringLiteral("error"), message);
    auto* state = app();
    if (!state)
        return;
    // A newer recording keeps its state; the message is still shown.
    if (!isRecording)
        state->setRecordingState(RecordingState::error(message));
    state->showError(message);
    state->preWarmRealtimeSession();
    std::weak_ptr<Private> weak = q->d;
    platform::startTask(
        [](std::weak_ptr<Private> weak, std::shared_ptr<platform::Clock> clock,
           platform::CancellationToken lifetime) -> QCoro::Task<> {
            co_await platform::cancellableSleep(2s, lifetime, *clock);
            auto d = weak.lock();
            if (!d || !d->alive)
                co_return;
            if (auto* s = d->app(); s && s->recordingState().isError())
                s->setRecordingState(RecordingState::idle());
        }(weak, env.clock, lifetime),
        QStringLiteral("error reset"));
}

std::optional<QStringList> RecordingController::Private::dictionaryVocabulary() const {
    const auto version = consent.version();
    if (!version || *version < 4)
        return std::nullopt;
    QStringList words;
    for (const auto& entry : q->personalDictionary().entries())
        words.append(entry.word);
    words = PersonalDictionary::sanitizeKeyterms(words);
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

// The personal dictionary's transcription prompt; none when it is blank.
std::optional<QString> RecordingController::Private::dictionaryPrompt() const {
    const QString section = q->personalDictionary().promptSection();
    if (text::trimmedWhitespaceAndNewlines(section).isEmpty())
        return std::nullopt;
    return section;
}

std::optional<RealtimeCompleteRefineRequest>
RecordingController::Private::refineBlock(const KeyUpValues& values,
                                          const DictationInput& input) const {
    if (!values.refinement)
        return std::nullopt;
    RealtimeCompleteRefineRequest block;
    block.smartMode = true;
    block.existingText = RefinementService::normalizedExistingText(input.existingText);
    block.tone = rawValue(values.tone);
    block.targetLanguage = values.outputLanguage;
    const auto version = consent.version();
    if (version && *version >= 3)
        block.appName = sanitizeContextText(values.appName);
    if (auto vocabulary = dictionaryVocabulary()) {
        const QStringList cleaned = PersonalDictionary::sanitizeKeyterms(*vocabulary);
        if (!cleaned.isEmpty())
            block.vocabulary = cleaned;
    }
    std::optional<ContextFragment> fragment;
    if (input.context)
        fragment = ContextFragment::fromRefinementContext(*input.context);
    if (auto context = consent.cloudContext(fragment, env.build.isCompiledForAppStore,
                                            env.build.isSandboxed)) {
        RefinementContext budgeted = context->budgeted();
        if (budgeted.beforeCursor || budgeted.windowTitle || budgeted.fieldHint || budgeted.site ||
            budgeted.replyTo || !budgeted.terms.isEmpty())
            block.context = budgeted;
    }
    return block;
}

// ---------------------------------------------------------------------------------------------
// The roads

QCoro::Task<DictationInput> RecordingController::Private::makeInput(
    std::shared_ptr<FocusedContextCapture> capture,
    std::shared_ptr<platform::SharedResult<GatheredContext>> gathering,
    std::shared_ptr<AccessibilityTextInserter> inserter) {
    // Both run already; the gathering first, then the field.
    QCoro::Task<FocusedTextContext> field =
        inserter ? FocusedContextCapture::resolveContext(capture, inserter)
                 : []() -> QCoro::Task<FocusedTextContext> { co_return FocusedTextContext{}; }();
    std::optional<RefinementContext> context;
    if (gathering) {
        GatheredContext gathered = co_await gathering->get();
        if (!gathered.context.isEmpty())
            context = gathered.context.toRefinementContext();
    }
    FocusedTextContext focused = co_await std::move(field);
    co_return DictationInput(focused, std::move(context));
}

QCoro::Task<> RecordingController::Private::normalizeRecording(std::shared_ptr<Private> d,
                                                               Dictation dictation, QString file) {
    QFuture<void> work = QtConcurrent::run([file] { AudioNormalizer::normalize(file, 0.9f); });
    co_await work;
    if (d->alive)
        d->traceNormalization(dictation);
}

QCoro::Task<> RecordingController::Private::drainRealtimeUploads(
    std::shared_ptr<Private> d, std::shared_ptr<RealtimeChunkUploader> uploader) {
    if (!uploader)
        co_return;
    const auto started = d->env.clock->monotonic();
    const qint64 uploadsBefore = uploader->uploadCount();
    while (true) {
        uploader->drainInbox();
        const auto worker = uploader->worker();
        if (!worker)
            break;
        co_await worker->finished();
    }
    const qint64 waited = d->elapsedMs(started);
    if (waited >= 101)
        logDebug(QStringLiteral("Waited for queued realtime audio | waited_ms=%1 uploads=%2")
                     .arg(waited)
                     .arg(uploader->uploadCount() - uploadsBefore),
                 Logger::general());
}

QCoro::Task<> RecordingController::Private::completeRealtimeDictation(std::shared_ptr<Private> d,
                                                                      Dictation dictation,
                                                                      KeyUpValues values) {
    const auto& log = Logger::general();
    DictationClientTimings waits;
    auto mark = d->env.clock->monotonic();
    DictationInput input = co_await values.input->get();
    if (!d->alive)
        co_return;
    waits.inputWaitMs = d->elapsedMs(mark);
    const auto block = d->refineBlock(values, input);
    waits.startWaitMs = 0;

    std::optional<QString> sessionId;
    bool noSession = false;
    if (values.startTask) {
        logDebug(QStringLiteral("Waiting for realtime session init before completing"), log);
        mark = d->env.clock->monotonic();
        const auto outcome = co_await RealtimeSessionStart::waitForStart(
            *values.startTask, values.file.has_value(), 1500ms, d->env.clock);
        if (!d->alive)
            co_return;
        if (outcome == RealtimeSessionStart::WaitOutcome::timedOut) {
            if (values.uploader) {
                values.uploader->cancel();
                if (values.uploader->sessionId())
                    d->cancelSessionInBackground(*values.uploader->sessionId());
            }
            logError(QStringLiteral("Realtime session still starting %1 ms after key-up; "
                                    "uploading the recording as a file instead")
                         .arg(1500),
                     log);
            noSession = true;
        }
        waits.startWaitMs = d->elapsedMs(mark);
    }
    if (!noSession) {
        sessionId = values.sessionId;
        if (!sessionId && values.uploader)
            sessionId = values.uploader->sessionId();
    }
    if (!sessionId) {
        logError(QStringLiteral("Realtime session never established, falling back to "
                                "file-based transcription"),
                 log);
        if (!values.file) {
            d->failDictation(dictation, QStringLiteral("No audio data available"));
            co_return;
        }
        co_await transcribeFromFile(d, dictation, values, std::move(input));
        co_return;
    }

    mark = d->env.clock->monotonic();
    co_await drainRealtimeUploads(d, values.uploader);
    if (!d->alive)
        co_return;
    waits.drainWaitMs = d->elapsedMs(mark);
    // Audio given up for good would leave a hole in the transcript: the file has it all.
    if (values.uploader && values.uploader->lostUploads() > 0 && values.file) {
        d->cancelSessionInBackground(*sessionId);
        logError(QStringLiteral("Realtime stream lost audio, falling back to file-based "
                                "transcription | lost_uploads=%1")
                     .arg(values.uploader->lostUploads()),
                 log);
        co_await transcribeFromFile(d, dictation, values, std::move(input));
        co_return;
    }
    if (values.finalChunk)
        logDebug(QStringLiteral("Including final audio chunk (%1 bytes) in /complete request")
                     .arg(values.finalChunk->size()),
                 log);

    mark = d->env.clock->monotonic();
    std::optional<RealtimeCompleteResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<RealtimeCompleteResponse> complete =
            d->realtime().completeSession(*sessionId, values.finalChunk, block, dictation->token);
        response = co_await std::move(complete);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!d->alive || dictation->isCancelled())
        co_return;
    if (failure) {
        logError(QStringLiteral("Realtime transcription failed: ") + errorText(failure), log);
        if (values.file) {
            logDebug(QStringLiteral("Falling back to file-based transcription"), log);
            co_await transcribeFromFile(d, dictation, values, std::move(input));
        } else {
            d->failDictation(dictation, errorText(failure));
        }
        co_return;
    }
    waits.completeMs = d->elapsedMs(mark);
    const qint64 refineMs = response->refine && response->refine->durationMs
                                ? roundHalfAway(*response->refine->durationMs)
                                : 0;
    d->traceTranscription(dictation, QStringLiteral("realtime-complete"),
                          std::max<qint64>(0, *waits.completeMs - refineMs),
                          text::characterCount(response->text));
    d->traceKeyUpWaits(dictation, waits);
    d->traceRequestID(dictation, response->requestId);

    const QString textOut = text::trimmedWhitespaceAndNewlines(response->text);
    if (textOut.isEmpty()) {
        if (!values.file) {
            d->failDictation(dictation, QStringLiteral("No speech detected"));
            co_return;
        }
        logError(QStringLiteral("Realtime completion returned empty text, falling back to "
                                "file-based transcription"),
                 log);
        co_await transcribeFromFile(d, dictation, values, std::move(input));
        co_return;
    }
    std::optional<CombinedRefinement> combined;
    if (block)
        combined = CombinedRefinement{response->refine, response->refineError};
    co_await refineAndDeliver(d, dictation, textOut, std::move(input), values.tone,
                              values.refinement, values.appName, std::move(combined));
}

QCoro::Task<> RecordingController::Private::fileRoad(std::shared_ptr<Private> d,
                                                     Dictation dictation, KeyUpValues values) {
    co_await normalizeRecording(d, dictation, *values.file);
    if (!d->alive)
        co_return;
    DictationInput input = co_await values.input->get();
    if (!d->alive)
        co_return;
    co_await transcribeRecordedFile(d, dictation, values, std::move(input));
}

// The file road from a recording that has not been normalized yet.
QCoro::Task<> RecordingController::Private::transcribeFromFile(std::shared_ptr<Private> d,
                                                               Dictation dictation,
                                                               KeyUpValues values,
                                                               DictationInput input) {
    co_await normalizeRecording(d, dictation, *values.file);
    if (!d->alive)
        co_return;
    co_await transcribeRecordedFile(d, dictation, std::move(values), std::move(input));
}

QCoro::Task<> RecordingController::Private::transcribeRecordedFile(std::shared_ptr<Private> d,
                                                                   Dictation dictation,
                                                                   KeyUpValues values,
                                                                   DictationInput input) {
    const auto& log = Logger::general();
    if (dictation->isCancelled() || !values.file)
        co_return;
    const QString path = *values.file;
    std::optional<QByteArray> bytes;
    QString readError;
    QFuture<void> read = QtConcurrent::run([path, &bytes, &readError] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            readError = file.errorString();
    });
    co_await read;
    if (!d->alive || dictation->isCancelled())
        co_return;
    if (!bytes) {
        logError(QStringLiteral("Transcription failed: ") + readError, log);
        d->failDictation(dictation, readError);
        co_return;
    }
    if (bytes->size() <= 44) {
        logInfo(QStringLiteral("Audio file contains no audio data beyond header, skipping "
                               "transcription"),
                log);
        d->failDictation(dictation, QStringLiteral("No speech detected"));
        co_return;
    }
    auto* state = d->app();
    if (!state)
        co_return;
    const std::optional<QString> language =
        requestedLanguage(state->preferencesManager().inputLanguage());
    const std::optional<QString> prompt = d->dictionaryPrompt();
    const auto mark = d->env.clock->monotonic();
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResponse> upload = d->q->transcriptionService().transcribe(
            *bytes, QFileInfo(path).fileName(), QStringLiteral("audio/wav"), std::nullopt, language,
            prompt, dictation->token);
        response = co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!d->alive || dictation->isCancelled())
        co_return;
    if (failure) {
        logError(QStringLiteral("Transcription failed: ") + errorText(failure), log);
        d->failDictation(dictation, errorText(failure));
        co_return;
    }
    d->traceTranscription(dictation, QStringLiteral("transcribe"), d->elapsedMs(mark),
                          text::characterCount(response->text));
    const QString transcript = text::trimmedWhitespaceAndNewlines(response->text);
    if (transcript.isEmpty()) {
        d->failDictation(dictation, QStringLiteral("No speech detected"));
        co_return;
    }
    co_await refineAndDeliver(d, dictation, transcript, std::move(input), values.tone,
                              values.refinement, values.appName, std::nullopt);
}

QCoro::Task<> RecordingController::Private::refineAndDeliver(
    std::shared_ptr<Private> d, Dictation dictation, QString transcript, DictationInput input,
    WritingTone tone, bool refinement, std::optional<QString> appName,
    std::optional<CombinedRefinement> combined) {
    const auto& log = Logger::general();
    const auto stop = dictation::removeStopKeyword(transcript);
    const QString text = stop.text.isEmpty() ? transcript : stop.text;
    logDebug(QStringLiteral("Transcript: %1 chars").arg(text::characterCount(text)), log);
    if (!refinement) {
        d->deliverRawText(dictation, text);
        co_return;
    }
    const bool selectionSource = input.existingTextSource == ExistingTextSource::selection;
    std::optional<QString> reason;
    if (combined) {
        if (combined->refine && text == transcript) {
            const auto& refine = *combined->refine;
            const SmartRefinementResponse answer =
                SmartRefinementResponse::parse(refine.refinedText);
            std::optional<qint64> ms;
            if (refine.durationMs)
                ms = roundHalfAway(*refine.durationMs);
            d->traceRefinement(dictation, ms, false, QStringLiteral("combined"));
            d->traceRequestID(dictation, refine.requestId);
            d->deliverRefinedResult(dictation, answer, text, input.cloudReplacementTarget(),
                                    selectionSource, false);
            co_return;
        }
        if (combined->refine) {
            reason = QStringLiteral("stop keyword removed from the transcript");
        } else if (combined->refineError) {
            logError(QStringLiteral("Combined refinement failed, falling back to raw text: ") +
                         *combined->refineError,
                     log);
            d->fallBackToRawText(dictation, text, QStringLiteral("combined"));
            co_return;
        } else {
            reason = QStringLiteral("no refine in the /complete response");
        }
        logDebug(QStringLiteral("Refining with /v1/refine | reason=") + *reason, log);
    }
    auto* state = d->app();
    if (!state)
        co_return;
    const std::optional<QString> target =
        requestedLanguage(state->preferencesManager().outputLanguage());
    std::optional<QString> sentAppName;
    const auto version = d->consent.version();
    if (version && *version >= 3)
        sentAppName = sanitizeContextText(appName);
    std::optional<ContextFragment> fragment;
    if (input.context)
        fragment = ContextFragment::fromRefinementContext(*input.context);
    const auto context = d->consent.cloudContext(fragment, d->env.build.isCompiledForAppStore,
                                                 d->env.build.isSandboxed);
    const auto mark = d->env.clock->monotonic();
    std::optional<RefinementResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<RefinementResult> request = d->q->refinementService().refine(
            text, RefinementService::normalizedExistingText(input.existingText), target,
            rawValue(tone), sentAppName, d->dictionaryVocabulary(), context, dictation->token);
        result = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!d->alive)
        co_return;
    if (failure) {
        if (dictation->isCancelled())
            co_return;
        logError(QStringLiteral("Smart refinement failed, falling back to raw text: ") +
                     errorText(failure),
                 log);
        d->fallBackToRawText(dictation, text, QStringLiteral("separate"));
        co_return;
    }
    d->traceRefinement(dictation, d->elapsedMs(mark), false, QStringLiteral("separate"));
    d->traceRequestID(dictation, result->requestId);
    d->deliverRefinedResult(dictation, result->response, text, input.cloudReplacementTarget(),
                            selectionSource, result->existingTextDropped);
}

QCoro::Task<> RecordingController::Private::localRoad(std::shared_ptr<Private> d,
                                                      Dictation dictation, KeyUpValues values) {
    co_await normalizeRecording(d, dictation, *values.file);
    if (!d->alive)
        co_return;
    DictationInput input = co_await values.input->get();
    if (!d->alive)
        co_return;
    co_await processLocally(d, dictation, *values.file, std::move(input), values.refinement,
                            rawValue(values.tone));
}

QCoro::Task<> RecordingController::Private::processLocally(std::shared_ptr<Private> d,
                                                           Dictation dictation, QString file,
                                                           DictationInput input, bool refinement,
                                                           QString tone) {
    const auto& log = Logger::general();
    auto* state = d->app();
    if (!state || !d->env.localProcessing)
        co_return;
    PreferencesManager& preferences = state->preferencesManager();
    std::shared_ptr<LocalProcessingService> service;
    std::optional<LocalTranscriptionResult> transcription;
    std::exception_ptr failure;
    LocalRuntimeDiagnostics diagnostics;
    try {
        QCoro::Task<std::shared_ptr<LocalProcessingService>> make =
            d->env.localProcessing->makeService(preferences);
        service = co_await std::move(make);
        if (!d->alive)
            co_return;
        diagnostics = d->env.localProcessing->runtimeDiagnostics(preferences);
        LocalSpeechToTextRequest request;
        request.audioFileURL = QUrl::fromLocalFile(file);
        request.languageCode = requestedLanguage(preferences.inputLanguage());
        request.prompt = d->dictionaryPrompt();
        const auto mark = d->env.clock->monotonic();
        QCoro::Task<LocalTranscriptionResult> transcribe = service->transcribe(request);
        transcription = co_await std::move(transcribe);
        if (!d->alive)
            co_return;
        d->traceTranscription(dictation, QStringLiteral("local-whisper"), d->elapsedMs(mark),
                              text::characterCount(transcription->text));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!d->alive)
        co_return;
    if (failure) {
        if (dictation->isCancelled())
            co_return;
        logError(QStringLiteral("Local processing failed: ") + errorText(failure), log);
        d->failDictation(dictation, errorText(failure));
        co_return;
    }
    const QString trimmed = text::trimmedWhitespaceAndNewlines(transcription->text);
    logDebug(QStringLiteral("Local transcript: %1 chars").arg(text::characterCount(trimmed)), log);
    if (trimmed.isEmpty() || dictation::isNoiseMarker(trimmed)) {
        logDebug(QStringLiteral("Whisper output empty or a noise marker (%1 chars), skipping")
                     .arg(text::characterCount(trimmed)),
                 log);
        d->failDictation(dictation, QStringLiteral("No speech detected"));
        co_return;
    }
    const auto stop = dictation::removeStopKeyword(trimmed);
    const QString text = stop.text.isEmpty() ? trimmed : stop.text;
    if (!refinement || !d->env.defaults->boolValue(prefs::localRefinementEnabled)) {
        d->deliverRawText(dictation, text);
        co_return;
    }
    const bool runtime =
        (diagnostics.llamaServerExecutablePath || diagnostics.refinementExecutablePath) &&
        diagnostics.llmModelExists;
    if (!runtime) {
        logError(QStringLiteral("Local refinement runtime/model unavailable, falling back to "
                                "transcript"),
                 log);
        d->fallBackToRawText(dictation, text, QStringLiteral("separate"));
        co_return;
    }
    const std::optional<QString> target = requestedLanguage(preferences.outputLanguage());
    const auto mark = d->env.clock->monotonic();
    std::optional<LocalSmartRefinementResponse> answer;
    try {
        QCoro::Task<LocalSmartRefinementResponse> refine =
            service->refine(text, input.localExistingText(), target, tone);
        answer = co_await std::move(refine);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!d->alive || dictation->isCancelled())
        co_return;
    if (failure) {
        logError(QStringLiteral("Local refinement failed, falling back to transcript: ") +
                     errorText(failure),
                 log);
        d->fallBackToRawText(dictation, text, QStringLiteral("separate"));
        co_return;
    }
    d->traceRefinement(dictation, d->elapsedMs(mark), false, QStringLiteral("separate"));
    SmartRefinementResponse smart;
    smart.type = answer->type;
    smart.action = answer->action;
    smart.result = answer->result;
    d->deliverRefinedResult(dictation, smart, text, input.localReplacementTarget(),
                            input.existingTextSource == ExistingTextSource::selection, false);
}

// ---------------------------------------------------------------------------------------------
// Delivery

void RecordingController::Private::deliverRawText(const Dictation& dictation, const QString& text) {
    insertText(dictation, text);
    finishDictation(dictation, text, std::nullopt);
}

// A refinement that failed or could not run: its trace says so and the unrefined text goes in.
void RecordingController::Private::fallBackToRawText(const Dictation& dictation,
                                                     const QString& text,
                                                     const QString& refinementSource) {
    traceRefinement(dictation, std::nullopt, true, refinementSource);
    deliverRawText(dictation, text);
}

void RecordingController::Private::insertText(const Dictation& dictation, const QString& text) {
    if (dictation->isCancelled()) {
        logError(QStringLiteral("insertText skipped: the dictation was cancelled"),
                 Logger::general());
        return;
    }
    if (!env.inserter)
        return;
    const InsertionOutcome outcome = insertion().insertDictatedText(text);
    if (outcome.method)
        traceInsertion(dictation, outcome.insertMilliseconds, *outcome.method,
                       text::characterCount(outcome.insertedText));
}

void RecordingController::Private::deliverRefinedResult(
    const Dictation& dictation, const SmartRefinementResponse& answer,
    const std::optional<QString>& rawTranscript, const std::optional<ReplacementTarget>& target,
    bool selectionSource, bool existingTextDropped) {
    const auto& log = Logger::general();
    if (dictation->isCancelled()) {
        logError(QStringLiteral("Smart result dropped: the dictation was cancelled"), log);
        return;
    }
    const auto blank = dictation::blankResultOutcome(answer.result, answer.type, rawTranscript);
    using Kind = dictation::BlankResultOutcome::Kind;
    if (blank.kind == Kind::noSpeech) {
        failDictation(dictation, QStringLiteral("No speech detected"));
        return;
    }
    if (blank.kind == Kind::useTranscript) {
        logError(QStringLiteral("Smart result was blank; inserting the transcript instead (%1 "
                                "chars)")
                     .arg(text::characterCount(blank.transcript)),
                 log);
        insertText(dictation, blank.transcript);
        finishDictation(dictation, blank.transcript, std::nullopt);
        return;
    }
    const bool isCommand = answer.type == QLatin1String("command");
    const bool restricted = env.build.isSandboxed || !isTrusted();
    if (existingTextDropped && selectionSource) {
        logError(QStringLiteral("Smart result copied only: the refinement ran without the "
                                "selected text"),
                 log);
        copyResultWithNotice(dictation, answer.result, rawTranscript);
        return;
    }
    if (!restricted && !existingTextDropped && isCommand && target && mayPostEvents()) {
        applyCommand(dictation, answer, rawTranscript, *target);
        return;
    }
    logDebug(QStringLiteral("Handling text result"), log);
    insertText(dictation, answer.result);
    finishDictation(dictation, answer.result, rawTranscript);
}

void RecordingController::Private::applyCommand(const Dictation& dictation,
                                                const SmartRefinementResponse& answer,
                                                const std::optional<QString>& rawTranscript,
                                                const ReplacementTarget& target) {
    const auto& log = Logger::general();
    if (dictation->isCancelled()) {
        logError(QStringLiteral("Command result skipped: the dictation was cancelled"), log);
        return;
    }
    logDebug(QStringLiteral("Handling command result: action=") +
                 answer.action.value_or(QStringLiteral("none")),
             log);
    const auto mark = env.clock->monotonic();
    const bool writeAllowed = isTrusted() && mayPostEvents();
    const auto prepared = ReplacementTarget::prepareReplacement(
        answer.result, target, env.inserter->probes(target.element));
    const qint64 chars = text::characterCount(answer.result);
    if (const auto* refusal = std::get_if<ReplacementRefusal>(&prepared)) {
        insertion().clipboard().copy(answer.result);
        logInfo(QStringLiteral("TextInsertionManager: command result not written (%1); copied "
                               "to the clipboard")
                    .arg(name(*refusal)),
                Logger::textInsertion());
        traceInsertion(dictation, elapsedMs(mark), InsertionMethod::clipboardOnly, chars);
        if (auto* state = app())
            state->floatingIndicator().showMessage(QStringLiteral("Copied — press ⌘V to paste"),
                                                   FloatingIndicatorMessageStyle::info);
        finishDictation(dictation, answer.result, rawTranscript);
        return;
    }
    const QString newText = std::get<QString>(prepared);
    std::optional<InsertionMethod> method;
    if (writeAllowed && target.source == ExistingTextSource::selection &&
        env.inserter->replaceSelection(newText, target.element))
        method = InsertionMethod::accessibility;
    else if (writeAllowed && target.source == ExistingTextSource::wholeField &&
             env.inserter->replaceAll(newText, target.element))
        method = InsertionMethod::accessibility;
    else if (insertion().clipboard().paste(newText))
        method = InsertionMethod::clipboardPaste;
    bool failed = false;
    if (!method) {
        insertion().clipboard().copy(newText);
        logInfo(QStringLiteral("TextInsertionManager: copied to clipboard (replaceAll fallback)"),
                Logger::textInsertion());
        method = InsertionMethod::clipboardOnly;
        failed = true;
    }
    traceInsertion(dictation, elapsedMs(mark), *method, chars);
    if (failed)
        failDictation(dictation, QStringLiteral("Failed to update text field"));
    else
        finishDictation(dictation, answer.result, rawTranscript);
}

void RecordingController::Private::copyResultWithNotice(
    const Dictation& dictation, const QString& result,
    const std::optional<QString>& rawTranscript) {
    if (dictation->isCancelled())
        return;
    const auto mark = env.clock->monotonic();
    if (env.inserter)
        insertion().clipboard().copy(result);
    traceInsertion(dictation, elapsedMs(mark), InsertionMethod::clipboardOnly,
                   text::characterCount(result));
    if (auto* state = app())
        state->floatingIndicator().showMessage(QStringLiteral("Copied — press ⌘V to paste"),
                                               FloatingIndicatorMessageStyle::info);
    finishDictation(dictation, result, rawTranscript);
}

// ---------------------------------------------------------------------------------------------
// Traces

ProcessingTrace* RecordingController::Private::traceOf(const Dictation& dictation) {
    if (dictation->id.isNull())
        return nullptr;
    auto it = traceBook.traces.find(dictation->id);
    return it == traceBook.traces.end() ? nullptr : &it->second;
}

void RecordingController::Private::beginTrace(const QUuid& id, bool streaming, bool refinement,
                                              std::optional<double> keyDown, double keyUp) {
    ProcessingTrace trace;
    trace.id = ProcessingTrace::shortId(id);
    trace.startedAt = env.clock->now();
    trace.streamingEnabled = streaming;
    trace.refinementEnabled = refinement;
    trace.keyDownUptime = keyDown;
    trace.keyUpUptime = keyUp;
    const QString shortId = trace.id;
    const bool overlaps = traceBook.begin(id, std::move(trace));
    logInfo(QStringLiteral("[perf %1] started | streaming=%2 refinement=%3 overlaps_other=%4")
                .arg(shortId, yesNo(streaming), yesNo(refinement), yesNo(overlaps)),
            Logger::api());
}

void RecordingController::Private::traceTranscription(const Dictation& dictation,
                                                      const QString& source, qint64 ms,
                                                      qint64 chars) {
    auto* trace = traceOf(dictation);
    if (!trace)
        return;
    trace->transcriptionDurationMs = ms;
    trace->transcriptionSource = source;
    logInfo(QStringLiteral("[perf %1] transcribe_done | source=%2 duration_ms=%3 chars=%4")
                .arg(trace->id, source)
                .arg(ms)
                .arg(chars),
            Logger::api());
}

void RecordingController::Private::traceKeyUpWaits(const Dictation& dictation,
                                                   const DictationClientTimings& timings) {
    if (auto* trace = traceOf(dictation))
        trace->keyUpWaits = timings;
}

void RecordingController::Private::traceRequestID(const Dictation& dictation,
                                                  const std::optional<QString>& requestId) {
    if (!requestId || requestId->isEmpty())
        return;
    if (auto* trace = traceOf(dictation); trace && !trace->requestIds.contains(*requestId))
        trace->requestIds.append(*requestId);
}

void RecordingController::Private::traceNormalization(const Dictation& dictation) {
    auto* trace = traceOf(dictation);
    if (!trace)
        return;
    trace->normalizationFinishedAt = env.clock->now();
    logInfo(QStringLiteral("[perf %1] normalize_done | elapsed_ms=%2")
                .arg(trace->id)
                .arg(trace->startedAt.msecsTo(*trace->normalizationFinishedAt)),
            Logger::api());
}

void RecordingController::Private::traceRefinement(const Dictation& dictation,
                                                   std::optional<qint64> ms, bool fallback,
                                                   const QString& source) {
    auto* trace = traceOf(dictation);
    if (!trace)
        return;
    trace->refinementDurationMs = ms;
    trace->usedRefinementFallback = fallback;
    trace->refinementSource = source;
    if (ms)
        logInfo(QStringLiteral("[perf %1] refine_done | duration_ms=%2 fallback=%3 source=%4")
                    .arg(trace->id)
                    .arg(*ms)
                    .arg(yesNo(fallback), source),
                Logger::api());
    else
        logError(QStringLiteral("[perf %1] refine_failed | fallback=%2 source=%3")
                     .arg(trace->id, yesNo(fallback), source),
                 Logger::api());
}

void RecordingController::Private::traceInsertion(const Dictation& dictation, qint64 ms,
                                                  InsertionMethod method, qint64 chars) {
    const double now = uptime();
    auto* trace = traceOf(dictation);
    if (!trace)
        return;
    trace->insertionFinishedUptime = now;
    trace->insertionDurationMs = ms;
    trace->insertionMethod = rawValue(method);
    logInfo(QStringLiteral("[perf %1] insert_done | duration_ms=%2 method=%3 chars=%4")
                .arg(trace->id)
                .arg(ms)
                .arg(rawValue(method))
                .arg(chars),
            Logger::textInsertion());
}

void RecordingController::Private::completeTrace(const Dictation& dictation, const QString& status,
                                                 const QString& details) {
    if (dictation->id.isNull())
        return;
    auto finished = traceBook.finish(dictation->id);
    if (!finished)
        return;
    const ProcessingTrace& trace = finished->trace;
    const qint64 total = trace.startedAt.msecsTo(env.clock->now());
    qint64 keyDownToInsert = -1, keyUpToInsert = -1;
    if (trace.insertionFinishedUptime) {
        if (trace.keyDownUptime && *trace.keyDownUptime <= *trace.insertionFinishedUptime)
            keyDownToInsert =
                roundHalfAway((*trace.insertionFinishedUptime - *trace.keyDownUptime) * 1000);
        if (trace.keyUpUptime <= *trace.insertionFinishedUptime)
            keyUpToInsert =
                roundHalfAway((*trace.insertionFinishedUptime - trace.keyUpUptime) * 1000);
    }
    const qint64 normalize = trace.normalizationFinishedAt
                                 ? trace.startedAt.msecsTo(*trace.normalizationFinishedAt)
                                 : -1;
    const auto& metrics = dictation->metrics;
    const QString none = QStringLiteral("none");
    QString avg = none, min = none, max = none;
    if (metrics.sampleCount >= 1) {
        avg = text::formatFixed(metrics.cumulativeScore / double(metrics.sampleCount), 3);
        min = text::formatFixed(metrics.minimumScore, 3);
        max = text::formatFixed(metrics.maximumScore, 3);
    }
    auto orMinus = [](const std::optional<qint64>& v) { return QString::number(v.value_or(-1)); };
    QString line = QStringLiteral("[perf %1] completed | status=%2").arg(trace.id, status);
    line += QStringLiteral(" overlapped=") + yesNo(finished->overlapped);
    line += QStringLiteral(" total_ms=") + QString::number(total);
    line += QStringLiteral(" key_down_to_insert_ms=") + QString::number(keyDownToInsert);
    line += QStringLiteral(" key_up_to_insert_ms=") + QString::number(keyUpToInsert);
    line += QStringLiteral(" normalize_elapsed_ms=") + QString::number(normalize);
    line += QStringLiteral(" transcribe_source=") + trace.transcriptionSource.value_or(none);
    line += QStringLiteral(" transcribe_ms=") + orMinus(trace.transcriptionDurationMs);
    line += QStringLiteral(" refine_ms=") + orMinus(trace.refinementDurationMs);
    line += QStringLiteral(" refine_source=") + trace.refinementSource.value_or(none);
    line += QStringLiteral(" refine_fallback=") + yesNo(trace.usedRefinementFallback);
    line += QStringLiteral(" insert_ms=") + orMinus(trace.insertionDurationMs);
    line += QStringLiteral(" insert_method=") + trace.insertionMethod.value_or(none);
    line += QStringLiteral(" confidence_samples=") + QString::number(metrics.sampleCount);
    line += QStringLiteral(" confidence_avg=") + avg;
    line += QStringLiteral(" confidence_min=") + min;
    line += QStringLiteral(" confidence_max=") + max;
    line += QStringLiteral(" details=") + details;
    logInfo(line, Logger::api());

    auto* state = app();
    if (!state || isLocalMode() || finished->overlapped || status != QLatin1String("success") ||
        trace.transcriptionSource != QStringLiteral("realtime-complete") ||
        trace.requestIds.isEmpty() || !trace.insertionFinishedUptime ||
        trace.keyUpUptime > *trace.insertionFinishedUptime)
        return;
    const qint64 clientTotal = keyUpToInsert;
    if (clientTotal > 120000)
        return;
    DictationTelemetryRequest record;
    record.requestIds = trace.requestIds.mid(0, 4);
    record.clientTotalMs = clientTotal;
    DictationClientTimings timings = trace.keyUpWaits;
    timings.insertMs = trace.insertionDurationMs;
    timings.insertMethod = trace.insertionMethod;
    if (auto clean = timings.sanitized())
        record.clientTimings = clean->toJsonObject();
    platform::startTask(state->apiClient().sendDictationTelemetry(std::move(record)),
                        QStringLiteral("dictation telemetry"));
}

// ---------------------------------------------------------------------------------------------
// Voice confidence

void RecordingController::Private::sampleVoiceConfidence(const VoiceFilterMetrics& metrics,
                                                         const QString& source) {
    std::optional<qint64> level;
    if (env.defaults->boolValue(prefs::voiceFilterEnabled))
        level = env.defaults->integer(prefs::voiceFilterAggressiveness);
    const double score = dictation::voiceConfidenceScore(metrics, level);
    voiceConfidenceMetrics.add(score);
    if (voiceConfidenceMetrics.sampleCount % 10 == 0)
        logDebug(QStringLiteral("Voice confidence sample | source=%1 value=%2 samples=%3 "
                                "activity=%4 peak=%5")
                     .arg(source, text::formatFixed(score, 3))
                     .arg(voiceConfidenceMetrics.sampleCount)
                     .arg(text::formatFixed(metrics.voiceActivity, 3),
                          text::formatFixed(metrics.peakLevel, 3)),
                 Logger::general());
}

void RecordingController::Private::checkVoiceConfidence(const Dictation& dictation,
                                                        const QString& text) {
    if (!env.defaults->boolValue(prefs::showLowVoiceConfidenceWarnings))
        return;
    const auto& metrics = dictation->metrics;
    if (metrics.sampleCount < 1)
        return;
    const double average = metrics.cumulativeScore / double(metrics.sampleCount);
    const double threshold = env.defaults->doubleValue(prefs::lowVoiceConfidenceThreshold);
    if (!(average < threshold))
        return;
    if (const auto* trace = traceOf(dictation); trace && trace->keyDownUptime) {
        const double seconds = trace->keyUpUptime - *trace->keyDownUptime;
        if (seconds > 0 && double(dictation::paceWordCount(text)) / seconds >= 1) {
            logInfo(QStringLiteral("Voice confidence below threshold, transcript at a normal "
                                   "pace, no warning | avg=%1 seconds=%2")
                        .arg(text::formatFixed(average, 3), text::formatFixed(seconds, 1)),
                    Logger::general());
            return;
        }
    }
    logError(QStringLiteral("Voice confidence below threshold | avg=%1 threshold=%2 samples=%3")
                 .arg(text::formatFixed(average, 3), text::formatFixed(threshold, 3))
                 .arg(metrics.sampleCount),
             Logger::general());
    if (auto* state = app())
        state->showError(QStringLiteral("Low voice confidence (%1% < %2%). Transcript inserted "
                                        "— review for accuracy.")
                             .arg(roundHalfAway(average * 100))
                             .arg(roundHalfAway(threshold * 100)));
}

} // namespace voxlet
