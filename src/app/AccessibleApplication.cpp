/*
 * Extends Qt's accessible application with the open parentless menus, numbered after the windows
 * Qt already lists. The three overrides must agree on that numbering, and each asks for the open
 * menus afresh, so an index holds only until a menu opens or closes.
 */
#include "app/AccessibleApplication.h"

#include <QApplication>
#include <QMenu>

namespace voxlet {

namespace {

// The popup menus without a parent widget that are open now.
QList<QMenu*> openMenus() {
    QList<QMenu*> menus;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget);
            menu && menu->isVisible() && !menu->parentWidget())
            menus.append(menu);
    return menus;
}

// Returning null for other objects lets Qt go on to its other interface factories.
QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QApplication") && object == qApp)
        return new AccessibleApplication;
    return nullptr;
}

} // namespace

int AccessibleApplication::childCount() const {
    return QAccessibleApplication::childCount() + int(openMenus().size());
}

int AccessibleApplication::indexOfChild(const QAccessibleInterface* child) const {
    if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
        return index;
    // An object that isn't a menu casts to null, which the list never contains, so the result is
    // -1.
    const qsizetype menu = child ? openMenus().indexOf(qobject_cast<QMenu*>(child->object())) : -1;
    return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
}

// With two windows and one open menu, indices 0 and 1 are windows, 2 is the menu and 3 gives null.
QAccessibleInterface* AccessibleApplication::child(int index) const {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = openMenus();
    return index - windows < menus.size()
               ? QAccessible::queryAccessibleInterface(menus[index - windows])
               : nullptr;
}

void AccessibleApplication::install() {
    // The static initialiser runs its body on the first call only, so the factory is installed
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        // An interface Qt made before is dropped, so that the next ask makes this one.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
            made && !dynamic_cast<AccessibleApplication*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)installed;
}

} // namespace voxlet
