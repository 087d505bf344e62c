#pragma once

#include "platform/workspace/Workspace.h"

#include <QObject>

#include <memory>
#include <mutex>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace voxlet::platform {

// The workspace of an X11 desktop through Xlib: the front app from _NET_ACTIVE_WINDOW
// (without a window manager, the focused top-level window), its pid, WM_CLASS and name.
// Changes of _NET_ACTIVE_WINDOW on the root window post didActivateApplication. Made on the
// main thread; the queries use a connection of their own under a lock.
class X11Workspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    // `display` empty: $DISPLAY.
    explicit X11Workspace(const QByteArray& display = {});
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(qint64 pid) override;
    bool open(const QUrl& url) override;

private:
    void readEvents();

    std::mutex m_queryMutex;
    Display* m_query = nullptr;
    Display* m_events = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    unsigned long m_activeWindowAtom = 0;
};

} // namespace voxlet::platform
