/*
 * Works out Tab order from where controls appear on screen instead of from Qt's focus chain. The
 * list is rebuilt on each move, so it follows layout, visibility and enabled changes.
 */
#include "app/FocusOrder.h"

#include <QWidget>

#include <algorithm>

namespace voxlet {

QList<QWidget*> focusableAsShown(const QWidget& root) {
    struct Placed {
        QWidget* widget;
        QPoint centre;
    };
    std::vector<Placed> placed;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // Visibility is judged relative to `root`, so `root` itself may still be hidden. A widget
        // with a focus proxy is skipped because focus given to it would go to the proxy.
        if (!widget->isVisibleTo(&root) || !widget->isEnabled() ||
            !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        placed.push_back({widget, widget->mapTo(&root, widget->rect().center())});
    }
    // Controls whose middles lie within a few pixels of each other share a row.
    constexpr int rowTolerance = 6;
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (std::abs(a.centre.y() - b.centre.y()) > rowTolerance)
            return a.centre.y() < b.centre.y();
        return a.centre.x() < b.centre.x();
    });
    QList<QWidget*> widgets;
    for (const Placed& p : placed)
        widgets.append(p.widget);
    return widgets;
}

bool moveFocusAsShown(QWidget& root, bool next) {
    const QList<QWidget*> widgets = focusableAsShown(root);
    if (widgets.isEmpty())
        return false;
    const qsizetype at = widgets.indexOf(root.window()->focusWidget());
    const qsizetype count = widgets.size();
    // Stepping back adds count - 1 to avoid a negative remainder: from index 0 of 3, (0 + 2) % 3
    // gives 2, the last. When the focused widget isn't listed, the move starts at the first or
    // last control.
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    widgets[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace voxlet
