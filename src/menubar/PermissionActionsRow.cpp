#include "menubar/PermissionActionsRow.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>
#include <QResizeEvent>

namespace voxlet {

namespace {
constexpr int rowSpacing = 8;
constexpr int stackSpacing = 6;
} // namespace

PermissionActionsRow::PermissionActionsRow(QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(rowSpacing);
    // The row's own hints decide its size, not those of the current direction.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PermissionActionsRow::addButton(QPushButton* button) {
    button->setParent(this);
    m_buttons.append(button);
    m_layout->insertWidget(m_layout->count() - 1, button, 0, Qt::AlignLeft);
    updateGeometry();
}

QList<QPushButton*> PermissionActionsRow::visibleButtons() const {
    QList<QPushButton*> visible;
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
    return width + rowSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

bool PermissionActionsRow::isStacked() const {
    return m_layout->direction() == QBoxLayout::TopToBottom;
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

int PermissionActionsRow::heightForWidth(int width) const {
    const QList<QPushButton*> buttons = visibleButtons();
    if (width >= rowWidth())
        return sizeHint().height();
    int height = 0;
    for (QPushButton* button : buttons)
        height += button->sizeHint().height();
    return height + stackSpacing * std::max<int>(0, int(buttons.size()) - 1);
}

void PermissionActionsRow::arrange(int width) {
    const bool stack = width < rowWidth();
    if (stack == isStacked())
        return;
    m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_layout->setSpacing(stack ? stackSpacing : rowSpacing);
    updateGeometry();
}

void PermissionActionsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

bool PermissionActionsRow::event(QEvent* event) {
    // A button shown or hidden changes what fits.
    if (event->type() == QEvent::LayoutRequest)
        arrange(width());
    return QWidget::event(event);
}

} // namespace voxlet
