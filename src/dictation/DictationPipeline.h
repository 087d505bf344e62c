#pragma once

#include "app/Languages.h"
#include "app/WritingTone.h"
#include "dictation/DictationRecords.h"
#include "dictation/DictationTrace.h"
#include "dictation/RecordingController.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "platform/async/CancellationToken.h"
#include "platform/async/SharedResult.h"
#include "realtime/RealtimeChunkUploader.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace voxlet {

class Dictation;
struct GatheredContext;
struct InsertionReadings;
class TextInsertionManager;

// What key-up hands a road.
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
    std::shared_ptr<platform::SharedResult<InsertionReadings>> insertionReads;
};

// The state the recording controller shares with its dictations and their roads: the
// collaborators, the services made on first use, the open dictations and their traces. The
// controller owns it through a shared pointer that each dictation also holds; once the
// controller is gone `alive` is false and every dictation ends quietly.
struct DictationPipeline {
    explicit DictationPipeline(RecordingControllerEnvironment environment);

    RecordingController* controller = nullptr;
    bool alive = true;
    // Cancelled with the controller: ends the waits of its own background tasks.
    platform::CancellationToken lifetime;
    DictationAppStateProvider appState;
    RecordingControllerEnvironment env;
    CloudProcessingConsentStore consent;
    DictationTrace trace;

    std::unique_ptr<AppToneDetector> appToneDetector;
    std::unique_ptr<PersonalDictionary> personalDictionary;
    std::unique_ptr<AudioRecorder> audioRecorder;
    std::unique_ptr<TranscriptionService> transcriptionService;
    std::unique_ptr<RefinementService> refinementService;
    std::shared_ptr<RealtimeStreamService> realtimeStreamService;
    std::unique_ptr<TextInsertionManager> insertionManager;

    // The dictation that records; null between recordings.
    std::shared_ptr<Dictation> recording;
    RealtimeRecordingSlot realtimeSlot;
    // The dictations after key-up, until each ends.
    std::map<QUuid, std::shared_ptr<Dictation>> processing;
    std::map<QUuid, platform::TaskHandle> processingTimeouts;
    DictationTaskBook processingTasks;

    ~DictationPipeline();

    bool isRecording() const { return recording != nullptr; }
    DictationAppState* app() const { return appState ? appState() : nullptr; }
    double uptime() const;
    qint64 elapsedMs(std::chrono::nanoseconds since) const;
    bool isLocalMode() const;
    bool isTrusted() const;
    bool mayPostEvents() const;
    void setState(const RecordingState& state);

    // Made on first use, then kept.
    AppToneDetector& toneDetector();
    PersonalDictionary& dictionary();
    AudioRecorder& recorder();
    TranscriptionService& transcription();
    RefinementService& refinement();
    RealtimeStreamService& realtime();
    TextInsertionManager& insertion();

    void cancelSessionInBackground(const QString& sessionId);
    // The personal dictionary's words for the refinement; none below consent 4 or when empty.
    std::optional<QStringList> dictionaryVocabulary();
    // The personal dictionary's transcription prompt; none when it is blank.
    std::optional<QString> dictionaryPrompt();
};

namespace dictation {

const QString& yesNo(bool value);
// The user text of a failure.
QString errorText(const std::exception_ptr& error);
qint64 roundHalfAway(double value);
// The language code a request names; none where the language is detected.
std::optional<QString> requestedLanguage(InputLanguage language);
std::optional<QString> requestedLanguage(OutputLanguage language);

} // namespace dictation

} // namespace voxlet
