#include "platform/accessibility/ActiveWindowTitle.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace voxlet::platform {

namespace {

struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t wmPid = 0;
    xcb_atom_t wmName = 0;
    xcb_atom_t utf8String = 0;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

// The property's bytes; empty on any error (a window that went, a missing property).
QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                    xcb_atom_t type, uint32_t longs = 1024) {
    const auto cookie = xcb_get_property(connection, 0, window, name, type, 0, longs);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QByteArray bytes;
    if (reply && reply->type != XCB_NONE) {
        const int length = xcb_get_property_value_length(reply);
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    std::free(reply);
    return bytes;
}

uint32_t cardinal(const QByteArray& bytes) {
    uint32_t value = 0;
    if (bytes.size() >= 4)
        std::memcpy(&value, bytes.constData(), 4);
    return value;
}

} // namespace

std::optional<QString> activeWindowTitle(qint64 pid) {
    static std::mutex mutex;
    static Connection shared;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        tried = true;
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
        } else {
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screenNumber && screens.rem; ++i)
                xcb_screen_next(&screens);
            shared.connection = connection;
            shared.root = screens.data ? screens.data->root : 0;
            shared.activeWindow = atom(connection, "_NET_ACTIVE_WINDOW");
            shared.wmPid = atom(connection, "_NET_WM_PID");
            shared.wmName = atom(connection, "_NET_WM_NAME");
            shared.utf8String = atom(connection, "UTF8_STRING");
        }
    }
    if (!shared.connection || !shared.root || pid <= 0 ||
        xcb_connection_has_error(shared.connection))
        return std::nullopt;
    const xcb_window_t active =
        cardinal(property(shared.connection, shared.root, shared.activeWindow, XCB_ATOM_WINDOW, 1));
    if (!active)
        return std::nullopt;
    if (cardinal(property(shared.connection, active, shared.wmPid, XCB_ATOM_CARDINAL, 1)) !=
        uint32_t(pid))
        return std::nullopt;
    QByteArray name = property(shared.connection, active, shared.wmName, shared.utf8String);
    if (name.isEmpty())
        name = property(shared.connection, active, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (name.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(name);
}

} // namespace voxlet::platform
