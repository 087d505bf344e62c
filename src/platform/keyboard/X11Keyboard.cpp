/*
 * Serves a key tap, an input event source, key state queries and layout lookups over one X
 * connection. A socket notifier and queued calls both lead to the drain, which hands each event to
 * the grab, layout or raw input path. Grabbed keys go to the tap callback, raw events to the
 * source handler, and both paths update the same record of held modifiers from which flag words
 * are built. Round trips to the server can pull events into Xlib's queue unnoticed, so code that
 * makes one schedules a drain afterwards. Without a display the object stays inert.
 */
#include "platform/keyboard/X11Keyboard.h"

#include "platform/keyboard/KeyCodeTable.h"
#include "platform/x11/X11Display.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>

namespace voxlet::platform {

namespace {

// The mac codes whose up or down state is tracked. Each must have an entry in
// KeyCodeTable::modifierFlags, because trackedFlags dereferences that result unchecked. Caps Lock
// (57) is left out, since its lock state is tracked instead of its key.
constexpr quint16 modifierPositions[] = {54, 55, 56, 58, 59, 60, 61, 62};

bool isModifierPosition(quint16 mac) {
    for (const quint16 code : modifierPositions)
        if (code == mac)
            return true;
    return false;
}

} // namespace

X11Keyboard::X11Keyboard(QByteArray display, std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)) {
    m_display = openX11Display(display);
    // A null m_display is the mark of a failed connection that the other methods test for.
    if (!m_display)
        return;
    m_root = DefaultRootWindow(m_display);
    int event = 0;
    int error = 0;
    if (XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)) {
        int major = 2;
        int minor = 2;
        // The client announces its XInput version before it selects events. On failure the opcode
        // becomes -1, which keeps raw events off in updateRawSelection.
        if (XIQueryVersion(m_display, &major, &minor) != Success)
            m_xiOpcode = -1;
    } else {
        m_xiOpcode = -1;
    }
    // With this on, a held key sends repeated presses without releases in between, which lets
    // handleGrabbedKey tell a repeat from a fresh press.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    int xkbOpcode = 0;
    int xkbError = 0;
    int xkbMajor = XkbMajorVersion;
    int xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(m_display, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor,
                          &xkbMinor)) {
        constexpr unsigned keymapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(m_display, XkbUseCoreKbd, keymapChanges, keymapChanges);
        // Of the state changes only those of the group matter here; selecting all would bring an
        // event for each modifier press.
        XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                              XkbGroupStateMask);
    } else {
        // Also makes keysyms return an empty list and handle skip its Xkb branch.
        m_xkbEventBase = -1;
    }
    // Picks up modifiers that were already held when the connection opened.
    reseed();
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Keyboard::drain);
}

X11Keyboard::~X11Keyboard() {
    if (!m_display)
        return;
    // Goes before the connection, so that the notifier does not watch a closed descriptor.
    delete m_notifier;
    ungrabAll();
    closeX11Display(m_display);
}

double X11Keyboard::now() const {
    return std::chrono::duration<double>(m_clock->monotonic()).count();
}

// ---- tap ----------------------------------------------------------------------------------

bool X11Keyboard::install(const QList<TapChord>& chords, Callback callback) {
    // A second install is refused; setChords replaces the combinations of an installed tap.
    if (!m_display || m_tapInstalled)
        return false;
    // Grabs come before any state is set, so a refusal leaves no callback and no installed tap
    // behind.
    if (!grabAll(chords))
        return false;
    m_tapCallback = std::move(callback);
    m_tapInstalled = true;
    updateRawSelection();
    return true;
}

bool X11Keyboard::setChords(const QList<TapChord>& chords) {
    if (!m_tapInstalled)
        return false;
    ungrabAll();
    // The old combinations are already gone here. If this fails the tap still counts as installed
    // but holds no grabs, and remove must be called before a new install.
    return grabAll(chords);
}

void X11Keyboard::remove() {
    if (!m_tapInstalled)
        return;
    ungrabAll();
    m_tapInstalled = false;
    m_tapCallback = nullptr;
    // Raw events stay selected if the source is still running.
    updateRawSelection();
}

// Finds which of Mod1 to Mod5 carry Alt, Super and Num Lock, as the server's modifier map can
// assign them differently. The usual masks set first remain for any key the map does not list.
void X11Keyboard::readModifierMasks() {
    m_altMask = Mod1Mask;
    m_superMask = Mod4Mask;
    m_numLockMask = Mod2Mask;
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return;
    bool alt = false;
    bool super = false;
    bool numLock = false;
    for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 to Mod5
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code == 0)
                continue;
            const KeySym sym = XkbKeycodeToKeysym(m_display, code, 0, 0);
            // Map row 3 is Mod1: 1 << 3 is 8, the value of Mod1Mask. The first row found for each
            // key wins.
            const unsigned mask = 1u << modifier;
            if (!alt && (sym == XK_Alt_L || sym == XK_Alt_R)) {
                m_altMask = mask;
                alt = true;
            } else if (!super && (sym == XK_Super_L || sym == XK_Super_R)) {
                m_superMask = mask;
                super = true;
            } else if (!numLock && sym == XK_Num_Lock) {
                m_numLockMask = mask;
                numLock = true;
            }
        }
    }
    XFreeModifiermap(map);
}

// Takes every chord or none. Chords whose key code has no X keycode are skipped and do not count
// as a failure.
bool X11Keyboard::grabAll(const QList<TapChord>& chords) {
    readModifierMasks();
    // Clears an error left by earlier requests, so that the check below concerns these grabs.
    takeX11Error(m_display);
    // A passive grab matches the modifier state exactly, so each chord is grabbed with and without
    // Caps Lock and Num Lock. Control+Command (bits 1 and 8) with the usual masks is 0x44, grabbed
    // as 0x44, 0x46, 0x54 and 0x56.
    const unsigned variants[] = {0, LockMask, m_numLockMask, LockMask | m_numLockMask};
    for (const TapChord& chord : chords) {
        const auto keycode = KeyCodeTable::xKeycode(chord.keyCode);
        if (!keycode)
            continue; // no such key on this keyboard
        unsigned modifiers = 0;
        if (chord.modifiers & 1)
            modifiers |= ControlMask;
        if (chord.modifiers & 2)
            modifiers |= m_altMask;
        if (chord.modifiers & 4)
            modifiers |= ShiftMask;
        if (chord.modifiers & 8)
            modifiers |= m_superMask;
        for (const unsigned variant : variants) {
            // The pointer runs on, but the keyboard freezes at the press until handleGrabbedKey
            // calls XAllowEvents. That pause is what gives the callback time to decide.
            XGrabKey(m_display, *keycode, modifiers | variant, m_root, False, GrabModeAsync,
                     GrabModeSync);
            // Recorded before the server has answered, so that ungrabAll can undo the whole set
            // after a refusal.
            m_grabs.push_back({*keycode, modifiers | variant});
        }
    }
    // Grab requests are only queued; their errors are known once the server has processed them.
    XSync(m_display, False);
    scheduleDrain();
    // BadAccess means that another client already holds one of the combinations.
    if (takeX11Error(m_display) == BadAccess) {
        ungrabAll();
        return false;
    }
    return true;
}

void X11Keyboard::ungrabAll() {
    if (m_grabs.empty())
        return;
    for (const Grab& grab : m_grabs)
        XUngrabKey(m_display, grab.keycode, grab.modifiers, m_root);
    m_grabs.clear();
    // Forgets which taken keys are down, so the next press of one counts as fresh and not as a
    // repeat.
    m_grabbedDown.reset();
    XSync(m_display, False);
    takeX11Error(m_display);
    scheduleDrain();
}

// ---- source -------------------------------------------------------------------------------

void X11Keyboard::start(bool includesKeyDown, Handler handler) {
    m_includesKeyDown = includesKeyDown;
    m_handler = std::move(handler);
    // Without a display the handler is stored but the source does not count as running.
    m_sourceRunning = m_display != nullptr;
    updateRawSelection();
}

void X11Keyboard::stop() {
    m_handler = nullptr;
    m_includesKeyDown = false;
    m_sourceRunning = false;
    updateRawSelection();
}

// Raw events keep the modifier state for the tap's flag word too, so they are read while
// either the tap or the source is on.
void X11Keyboard::updateRawSelection() {
    const bool wanted = m_display && m_xiOpcode >= 0 && (m_tapInstalled || m_sourceRunning);
    if (wanted == m_rawSelected)
        return;
    m_rawSelected = wanted;
    selectRawEvents(wanted);
    // Modifiers may have changed while raw events were off. Reading them after the selection means
    // that a later change arrives as an event.
    if (wanted)
        reseed();
}

// An empty mask ends the selection. Raw events are selected on the root window, which covers input
// to all apps.
void X11Keyboard::selectRawEvents(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(m_display, m_root, &mask, 1);
    XSync(m_display, False);
    takeX11Error(m_display);
    scheduleDrain();
}

// ---- key state ----------------------------------------------------------------------------

namespace {
std::bitset<256> queryKeymap(Display* display) {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::bitset<256> down;
    // One bit per keycode, eight to a byte: keycode 55 is bit 7 of byte 6.
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8)))
            down.set(size_t(code));
    return down;
}
} // namespace

bool X11Keyboard::queryCapsLock() const {
    XkbStateRec state;
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
        return false;
    // Reads the lock, not the key: it stays true after Caps Lock is released. An unreadable state
    // counts as unlocked.
    return (state.locked_mods & LockMask) != 0;
}

// Replaces the tracked modifiers and Caps Lock with what the server reports now, which corrects
// any change whose event did not arrive. It is const because flagsState needs it.
void X11Keyboard::reseed() const {
    if (!m_display)
        return;
    const std::bitset<256> down = queryKeymap(m_display);
    m_modifiersDown.reset();
    for (const quint16 mac : modifierPositions) {
        const auto x = KeyCodeTable::xKeycode(mac);
        if (x && down.test(*x))
            m_modifiersDown.set(*x);
    }
    m_capsLocked = queryCapsLock();
    scheduleDrain();
}

// Builds the flag word from the tracked state without asking the server. With both Shift keys down
// it is 0x20006; after the left one goes up, 0x20004.
quint64 X11Keyboard::trackedFlags() const {
    quint64 flags = m_capsLocked ? KeyCodeTable::capsLockFlag : 0;
    for (const quint16 mac : modifierPositions) {
        const auto x = KeyCodeTable::xKeycode(mac);
        if (x && m_modifiersDown.test(*x))
            flags |= *KeyCodeTable::modifierFlags(mac);
    }
    return flags;
}

bool X11Keyboard::isKeyDown(quint16 keyCode) const {
    const auto x = KeyCodeTable::xKeycode(keyCode);
    if (!m_display || !x)
        return false;
    // Asks the server, since tracked state covers only modifiers and taken keys.
    const bool down = queryKeymap(m_display).test(*x);
    scheduleDrain();
    return down;
}

quint64 X11Keyboard::flagsState() const {
    if (!m_display)
        return 0;
    // Reads afresh, so the answer holds even while raw events are not selected.
    reseed();
    return trackedFlags();
}

std::set<quint16> X11Keyboard::pressedKeys() const {
    std::set<quint16> keys;
    if (!m_display)
        return keys;
    const std::bitset<256> down = queryKeymap(m_display);
    scheduleDrain();
    // X keycodes start at 8. Keys that are down but have no mac code are left out.
    for (quint32 x = 8; x < 256; ++x) {
        if (!down.test(x))
            continue;
        if (const auto mac = KeyCodeTable::macKeyCodeOfX(x))
            keys.insert(*mac);
    }
    return keys;
}

// ---- layout -------------------------------------------------------------------------------

QList<quint32> X11Keyboard::keysyms(quint16 keyCode) const {
    QList<quint32> result;
    const auto x = KeyCodeTable::xKeycode(keyCode);
    if (!m_display || !x || m_xkbEventBase < 0)
        return result;
    XkbStateRec state;
    const bool haveState = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success;
    XkbDescPtr keymap =
        haveState ? XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd) : nullptr;
    scheduleDrain();
    if (!keymap)
        return result;
    // The range check comes first because XkbKeyNumGroups indexes the keymap by keycode.
    const int groups =
        *x >= keymap->min_key_code && *x <= keymap->max_key_code ? XkbKeyNumGroups(keymap, *x) : 0;
    if (groups > 0) {
        // A group the key lacks is brought into range as the key says.
        int group = state.group;
        // For a key with two groups (0 and 1) and active group 2, clamping gives 1, wrapping gives
        // 0, and redirecting gives the key's own target, or 0 if that is out of range too.
        if (group >= groups) {
            const unsigned info = XkbKeyGroupInfo(keymap, *x);
            switch (XkbOutOfRangeGroupAction(info)) {
            case XkbClampIntoRange:
                group = groups - 1;
                break;
            case XkbRedirectIntoRange:
                group = XkbOutOfRangeGroupNumber(info);
                if (group >= groups)
                    group = 0;
                break;
            default:
                group %= groups;
                break;
            }
        }
        const int levels = XkbKeyGroupWidth(keymap, *x, group);
        // Levels without a symbol are appended as 0, so the list index stays equal to the level.
        for (int level = 0; level < levels; ++level)
            result.append(quint32(XkbKeySymEntry(keymap, *x, level, group)));
    }
    XkbFreeKeyboard(keymap, 0, True);
    return result;
}

void X11Keyboard::layoutChanged() {
    // One call for the burst of events a layout change brings.
    if (m_layoutChangePosted)
        return;
    m_layoutChangePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the handler runs, so a change during the handler posts another call.
            m_layoutChangePosted = false;
            if (m_layoutHandler) {
                // The copy keeps the function alive if the handler replaces or removes itself
                // through setChangeHandler.
                const ChangeHandler handler = m_layoutHandler;
                handler();
            }
        },
        Qt::QueuedConnection);
}

// ---- events -------------------------------------------------------------------------------

void X11Keyboard::scheduleDrain() const {
    // A round trip may leave events in Xlib's queue that no longer wake the socket notifier.
    if (m_drainPosted || !m_display)
        return;
    m_drainPosted = true;
    QMetaObject::invokeMethod(
        const_cast<X11Keyboard*>(this),
        [this] {
            // Cleared before draining, because handling an event can make a round trip that needs
            // another drain.
            m_drainPosted = false;
            const_cast<X11Keyboard*>(this)->drain();
        },
        Qt::QueuedConnection);
}

// Empties the queue completely, since the notifier reports only data still unread on the socket.
// The display is tested again on each turn because handlers run in between.
void X11Keyboard::drain() {
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event);
    }
}

void X11Keyboard::handle(XEvent& event) {
    if (event.type == KeyPress || event.type == KeyRelease) {
        handleGrabbedKey(event);
        return;
    }
    // All Xkb events share one event number; xkb_type tells them apart.
    if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify ||
            (xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask)))
            layoutChanged();
        return;
    }
    if (event.type == MappingNotify) {
        // Refreshes Xlib's cached mapping, which the keysym lookup in readModifierMasks relies on.
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer)
            layoutChanged();
        return;
    }
    // With XInput absent m_xiOpcode is -1, which matches no extension.
    if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode)
        return;
    if (!XGetEventData(m_display, &event.xcookie))
        return;
    const int type = event.xcookie.evtype;
    // Only raw events are selected from this extension, so the cast fits. The type and detail are
    // copied out before the data is freed.
    const int detail = static_cast<XIRawEvent*>(event.xcookie.data)->detail;
    XFreeEventData(m_display, &event.xcookie);
    handleRaw(type, detail);
}

void X11Keyboard::handleRaw(int type, int detail) {
    // The time of handling on this object's clock, not the server's event time.
    const double timestamp = now();
    if (type == XI_RawButtonPress) {
        MonitoredEvent out;
        // X numbers the left button 1, the middle 2 and the right 3; 4 to 7 are scrolling and 8
        // upward are extra buttons.
        if (detail == 1)
            out.type = MonitoredEvent::leftMouseDown;
        else if (detail == 3)
            out.type = MonitoredEvent::rightMouseDown;
        else if (detail == 2 || detail >= 8)
            out.type = MonitoredEvent::otherMouseDown;
        else
            return; // wheel
        out.flags = trackedFlags();
        out.timestamp = timestamp;
        if (m_handler && m_sourceRunning)
            m_handler(out);
        return;
    }
    if (type != XI_RawKeyPress && type != XI_RawKeyRelease)
        return;
    const bool press = type == XI_RawKeyPress;
    const auto mac = KeyCodeTable::macKeyCodeOfX(quint32(detail));
    if (mac && (isModifierPosition(*mac) || *mac == KeyCodeTable::capsLockKeyCode)) {
        bool changed = false;
        if (*mac == KeyCodeTable::capsLockKeyCode) {
            // Asks the server, because the key event does not tell whether the lock went on or
            // off.
            const bool locked = queryCapsLock();
            scheduleDrain();
            // A press is always reported; a release only if the lock state differs from the one
            // recorded.
            changed = locked != m_capsLocked || press;
            m_capsLocked = locked;
        } else if (m_modifiersDown.test(size_t(detail)) != press) {
            m_modifiersDown.set(size_t(detail), press);
            changed = true;
        }
        // The state above is updated even with the source off, since the tap's flag word depends
        // on it.
        if (!changed || !m_handler || !m_sourceRunning)
            return;
        MonitoredEvent out;
        out.type = MonitoredEvent::flagsChanged;
        out.keyCode = *mac;
        out.flags = trackedFlags();
        out.timestamp = timestamp;
        m_handler(out);
        return;
    }
    if (!press || !m_handler || !m_sourceRunning)
        return;
    // With key-downs off, a press is still reported while one of this app's own windows has focus.
    if (!m_includesKeyDown && !QGuiApplication::focusWindow())
        return;
    MonitoredEvent out;
    out.type = MonitoredEvent::keyDown;
    // 0xFFFF stands for a key without a mac code, as 0 is a real key.
    out.keyCode = mac.value_or(0xFFFF);
    out.flags = trackedFlags();
    out.timestamp = timestamp;
    m_handler(out);
}

void X11Keyboard::handleGrabbedKey(XEvent& event) {
    // Only our passive grabs deliver core key events here; while one is active the server
    // withholds our raw key events, so these also keep the modifier state.
    const XKeyEvent& key = event.xkey;
    const bool press = event.type == KeyPress;
    const auto mac = KeyCodeTable::macKeyCodeOfX(key.keycode);
    // Updated before the callback, so the flags it receives include this event.
    if (mac && isModifierPosition(*mac))
        m_modifiersDown.set(key.keycode, press);
    // Only the taken keys are followed (for their repeats); other keys typed while a grab is
    // active pass through the callback and are not kept.
    const bool taken = std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab& grab) {
        return grab.keycode == int(key.keycode);
    });
    // Tested before the bit is set below; in the other order every press of a taken key would look
    // like a repeat.
    const bool repeat = press && taken && m_grabbedDown.test(key.keycode);
    if (taken)
        m_grabbedDown.set(key.keycode, press);
    // Stays at pass when the key has no mac code or no callback is set, so the press is replayed
    // to the app.
    Verdict verdict = Verdict::pass;
    if (mac && m_tapCallback) {
        // A copy, because the callback may call remove, which clears m_tapCallback while it runs.
        const Callback callback = m_tapCallback;
        verdict = callback(press ? TapEventType::keyDown : TapEventType::keyUp, *mac,
                           trackedFlags(), repeat ? 1 : 0);
    }
    if (!m_display)
        return;
    // On a press, swallowing thaws the keyboard and keeps the grab, so the release arrives here
    // too. Passing ends the grab and replays the press to the focused app.
    if (press) {
        if (verdict == Verdict::pass)
            m_grabbedDown.reset(key.keycode); // the replayed key's release goes to the app
        // Every path lets the keyboard go: a frozen keyboard freezes the whole desktop.
        XAllowEvents(m_display, verdict == Verdict::swallow ? AsyncKeyboard : ReplayKeyboard,
                     key.time);
        // Sends the request at once; left in Xlib's output buffer, it would keep the keyboard
        // frozen.
        XFlush(m_display);
    } else {
        // Raw key events were withheld during the grab, so the modifiers are read again from the
        // server.
        reseed();
    }
}

} // namespace voxlet::platform
