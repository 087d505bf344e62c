// A plain X client for the hot-key tests: maps a window, takes the keyboard focus and prints
// "ready" once it has it, then one line per key event it receives ("press 65", "release 65"),
// each press followed by the keysym it types in the layout in effect ("typed at" for AltGr+Q on
// a German layout). Runs until killed. The display comes from $DISPLAY.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "key_event_window: cannot open the display\n");
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        case FocusIn:
            std::printf("ready\n");
            break;
        case KeyPress: {
            std::printf("press %u\n", event.xkey.keycode);
            char text[16];
            KeySym keysym = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
            std::printf("typed %s\n", name ? name : "nothing");
            break;
        }
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyRelease:
            std::printf("release %u\n", event.xkey.keycode);
            break;
        default:
            break;
        }
        std::fflush(stdout);
    }
}
