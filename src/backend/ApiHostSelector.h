#pragma once

#include "platform/UserDefaults.h"
#include "platform/async/MainLoopTask.h"
#include "platform/network/URLSession.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace voxlet {

// Chooses which of the backend's two hosts every request uses: probes both with a health
// request when asked, adopts the first healthy one, and remembers a switch to the fallback
// for an hour across launches. Usable from any thread.
class ApiHostSelector : public std::enable_shared_from_this<ApiHostSelector> {
public:
    using Fetch = std::function<QCoro::Task<platform::DataAndResponse>(platform::URLRequest)>;

    static constexpr const char* hostKey = "voxlet_api_host";
    static constexpr const char* chosenAtKey = "voxlet_api_host_chosen_at";

    struct State {
        QString active;
        std::optional<QDateTime> chosenAt;
        bool armed = false;
        bool inFlight = false;
        std::optional<QDateTime> lastCycleStart;
    };

    // Restores the remembered choice: only a remembered fallback survives a restart.
    ApiHostSelector(QString primary, QString fallback,
                    std::shared_ptr<platform::UserDefaults> defaults,
                    std::function<QDateTime()> now, Fetch fetch);

    // The one selector: base URLs from the build settings, the standard defaults, the live
    // clock and the live health fetch.
    static const std::shared_ptr<ApiHostSelector>& shared();

    // The base URL in use, ending in "/".
    QString currentAPIBaseURL() const;
    const QString& primary() const { return m_primary; }
    const QString& fallback() const { return m_fallback; }
    State state() const;

    // Called once by the start-up sequence; nothing disarms.
    void arm();
    bool isArmed() const;

    // Starts a probe cycle unless one runs or one started less than 30 seconds ago; returns
    // its handle, or none. Returns at once.
    std::optional<platform::TaskHandle> probeHosts(const QString& reason);
    // Probes with "fallback lapsed" when the fallback has been held for an hour or more (or
    // has no stamp) and the selector is armed.
    void checkFallbackLapse();

    // A transport failure by its code, also inside APIError::networkError; an HTTP answer
    // never is.
    static bool isTransportFailure(const std::exception& error);
    static bool isTransportFailure(std::exception_ptr error);
    // HTTP 200 with a JSON object whose "status" is "healthy".
    static bool isHealthyResponse(const platform::URLResponse& response, const QByteArray& body);

    // A fresh session per call with a 3-second limit, no cache.
    static Fetch liveFetch();

private:
    struct Cycle {
        QString first;
        QString second;
        QString reason;
        QString kept;
        bool primaryFirst = false;
    };

    std::optional<Cycle> beginProbeCycle(const QString& reason);
    QCoro::Task<> runCycle(Cycle cycle);
    bool lapsedLocked(const QDateTime& now) const;

    QString m_primary;
    QString m_fallback;
    std::shared_ptr<platform::UserDefaults> m_defaults;
    std::function<QDateTime()> m_now;
    Fetch m_fetch;

    mutable std::mutex m_mutex;
    State m_state; // guarded by m_mutex
};

// The active base URL of the shared selector, from any thread.
QString currentAPIBaseURL();

} // namespace voxlet
