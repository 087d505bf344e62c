/*
 * Draws named symbols as vector shapes and hands them out as icons. A table maps each name to a
 * function that paints on a grid of 22 by 22 units with the origin at the top left; symbolImage
 * scales the painter so that this grid fills the wanted size. Finished icons stay in a map without
 * a lock, and QPixmap belongs to the GUI thread, so icons must be requested from there.
 */
#include "menubar/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <map>
#include <tuple>

namespace voxlet {

namespace {

using Painter = void (*)(QPainter&, const QColor&);

// Capsule, holder and stem of the microphone. Qt counts arc angles in sixteenths of a degree,
// counter-clockwise from three o'clock, so this arc is the lower half of its circle and ends its
// lowest point at (11, 18), where the stem begins. Sets its own pen and brush, so callers must
// choose theirs for additions afterwards.
void micBody(QPainter& p, const QColor& color, bool filled) {
    QPen pen(color, 1.6);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 3, 6, 11), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 6, 12, 12), 180 * 16, 180 * 16);
    p.drawLine(QPointF(11, 18), QPointF(11, 20));
}

void triangle(QPainter& p, const QColor& color, bool filled) {
    QPainterPath path;
    path.moveTo(11, 3);
    path.lineTo(20, 19);
    path.lineTo(2, 19);
    path.closeSubpath();
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(path);
    // On a filled triangle the exclamation mark is black, since in the fill colour it would
    // vanish. The round cap is what turns the single point into a dot.
    p.setPen(QPen(filled ? QColor(Qt::black) : color, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 8.5), QPointF(11, 13.5));
    p.drawPoint(QPointF(11, 16.5));
}

// Built on first use. The lambdas capture nothing, which lets them convert to plain function
// pointers; whatever a drawing needs must come through its two parameters. Names match exactly,
// including case.
const std::map<QString, Painter>& painters() {
    static const std::map<QString, Painter> table{
        {"mic", [](QPainter& p, const QColor& c) { micBody(p, c, false); }},
        {"mic.fill", [](QPainter& p, const QColor& c) { micBody(p, c, true); }},
        {"mic.badge.xmark",
         [](QPainter& p, const QColor& c) {
             micBody(p, c, false);
             p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(15, 13), QPointF(20, 18));
             p.drawLine(QPointF(20, 13), QPointF(15, 18));
         }},
        {"mic.slash",
         [](QPainter& p, const QColor& c) {
             micBody(p, c, false);
             p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(3, 3), QPointF(19, 19));
         }},
        {"ellipsis.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(2, 2, 18, 18));
             p.setBrush(c);
             // Without a pen the dots keep their radius of 1.5; the 1.6 outline would add 0.8 to
             // it.
             p.setPen(Qt::NoPen);
             for (double x : {6.5, 11.0, 15.5})
                 p.drawEllipse(QPointF(x, 11), 1.5, 1.5);
         }},
        {"exclamationmark.triangle", [](QPainter& p, const QColor& c) { triangle(p, c, false); }},
        {"exclamationmark.triangle.fill",
         [](QPainter& p, const QColor& c) { triangle(p, c, true); }},
        {"checkmark.circle.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QRectF(2, 2, 18, 18));
             // The tick is white whatever the symbol's colour, and has to follow the disc that it
             // lies on.
             p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({QPointF(6.5, 11), QPointF(9.5, 14), QPointF(15.5, 8)}));
         }},
        {"person.crop.circle.badge.questionmark",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 16, 16));
             p.drawEllipse(QRectF(7, 5, 5, 5));
             p.drawArc(QRectF(4.5, 11, 10, 8), 30 * 16, 120 * 16);
             p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
             // The hook of the question mark: from six o'clock counter-clockwise over the right
             // and the top to nine o'clock. It starts at (18, 16), where the short stem continues
             // down.
             p.drawArc(QRectF(16, 12, 4, 4), -90 * 16, 270 * 16);
             p.drawLine(QPointF(18, 16), QPointF(18, 17.5));
             p.drawPoint(QPointF(18, 20));
         }},
        {"arrow.triangle.2.circlepath",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             // Two arcs of 150 degrees, from 30 to 180 and from 210 to 360, leave a gap of 30
             // degrees on either side. The second arrowhead is the first turned by half a circle
             // about (11, 11): (17, 3) becomes (5, 19). Move one and the other must follow.
             p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 150 * 16);
             p.drawArc(QRectF(4, 4, 14, 14), 210 * 16, 150 * 16);
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(17, 3), QPointF(18.5, 9), QPointF(13, 7.5)}));
             p.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(3.5, 13), QPointF(9, 14.5)}));
         }},
        {"doc.on.clipboard.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(5, 4, 12, 16), 2, 2);
             // Translucent black, so the clip darkens the sheet where they overlap, from y 4 to 6,
             // instead of taking a colour of its own.
             p.setBrush(QColor(0, 0, 0, 90));
             p.drawRoundedRect(QRectF(8, 2.5, 6, 3.5), 1, 1);
         }},
        {"gear",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap));
             for (int i = 0; i < 8; ++i) {
                 // Each tooth is drawn pointing up and turned about the centre. Saving and
                 // restoring keeps the moves from adding up: tooth 2 is turned by 90 degrees and
                 // ends at (19.5, 11).
                 p.save();
                 p.translate(11, 11);
                 p.rotate(i * 45);
                 p.drawLine(QPointF(0, -6.5), QPointF(0, -8.5));
                 p.restore();
             }
             p.setPen(QPen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(11, 11), 5.5, 5.5);
             p.drawEllipse(QPointF(11, 11), 2, 2);
         }},
        {"lock.shield",
         [](QPainter& p, const QColor& c) {
             QPainterPath shield;
             shield.moveTo(11, 2);
             shield.lineTo(19, 5);
             shield.cubicTo(19, 13, 15, 18, 11, 20);
             shield.cubicTo(7, 18, 3, 13, 3, 5);
             shield.closeSubpath();
             p.setPen(QPen(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawPath(shield);
             p.setBrush(c);
             p.drawRect(QRectF(8, 10, 6, 5));
             p.setBrush(Qt::NoBrush);
             // The shackle is an upper half arc whose ends stop at y 9.5; the pen's width bridges
             // the half unit to the lock body at y 10.
             p.drawArc(QRectF(8.8, 6.5, 4.4, 6), 0, 180 * 16);
         }},
        {"waveform",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
             const double heights[] = {4, 9, 14, 8, 12, 6, 3};
             // Bars stand 2.5 units apart, centred on y 11. Bar 2 has height 14, so it runs from y
             // 4 to 18 at x 8.5.
             for (int i = 0; i < 7; ++i) {
                 const double x = 3.5 + i * 2.5;
                 p.drawLine(QPointF(x, 11 - heights[i] / 2), QPointF(x, 11 + heights[i] / 2));
             }
         }},
        {"pencil.and.outline",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(Qt::NoBrush);
             QPainterPath pencil;
             pencil.moveTo(14.5, 2.5);
             pencil.lineTo(18, 6);
             pencil.lineTo(8, 16);
             pencil.lineTo(3.5, 17);
             pencil.lineTo(4.5, 12.5);
             pencil.closeSubpath();
             p.drawPath(pencil);
             // Both ends lie on the long edges of the pencil, so the line sets off its blunt end.
             // Changing the outline means moving them too.
             p.drawLine(QPointF(12.5, 4.5), QPointF(16, 8));
             p.drawLine(QPointF(3, 20), QPointF(19, 20));
         }},
        {"cpu",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5, 5, 12, 12), 2, 2);
             p.drawRect(QRectF(8.5, 8.5, 5, 5));
             p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
             // Each position serves all four sides, which makes twelve pins. They stop half a unit
             // short of the body, and the round caps and the outline close that gap.
             for (const double at : {8.0, 11.0, 14.0}) {
                 p.drawLine(QPointF(at, 2), QPointF(at, 4.5));
                 p.drawLine(QPointF(at, 17.5), QPointF(at, 20));
                 p.drawLine(QPointF(2, at), QPointF(4.5, at));
                 p.drawLine(QPointF(17.5, at), QPointF(20, at));
             }
         }},
        {"book",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(Qt::NoBrush);
             QPainterPath pages;
             pages.moveTo(11, 6);
             pages.cubicTo(8.5, 4.5, 5, 4, 2.5, 4.5);
             pages.lineTo(2.5, 17.5);
             pages.cubicTo(5, 17, 8.5, 17.5, 11, 19);
             pages.cubicTo(13.5, 17.5, 17, 17, 19.5, 17.5);
             pages.lineTo(19.5, 4.5);
             pages.cubicTo(17, 4, 13.5, 4.5, 11, 6);
             // The outline is back at the top of the spine here; this last stretch draws the fold
             // down the middle.
             pages.lineTo(11, 19);
             p.drawPath(pages);
         }},
        {"person.crop.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(2, 2, 18, 18));
             p.drawEllipse(QPointF(11, 8.5), 3, 3);
             QPainterPath shoulders;
             shoulders.moveTo(5.2, 17.2);
             // Left open, so no line joins the shoulders at the bottom. Both ends lie just inside
             // the surrounding circle.
             shoulders.cubicTo(6.5, 13.5, 15.5, 13.5, 16.8, 17.2);
             p.drawPath(shoulders);
         }},
    };
    return table;
}

} // namespace

bool hasSymbol(const QString& name) {
    return painters().count(name) > 0;
}

QIcon symbolImage(const QString& name, const QColor& color, int size) {
    const auto found = painters().find(name);
    // An unknown name gives a null icon and leaves no entry in the cache.
    if (found == painters().end())
        return QIcon();
    // One icon per name, colour and size: Qt's pixmap cache keeps the pixmaps of every icon
    // painted, by the icon's key, so a new icon per call (each paint of the indicator, each
    // state of a button) would add to it every time. Kept until exit, past the application.
    using Key = std::tuple<QString, QRgb, int>;
    static auto* const made = new std::map<Key, QIcon>();
    // The colour counts with its alpha, so black at alpha 200 and opaque black are separate
    // entries.
    const Key key{name, color.rgba(), size};
    if (const auto cached = made->find(key); cached != made->end())
        return cached->second;
    QIcon icon;
    // Two pixmaps per icon, the second for screens with double density: size 22 gives 22 and 44
    // pixels, each drawn from the shapes, not enlarged from the other.
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pen widths scale along with the coordinates: at 44 pixels a width of 1.6 becomes 3.2
        // pixels, so the proportions hold at every size.
        painter.scale(size * scale / 22.0, size * scale / 22.0);
        found->second(painter, color);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    made->emplace(key, icon);
    return icon;
}

} // namespace voxlet
