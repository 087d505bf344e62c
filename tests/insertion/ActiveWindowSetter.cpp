// Sets the root window's _NET_ACTIVE_WINDOW, as a window manager does on activation.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace voxlet::test {

bool setActiveWindow(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Window value = window;
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XCloseDisplay(display);
    return true;
}

} // namespace voxlet::test
