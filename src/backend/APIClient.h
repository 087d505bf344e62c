#pragma once

#include "backend/APIError.h"
#include "backend/ApiHostSelector.h"
#include "backend/JsonCoding.h"
#include "backend/SwappableURLSession.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SystemInfo.h"
#include "platform/async/Lifetime.h"
#include "platform/network/URLSession.h"

#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

// The token calls of the accounts subsystem, wired by the composition root. Both async calls
// throw the accounts errors, which reach the caller of a request unchanged.
struct AccessTokenSource {
    // Refreshes only when the stored token expires soon.
    std::function<QCoro::Task<>()> ensureValidAccessToken;
    std::function<QCoro::Task<>()> forceRefreshAccessToken;
    // The stored access token, read on the main thread (the credential store answers
    // asynchronously).
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
};

// The four identification headers, computed once per process for the live client.
struct ClientIdentity {
    QString platform = QStringLiteral("macos");
    QString version;
    QString deviceModel;
    QString osVersion;

    static ClientIdentity make(const platform::BundleInfo& bundle,
                               const platform::SystemInfo& system);
    static const ClientIdentity& live();
};

// The timings of one finished dictation, reported by the pipeline.
struct DictationTelemetryRequest {
    QStringList requestIds;
    qint64 clientTotalMs = 0;
    std::optional<QJsonObject> clientTimings;

    // "request_ids", "client_total_ms", "client_timings" (left out when absent).
    QByteArray toJson() const;
    bool operator==(const DictationTelemetryRequest&) const = default;
};

// The one HTTP client of the backend: identification headers, bearer token, one
// refresh-and-retry after 401, status mapping to APIError, logged decoding failures and a host
// re-probe after a transport failure. Used on the main thread. Whole-exchange limits run on its
// clock. A request still running when the client goes ends with a cancelled network error and
// touches the client no more.
class APIClient {
public:
    using UptimeSource = std::function<std::chrono::nanoseconds()>;

    explicit APIClient(
        AccessTokenSource tokens,
        std::shared_ptr<ApiHostSelector> hostSelector = ApiHostSelector::shared(),
        ClientIdentity identity = ClientIdentity::live(),
        std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
        UptimeSource uptime = [] { return platform::SystemInfo::live().uptime(); });

    SwappableURLSession& sessions() { return m_sessions; }
    ApiHostSelector& hostSelector() const { return *m_hostSelector; }
    // The active host's base URL followed by `path` ("v1/..."); none when not a valid URL.
    std::optional<QUrl> endpoint(const QString& path) const;

    void applyClientHeaders(platform::URLRequest& request) const;

    // The road of every typed call: the answer decoded as `Response` (a record with
    // `static Response fromJson(const QJsonObject&)` throwing DecodingError). Cancelling
    // `token` aborts the exchange, and under a cancelled token nothing is sent: either way the
    // call throws APIError::networkError wrapping a `cancelled` URLError.
    template <typename Response>
    QCoro::Task<Response> sendAuthorized(platform::URLRequest request, bool freshConnection = false,
                                         platform::CancellationToken token = {}) {
        const platform::DataAndResponse answer = co_await authorizedRoad(
            std::move(request), freshConnection, Attempt::Shared, std::move(token));
        co_return decodeLogged<Response>(answer);
    }
    // The same road, only status-checked.
    QCoro::Task<platform::DataAndResponse> sendAuthorizedData(platform::URLRequest request);
    // A POST of a JSON body on the road, without a status check; transport errors are thrown
    // as platform::URLError.
    QCoro::Task<platform::DataAndResponse> postJSON(const QString& urlString, QByteArray body);

    // One transport attempt; throws APIError::networkError.
    QCoro::Task<platform::DataAndResponse> sendRequest(platform::URLRequest request,
                                                       bool freshConnection);

    static void checkStatus(const platform::URLResponse& response);

    template <typename Response>
    static Response decodeLogged(const platform::DataAndResponse& answer) {
        checkStatus(answer.response);
        try {
            return Response::fromJson(json::parseObject(answer.data));
        } catch (const DecodingError& error) {
            logDecodingFailure(error, answer.data);
            throw APIError::decodingError(error);
        }
    }

    // Opens the connection and refreshes the token ahead of a dictation; returns at once and
    // never fails (at most one request per 20 seconds).
    void warmUp(const QString& reason);
    // Never throws; the outcome is only logged.
    QCoro::Task<> sendDictationTelemetry(DictationTelemetryRequest record);

    // "multipart/form-data" body: the fields, the file part "file", and the closing line.
    static QByteArray multipartFormBody(const QString& boundary, const QByteArray& fileData,
                                        const QString& filename, const QString& mimeType,
                                        const std::optional<QMap<QString, QString>>& fields);
    // "Boundary-" + a new upper-case UUID.
    static QString makeMultipartBoundary();

private:
    enum class Attempt { Shared, Fresh, DirectUnwrapped };

    QCoro::Task<platform::DataAndResponse> authorizedRoad(platform::URLRequest request,
                                                          bool freshConnection,
                                                          Attempt attempt = Attempt::Shared,
                                                          platform::CancellationToken token = {});
    QCoro::Task<platform::DataAndResponse> attempt(platform::URLRequest request, Attempt attempt,
                                                   platform::CancellationToken token = {});
    QCoro::Task<> runWarmUp(platform::URLRequest request, QString reason);
    static void logDecodingFailure(const DecodingError& error, const QByteArray& data);
    static void probeAfter(ApiHostSelector& hostSelector, const platform::URLError& error);

    AccessTokenSource m_tokens;
    std::shared_ptr<ApiHostSelector> m_hostSelector;
    ClientIdentity m_identity;
    std::shared_ptr<platform::Clock> m_clock;
    UptimeSource m_uptime;
    SwappableURLSession m_sessions;

    std::mutex m_warmUpMutex;
    std::optional<double> m_lastWarmUptime; // guarded by m_warmUpMutex
    platform::Lifetime m_lifetime;
};

} // namespace voxlet
