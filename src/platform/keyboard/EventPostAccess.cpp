#include "platform/keyboard/EventPostAccess.h"

#include "platform/x11/X11Display.h"

#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace voxlet::platform {

bool preflightPostEventAccess(const QByteArray& display) {
    if (qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0)
        return false;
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
    return hasXTest && hasXInput2;
}

} // namespace voxlet::platform
