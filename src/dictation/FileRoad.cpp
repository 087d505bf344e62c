/*
 * Carries a recording through normalisation, upload, refinement and delivery as a chain of
 * coroutines. The two entry points differ only in where the input comes from; both end in the same
 * upload step, which hands its transcript to refineAndDeliver(). Each coroutine holds a shared
 * pointer to the dictation, so the object outlives the waits. It may still have ended in the
 * meantime, which is why mayAct() is asked again after a wait, before anything is reported or
 * delivered.
 */
#include "dictation/FileRoad.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "audio/AudioNormalizer.h"
#include "backend/ContextText.h"
#include "backend/RefinementService.h"
#include "backend/TranscriptionService.h"
#include "dictation/Dictation.h"
#include "dictation/DictationAppState.h"
#include "dictation/DictationDelivery.h"
#include "dictation/DictationText.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace voxlet::dictation {

namespace {

QCoro::Task<> transcribeRecordedFile(std::shared_ptr<Dictation> dictation, DictationInput input) {
    const auto& log = Logger::general();
    auto& p = dictation->pipeline();
    if (!dictation->mayAct() || !dictation->keyUp.file)
        co_return;
    const QString path = *dictation->keyUp.file;
    std::optional<QByteArray> bytes;
    QString readError;
    // The worker writes into this coroutine's locals by reference, so neither `bytes` nor
    // `readError` may be touched until the co_await below has returned. The path is copied.
    QFuture<void> read = QtConcurrent::run([path, &bytes, &readError] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            readError = file.errorString();
    });
    co_await read;
    if (!dictation->mayAct())
        co_return;
    if (!bytes) {
        logError(QStringLiteral("Transcription failed: ") + readError, log);
        dictation->fail(readError);
        co_return;
    }
    // A file of 44 bytes or fewer holds a header at most, so it is not uploaded: 44 bytes fails
    // here, 45 goes on. The user gets the same message as for an empty transcript.
    if (bytes->size() <= 44) {
        logInfo(QStringLiteral("Audio file contains no audio data beyond header, skipping "
                               "transcription"),
                log);
        dictation->fail(QStringLiteral("No speech detected"));
        co_return;
    }
    auto* state = p.app();
    if (!state)
        co_return;
    const std::optional<QString> language =
        requestedLanguage(state->preferencesManager().inputLanguage());
    const std::optional<QString> prompt = p.dictionaryPrompt();
    // Taken before the request starts, so the traced duration covers the upload as well as the
    // transcription.
    const auto mark = p.env.clock->monotonic();
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResponse> upload = p.transcription().transcribe(
            *bytes, QFileInfo(path).fileName(), QStringLiteral("audio/wav"), std::nullopt, language,
            prompt, dictation->token());
        response = co_await std::move(upload);
    } catch (...) {
        // The error is kept instead of handled here so that the mayAct() check comes first: a
        // failure that arrives for a dictation which may no longer act is neither logged nor
        // reported.
        failure = std::current_exception();
    }
    if (!dictation->mayAct())
        co_return;
    if (failure) {
        logError(QStringLiteral("Transcription failed: ") + errorText(failure), log);
        dictation->fail(errorText(failure));
        co_return;
    }
    // `response` has a value from here on, because the failure branch has returned. Characters are
    // counted before trimming, so the logged count can exceed that of the delivered text.
    p.trace.transcription(dictation->id(), QStringLiteral("transcribe"), p.elapsedMs(mark),
                          text::characterCount(response->text));
    const QString transcript = text::trimmedWhitespaceAndNewlines(response->text);
    if (transcript.isEmpty()) {
        dictation->fail(QStringLiteral("No speech detected"));
        co_return;
    }
    // No combined refinement exists on this path, so with refinement switched on the text goes to
    // the refinement endpoint.
    co_await refineAndDeliver(dictation, transcript, std::move(input), std::nullopt);
}

} // namespace

// Rewrites the file on a worker thread, so callers must wait for this to finish before reading the
// recording. The rewriting mark is cleared before the `alive` test, so it is also cleared when the
// pipeline has stopped; only the trace step depends on the pipeline.
QCoro::Task<> normalizeRecording(std::shared_ptr<Dictation> dictation, QString file) {
    QFuture<void> work = QtConcurrent::run([file] { AudioNormalizer::normalize(file, 0.9f); });
    dictation->beginRewritingRecording();
    co_await work;
    dictation->endRewritingRecording();
    if (dictation->pipeline().alive)
        dictation->pipeline().trace.normalization(dictation->id());
}

// Needs both keyUp.file and keyUp.input to be set. The input is collected only after
// normalisation, and since that is a second wait, mayAct() is asked once more.
QCoro::Task<> runFileRoad(std::shared_ptr<Dictation> dictation) {
    co_await normalizeRecording(dictation, *dictation->keyUp.file);
    if (!dictation->mayAct())
        co_return;
    DictationInput input = co_await dictation->keyUp.input->get();
    if (!dictation->mayAct())
        co_return;
    co_await transcribeRecordedFile(dictation, std::move(input));
}

QCoro::Task<> transcribeFromFile(std::shared_ptr<Dictation> dictation, DictationInput input) {
    co_await normalizeRecording(dictation, *dictation->keyUp.file);
    if (!dictation->mayAct())
        co_return;
    co_await transcribeRecordedFile(dictation, std::move(input));
}

// Ends in one of three ways: the raw text when refinement is off, the combined answer when it fits
// the text, or the result of a request made here. A failed refinement, combined or separate, falls
// back to the raw text, so the words spoken are not lost.
QCoro::Task<> refineAndDeliver(std::shared_ptr<Dictation> dictation, QString transcript,
                               DictationInput input, std::optional<CombinedRefinement> combined) {
    const auto& log = Logger::general();
    auto& p = dictation->pipeline();
    const KeyUpValues& values = dictation->keyUp;
    const auto stop = removeStopKeyword(transcript);
    // If removing the stop keyword leaves nothing, the whole transcript is kept, so a dictation of
    // just the keyword still has text to deliver.
    const QString text = stop.text.isEmpty() ? transcript : stop.text;
    logDebug(QStringLiteral("Transcript: %1 chars").arg(text::characterCount(text)), log);
    if (!values.refinement) {
        deliverRawText(*dictation, text);
        co_return;
    }
    const bool selectionSource = input.existingTextSource == ExistingTextSource::selection;
    std::optional<QString> reason;
    if (combined) {
        // The combined answer was made from the transcript with the stop keyword still in it, so
        // it counts only if the removal changed nothing. Otherwise the shortened text is refined
        // afresh below.
        if (combined->refine && text == transcript) {
            const auto& refine = *combined->refine;
            const SmartRefinementResponse answer =
                SmartRefinementResponse::parse(refine.refinedText);
            std::optional<qint64> ms;
            if (refine.durationMs)
                ms = roundHalfAway(*refine.durationMs);
            p.trace.refinement(dictation->id(), ms, false, QStringLiteral("combined"));
            p.trace.requestID(dictation->id(), refine.requestId);
            deliverRefinedResult(*dictation, answer, text, input.cloudReplacementTarget(),
                                 selectionSource, false);
            co_return;
        }
        if (combined->refine) {
            reason = QStringLiteral("stop keyword removed from the transcript");
        } else if (combined->refineError) {
            // An error from the combined refinement is final: the raw text is delivered and the
            // separate endpoint is not tried.
            logError(QStringLiteral("Combined refinement failed, falling back to raw text: ") +
                         *combined->refineError,
                     log);
            fallBackToRawText(*dictation, text, QStringLiteral("combined"));
            co_return;
        } else {
            reason = QStringLiteral("no refine in the /complete response");
        }
        logDebug(QStringLiteral("Refining with /v1/refine | reason=") + *reason, log);
    }
    auto* state = p.app();
    if (!state)
        co_return;
    const std::optional<QString> target =
        requestedLanguage(state->preferencesManager().outputLanguage());
    std::optional<QString> sentAppName;
    // The app name goes along only when a consent version is known and is at least 3. With version
    // 2, or none, sentAppName stays absent.
    const auto version = p.consent.version();
    if (version && *version >= 3)
        sentAppName = sanitizeContextText(values.appName);
    std::optional<ContextFragment> fragment;
    if (input.context)
        fragment = ContextFragment::fromRefinementContext(*input.context);
    // The gathered context does not go into the request directly: only what cloudContext() returns
    // for the consent and this kind of build is sent.
    const auto context = p.consent.cloudContext(fragment, p.env.build.isCompiledForAppStore,
                                                p.env.build.isSandboxed);
    const auto mark = p.env.clock->monotonic();
    std::optional<RefinementResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<RefinementResult> request = p.refinement().refine(
            text, RefinementService::normalizedExistingText(input.existingText), target,
            rawValue(values.tone), sentAppName, p.dictionaryVocabulary(), context,
            dictation->token());
        result = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!dictation->mayAct())
        co_return;
    if (failure) {
        logError(QStringLiteral("Smart refinement failed, falling back to raw text: ") +
                     errorText(failure),
                 log);
        fallBackToRawText(*dictation, text, QStringLiteral("separate"));
        co_return;
    }
    p.trace.refinement(dictation->id(), p.elapsedMs(mark), false, QStringLiteral("separate"));
    p.trace.requestID(dictation->id(), result->requestId);
    // Uses the cloud replacement target, as the combined case does, but also passes on whether the
    // service dropped the existing text.
    deliverRefinedResult(*dictation, result->response, text, input.cloudReplacementTarget(),
                         selectionSource, result->existingTextDropped);
}

} // namespace voxlet::dictation
