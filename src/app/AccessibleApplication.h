#pragma once

#include <QAccessibleObject>

namespace voxlet {

// The application as screen readers see it: its windows and, while one is open, each popup
// menu (Qt leaves popups out, so a menu opened from a button is missing from the tree the
// accessibility bus shows). A menu is listed when it has no parent widget, which makes the
// application its accessible parent too.
class AccessibleApplication final : public QAccessibleApplication {
public:
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;

    // Makes this the application's accessible interface, in place of Qt's; once is enough.
    static void install();
};

} // namespace voxlet
