#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace voxlet {

// The symbol images the program ships, by their symbol names ("mic", "mic.fill", ...), drawn
// in `color`. A name the program does not ship gives a null icon.
QIcon symbolImage(const QString& name, const QColor& color, int size = 22);
bool hasSymbol(const QString& name);

} // namespace voxlet
