// Every window the screenshots build (the settings window with each pane and state, the popover,
// the app picker, the welcome's steps and the data-privacy window) names each control a screen
// reader announces: no button, check box, radio button, list item, text area or menu item in
// the accessibility tree without a name. Menus that open from buttons are walked too.
#include "ScreenScenes.h"

#include <QAccessible>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

bool needsName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ListItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

QString roleName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
        return QStringLiteral("button");
    case QAccessible::CheckBox:
        return QStringLiteral("check box");
    case QAccessible::RadioButton:
        return QStringLiteral("radio button");
    case QAccessible::ListItem:
        return QStringLiteral("list item");
    case QAccessible::EditableText:
        return QStringLiteral("text");
    case QAccessible::List:
        return QStringLiteral("list");
    case QAccessible::MenuItem:
        return QStringLiteral("menu item");
    default:
        return QStringLiteral("role %1").arg(int(role));
    }
}

QString whereIs(QAccessibleInterface* iface) {
    QObject* object = iface->object();
    for (QAccessibleInterface* up = iface; !object && up; up = up->parent())
        object = up->object();
    return object ? object->objectName() + u'(' +
                        QString::fromLatin1(object->metaObject()->className()) + u')'
                  : QStringLiteral("?");
}

// Walks the tree below `iface`, adding each unnamed control to `unnamed`; returns how many
// controls it met.
int walk(QAccessibleInterface* iface, const QString& scene, QStringList& unnamed, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 40)
        return 0;
    int controls = 0;
    const QAccessible::State state = iface->state();
    if (!state.invisible && needsName(iface->role())) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed
                << QStringLiteral("%1: %2 %3").arg(scene, roleName(iface->role()), whereIs(iface));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        controls += walk(iface->child(i), scene, unnamed, depth + 1);
    return controls;
}

TEST(AccessibleNames, EveryControlOfEveryWindowHasAName) {
    QString report;
    QTextStream out(&report);
    QStringList unnamed;
    int controls = 0;
    QStringList scenes;
    const bool shown =
        screens::showScenes({}, true, out, [&](const QString& scene, QWidget& window) {
            scenes << scene;
            controls += walk(QAccessible::queryAccessibleInterface(&window), scene, unnamed);
            for (const QWidget* widget : window.findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(&window))
                    continue;
                QMenu* menu = nullptr;
                if (const auto* tool = qobject_cast<const QToolButton*>(widget))
                    menu = tool->menu();
                else if (const auto* push = qobject_cast<const QPushButton*>(widget))
                    menu = push->menu();
                if (menu)
                    controls += walk(QAccessible::queryAccessibleInterface(menu),
                                     scene + QStringLiteral(" menu"), unnamed);
            }
            return true;
        });
    ASSERT_TRUE(shown) << report.toStdString();
    EXPECT_GT(scenes.size(), 50);
    EXPECT_GT(controls, 500) << "too few controls met to mean anything";
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.size() << " unnamed:\n"
                                   << unnamed.join(u'\n').toStdString();
}

} // namespace
} // namespace voxlet
