// The first run of the real program on a desktop with a system tray: Xvfb, openbox, the trayer
// tray host, a private session bus with the accessibility bus, and fresh home and XDG folders.
// nuvolet starts as scripts/run starts it (no arguments); its tray icon is embedded in the tray,
// the welcome window shows, and a click on the icon opens the popover below it. The screenshots
// go to output/. Runs itself again on the desktop; skips only where a server cannot start.
#include "support/DesktopSessionRun.h"
#include "support/TaskRunner.h"
#include "support/X11WindowTree.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_FIRST_RUN_DESKTOP";

void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Saves the screen into the test's output folder once two grabs in a row agree (past a
// window's fade-in).
void saveScreen(const QString& name) {
    QImage screen;
    waitUntil(
        [&screen] {
            const QImage next = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const bool settled = next == screen;
            screen = next;
            return settled;
        },
        3000);
    const QString folder = QStringLiteral(FIRST_RUN_OUTPUT);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(screen.save(path)) << path.toStdString();
}

TEST(FirstRun, TheTrayIconIsEmbeddedTheWelcomeShowsAndTheIconOpensThePopover) {
    X11WindowTree display;
    ASSERT_TRUE(display.isOpen());
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedChannels);
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype",
                                          "pixel", "--width", "100", "--height", "24"});
    ASSERT_TRUE(tray.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&display] { return display.trayOwned(); }, 10000))
        << "the tray host took no tray selection";

    // The program's own environment, with the rest of the XDG folders fresh as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = env.value(QStringLiteral("HOME"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.remove(QString::fromLatin1(insideVariable));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(NUVOLET_EXECUTABLE), QStringList());
    ASSERT_TRUE(program.waitForStarted(5000));

    QRect icon;
    const bool iconEmbedded = waitUntil(
        [&display, &icon] {
            icon = display.embeddedIcon(QStringLiteral("nuvolet"), QStringLiteral("trayer"));
            return !icon.isEmpty();
        },
        20000);
    const bool welcomeShown = waitUntil(
        [&display] { return display.viewableWindowNamed(QStringLiteral("Welcome to nuvolet")); },
        20000);
    saveScreen(QStringLiteral("first-run.png"));

    // A click on the icon opens the popover below it.
    QRect popover;
    if (iconEmbedded) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(icon.center().x()),
                           QString::number(icon.center().y()), "click", "1"});
        waitUntil(
            [&display, &popover] {
                popover = display.viewableWindowSized(QStringLiteral("nuvolet"), QSize(320, 400));
                return !popover.isEmpty();
            },
            10000);
        saveScreen(QStringLiteral("first-run-popover.png"));
    }

    endProcess(program);
    const QString output = QString::fromUtf8(program.readAll());
    endProcess(tray);
    EXPECT_TRUE(iconEmbedded) << "no tray icon was embedded: " << output.toStdString();
    EXPECT_TRUE(welcomeShown) << "no welcome window: " << output.toStdString();
    ASSERT_FALSE(popover.isEmpty()) << "no popover after a click on the icon";
    EXPECT_GE(popover.top(), icon.bottom()) << "the popover covers the icon";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(popover))
        << "the popover leaves the screen";
    EXPECT_TRUE(output.contains(QStringLiteral("nuvolet launched"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("No system tray"))) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    const voxlet::test::DesktopTestRun run{
        voxlet::test::insideVariable, "FirstRunTest", 560, true, "FirstRun.*", 1,
        {"trayer", "xdotool"}};
    return voxlet::test::runDesktopTestMain(argc, argv, run);
}
