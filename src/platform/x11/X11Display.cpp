#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace voxlet::platform {
namespace {

std::mutex errorMutex;
std::map<Display*, int> lastErrors;

int recordError(Display* display, XErrorEvent* error) {
    std::lock_guard lock(errorMutex);
    lastErrors[display] = error->error_code;
    return 0;
}

} // namespace

Display* openX11Display(const QByteArray& name) {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    // Another library of the process (a toolkit's X plugin) may have set its own handler since
    // the last open; with that one in place a refused request would go unseen.
    XSetErrorHandler(&recordError);
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

void closeX11Display(Display* display) {
    if (!display)
        return;
    XCloseDisplay(display);
    std::lock_guard lock(errorMutex);
    lastErrors.erase(display);
}

int takeX11Error(Display* display) {
    std::lock_guard lock(errorMutex);
    const auto it = lastErrors.find(display);
    if (it == lastErrors.end())
        return Success;
    const int code = it->second;
    lastErrors.erase(it);
    return code;
}

} // namespace voxlet::platform
