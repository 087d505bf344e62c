/*
 * Starts, watches and stops two kinds of local model server as child processes, with one slot of
 * state per kind. A caller passes a configuration to ensure, which joins a running start or begins
 * one through startServer, and gets back a counted hold once the child is healthy. stop moves the
 * child to the slot's retired list, where reap and handleTermination finish with it while the slot
 * takes a new start. An idle loop stops servers that are unheld and unused for the configured
 * time. No lock guards the slots, so calls must share one thread, and code resuming after a wait
 * must look at its slot again.
 */
#include "local/LocalServerManager.h"

#include "app/Log.h"
#include "local/LocalProcessingError.h"
#include "platform/async/Background.h"
#include "platform/async/Deadline.h"
#include "platform/async/OneShot.h"
#include "platform/async/StartTask.h"
#include "platform/network/URLError.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ListenerOwner.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

namespace voxlet {

namespace {

using platform::logPublic;

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalServerManager"));
    return logger;
}

const char* displayName(LocalServerKind kind) {
    return kind == LocalServerKind::whisper ? "Whisper" : "LLM";
}

// startServer puts these after the model, port and host and before the configuration's
// additionalArguments, so a caller's own options come last on the command line.
QStringList fixedArguments(LocalServerKind kind) {
    if (kind == LocalServerKind::whisper)
        return {QStringLiteral("-t"), QStringLiteral("4")};
    return {QStringLiteral("-c"), QStringLiteral("1024"), QStringLiteral("--no-webui"),
            QStringLiteral("-n"), QStringLiteral("128")};
}

LocalProcessingError startFailed(const QString& label, const QString& reason) {
    return LocalProcessingError(LocalProcessingError::ServerStartFailed{label, reason});
}

} // namespace

// Does not raise the count itself: ensure increments slot.holds just before it builds the hold. A
// hold built without that step would later give back a count that belongs to another.
LocalServerHold::LocalServerHold(std::weak_ptr<LocalServerManager> manager, LocalServerKind kind)
    : m_manager(std::move(manager)), m_kind(kind) {}

// Emptying the source's pointer is what keeps the count right: one hold was counted, so just one
// of the two objects may release it.
LocalServerHold::LocalServerHold(LocalServerHold&& other) noexcept
    : m_manager(std::exchange(other.m_manager, {})), m_kind(other.m_kind) {}

LocalServerHold& LocalServerHold::operator=(LocalServerHold&& other) noexcept {
    if (this != &other) {
        // The hold this object already has is given back before the new one is taken over, or its
        // server would stay counted as in use. The self-assignment test above keeps a move onto
        // itself from dropping the hold.
        release();
        m_manager = std::exchange(other.m_manager, {});
        m_kind = other.m_kind;
    }
    return *this;
}

LocalServerHold::~LocalServerHold() {
    release();
}

// Clears the pointer before calling the manager, so a second call, or the destructor after an
// explicit release, does nothing. If the manager is already gone, lock gives null and there is no
// count left to correct.
void LocalServerHold::release() {
    if (const auto manager = std::exchange(m_manager, {}).lock())
        manager->release(m_kind);
}

LocalServerManager::LocalServerManager(std::shared_ptr<platform::Clock> clock,
                                       platform::NetworkSession session)
    : m_clock(std::move(clock)), m_session(std::move(session)) {}

// Children are killed at once, without the grace period that stop grants. A start in progress owns
// a shared pointer to the manager, so none can be under way here. Termination handlers have a weak
// pointer that has already expired, so a report arriving now cannot change the retired list during
// the loop.
LocalServerManager::~LocalServerManager() {
    if (m_idleCheck)
        m_idleCheck->cancel();
    for (Slot& slot : m_slots) {
        slot.startToken.cancel();
        if (slot.process)
            slot.process->kill();
        for (const Retired& retired : slot.retired)
            retired.process->kill();
    }
}

const std::shared_ptr<LocalServerManager>& LocalServerManager::shared() {
    // The shared pointer itself lives on the heap and is not deleted, so this instance's
    // destructor does not run at program exit. Ending its children before exit is therefore the
    // job of stopAll.
    static const auto* instance =
        new std::shared_ptr<LocalServerManager>(std::make_shared<LocalServerManager>());
    return *instance;
}

QCoro::Task<LocalServerHold>
LocalServerManager::ensureWhisperServer(LocalServerConfiguration configuration) {
    // The coroutine receives an owning pointer, so the manager outlives the waits inside ensure.
    // This requires the manager to be owned by a shared_ptr, as the one from shared() is.
    return ensure(shared_from_this(), LocalServerKind::whisper, std::move(configuration));
}

QCoro::Task<LocalServerHold>
LocalServerManager::ensureLlamaServer(LocalServerConfiguration configuration) {
    return ensure(shared_from_this(), LocalServerKind::llama, std::move(configuration));
}

// Loops until it can return a hold or throw. After waiting for somebody else's start it goes round
// again and judges the slot afresh, because the server may have been stopped or replaced before
// this caller resumed.
QCoro::Task<LocalServerHold> LocalServerManager::ensure(std::shared_ptr<LocalServerManager> self,
                                                        LocalServerKind kind,
                                                        LocalServerConfiguration configuration) {
    for (;;) {
        Slot& slot = self->slot(kind);
        if (slot.pendingStart && !slot.pendingStart->isReady()) {
            // One start at a time per kind: a second ensure waits for the first.
            const platform::SharedResult<void> pending = *slot.pendingStart;
            // A caller wanting the same configuration shares the outcome, so a failed start throws
            // here too instead of being tried again at once. With a different configuration the
            // result is ignored, and the next pass replaces that server.
            if (slot.startingConfig == configuration) {
                co_await pending.get();
            } else {
                try {
                    co_await pending.get();
                } catch (...) {
                    // That start's outcome belongs to its own caller.
                }
            }
            continue;
        }
        if (std::holds_alternative<LocalServerStatus::Running>(slot.status.value) &&
            slot.config == configuration) {
            // Counted before returning, with no wait in between, so an idle check cannot unload
            // the server between finding it running and handing it out.
            ++slot.holds;
            co_return LocalServerHold(self, kind);
        }
        // A slot with the same configuration that failed or was stopped skips this and is simply
        // started again.
        if (slot.config != configuration)
            self->stop(kind);

        // The task runs up to its first wait right here, so the slot is already marked as starting
        // when the call returns. A start that is finished by then has nothing for others to wait
        // on and is not recorded as pending.
        platform::SharedResult<void> start(startServer(self, kind, configuration));
        if (!start.isReady()) {
            slot.pendingStart = start;
            slot.startingConfig = configuration;
        }
        std::exception_ptr error;
        try {
            co_await start.get();
        } catch (...) {
            // Kept rather than thrown on the spot, so that the pending entry is cleared after a
            // failure as well as after a success.
            error = std::current_exception();
        }
        Slot& after = self->slot(kind);
        after.pendingStart.reset();
        after.startingConfig.reset();
        if (error)
            std::rethrow_exception(error);
        // A stop can come between the end of the start and this caller's resumption. Handing out a
        // hold then would promise a server that is gone or that runs with another configuration.
        if (!std::holds_alternative<LocalServerStatus::Running>(after.status.value) ||
            after.config != configuration)
            throw startFailed(configuration.taskLabel,
                              QStringLiteral("Server was stopped before it could be used."));
        ++after.holds;
        co_return LocalServerHold(self, kind);
    }
}

// Takes a slot from starting to running, or throws. A taken port or a failed launch leaves the
// status failed, while a stop, an early exit or a missed readiness deadline leaves it stopped.
QCoro::Task<> LocalServerManager::startServer(std::shared_ptr<LocalServerManager> self,
                                              LocalServerKind kind,
                                              LocalServerConfiguration configuration) {
    const QString label = configuration.taskLabel;
    {
        Slot& slot = self->slot(kind);
        slot.status = LocalServerStatus::starting();
        slot.config = configuration;
        // stop cancels the token of the start it interrupts, so a new start needs a fresh one or
        // it would give up at its first check.
        slot.startToken = platform::CancellationToken();
    }
    // This copy stays tied to this start. Reading the slot again after a wait could give the token
    // of a later start, and the cancellation would go unnoticed.
    const platform::CancellationToken token = self->slot(kind).startToken;

    // The kind's earlier child must be gone before another binds its port.
    co_await awaitRetired(self->stoppingChildren(kind));
    // Until a child is placed in the slot, the token is the one sign that stop was called during a
    // wait. The status is left alone because stop has already set it.
    if (token.isCancelled())
        throw startFailed(label, QStringLiteral("Server was stopped before it started."));
    const bool portTaken =
        co_await checkTCPConnect(configuration.host, configuration.port, *self->m_clock);
    if (token.isCancelled())
        throw startFailed(label, QStringLiteral("Server was stopped before it started."));
    if (portTaken) {
        const QString reason =
            QStringLiteral("Port %1 is already in use by another process.").arg(configuration.port);
        self->slot(kind).status = LocalServerStatus::failed(reason);
        throw startFailed(label, reason);
    }

    platform::ChildProcessSpec spec;
    spec.executablePath = configuration.executablePath;
    spec.arguments = QStringList{QStringLiteral("-m"),     configuration.modelPath,
                                 QStringLiteral("--port"), QString::number(configuration.port),
                                 QStringLiteral("--host"), configuration.host} +
                     fixedArguments(kind) + configuration.additionalArguments;
    const std::shared_ptr<platform::ChildProcess> process =
        platform::ChildProcess::create(std::move(spec));
    // The handler holds the manager weakly, since the manager owns the child and the child owns
    // the handler. The child is captured as a raw pointer used just for comparison; a shared
    // pointer would make the child keep itself alive.
    const std::weak_ptr<LocalServerManager> weak = self;
    const platform::ChildProcess* reported = process.get();
    process->setTerminationHandler([weak, kind, reported](int status) {
        if (const auto manager = weak.lock())
            manager->handleTermination(kind, reported, status);
    });
    // Held while it starts, so a stop meanwhile reaches it.
    self->slot(kind).process = process;
    const std::optional<QString> launchFailure = co_await process->launch();
    {
        Slot& slot = self->slot(kind);
        if (launchFailure) {
            // If stop ran during the launch, the slot no longer holds this child and its status is
            // already stopped, so the failure is thrown without overwriting it.
            if (slot.process == process) {
                slot.process.reset();
                slot.status = LocalServerStatus::failed(*launchFailure);
            }
            throw startFailed(label, *launchFailure);
        }
        // The launch succeeded but the slot was emptied meanwhile. The child is then on the
        // retired list, and handleTermination and reap deal with it there.
        if (slot.process != process)
            throw startFailed(label, QStringLiteral("Server was stopped before it started."));
    }
    log().info("{} server started (pid={}, port={})", logPublic(label),
               logPublic(process->processId()), logPublic(configuration.port));

    std::exception_ptr error;
    try {
        co_await waitUntilHealthy(self, kind, configuration, process, token);
    } catch (...) {
        error = std::current_exception();
    }
    Slot& slot = self->slot(kind);
    if (error) {
        // The child is stopped here just when the slot still holds it. Otherwise it has exited or
        // been stopped already, and calling stop could hit a newer child of the same kind.
        if (slot.process == process)
            self->stop(kind);
        std::rethrow_exception(error);
    }
    slot.status = LocalServerStatus::running();
    // Idle time counts from readiness. Without this value performIdleCheck would skip a server
    // that nobody has used yet, and it would stay loaded.
    slot.lastUsedAt = self->m_clock->monotonic();
    if (self->m_idleUnloadEnabled)
        self->startIdleCheckIfNeeded();
    log().info("{} server ready on port {}", logPublic(label), logPublic(configuration.port));
}

// Polls until the child answers, throwing on the deadline, on a foreign or unknown listener, and
// on the loss of the child. Each pass first finds out who owns the port and probes it just when
// the owner is our process; with nobody listening yet it sleeps and tries again.
QCoro::Task<> LocalServerManager::waitUntilHealthy(std::shared_ptr<LocalServerManager> self,
                                                   LocalServerKind kind,
                                                   LocalServerConfiguration configuration,
                                                   std::shared_ptr<platform::ChildProcess> process,
                                                   platform::CancellationToken token) {
    const std::shared_ptr<platform::Clock> clock = self->m_clock;
    const auto deadline = clock->monotonic() + readinessTimeout;
    const QHostAddress host(configuration.host);
    const quint16 port = configuration.port;
    const qint64 pid = process->processId();
    for (;;) {
        if (clock->monotonic() >= deadline)
            throw LocalProcessingError(
                LocalProcessingError::ServerNotReady{configuration.taskLabel, configuration.port});
        // Any user may bind the port while the model loads: nothing is sent to a listener
        // that is not our child's (or its descendants').
        auto readOwner = [host, port, pid] { return platform::listenerOwner(host, port, pid); };
        // The lookup runs in the background so that it does not block the thread that serves the
        // slots. The lambda carries copies of the host, port and process id and touches no manager
        // state.
        const platform::ListenerOwner owner =
            co_await platform::runInBackground(std::move(readOwner));
        if (owner == platform::ListenerOwner::other)
            throw startFailed(
                configuration.taskLabel,
                QStringLiteral("Another process took port %1 before the server could listen on it.")
                    .arg(port));
        if (owner == platform::ListenerOwner::unknown)
            throw startFailed(
                configuration.taskLabel,
                QStringLiteral("Could not tell which process listens on port %1.").arg(port));
        bool healthy = false;
        if (owner == platform::ListenerOwner::process) {
            // The llama kind must report itself ready over HTTP, so an open port alone is not
            // enough. For the whisper kind an accepted connection is taken as ready.
            if (kind == LocalServerKind::llama)
                healthy = co_await probeHealth(self->m_session, configuration.baseURL());
            else
                healthy = co_await checkTCPConnect(configuration.host, configuration.port, *clock);
        }
        // A probe counts only while our own child runs: anything else on the port is not it.
        const bool ours = self->slot(kind).process == process && process->isRunning();
        if (healthy && ours)
            co_return;
        if (!ours)
            throw startFailed(configuration.taskLabel,
                              QStringLiteral("Server process exited before becoming healthy."));
        // The token ties the pause to this start, so a stop can cut it short. stop also empties
        // the slot's process, so a later pass fails at the ours test at the latest.
        co_await platform::cancellableSleep(readinessInterval, token, *clock);
    }
}

// Returns owning copies, so the caller can wait on the children while handleTermination erases
// their entries. Children that have exited but whose report is still to come are left out, as
// there is nothing to wait for.
std::vector<std::shared_ptr<platform::ChildProcess>>
LocalServerManager::stoppingChildren(LocalServerKind kind) const {
    std::vector<std::shared_ptr<platform::ChildProcess>> children;
    for (const Retired& retired : slot(kind).retired)
        if (retired.process->isRunning())
            children.push_back(retired.process);
    return children;
}

// Takes the list by value, which keeps the children alive in the coroutine while it waits for them
// in turn. An empty list completes without waiting.
QCoro::Task<>
LocalServerManager::awaitRetired(std::vector<std::shared_ptr<platform::ChildProcess>> children) {
    for (const auto& child : children)
        co_await child->exited();
}

// stop has already asked the child to terminate. This gives it terminationGrace to comply, then
// kills it and waits for the exit. It works on its own copies of the process and clock, so it does
// not depend on the manager staying alive.
QCoro::Task<> LocalServerManager::reap(std::shared_ptr<platform::ChildProcess> process,
                                       std::shared_ptr<platform::Clock> clock) {
    const bool exited =
        co_await platform::withDeadline(process->exited(), terminationGrace, *clock);
    if (!exited) {
        process->kill();
        co_await process->exited();
    }
}

void LocalServerManager::handleTermination(LocalServerKind kind,
                                           const platform::ChildProcess* process, int exitCode) {
    Slot& slot = this->slot(kind);
    const auto retired =
        std::find_if(slot.retired.begin(), slot.retired.end(),
                     [process](const Retired& r) { return r.process.get() == process; });
    // A retired child's exit leaves the status untouched, because the slot may already belong to a
    // successor. The exit is logged just for a child that ended by itself, since stop has logged
    // the others.
    if (retired != slot.retired.end()) {
        const bool quiet = retired->stoppedByManager;
        // Erased on a later turn: this report runs inside the child object's own call.
        std::shared_ptr<platform::ChildProcess> keep = retired->process;
        slot.retired.erase(retired);
        platform::detail::postTo(platform::detail::currentThreadContext(), [keep] {});
        if (!quiet)
            log().info("{} server stopped (exit={})", logPublic(displayName(kind)),
                       logPublic(exitCode));
        return;
    }
    if (slot.process.get() != process)
        return; // a replaced child's late report changes nothing
    // An exit while running is a failure that callers can see in the status. An exit during the
    // start ends as stopped, and waitUntilHealthy notices the empty slot and throws the error.
    if (std::holds_alternative<LocalServerStatus::Running>(slot.status.value)) {
        log().error("{} server terminated unexpectedly (exit={})", logPublic(displayName(kind)),
                    logPublic(exitCode));
        slot.status = LocalServerStatus::failed(QStringLiteral("Process exited with code ") +
                                                QString::number(exitCode));
    } else {
        log().info("{} server stopped (exit={})", logPublic(displayName(kind)),
                   logPublic(exitCode));
        slot.status = LocalServerStatus::stopped();
    }
    // Moving the pointer empties the slot at once, while the posted copy puts off destroying the
    // child until its own call has returned.
    std::shared_ptr<platform::ChildProcess> keep = std::move(slot.process);
    platform::detail::postTo(platform::detail::currentThreadContext(), [keep] {});
}

// Returns without waiting for the exit: the child goes to the retired list, and the next
// startServer waits for it before using the port. The configuration and the hold count stay, as
// outstanding holds still give back their own share later.
void LocalServerManager::stop(LocalServerKind kind) {
    Slot& slot = this->slot(kind);
    // Reaches a start that has no child in the slot yet, for example one still waiting for a
    // predecessor to exit.
    slot.startToken.cancel();
    if (slot.process) {
        if (slot.process->isRunning()) {
            log().info(kind == LocalServerKind::whisper ? "Stopping whisper-server (pid={})"
                                                        : "Stopping llama-server (pid={})",
                       logPublic(slot.process->processId()));
            slot.process->terminate();
            slot.retired.push_back({slot.process, true});
            platform::startTask(reap(slot.process, m_clock), QStringLiteral("server reap"));
        } else {
            // Ended on its own; its report is on its way.
            slot.retired.push_back({slot.process, false});
        }
    }
    slot.process.reset();
    slot.status = LocalServerStatus::stopped();
    slot.lastUsedAt.reset();
}

void LocalServerManager::stopWhisperServer() {
    stop(LocalServerKind::whisper);
}

void LocalServerManager::stopLlamaServer() {
    stop(LocalServerKind::llama);
}

// Not a coroutine itself, so both servers are told to stop during the call, even before the
// returned task is awaited. The task ends when the children still running have exited, including
// those retired by earlier stops.
QCoro::Task<> LocalServerManager::stopAll() {
    stopWhisperServer();
    stopLlamaServer();
    if (m_idleCheck) {
        m_idleCheck->cancel();
        m_idleCheck.reset();
    }
    std::vector<std::shared_ptr<platform::ChildProcess>> children =
        stoppingChildren(LocalServerKind::whisper);
    for (auto& child : stoppingChildren(LocalServerKind::llama))
        children.push_back(std::move(child));
    return awaitRetired(std::move(children));
}

void LocalServerManager::markWhisperUsed() {
    slot(LocalServerKind::whisper).lastUsedAt = m_clock->monotonic();
}

void LocalServerManager::markLlamaUsed() {
    slot(LocalServerKind::llama).lastUsedAt = m_clock->monotonic();
}

void LocalServerManager::release(LocalServerKind kind) {
    Slot& slot = this->slot(kind);
    slot.holds = std::max(0, slot.holds - 1);
    // The end of a hold counts as use, so the idle time starts when the work finishes, not when it
    // began. A server that is not running gets no new time, which keeps the value empty after a
    // stop.
    if (std::holds_alternative<LocalServerStatus::Running>(slot.status.value))
        slot.lastUsedAt = m_clock->monotonic();
}

std::optional<std::chrono::nanoseconds> LocalServerManager::lastUsedAt(LocalServerKind kind) const {
    return slot(kind).lastUsedAt;
}

std::optional<qint64> LocalServerManager::processId(LocalServerKind kind) const {
    if (const auto& process = slot(kind).process)
        return process->processId();
    return std::nullopt;
}

void LocalServerManager::configureIdleUnload(bool enabled, qint64 minutes) {
    // The largest number of minutes that still fits after multiplying by 60. The lower bound turns
    // 0 or a negative value into 1 minute, so 0 gives 60 seconds and 10 gives 600.
    constexpr qint64 maxMinutes = std::numeric_limits<qint64>::max() / 60;
    m_idleUnloadEnabled = enabled;
    m_idleUnloadSeconds = double(std::clamp<qint64>(minutes, 1, maxMinutes) * 60);
    if (enabled) {
        startIdleCheckIfNeeded();
    } else if (m_idleCheck) {
        m_idleCheck->cancel();
        m_idleCheck.reset();
    }
    log().info("Idle unload configured: enabled={} minutes={}", logPublic(enabled),
               logPublic(minutes));
}

void LocalServerManager::startIdleCheckIfNeeded() {
    // A set token means a loop exists, so there is at most one active loop. Code that cancels the
    // loop must also reset the token, or no new loop could begin.
    if (m_idleCheck)
        return;
    const platform::CancellationToken token;
    m_idleCheck = token;
    platform::startTask(idleLoop(weak_from_this(), token, m_clock), QStringLiteral("idle check"));
}

// Holds the manager weakly and locks it just for the check, so a sleeping loop does not keep the
// manager alive and ends once it is gone.
QCoro::Task<> LocalServerManager::idleLoop(std::weak_ptr<LocalServerManager> manager,
                                           platform::CancellationToken token,
                                           std::shared_ptr<platform::Clock> clock) {
    while (!token.isCancelled()) {
        co_await platform::cancellableSleep(idleCheckInterval, token, *clock);
        // The loop may have been cancelled during the sleep, and a new one with its own token may
        // already be running. Without this test the old loop would make one more check.
        if (token.isCancelled())
            co_return;
        if (const auto self = manager.lock())
            self->performIdleCheck();
        else
            co_return;
    }
}

void LocalServerManager::performIdleCheck() {
    const auto now = m_clock->monotonic();
    for (const LocalServerKind kind : {LocalServerKind::whisper, LocalServerKind::llama}) {
        const Slot& slot = this->slot(kind);
        if (!std::holds_alternative<LocalServerStatus::Running>(slot.status.value) ||
            !slot.lastUsedAt || slot.holds > 0)
            continue;
        // With a limit of 600 seconds and a last use at 1000, a check at 1599 sees 599 and leaves
        // the server, and one at 1600 stops it. Since checks come at intervals, unloading happens
        // at the first check on or after the limit.
        const double idle = std::chrono::duration<double>(now - *slot.lastUsedAt).count();
        if (idle < m_idleUnloadSeconds)
            continue;
        log().info(kind == LocalServerKind::whisper ? "Whisper server idle for {}s, unloading"
                                                    : "LLM server idle for {}s, unloading",
                   logPublic(qint64(idle)));
        stop(kind);
    }
    const auto isStopped = [](const Slot& slot) {
        return std::holds_alternative<LocalServerStatus::Stopped>(slot.status.value);
    };
    // Once both slots are stopped there is nothing to watch and the loop ends, possibly in the
    // same pass that unloaded the last server. startServer begins a new loop when a server is next
    // ready. A failed or starting slot keeps the loop going.
    if (isStopped(m_slots[0]) && isStopped(m_slots[1]) && m_idleCheck) {
        m_idleCheck->cancel();
        m_idleCheck.reset();
    }
}

// Three events race for one answer: connected gives true, while an error or one second without a
// result gives false. The first to set it wins and the later ones have no effect.
QCoro::Task<bool> checkTCPConnect(QString host, quint16 port, platform::Clock& clock) {
    const auto socket = std::make_shared<QTcpSocket>();
    const auto answer = std::make_shared<platform::detail::OneShot<bool>>();
    // The waiting coroutine resumes on the next turn, not inside the signal. It owns the socket
    // and lets go of it soon after, which must not happen while the socket is still emitting.
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                     [answer] { answer->trySet(true, platform::detail::Resume::NextTurn); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(),
                     [answer] { answer->trySet(false, platform::detail::Resume::NextTurn); });
    const auto limit = clock.startTimer(std::chrono::seconds(1), false, socket.get(), [answer] {
        answer->trySet(false, platform::detail::Resume::NextTurn);
    });
    // QHostAddress parses numeric addresses and does no name lookup, so the host must be given as
    // an address such as 127.0.0.1.
    socket->connectToHost(QHostAddress(host), port);
    co_await answer->wait();
    socket->abort();
    co_return answer->value();
}

QCoro::Task<bool> probeHealth(platform::NetworkSession session, QString baseURL) {
    platform::URLRequest request;
    request.url = QUrl(baseURL + QStringLiteral("/health"));
    request.timeout = std::chrono::seconds(2);
    platform::DataAndResponse answer;
    try {
        answer = co_await platform::dataTask(std::move(session), std::move(request));
    } catch (const std::exception&) {
        // A refused or timed-out request is normal while the server loads, so it counts as not
        // healthy yet and waitUntilHealthy goes on polling.
        co_return false;
    }
    if (answer.response.statusCode != 200)
        co_return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return false;
    // A missing key gives an undefined value, which fails the string test. A 200 answer with
    // {"status":"ok"} passes, while any other status text does not.
    const QJsonValue status = document.object().value(QLatin1String("status"));
    co_return status.isString() && status.toString() == QLatin1String("ok");
}

} // namespace voxlet
