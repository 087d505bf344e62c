/*
 * Draws a tray icon as a coloured glyph over a ring of contrasting copies of itself. statusImage
 * picks the symbol and the colour, gets glyph and ring from symbolImage, and stacks them once at
 * normal and once at double size.
 */
#include "menubar/StatusImage.h"

#include "menubar/SymbolImage.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace voxlet {

namespace {

// Weighted brightness on a scale of 0 to 255 decides the ring: red (255, 59, 48) comes to about
// 116 and gets a white one, orange (255, 149, 0) to about 164 and gets a black one.
QColor haloFor(const QColor& color) {
    const bool light = 0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue() > 140;
    return light ? QColor(0, 0, 0, 200) : QColor(255, 255, 255, 210);
}

} // namespace

QColor tintColor(MenuBarIconChoice::Tint tint, const QColor& untinted) {
    switch (tint) {
    case MenuBarIconChoice::Tint::red:
        return QColor(255, 59, 48);
    case MenuBarIconChoice::Tint::orange:
        return QColor(255, 149, 0);
    case MenuBarIconChoice::Tint::yellow:
        return QColor(255, 204, 0);
    case MenuBarIconChoice::Tint::none:
        break;
    }
    return untinted;
}

QIcon statusImage(const MenuBarIconChoice& choice, const QColor& untinted, int size) {
    const QString symbol = hasSymbol(choice.symbol) ? choice.symbol : choice.fallbackSymbol;
    const QColor color = tintColor(choice.tint, untinted);
    const QIcon glyph = symbolImage(symbol, color, size);
    const QIcon halo = symbolImage(symbol, haloFor(color), size);
    // Null when neither the symbol nor its fallback has a drawing; the caller then gets a null
    // icon too.
    if (glyph.isNull())
        return QIcon();
    QIcon icon;
    for (const int scale : {1, 2}) {
        const QSize pixels(size * scale, size * scale);
        const QPixmap ring = halo.pixmap(pixels);
        QPixmap pixmap(pixels);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The halo: the glyph's shape moved a pixel (at 22 px) in eight directions.
        const double radius = scale * size / 22.0;
        for (int step = 0; step < 8; ++step) {
            const double angle = step * M_PI / 4;
            painter.drawPixmap(QPointF(radius * std::cos(angle), radius * std::sin(angle)), ring);
        }
        // Drawn last, or the ring copies would cover the glyph.
        painter.drawPixmap(0, 0, glyph.pixmap(pixels));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace voxlet
