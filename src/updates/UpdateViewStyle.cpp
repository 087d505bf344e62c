/*
 * Derives the update views' fonts and accent from the widget they belong to, and paints their
 * symbols in code instead of loading images. Nothing is kept between calls, so a caller has to ask
 * again after the widget's font or palette changes.
 */
#include "updates/UpdateViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace voxlet::updateviews {

QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    // A 10 pt body font gives 8.5 pt; from 8.5 pt down the floor of 7 holds. A font sized in
    // pixels reports -1 points and lands on the floor too.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

QFont secondCaptionFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPointSizeF(std::max(6.5, font.pointSizeF() - 2.0));
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor accentColor(const QWidget& widget) {
    return widget.palette().color(QPalette::Highlight);
}

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
    const qreal ratio = 2.0;
    // Twice the logical size with a matching ratio: size 16 makes 32 by 32 pixels, still painted
    // in coordinates 0 to 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (name == QLatin1String("arrow.down.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        QPen arrow(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(arrow);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(s / 2, s * 0.26), QPointF(s / 2, s * 0.72));
        QPainterPath head;
        head.moveTo(s * 0.3, s * 0.53);
        head.lineTo(s / 2, s * 0.73);
        head.lineTo(s * 0.7, s * 0.53);
        painter.drawPath(head);
    } else if (name == QLatin1String("xmark")) {
        QPen pen(color, s * 0.14, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        painter.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
    }
    // Painting ends before the icon takes the pixmap; an unknown name leaves it transparent.
    painter.end();
    return QIcon(pixmap);
}

} // namespace voxlet::updateviews
