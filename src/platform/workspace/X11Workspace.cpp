/*
 * Answers which app is in front and which app owns a process id by reading window properties over
 * Xlib, and posts a notification when the active window changes. A window is traced to one that
 * carries a process id, and that window's class, application id and /proc link are combined into a
 * RunningApplication. One connection serves the locked queries and the other delivers root-window
 * events through a socket notifier, so waiting for events does not hold the query lock. Either
 * connection can be null, and the code that uses it is then skipped.
 */
#include "platform/workspace/X11Workspace.h"

#include "platform/NotificationCenter.h"
#include "platform/x11/X11Display.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace voxlet::platform {
namespace {

// Reads one 32-bit item of the given type; the result is empty when the property is missing, has
// another type or cannot be read.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name,
                                              Atom type) {
    const Atom atom = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, atom, 0, 1, False, type, &actualType,
                                          &format, &items, &after, &data);
    std::optional<unsigned long> value;
    // Xlib hands out format 32 data as an array of long, which is 8 bytes wide on 64-bit Linux,
    // hence the cast to unsigned long. The buffer can be non-null with no items in it, so the
    // count has to be checked too, and it is freed in either case.
    if (status == Success && data && items == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

QString utf8Property(Display* display, Window window, const char* name) {
    const Atom atom = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes; a longer value is cut
    // there.
    const int status = XGetWindowProperty(display, window, atom, 0, 1024, False, utf8, &actualType,
                                          &format, &items, &after, &data);
    QString value;
    if (status == Success && data && format == 8)
        value = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(items));
    if (data)
        XFree(data);
    return value;
}

std::optional<Window> activeWindow(Display* display) {
    const Window root = DefaultRootWindow(display);
    if (const auto active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && *active != None)
        return static_cast<Window>(*active);
    // Reached when the property is absent or None, as happens without a window manager. None and
    // PointerRoot are special focus values rather than windows, and the root belongs to no app.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return std::nullopt;
    return focus;
}

// The window, or the nearest ancestor, that names its process.
std::optional<Window> windowWithPid(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    // The focus may sit on an inner window while the process id is set on the one around it, so
    // the search climbs. Each level costs round trips to the server, and the depth limit bounds
    // them.
    for (int depth = 0; window != None && window != root && depth < 32; ++depth) {
        if (cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL))
            return window;
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // Fails when the window has been destroyed meanwhile. The child list is unused but still
        // has to be freed.
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        window = parent;
    }
    return std::nullopt;
}

QString executableFolder(qint64 pid) {
    // The link cannot be read for a process that has ended or, commonly, one of another user; the
    // folder is then empty. A target of "/usr/bin/xterm" gives "/usr/bin".
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

RunningApplication applicationOf(Display* display, Window window, qint64 pid) {
    RunningApplication app;
    app.processIdentifier = pid;
    QString wmClass;
    QString wmInstance;
    XClassHint hint{};
    // Xlib allocates both strings, so they are copied into QStrings first and then freed one by
    // one.
    if (XGetClassHint(display, window, &hint)) {
        wmClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        wmInstance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    QString desktop = utf8Property(display, window, "_GTK_APPLICATION_ID");
    if (desktop.isEmpty())
        desktop = utf8Property(display, window, "_KDE_NET_WM_DESKTOP_FILE");
    // A window of this process is this app; the name is the app's, never the window's title.
    app.bundleIdentifier = pid == QCoreApplication::applicationPid()
                               ? QStringLiteral("dev.corvandi.voxlet")
                               : bundleIdentifierForLinuxApp(desktop, wmClass, wmInstance);
    // An empty or unknown id has no desktop entry, and the window class then serves as the name.
    app.localizedName = desktopEntryName(desktop);
    if (app.localizedName.isEmpty())
        app.localizedName = wmClass;
    app.bundlePath = executableFolder(pid);
    app.windowClass = wmClass;
    return app;
}

std::optional<RunningApplication> frontmostOn(Display* display) {
    const auto active = activeWindow(display);
    if (!active)
        return std::nullopt;
    const auto named = windowWithPid(display, *active);
    if (!named)
        return std::nullopt;
    // Read again because windowWithPid returns the window and not the number; the window may have
    // gone in between, so the result is checked anew. A process id of 0 names no process.
    const auto pid = cardinalProperty(display, *named, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid == 0)
        return std::nullopt;
    return applicationOf(display, *named, static_cast<qint64>(*pid));
}

} // namespace

X11Workspace::X11Workspace(const QByteArray& display) {
    // A Wayland session without DISPLAY has no X server to reach, so both connections stay null.
    // With DISPLAY set, an X server can still be present and setup goes on.
    if (qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0 &&
        qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    m_query = openX11Display(display);
    m_events = openX11Display(display);
    // Without the event connection there are no notifications, but the queries still work if their
    // own connection opened.
    if (!m_events)
        return;
    m_activeWindowAtom = XInternAtom(m_events, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(m_events, DefaultRootWindow(m_events), PropertyChangeMask);
    // Xlib buffers requests, and nothing else here would send this one: without the flush the
    // server might not learn that property changes are wanted.
    XFlush(m_events);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_events), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::readEvents);
}

X11Workspace::~X11Workspace() {
    // Goes before the connection is closed, since it watches that connection's socket; left to the
    // QObject base, it would be deleted only after the close.
    delete m_notifier;
    if (m_events)
        closeX11Display(m_events);
    if (m_query)
        closeX11Display(m_query);
}

void X11Workspace::readEvents() {
    bool activated = false;
    // XNextEvent blocks on an empty queue, so XPending guards it. Several changes read in one pass
    // lead to a single notification.
    while (XPending(m_events)) {
        XEvent event;
        XNextEvent(m_events, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == m_activeWindowAtom)
            activated = true;
    }
    if (!activated)
        return;
    // Uses the event connection, so it does not need the query lock. With no app found in front,
    // the notification still goes out, without a process id.
    const auto front = frontmostOn(m_events);
    QVariantMap info;
    if (front)
        info.insert(WorkspaceNotification::applicationProcessIdKey, front->processIdentifier);
    NotificationCenter::workspaceCenter().post(WorkspaceNotification::didActivateApplication,
                                               nullptr, info);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(m_queryMutex);
    if (!m_query)
        return std::nullopt;
    return frontmostOn(m_query);
}

std::optional<RunningApplication> X11Workspace::runningApplication(qint64 pid) {
    if (pid <= 0 || !QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
        return std::nullopt;
    {
        std::lock_guard lock(m_queryMutex);
        if (m_query) {
            Window rootReturn = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            // Looks at the direct children of the root, and the first one carrying the process id
            // wins.
            if (XQueryTree(m_query, DefaultRootWindow(m_query), &rootReturn, &parent, &children,
                           &count)) {
                std::optional<RunningApplication> found;
                for (unsigned int i = 0; i < count && !found; ++i) {
                    const auto owner =
                        cardinalProperty(m_query, children[i], "_NET_WM_PID", XA_CARDINAL);
                    if (owner && static_cast<qint64>(*owner) == pid)
                        found = applicationOf(m_query, children[i], pid);
                }
                if (children)
                    XFree(children);
                if (found)
                    return found;
            }
        }
    }
    // No such window was found, so the app is described from /proc, outside the lock.
    RunningApplication app;
    app.processIdentifier = pid;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        app.localizedName = QString::fromLocal8Bit(comm.readAll()).trimmed();
    // The process name stands in for the window class: "xterm" gives "com.apple.terminal", and a
    // name not in the table is returned in lower case.
    app.bundleIdentifier = bundleIdentifierForLinuxApp({}, app.localizedName);
    app.bundlePath = executableFolder(pid);
    return app;
}

bool X11Workspace::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

std::shared_ptr<Workspace> Workspace::live() {
    // The holder is allocated and never deleted, so static destruction at exit does not drop this
    // reference.
    static auto* const instance = new std::shared_ptr<Workspace>(std::make_shared<X11Workspace>());
    return *instance;
}

} // namespace voxlet::platform
