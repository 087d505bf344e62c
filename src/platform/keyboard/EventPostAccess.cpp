#include "platform/keyboard/EventPostAccess.h"

#include "platform/x11/X11Display.h"

#include <QSet>
#include <QtGlobal>

#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace voxlet::platform {

namespace {

// The displays whose server had both extensions. A server's extensions stay for its lifetime,
// so a yes is kept: the permission watch and every paste ask again, and each new connection
// costs a dozen round trips.
struct KnownDisplays {
    std::mutex mutex;
    QSet<QByteArray> able;
};

KnownDisplays& knownDisplays() {
    static KnownDisplays* const known = new KnownDisplays;
    return *known;
}

} // namespace

bool preflightPostEventAccess(const QByteArray& display) {
    if (qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0)
        return false;
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    KnownDisplays& known = knownDisplays();
    {
        std::lock_guard lock(known.mutex);
        if (!name.isEmpty() && known.able.contains(name))
            return true;
    }
    Display* connection = openX11Display(display);
    if (!connection)
        return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    const bool hasXTest = XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor);
    int opcode = 0;
    bool hasXInput2 =
        XQueryExtension(connection, "XInputExtension", &opcode, &eventBase, &errorBase);
    if (hasXInput2) {
        int xiMajor = 2;
        int xiMinor = 2;
        hasXInput2 = XIQueryVersion(connection, &xiMajor, &xiMinor) == Success &&
                     (xiMajor > 2 || (xiMajor == 2 && xiMinor >= 2));
    }
    closeX11Display(connection);
    if (hasXTest && hasXInput2 && !name.isEmpty()) {
        std::lock_guard lock(known.mutex);
        known.able.insert(name);
    }
    return hasXTest && hasXInput2;
}

} // namespace voxlet::platform
