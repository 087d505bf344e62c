/*
 * Sends requests to the backend with client headers and a bearer token, and turns failures into
 * the client's error types. Authorized calls pass through authorizedRoad(), which gets a token,
 * calls attempt() for the exchange, and repeats it once after a 401. Status checks come afterwards
 * and are left to the callers, since telemetry wants the answer whatever its status. Coroutines
 * here can outlive the client, so they copy what they need before waiting and check the lifetime
 * before touching members again. Warm-up and telemetry use the same path but only log their
 * outcome.
 */
#include "backend/APIClient.h"

#include "app/Log.h"
#include "platform/async/StartTask.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QUuid>

namespace voxlet {

namespace {

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(), QStringLiteral("APIClient"));
    return logger;
}

constexpr double warmUpThrottleSeconds = 20;

} // namespace

// An empty version or a missing hardware model becomes "unknown", so neither header is sent empty.
ClientIdentity ClientIdentity::make(const platform::BundleInfo& bundle,
                                    const platform::SystemInfo& system) {
    ClientIdentity identity;
    const QString version = bundle.shortVersion();
    identity.version = version.isEmpty() ? QStringLiteral("unknown") : version;
    identity.deviceModel = system.hardwareModel().value_or(QStringLiteral("unknown"));
    identity.osVersion = system.operatingSystemVersion().toString();
    return identity;
}

const ClientIdentity& ClientIdentity::live() {
    static const ClientIdentity identity =
        make(platform::BundleInfo::main(), platform::SystemInfo::live());
    return identity;
}

QByteArray DictationTelemetryRequest::toJson() const {
    json::OrderedObject object;
    object.add(QStringLiteral("request_ids"), QJsonArray::fromStringList(requestIds));
    object.add(QStringLiteral("client_total_ms"), QJsonValue(clientTotalMs));
    if (clientTimings)
        object.add(QStringLiteral("client_timings"), *clientTimings);
    return object.toJson();
}

APIClient::APIClient(AccessTokenSource tokens, std::shared_ptr<ApiHostSelector> hostSelector,
                     ClientIdentity identity, std::shared_ptr<platform::Clock> clock,
                     UptimeSource uptime)
    : m_tokens(std::move(tokens)), m_hostSelector(std::move(hostSelector)),
      m_identity(std::move(identity)), m_clock(std::move(clock)), m_uptime(std::move(uptime)) {}

std::optional<QUrl> APIClient::endpoint(const QString& path) const {
    // Plain concatenation: no slash is added, so the base URL must end in one and `path` must not
    // start with one.
    const QUrl url(m_hostSelector->currentAPIBaseURL() + path, QUrl::StrictMode);
    // Without a scheme, "v1/warm" alone is still a valid QUrl, but a relative one; hence the
    // checks beyond isValid().
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void APIClient::applyClientHeaders(platform::URLRequest& request) const {
    request.setHeader("X-Client-Platform", m_identity.platform.toUtf8());
    request.setHeader("X-Client-Version", m_identity.version.toUtf8());
    request.setHeader("X-Device-Model", m_identity.deviceModel.toUtf8());
    request.setHeader("X-OS-Version", m_identity.osVersion.toUtf8());
}

// Static and given the selector, because attempt() calls it after a wait, when the client may
// already be gone.
void APIClient::probeAfter(ApiHostSelector& hostSelector, const platform::URLError& error) {
    if (ApiHostSelector::isTransportFailure(error) && hostSelector.isArmed())
        hostSelector.probeHosts(QStringLiteral("transport failure"));
}

// Adds neither token nor client headers and does not retry; the caller gets the answer with its
// status unchecked.
QCoro::Task<platform::DataAndResponse> APIClient::sendRequest(platform::URLRequest request,
                                                              bool freshConnection) {
    co_return co_await attempt(std::move(request),
                               freshConnection ? Attempt::Fresh : Attempt::Shared);
}

QCoro::Task<platform::DataAndResponse>
APIClient::attempt(platform::URLRequest request, Attempt kind, platform::CancellationToken token) {
    // Checked before a session is chosen: nothing is sent, and no host probe follows. The error
    // takes the same form as a transport error of this kind of attempt.
    if (token.isCancelled()) {
        if (kind == Attempt::DirectUnwrapped)
            throw platform::URLError::cancelled();
        throw APIError::networkError(platform::URLError::cancelled());
    }
    // A fresh connection gets a session of its own, released when this attempt ends.
    platform::NetworkSession session =
        kind == Attempt::Fresh ? platform::makeNetworkSession() : m_sessions.current();
    // An exchange without a whole-exchange limit of its own ends within 60 seconds, whatever
    // its inactivity limit. The limit runs on the client's clock.
    if (!request.resourceTimeout)
        request.resourceTimeout = std::chrono::seconds(60);
    // Held locally because both are used during or after the exchange, when the members may no
    // longer exist.
    const std::shared_ptr<ApiHostSelector> hostSelector = m_hostSelector;
    const std::shared_ptr<platform::Clock> clock = m_clock;
    std::optional<platform::URLError> failure;
    try {
        co_return co_await platform::dataTask(std::move(session), std::move(request),
                                              std::move(token), *clock);
    } catch (const platform::URLError& error) {
        failure = error;
    }
    // Probes before throwing, so both error forms trigger it. The failed request itself is not
    // sent again to another host.
    probeAfter(*hostSelector, *failure);
    if (kind == Attempt::DirectUnwrapped)
        throw *failure;
    throw APIError::networkError(*failure);
}

QCoro::Task<platform::DataAndResponse>
APIClient::authorizedRoad(platform::URLRequest request, bool freshConnection, Attempt kind,
                          platform::CancellationToken cancellation) {
    // Only a shared attempt turns into a fresh one; DirectUnwrapped keeps its kind, and with it
    // its unwrapped errors.
    if (kind == Attempt::Shared && freshConnection)
        kind = Attempt::Fresh;
    // Set once on the request, which both attempts then copy, so the retry carries the same
    // headers.
    applyClientHeaders(request);

    // The frame keeps its own copies: the client may go while this waits.
    const auto alive = m_lifetime.watch();
    const AccessTokenSource tokens = m_tokens;
    const std::shared_ptr<platform::Clock> clock = m_clock;
    // To be called after the last wait and directly before attempt(), which reads members. Once
    // the client is gone it throws the cancelled error in the form that fits `kind`.
    const auto goneUnlessAlive = [&alive, kind] {
        if (alive)
            return;
        if (kind == Attempt::DirectUnwrapped)
            throw platform::URLError::cancelled();
        throw APIError::networkError(platform::URLError::cancelled());
    };

    // Times the token check alone; reading the token afterwards is not counted.
    const auto noted = clock->monotonic();
    co_await tokens.ensureValidAccessToken();
    const qint64 waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - noted).count();
    // Whole milliseconds, cut off: 0.4 ms counts as 0 and sends no header, 12.7 ms sends "12".
    if (waitedMs > 0)
        request.setHeader("X-Token-Refresh-Ms", QByteArray::number(waitedMs));

    const std::optional<QString> token = co_await tokens.accessToken();
    // With no stored token the request still goes out, just without this header.
    if (token)
        request.setHeader("Authorization", "Bearer " + token->toUtf8());

    goneUnlessAlive();
    // `request` is copied, not moved, because the retry needs its body and headers again.
    platform::DataAndResponse answer = co_await attempt(request, kind, cancellation);
    // An answer without an HTTP status never equals 401 and is returned as it is.
    if (answer.response.statusCode == 401) {
        log().error("Received 401, attempting token refresh and retry");
        // An error of the forced refresh reaches the caller in place of the 401 answer.
        co_await tokens.forceRefreshAccessToken();
        const std::optional<QString> refreshed = co_await tokens.accessToken();
        if (refreshed)
            request.setHeader("Authorization", "Bearer " + refreshed->toUtf8());
        goneUnlessAlive();
        // This second answer is final: another 401 is returned as it is, and checkStatus() then
        // makes it an unauthorized error for callers that use it.
        answer = co_await attempt(request, kind, cancellation);
    }
    co_return answer;
}

QCoro::Task<platform::DataAndResponse> APIClient::sendAuthorizedData(platform::URLRequest request) {
    platform::DataAndResponse answer = co_await authorizedRoad(std::move(request), false);
    checkStatus(answer.response);
    co_return answer;
}

QCoro::Task<platform::DataAndResponse> APIClient::postJSON(const QString& urlString,
                                                           QByteArray body) {
    const QUrl url(urlString, QUrl::StrictMode);
    // Refused before any token work, so a bad URL costs no refresh.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw APIError::invalidURL();
    platform::URLRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = std::chrono::seconds(60);
    request.body = std::move(body);
    request.setHeader("Content-Type", "application/json");
    // DirectUnwrapped uses the shared session but throws the plain URLError. Errors from the token
    // calls pass through unchanged as well.
    co_return co_await authorizedRoad(std::move(request), false, Attempt::DirectUnwrapped);
}

void APIClient::checkStatus(const platform::URLResponse& response) {
    // An answer without an HTTP status counts as accepted.
    if (!response.statusCode)
        return;
    const int status = *response.statusCode;
    // Any other status throws, those below 400 included: 304 becomes a server error with status
    // 304.
    if (status >= 200 && status <= 299)
        return;
    if (status == 401)
        throw APIError::unauthorized();
    throw APIError::serverError(status, httpReasonPhrase(status));
}

void APIClient::logDecodingFailure(const DecodingError& error, const QByteArray& data) {
    log().error("Decoding failed: {}", error.localizedDescription());
    // Binary data is left out, since fromUtf8() would fill the log with replacement characters.
    if (QByteArrayView(data).isValidUtf8())
        log().error("Raw response: {}", QString::fromUtf8(data));
}

void APIClient::warmUp(const QString& reason) {
    // Runs on each call, also on those the throttle below turns away.
    m_hostSelector->checkFallbackLapse();
    const double now = std::chrono::duration<double>(m_uptime()).count();
    {
        std::lock_guard lock(m_warmUpMutex);
        // With the last warm-up at 100 s, a call at 115 s returns and one at 120 s goes ahead. The
        // first condition lets a call through when the uptime reads lower than the stored one,
        // which would otherwise give a negative difference and block it.
        if (m_lastWarmUptime && *m_lastWarmUptime <= now &&
            now - *m_lastWarmUptime < warmUpThrottleSeconds)
            return;
        // Stamped before the request is built, so an invalid URL or a failed warm-up also uses up
        // the 20 seconds.
        m_lastWarmUptime = now;
    }
    const std::optional<QUrl> url = endpoint(QStringLiteral("v1/warm"));
    if (!url)
        return;
    platform::URLRequest request;
    request.url = *url;
    request.method = "GET";
    request.timeout = std::chrono::seconds(10);
    // The task is started without being awaited; runWarmUp() catches what the request throws.
    platform::startTask(runWarmUp(std::move(request), reason), QStringLiteral("warm-up"));
}

QCoro::Task<> APIClient::runWarmUp(platform::URLRequest request, QString reason) {
    // Copied because the elapsed time is read after the wait, when the client may be gone.
    const std::shared_ptr<platform::Clock> clock = m_clock;
    const auto started = clock->monotonic();
    QString failure;
    try {
        co_await sendAuthorizedData(std::move(request));
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A null text means nothing was thrown. The test is isNull(), so an empty but non-null
    // description still counts as a failure.
    if (failure.isNull()) {
        const qint64 elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - started)
                .count();
        logDebug(QStringLiteral("Warm-up done (") + reason + QStringLiteral(", ") +
                     QString::number(elapsed) + QStringLiteral(" ms)"),
                 Logger::api());
    } else {
        logDebug(QStringLiteral("Warm-up failed, ignored (") + reason + QStringLiteral("): ") +
                     failure,
                 Logger::api());
    }
}

QCoro::Task<> APIClient::sendDictationTelemetry(DictationTelemetryRequest record) {
    const QString url =
        m_hostSelector->currentAPIBaseURL() + QStringLiteral("v1/telemetry/dictation");
    QString failure;
    // Logged as -1 when the answer carries no HTTP status.
    int status = -1;
    try {
        // postJSON() checks no status, so an answer of 500 is logged as sent with status=500; only
        // a thrown error leads to the failure line.
        const platform::DataAndResponse answer = co_await postJSON(url, record.toJson());
        status = answer.response.statusCode.value_or(-1);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure.isNull())
        logDebug(QStringLiteral("Dictation telemetry sent | status=") + QString::number(status) +
                     QStringLiteral(" client_total_ms=") + QString::number(record.clientTotalMs) +
                     QStringLiteral(" ids=") + QString::number(record.requestIds.size()),
                 Logger::api());
    else
        logDebug(QStringLiteral("Dictation telemetry failed, ignored: ") + failure, Logger::api());
}

// With boundary "B", each part opens with the line "--B" and the body ends with "--B--". Every
// line break is CRLF, as the multipart format requires.
QByteArray APIClient::multipartFormBody(const QString& boundary, const QByteArray& fileData,
                                        const QString& filename, const QString& mimeType,
                                        const std::optional<QMap<QString, QString>>& fields) {
    const QByteArray crlf = "\r\n";
    const QByteArray marker = "--" + boundary.toUtf8();
    QByteArray body;
    // Fields come in key order, since QMap is sorted. An empty map gives the same body as none.
    if (fields) {
        for (auto it = fields->constBegin(); it != fields->constEnd(); ++it) {
            body += marker + crlf;
            body +=
                "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"" + crlf + crlf;
            body += it.value().toUtf8() + crlf;
        }
    }
    body += marker + crlf;
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + filename.toUtf8() +
            "\"" + crlf;
    body += "Content-Type: " + mimeType.toUtf8() + crlf + crlf;
    body += fileData;
    // This line break belongs to the delimiter that follows, not to the file, whose bytes go in
    // unchanged.
    body += crlf;
    body += marker + "--" + crlf;
    return body;
}

// The random UUID makes it practically impossible for the delimiter to occur inside the file data.
// toUpper() applies to the UUID alone, so the prefix keeps its case.
QString APIClient::makeMultipartBoundary() {
    return QStringLiteral("Boundary-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace voxlet
