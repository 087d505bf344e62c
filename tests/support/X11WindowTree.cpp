/*
 * Answers questions about the windows of an X display by walking the tree anew for each search.
 * windows() collects the ids, the public searches filter them by class, title, process or state,
 * and embedded() climbs from a candidate through its ancestors to find a host. A window can vanish
 * between two calls, so the helpers turn a failed read into an empty value that the searches pass
 * over. Without a connection windows() is empty, which keeps the per-window helpers from running
 * on a null display.
 */
#include "support/X11WindowTree.h"

#include "platform/x11/X11Display.h"

#include <QByteArray>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace voxlet::test {

namespace {

// `items` counts elements, not bytes, and `type` is the type the window really has.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    QByteArray data;
};

// Property `name` of `window` read as `type`, at most `length` 32-bit units of it; a type of
// None when the window has no such property.
Property readProperty(Display* display, Window window, const char* name, Atom type, long length) {
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // When the property has another type than the one asked for, Xlib still succeeds and reports
    // the real type with no items, so callers check `type` before they use the data.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False,
                           type, &property.type, &property.format, &property.items, &after,
                           &data) != Success)
        return {};
    if (data) {
        // Xlib returns 32-bit items as longs: where a long has 8 bytes, 3 items take 24 bytes, not
        // 12.
        const int unit = property.format == 32 ? int(sizeof(long)) : property.format / 8;
        property.data = QByteArray(reinterpret_cast<const char*>(data), int(property.items) * unit);
        XFree(data);
    }
    return property;
}

} // namespace

// A window that goes while it is read answers an X error, which the platform's connections
// record instead of ending the process.
X11WindowTree::X11WindowTree() : m_display(platform::openX11Display()) {}

X11WindowTree::~X11WindowTree() {
    platform::closeX11Display(m_display);
}

bool X11WindowTree::trayOwned() const {
    if (!m_display)
        return false;
    // The tray selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, name.c_str(), False)) != None;
}

QRect X11WindowTree::embeddedIcon(const QString& iconClass, const QString& hostClass) const {
    const auto icon = embedded(
        [&](WindowId window) {
            return windowClass(window) == iconClass && hasProperty(window, "_XEMBED_INFO");
        },
        [&](WindowId window) { return windowClass(window) == hostClass; });
    return icon ? screenRect(*icon) : QRect();
}

bool X11WindowTree::embeddedIconOf(long iconPid, long hostPid) const {
    // windowPid() gives 0 for a window without a process id, so both arguments must be real,
    // nonzero ids.
    return embedded([&](WindowId window) { return windowPid(window) == iconPid; },
                    [&](WindowId window) { return windowPid(window) == hostPid; })
        .has_value();
}

bool X11WindowTree::viewableWindowNamed(const QString& title) const {
    for (const WindowId window : windows())
        if (windowName(window) == title && viewable(window))
            return true;
    return false;
}

QRect X11WindowTree::viewableWindowSized(const QString& className, QSize size) const {
    for (const WindowId window : windows()) {
        if (windowClass(window) != className || !viewable(window))
            continue;
        const QRect rect = screenRect(window);
        if (rect.size() == size)
            return rect;
    }
    return {};
}

std::optional<X11WindowTree::WindowId>
X11WindowTree::embedded(const std::function<bool(WindowId)>& isIcon,
                        const std::function<bool(WindowId)>& isHost) const {
    for (const WindowId window : windows()) {
        if (!isIcon(window) || !viewable(window))
            continue;
        // Starts at the parent, so a window never counts as its own host, and climbs all the way
        // because the host may sit several levels up.
        for (WindowId up = parent(window); up != None; up = parent(up))
            if (isHost(up))
                return window;
    }
    return std::nullopt;
}

std::vector<X11WindowTree::WindowId> X11WindowTree::windows() const {
    std::vector<WindowId> all;
    if (!m_display)
        return all;
    XSync(m_display, False);
    // An explicit stack replaces recursion. The root is not listed itself, and siblings come
    // before their descendants: with children A and B of the root, and C inside B, the result is
    // A, B, C.
    std::vector<WindowId> pending{DefaultRootWindow(m_display)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        Window root = None;
        Window up = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window that has gone is skipped, and the rest of the tree is still walked.
        if (!XQueryTree(m_display, window, &root, &up, &children, &count))
            continue;
        for (unsigned int i = 0; i < count; ++i) {
            all.push_back(children[i]);
            pending.push_back(children[i]);
        }
        if (children)
            XFree(children);
    }
    return all;
}

X11WindowTree::WindowId X11WindowTree::parent(WindowId window) const {
    Window root = None;
    Window up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, window, &root, &up, &children, &count))
        return None;
    if (children)
        XFree(children);
    // Reporting None for a child of the root ends the climb in embedded() before the root is
    // tested.
    return up == root ? None : up;
}

QRect X11WindowTree::viewablePopup(const QString& className, int minimumHeight) const {
    for (const WindowId window : windows()) {
        XWindowAttributes attributes{};
        // Reads the attributes directly rather than through viewable(), because the
        // override-redirect flag is needed too.
        if (windowClass(window) != className ||
            !XGetWindowAttributes(m_display, window, &attributes) ||
            attributes.map_state != IsViewable || !attributes.override_redirect)
            continue;
        const QRect rect = screenRect(window);
        if (rect.height() >= minimumHeight)
            return rect;
    }
    return {};
}

QImage X11WindowTree::iconOfWindowNamed(const QString& title) const {
    for (const WindowId window : windows()) {
        if (windowName(window) != title || !viewable(window))
            continue;
        // The length is in 32-bit units, so up to 1048576 values are read; a 512 x 512 picture
        // needs 262146.
        const Property icon = readProperty(m_display, window, "_NET_WM_ICON", XA_CARDINAL, 1 << 20);
        // Goes on searching, since another window may carry the same title and have an icon.
        if (icon.type != XA_CARDINAL || icon.format != 32)
            continue;
        // Width, height, then ARGB pixels, each in a long.
        const auto* values = reinterpret_cast<const unsigned long*>(icon.data.constData());
        const unsigned long items = icon.items;
        // Capping both sides at 4096 before multiplying keeps the product from overflowing. The
        // item count must then cover the whole picture: 16 x 16 needs 2 + 256 = 258 values, and a
        // picture cut off by the read limit is refused.
        if (items < 2 || values[0] == 0 || values[1] == 0 || values[0] > 4096 || values[1] > 4096 ||
            items < 2 + values[0] * values[1])
            return {};
        QImage picture{int(values[0]), int(values[1]), QImage::Format_ARGB32};
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, QRgb(values[2 + y * picture.width() + x]));
        return picture;
    }
    return {};
}

QString X11WindowTree::windowClass(WindowId window) const {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(m_display, window, &hint))
        return {};
    const QString name = QString::fromLocal8Bit(hint.res_class);
    // Xlib leaves both strings to the caller, so they are freed once the class has been copied.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

QString X11WindowTree::windowName(WindowId window) const {
    // Reads at most 1024 units, or 4096 bytes, of the title. A window without a UTF-8 _NET_WM_NAME
    // gets an empty name.
    const Property name = readProperty(m_display, window, "_NET_WM_NAME",
                                       XInternAtom(m_display, "UTF8_STRING", False), 1024);
    return QString::fromUtf8(name.data);
}

long X11WindowTree::windowPid(WindowId window) const {
    const Property pid = readProperty(m_display, window, "_NET_WM_PID", XA_CARDINAL, 1);
    if (pid.type != XA_CARDINAL || pid.format != 32 || pid.items != 1)
        return 0;
    // The value is stored as a long, so it must be read as one.
    return long(*reinterpret_cast<const unsigned long*>(pid.data.constData()));
}

bool X11WindowTree::hasProperty(WindowId window, const char* name) const {
    // Just the type matters here, so a property with no content still counts as present.
    return readProperty(m_display, window, name, AnyPropertyType, 2).type != None;
}

bool X11WindowTree::viewable(WindowId window) const {
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside a hidden one
    // does not pass.
    return XGetWindowAttributes(m_display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

QRect X11WindowTree::screenRect(WindowId window) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    // The position in the attributes is relative to the parent, so the window's own origin is
    // translated to the root instead: without borders, an icon at (4, 2) in a host at (1000, 0)
    // gives (1004, 2).
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

} // namespace voxlet::test
