/*
 * Runs a child process on QProcess and reports its start and its end through two shared one-shot
 * outcomes. launch() configures the process, connects the signals and starts it; the signal
 * handlers then settle the outcomes, which the waiting coroutines hold on their own. The end of
 * the child, or a failed start, goes through ended(), which records the status, releases the
 * waiters and posts the termination handler to a later turn.
 */
#include "platform/process/ChildProcess.h"

#include "platform/async/OneShot.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {

class QtChildProcess final : public ChildProcess {
public:
    explicit QtChildProcess(ChildProcessSpec spec)
        : m_spec(std::move(spec)), m_ended(std::make_shared<detail::OneShot<int>>()),
          m_launched(std::make_shared<detail::OneShot<std::optional<QString>>>()) {}

    // Disconnecting comes first, because killing the child in QProcess's destructor could
    // otherwise signal into an object half torn down. The outcomes are then settled so that
    // coroutines still waiting are released; the termination handler is not called on this path.
    ~QtChildProcess() override {
        // QProcess's own destructor kills a running child and reaps it.
        QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
        m_launched->trySet(QStringLiteral("The process was discarded while starting."),
                           detail::Resume::NextTurn);
        m_ended->trySet(-1, detail::Resume::NextTurn);
    }

    QCoro::Task<std::optional<QString>> launch() override {
        m_process.setProgram(m_spec.executablePath);
        m_process.setArguments(m_spec.arguments);
        // With no values of its own the child simply inherits the parent's environment. Otherwise
        // the inherited one is copied and the given values are inserted over it.
        if (!m_spec.environment.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (auto it = m_spec.environment.cbegin(); it != m_spec.environment.cend(); ++it)
                environment.insert(it.key(), it.value());
            m_process.setProcessEnvironment(environment);
        }
        if (m_spec.workingDirectory)
            m_process.setWorkingDirectory(*m_spec.workingDirectory);
        m_process.setStandardOutputFile(m_spec.standardOutputFile.value_or(QProcess::nullDevice()),
                                        QIODevice::Truncate);
        m_process.setStandardErrorFile(m_spec.standardErrorFile.value_or(QProcess::nullDevice()),
                                       QIODevice::Truncate);
        if (!m_spec.standardInput)
            m_process.setStandardInputFile(QProcess::nullDevice());
        // Read before the fork, so that the child has the real parent's id to compare with.
        const pid_t parent = ::getpid();
        // Runs in the child between fork and exec, where only async-signal-safe calls are allowed:
        // no allocation, locks or Qt here. _exit leaves out the exit handlers inherited from the
        // parent.
        m_process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have gone before the signal was armed.
            if (::getppid() != parent)
                ::_exit(127);
        });

        // The signals are connected before start(), since a failure may be reported from within
        // that call.
        QObject::connect(&m_process, &QProcess::finished, &m_context,
                         [this](int exitCode, QProcess::ExitStatus) { ended(exitCode); });
        QObject::connect(&m_process, &QProcess::started, &m_context, [this] {
            // Kept because QProcess reports 0 as the id once the child has ended.
            m_pid = m_process.processId();
            if (m_spec.standardInput) {
                m_process.write(*m_spec.standardInput);
                // The channel closes only after the bytes already queued are written, so the child
                // reads all of them and then end of file.
                m_process.closeWriteChannel();
            }
            m_launched->trySet(std::nullopt, detail::Resume::NextTurn);
        });
        QObject::connect(&m_process, &QProcess::errorOccurred, &m_context,
                         [this](QProcess::ProcessError error) {
                             // A crash also raises an error here, but finished() follows and
                             // reports it. After a failed start no finished() comes, so the end is
                             // reported below with status -1.
                             if (error != QProcess::FailedToStart || m_launched->isSet())
                                 return;
                             QString reason = m_process.errorString();
                             if (reason.isEmpty())
                                 reason = QStringLiteral("The process could not be started.");
                             m_launched->trySet(reason, detail::Resume::NextTurn);
                             ended(-1);
                         });
        m_process.start(QIODevice::ReadWrite | QIODevice::Unbuffered);
        return awaitLaunch(m_launched);
    }

    // A child still starting counts as running, so terminate() and kill() reach it too.
    bool isRunning() const override { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const override { return m_pid ? m_pid : m_process.processId(); }
    std::optional<int> terminationStatus() const override { return m_status; }

    void terminate() override {
        if (isRunning())
            m_process.terminate();
    }
    void kill() override {
        if (isRunning())
            m_process.kill();
    }

    QCoro::Task<> exited() override {
        // The copy lives in the coroutine's frame, so nothing of this object is touched after the
        // wait.
        auto ended = m_ended;
        co_await ended->wait();
    }

    void setTerminationHandler(std::function<void(int)> handler) override {
        m_handler = std::move(handler);
    }

private:
    // Touches only the shared outcome, so the process object may go meanwhile.
    static QCoro::Task<std::optional<QString>>
    awaitLaunch(std::shared_ptr<detail::OneShot<std::optional<QString>>> launched) {
        co_await launched->wait();
        co_return launched->value();
    }

    void ended(int exitCode) {
        // The first end wins: status and handler are dealt with once.
        if (m_status)
            return;
        // Set before anyone is told, so a released waiter or the handler already finds
        // terminationStatus() filled.
        m_status = exitCode;
        m_ended->trySet(exitCode, detail::Resume::NextTurn);
        QPointer<QObject> context(&m_context);
        detail::postTo(&m_context, [this, context, exitCode] {
            // The handler is looked up when the posted call runs: one set after the child ended
            // but before that turn is still called, a later one is not.
            if (context && m_handler) {
                // Called through a copy, because the handler may replace itself or destroy this
                // object while it runs.
                const auto handler = m_handler;
                handler(exitCode);
            }
        });
    }

    ChildProcessSpec m_spec;
    QObject m_context; // dies with this object, taking queued reports with it
    // Declared after m_context and so destroyed before it.
    QProcess m_process;
    std::shared_ptr<detail::OneShot<int>> m_ended;
    std::shared_ptr<detail::OneShot<std::optional<QString>>> m_launched;
    std::optional<int> m_status;
    qint64 m_pid = 0;
    std::function<void(int)> m_handler;
};

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::create(ChildProcessSpec spec) {
    return std::make_unique<QtChildProcess>(std::move(spec));
}

} // namespace voxlet::platform
