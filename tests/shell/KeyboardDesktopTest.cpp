// The keyboard on a real X desktop (Xvfb, openbox, the accessibility bus), keys typed through
// XTest with xdotool into the windows the screenshots build: the popover's first focus, its Tab
// order and Escape; the More menu opened from the keyboard, as the accessibility tree shows it,
// and its item chosen with Return; Escape and Ctrl+W closing Settings, Escape closing Data &
// Privacy and the destructive alerts; Return in those alerts keeping the settings and the
// account. Runs itself again inside the desktop.
#include "ScreenScenes.h"

#include "account/AccountSettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/accessibility/Accessibility.h"
#include "shell/AppDelegate.h"
#include "state/AppState.h"

#include "support/DesktopSessionRun.h"
#include "support/MenuText.h"
#include "support/TaskRunner.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace voxlet::test {
namespace {

constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_KEYBOARD_DESKTOP";

// Runs xdotool with the event loop turning meanwhile: the window manager's activation waits for
// this process to take the focus.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool press(const QString& keys) {
    return xdotool({QStringLiteral("key"), keys});
}

// Brings `window` to the front through the window manager, as a click on it would.
bool activate(QWidget& window) {
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
             QString::number(window.winId())});
    return waitUntil([&] { return window.isActiveWindow(); }, 5000);
}

QString focusName(QWidget& window) {
    const QWidget* focus = window.focusWidget();
    return focus ? focus->objectName() : QStringLiteral("<none>");
}

// Shows the one scene `name`, calling `visit` with its window; false when none was shown.
bool withScene(const QString& name, const std::function<void(QWidget&)>& visit,
               bool onboarding = false) {
    QString report;
    QTextStream out(&report);
    bool visited = false;
    const bool shown =
        screens::showScenes({name}, onboarding, out, [&](const QString&, QWidget& window) {
            visited = true;
            visit(window);
            return true;
        });
    EXPECT_TRUE(shown && visited) << name.toStdString() << ": " << report.toStdString();
    return visited;
}

TEST(KeyboardInside, ThePopoverStartsInTheAddressTabsAsShownAndEscapeClosesIt) {
    withScene(QStringLiteral("popover-signed-out"), [](QWidget& window) {
        auto* popover = qobject_cast<PopoverWindow*>(&window);
        ASSERT_NE(popover, nullptr);
        int escapes = 0;
        popover->onEscape = [&] {
            ++escapes;
            popover->hide();
        };
        ASSERT_TRUE(activate(window));
        EXPECT_TRUE(waitUntil([&] { return focusName(window) == QLatin1String("email"); }))
            << focusName(window).toStdString();

        // Once round the popover with Tab.
        QStringList order;
        for (int i = 0; i < 20; ++i) {
            const QString before = focusName(window);
            ASSERT_TRUE(press(QStringLiteral("Tab")));
            waitUntil([&] { return focusName(window) != before; }, 2000);
            order << focusName(window);
            if (order.last() == QLatin1String("email"))
                break;
        }
        // As on screen from the address down, then round from the header; the sign-in button,
        // disabled without a password, is passed.
        EXPECT_EQ(order.join(u' ').toStdString(),
                  "password create-one privacy-policy terms-of-use support support-email "
                  "popover-signed-out-quit popover-check-permissions popover-more "
                  "popover-settings sign-in-with-google email");

        ASSERT_TRUE(press(QStringLiteral("Escape")));
        EXPECT_TRUE(waitUntil([&] { return !popover->isVisible(); }, 3000));
        EXPECT_EQ(escapes, 1);
    });
}

struct AccessibleNode {
    QString role;
    QString name;
    std::vector<AccessibleNode> children;
};

AccessibleNode readTree(platform::Accessibility& accessibility, const platform::AXElement& element,
                        int depth) {
    AccessibleNode node;
    node.role =
        accessibility.copyAttribute(element, QStringLiteral("AXRoleDescription")).value.string;
    node.name = accessibility.copyAttribute(element, QStringLiteral("AXTitle")).value.string;
    const auto children = accessibility.copyAttribute(element, QStringLiteral("AXChildren"));
    if (depth < 3 && children.ok())
        for (const platform::AXValue& child : children.value.array)
            if (child.isElement())
                node.children.push_back(readTree(accessibility, child.element, depth + 1));
    return node;
}

// This process's windows as the accessibility bus shows them, each with what lies below it,
// read on a thread of their own: the bus asks this process's main loop, which turns meanwhile.
std::vector<AccessibleNode> accessibleWindows() {
    std::atomic<bool> done{false};
    std::vector<AccessibleNode> windows;
    std::thread reader([&] {
        const auto accessibility = platform::Accessibility::live();
        platform::AXElement app = accessibility->application(QCoreApplication::applicationPid());
        app.setTimeoutSeconds(2);
        windows = readTree(*accessibility, app, 0).children;
        done = true;
    });
    waitUntil([&] { return done.load(); }, 20000);
    reader.join();
    return windows;
}

QString describe(const AccessibleNode& node, int depth = 0) {
    QString text = QString(depth * 2, u' ') + node.role + QStringLiteral(" \"") + node.name +
                   QStringLiteral("\"\n");
    for (const AccessibleNode& child : node.children)
        text += describe(child, depth + 1);
    return text;
}

TEST(KeyboardInside, TheMoreMenuIsAWindowOnTheAccessibilityBusAndReturnChoosesItsItem) {
    withScene(QStringLiteral("popover-signed-out"), [](QWidget& window) {
        auto* more = window.findChild<QToolButton*>(QStringLiteral("popover-more"));
        ASSERT_NE(more, nullptr);
        QMenu* menu = more->menu();
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                items << shownText(*action);
        ASSERT_TRUE(items.contains(QStringLiteral("Data & Privacy…")));

        QStringList posted;
        auto& center = platform::NotificationCenter::defaultCenter();
        const auto token = center.addObserver(
            QStringLiteral("dev.corvandi.voxlet.showDataPrivacy"), nullptr,
            platform::NotificationQueue::PostingThread,
            [&posted](const platform::Notification& note) { posted << note.name; });

        ASSERT_TRUE(activate(window));
        more->setFocus(Qt::TabFocusReason);
        // The menu runs a loop of its own while open: what happens in it is driven from a
        // timer.
        std::vector<AccessibleNode> windows;
        bool menuSeen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            poll.stop();
            menuSeen = true;
            windows = accessibleWindows();
            for (int i = 0;
                 i < 8 && (!menu->activeAction() || shownText(*menu->activeAction()) != items[1]);
                 ++i) {
                const QAction* before = menu->activeAction();
                press(QStringLiteral("Down"));
                waitUntil([&] { return menu->activeAction() != before; }, 2000);
            }
            press(QStringLiteral("Return"));
        });
        poll.start();
        ASSERT_TRUE(press(QStringLiteral("space")));
        ASSERT_TRUE(waitUntil([&] { return menuSeen && !menu->isVisible(); }, 15000));
        center.removeObserver(token);
        EXPECT_EQ(posted, QStringList{QStringLiteral("dev.corvandi.voxlet.showDataPrivacy")});

        // One of the windows the bus shows is the menu, its items named as shown.
        QString tree;
        const AccessibleNode* found = nullptr;
        for (const AccessibleNode& node : windows) {
            tree += describe(node);
            QStringList names;
            for (const AccessibleNode& child : node.children)
                if (child.role == QLatin1String("menu item"))
                    names << child.name;
            if (names == items)
                found = &node;
        }
        EXPECT_NE(found, nullptr) << "no menu of " << items.join(", ").toStdString()
                                  << " among the windows:\n"
                                  << tree.toStdString();
    });
}

TEST(KeyboardInside, EscapeAndCtrlWCloseSettings) {
    for (const char* keys : {"Escape", "ctrl+w"})
        withScene(QStringLiteral("general"), [keys](QWidget& window) {
            ASSERT_TRUE(activate(window));
            ASSERT_TRUE(press(QString::fromLatin1(keys)));
            EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 3000)) << keys;
        });
}

TEST(KeyboardInside, EscapeClosesDataAndPrivacyInBothItsForms) {
    for (const char* scene : {"data-privacy-review", "data-privacy-prompt"})
        withScene(
            QString::fromLatin1(scene),
            [scene](QWidget& window) {
                ASSERT_TRUE(activate(window));
                ASSERT_TRUE(press(QStringLiteral("Escape")));
                EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }, 3000)) << scene;
            },
            true);
}

// Return and Escape in the alerts of "Reset All Settings…" and "Delete Account…" close them and
// keep the settings and the account.
TEST(KeyboardInside, ReturnAndEscapeInTheDestructiveAlertsKeepEverything) {
    const struct {
        const char* scene;
        const char* button;
        const char* alert;
    } cases[] = {{"account-signed-in", "reset-all-settings", "reset-confirmation"},
                 {"account-delete", "delete-account", "delete-confirmation"}};
    for (const auto& c : cases)
        for (const char* keys : {"Return", "Escape"})
            withScene(QString::fromLatin1(c.scene), [&c, keys](QWidget& window) {
                SCOPED_TRACE(std::string(c.alert) + " " + keys);
                auto* pane = window.findChild<AccountSettingsView*>();
                ASSERT_NE(pane, nullptr);
                const qint64 revision = pane->appState().settingsRevision();
                auto* button = window.findChild<QPushButton*>(QString::fromLatin1(c.button));
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(activate(window));
                button->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(press(QStringLiteral("space")));
                QPointer<QMessageBox> alert;
                ASSERT_TRUE(waitUntil([&] {
                    alert = window.findChild<QMessageBox*>(QString::fromLatin1(c.alert));
                    return alert && alert->isActiveWindow();
                }));
                ASSERT_TRUE(press(QString::fromLatin1(keys)));
                EXPECT_TRUE(waitUntil([&] { return !alert || !alert->isVisible(); }, 3000));
                EXPECT_EQ(pane->appState().settingsRevision(), revision);
                EXPECT_FALSE(pane->viewState().resetResultMessage.has_value());
                EXPECT_FALSE(pane->viewState().isDeletingAccount);
                EXPECT_TRUE(pane->appState().authState().isAuthenticated());
            });
}

TEST(Keyboard, OnADesktop) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "not installed: xdotool";
    DesktopSessionRun desktop(insideVariable, 700, true);
    if (const QString missing = desktop.missingPrograms(); !missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    ASSERT_TRUE(desktop.isValid());
    desktop.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                 QStringLiteral("1"));
    const PrivateSessionRun::Result run = desktop.run(
        QStringLiteral("timeout 120 \"$0\" --gtest_filter='KeyboardInside.*' 2>&1"), 130000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    if (!DesktopSessionRun::desktopStarted(run))
        GTEST_SKIP() << "a desktop server could not start: " << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 5 tests.")))
        << run.output.toStdString();
}

} // namespace
} // namespace voxlet::test

int main(int argc, char** argv) {
    return voxlet::test::runDesktopTestMain(argc, argv, voxlet::test::insideVariable, "Keyboard.*");
}
