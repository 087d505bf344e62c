// Context gathering against a real desktop: Xvfb, openbox (for _NET_ACTIVE_WINDOW), the AT-SPI
// bus and a Qt app with a titled window, a label and a focused line edit, all inside a private
// session bus. Runs itself again inside dbus-run-session; skips only where a server cannot
// start.
#include "app/PreferencesManager.h"
#include "context/ContextTargetBuilder.h"
#include "context/DefaultContextProviders.h"
#include "context/WindowTextReader.h"
#include "platform/Log.h"
#include "platform/workspace/X11Workspace.h"

#include "support/InMemoryUserDefaults.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using Status = ContextProviderReport::Status;

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_CONTEXT_DESKTOP";
const QString windowTitle = QStringLiteral("Quarterly plan \u2014 Notes");
const QString label = QStringLiteral("Please summarise the budget changes before Friday.");

class LiveContext : public ::testing::Test {
protected:
    void start(const QStringList& extra, bool onTheBus = true) {
        app.setProgram(QStringLiteral(TEXT_FIELDS_APP));
        app.setArguments(QStringList{"--window-title", windowTitle, "--label-text", label} + extra);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (onTheBus)
            env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        else
            env.insert("QT_ACCESSIBILITY", "0");
        env.insert("QT_QPA_PLATFORM", "xcb");
        app.setProcessEnvironment(env);
        app.start();
        ASSERT_TRUE(app.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([this] { return app.canReadLine(); }, 20000));
        const QString ready = QString::fromUtf8(app.readLine()).trimmed();
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
        QProcess::execute("xdotool", {"windowactivate", "--sync", ready.mid(6)});
        pid = app.processId();
        ASSERT_TRUE(waitUntil(
            [this] {
                const auto front = workspace->frontmostApplication();
                return front && front->processIdentifier == pid;
            },
            20000));
    }

    void TearDown() override {
        app.kill();
        app.waitForFinished(5000);
    }

    // One gathering over the live layers, as the pipeline starts it at key-down.
    GatheredContext gather() {
        const auto environment = WindowTextReader::Environment::live();
        const PreferencesManager preferences(std::make_shared<InMemoryUserDefaults>(),
                                             BuildEnvironment{});
        const ContextTarget target = contextTargetForFrontmostApp(
            workspace->frontmostApplication(), QStringLiteral("dev.corvandi.voxlet"), preferences,
            nullptr, true, [environment](WindowTextReadRequest request) {
                return startWindowTextRead(std::move(request), environment);
            });
        // A first read lets the accessibility thread and the app's bridge come up; the budget
        // of the run below is then spent on the read itself.
        if (target.windowText)
            runTask(target.windowText->task.get(), 20000);
        const ContextTarget fresh = contextTargetForFrontmostApp(
            workspace->frontmostApplication(), QStringLiteral("dev.corvandi.voxlet"), preferences,
            nullptr, true, [environment](WindowTextReadRequest request) {
                return startWindowTextRead(std::move(request), environment);
            });
        EXPECT_EQ(fresh.processIdentifier, pid);
        return runTask(ContextGathering::gather(fresh, defaultContextProviders(environment),
                                                std::chrono::milliseconds(2000),
                                                platform::Clock::system()),
                       20000);
    }

    QProcess app;
    qint64 pid = 0;
    std::shared_ptr<platform::X11Workspace> workspace = std::make_shared<platform::X11Workspace>();
};

TEST_F(LiveContext, GathersTheTitleAndTheLabelOfTheFrontWindow) {
    start({});
    const GatheredContext gathered = gather();
    EXPECT_EQ(gathered.context.windowTitle, windowTitle);
    EXPECT_EQ(gathered.context.replyTo, label);
    ASSERT_EQ(gathered.reports.size(), 5U);
    EXPECT_EQ(gathered.reports[1],
              (ContextProviderReport{"window_title", Status::contributed, windowTitle.size()}));
    EXPECT_EQ(gathered.reports[4],
              (ContextProviderReport{"nearby_text", Status::contributed, label.size()}));
}

TEST_F(LiveContext, AnAppUnknownToTheBusStillGivesItsWindowTitle) {
    start({}, false);
    const GatheredContext gathered = gather();
    EXPECT_EQ(gathered.context.windowTitle, windowTitle);
    EXPECT_FALSE(gathered.context.replyTo);
}

TEST_F(LiveContext, APasswordFieldRefusesTheRun) {
    start({"--focus-password"});
    EXPECT_EQ(gather().reports,
              (std::vector<ContextProviderReport>{{"secure_field", Status::skipped, 0}}));
}

TEST(LiveContextGatheringTest, RunsOnARealDesktop) {
    if (qEnvironmentVariableIsSet(insideVariable))
        GTEST_SKIP() << "inside the desktop";
    const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    const QString launcher = "/usr/libexec/at-spi-bus-launcher";
    if (dbusRunSession.isEmpty() || xvfb.isEmpty() || openbox.isEmpty() || !QFile::exists(launcher))
        GTEST_SKIP() << "dbus-run-session, Xvfb, openbox or at-spi-bus-launcher is not installed";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath("run"));
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(insideVariable, "1");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_SESSION_TYPE", "x11");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("AT_SPI_BUS_ADDRESS");
    env.remove("WAYLAND_DISPLAY");
    const QString display = QString::number(440 + QCoreApplication::applicationPid() % 400);

    // Exit 77 when a server can't start; otherwise the exit status of the run inside.
    const QString script =
        QStringLiteral(
            "d=%1; while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d+1)); done; "
            "Xvfb :$d -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!; "
            "i=0; while [ ! -S /tmp/.X11-unix/X$d ]; do i=$((i+1)); [ $i -gt 100 ] && exit 77; "
            "sleep 0.1; done; export DISPLAY=:$d; "
            "openbox >/dev/null 2>&1 & wm=$!; "
            "sleep 0.5; kill -0 $wm 2>/dev/null || { kill $xvfb; exit 77; }; "
            "%2 --launch-immediately --a11y=0 >/dev/null 2>&1 & bus=$!; "
            "i=0; until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
            "org.a11y.Bus.GetAddress >/dev/null 2>&1; do i=$((i+1)); "
            "[ $i -gt 100 ] && { kill $xvfb $wm $bus; exit 77; }; sleep 0.1; done; "
            "echo desktop-ready; timeout 90 \"$0\" --gtest_filter='LiveContext.*'; rc=$?; "
            "kill $bus $wm $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; exit $rc")
            .arg(display, launcher);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(dbusRunSession,
                  {"--", "sh", "-c", script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (!process.waitForFinished(100000)) {
        process.kill();
        process.waitForFinished(5000);
        FAIL() << "the desktop run did not finish within 100 s: "
               << process.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (!output.contains("desktop-ready"))
        GTEST_SKIP() << "a desktop server could not start: " << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    voxlet::platform::Log::setPrivateRevealed(true);
    if (!qEnvironmentVariableIsSet(voxlet::test::insideVariable)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::GTEST_FLAG(filter) = "LiveContextGatheringTest.*";
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
