/*
 * Runs the streaming half of a dictation, from session start to delivered text. At key-down an
 * uploader is put in the pipeline's slot and gets its session id either from a pre-warmed session
 * or from a start task that may retry. Cut chunks go out one request at a time through a sender
 * with its own short retry budget. At key-up the road waits for a pending start, drains the
 * uploads, completes the session and passes the text on. Start task and road share the uploader:
 * its session id and cancelled state tell each side what the other has done. After each wait the
 * road asks whether the dictation may still act.
 */
#include "dictation/RealtimeRoad.h"

#include "app/Log.h"
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "app/Text.h"
#include "auth/AuthError.h"
#include "auth/AuthManager.h"
#include "backend/APIClient.h"
#include "backend/APIError.h"
#include "backend/ContextText.h"
#include "backend/RefinementService.h"
#include "dictation/Dictation.h"
#include "dictation/DictationAppState.h"
#include "dictation/FileRoad.h"
#include "platform/Clock.h"
#include "platform/async/CancellationError.h"
#include "platform/async/LockedState.h"
#include "platform/async/StartTask.h"
#include "platform/network/URLError.h"
#include "realtime/RealtimeChunkUploader.h"
#include "realtime/RealtimeErrorClassifiers.h"
#include "realtime/RealtimeSessionStart.h"
#include "realtime/RealtimeStreamService.h"

namespace voxlet::dictation {

using namespace std::chrono_literals;

namespace {

// The class picks the repair before the second attempt: refused forces a token refresh, failed
// runs the ordinary token check, and lostConnection leaves the token alone and asks for a fresh
// connection.
enum class RealtimeStartFailure { failed, refused, lostConnection };

// The retry class of a failed session start; none for anything not worth a retry.
std::optional<RealtimeStartFailure> classifyRealtimeStartFailure(const std::exception_ptr& error) {
    // Rethrowing is how an exception_ptr is inspected by type. Errors that match no handler end in
    // the last one and get no retry.
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return std::nullopt;
    } catch (const APIError& api) {
        if (api.kind() == APIError::Kind::unauthorized)
            return RealtimeStartFailure::refused;
        // A network error that carries no URLError gives no proof that the connection was the
        // trouble, so it falls through to no retry.
        if (api.kind() == APIError::Kind::networkError && api.underlyingURLError()) {
            const auto code = api.underlyingURLError()->code();
            if (code == platform::URLError::Code::networkConnectionLost ||
                code == platform::URLError::Code::timedOut)
                return RealtimeStartFailure::lostConnection;
        }
        return std::nullopt;
    } catch (const platform::URLError& url) {
        // A bare URLError is judged differently from one wrapped in an APIError. Here timedOut
        // ends the start, while the wrapped form above counts as a lost connection; a bare
        // networkConnectionLost comes out as failed and so goes through the token check.
        if (url.code() == platform::URLError::Code::timedOut ||
            url.code() == platform::URLError::Code::cancelled)
            return std::nullopt;
        return RealtimeStartFailure::failed;
    } catch (const AuthError& auth) {
        // The status is read from the start of the message: "HTTP 503" matches and is retried,
        // "HTTP 401" does not and ends the start.
        if (auth.kind() == AuthError::Kind::serverError &&
            auth.message().startsWith(QLatin1String("HTTP 5")))
            return RealtimeStartFailure::failed;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Makes one start attempt and at most one more. An error that can't be retried, or a hedge already
// spent, rethrows the first error unchanged so that the caller logs the real cause. If the wish to
// retry lapses during the token refresh, a CancellationError is thrown instead, which the caller
// treats as an ended start and not as a failed one.
QCoro::Task<RealtimeStartResponse>
startWithRetry(std::shared_ptr<DictationPipeline> p, std::optional<QString> language,
               QStringList keyterms, std::shared_ptr<RealtimeChunkUploader> uploader,
               std::shared_ptr<RealtimeStreamService> service, platform::CancellationToken token) {
    // What the attempts need is copied out of the pipeline here, and the strong pointer is then
    // dropped. Holding it across the network waits would keep the pipeline alive after its
    // controller has gone; shouldRetry locks the weak pointer again when it needs the state.
    auto* state = p->app();
    APIClient* client = state ? &state->apiClient() : nullptr;
    const auto refresh = p->env.refreshToken;
    // The auth manager is looked up just where the environment brings no refresh function of its
    // own; an injected one takes its place entirely.
    AuthManager* auth = state && !refresh ? &state->authManager() : nullptr;
    const auto languages = p->env.realtime.preferredLanguages;
    const auto clock = p->env.clock;
    std::weak_ptr<DictationPipeline> weak = p;
    p.reset();

    RealtimeSessionStart::StartTransport<RealtimeStartResponse> transport;
    // The captures are copies, so a send doesn't depend on this function's locals. The preferred
    // languages are asked for at each send, so a retry uses the list as it is then.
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
    // The cancel request runs as a task of its own, so the caller doesn't wait for the backend's
    // answer. The captured service pointer keeps the service alive until it is through.
    transport.cancelSession = [service](const RealtimeStartResponse& response) {
        platform::startTask(service->cancelSession(response.sessionId),
                            QStringLiteral("realtime session cancel"));
    };
    // One flag serves both starts. Once it is set, a second request has been spent already, and
    // the checks below refuse a further retry.
    auto hedged = std::make_shared<platform::LockedState<bool>>(false);
    qint64 attempts = 0;

    // Asked twice, before and after the token refresh, since the user may cancel or sign out
    // during that wait. A lost connection needs no token work, so it is retried without asking for
    // a live pipeline or a signed-in user; the other two classes need both.
    auto shouldRetry = [&](RealtimeStartFailure failure) {
        if (token.isCancelled() || uploader->isCancelled())
            return false;
        if (failure == RealtimeStartFailure::lostConnection)
            return true;
        auto locked = weak.lock();
        auto* s = locked && locked->alive ? locked->app() : nullptr;
        return s && s->authState().isAuthenticated();
    };

    // C++ doesn't allow co_await inside a catch handler, so the error is stored and the recovery,
    // which has to wait, runs after the block.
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
            // After a refusal the token is renewed even if it has not expired; after another
            // failure it is checked and renewed if needed. An injected refresh function gets that
            // same choice as its argument. An error thrown here leaves the function and takes the
            // place of the first one.
            QCoro::Task<> refreshing = refresh   ? refresh(refused)
                                       : refused ? auth->forceRefreshAccessToken()
                                                 : auth->ensureValidAccessToken();
            co_await std::move(refreshing);
        }
    }
    if (hedged->get() || !shouldRetry(*failure))
        throw platform::CancellationError();
    // After token trouble the connection itself is not suspect, so the retry stays on the shared
    // one. A lost connection would be likely to fail again there.
    const RealtimeSessionStart::StartConnection connection =
        *failure == RealtimeStartFailure::lostConnection
            ? RealtimeSessionStart::StartConnection::fresh
            : RealtimeSessionStart::StartConnection::shared;
    QCoro::Task<RealtimeStartResponse> retry =
        RealtimeSessionStart::start(connection, attempts, transport, hedged, 1200ms, token, clock);
    co_return co_await std::move(retry);
}

// Body of the start task. It ends in one of three ways: the uploader gets its session, a session
// nobody waits for any more is cancelled, or the uploader is cancelled so that key-up turns to the
// recorded file. Errors of the start are caught and logged here; none of them reaches the task's
// owner.
QCoro::Task<> runRealtimeStart(std::weak_ptr<DictationPipeline> weak,
                               std::optional<QString> language, QStringList keyterms,
                               std::shared_ptr<RealtimeChunkUploader> uploader,
                               std::shared_ptr<RealtimeStreamService> service,
                               platform::CancellationToken token) {
    const auto& log = Logger::general();
    std::exception_ptr failure;
    std::optional<QString> sessionId;
    try {
        auto p = weak.lock();
        if (!p || !p->alive)
            co_return;
        // The strong pointer is moved into the call so that this frame keeps none while the start
        // is under way.
        QCoro::Task<RealtimeStartResponse> start =
            startWithRetry(std::move(p), language, keyterms, uploader, service, token);
        RealtimeStartResponse response = co_await std::move(start);
        sessionId = response.sessionId;
    } catch (...) {
        failure = std::current_exception();
    }
    // The recording may have been cancelled, or key-up may have stopped waiting, while the request
    // was out. The id is known just here by then, so the session has to be cancelled here or it
    // would stay open on the backend.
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
    // An ended start is no failure: it is logged at debug level and leaves the uploader as it is.
    if (isCancellationError(failure) || uploader->isCancelled() || token.isCancelled()) {
        logDebug(QStringLiteral("Realtime session initialization cancelled"), log);
        co_return;
    }
    // Read before the cancel, so that the log tells whether audio was waiting when the start
    // failed.
    const bool buffered = uploader->pendingCount() > 0;
    // With the uploader cancelled and no session id set, runRealtimeRoad finds no session at
    // key-up and falls back to the file.
    uploader->cancel();
    logError(QStringLiteral("Failed to start realtime session, will use file-based "
                            "transcription: %1 | buffered_audio=%2")
                 .arg(errorText(failure), yesNo(buffered)),
             log);
}

// Sends one chunk and retries it in place. True means the chunk needs no more care: it was sent,
// its upload was cancelled or the pipeline is gone. False is kept for a chunk given up after
// errors, so a cancelled recording doesn't count as lost audio.
QCoro::Task<bool> sendRealtimeChunk(std::weak_ptr<DictationPipeline> weak,
                                    std::shared_ptr<RealtimeStreamService> service, QByteArray data,
                                    QString sessionId, qint64 seq,
                                    platform::CancellationToken token) {
    // The clock is all that is taken from the pipeline, so the strong pointer is released before
    // the first request.
    std::shared_ptr<platform::Clock> clock;
    if (auto p = weak.lock())
        clock = p->env.clock;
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
        // Two retries at most, and the next wait has to fit within 2000 ms counted from the first
        // send. Failures at 100 ms and 500 ms both pass (250 + 100 and 600 + 500), and a third one
        // gives up. A first request that fails only after 1800 ms gets no retry at all, since 250
        // + 1800 is over the limit.
        const auto wait = retries == 0 ? 250ms : 600ms;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - started);
        if (isRetryableRealtimeError(error) && retries < 2 && wait + spent <= 2000ms) {
            const bool slept = co_await platform::cancellableSleep(wait, token, *clock);
            // A sleep cut short means cancelled, so the chunk isn't sent again.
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

// The refinement the backend runs with the completion; none with refinement off.
std::optional<RealtimeCompleteRefineRequest>
refineBlock(DictationPipeline& p, const KeyUpValues& values, const DictationInput& input) {
    if (!values.refinement)
        return std::nullopt;
    RealtimeCompleteRefineRequest block;
    block.smartMode = true;
    block.existingText = RefinementService::normalizedExistingText(input.existingText);
    block.tone = rawValue(values.tone);
    block.targetLanguage = values.outputLanguage;
    // The app's name goes out from consent version 3 on. With an older or absent consent the field
    // stays unset.
    const auto version = p.consent.version();
    if (version && *version >= 3)
        block.appName = sanitizeContextText(values.appName);
    // Terms are cleaned before they are sent, and a list that cleaning leaves empty is not sent at
    // all.
    if (auto vocabulary = p.dictionaryVocabulary()) {
        const QStringList cleaned = PersonalDictionary::sanitizeKeyterms(*vocabulary);
        if (!cleaned.isEmpty())
            block.vocabulary = cleaned;
    }
    std::optional<ContextFragment> fragment;
    if (input.context)
        fragment = ContextFragment::fromRefinementContext(*input.context);
    // The gathered context passes two gates: consent together with the kind of build decides what
    // may leave the machine, then the budget trims it.
    if (auto context = p.consent.cloudContext(fragment, p.env.build.isCompiledForAppStore,
                                              p.env.build.isSandboxed)) {
        RefinementContext budgeted = context->budgeted();
        // Trimming can leave nothing, and a context with no field filled is left out of the
        // request.
        if (budgeted.beforeCursor || budgeted.windowTitle || budgeted.fieldHint || budgeted.site ||
            budgeted.replyTo || !budgeted.terms.isEmpty())
            block.context = budgeted;
    }
    return block;
}

// Waits until no upload is queued or running. Chunks can arrive while a worker is awaited, so each
// pass empties the inbox again before it looks for a worker; the loop ends when a pass finds none.
// A chunk that was given up also lets the worker finish, so the caller has to check for lost
// uploads afterwards.
QCoro::Task<> drainRealtimeUploads(std::shared_ptr<Dictation> dictation,
                                   std::shared_ptr<RealtimeChunkUploader> uploader) {
    if (!uploader)
        co_return;
    auto& p = dictation->pipeline();
    const auto started = p.env.clock->monotonic();
    const qint64 uploadsBefore = uploader->uploadCount();
    while (true) {
        uploader->drainInbox();
        const auto worker = uploader->worker();
        if (!worker)
            break;
        co_await worker->finished();
    }
    // Waits of up to 100 ms are ordinary and stay out of the log.
    const qint64 waited = p.elapsedMs(started);
    if (waited >= 101)
        logDebug(QStringLiteral("Waited for queued realtime audio | waited_ms=%1 uploads=%2")
                     .arg(waited)
                     .arg(uploader->uploadCount() - uploadsBefore),
                 Logger::general());
}

} // namespace

void prepareRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline) {
    std::weak_ptr<DictationPipeline> weak = pipeline;
    auto& p = *pipeline;
    auto service = p.realtime().shared_from_this();
    // The send function holds the pipeline weakly. The pipeline's slot owns the uploader, so a
    // strong pointer here would close a cycle and neither would be freed.
    auto uploader = RealtimeChunkUploader::create(
        [weak, service](QByteArray data, QString sessionId, qint64 seq,
                        platform::CancellationToken token) {
            return sendRealtimeChunk(weak, service, std::move(data), std::move(sessionId), seq,
                                     std::move(token));
        },
        48000);
    // The earlier recording's uploader and start task are given up before the new uploader goes
    // in, so a late start can't reach the new recording.
    p.realtimeSlot.abandon();
    p.realtimeSlot.uploader = uploader;
}

void openRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline) {
    std::weak_ptr<DictationPipeline> weak = pipeline;
    auto& p = *pipeline;
    const auto uploader = p.realtimeSlot.uploader;
    // These conditions make a repeated call harmless: one uploader gets at most one session and
    // one start task.
    if (!uploader || uploader->isCancelled() || uploader->sessionId() || p.realtimeSlot.startTask)
        return;
    auto service = p.realtime().shared_from_this();
    const std::optional<QString> language =
        requestedLanguage(p.app()->preferencesManager().inputLanguage());
    const QStringList keyterms = p.dictionary().keyterms();
    // A pre-warmed session is asked for by this recording's language and keyterms. When there is
    // one, no start task is stored, so key-up has nothing to wait for.
    if (auto session = service->takePreWarmedSession(language, keyterms)) {
        logDebug(QStringLiteral("Realtime session started (pre-warmed): ") + session->sessionId,
                 Logger::general());
        uploader->sessionReady(session->sessionId);
        return;
    }
    p.realtimeSlot.startTask = platform::spawnOnMainLoop(
        [weak, language, keyterms, uploader, service](platform::CancellationToken token) {
            return runRealtimeStart(weak, language, keyterms, uploader, service, token);
        },
        QStringLiteral("realtime session start"));
}

void startRealtimeSession(const std::shared_ptr<DictationPipeline>& pipeline) {
    prepareRealtimeSession(pipeline);
    openRealtimeSession(pipeline);
}

// Every fallback here ends in transcribeFromFile, or in a failed dictation when there is no file.
// The mayAct check after each wait matters because the dictation can be cancelled or time out
// meanwhile; acting then would deliver or report something the user has already left behind.
QCoro::Task<> runRealtimeRoad(std::shared_ptr<Dictation> dictation) {
    const auto& log = Logger::general();
    auto& p = dictation->pipeline();
    KeyUpValues& values = dictation->keyUp;
    DictationClientTimings waits;
    auto mark = p.env.clock->monotonic();
    // Awaited first because both ways out need it: the refine block is built from it, and the file
    // road is handed it.
    DictationInput input = co_await values.input->get();
    if (!dictation->mayAct())
        co_return;
    waits.inputWaitMs = p.elapsedMs(mark);
    const auto block = refineBlock(p, values, input);
    waits.startWaitMs = 0;

    std::optional<QString> sessionId;
    bool noSession = false;
    // No start task means that the session was up through a pre-warmed one or was never asked for,
    // so the start wait stays 0.
    if (values.startTask) {
        logDebug(QStringLiteral("Waiting for realtime session init before completing"), log);
        mark = p.env.clock->monotonic();
        const auto outcome = co_await RealtimeSessionStart::waitForStart(
            *values.startTask, values.file.has_value(), 1500ms, p.env.clock);
        if (!dictation->mayAct())
            co_return;
        if (outcome == RealtimeSessionStart::WaitOutcome::timedOut) {
            // Cancelling comes first. A start that finishes later then finds the uploader
            // cancelled and closes its session itself, while an id that is already set is closed
            // here.
            if (values.uploader) {
                values.uploader->cancel();
                if (values.uploader->sessionId())
                    p.cancelSessionInBackground(*values.uploader->sessionId());
            }
            logError(QStringLiteral("Realtime session still starting %1 ms after key-up; "
                                    "uploading the recording as a file instead")
                         .arg(1500),
                     log);
            // Keeps the code below from picking up the id of a session that was just given up.
            noSession = true;
        }
        waits.startWaitMs = p.elapsedMs(mark);
    }
    if (!noSession) {
        // The id noted at key-up comes first; the uploader's covers a session that came up during
        // the wait above.
        sessionId = values.sessionId;
        if (!sessionId && values.uploader)
            sessionId = values.uploader->sessionId();
    }
    if (!sessionId) {
        logError(QStringLiteral("Realtime session never established, falling back to "
                                "file-based transcription"),
                 log);
        if (!values.file) {
            dictation->fail(QStringLiteral("No audio data available"));
            co_return;
        }
        co_await transcribeFromFile(dictation, std::move(input));
        co_return;
    }

    mark = p.env.clock->monotonic();
    // The completion must come after the queued chunks. Sent earlier, it would close the session
    // without their audio.
    co_await drainRealtimeUploads(dictation, values.uploader);
    if (!dictation->mayAct())
        co_return;
    waits.drainWaitMs = p.elapsedMs(mark);
    // Audio given up for good would leave a hole in the transcript: the file has it all.
    if (values.uploader && values.uploader->lostUploads() > 0 && values.file) {
        // The session is of no more use once the file is transcribed instead. Without a file this
        // branch is skipped, and the completion goes on with the audio that did arrive.
        p.cancelSessionInBackground(*sessionId);
        logError(QStringLiteral("Realtime stream lost audio, falling back to file-based "
                                "transcription | lost_uploads=%1")
                     .arg(values.uploader->lostUploads()),
                 log);
        co_await transcribeFromFile(dictation, std::move(input));
        co_return;
    }
    if (values.finalChunk)
        logDebug(QStringLiteral("Including final audio chunk (%1 bytes) in /complete request")
                     .arg(values.finalChunk->size()),
                 log);

    mark = p.env.clock->monotonic();
    std::optional<RealtimeCompleteResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<RealtimeCompleteResponse> complete =
            p.realtime().completeSession(*sessionId, values.finalChunk, block, dictation->token());
        response = co_await std::move(complete);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is looked at, so a completion that was cancelled isn't reported
    // to the user as an error.
    if (!dictation->mayAct())
        co_return;
    if (failure) {
        logError(QStringLiteral("Realtime transcription failed: ") + errorText(failure), log);
        if (values.file) {
            logDebug(QStringLiteral("Falling back to file-based transcription"), log);
            co_await transcribeFromFile(dictation, std::move(input));
        } else {
            dictation->fail(errorText(failure));
        }
        co_return;
    }
    waits.completeMs = p.elapsedMs(mark);
    // The completion's time covers the refinement too, so the transcription's share is the
    // difference: 900 ms in all with 350 ms of refinement is traced as 550 ms. The floor at 0
    // covers a reported refinement longer than the measured wait.
    const qint64 refineMs = response->refine && response->refine->durationMs
                                ? roundHalfAway(*response->refine->durationMs)
                                : 0;
    p.trace.transcription(dictation->id(), QStringLiteral("realtime-complete"),
                          std::max<qint64>(0, *waits.completeMs - refineMs),
                          text::characterCount(response->text));
    p.trace.keyUpWaits(dictation->id(), waits);
    p.trace.requestID(dictation->id(), response->requestId);

    const QString textOut = text::trimmedWhitespaceAndNewlines(response->text);
    // Empty text may mean silence or a stream that went wrong. The file gets a second try at it;
    // without one the dictation ends as no speech.
    if (textOut.isEmpty()) {
        if (!values.file) {
            dictation->fail(QStringLiteral("No speech detected"));
            co_return;
        }
        logError(QStringLiteral("Realtime completion returned empty text, falling back to "
                                "file-based transcription"),
                 log);
        co_await transcribeFromFile(dictation, std::move(input));
        co_return;
    }
    // Set whenever a refinement was asked for, even if just an error came back. Left empty, it
    // tells the next step that the backend was given no refine block.
    std::optional<CombinedRefinement> combined;
    if (block)
        combined = CombinedRefinement{response->refine, response->refineError};
    co_await refineAndDeliver(dictation, textOut, std::move(input), std::move(combined));
}

} // namespace voxlet::dictation
