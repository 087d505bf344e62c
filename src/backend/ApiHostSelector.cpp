/*
 * Keeps one of two base URLs active and changes it on the result of health probes. A wish to probe
 * passes beginProbeCycle(), which admits one cycle at a time and fixes the order of the hosts;
 * runCycle() then tries them as a coroutine and records the first healthy one in m_state and, in
 * most cases, in the user defaults, which the constructor reads back. After construction m_state
 * is touched only under m_mutex, and that lock is never held across a co_await.
 */
#include "backend/ApiHostSelector.h"

#include "app/Log.h"
#include "backend/APIError.h"
#include "platform/BundleInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cmath>

namespace voxlet {

namespace {

constexpr qint64 probeThrottleSeconds = 30;
constexpr qint64 fallbackStickinessSeconds = 3600;

// Seconds from `from` to `to`, negative when `to` is earlier.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    // The division is done in double, so 29999 ms gives 29.999 and still counts as inside the
    // 30-second throttle.
    return double(from.msecsTo(to)) / 1000.0;
}

// A stored stamp as a date; one far out of range is held at a far date, so that differences
// to now cannot overflow (and it has lapsed).
std::optional<QDateTime> dateFromSeconds(double seconds) {
    // NaN would pass through std::clamp and has no integer value, so it becomes a missing stamp,
    // which lapsedLocked() counts as lapsed.
    if (std::isnan(seconds))
        return std::nullopt;
    constexpr double limitMs = 4e18;
    // The bound lies below the qint64 maximum of about 9.2e18, so the cast is defined even for an
    // infinite input.
    const double ms = std::clamp(seconds * 1000.0, -limitMs, limitMs);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

} // namespace

ApiHostSelector::ApiHostSelector(QString primary, QString fallback,
                                 std::shared_ptr<platform::UserDefaults> defaults,
                                 std::function<QDateTime()> now, Fetch fetch)
    : m_primary(std::move(primary)), m_fallback(std::move(fallback)),
      m_defaults(std::move(defaults)), m_now(std::move(now)), m_fetch(std::move(fetch)) {
    m_state.active = m_primary;
    const std::optional<QString> stored = m_defaults->string(QString::fromLatin1(hostKey));
    // A stored host counts only if it equals the present fallback; a URL saved under other build
    // settings is ignored. Without a stamp chosenAt stays empty, and the next probe tries the
    // primary first.
    if (stored && *stored == m_fallback) {
        m_state.active = m_fallback;
        if (m_defaults->object(QString::fromLatin1(chosenAtKey)).isValid())
            m_state.chosenAt =
                dateFromSeconds(m_defaults->doubleValue(QString::fromLatin1(chosenAtKey)));
    }
}

const std::shared_ptr<ApiHostSelector>& ApiHostSelector::shared() {
    // A function-local static is built once even when several threads arrive together.
    static const std::shared_ptr<ApiHostSelector> selector = [] {
        const platform::BundleInfo& bundle = platform::BundleInfo::main();
        return std::make_shared<ApiHostSelector>(
            bundle.infoValue(QStringLiteral("VoxletAPIPrimaryBaseURL")).value_or(QString()),
            bundle.infoValue(QStringLiteral("VoxletAPIFallbackBaseURL")).value_or(QString()),
            platform::UserDefaults::standard(), [] { return QDateTime::currentDateTimeUtc(); },
            liveFetch());
    }();
    return selector;
}

QString ApiHostSelector::currentAPIBaseURL() const {
    std::lock_guard lock(m_mutex);
    return m_state.active;
}

ApiHostSelector::State ApiHostSelector::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Arming opens the lapse check only; a direct call of probeHosts() works without it.
void ApiHostSelector::arm() {
    std::lock_guard lock(m_mutex);
    m_state.armed = true;
}

bool ApiHostSelector::isArmed() const {
    std::lock_guard lock(m_mutex);
    return m_state.armed;
}

// The caller must hold m_mutex. A fallback chosen at 10:00 lapses at 11:00, when the span reaches
// 3600 seconds. A negative span, from a clock set back behind the stamp, counts as lapsed too, or
// the fallback could stick far beyond its hour.
bool ApiHostSelector::lapsedLocked(const QDateTime& now) const {
    if (!m_state.armed || m_state.active != m_fallback)
        return false;
    if (!m_state.chosenAt)
        return true;
    const double held = secondsBetween(*m_state.chosenAt, now);
    return held < 0 || held >= fallbackStickinessSeconds;
}

void ApiHostSelector::checkFallbackLapse() {
    const QDateTime now = m_now();
    bool lapsed = false;
    {
        // The lock must end before probeHosts(), which takes the same non-recursive mutex in
        // beginProbeCycle(). If another thread starts a cycle in between, this probe is simply
        // turned down there.
        std::lock_guard lock(m_mutex);
        lapsed = lapsedLocked(now);
    }
    if (lapsed)
        probeHosts(QStringLiteral("fallback lapsed"));
}

// The checks and the claim of inFlight happen under one lock, so of several threads asking at once
// just one gets a Cycle.
std::optional<ApiHostSelector::Cycle> ApiHostSelector::beginProbeCycle(const QString& reason) {
    const QDateTime t = m_now();
    std::lock_guard lock(m_mutex);
    if (m_state.inFlight)
        return std::nullopt;
    if (m_state.lastCycleStart) {
        const double since = secondsBetween(*m_state.lastCycleStart, t);
        // A cycle started at 12:00:00 blocks others until 12:00:30. After a clock set back the
        // span is negative and the throttle does not apply, since it could otherwise block for as
        // long as the jump.
        if (since >= 0 && since < probeThrottleSeconds)
            return std::nullopt;
    }
    m_state.inFlight = true;
    m_state.lastCycleStart = t;
    bool fallbackFirst = false;
    if (m_state.active == m_fallback && m_state.chosenAt) {
        const double held = secondsBetween(*m_state.chosenAt, t);
        // Within its hour the fallback goes first, so a probe does not return to the primary while
        // the fallback still answers.
        fallbackFirst = held >= 0 && held < fallbackStickinessSeconds;
    }
    Cycle cycle;
    cycle.first = fallbackFirst ? m_fallback : m_primary;
    cycle.second = fallbackFirst ? m_primary : m_fallback;
    cycle.reason = reason;
    cycle.kept = m_state.active;
    cycle.primaryFirst = cycle.first == m_primary;
    return cycle;
}

std::optional<platform::TaskHandle> ApiHostSelector::probeHosts(const QString& reason) {
    std::optional<Cycle> cycle = beginProbeCycle(reason);
    if (!cycle)
        return std::nullopt;
    // The task holds a shared_ptr to keep the selector alive. shared_from_this() throws unless a
    // shared_ptr already owns the object.
    std::shared_ptr<ApiHostSelector> self = shared_from_this();
    return platform::spawnOnMainLoop(
        [self, cycle = *cycle](platform::CancellationToken) { return self->runCycle(cycle); },
        QStringLiteral("API host probe"));
}

// A bad URL, a failed fetch and an unhealthy answer all just move on to the second host. The cycle
// is taken by value, so the coroutine frame has its own copy across suspensions.
QCoro::Task<> ApiHostSelector::runCycle(Cycle cycle) {
    for (const QString& candidate : {cycle.first, cycle.second}) {
        // The path is appended as plain text, so the base has to end in "/". An empty base leaves
        // a relative URL, which the next check skips.
        const QUrl url(candidate + QStringLiteral("v1/health"), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative() || url.host().isEmpty())
            continue;
        platform::URLRequest request;
        request.url = url;
        request.method = "GET";
        request.cachePolicy = QNetworkRequest::AlwaysNetwork;
        request.timeout = std::chrono::seconds(3);
        request.resourceTimeout = std::chrono::seconds(3);
        request.setHeader("Accept", "application/json");
        std::optional<platform::DataAndResponse> answer;
        try {
            answer = co_await m_fetch(request);
        } catch (...) {
            continue;
        }
        if (!isHealthyResponse(answer->response, answer->data))
            continue;

        // A fallback confirmed within its hour keeps its old stamp, so repeated probes cannot
        // extend the hour. Chosen at 10:00 and confirmed at 10:40, it still lapses at 11:00; only
        // a fallback reached after the primary failed starts a new hour.
        const bool stamp = candidate == m_primary || cycle.primaryFirst;
        const QDateTime t = m_now();
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = m_state.active != candidate;
            m_state.active = candidate;
            if (stamp)
                m_state.chosenAt = t;
        }
        if (stamp) {
            m_defaults->set(QString::fromLatin1(hostKey), candidate);
            m_defaults->set(QString::fromLatin1(chosenAtKey),
                            double(t.toMSecsSinceEpoch()) / 1000.0);
        }
        if (changed)
            logInfo(QStringLiteral("API host switched to ") + candidate + QStringLiteral(" (") +
                        cycle.reason + QStringLiteral(")"),
                    Logger::api());
        // Cleared last, after the state and the defaults are written, so a following cycle cannot
        // mix its writes with these.
        std::lock_guard lock(m_mutex);
        m_state.inFlight = false;
        co_return;
    }
    {
        std::lock_guard lock(m_mutex);
        // With no healthy host the throttle is lifted and the next call may probe at once.
        // inFlight is still set, so the stamp cleared here cannot belong to a newer cycle.
        m_state.lastCycleStart.reset();
    }
    logDebug(QStringLiteral("API host probe (") + cycle.reason +
                 QStringLiteral("): neither host is usable, keeping ") + cycle.kept,
             Logger::api());
    std::lock_guard lock(m_mutex);
    m_state.inFlight = false;
}

bool ApiHostSelector::isTransportFailure(const std::exception& error) {
    const platform::URLError* urlError = dynamic_cast<const platform::URLError*>(&error);
    // An APIError of another kind leaves urlError null, so a server's 503 gives false.
    if (const auto* api = dynamic_cast<const APIError*>(&error)) {
        if (api->kind() == APIError::Kind::networkError && api->underlyingURLError())
            urlError = &*api->underlyingURLError();
    }
    if (!urlError)
        return false;
    switch (urlError->code()) {
    case platform::URLError::Code::cannotFindHost:
    case platform::URLError::Code::dnsLookupFailed:
    case platform::URLError::Code::cannotConnectToHost:
    case platform::URLError::Code::secureConnectionFailed:
    case platform::URLError::Code::serverCertificateUntrusted:
    case platform::URLError::Code::timedOut:
        return true;
    default:
        return false;
    }
}

bool ApiHostSelector::isTransportFailure(std::exception_ptr error) {
    // std::rethrow_exception has undefined behaviour on a null pointer, so null is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isTransportFailure(e);
    } catch (...) {
        return false;
    }
}

bool ApiHostSelector::isHealthyResponse(const platform::URLResponse& response,
                                        const QByteArray& body) {
    if (response.statusCode != 200)
        return false;
    // Status 200 alone is not enough: an HTML sign-in page from a network gateway fails to parse
    // here. The comparison below is exact, so "Healthy" fails as well.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue status = document.object().value(QLatin1String("status"));
    return status.isString() && status.toString() == QLatin1String("healthy");
}

ApiHostSelector::Fetch ApiHostSelector::liveFetch() {
    return [](platform::URLRequest request) -> QCoro::Task<platform::DataAndResponse> {
        // Set here again so that the limits hold whatever request the caller passes.
        request.timeout = std::chrono::seconds(3);
        request.resourceTimeout = std::chrono::seconds(3);
        request.cachePolicy = QNetworkRequest::AlwaysNetwork;
        // A session of its own for every health request, released when it ends.
        co_return co_await platform::dataTask(platform::makeNetworkSession(), std::move(request));
    };
}

QString currentAPIBaseURL() {
    return ApiHostSelector::shared()->currentAPIBaseURL();
}

} // namespace voxlet
