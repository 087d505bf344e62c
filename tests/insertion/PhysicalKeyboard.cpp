// The server's own keyboard (Xvfb's, not XTest's) pressing keys as a user's hands do: its events
// come from a device of their own, so what XTest posts cannot lift them from that device.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace voxlet::test {

namespace {

// The first keyboard attached to the core keyboard that is not XTest's; 0 when none.
int physicalKeyboardId(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int id = 0;
    for (int i = 0; i < count && !id; ++i)
        if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST"))
            id = devices[i].deviceid;
    XIFreeDeviceInfo(devices);
    return id;
}

} // namespace

bool pressOnPhysicalKeyboard(const char* keysymName, bool down) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool posted = false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    if (const int id = physicalKeyboardId(display); id && code) {
        if (XDevice* device = XOpenDevice(display, static_cast<XID>(id))) {
            posted = XTestFakeDeviceKeyEvent(display, device, code, down ? True : False, nullptr, 0,
                                             CurrentTime);
            XSync(display, False);
            XCloseDevice(display, device);
        }
    }
    XCloseDisplay(display);
    return posted;
}

bool isKeyDown(const char* keysymName) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    return code && ((keys[code / 8] >> (code % 8)) & 1);
}

} // namespace voxlet::test
