/*
 * Runs a dictation on the local services: the recording is normalised, transcribed, stripped of
 * its stop keyword and, where possible, refined. Trouble before there is a transcript fails the
 * dictation, while trouble in refinement only falls back to the transcript. Delivery and
 * normalisation are shared with the file road, so the local answer is converted to the type they
 * expect.
 */
#include "dictation/LocalRoad.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "dictation/Dictation.h"
#include "dictation/DictationAppState.h"
#include "dictation/DictationDelivery.h"
#include "dictation/DictationText.h"
#include "dictation/FileRoad.h"
#include "dictation/LocalProcessing.h"
#include "local/LocalProcessingService.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QUrl>

namespace voxlet::dictation {

namespace {

QCoro::Task<> processLocally(std::shared_ptr<Dictation> dictation, QString file,
                             DictationInput input) {
    const auto& log = Logger::general();
    auto& p = dictation->pipeline();
    auto* state = p.app();
    if (!state || !p.env.localProcessing)
        co_return;
    const bool refinement = dictation->keyUp.refinement;
    const QString tone = rawValue(dictation->keyUp.tone);
    PreferencesManager& preferences = state->preferencesManager();
    std::shared_ptr<LocalProcessingService> service;
    std::optional<LocalTranscriptionResult> transcription;
    std::exception_ptr failure;
    LocalRuntimeDiagnostics diagnostics;
    // One handler covers making the service, reading the diagnostics and transcribing, so an error
    // in any of them fails the dictation with its own text. Inside the block only the pipeline's
    // life is tested; mayAct() is asked once afterwards, so a finished transcription is traced
    // first.
    try {
        QCoro::Task<std::shared_ptr<LocalProcessingService>> make =
            p.env.localProcessing->makeService(preferences);
        service = co_await std::move(make);
        if (!p.alive)
            co_return;
        diagnostics = p.env.localProcessing->runtimeDiagnostics(preferences);
        LocalSpeechToTextRequest request;
        request.audioFileURL = QUrl::fromLocalFile(file);
        request.languageCode = requestedLanguage(preferences.inputLanguage());
        request.prompt = p.dictionaryPrompt();
        // Started after the service is ready, so the time spent making it is not counted as
        // transcription.
        const auto mark = p.env.clock->monotonic();
        QCoro::Task<LocalTranscriptionResult> transcribe = service->transcribe(request);
        transcription = co_await std::move(transcribe);
        if (!p.alive)
            co_return;
        p.trace.transcription(dictation->id(), QStringLiteral("local-whisper"), p.elapsedMs(mark),
                              text::characterCount(transcription->text));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!dictation->mayAct())
        co_return;
    if (failure) {
        logError(QStringLiteral("Local processing failed: ") + errorText(failure), log);
        dictation->fail(errorText(failure));
        co_return;
    }
    const QString trimmed = text::trimmedWhitespaceAndNewlines(transcription->text);
    logDebug(QStringLiteral("Local transcript: %1 chars").arg(text::characterCount(trimmed)), log);
    // A noise marker is treated like silence: the dictation fails with the same message as for an
    // empty result, and the marker is not inserted as text.
    if (trimmed.isEmpty() || isNoiseMarker(trimmed)) {
        logDebug(QStringLiteral("Whisper output empty or a noise marker (%1 chars), skipping")
                     .arg(text::characterCount(trimmed)),
                 log);
        dictation->fail(QStringLiteral("No speech detected"));
        co_return;
    }
    const auto stop = removeStopKeyword(trimmed);
    // Falls back to the full transcript when the keyword was all there was.
    const QString text = stop.text.isEmpty() ? trimmed : stop.text;
    // Both switches must be on: the one captured at key-up and the local refinement preference,
    // which is read only now, after transcription.
    if (!refinement || !p.env.defaults->boolValue(prefs::localRefinementEnabled)) {
        deliverRawText(*dictation, text);
        co_return;
    }
    // Either executable will do, but the model is required. A refinement executable without the
    // server still counts if the model exists; both executables without a model do not. The
    // diagnostics were read before transcription began.
    const bool runtime =
        (diagnostics.llamaServerExecutablePath || diagnostics.refinementExecutablePath) &&
        diagnostics.llmModelExists;
    if (!runtime) {
        logError(QStringLiteral("Local refinement runtime/model unavailable, falling back to "
                                "transcript"),
                 log);
        fallBackToRawText(*dictation, text, QStringLiteral("separate"));
        co_return;
    }
    const std::optional<QString> target = requestedLanguage(preferences.outputLanguage());
    const auto mark = p.env.clock->monotonic();
    std::optional<LocalSmartRefinementResponse> answer;
    try {
        QCoro::Task<LocalSmartRefinementResponse> refine =
            service->refine(text, input.localExistingText(), target, tone);
        answer = co_await std::move(refine);
    } catch (...) {
        // `failure` can be reused because the earlier branch returned whenever it was set, so it
        // is null when this second attempt starts.
        failure = std::current_exception();
    }
    if (!dictation->mayAct())
        co_return;
    if (failure) {
        logError(QStringLiteral("Local refinement failed, falling back to transcript: ") +
                     errorText(failure),
                 log);
        fallBackToRawText(*dictation, text, QStringLiteral("separate"));
        co_return;
    }
    p.trace.refinement(dictation->id(), p.elapsedMs(mark), false, QStringLiteral("separate"));
    // Copies the three fields into the type that deliverRefinedResult() takes, so local and cloud
    // answers share one delivery path. The replacement target is the local one, matching the
    // existing text given to refine().
    SmartRefinementResponse smart;
    smart.type = answer->type;
    smart.action = answer->action;
    smart.result = answer->result;
    deliverRefinedResult(*dictation, smart, text, input.localReplacementTarget(),
                         input.existingTextSource == ExistingTextSource::selection, false);
}

} // namespace

// Needs keyUp.file and keyUp.input to be set. The path is copied once and used for both steps, and
// normalisation must finish first because it rewrites the very file the speech service then reads.
QCoro::Task<> runLocalRoad(std::shared_ptr<Dictation> dictation) {
    const QString file = *dictation->keyUp.file;
    co_await normalizeRecording(dictation, file);
    if (!dictation->mayAct())
        co_return;
    DictationInput input = co_await dictation->keyUp.input->get();
    if (!dictation->mayAct())
        co_return;
    co_await processLocally(dictation, file, std::move(input));
}

} // namespace voxlet::dictation
