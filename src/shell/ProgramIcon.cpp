/*
 * Renders the bundled SVG once per listed size into transparent pixmaps and collects them in one
 * icon.
 */
#include "shell/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace voxlet {

QIcon programIcon() {
    QSvgRenderer renderer(QStringLiteral(":/nuvolet/nuvolet.svg"));
    if (!renderer.isValid())
        return QIcon();
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace voxlet
