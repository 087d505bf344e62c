/*
 * Keeps windows and their frames within the screen, and provides a scroll area for content taller
 * than the room left. fitOnScreen takes its limit from roomOnScreen and sizes the window before
 * centring it, because the position depends on the final size.
 */
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

namespace voxlet {

QSize roomOnScreen(const QScreen* screen) {
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the limit is Qt's largest widget size, which in practice bounds nothing.
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // An available area of 1920 by 1040 leaves 1904 by 996; the floor of 1 by 1 prevents an empty
    // or negative size.
    return screen->availableGeometry()
        .marginsRemoved(expectedWindowFrame)
        .size()
        .expandedTo(QSize(1, 1));
}

void fitOnScreen(QWidget& window, QSize preferred) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QSize room = roomOnScreen(screen);
    // Lowered first, since a minimum larger than the room would win in the resize below.
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    window.resize(preferred.boundedTo(room).expandedTo(window.minimumSize()));
    if (screen) {
        // A window's position is its frame's.
        const QSize frame = window.size().grownBy(expectedWindowFrame);
        const QRect area = screen->availableGeometry();
        window.move(area.topLeft() + QPoint((area.width() - frame.width()) / 2,
                                            (area.height() - frame.height()) / 2));
    }
}

ContentScrollArea::ContentScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // setWidget switches the content's background filling on, so this must follow it.
    content->setAutoFillBackground(false);
}

QSize ContentScrollArea::sizeHint() const {
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return content->sizeHint() + QSize(bar, 0);
}

QSize ContentScrollArea::minimumSizeHint() const {
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::minimumSizeHint();
    // As wide as the content needs, as low as a few lines.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {content->minimumSizeHint().width() + bar, 4 * fontMetrics().height()};
}

} // namespace voxlet
