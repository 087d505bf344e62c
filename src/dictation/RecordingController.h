#pragma once

#include "app/BuildEnvironment.h"
#include "dictation/DictationAppState.h"
#include "hotkeys/RecordingControls.h"
#include "platform/async/MainLoopTask.h"
#include "realtime/RealtimeStreamService.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace voxlet {

class AccessibilityTextInserter;
class AppToneDetector;
struct DictationPipeline;
class AudioRecorder;
class ContextGatherer;
class LocalProcessing;
class PersonalDictionary;
class RefinementService;
class TranscriptionService;

namespace platform {
class Clock;
class NotificationCenter;
class UserDefaults;
class Workspace;
} // namespace platform

// The collaborators of the recording controller, with live defaults.
struct RecordingControllerEnvironment {
    // The standard user defaults.
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::Clock> clock;
    // Where the consent request is posted.
    platform::NotificationCenter* notifications = nullptr;
    std::shared_ptr<platform::Workspace> workspace;
    // Focused-field snapshots and the insertion of results.
    std::shared_ptr<AccessibilityTextInserter> inserter;
    std::shared_ptr<ContextGatherer> contextGatherer;
    std::shared_ptr<LocalProcessing> localProcessing;
    // Made on the first use of `audioRecorder()`.
    std::function<std::unique_ptr<AudioRecorder>()> makeAudioRecorder;
    RealtimeStreamService::Dependencies realtime;
    BuildEnvironment build;
    std::optional<QString> ownBundleIdentifier;
    // Whether the process is trusted for accessibility, and may post keyboard events.
    std::function<bool()> isAccessibilityTrusted;
    std::function<bool()> mayPostEvents;
    // Token refreshes before a retried session start (true: forced); empty: the application
    // state's authentication manager.
    std::function<QCoro::Task<>(bool force)> refreshToken;

    // The desktop's collaborators around the given inserter and context gathering.
    static RecordingControllerEnvironment live(std::shared_ptr<AccessibilityTextInserter> inserter,
                                               std::shared_ptr<ContextGatherer> contextGatherer);
};

// Runs every dictation from the trigger to the inserted text, on the main thread: its
// operations are the recording's start, stop and cancel, and key-up chooses the dictation's
// road (realtime, file or local). The application state creates it once and keeps it;
// several dictations may be processing while a new one records.
class RecordingController final : public QObject, public RecordingControls {
    Q_OBJECT

public:
    RecordingController(DictationAppStateProvider appState,
                        RecordingControllerEnvironment environment);
    ~RecordingController() override;

    // Made on first use, then kept.
    AppToneDetector& appToneDetector();
    PersonalDictionary& personalDictionary();
    AudioRecorder& audioRecorder();
    TranscriptionService& transcriptionService();
    RefinementService& refinementService();
    RealtimeStreamService& realtimeStreamService();

    // True from the start of a recording until the recorder stops.
    bool isRecording() const override;
    // The 60-second processing time-outs, one per dictation being processed; empty when none
    // is.
    const std::map<QUuid, platform::TaskHandle>& processingTimeouts() const;

    // Changes nothing; stale figures of a reached daily limit are asked for again in the
    // background, at most once per cache period.
    bool canStartRecording() const override;
    // True when a recording started.
    bool startRecording(bool silenceStopAllowed) override;
    // As startRecording(false), but the warm-up and the realtime session wait until the
    // recording has run for `tapWindow`: a recording cancelled within it has sent nothing.
    // A key-up within it sends them at once.
    bool startHeldRecording(std::chrono::milliseconds tapWindow) override;
    // Key-up: stops the recorder and starts the dictation's processing.
    void stopRecording() override;
    // Throws the running recording away.
    void cancelRecording() override;
    // Gives up the realtime state of the current recording.
    void abandonRealtimeRecording(const QString& reason);

signals:
    void isRecordingChanged(bool isRecording);
    // A dictation's processing began or ended.
    void processingTimeoutsChanged();

private:
    bool beginRecording(bool silenceStopAllowed, std::chrono::milliseconds tapWindow);

    // Shared with the running dictations, which end quietly once the controller is gone.
    std::shared_ptr<DictationPipeline> d;
};

} // namespace voxlet
