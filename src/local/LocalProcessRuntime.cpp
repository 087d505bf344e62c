/*
 * Runs a command-line tool to its end and turns the outcome into a result or a
 * LocalProcessingError. run() passes copies of the folder and clock to runCommand, a free
 * coroutine that checks the executable, creates two private files for the child's output, launches
 * it, waits against the limit from limitFor and reads the files back. Exit status 0 yields both
 * texts and the duration, while a failed launch, a timeout or another status throws. The files
 * last for one run, so their text has to be read before the coroutine ends.
 */
#include "local/LocalProcessRuntime.h"

#include "app/Log.h"
#include "app/Text.h"
#include "local/LocalProcessingError.h"
#include "local/TextTrimming.h"
#include "platform/async/Background.h"
#include "platform/async/Deadline.h"
#include "platform/process/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace voxlet {

namespace {

const platform::OsLogger& log() {
    static const platform::OsLogger logger(Logger::subsystem(),
                                           QStringLiteral("LocalProcessRuntime"));
    return logger;
}

// The file's bytes as UTF-8; bytes that are not UTF-8, or a file that cannot be read, give
// the empty text.
QString readUtf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return text::strictUtf8(file.readAll()).value_or(QString());
}

std::optional<QString> previewOf(const QString& text) {
    return trimmedNonEmpty(commandOutputPreview(text));
}

// Takes its arguments by value because the coroutine frame must own them: after the first
// suspension the caller's objects may be gone.
QCoro::Task<LocalRuntimeCommandResult> runCommand(platform::PrivateFolder folder,
                                                  std::shared_ptr<platform::Clock> clock,
                                                  LocalRuntimeCommand command) {
    using platform::logPublic;
    const QString label = command.taskLabel;
    const QFileInfo executable(command.executablePath);
    // Checked before a file is created. QFileInfo resolves a bare name against the current
    // directory and does not search PATH, so the command needs a real path.
    if (!executable.isFile() || !executable.isExecutable())
        throw LocalProcessingError(
            LocalProcessingError::ExecutableNotFound{label, command.executablePath});
    const QString display = command.displayString();

    const QString outPath =
        folder.uniquePath(QStringLiteral("local-runtime-stdout"), QStringLiteral(".log"));
    const QString errPath =
        folder.uniquePath(QStringLiteral("local-runtime-stderr"), QStringLiteral(".log"));
    // Set up before the files exist so that each throw below also removes them. Removing a file
    // that was not created merely returns false.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(outPath);
        QFile::remove(errPath);
    });
    // The first problem skips the steps after it, and the folder has to be ready before files can
    // be created in it.
    std::optional<QString> problem = folder.prepare();
    if (!problem)
        problem = platform::createPrivateFile(outPath);
    if (!problem)
        problem = platform::createPrivateFile(errPath);
    if (problem)
        throw LocalProcessingError(LocalProcessingError::CommandLaunchFailed{
            label, display, QStringLiteral("Unable to open runtime output pipes: ") + *problem});

    platform::ChildProcessSpec spec;
    spec.executablePath = command.executablePath;
    spec.arguments = command.arguments;
    spec.environment = command.environment;
    if (command.workingDirectoryURL)
        spec.workingDirectory = command.workingDirectoryURL->toLocalFile();
    spec.standardOutputFile = outPath;
    spec.standardErrorFile = errPath;
    spec.standardInput = command.standardInput;
    const std::shared_ptr<platform::ChildProcess> child =
        platform::ChildProcess::create(std::move(spec));

    log().info("Running local command [{}] {}", logPublic(label), logPublic(display));
    const auto started = clock->monotonic();
    const std::optional<QString> reason = co_await child->launch();
    if (reason) {
        log().error("Local command failed to launch [{}] reason={}", logPublic(label),
                    logPublic(*reason));
        throw LocalProcessingError(
            LocalProcessingError::CommandLaunchFailed{label, display, *reason});
    }

    // With timeoutSeconds 12 the child has 12 s, then up to 2 s after terminate(), so kill() comes
    // at about 14 s.
    const bool ended = co_await platform::withDeadline(
        child->exited(), LocalProcessRuntime::limitFor(command.timeoutSeconds), *clock);
    if (!ended) {
        child->terminate();
        const bool gone = co_await platform::withDeadline(
            child->exited(), LocalProcessRuntime::terminationGrace, *clock);
        if (!gone) {
            child->kill();
            // Waits without a deadline, so stderr is read after the child has exited and no longer
            // writes to it.
            co_await child->exited();
        }
        auto readError = [errPath] { return readUtf8(errPath); };
        const QString standardError = co_await platform::runInBackground(std::move(readError));
        // Logs the time-out that was asked for, not the limit applied: 0.5 is logged as 0.500000s
        // although the wait lasted one second.
        log().error("Local command timed out [{}] timeout={}s", logPublic(label),
                    logPublic(QString::number(command.timeoutSeconds, 'f', 6)));
        throw LocalProcessingError(LocalProcessingError::CommandTimedOut{
            label, display, command.timeoutSeconds, previewOf(standardError)});
    }

    auto readBoth = [outPath, errPath] {
        return std::make_pair(readUtf8(outPath), readUtf8(errPath));
    };
    const auto [standardOutput, standardError] =
        co_await platform::runInBackground(std::move(readBoth));
    // The clock started before the launch and is read after the output files, so the duration
    // covers both.
    const qint64 durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - started).count();
    // A child that reports no status counts as -1 and so takes the failure path.
    const int status = child->terminationStatus().value_or(-1);
    if (status != 0) {
        log().error("Local command failed [{}] code={} stderr={}", logPublic(label),
                    logPublic(status), commandOutputPreview(standardError));
        throw LocalProcessingError(LocalProcessingError::CommandFailed{
            label, display, status, previewOf(standardError), previewOf(standardOutput)});
    }
    log().info("Local command completed [{}] duration_ms={} out_chars={} err_chars={}",
               logPublic(label), logPublic(durationMs),
               logPublic(qint64(text::characterCount(standardOutput))),
               logPublic(qint64(text::characterCount(standardError))));
    co_return LocalRuntimeCommandResult{0, standardOutput, standardError, durationMs};
}

} // namespace

platform::PrivateFolder localTemporaryFolder(const platform::SystemInfo& system) {
    return platform::PrivateFolder::forUser(QStringLiteral("VoxletLocal"), system);
}

LocalProcessRuntime::LocalProcessRuntime(platform::PrivateFolder folder,
                                         std::shared_ptr<platform::Clock> clock)
    : m_folder(std::move(folder)), m_clock(std::move(clock)) {}

// Not a coroutine itself: a member coroutine would keep using this after a suspension, whereas
// runCommand has its own copies.
QCoro::Task<LocalRuntimeCommandResult> LocalProcessRuntime::run(LocalRuntimeCommand command) {
    return runCommand(m_folder, m_clock, std::move(command));
}

std::chrono::milliseconds LocalProcessRuntime::limitFor(double timeoutSeconds) {
    // Written as a negated comparison so that NaN, zero and negative values also give one second.
    if (!(timeoutSeconds > 1))
        return std::chrono::milliseconds(1000);
    // The cap keeps the conversion to qint64 in range: 12.5 gives 12500 ms, and infinity gives
    // 1e12 ms.
    return std::chrono::milliseconds(qint64(std::min(timeoutSeconds, 1e9) * 1000));
}

} // namespace voxlet
