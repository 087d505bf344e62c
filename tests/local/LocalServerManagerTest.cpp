#include "local/LocalServerManager.h"

#include "LocalTestSupport.h"
#include "local/LocalProcessingError.h"
#include "local/LocalSpeechToTextService.h"
#include "platform/network/URLError.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

using namespace voxlet;
using E = LocalProcessingError;
using namespace std::chrono_literals;

namespace {

class LocalServerManagerTest : public ::testing::Test {
protected:
    // A port of 0 selects the fixture's own port; the test with an occupied port passes that one
    // instead.
    LocalServerConfiguration whisper(const QString& model, quint16 port = 0) {
        return {QStringLiteral("Whisper Server"),
                runtimes.runtimePath("whisper-server"),
                model,
                port ? port : whisperPort,
                QStringLiteral("127.0.0.1"),
                {}};
    }
    LocalServerConfiguration llama(const QString& model) {
        return {QStringLiteral("LLM Server"),
                runtimes.runtimePath("llama-server"),
                model,
                llamaPort,
                QStringLiteral("127.0.0.1"),
                {}};
    }
    QString model(const QString& name, const QJsonObject& script = {}) {
        return test::writeScript(runtimes.modelsPath() + u'/' + name, script);
    }
    QStringList managerLog() { return logs.texts(QStringLiteral("LocalServerManager")); }

    test::LocalRuntimeFolder runtimes{{"whisper-server", "llama-server"}};
    // Chosen once per test, so two configurations built for the same model are equal and the
    // manager can recognise them as the same server.
    quint16 whisperPort = test::freePort();
    quint16 llamaPort = test::freePort();
    test::LogCapture logs;
    // Declared last and so destroyed first, while the folder with the programs still exists. The
    // shared_ptr lets tests swap in a manager with a manual clock or drop it mid-start.
    std::shared_ptr<LocalServerManager> manager = std::make_shared<LocalServerManager>();

    // Also runs after a failed ASSERT, so the children of a broken test are stopped too. It
    // dereferences manager, which is why a test that resets the pointer has to fill it again.
    void TearDown() override { test::runTask(manager->stopAll(), 10000); }
};

TEST_F(LocalServerManagerTest, StartsOnceAndReusesAnEqualConfiguration) {
    const QString path = model("base.bin");
    LocalServerHold hold = test::runTask(manager->ensureWhisperServer(whisper(path)), 10000);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
    ASSERT_EQ(test::standInLaunches(path).size(), 1);
    EXPECT_EQ(test::standInLaunches(path).first(),
              QStringList({"-m", path, "--port", QString::number(whisperPort), "--host",
                           "127.0.0.1", "-t", "4"}));
    const qint64 pid = *manager->processId(LocalServerKind::whisper);
    EXPECT_EQ(
        managerLog(),
        QStringList({QStringLiteral("Whisper Server server started (pid=%1, port=%2)")
                         .arg(pid)
                         .arg(whisperPort),
                     QStringLiteral("Whisper Server server ready on port %1").arg(whisperPort)}));

    // Both holds are alive when the stamps are compared. Joining a running server must leave the
    // stamp alone, because it marks the end of a use.
    const auto lastUse = manager->lastUsedAt(LocalServerKind::whisper);
    logs.clear();
    LocalServerHold again = test::runTask(manager->ensureWhisperServer(whisper(path)), 10000);
    EXPECT_EQ(test::standInLaunches(path).size(), 1);
    EXPECT_TRUE(managerLog().isEmpty());
    EXPECT_EQ(manager->lastUsedAt(LocalServerKind::whisper), lastUse);
}

TEST_F(LocalServerManagerTest, AnotherModelStopsTheOldChildFirst) {
    const QString first = model("first.bin");
    const QString second = model("second.bin");
    // The returned hold is a temporary that ends with this statement, so the first server is no
    // longer held when the second model is requested.
    test::runTask(manager->ensureWhisperServer(whisper(first)), 10000);
    const qint64 oldPid = *manager->processId(LocalServerKind::whisper);
    logs.clear();
    test::runTask(manager->ensureWhisperServer(whisper(second)), 10000);
    EXPECT_EQ(managerLog().first(), QStringLiteral("Stopping whisper-server (pid=%1)").arg(oldPid));
    EXPECT_TRUE(test::processGone(oldPid));
    EXPECT_EQ(test::standInLaunches(second).size(), 1);
    // The replaced child's report, arriving late, changes nothing.
    const qint64 newPid = *manager->processId(LocalServerKind::whisper);
    // The predicate is never true, so this waits the full 200 ms and gives a late exit report time
    // to arrive.
    test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
    EXPECT_EQ(manager->processId(LocalServerKind::whisper), newPid);
    EXPECT_FALSE(logs.contains(QStringLiteral("Whisper server stopped (exit=15)")));
}

TEST_F(LocalServerManagerTest, OverlappingEnsuresLaunchOneChild) {
    const QString path = model("base.bin", {{"load_delay_ms", 600}});
    // QCoro tasks start running when they are created, so the second call finds the first start
    // still in its 600 ms load and has to join it instead of launching another child.
    auto first = manager->ensureWhisperServer(whisper(path));
    auto second = manager->ensureWhisperServer(whisper(path));
    test::runTask(std::move(first), 10000);
    test::runTask(std::move(second), 10000);
    EXPECT_EQ(test::standInLaunches(path).size(), 1);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
}

// The child leaves after 300 ms, long before its 5000 ms load would end, so the start fails on the
// exit itself and not on a timeout. The caller gets the error and the status goes back to stopped,
// unlike a server that dies after it was ready.
TEST_F(LocalServerManagerTest, AChildThatExitsBeforeReadinessFailsTheStart) {
    const QString path =
        model("base.bin", {{"load_delay_ms", 5000}, {"exit_after_ms", 300}, {"exit_code", 3}});
    const E error = test::localErrorOf(manager->ensureWhisperServer(whisper(path)));
    EXPECT_EQ(error.kind(),
              E::Case(E::ServerStartFailed{"Whisper Server",
                                           "Server process exited before becoming healthy."}));
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::stopped());
    EXPECT_TRUE(test::waitUntil(
        [this] { return logs.contains(QStringLiteral("Whisper server stopped (exit=3)")); }));
}

TEST_F(LocalServerManagerTest, AMissingExecutableFailsWithTheLaunchError) {
    LocalServerConfiguration configuration = whisper(model("base.bin"));
    configuration.executablePath = runtimes.path("nothing-here");
    const E error = test::localErrorOf(manager->ensureWhisperServer(configuration));
    const auto* failed = std::get_if<E::ServerStartFailed>(&error.kind());
    ASSERT_NE(failed, nullptr);
    // The wording of the reason is left open; it only has to exist and be repeated in the status.
    EXPECT_FALSE(failed->reason.isEmpty());
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::failed(failed->reason));
    EXPECT_TRUE(managerLog().isEmpty());
}

TEST_F(LocalServerManagerTest, APortAlreadyAcceptingIsNotTakenForOurServer) {
    test::LoopbackHttpServer stranger;
    const QString path = model("base.bin");
    const E error =
        test::localErrorOf(manager->ensureWhisperServer(whisper(path, stranger.port())));
    EXPECT_TRUE(std::holds_alternative<E::ServerStartFailed>(error.kind()));
    EXPECT_TRUE(test::standInLaunches(path).isEmpty());
    EXPECT_TRUE(std::holds_alternative<LocalServerStatus::Failed>(manager->whisperStatus().value));
}

class ForeignListenerTest : public LocalServerManagerTest,
                            public ::testing::WithParamInterface<LocalServerKind> {};

// Here the port is still free at launch and is taken afterwards, so it must be confirmed that the
// listener is our own child before the server counts as ready. The 5000 ms bind delay keeps that
// gap open.
TEST_P(ForeignListenerTest, AListenerBoundWhileOurServerLoadsGetsNothing) {
    const bool speech = GetParam() == LocalServerKind::whisper;
    const QString path = model(speech ? "base.bin" : "model.gguf", {{"bind_delay_ms", 5000}});
    const LocalServerConfiguration configuration = speech ? whisper(path) : llama(path);
    auto ensure = speech ? manager->ensureWhisperServer(configuration)
                         : manager->ensureLlamaServer(configuration);
    // Our child runs and has not bound yet; another process takes the port meanwhile.
    ASSERT_TRUE(test::waitUntil([&path] { return !test::standInLaunches(path).isEmpty(); }));
    // Read from the child's own record now, because the last check needs the pid after the manager
    // has gone back to stopped.
    const qint64 childPid = test::standInCalls(path).first().value("pid").toInteger();
    // A plain QTcpServer that nobody reads from keeps each attempt to connect visible as a pending
    // connection.
    QTcpServer stranger;
    ASSERT_TRUE(stranger.listen(QHostAddress::LocalHost, configuration.port));

    const E error = test::localErrorOf(std::move(ensure));
    EXPECT_EQ(
        error.kind(),
        E::Case(E::ServerStartFailed{
            configuration.taskLabel,
            QStringLiteral("Another process took port %1 before the server could listen on it.")
                .arg(configuration.port)}));
    EXPECT_EQ(speech ? manager->whisperStatus() : manager->llamaStatus(),
              LocalServerStatus::stopped());
    EXPECT_FALSE(logs.contains(QStringLiteral("%1 server ready on port %2")
                                   .arg(configuration.taskLabel)
                                   .arg(configuration.port)));
    // A zero timeout polls the socket once without blocking; without it, a connection still in the
    // system's queue would be missed by the next line.
    stranger.waitForNewConnection(0);
    EXPECT_FALSE(stranger.hasPendingConnections());
    EXPECT_TRUE(test::waitUntil([childPid] { return test::processGone(childPid); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignListenerTest,
                         ::testing::Values(LocalServerKind::whisper, LocalServerKind::llama),
                         [](const ::testing::TestParamInfo<LocalServerKind>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique.
                             return std::string(info.param == LocalServerKind::whisper
                                                    ? "Speech"
                                                    : "LanguageModel");
                         });

TEST_F(LocalServerManagerTest, ADeadServerIsReportedAndStartedAgain) {
    const QString path = model("base.bin");
    test::runTask(manager->ensureWhisperServer(whisper(path)), 10000);
    ::kill(pid_t(*manager->processId(LocalServerKind::whisper)), SIGTERM);
    // The signal came from outside the manager, so the exit counts as a failure, with 15, the
    // number of SIGTERM, as its code. The report arrives asynchronously, hence the wait.
    ASSERT_TRUE(test::waitUntil([this] {
        return manager->whisperStatus() == LocalServerStatus::failed("Process exited with code 15");
    }));
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper server terminated unexpectedly (exit=15)")));
    // Cleared so that the last check sees the restart alone: with the old child already dead, the
    // first line must not be a stop.
    logs.clear();
    test::runTask(manager->ensureWhisperServer(whisper(path)), 10000);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
    EXPECT_EQ(test::standInLaunches(path).size(), 2);
    EXPECT_FALSE(managerLog().first().startsWith("Stopping"));
}

TEST_F(LocalServerManagerTest, AServerCrashingMidRequestFailsTheRequestAndIsReported) {
    const QString path = model("crashing.bin", {{"crash_on_request", true}});
    const LocalServerConfiguration configuration = whisper(path);
    test::runTask(manager->ensureWhisperServer(configuration), 10000);
    const QString audio = test::writeScript(runtimes.path("rec.wav"));
    LocalSpeechToTextService service(configuration.baseURL());
    EXPECT_THROW(test::runTask(service.transcribe({QUrl::fromLocalFile(audio), {}, {}, {}}), 10000),
                 platform::URLError);
    // The broken connection and the child's exit are noticed separately, so the status may change
    // only after the request has thrown.
    EXPECT_TRUE(test::waitUntil([this] {
        return manager->whisperStatus() == LocalServerStatus::failed("Process exited with code 6");
    }));
}

TEST_F(LocalServerManagerTest, LlamaIsReadyOnlyWhenHealthSaysOk) {
    const QString loading = model("slow.gguf", {{"load_delay_ms", 1200}});
    test::runTask(manager->ensureLlamaServer(llama(loading)), 15000);
    EXPECT_EQ(manager->llamaStatus(), LocalServerStatus::running());
    EXPECT_EQ(test::standInLaunches(loading).first(),
              QStringList({"-m", loading, "--port", QString::number(llamaPort), "--host",
                           "127.0.0.1", "-c", "1024", "--no-webui", "-n", "128"}));
}

TEST_F(LocalServerManagerTest, AServerThatNeverBecomesHealthyIsStoppedAtTheDeadline) {
    auto clock = std::make_shared<test::ManualClock>();
    // The fixture's first manager has started nothing and can be replaced; TearDown then stops
    // this one.
    manager = std::make_shared<LocalServerManager>(clock);
    for (const char* health : {"OK", "503", "none"}) {
        SCOPED_TRACE(health);
        const QString path = model(QStringLiteral("never-%1.gguf").arg(health),
                                   {{"health", QString::fromLatin1(health)}});
        auto ensure = manager->ensureLlamaServer(llama(path));
        std::optional<E> error;
        // Stores the error so that the loop can see the task end while it moves the clock; waiting
        // on the task directly would block with nobody advancing time. The captures live in the
        // lambda object, not in the coroutine, so collect must outlive the task it returns.
        auto collect = [&error](QCoro::Task<LocalServerHold> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const E& e) {
                error = e;
            }
        };
        auto done = collect(std::move(ensure));
        // At most 100 rounds of 500 ms, or 50 s of manual time in about 3 s of real time. The wait
        // before each advance lets pending work run, so that the manager is waiting on the clock
        // again when it moves.
        for (int i = 0; i < 100 && !error; ++i) {
            test::waitUntil([] { return false; }, 30);
            clock->advance(500ms);
        }
        test::runTask(std::move(done), 5000);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), E::Case(E::ServerNotReady{"LLM Server", llamaPort}));
        EXPECT_EQ(manager->llamaStatus(), LocalServerStatus::stopped());
        EXPECT_TRUE(logs.texts(QStringLiteral("LocalServerManager"))
                        .last()
                        .startsWith("Stopping llama-server (pid="));
        // The three children share llamaPort, so the current one must be gone before the next
        // round, or its port would still be taken.
        test::runTask(manager->stopAll(), 5000);
    }
}

TEST_F(LocalServerManagerTest, StopAllWaitsForAChildIgnoringSigterm) {
    const QString path = model("stubborn.bin", {{"ignore_sigterm", true}});
    test::runTask(manager->ensureWhisperServer(whisper(path)), 10000);
    const qint64 pid = *manager->processId(LocalServerKind::whisper);
    QElapsedTimer elapsed;
    elapsed.start();
    test::runTask(manager->stopAll(), 10000);
    // The child survives SIGTERM, so it can only be ended by force after a grace period; the 1900
    // ms show that this period was waited out.
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_TRUE(test::processGone(pid));
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::stopped());
    EXPECT_EQ(manager->lastUsedAt(LocalServerKind::whisper), std::nullopt);
}

TEST_F(LocalServerManagerTest, TheNextStartWaitsUntilAStubbornChildIsGone) {
    const QString stubborn = model("stubborn.bin", {{"ignore_sigterm", true}});
    const QString next = model("next.bin");
    test::runTask(manager->ensureWhisperServer(whisper(stubborn)), 10000);
    const qint64 pid = *manager->processId(LocalServerKind::whisper);
    // Returns without waiting, so the child still runs and holds whisperPort when the next ensure
    // begins. The delay measured below is therefore spent inside ensure.
    manager->stopWhisperServer();
    QElapsedTimer elapsed;
    elapsed.start();
    test::runTask(manager->ensureWhisperServer(whisper(next)), 10000);
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_TRUE(test::processGone(pid));
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
    EXPECT_EQ(test::standInLaunches(next).size(), 1);
}

TEST_F(LocalServerManagerTest, ConfigureIdleUnloadClampsTheMinutes) {
    // Minutes below 1 count as 1, so 0 and -5 both give 60 s, while 10 gives 600 s. The log shows
    // the value as passed: the line for -5 says minutes=-5.
    const std::pair<qint64, double> cases[] = {{0, 60}, {-5, 60}, {10, 600}};
    for (const auto& [minutes, seconds] : cases) {
        manager->configureIdleUnload(true, minutes);
        EXPECT_EQ(manager->idleUnloadSeconds(), seconds);
        EXPECT_EQ(managerLog().last(),
                  QStringLiteral("Idle unload configured: enabled=true minutes=%1").arg(minutes));
    }
    EXPECT_TRUE(manager->isIdleCheckRunning());
    manager->configureIdleUnload(false, 10);
    EXPECT_FALSE(manager->isIdleCheckRunning());
}

TEST_F(LocalServerManagerTest, TheIdleCheckSparesAHeldServerAndUnloadsItAfterRelease) {
    auto clock = std::make_shared<test::ManualClock>();
    manager = std::make_shared<LocalServerManager>(clock);
    // Each step is followed by a short real wait, because work that falls due on the manual clock
    // needs the event loop to carry it out.
    const auto advance = [&clock](std::chrono::milliseconds by) {
        clock->advance(by);
        test::waitUntil([] { return false; }, 20);
    };
    const QString path = model("base.bin");
    auto ensure = manager->ensureWhisperServer(whisper(path));
    std::optional<LocalServerHold> hold;
    auto collect = [&hold](QCoro::Task<LocalServerHold> task) -> QCoro::Task<> {
        hold.emplace(co_await std::move(task));
    };
    auto done = collect(std::move(ensure));
    for (int i = 0; i < 40 && !hold; ++i)
        advance(500ms);
    test::runTask(std::move(done), 5000);
    manager->configureIdleUnload(true, 10);

    // 30 steps of 30 s make 900 s, well past the 600 s limit, so only the hold keeps the server
    // up.
    for (int i = 0; i < 30; ++i)
        advance(30s); // 15 minutes, held all along
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());

    hold.reset(); // the dictation ends: its use is stamped now
    // 19 steps are 570 s, just under the limit; the two further steps reach 630 s.
    for (int i = 0; i < 19; ++i)
        advance(30s);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::running());
    for (int i = 0; i < 2; ++i)
        advance(30s);
    EXPECT_EQ(manager->whisperStatus(), LocalServerStatus::stopped());
    const QString idleLine =
        logs.texts(QStringLiteral("LocalServerManager")).filter("idle for").last();
    // Accepts 600 to 629 s: unloading may come a little after the limit but not before it.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Whisper server idle for 6[0-2][0-9]s, unloading$"))
            .match(idleLine)
            .hasMatch())
        << idleLine.toStdString();
    EXPECT_FALSE(manager->isIdleCheckRunning());
}

TEST_F(LocalServerManagerTest, AManagerDroppedMidStartLetsTheStartFinish) {
    const QString path = model("base.bin", {{"load_delay_ms", 400}});
    // The running start has to keep the manager alive by itself once the test's pointer is gone.
    // When it finishes, the manager goes as well, which is why the hold arrives already released.
    auto ensure = manager->ensureWhisperServer(whisper(path));
    manager.reset();
    // The start ends on its own; the manager then goes, and its child with it.
    LocalServerHold hold = test::runTask(std::move(ensure), 10000);
    EXPECT_FALSE(hold.isHeld());
    const qint64 pid = test::standInCalls(path).first().value("pid").toInteger();
    EXPECT_TRUE(test::waitUntil([pid] { return test::processGone(pid); }, 3000));
    manager = std::make_shared<LocalServerManager>();
}

class ServerHostTest : public LocalServerManagerTest,
                       public ::testing::WithParamInterface<std::pair<int, bool>> {};

// The host is a separate program that has the server started, prints "ready" with the server's pid
// and is then killed. SIGKILL leaves it no chance to clean up, so the server's end cannot depend
// on code the host runs at exit.
TEST_P(ServerHostTest, TheServerGoesWithItsHost) {
    const auto [signal, ignoreSigterm] = GetParam();
    const QString path = model("base.bin", {{"ignore_sigterm", ignoreSigterm}});
    QProcess host;
    host.start(QStringLiteral(VOXLET_SERVER_HOST_PATH),
               {runtimes.runtimePath("whisper-server"), path, QString::number(whisperPort)});
    ASSERT_TRUE(test::waitUntil([&host] { return host.canReadLine(); }, 10000));
    const QByteArray line = host.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("ready ")) << line.toStdString();
    const qint64 serverPid = line.mid(6).toLongLong();
    ASSERT_FALSE(test::processGone(serverPid));
    ::kill(pid_t(host.processId()), signal);
    EXPECT_TRUE(test::waitUntil([serverPid] { return test::processGone(serverPid); }, 3000));
    host.waitForFinished(3000);
}

// The last pair joins a host killed outright with a server that ignores SIGTERM, so sending the
// server a SIGTERM when its host dies would not be enough.
INSTANTIATE_TEST_SUITE_P(Signals, ServerHostTest,
                         ::testing::Values(std::pair{SIGKILL, false}, std::pair{SIGTERM, false},
                                           std::pair{SIGKILL, true}));

} // namespace
