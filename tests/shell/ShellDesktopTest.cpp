// The shell on a real desktop: Xvfb, a private session bus with the accessibility bus, fresh
// home and XDG folders, and the probe from tests/tools driving the program. Skips only where
// Xvfb or the buses cannot start.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ShellDesktop, OneSettingsWindowAndAnAccessibilityLossAndReturn) {
    const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString launcher = "/usr/libexec/at-spi-bus-launcher";
    if (dbusRunSession.isEmpty() || xvfb.isEmpty() || !QFile::exists(launcher))
        GTEST_SKIP() << "dbus-run-session, Xvfb or at-spi-bus-launcher is not installed";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath("run"));
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_SESSION_TYPE", "x11");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("AT_SPI_BUS_ADDRESS");
    env.remove("WAYLAND_DISPLAY");
    const QString display = QString::number(140 + QCoreApplication::applicationPid() % 400);
    const QString screenshot = home.filePath("desktop.png");

    // Exit 77 when Xvfb or the bus can't start; otherwise the probe's exit status.
    const QString script =
        QStringLiteral(
            "d=%1; while [ -e /tmp/.X$d-lock ] || [ -e /tmp/.X11-unix/X$d ]; do d=$((d+1)); done; "
            "Xvfb :$d -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!; "
            "i=0; while [ ! -S /tmp/.X11-unix/X$d ]; do i=$((i+1)); [ $i -gt 100 ] && exit 77; "
            "sleep 0.1; done; export DISPLAY=:$d; "
            "%2 --launch-immediately --a11y=0 >/dev/null 2>&1 & bus=$!; "
            "i=0; until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
            "org.a11y.Bus.GetAddress >/dev/null 2>&1; do i=$((i+1)); "
            "[ $i -gt 100 ] && { kill $xvfb $bus; exit 77; }; sleep 0.1; done; "
            "echo desktop-ready; timeout 60 \"$0\" \"$1\" 2>&1; rc=$?; "
            "kill $bus $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; exit $rc")
            .arg(display, launcher);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(dbusRunSession,
                  {"--", "sh", "-c", script, QStringLiteral(SHELL_PROBE), screenshot});
    ASSERT_TRUE(process.waitForStarted(10000));
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        FAIL() << "the desktop run did not finish within 90 s: " << process.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(process.readAll());
    if (!output.contains("desktop-ready"))
        GTEST_SKIP() << "Xvfb or the accessibility bus could not start: " << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: settings windows: 1")) << output.toStdString();
    const auto lost = output.indexOf("Permission lost: accessibility");
    const auto back = output.indexOf("Permission back: accessibility");
    EXPECT_GE(lost, 0) << output.toStdString();
    EXPECT_GT(back, lost) << output.toStdString();
    EXPECT_TRUE(output.contains("probe: done")) << output.toStdString();
    EXPECT_FALSE(QImage(screenshot).isNull());
}

} // namespace
