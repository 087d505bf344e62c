#include "dictation/RecordingController.h"

#include "app/PersonalDictionary.h"
#include "audio/AudioRecorder.h"
#include "backend/APIClient.h"
#include "backend/AppToneDetector.h"
#include "backend/RefinementService.h"
#include "backend/TranscriptionService.h"
#include "dictation/ContextGatherer.h"
#include "dictation/LocalProcessing.h"
#include "insertion/AccessibilityTextInserter.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/EventPostAccess.h"
#include "platform/workspace/Workspace.h"

namespace voxlet {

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

struct RecordingController::Private {
    DictationAppStateProvider appState;
    RecordingControllerEnvironment env;
    std::unique_ptr<AppToneDetector> appToneDetector;
    std::unique_ptr<PersonalDictionary> personalDictionary;
    std::unique_ptr<AudioRecorder> audioRecorder;
    std::unique_ptr<TranscriptionService> transcriptionService;
    std::unique_ptr<RefinementService> refinementService;
    std::shared_ptr<RealtimeStreamService> realtimeStreamService;
    bool isRecording = false;
    std::map<QUuid, platform::TaskHandle> processingTimeouts;
};

RecordingController::RecordingController(DictationAppStateProvider appState,
                                         RecordingControllerEnvironment environment)
    : d(std::make_unique<Private>()) {
    d->appState = std::move(appState);
    d->env = std::move(environment);
}

RecordingController::~RecordingController() = default;

AppToneDetector& RecordingController::appToneDetector() {
    if (!d->appToneDetector)
        d->appToneDetector =
            std::make_unique<AppToneDetector>(d->appState()->preferencesManager());
    return *d->appToneDetector;
}

PersonalDictionary& RecordingController::personalDictionary() {
    if (!d->personalDictionary)
        d->personalDictionary =
            std::make_unique<PersonalDictionary>(d->appState()->preferencesManager());
    return *d->personalDictionary;
}

AudioRecorder& RecordingController::audioRecorder() {
    if (!d->audioRecorder)
        d->audioRecorder = d->env.makeAudioRecorder();
    return *d->audioRecorder;
}

TranscriptionService& RecordingController::transcriptionService() {
    if (!d->transcriptionService)
        d->transcriptionService =
            std::make_unique<TranscriptionService>(d->appState()->apiClient());
    return *d->transcriptionService;
}

RefinementService& RecordingController::refinementService() {
    if (!d->refinementService)
        d->refinementService = std::make_unique<RefinementService>(d->appState()->apiClient());
    return *d->refinementService;
}

RealtimeStreamService& RecordingController::realtimeStreamService() {
    if (!d->realtimeStreamService)
        d->realtimeStreamService =
            RealtimeStreamService::create(d->appState()->apiClient(), d->env.realtime);
    return *d->realtimeStreamService;
}

bool RecordingController::isRecording() const { return d->isRecording; }

const std::map<QUuid, platform::TaskHandle>& RecordingController::processingTimeouts() const {
    return d->processingTimeouts;
}

bool RecordingController::canStartRecording() const { return false; }

bool RecordingController::startRecording(bool) { return false; }

void RecordingController::stopRecording() {}

void RecordingController::cancelRecording() {}

void RecordingController::abandonRealtimeRecording(const QString&) {}

} // namespace voxlet
