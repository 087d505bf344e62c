/*
 * Sends the start, chunk, complete and cancel requests of a realtime transcription session and
 * keeps one session opened in advance, so that a later dictation can skip the start request. The
 * public request methods are plain functions that log, fill in the body and hand over to a run...
 * coroutine, which refers to the API client but not to the service. preWarm leads through
 * runPreWarm to storePreWarmedSession, which puts the session into m_state; takePreWarmedSession
 * and takeForInvalidation move it out again, so one session never goes to two callers. The token
 * of the task handle in m_state tells the current pre-warm from a superseded one.
 */
#include "realtime/RealtimeStreamService.h"

#include "app/Log.h"
#include "app/Text.h"
#include "platform/async/CancellationError.h"
#include "platform/async/StartTask.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <utility>

namespace voxlet {

namespace {

using platform::logPublic;

// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
// Lines about storing, reusing and dropping pre-warmed sessions go to Logger::api() instead.
const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("RealtimeStreamService"));
    return logger;
}

// Caps how much of a transcript runComplete writes to the log.
constexpr qsizetype previewCharacters = 50;

// Sent by startSession only while the stored consent is at the current version.
QStringList speechProviders() {
    return {QStringLiteral("soniox"), QStringLiteral("elevenlabs")};
}

// A POST to `path` on the current API host with the realtime time-out; APIError::invalidURL
// when no URL can be formed.
platform::URLRequest makeRequest(const APIClient& client, const QString& path) {
    const std::optional<QUrl> url = client.endpoint(path);
    // Called inside the run... coroutines, so this exception is kept in their task and reaches the
    // caller at co_await, not at the call.
    if (!url)
        throw APIError::invalidURL();
    platform::URLRequest request;
    request.url = *url;
    request.method = "POST";
    request.timeout = RealtimeStreamService::requestTimeout;
    return request;
}

platform::URLRequest makeJsonRequest(const APIClient& client, const QString& path,
                                     const json::OrderedObject& body) {
    platform::URLRequest request = makeRequest(client, path);
    request.body = body.toJson();
    request.setHeader("Content-Type", "application/json");
    return request;
}

// Everything but the client is taken by value: the coroutine frame must own it across the
// co_await, because startSession has returned by then and references to its locals would dangle.
// The client is held by reference and has to outlive the task.
QCoro::Task<RealtimeStartResponse> runStart(APIClient& client, RealtimeStartRequest body,
                                            bool fresh, platform::CancellationToken token) {
    platform::URLRequest request =
        makeJsonRequest(client, QStringLiteral("v1/transcribe/realtime/start"), body.toJson());
    // Start is the one request that passes on a caller's choice of `fresh`; chunk, complete and
    // cancel pass false.
    RealtimeStartResponse response = co_await client.sendAuthorized<RealtimeStartResponse>(
        std::move(request), fresh, std::move(token));
    log().info("Realtime session started: {} (init_ms={})", response.sessionId,
               logPublic(response.initMs));
    co_return response;
}

QCoro::Task<RealtimeChunkResponse> runChunk(APIClient& client, QString sessionId, QByteArray audio,
                                            qint64 seq, platform::CancellationToken token) {
    platform::URLRequest request =
        makeRequest(client, QStringLiteral("v1/transcribe/realtime/chunk"));
    // The same boundary has to go into the body and the Content-Type header, or the receiver
    // cannot split the parts.
    const QString boundary = APIClient::makeMultipartBoundary();
    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("session_id"), sessionId);
    // Form fields are text, so the sequence number travels as decimal digits: 12 becomes "12". The
    // number comes from the caller; nothing here counts or checks it.
    fields.insert(QStringLiteral("chunk_seq"), QString::number(seq));
    request.body = APIClient::multipartFormBody(boundary, audio, QStringLiteral("chunk.wav"),
                                                QStringLiteral("audio/wav"), fields);
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    RealtimeChunkResponse response = co_await client.sendAuthorized<RealtimeChunkResponse>(
        std::move(request), false, std::move(token));
    log().debug("Realtime chunk sent: {} chunks, {}ms total", logPublic(response.chunksSent),
                logPublic(response.totalDurationMs));
    co_return response;
}

// A metric missing from an otherwise present record is printed as 0, so "complete=0ms" can also
// mean that no value was reported. "latency unknown" appears when the whole record is absent.
QString latencyText(const std::optional<RealtimeLatencyMetrics>& latency) {
    if (!latency)
        return QStringLiteral("latency unknown");
    return QStringLiteral("complete=%1ms, total=%2ms")
        .arg(latency->completeMs.value_or(0))
        .arg(latency->totalMs.value_or(0));
}

// A refine result wins over a refine error when both are set. The log gets just a fixed label, not
// the content of the result or the error.
QString refinementText(const RealtimeCompleteResponse& response) {
    if (response.refine)
        return QStringLiteral("refined");
    if (response.refineError)
        return QStringLiteral("refine_error");
    return QStringLiteral("not refined");
}

QCoro::Task<RealtimeCompleteResponse> runComplete(APIClient& client, RealtimeCompleteRequest body,
                                                  platform::CancellationToken token) {
    platform::URLRequest request =
        makeJsonRequest(client, QStringLiteral("v1/transcribe/realtime/complete"), body.toJson());
    // Replaces the 60 s that makeRequest has set. Left in place, that time-out would still apply
    // beside the 90 s limit on the next line.
    request.timeout = std::chrono::milliseconds::zero();
    request.resourceTimeout = RealtimeStreamService::completionTimeout;
    RealtimeCompleteResponse response = co_await client.sendAuthorized<RealtimeCompleteResponse>(
        std::move(request), false, std::move(token));
    // The preview is passed without logPublic, as session ids are, because it is the user's
    // dictated text. The "..." is part of the format and so also follows a text shorter than the
    // cap.
    log().info("Realtime session complete: \"{}...\" ({}, {})",
               text::truncateToCharacters(response.text, previewCharacters),
               logPublic(latencyText(response.latency)), logPublic(refinementText(response)));
    co_return response;
}

// Both catch clauses turn an exception, a cancellation included, into a log line.
// startBackgroundCancel relies on this, as nobody awaits its task to receive an error.
QCoro::Task<> runCancel(APIClient& client, QString sessionId, platform::CancellationToken token) {
    // Stays null when the request succeeds; the catch clauses fill it, and the null test at the
    // end picks the log line.
    QString failure;
    try {
        const CancelSessionRequest body{sessionId};
        platform::URLRequest request =
            makeRequest(client, QStringLiteral("v1/transcribe/realtime/cancel"));
        // This body serialises through QJsonDocument, whereas makeJsonRequest takes a
        // json::OrderedObject, so the body and its header are set by hand here.
        request.body = QJsonDocument(body.toJson()).toJson(QJsonDocument::Compact);
        request.setHeader("Content-Type", "application/json");
        co_await client.sendAuthorized<CancelSessionResponse>(std::move(request), false,
                                                              std::move(token));
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure.isNull())
        log().info("Realtime session cancelled: {}", sessionId);
    else
        log().error("Realtime session cancel failed: {}: {}", sessionId, logPublic(failure));
}

// An already completed task, which lets closePreWarmedSession return something awaitable when
// there is nothing to cancel.
QCoro::Task<> finished() {
    co_return;
}

// QChar::isLetter would also accept letters outside ASCII, such as "é", which must not pass as
// part of a language code.
bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// "auto" is wording for log messages; the request itself carries the empty optional.
QString languageText(const std::optional<QString>& language) {
    return language.value_or(QStringLiteral("auto"));
}

} // namespace

std::shared_ptr<RealtimeStreamService> RealtimeStreamService::create(APIClient& apiClient) {
    return create(apiClient, Dependencies{});
}

std::shared_ptr<RealtimeStreamService> RealtimeStreamService::create(APIClient& apiClient,
                                                                     Dependencies deps) {
    // The constructor is private, so std::make_shared cannot reach it. The shared_ptr made here is
    // also what gives preWarm a usable weak_from_this().
    return std::shared_ptr<RealtimeStreamService>(
        new RealtimeStreamService(apiClient, std::move(deps)));
}

RealtimeStreamService::RealtimeStreamService(APIClient& apiClient, Dependencies deps)
    : m_apiClient(apiClient), m_deps(std::move(deps)) {}

RealtimeStreamService::~RealtimeStreamService() {
    // A pre-warm still under way ends with its request instead of opening a session nobody
    // would cancel.
    std::optional<platform::TaskHandle> task =
        m_state.withLock([](PreWarmState& state) { return std::exchange(state.task, {}); });
    if (task)
        task->cancel();
}

RealtimeStreamService::LanguageSource RealtimeStreamService::liveLanguages() {
    return [] { return QLocale::system().uiLanguages(); };
}

QCoro::Task<RealtimeStartResponse>
RealtimeStreamService::startSession(std::optional<QString> language, QStringList keyterms,
                                    std::optional<QString> uiLanguage, StartConnection connection,
                                    platform::CancellationToken token) {
    // Has to come before the moves below, which empty these arguments. Just the number of key
    // terms is logged, not the terms.
    log().info("Starting realtime session | language={} keyterms={} ui_language={}",
               languageText(language), logPublic(keyterms.size()),
               uiLanguage.value_or(QStringLiteral("none")));
    RealtimeStartRequest body;
    body.language = std::move(language);
    // An empty list leaves the field unset instead of sending an empty list.
    if (!keyterms.isEmpty())
        body.keyterms = std::move(keyterms);
    body.uiLanguage = std::move(uiLanguage);
    // Without current consent the session is still started, but the request names no speech
    // providers. The version is read at each call, so a changed consent counts from the next start
    // on.
    if (m_deps.consent.version() == CloudProcessingConsentStore::currentVersion)
        body.speechProviders = speechProviders();
    return runStart(m_apiClient, std::move(body), connection == StartConnection::fresh,
                    std::move(token));
}

QCoro::Task<RealtimeChunkResponse>
RealtimeStreamService::sendChunk(QString sessionId, QByteArray audio, qint64 seq,
                                 platform::CancellationToken token) {
    return runChunk(m_apiClient, std::move(sessionId), std::move(audio), seq, std::move(token));
}

QCoro::Task<RealtimeCompleteResponse>
RealtimeStreamService::completeSession(QString sessionId, std::optional<QByteArray> finalAudio,
                                       std::optional<RealtimeCompleteRefineRequest> refine,
                                       platform::CancellationToken token) {
    // Counts the raw bytes, before base64 makes them longer.
    const QString audioText =
        finalAudio ? QStringLiteral(" (with %1 bytes final audio)").arg(finalAudio->size())
                   : QString();
    log().info("Completing realtime session: {}{} refine_requested={}", sessionId,
               logPublic(audioText), logPublic(refine.has_value()));
    RealtimeCompleteRequest body;
    body.sessionId = std::move(sessionId);
    // Base64 turns every 3 bytes into 4 characters, so 3000 bytes of audio add 4000 characters to
    // the JSON body. Audio that is present but empty still sets the field; an absent optional
    // leaves it unset.
    if (finalAudio)
        body.finalAudioBase64 = QString::fromLatin1(finalAudio->toBase64());
    body.refine = std::move(refine);
    return runComplete(m_apiClient, std::move(body), std::move(token));
}

QCoro::Task<> RealtimeStreamService::cancelSession(QString sessionId,
                                                   platform::CancellationToken token) {
    log().info("Cancelling realtime session: {}", sessionId);
    return runCancel(m_apiClient, std::move(sessionId), std::move(token));
}

void RealtimeStreamService::preWarm(std::optional<QString> language, QStringList keyterms) {
    // Returns before touching m_state, so a running pre-warm and a stored session stay as they
    // are.
    if (m_deps.consent.version() != CloudProcessingConsentStore::currentVersion)
        return;
    // Cancels the earlier pre-warm before the new one is spawned. A session already stored is left
    // alone and can still be taken until storePreWarmedSession replaces it.
    m_state.withLock([](PreWarmState& state) {
        if (state.task)
            state.task->cancel();
    });
    // Captures a weak pointer so that a waiting pre-warm does not keep the service alive. The
    // arguments are copied into runPreWarm's own parameters, so its frame does not depend on this
    // closure.
    auto body = [weak = weak_from_this(), language = std::move(language),
                 keyterms = std::move(keyterms)](platform::CancellationToken token) {
        return runPreWarm(weak, language, keyterms, std::move(token));
    };
    platform::TaskHandle handle =
        platform::spawnOnMainLoop(std::move(body), QStringLiteral("realtime pre-warm"));
    // From here on the new handle's token marks the current pre-warm. The old handle is moved out
    // so that it is destroyed after the lock is released.
    std::optional<platform::TaskHandle> previous = m_state.withLock(
        [&handle](PreWarmState& state) { return std::exchange(state.task, handle); });
}

QCoro::Task<> RealtimeStreamService::runPreWarm(std::weak_ptr<RealtimeStreamService> weak,
                                                std::optional<QString> language,
                                                QStringList keyterms,
                                                platform::CancellationToken token) {
    std::shared_ptr<RealtimeStreamService> service = weak.lock();
    if (!service)
        co_return;
    const std::optional<QString> uiLanguage =
        normalizedLanguageCode(service->m_deps.preferredLanguages());
    std::optional<RealtimeStartResponse> response;
    QString failure;
    try {
        // Language, terms and token are copied, not moved, because storePreWarmedSession needs
        // them once the answer is in.
        QCoro::Task<RealtimeStartResponse> start =
            service->startSession(language, keyterms, uiLanguage, StartConnection::shared, token);
        // Gives up ownership before the wait. Otherwise this coroutine would keep the service
        // alive until the answer came, and the destructor could not run to cancel the request. The
        // started task needs only the API client.
        service.reset();
        response = co_await std::move(start);
    } catch (const platform::CancellationError&) {
        // A cancelled pre-warm is an expected end, so it leaves no failure line.
        co_return;
    } catch (const std::exception& error) {
        failure = platform::localizedDescriptionOf(error);
    }
    if (!response) {
        logDebug(QStringLiteral("Pre-warm session failed (non-critical): ") + failure,
                 Logger::api());
        co_return;
    }
    service = weak.lock();
    if (!service)
        co_return;
    if (!service->storePreWarmedSession(*response, language, keyterms, token)) {
        // Invalidated or superseded while the answer was on its way: that session must not be
        // reused, so it is closed on the backend.
        service->startBackgroundCancel(response->sessionId);
        co_return;
    }
    Logger::api().info("Pre-warmed realtime session: {} (init_ms={})", response->sessionId,
                       logPublic(response->initMs));
}

bool RealtimeStreamService::storePreWarmedSession(const RealtimeStartResponse& response,
                                                  const std::optional<QString>& language,
                                                  const QStringList& keyterms,
                                                  const platform::CancellationToken& token) {
    // Both clocks are read before the lock is taken. The monotonic reading decides expiry, so a
    // change of the system time cannot make a session look older or younger.
    PreWarmedSession fresh{response, language, keyterms, m_deps.clock->now(),
                           m_deps.clock->monotonic()};
    std::optional<PreWarmedSession> replaced;
    const bool stored = m_state.withLock([&](PreWarmState& state) {
        // Refuses the session in three cases: an invalidation emptied the task, a later preWarm
        // put its own handle there, or this token was cancelled. Check and store share one lock,
        // so an invalidation cannot slip in between them.
        if (!state.task || !(state.task->token() == token) || token.isCancelled())
            return false;
        replaced = std::exchange(state.session, std::move(fresh));
        return true;
    });
    // The replaced session can no longer be taken by anyone, so it is closed on the backend, after
    // the lock is released.
    if (replaced) {
        startBackgroundCancel(replaced->response.sessionId);
        Logger::api().debug("Cancelled replaced pre-warmed session: {}",
                            replaced->response.sessionId);
    }
    return stored;
}

std::optional<RealtimeStartResponse>
RealtimeStreamService::takePreWarmedSession(const std::optional<QString>& language,
                                            const QStringList& keyterms) {
    // Takes the session out before judging it, so two callers at once cannot both get it and a
    // rejected one is not offered again. The task is not touched: a pre-warm still running can
    // store its session later.
    const std::optional<PreWarmedSession> taken = m_state.withLock(
        [](PreWarmState& state) { return std::exchange(state.session, std::nullopt); });
    if (!taken)
        return std::nullopt;
    const QString& id = taken->response.sessionId;
    // The limit itself still counts as valid: at exactly 10000 ms the session is reused, at 10001
    // ms it is dropped.
    if (m_deps.clock->monotonic() - taken->storedAtAge > maxPreWarmAge) {
        Logger::api().debug("Pre-warmed session expired, discarding: {}", id);
        startBackgroundCancel(id);
        return std::nullopt;
    }
    // Two empty optionals match, but automatic against "en" does not and is logged as "auto vs
    // en".
    if (taken->language != language) {
        discard(*taken, QStringLiteral("Pre-warmed session language mismatch (") +
                            languageText(taken->language) + QStringLiteral(" vs ") +
                            languageText(language) + QStringLiteral("), discarding"));
        return std::nullopt;
    }
    // The comparison respects order: the terms a, b do not match b, a, and the message then reads
    // "2 vs 2 terms".
    if (taken->keyterms != keyterms) {
        discard(*taken, QStringLiteral("Pre-warmed session dictionary mismatch (%1 vs %2 terms), "
                                       "discarding")
                            .arg(taken->keyterms.size())
                            .arg(keyterms.size()));
        return std::nullopt;
    }
    // The cast drops the fraction, so an age of 9.9 s is logged as 9.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(m_deps.clock->monotonic() -
                                                                      taken->storedAtAge);
    Logger::api().info("Reusing pre-warmed session: {} (age={}s)", id, logPublic(age.count()));
    return taken->response;
}

// Serves the two mismatch cases. Expiry does its own logging because its line carries the session
// id as a separate argument.
void RealtimeStreamService::discard(const PreWarmedSession& session, const QString& message) {
    logDebug(message, Logger::api());
    startBackgroundCancel(session.response.sessionId);
}

// Does not wait for the backend; closePreWarmedSession is the variant to await. A second call in a
// row finds nothing stored and sends nothing.
void RealtimeStreamService::invalidatePreWarmedSession() {
    const std::optional<QString> id = takeForInvalidation();
    if (!id)
        return;
    startBackgroundCancel(*id);
    Logger::api().debug("Invalidated pre-warmed session: {}", *id);
}

QCoro::Task<> RealtimeStreamService::closePreWarmedSession() {
    const std::optional<QString> id = takeForInvalidation();
    if (!id)
        return finished();
    // The cancel is created here and handed to the caller, not to startBackgroundCancel, so the
    // session gets a single cancel request.
    QCoro::Task<> cancel = cancelSession(*id);
    Logger::api().debug("Invalidated pre-warmed session: {}", *id);
    return cancel;
}

// Handles both ways of invalidating. An empty result means that no session was stored, even if a
// running pre-warm was cancelled.
std::optional<QString> RealtimeStreamService::takeForInvalidation() {
    std::optional<platform::TaskHandle> task;
    std::optional<PreWarmedSession> session;
    // Task and session are cleared in one step. A pre-warm whose answer has already arrived then
    // fails the check in storePreWarmedSession and closes its session itself. The old values move
    // to the locals above and are destroyed outside the lock.
    m_state.withLock([&](PreWarmState& state) {
        if (state.task)
            state.task->cancel();
        task = std::exchange(state.task, std::nullopt);
        session = std::exchange(state.session, std::nullopt);
    });
    if (!session)
        return std::nullopt;
    return session->response.sessionId;
}

// For callers that do not wait: the outcome shows up only in the log.
void RealtimeStreamService::startBackgroundCancel(const QString& sessionId) {
    // The cancel holds only the backend client, so it runs to its end even when this service
    // goes first; it never throws.
    platform::startTask(cancelSession(sessionId), QStringLiteral("realtime session cancel"));
}

// Looks at the first identifier alone; if that is unusable, the result is empty and later entries
// are not tried. "en-US" and "en_GB" give "en", "zh-Hans-CN" gives "zh".
std::optional<QString>
RealtimeStreamService::normalizedLanguageCode(const QStringList& identifiers) {
    if (identifiers.isEmpty())
        return std::nullopt;
    QString code = identifiers.first();
    // Finds the first hyphen or underscore, since identifiers may use either. With "de" the result
    // is -1 and the whole text is kept.
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    if (cut >= 0)
        code.truncate(cut);
    code = code.toLower();
    // Rejects "C", with one letter, and the empty text left when an identifier begins with a
    // separator.
    if (code.size() < 2 || code.size() > 3)
        return std::nullopt;
    for (const QChar c : code)
        if (!isAsciiLetter(c))
            return std::nullopt;
    return code;
}

} // namespace voxlet
