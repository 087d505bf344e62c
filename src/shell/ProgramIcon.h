#pragma once

#include <QIcon>

namespace voxlet {

// The program's own icon (data/nuvolet.svg), drawn at the sizes window managers and panels ask
// for; null when the picture cannot be read.
QIcon programIcon();

} // namespace voxlet
