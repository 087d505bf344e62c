#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Xlib's connection type; Xlib itself stays out of this header, its macros clash with Qt's.
struct _XDisplay;

namespace voxlet::test {

// The window tree of the display in DISPLAY, read through a connection of its own: the system
// tray a tray host owns, the icon windows it embeds (XEmbed reparents them into the host's own
// windows), and the shown windows by title, class and size.
class X11WindowTree {
public:
    using WindowId = unsigned long;

    X11WindowTree();
    ~X11WindowTree();
    X11WindowTree(const X11WindowTree&) = delete;
    X11WindowTree& operator=(const X11WindowTree&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Whether a tray host owns the screen's system tray selection.
    bool trayOwned() const;
    // Where on the screen a viewable window of class `iconClass` carrying XEmbed information
    // sits inside a window of class `hostClass`; empty when there is none.
    QRect embeddedIcon(const QString& iconClass, const QString& hostClass) const;
    // Whether a viewable window of process `iconPid` sits inside a window of `hostPid`.
    bool embeddedIconOf(long iconPid, long hostPid) const;
    bool viewableWindowNamed(const QString& title) const;
    // Where on the screen a viewable window of class `className` and size `size` sits; empty
    // when there is none.
    QRect viewableWindowSized(const QString& className, QSize size) const;
    // Where on the screen a viewable popup (an override-redirect window) of class `className`
    // at least `minimumHeight` high sits; empty when there is none.
    QRect viewablePopup(const QString& className, int minimumHeight) const;
    // The first picture of the _NET_WM_ICON of a viewable window titled `title`; null when it
    // has none.
    QImage iconOfWindowNamed(const QString& title) const;

private:
    // The first viewable window `isIcon` takes with an ancestor `isHost` takes.
    std::optional<WindowId> embedded(const std::function<bool(WindowId)>& isIcon,
                                     const std::function<bool(WindowId)>& isHost) const;
    // Every window below the root, read afresh.
    std::vector<WindowId> windows() const;
    WindowId parent(WindowId window) const;
    QString windowClass(WindowId window) const;
    QString windowName(WindowId window) const;
    long windowPid(WindowId window) const;
    bool hasProperty(WindowId window, const char* name) const;
    bool viewable(WindowId window) const;
    QRect screenRect(WindowId window) const;

    _XDisplay* m_display;
};

} // namespace voxlet::test
