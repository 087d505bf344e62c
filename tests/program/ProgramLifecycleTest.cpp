/*
 * Runs real executables as child processes and judges them by their merged output, exit status and
 * exit code. Each test makes a temporary home and passes it to every program it starts, so
 * launches within one test share their directories while separate tests do not. Control goes
 * through the helpers: start a program, read until a known log text appears, then signal it or
 * wait for it to end. The tests cover ending on a signal, a second launch beside a running one,
 * three launches at once, and a relaunch that must leave no child process and a free port.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Builds on the caller's environment, so things like PATH stay, but takes out the display and
// session bus variables so that the child does not pick up the desktop the tests run in. HOME and
// the runtime directory are the same folder, and config and cache lie below it. Two programs given
// the same `home` therefore see the same files.
QProcessEnvironment programEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return env;
}

// The environment and channel mode must be set before the start, as they do not affect a process
// already running. Merging puts stderr into the same stream that readAll() returns. The result of
// the wait is not passed on, so callers learn of a failed start from their own checks.
void start(QProcess& program, const QTemporaryDir& home, const QStringList& arguments = {}) {
    program.setProcessEnvironment(programEnvironment(home));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(NUVOLET_EXECUTABLE), arguments);
    program.waitForStarted(5000);
}

// Reads the program's output until it holds `text` or the program ends.
QByteArray readUntil(QProcess& program, QByteArray& output, const QByteArray& text) {
    // Takes what is already buffered before waiting, because waitForReadyRead() reports new data
    // only and would otherwise sit out its time. `output` grows across calls, so a text found by
    // an earlier call ends this one at once. The 10 s apply to each wait, not to the whole loop.
    output += program.readAll();
    while (!output.contains(text) && program.state() == QProcess::Running &&
           program.waitForReadyRead(10000))
        output += program.readAll();
    // Picks up what came in with the end of the process, after which the loop does not read again.
    output += program.readAll();
    return output;
}

// Call this for a running process only: processId() is 0 once it has ended, and kill() with 0
// signals the caller's whole process group. A failed ASSERT_TRUE returns from this helper but not
// from the test that called it.
void terminate(QProcess& program) {
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
}

// The parameter is the number of the signal to send.
class ProgramLifecycle : public ::testing::TestWithParam<int> {};

TEST_P(ProgramLifecycle, LaunchesLogsAndEndsCleanlyOnSignal) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    start(program, home);
    // Asserts what start() waited for but did not report.
    ASSERT_TRUE(program.waitForStarted(5000));

    QByteArray output;
    readUntil(program, output, "nuvolet launched");
    // The level and category stand before the awaited text on the line, so they are already in
    // `output` when the wait ends.
    ASSERT_TRUE(output.contains("info dev.corvandi.voxlet[General] nuvolet launched"))
        << output.constData();

    ::kill(pid_t(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(10000));
    // A process killed by the signal's default action would report CrashExit, so NormalExit with
    // code 0 shows that the program caught the signal and returned by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramLifecycle, ::testing::Values(SIGTERM, SIGINT));

// One command line argument for the second launch, and whether the first instance is expected to
// log a callback because of it.
struct SecondLaunchCase {
    const char* argument;
    bool handsOverURL;
};

// Keeps the registered test names stable: the argument instead of the case's bytes.
void PrintTo(const SecondLaunchCase& launch, std::ostream* out) {
    *out << launch.argument;
}

class SecondLaunch : public ::testing::TestWithParam<SecondLaunchCase> {};

TEST_P(SecondLaunch, EndsAtOnceAndHandsOverOnlyASignInCallback) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess first;
    start(first, home);
    QByteArray firstOutput;
    // The first program must be up before the second starts, or either of them could become the
    // running instance.
    readUntil(first, firstOutput, "nuvolet launched");
    ASSERT_TRUE(firstOutput.contains("nuvolet launched")) << firstOutput.constData();

    QProcess second;
    start(second, home, {QString::fromLatin1(GetParam().argument)});
    ASSERT_TRUE(second.waitForFinished(15000));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The message must carry the first program's process id, which shows that the second launch
    // found that very instance and not some other one.
    EXPECT_TRUE(secondOutput.contains(
        QByteArray("Another nuvolet instance is already running (pid: ") +
        QByteArray::number(first.processId()) + "). Terminating duplicate launch."))
        << secondOutput.constData();
    EXPECT_FALSE(secondOutput.contains("nuvolet launched")) << secondOutput.constData();

    // Waits for the callback line before the first program is told to end, so that the signal
    // cannot overtake the handover.
    if (GetParam().handsOverURL) {
        readUntil(first, firstOutput, "sign-in callback received");
        EXPECT_TRUE(firstOutput.contains("sign-in callback received (not taken)"))
            << firstOutput.constData();
        // The log may say that a callback came, but must not repeat the query with its code.
        EXPECT_FALSE(firstOutput.contains("code=x")) << firstOutput.constData();
    }
    terminate(first);
    // That something was not logged can be judged only when the output is complete, so the other
    // case is checked after the first program has ended.
    firstOutput += first.readAll();
    if (!GetParam().handsOverURL) {
        EXPECT_FALSE(firstOutput.contains("callback")) << firstOutput.constData();
    }
    EXPECT_EQ(first.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, SecondLaunch,
                         ::testing::Values(SecondLaunchCase{"voxlet://auth/callback?code=x", true},
                                           SecondLaunchCase{"https://x", false}));

TEST(SimultaneousLaunches, ExactlyOneStays) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess launches[3];
    for (QProcess& launch : launches)
        start(launch, home);
    // Two end on their own; the one left is the running copy.
    QDeadlineTimer limit(20000);
    // Counts the launches that are not running at this moment.
    auto ended = [&] {
        int count = 0;
        for (QProcess& launch : launches)
            count += launch.state() == QProcess::NotRunning ? 1 : 0;
        return count;
    };
    // No event loop runs here, and QProcess notices an end only while it is being waited on. Each
    // running launch gets a 50 ms turn until two have ended or 20 s have passed.
    while (ended() < 2 && !limit.hasExpired())
        for (QProcess& launch : launches)
            if (launch.state() == QProcess::Running)
                launch.waitForFinished(50);
    // Both one and three ended launches fail here, so neither two survivors nor none would pass.
    ASSERT_EQ(ended(), 2);
    for (QProcess& launch : launches) {
        if (launch.state() == QProcess::NotRunning) {
            EXPECT_EQ(launch.exitCode(), 0);
            EXPECT_FALSE(launch.readAll().contains("nuvolet launched"));
            continue;
        }
        QByteArray output;
        readUntil(launch, output, "nuvolet launched");
        EXPECT_TRUE(output.contains("nuvolet launched")) << output.constData();
        terminate(launch);
    }
}

// A relaunch after an update ends the program as a quit does: the exec'd program is the same
// process and must find no child of the old one and the server's port free.
TEST(Relaunch, TheLocalServersAreReapedBeforeTheExec) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtimes = home.filePath(QStringLiteral("runtimes"));
    ASSERT_TRUE(QDir().mkpath(runtimes));
    for (const char* name : {"whisper-server", "llama-server"})
        ASSERT_TRUE(QFile::link(QStringLiteral(LOCAL_RUNTIME_STAND_IN),
                                runtimes + u'/' + QLatin1String(name)));
    const QString model = home.filePath(QStringLiteral("base.bin"));
    QFile script(model);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("{}");
    script.close();
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The block closes the probe's socket at its
        // end, so that the port can be bound again by the program.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }

    // Does not use start(), since this run needs another executable and one more environment
    // variable.
    QProcess program;
    QProcessEnvironment env = programEnvironment(home);
    env.insert(QStringLiteral("RELAUNCH_PORT"), QString::number(port));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(RELAUNCH_PROBE),
                  {runtimes, model, QString::number(port), QStringLiteral(RELAUNCH_STAND_IN)});
    ASSERT_TRUE(program.waitForStarted(5000));
    // Taken while the process runs, as processId() is 0 afterwards. An exec keeps the id, so the
    // relaunched program must print this same number.
    const qint64 pid = program.processId();
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    const QRegularExpressionMatch server =
        QRegularExpression(QStringLiteral("^probe: server (\\d+)$"),
                           QRegularExpression::MultilineOption)
            .match(output);
    ASSERT_TRUE(server.hasMatch()) << output.toStdString();
    // A server id other than 0 shows that there was a child to reap; without one, the checks for
    // no children and a free port would prove little.
    EXPECT_NE(server.captured(1).toLongLong(), 0) << output.toStdString();
    // The line breaks on both sides make this match a whole line, so id 12 is not found in
    // "relaunched 123".
    EXPECT_TRUE(output.contains(QStringLiteral("\nrelaunched %1\n").arg(pid)))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("\nchildren: none\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("\nport %1: free\n").arg(port)))
        << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
