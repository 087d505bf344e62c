#pragma once

#include <QString>

namespace voxlet::test {

// Loads the keyboard layout `layout` (with `variant`) into the X server at `display` through
// setxkbmap, which has the server compile and load it, and reads it back; true once the server's
// symbols name it. An X server started without -noreset goes back to its own layout when its
// last client leaves, so there a lone setxkbmap seems to do nothing.
bool loadXkbLayout(const QString& display, const QString& layout, const QString& variant = {});

// The symbols of the server's keymap as it names them ("pc+us(dvorak)+inet(evdev)"), read back
// with xkbcomp; empty when it cannot be read.
QString currentXkbSymbols(const QString& display);

} // namespace voxlet::test
