#include "platform/keyboard/KeyEventPoster.h"

#include "platform/x11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace voxlet::platform {
namespace {

bool isDown(const char keys[32], unsigned int keycode) {
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// The group a key takes when the keyboard is in `group`: its own when it has that many, else
// what the key's out-of-range rule says (wrap by default), as the server computes it.
int effectiveGroupOfKey(XkbDescPtr map, int keycode, int group) {
    const int groups = XkbKeyNumGroups(map, keycode);
    if (group < groups)
        return group;
    const unsigned char info = XkbKeyGroupInfo(map, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
        const int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
    }
    case XkbClampIntoRange:
        return groups - 1;
    default:
        return group % groups;
    }
}

// The lowest keycode whose first level yields `symbol` in `group`; 0 when none does.
KeyCode keycodeInGroup(XkbDescPtr map, int group, KeySym symbol) {
    for (int keycode = map->min_key_code; keycode <= map->max_key_code; ++keycode) {
        if (XkbKeyNumGroups(map, keycode) == 0)
            continue;
        const int keyGroup = effectiveGroupOfKey(map, keycode, group);
        if (XkbKeySymEntry(map, keycode, 0, keyGroup) == symbol)
            return static_cast<KeyCode>(keycode);
    }
    return 0;
}

// The highest keycode that yields nothing in any group; 0 when every keycode is taken.
KeyCode unboundKeycode(XkbDescPtr map) {
    for (int keycode = map->max_key_code; keycode >= map->min_key_code; --keycode)
        if (XkbKeyNumGroups(map, keycode) == 0)
            return static_cast<KeyCode>(keycode);
    return 0;
}

// The keys of the modifier map: one to press for Control and one for Shift, and those held
// down now (Caps Lock aside: a lock is toggled, not held).
struct ModifierKeys {
    KeyCode control = 0;
    KeyCode shift = 0;
    std::vector<KeyCode> held;
};

ModifierKeys readModifierKeys(Display* display) {
    ModifierKeys keys;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return keys;
    char down[32] = {};
    XQueryKeymap(display, down);
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0)
                continue;
            if (modifier == ControlMapIndex && !keys.control)
                keys.control = code;
            if (modifier == ShiftMapIndex && !keys.shift)
                keys.shift = code;
            if (isDown(down, code) &&
                std::find(keys.held.begin(), keys.held.end(), code) == keys.held.end())
                keys.held.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return keys;
}

class XTestKeyEventPoster final : public KeyEventPoster {
public:
    explicit XTestKeyEventPoster(QByteArray display) : m_displayName(std::move(display)) {}
    ~XTestKeyEventPoster() override {
        if (!m_display)
            return;
        unbindSpareKeys();
        closeX11Display(m_display);
    }

    bool postPasteChord(PasteChord chord) override {
        std::lock_guard lock(m_mutex);
        if (!connect())
            return false;
        const KeyCode key = keycodeFor(chord == PasteChord::primarySelection ? XK_Insert : XK_v);
        const ModifierKeys modifiers = readModifierKeys(m_display);
        std::vector<KeyCode> chordModifiers;
        if (chord != PasteChord::primarySelection)
            chordModifiers.push_back(modifiers.control);
        if (chord != PasteChord::standard)
            chordModifiers.push_back(modifiers.shift);
        return post(key, chordModifiers, modifiers.held);
    }

    bool postEscape() override {
        std::lock_guard lock(m_mutex);
        if (!connect())
            return false;
        return post(keycodeFor(XK_Escape), {}, readModifierKeys(m_display).held);
    }

private:
    bool connect() {
        if (!m_display)
            m_display = openX11Display(m_displayName);
        if (!m_display)
            return false;
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        return XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor);
    }

    // `key` with `modifiers` down around it. What the user still holds would join the chord
    // (Control+Alt+V): it goes up first and down again after, as `xdotool --clearmodifiers`
    // does.
    bool post(KeyCode key, const std::vector<KeyCode>& modifiers,
              const std::vector<KeyCode>& held) {
        if (!key || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end())
            return false;
        takeX11Error(m_display);
        for (const KeyCode code : held)
            XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        for (const KeyCode code : modifiers)
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code)
            XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
        for (const KeyCode code : held)
            XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XSync(m_display, False);
        return takeX11Error(m_display) == Success;
    }

    // The key that yields `symbol` in the keyboard's active group. Where no key of that group
    // does (a Cyrillic-only layout has no "v"), a keycode without symbols is given `symbol`,
    // as xdotool does for a symbol the layout lacks. It stays so until this poster ends: an
    // app reads the new mapping only when it handles the mapping notice, which may come after
    // the posted keys, so undoing it at once would take the key away before the app saw it.
    KeyCode keycodeFor(KeySym symbol) {
        XkbDescPtr map = XkbGetMap(m_display, XkbKeySymsMask, XkbUseCoreKbd);
        if (!map)
            return 0;
        XkbStateRec state{};
        const int group =
            XkbGetState(m_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        KeyCode key = keycodeInGroup(map, group, symbol);
        if (!key) {
            const auto spare = m_spareKeys.find(symbol);
            if (spare != m_spareKeys.end() && XkbKeyNumGroups(map, spare->second) > 0 &&
                XkbKeySymEntry(map, spare->second, 0,
                               effectiveGroupOfKey(map, spare->second, group)) == symbol)
                key = spare->second;
            else
                key = bindSpareKey(map, symbol);
        }
        XkbFreeKeyboard(map, 0, True);
        return key;
    }

    KeyCode bindSpareKey(XkbDescPtr map, KeySym symbol) {
        const KeyCode code = unboundKeycode(map);
        if (!code)
            return 0;
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(symbol, &lower, &upper);
        KeySym symbols[2] = {lower, upper};
        takeX11Error(m_display);
        XChangeKeyboardMapping(m_display, code, 2, symbols, 1);
        XSync(m_display, False);
        if (takeX11Error(m_display) != Success)
            return 0;
        m_spareKeys[symbol] = code;
        return code;
    }

    // Gives the spare keycodes back their emptiness, where they still hold what was bound.
    void unbindSpareKeys() {
        if (m_spareKeys.empty())
            return;
        XkbDescPtr map = XkbGetMap(m_display, XkbKeySymsMask, XkbUseCoreKbd);
        for (const auto& [symbol, code] : m_spareKeys) {
            if (!map || XkbKeyNumGroups(map, code) == 0 ||
                XkbKeySymEntry(map, code, 0, 0) != symbol)
                continue;
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(m_display, code, 2, none, 1);
        }
        if (map)
            XkbFreeKeyboard(map, 0, True);
        XSync(m_display, False);
        takeX11Error(m_display);
        m_spareKeys.clear();
    }

    std::mutex m_mutex;
    QByteArray m_displayName;
    Display* m_display = nullptr;
    std::map<KeySym, KeyCode> m_spareKeys;
};

} // namespace

std::shared_ptr<KeyEventPoster> KeyEventPoster::live(const QByteArray& display) {
    return std::make_shared<XTestKeyEventPoster>(display);
}

} // namespace voxlet::platform
