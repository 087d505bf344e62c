#pragma once

#include "local/LocalProcessingRecords.h"
#include "platform/Clock.h"
#include "platform/async/CancellationToken.h"
#include "platform/async/SharedResult.h"
#include "platform/network/URLSession.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace voxlet {

namespace platform {
class ChildProcess;
}

enum class LocalServerKind { whisper, llama };

class LocalServerManager;

// A hold on a ready server, given by an ensure. While any hold is kept the idle check leaves
// that server running; releasing the last one (or destroying it) stamps the server's use.
class LocalServerHold {
public:
    LocalServerHold() = default;
    LocalServerHold(LocalServerHold&& other) noexcept;
    LocalServerHold& operator=(LocalServerHold&& other) noexcept;
    LocalServerHold(const LocalServerHold&) = delete;
    LocalServerHold& operator=(const LocalServerHold&) = delete;
    ~LocalServerHold();

    void release();
    bool isHeld() const { return !m_manager.expired(); }

private:
    friend class LocalServerManager;
    LocalServerHold(std::weak_ptr<LocalServerManager> manager, LocalServerKind kind);

    std::weak_ptr<LocalServerManager> m_manager;
    LocalServerKind m_kind = LocalServerKind::whisper;
};

// Keeps the two local inference servers (whisper-server on its port, llama-server on its
// port): starts one on demand, reuses it while its configuration is unchanged, waits until the
// port's listener is its child's (or a descendant's) and answers, notices when it dies, stops it
// on request and unloads it after an idle period. A listener of any other process fails the
// start and is sent nothing.
// Lives on the main thread; its operations interleave only where they await. A stopped child
// gets SIGTERM and, two seconds later, SIGKILL; the next start of its kind and stopAll wait
// until it has been reaped. Create it with std::make_shared.
class LocalServerManager : public std::enable_shared_from_this<LocalServerManager> {
public:
    explicit LocalServerManager(std::shared_ptr<platform::Clock> clock = platform::Clock::system(),
                                platform::NetworkSession session = platform::makeNetworkSession());
    // Children still running (only when the manager itself goes, in tests) are killed.
    ~LocalServerManager();
    LocalServerManager(const LocalServerManager&) = delete;
    LocalServerManager& operator=(const LocalServerManager&) = delete;

    // The one manager of the program, created on first use and never destroyed.
    static const std::shared_ptr<LocalServerManager>& shared();

    // Return once the server of that kind runs with exactly this configuration and has
    // answered its readiness probe; else throw LocalProcessingError. Overlapping ensures share
    // one start. The returned hold keeps the idle check away until it is released.
    QCoro::Task<LocalServerHold> ensureWhisperServer(LocalServerConfiguration configuration);
    QCoro::Task<LocalServerHold> ensureLlamaServer(LocalServerConfiguration configuration);

    void configureIdleUnload(bool enabled, qint64 minutes);
    void stopWhisperServer();
    void stopLlamaServer();
    // Stops both servers and the idle check, then waits until every stopped child has been
    // reaped (at most the termination grace and a kill).
    QCoro::Task<> stopAll();
    void markWhisperUsed();
    void markLlamaUsed();

    LocalServerStatus whisperStatus() const { return m_slots[0].status; }
    LocalServerStatus llamaStatus() const { return m_slots[1].status; }
    // Monotonic time of the last recorded use, while set.
    std::optional<std::chrono::nanoseconds> lastUsedAt(LocalServerKind kind) const;
    // The process id of the kind's current child, while there is one.
    std::optional<qint64> processId(LocalServerKind kind) const;
    bool idleUnloadEnabled() const { return m_idleUnloadEnabled; }
    double idleUnloadSeconds() const { return m_idleUnloadSeconds; }
    bool isIdleCheckRunning() const { return m_idleCheck.has_value(); }
    // The HTTP session of the health probes, shared with the services of the live factory.
    const platform::NetworkSession& session() const { return m_session; }

    static constexpr std::chrono::milliseconds readinessTimeout{30000};
    static constexpr std::chrono::milliseconds readinessInterval{500};
    static constexpr std::chrono::milliseconds idleCheckInterval{30000};
    static constexpr std::chrono::milliseconds terminationGrace{2000};

private:
    friend class LocalServerHold;

    // A child let go of: stopped by the manager (terminated, awaiting its exit) or found
    // ended before its report arrived.
    struct Retired {
        std::shared_ptr<platform::ChildProcess> process;
        bool stoppedByManager = false;
    };

    struct Slot {
        std::shared_ptr<platform::ChildProcess> process;
        std::optional<LocalServerConfiguration> config;
        LocalServerStatus status;
        std::optional<std::chrono::nanoseconds> lastUsedAt;
        int holds = 0;
        std::optional<platform::SharedResult<void>> pendingStart;
        std::optional<LocalServerConfiguration> startingConfig;
        platform::CancellationToken startToken;
        std::vector<Retired> retired;
    };

    Slot& slot(LocalServerKind kind) { return m_slots[kind == LocalServerKind::whisper ? 0 : 1]; }
    const Slot& slot(LocalServerKind kind) const {
        return m_slots[kind == LocalServerKind::whisper ? 0 : 1];
    }

    static QCoro::Task<LocalServerHold> ensure(std::shared_ptr<LocalServerManager> self,
                                               LocalServerKind kind,
                                               LocalServerConfiguration configuration);
    static QCoro::Task<> startServer(std::shared_ptr<LocalServerManager> self, LocalServerKind kind,
                                     LocalServerConfiguration configuration);
    static QCoro::Task<> waitUntilHealthy(std::shared_ptr<LocalServerManager> self,
                                          LocalServerKind kind,
                                          LocalServerConfiguration configuration,
                                          std::shared_ptr<platform::ChildProcess> process,
                                          platform::CancellationToken token);
    static QCoro::Task<>
    awaitRetired(std::vector<std::shared_ptr<platform::ChildProcess>> children);
    static QCoro::Task<> reap(std::shared_ptr<platform::ChildProcess> process,
                              std::shared_ptr<platform::Clock> clock);
    static QCoro::Task<> idleLoop(std::weak_ptr<LocalServerManager> manager,
                                  platform::CancellationToken token,
                                  std::shared_ptr<platform::Clock> clock);

    void handleTermination(LocalServerKind kind, const platform::ChildProcess* process,
                           int exitCode);
    void stop(LocalServerKind kind);
    void release(LocalServerKind kind);
    void startIdleCheckIfNeeded();
    void performIdleCheck();
    std::vector<std::shared_ptr<platform::ChildProcess>>
    stoppingChildren(LocalServerKind kind) const;

    std::shared_ptr<platform::Clock> m_clock;
    platform::NetworkSession m_session;
    Slot m_slots[2];
    std::optional<platform::CancellationToken> m_idleCheck;
    bool m_idleUnloadEnabled = false;
    double m_idleUnloadSeconds = 600;
};

// True when something accepts TCP connections on host:port within one second.
QCoro::Task<bool> checkTCPConnect(QString host, quint16 port,
                                  platform::Clock& clock = *platform::Clock::system());

// True when GET baseURL/health answers 200 with a JSON object whose "status" is "ok".
QCoro::Task<bool> probeHealth(platform::NetworkSession session, QString baseURL);

} // namespace voxlet
