// Every window, pane and state the screenshots show (the settings panes, the tray popover, the
// indicator, the welcome's steps and the data-privacy window) says nothing a Linux user would
// read as false: no macOS key symbol, place, command or identifier in any visible text, item,
// tooltip or accessible name.
#include "ScreenScenes.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

// What a Linux user must never read, and beside it what the rule lets through.
struct ForbiddenWord {
    const char* pattern; // a regular expression
    const char* allowed; // text that carries the word rightly (a regular expression), or null
};

const ForbiddenWord forbiddenWords[] = {
    {"⌘", nullptr},
    {"⌥", nullptr},
    {"⌃", nullptr},
    {"⇧", nullptr},
    {"macOS", nullptr},
    {"\\bMac\\b", nullptr},
    {"(?i)menu bar", nullptr},
    // KDE's and Cinnamon's settings program is itself named System Settings; a place in it
    // ("System Settings › Audio") is the truth there.
    {"System Settings", "System Settings › "},
    {"Privacy & Security", nullptr},
    {"tccutil", nullptr},
    {"\\bFinder\\b", nullptr},
    {"\\bDock\\b", nullptr},
    {"(?i)option key", nullptr},
    {"(?i)command key", nullptr},
    {"(?i)bundle id", nullptr},
    // The identifiers nuvolet gives well-known Linux apps ("com.apple.terminal" for the
    // terminals) are stored forms, shown only where an identifier is shown: the never-read
    // field, a per-app tone's identifier and the picker's identifier line.
    {"(?i)com\\.apple\\.", nullptr},
};

const char* const identifierWidgets[] = {"neverReadApps", "bundleId", "app-picker-identifier"};

// The forbidden words of `text`, once the allowed uses are taken out; empty when it is clean.
QStringList forbiddenIn(const QString& text, const QString& widgetName) {
    QStringList found;
    for (const ForbiddenWord& word : forbiddenWords) {
        QString rest = text;
        if (word.allowed)
            rest.remove(QRegularExpression(QString::fromUtf8(word.allowed)));
        const QString pattern = QString::fromUtf8(word.pattern);
        if (pattern.contains(QLatin1String("com\\.apple")) &&
            std::find(std::begin(identifierWidgets), std::end(identifierWidgets), widgetName) !=
                std::end(identifierWidgets))
            continue;
        if (rest.contains(QRegularExpression(pattern)))
            found.append(QString::fromUtf8(word.pattern));
    }
    return found;
}

TEST(LinuxWords, TheRuleFindsTheMacWordsAndLetsTheirLinuxUsesThrough) {
    const struct {
        const char* text;
        bool clean;
    } cases[] = {
        {"Copied — press ⌘V to paste", false},
        {"Hold Right ⌥ to dictate", false},
        {"⌃⌘K", false},
        {"nuvolet types what you say into any app on your Mac.", false},
        {"Runs on this machine", true},
        {"nuvolet lives in the menu bar", false},
        {"Open System Settings", false},
        {"Choose it in System Settings › Audio.", true},
        {"Privacy & Security › Microphone", false},
        {"Run tccutil reset", false},
        {"Finder search", false},
        {"a docked window", true},
        {"the Dock", false},
        {"the Option key on the right", false},
        {"Bundle ID (e.g., com.apple.mail)", false},
        {"macOS asks whether", false},
        {"Hold Right Alt (AltGr) or Ctrl+Alt+D; paste with Ctrl+V (Ctrl+Shift+V in a terminal)",
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forbiddenIn(QString::fromUtf8(c.text), {}).isEmpty(), c.clean) << c.text;
    EXPECT_TRUE(forbiddenIn("com.apple.terminal", "bundleId").isEmpty());
    EXPECT_FALSE(forbiddenIn("com.apple.terminal", "appDisplayName").isEmpty());
}

// Each text a user can read or hear of one widget.
QStringList textsOf(const QWidget& widget) {
    QStringList texts{widget.toolTip(), widget.accessibleName(), widget.accessibleDescription(),
                      widget.isWindow() ? widget.windowTitle() : QString()};
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        texts << button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        texts << field->text() << field->placeholderText();
    if (const auto* box = qobject_cast<const QComboBox*>(&widget))
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    if (const auto* group = qobject_cast<const QGroupBox*>(&widget))
        texts << group->title();
    if (const auto* list = qobject_cast<const QListWidget*>(&widget))
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text() << list->item(i)->toolTip();
    // Menus open from buttons: their items count as shown.
    const QMenu* menu = nullptr;
    if (const auto* tool = qobject_cast<const QToolButton*>(&widget))
        menu = tool->menu();
    else if (const auto* push = qobject_cast<const QPushButton*>(&widget))
        menu = push->menu();
    if (menu)
        for (const QAction* action : menu->actions())
            texts << action->text() << action->toolTip();
    texts.removeAll(QString());
    return texts;
}

TEST(LinuxWords, NoWindowPaneOrStateShowsAMacWord) {
    QString report;
    QTextStream out(&report);
    QStringList scenes;
    int texts = 0;
    QStringList offending;
    const bool shown =
        screens::showScenes({}, true, out, [&](const QString& scene, QWidget& window) {
            scenes.append(scene);
            QList<QWidget*> widgets{&window};
            widgets += window.findChildren<QWidget*>();
            for (const QWidget* widget : widgets) {
                if (widget != &window && !widget->isVisibleTo(&window))
                    continue;
                for (const QString& text : textsOf(*widget)) {
                    ++texts;
                    const QStringList words = forbiddenIn(text, widget->objectName());
                    if (!words.isEmpty())
                        offending.append(scene + u' ' + widget->objectName() +
                                         QStringLiteral(": ") + text + QStringLiteral("  [") +
                                         words.join(u' ') + u']');
                }
            }
            return true;
        });
    ASSERT_TRUE(shown) << report.toStdString();
    // Every scene of the screenshots, and the onboarding windows in each of their states.
    for (const QString& name : screens::sceneNames(false))
        EXPECT_TRUE(scenes.contains(name)) << name.toStdString();
    for (const char* name :
         {"welcome-fresh-intro", "welcome-denied-without-settings-microphone",
          "welcome-denied-with-sound-settings-microphone", "welcome-own-switch-accessibility",
          "welcome-ready-sign-in", "data-privacy-review", "data-privacy-prompt"})
        EXPECT_TRUE(scenes.contains(QString::fromLatin1(name))) << name;
    EXPECT_GT(texts, 1000) << "too few texts read to mean anything";
    EXPECT_TRUE(offending.isEmpty()) << offending.join(u'\n').toStdString();
}

} // namespace
} // namespace voxlet
