#include "platform/keyboard/KeyEventPoster.h"

#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>

namespace voxlet::platform {
namespace {

// evdev KEY_LEFTCTRL, KEY_LEFTSHIFT and KEY_V as X keycodes (evdev code + 8).
constexpr unsigned int controlKeycode = 37;
constexpr unsigned int rightControlKeycode = 105;
constexpr unsigned int shiftKeycode = 50;
constexpr unsigned int rightShiftKeycode = 62;
constexpr unsigned int vKeycode = 55;

bool isDown(const char keys[32], unsigned int keycode) {
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

class XTestKeyEventPoster final : public KeyEventPoster {
public:
    explicit XTestKeyEventPoster(QByteArray display) : m_displayName(std::move(display)) {}
    ~XTestKeyEventPoster() override {
        if (m_display)
            closeX11Display(m_display);
    }

    bool postPasteChord(PasteChord chord) override {
        std::lock_guard lock(m_mutex);
        if (!m_display)
            m_display = openX11Display(m_displayName);
        if (!m_display)
            return false;
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor))
            return false;
        int minKeycode = 0;
        int maxKeycode = 0;
        XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
        if (static_cast<int>(vKeycode) < minKeycode || static_cast<int>(vKeycode) > maxKeycode)
            return false;
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        const bool controlHeld = isDown(keys, controlKeycode) || isDown(keys, rightControlKeycode);
        const bool pressShift = chord == PasteChord::terminal && !isDown(keys, shiftKeycode) &&
                                !isDown(keys, rightShiftKeycode);
        if (!controlHeld)
            XTestFakeKeyEvent(m_display, controlKeycode, True, CurrentTime);
        if (pressShift)
            XTestFakeKeyEvent(m_display, shiftKeycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, vKeycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, vKeycode, False, CurrentTime);
        if (pressShift)
            XTestFakeKeyEvent(m_display, shiftKeycode, False, CurrentTime);
        if (!controlHeld)
            XTestFakeKeyEvent(m_display, controlKeycode, False, CurrentTime);
        XFlush(m_display);
        return true;
    }

private:
    std::mutex m_mutex;
    QByteArray m_displayName;
    Display* m_display = nullptr;
};

} // namespace

std::shared_ptr<KeyEventPoster> KeyEventPoster::live(const QByteArray& display) {
    return std::make_shared<XTestKeyEventPoster>(display);
}

} // namespace voxlet::platform
