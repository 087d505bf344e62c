/*
 * Notes which application and window are in front and later asks the window manager to bring that
 * window back. Capture combines the workspace's front application with the active window that the
 * X root window advertises, and activation sends a client message naming that window. One X
 * connection serves both, guarded by a mutex. Without a display the object still exists, but it
 * captures nothing and activates nothing.
 */
#include "platform/focus/AppFocus.h"

#include "platform/x11/X11Display.h"

#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <mutex>

namespace voxlet::platform {
namespace {

std::optional<Window> activeWindow(Display* display) {
    const Atom atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False,
                                          XA_WINDOW, &actualType, &format, &items, &after, &data);
    std::optional<Window> window;
    // Success alone is not enough, since a missing property also returns it, with no items. The
    // format must be 32 before the bytes may be read as a window id.
    if (status == Success && data && items == 1 && format == 32) {
        // Xlib hands over format 32 items as unsigned long, which is 8 bytes on 64-bit Linux, so
        // reading a 32-bit type here would not match its layout.
        const auto value = *reinterpret_cast<unsigned long*>(data);
        if (value != None)
            window = static_cast<Window>(value);
    }
    if (data)
        XFree(data);
    return window;
}

class X11AppFocus final : public AppFocus {
public:
    // Takes over the display, which may be null, and closes it in the destructor.
    X11AppFocus(std::shared_ptr<Workspace> workspace, Display* display)
        : m_workspace(std::move(workspace)), m_display(display) {}
    ~X11AppFocus() override {
        if (m_display)
            closeX11Display(m_display);
    }

    std::optional<FrontmostApp> captureFrontmostApp() override {
        if (!m_display || !m_workspace)
            return std::nullopt;
        const auto front = m_workspace->frontmostApplication();
        // This process is left out, so the focus is never handed back to one of its own windows.
        if (!front || front->processIdentifier == QCoreApplication::applicationPid())
            return std::nullopt;
        FrontmostApp app{*front, 0};
        std::lock_guard lock(m_mutex);
        // If the active window cannot be read, the app is still returned with window 0, and
        // activate() then does nothing for it.
        if (const auto window = activeWindow(m_display))
            app.window = *window;
        return app;
    }

    bool isTerminated(const FrontmostApp& app) override {
        const auto pid = static_cast<pid_t>(app.application.processIdentifier);
        // Signal 0 delivers nothing and only tests whether the process exists. A failure with
        // EPERM means it runs under another user, so only ESRCH counts as gone. Zero and negative
        // ids are caught first, because kill() would address process groups with them.
        return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
    }

    void activate(const FrontmostApp& app) override {
        if (!m_display || app.window == 0)
            return;
        std::lock_guard lock(m_mutex);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.serial = 0;
        event.xclient.send_event = True;
        event.xclient.display = m_display;
        event.xclient.window = static_cast<Window>(app.window);
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // source: a pager, which window managers always honour
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        // The message goes to the root window with the substructure masks, because that is where a
        // window manager listens for such requests. The target window is named inside the event.
        XSendEvent(m_display, DefaultRootWindow(m_display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // XSendEvent only queues the request, so without the flush it could stay in the buffer
        // until some later X call.
        XFlush(m_display);
        takeX11Error(m_display);
    }

private:
    std::shared_ptr<Workspace> m_workspace;
    std::mutex m_mutex;
    Display* m_display = nullptr;
};

} // namespace

std::shared_ptr<AppFocus> AppFocus::live() {
    // The pointer is never deleted, so the X connection stays open until the process ends and no
    // destructor runs during static teardown.
    static auto* const instance = new std::shared_ptr<AppFocus>([] {
        // A Wayland session with DISPLAY set, say to ":0", offers an X server and is treated as
        // X11. Only one with DISPLAY empty or unset skips opening a display.
        const bool wayland =
            qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0 &&
            qEnvironmentVariableIsEmpty("DISPLAY");
        Display* display = wayland ? nullptr : openX11Display();
        return std::make_shared<X11AppFocus>(display ? Workspace::live() : nullptr, display);
    }());
    return *instance;
}

} // namespace voxlet::platform
