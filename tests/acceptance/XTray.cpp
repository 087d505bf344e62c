// The desktop's system tray as X shows it: the selection a tray host owns, and the icon windows
// it embeds (XEmbed reparents them into the host's own window tree).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace voxlet::test {

namespace {

Display* display() {
    // One connection for the polling, kept for the process.
    static Display* const connection = XOpenDisplay(nullptr);
    return connection;
}

long windowPid(Display* d, Window window) {
    static const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = long(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

bool viewable(Display* d, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable;
}

// Whether a viewable window of `iconPid` lies below a window of `hostPid` in the tree at
// `window`.
bool embeddedBelow(Display* d, Window window, long iconPid, long hostPid, bool insideHost,
                   int depth) {
    const long pid = windowPid(d, window);
    if (insideHost && pid == iconPid && viewable(d, window))
        return true;
    insideHost = insideHost || (pid == hostPid && pid != 0);
    if (depth > 12)
        return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = embeddedBelow(d, children[i], iconPid, hostPid, insideHost, depth + 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

bool systemTrayOwned() {
    Display* d = display();
    if (!d)
        return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

bool trayIconShown(long programPid, long trayHostPid) {
    Display* d = display();
    if (!d)
        return false;
    XSync(d, False);
    return embeddedBelow(d, DefaultRootWindow(d), programPid, trayHostPid, false, 0);
}

} // namespace voxlet::test
