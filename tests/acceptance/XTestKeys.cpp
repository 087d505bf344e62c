// Key presses through XTest, one key at a time: xdotool also presses the modifier a keysym's
// group needs (Alt_L with Alt_R), which a user holding one key never does.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace voxlet::test {

bool postKey(const char* keysymName, bool down) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    const bool posted = code != 0 && XTestFakeKeyEvent(display, code, down ? True : False, 0);
    XSync(display, False);
    XCloseDisplay(display);
    return posted;
}

} // namespace voxlet::test
