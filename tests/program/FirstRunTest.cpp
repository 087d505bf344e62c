// The first run of the real program on a desktop with a system tray: Xvfb, openbox, the trayer
// tray host, a private session bus with the accessibility bus, and fresh home and XDG folders.
// nuvolet starts as scripts/run starts it (no arguments); its tray icon is embedded in the tray,
// the welcome window shows, and a click on the icon opens the popover below it. The screenshots
// go to output/. Then, on a black panel: the icon shows, a second start opens the popover, and
// the icon's right-click menu quits. Runs itself again on the desktop; skips only where a server
// cannot start.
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
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_FIRST_RUN_DESKTOP";

// A trayer panel at the top right, with `extra` arguments, once it owns the tray selection.
::testing::AssertionResult startTrayHost(X11WindowTree& display, QProcess& tray,
                                         const QStringList& extra) {
    tray.setProcessChannelMode(QProcess::ForwardedChannels);
    tray.start(QStringLiteral("trayer"),
               QStringList{"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                           "100", "--height", "24"} +
                   extra);
    if (!tray.waitForStarted(5000))
        return ::testing::AssertionFailure() << "trayer did not start";
    if (!waitUntil([&display] { return display.trayOwned(); }, 10000))
        return ::testing::AssertionFailure() << "the tray host took no tray selection";
    return ::testing::AssertionSuccess();
}

// The program in its own environment, with the rest of the XDG folders fresh as well.
bool startFreshProgram(QProcess& program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = env.value(QStringLiteral("HOME"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.remove(QString::fromLatin1(insideVariable));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(NUVOLET_EXECUTABLE), QStringList());
    return program.waitForStarted(5000);
}

// The program's icon embedded in trayer, within 20 s.
bool waitForIcon(X11WindowTree& display, QRect& icon) {
    return waitUntil(
        [&display, &icon] {
            icon = display.embeddedIcon(QStringLiteral("nuvolet"), QStringLiteral("trayer"));
            return !icon.isEmpty();
        },
        20000);
}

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
    ASSERT_TRUE(startTrayHost(display, tray, {}));

    QProcess program;
    ASSERT_TRUE(startFreshProgram(program));

    QRect icon;
    const bool iconEmbedded = waitForIcon(display, icon);
    const bool welcomeShown = waitUntil(
        [&display] { return display.viewableWindowNamed(QStringLiteral("Welcome to nuvolet")); },
        20000);
    saveScreen(QStringLiteral("first-run.png"));
    // The window carries the program's icon: mostly the blue of data/nuvolet.svg.
    const QImage windowIcon = display.iconOfWindowNamed(QStringLiteral("Welcome to nuvolet"));
    int blue = 0;
    for (int y = 0; y < windowIcon.height(); ++y)
        for (int x = 0; x < windowIcon.width(); ++x) {
            const QColor pixel = QColor::fromRgba(windowIcon.pixel(x, y));
            blue += pixel.alpha() > 200 && std::abs(pixel.red() - 0x1f) < 24 &&
                            std::abs(pixel.green() - 0x6f) < 24 &&
                            std::abs(pixel.blue() - 0xeb) < 24
                        ? 1
                        : 0;
        }
    EXPECT_GT(blue, windowIcon.width() * windowIcon.height() / 3)
        << "the welcome window has not the program's icon (" << windowIcon.width() << "x"
        << windowIcon.height() << ")";

    // A click on the icon opens the popover below it.
    QRect popover;
    if (iconEmbedded) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(icon.center().x()),
                           QString::number(icon.center().y()), "click", "1"});
        waitUntil(
            [&display, &popover] {
                popover = display.viewableWindowSized("nuvolet", QSize(320, 400));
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

// Pixels of the screen area that are lighter than a dark panel could be.
int lightPixels(const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) > 120 ? 1 : 0;
    return count;
}

void click(const QPoint& at, int button) {
    QProcess::execute(QStringLiteral("xdotool"),
                      {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                       QString::number(button)});
}

TEST(FirstRun, OnADarkPanelTheIconShowsASecondStartOpensThePopoverAndTheMenuQuits) {
    X11WindowTree display;
    ASSERT_TRUE(display.isOpen());
    // A black panel: the light palette's dark icon would vanish on it.
    QProcess tray;
    ASSERT_TRUE(startTrayHost(display, tray,
                              {"--transparent", "true", "--alpha", "0", "--tint", "0x000000"}));

    QProcess program;
    ASSERT_TRUE(startFreshProgram(program));

    QRect icon;
    const bool iconEmbedded = waitForIcon(display, icon);
    if (!iconEmbedded) {
        endProcess(program);
        endProcess(tray);
        FAIL() << "no tray icon was embedded: " << program.readAll().toStdString();
    }
    int light = 0;
    waitUntil(
        [&] {
            light = lightPixels(icon);
            return light >= 20;
        },
        5000);
    saveScreen(QStringLiteral("dark-panel.png"));
    EXPECT_GE(light, 20) << "the icon does not show on a dark panel";

    // A second start hands over to the running copy, which opens the popover under the icon.
    QProcess again;
    ASSERT_TRUE(startFreshProgram(again));
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAll().toStdString();
    QRect popover;
    waitUntil(
        [&display, &popover] {
            popover = display.viewableWindowSized("nuvolet", QSize(320, 400));
            return !popover.isEmpty();
        },
        10000);
    saveScreen(QStringLiteral("second-start-popover.png"));
    EXPECT_FALSE(popover.isEmpty()) << "a second start opened no popover";
    EXPECT_GE(popover.top(), icon.bottom()) << "the popover covers the icon";

    // A right-click on the icon opens its menu, whose last item quits.
    QRect menu;
    click(icon.center(), 3);
    waitUntil(
        [&display, &menu] {
            menu = display.viewablePopup("nuvolet", 60);
            return !menu.isEmpty();
        },
        10000);
    saveScreen(QStringLiteral("tray-menu.png"));
    EXPECT_FALSE(menu.isEmpty()) << "a right-click opened no menu";
    bool quit = false;
    if (!menu.isEmpty()) {
        click(QPoint(menu.center().x(), menu.bottom() - 12), 1);
        quit = program.waitForFinished(15000);
    }
    endProcess(program);
    const QString output = QString::fromUtf8(program.readAll());
    endProcess(tray);
    EXPECT_TRUE(quit) << "Quit nuvolet in the menu did not end the program: "
                      << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(argc, argv,
                                            {voxlet::test::insideVariable,
                                             "FirstRunTest",
                                             560,
                                             true,
                                             "FirstRun.*",
                                             2,
                                             {"trayer", "xdotool"}});
}
