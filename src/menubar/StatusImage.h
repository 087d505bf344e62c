#pragma once

#include "menubar/MenuBarIconChoice.h"

#include <QColor>
#include <QIcon>

namespace voxlet {

// The colour of a tint; `untinted` for none (the palette's text colour).
QColor tintColor(MenuBarIconChoice::Tint tint, const QColor& untinted);

// The tray icon of a choice: its symbol (the fallback where the symbol is missing) in its tint,
// ringed by a thin halo of the opposite lightness. A tray does not tell its background, and its
// panel need not follow the palette: the halo keeps the icon readable on light and dark panels.
QIcon statusImage(const MenuBarIconChoice& choice, const QColor& untinted, int size = 22);

} // namespace voxlet
