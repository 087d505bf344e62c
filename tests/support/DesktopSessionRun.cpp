#include "support/DesktopSessionRun.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace voxlet::test {

namespace {
const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
} // namespace

DesktopSessionRun::DesktopSessionRun(const char* insideVariable, int displayBase,
                                     bool windowManager)
    : m_session(insideVariable),
      m_dbusRunSession(QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"))),
      m_xvfb(QStandardPaths::findExecutable(QStringLiteral("Xvfb"))),
      m_windowManager(windowManager ? QStandardPaths::findExecutable(QStringLiteral("openbox"))
                                    : QString()),
      m_wantsWindowManager(windowManager),
      m_display(displayBase + static_cast<int>(QCoreApplication::applicationPid() % 400)) {
    QProcessEnvironment& env = m_session.environment();
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

QString DesktopSessionRun::missingPrograms() const {
    QStringList missing;
    if (m_dbusRunSession.isEmpty())
        missing << QStringLiteral("dbus-run-session");
    if (m_xvfb.isEmpty())
        missing << QStringLiteral("Xvfb");
    if (m_wantsWindowManager && m_windowManager.isEmpty())
        missing << QStringLiteral("openbox");
    if (!QFile::exists(launcher))
        missing << QStringLiteral("at-spi-bus-launcher");
    return missing.join(QStringLiteral(", "));
}

PrivateSessionRun::Result DesktopSessionRun::run(const QString& command, int timeoutMs,
                                                 const QStringList& positional) {
    // Exit 77 when a server can't start; otherwise the command's exit status. Like a desktop's
    // own server, Xvfb keeps its state when its last client leaves (-noreset): the keyboard
    // layout a test loads and the accessibility bus's address on the root window, which Qt 5
    // apps read, would go with a reset. The bus launcher is awaited by its name, never called
    // before it owns it: a call would start a second launcher through D-Bus activation, which
    // exits at once and takes the root window's address with it.
    const QString wm = m_wantsWindowManager ? QStringLiteral(" $wm") : QString();
    QString script =
        QStringLiteral(
            "d=%1; while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d+1)); done; "
            "Xvfb :$d -screen 0 %2 -nolisten tcp -noreset >/dev/null 2>&1 & xvfb=$!; "
            "i=0; while [ ! -S /tmp/.X11-unix/X$d ]; do i=$((i+1)); [ $i -gt 100 ] && exit 77; "
            "sleep 0.1; done; export DISPLAY=:$d; ")
            .arg(m_display)
            .arg(m_screen);
    if (m_wantsWindowManager)
        script +=
            QStringLiteral("openbox >/dev/null 2>&1 & wm=$!; "
                           "sleep 0.5; kill -0 $wm 2>/dev/null || { kill $xvfb; exit 77; }; ");
    script += QStringLiteral(
                  "%1 --launch-immediately --a11y=0 >/dev/null 2>&1 & bus=$!; "
                  "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                  "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                  "string:org.a11y.Bus 2>/dev/null | grep -q true; do i=$((i+1)); "
                  "[ $i -gt 100 ] && { kill $xvfb%2 $bus; exit 77; }; sleep 0.1; done; "
                  "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.a11y.Bus.GetAddress >/dev/null 2>&1 || { kill $xvfb%2 $bus; exit 77; }; "
                  "echo desktop-ready; %3; rc=$?; "
                  "kill $bus%2 $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; exit $rc")
                  .arg(launcher, wm, command);
    return m_session.run(m_dbusRunSession, script, timeoutMs, positional);
}

bool DesktopSessionRun::desktopStarted(const PrivateSessionRun::Result& result) {
    return result.output.contains(QStringLiteral("desktop-ready"));
}

namespace {

// Runs this executable again on a fresh desktop with only the cases `run.insideFilter` names.
class DesktopRunCase final : public ::testing::Test {
public:
    explicit DesktopRunCase(DesktopTestRun run) : m_run(std::move(run)) {}

    void TestBody() override {
        for (const char* program : m_run.programs)
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << "not installed: " << program;
        DesktopSessionRun desktop(m_run.insideVariable, m_run.displayBase, m_run.windowManager);
        if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.toStdString();
        ASSERT_TRUE(desktop.isValid());
        const PrivateSessionRun::Result run =
            desktop.run(QStringLiteral("timeout 90 \"$0\" --gtest_filter='%1'")
                            .arg(QString::fromLatin1(m_run.insideFilter)),
                        100000);
        ASSERT_TRUE(run.started) << run.output.toStdString();
        if (!run.finished)
            FAIL() << "the desktop run did not finish within 100 s: " << run.output.toStdString();
        if (!DesktopSessionRun::desktopStarted(run))
            GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // gtest says "1 test." but "2 tests."
        const QString summary = m_run.passed == 1
                                    ? QStringLiteral("[  PASSED  ] 1 test.")
                                    : QStringLiteral("[  PASSED  ] %1 tests").arg(m_run.passed);
        EXPECT_TRUE(run.output.contains(summary)) << run.output.toStdString();
    }

private:
    DesktopTestRun m_run;
};

} // namespace

namespace {

// Runs the cases: outside the desktop (`insideVariable` unset) `register` adds the outside
// cases, whose filter it gives, and nothing is shown.
int runTests(int argc, char** argv, const char* insideVariable,
             const std::function<std::string()>& registerOutside) {
    const bool outside = !qEnvironmentVariableIsSet(insideVariable);
    if (outside)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (outside)
        ::testing::GTEST_FLAG(filter) = registerOutside();
    return RUN_ALL_TESTS();
}

} // namespace

int runDesktopTestMain(int argc, char** argv, const DesktopTestRun& run) {
    return runTests(argc, argv, run.insideVariable, [run] {
        ::testing::RegisterTest(run.outsideSuite, "RunsOnARealDesktop", nullptr, nullptr, __FILE__,
                                __LINE__,
                                [run]() -> ::testing::Test* { return new DesktopRunCase(run); });
        return std::string(run.outsideSuite) + ".*";
    });
}

int runDesktopTestMain(int argc, char** argv, const char* insideVariable,
                       const char* outsideFilter) {
    return runTests(argc, argv, insideVariable,
                    [outsideFilter] { return std::string(outsideFilter); });
}

} // namespace voxlet::test
