/*
 * Lays out its buttons by hand, in one row or one column depending on the width. The size hints
 * and heightForWidth() tell the enclosing layout what the row needs, and arrange() places the
 * buttons in the width it was given. Both sides compare against rowWidth(), so the height asked
 * for matches the arrangement used. Changes to the buttons arrive through the event filter and
 * through layout requests.
 */
#include "menubar/PermissionActionsRow.h"

#include <QEvent>
#include <QPushButton>
#include <QResizeEvent>

namespace voxlet {

namespace {
constexpr int rowSpacing = 8;
constexpr int stackSpacing = 6;
} // namespace

PermissionActionsRow::PermissionActionsRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the enclosing layout would not ask for heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PermissionActionsRow::addButton(QPushButton* button) {
    button->setParent(this);
    button->installEventFilter(this);
    m_buttons.append(button);
    updateGeometry();
    arrange();
}

QList<QPushButton*> PermissionActionsRow::visibleButtons() const {
    QList<QPushButton*> visible;
    // isHidden() is about the button's own setting. isVisible() would also be false while the
    // popover is closed, and the row would then measure as empty.
    for (QPushButton* button : m_buttons)
        if (!button->isHidden())
            visible.append(button);
    return visible;
}

int PermissionActionsRow::rowWidth() const {
    const QList<QPushButton*> buttons = visibleButtons();
    int width = 0;
    for (QPushButton* button : buttons)
        width += button->sizeHint().width();
    // Widths 100, 120 and 80 give 300 + 2 * 8 = 316. With no visible button the count of gaps
    // stays at 0 rather than -1.
    return width + rowSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

QSize PermissionActionsRow::sizeHint() const {
    int height = 0;
    for (QPushButton* button : visibleButtons())
        height = std::max(height, button->sizeHint().height());
    return {rowWidth(), height};
}

QSize PermissionActionsRow::minimumSizeHint() const {
    int width = 0;
    for (QPushButton* button : visibleButtons())
        width = std::max(width, button->sizeHint().width());
    return {width, heightForWidth(width)};
}

// With the widths above and heights of 24, a width of 316 gives 24, and 315 gives 3 * 24 + 2 * 6 =
// 84.
int PermissionActionsRow::heightForWidth(int width) const {
    const QList<QPushButton*> buttons = visibleButtons();
    if (width >= rowWidth())
        return sizeHint().height();
    int height = 0;
    for (QPushButton* button : buttons)
        height += button->sizeHint().height();
    return height + stackSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

void PermissionActionsRow::arrange() {
    // Must stay the exact opposite of the test in heightForWidth().
    m_stacked = width() < rowWidth();
    int x = 0;
    int y = 0;
    for (QPushButton* button : visibleButtons()) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, y, size.width(), size.height());
        if (m_stacked)
            y += size.height() + stackSpacing;
        else
            x += size.width() + rowSpacing;
    }
}

void PermissionActionsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

bool PermissionActionsRow::event(QEvent* event) {
    // A button's new text asks its parent, the row, to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange();
    }
    return QWidget::event(event);
}

bool PermissionActionsRow::eventFilter(QObject* watched, QEvent* event) {
    // A button shown, hidden or renamed changes what fits, and the size the row asks for.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FontChange:
        updateGeometry();
        // Placed at once, since no resize event follows if the row keeps its size.
        arrange();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace voxlet
