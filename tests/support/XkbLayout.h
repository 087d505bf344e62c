#pragma once

#include <QString>

namespace voxlet::test {

// Loads an XKB layout into the X server at `display` as setxkbmap does (the server compiles the
// keymap from its rules) and reads the server's keymap back: true when its symbols are now the
// layout's. `layout` and `variant` may list several groups, as setxkbmap takes them ("us,de").
// An X server started without -noreset returns to its own keymap when its last client
// disconnects, which is why a bare `setxkbmap de` seems to leave `us`: there, keep a connection
// of the test open across this call and the checks that follow.
bool loadXkbLayout(const QString& display, const QString& layout, const QString& variant = {});

// The symbols the server's keymap is made of, as the server names them, e.g.
// "pc+de+inet(evdev)"; empty when the display cannot be read.
QString currentXkbSymbols(const QString& display);

} // namespace voxlet::test
