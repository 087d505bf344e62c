// The first run of the real program on a desktop with a system tray: Xvfb, openbox, the trayer
// tray host, a private session bus with the accessibility bus, and fresh home and XDG folders.
// nuvolet starts as scripts/run starts it (no arguments); its tray icon is embedded in the tray,
// the welcome window shows, and a click on the icon opens the popover below it. The screenshots
// go to output/. Then, on a black panel: the icon shows, a second start opens the popover, and
// the icon's right-click menu quits. Runs itself again on the desktop; skips only where a server
// cannot start.
#include "support/DesktopSessionRun.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <memory>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_FIRST_RUN_DESKTOP";

// One connection to the test's display, for reading the window tree.
class Display {
public:
    Display() : m_display(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool isOpen() const { return m_display != nullptr; }

    bool trayOwned() const {
        const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(m_display, selection) != None;
    }

    // Where on the screen a viewable window of class `iconClass` carrying XEmbed information
    // sits inside a window of class `hostClass` (an icon the tray host has embedded); empty when
    // there is none.
    QRect embedded(const char* iconClass, const char* hostClass) const {
        const Atom xembedInfo = XInternAtom(m_display, "_XEMBED_INFO", False);
        for (Window window : descendants(DefaultRootWindow(m_display))) {
            if (windowClass(window) != iconClass || !viewable(window) ||
                !hasProperty(window, xembedInfo))
                continue;
            for (Window up = parent(window); up != None; up = parent(up))
                if (windowClass(up) == hostClass)
                    return screenRect(window);
        }
        return {};
    }

    bool viewableWindowNamed(const QString& name) const {
        for (Window window : descendants(DefaultRootWindow(m_display)))
            if (windowName(window) == name && viewable(window))
                return true;
        return false;
    }

    // Where on the screen a viewable window of class `className` and size `size` sits; empty
    // when there is none.
    QRect viewableWindowSized(const char* className, QSize size) const {
        for (Window window : descendants(DefaultRootWindow(m_display))) {
            if (windowClass(window) != className || !viewable(window))
                continue;
            const QRect rect = screenRect(window);
            if (rect.size() == size)
                return rect;
        }
        return {};
    }

    // The first picture of the _NET_WM_ICON of a viewable window named `name`; null when it
    // has none.
    QImage iconOfWindowNamed(const QString& name) const {
        const Atom netIcon = XInternAtom(m_display, "_NET_WM_ICON", False);
        for (Window window : descendants(DefaultRootWindow(m_display))) {
            if (windowName(window) != name || !viewable(window))
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, window, netIcon, 0, 1 << 20, False, XA_CARDINAL,
                                   &type, &format, &items, &after, &data) != Success ||
                !data)
                continue;
            // Width, height, then ARGB pixels, each in a long.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            QImage icon;
            if (items >= 2 && values[0] > 0 && values[1] > 0 &&
                items >= 2 + values[0] * values[1]) {
                icon = QImage(int(values[0]), int(values[1]), QImage::Format_ARGB32);
                for (int y = 0; y < icon.height(); ++y)
                    for (int x = 0; x < icon.width(); ++x)
                        icon.setPixel(x, y, QRgb(values[2 + y * icon.width() + x]));
            }
            XFree(data);
            return icon;
        }
        return {};
    }

    // Where on the screen a viewable popup (an override-redirect window) of class `className`
    // at least `minimumHeight` high sits; empty when there is none.
    QRect viewablePopup(const char* className, int minimumHeight) const {
        for (Window window : descendants(DefaultRootWindow(m_display))) {
            XWindowAttributes attributes;
            if (windowClass(window) != className ||
                !XGetWindowAttributes(m_display, window, &attributes) ||
                attributes.map_state != IsViewable || !attributes.override_redirect)
                continue;
            const QRect rect = screenRect(window);
            if (rect.height() >= minimumHeight)
                return rect;
        }
        return {};
    }

private:
    std::vector<Window> descendants(Window top) const {
        std::vector<Window> all;
        std::vector<Window> pending{top};
        while (!pending.empty()) {
            const Window window = pending.back();
            pending.pop_back();
            Window root = None;
            Window up = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_display, window, &root, &up, &children, &count))
                continue;
            for (unsigned int i = 0; i < count; ++i) {
                all.push_back(children[i]);
                pending.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        return all;
    }

    Window parent(Window window) const {
        Window root = None;
        Window up = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &up, &children, &count))
            return None;
        if (children)
            XFree(children);
        return up == root ? None : up;
    }

    QString windowClass(Window window) const {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(m_display, window, &hint))
            return {};
        const QString name = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
        return name;
    }

    QString windowName(Window window) const {
        const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format,
                               &items, &after, &data) != Success ||
            !data)
            return {};
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
        XFree(data);
        return name;
    }

    QRect screenRect(Window window) const {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        int x = 0;
        int y = 0;
        Window child = None;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y,
                              &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    bool viewable(Window window) const {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    bool hasProperty(Window window, Atom property) const {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(m_display, window, property, 0, 2, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success &&
            type != None;
        if (data)
            XFree(data);
        return found;
    }

    ::Display* m_display;
};

// A trayer panel at the top right, with `extra` arguments, once it owns the tray selection.
::testing::AssertionResult startTrayHost(Display& display, QProcess& tray,
                                         const QStringList& extra) {
    tray.setProcessChannelMode(QProcess::ForwardedChannels);
    tray.start(QStringLiteral("trayer"), QStringList{"--edge", "top", "--align", "right",
                                                     "--widthtype", "pixel", "--width", "100",
                                                     "--height", "24"} +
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
bool waitForIcon(Display& display, QRect& icon) {
    return waitUntil(
        [&display, &icon] {
            icon = display.embedded("nuvolet", "trayer");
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
    Display display;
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
    Display display;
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

TEST(FirstRunTest, RunsOnADesktopWithATray) {
    if (qEnvironmentVariableIsSet(insideVariable))
        GTEST_SKIP() << "inside the desktop";
    for (const char* program : {"trayer", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << "not installed: " << program;
    runTestsOnDesktop(insideVariable, 560, true, QStringLiteral("FirstRun.*"), 2);
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(argc, argv, voxlet::test::insideVariable,
                                            "FirstRunTest.*");
}
