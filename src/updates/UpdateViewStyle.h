#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

class QWidget;

namespace voxlet::updateviews {

// The caption fonts of the update views: the caption a little under the body text, the second
// caption smaller still.
QFont captionFont(const QWidget& widget);
QFont secondCaptionFont(const QWidget& widget);
// The accent colour of `widget`'s palette.
QColor accentColor(const QWidget& widget);
// The two symbols the update views show, drawn at `size` in `color`: "arrow.down.circle.fill"
// and "xmark".
QIcon symbolIcon(const QString& name, const QColor& color, int size);

} // namespace voxlet::updateviews
