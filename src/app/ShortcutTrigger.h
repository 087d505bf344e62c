#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>

namespace voxlet {

// The two actions a trigger can start.
enum class ShortcutAction { pushToTalk, toggle };

const QList<ShortcutAction>& allShortcutActions();
QString rawValue(ShortcutAction action);    // "pushToTalk", "toggle"
QString displayName(ShortcutAction action); // "Push to Talk", "Hands-free"
std::optional<ShortcutAction> parseShortcutAction(const QString& rawValue);

// A key pressed together with modifiers. Key codes are the virtual key codes of the
// keyboard layout the trigger model uses (0 to 127).
class ShortcutTrigger;

struct KeyChord {
    // An option set that keeps only the four bits control, option, shift, command.
    class Modifiers {
    public:
        static constexpr int control = 1;
        static constexpr int option = 2;
        static constexpr int shift = 4;
        static constexpr int command = 8;

        constexpr Modifiers() = default;
        constexpr explicit Modifiers(qint64 raw) : m_raw(int(raw & 0xF)) {}

        constexpr int rawValue() const { return m_raw; }
        constexpr bool contains(int bits) const { return (m_raw & bits) == (bits & 0xF); }
        constexpr bool isEmpty() const { return m_raw == 0; }
        constexpr Modifiers operator|(Modifiers o) const { return Modifiers(m_raw | o.m_raw); }
        constexpr Modifiers operator&(Modifiers o) const { return Modifiers(m_raw & o.m_raw); }
        constexpr Modifiers operator^(Modifiers o) const { return Modifiers(m_raw ^ o.m_raw); }
        constexpr Modifiers subtracting(Modifiers o) const { return Modifiers(m_raw & ~o.m_raw); }
        constexpr void insert(Modifiers o) { m_raw = (m_raw | o.m_raw) & 0xF; }
        constexpr void remove(Modifiers o) { m_raw = m_raw & ~o.m_raw; }
        constexpr bool operator==(const Modifiers&) const = default;

        // "Ctrl", "Alt", "Shift", "Super" of the set bits in that order, each followed by "+".
        QString names() const;

    private:
        int m_raw = 0;
    };

    quint16 keyCode = 0;
    Modifiers modifiers;

    bool operator==(const KeyChord&) const = default;

    // "chord:<keyCode>:<modifiers>", e.g. "chord:49:12".
    QString storedValue() const;
    // The modifier names followed by the key name, as GNOME and KDE write them:
    // "Ctrl+Shift+Space", "Ctrl+Alt+D", "F1".
    QString displayText() const;

    // Accepts exactly the texts that describe a valid chord (see the validity rules in the
    // implementation); anything else gives no value.
    static std::optional<KeyChord> parse(const QString& text);
    // The name of the key at that position on a PC keyboard ("D", "Space", "Backspace",
    // "Insert"), or "Key <code>" for a code without one.
    static QString keyName(quint16 keyCode);
    static bool isFunctionKey(quint16 keyCode);
    static const std::set<quint16>& functionKeyCodes();
    static const std::set<quint16>& nonTypingKeyCodes();

    // The chords the event tap matches: a chord push-to-talk trigger under pushToTalk, a chord
    // hands-free trigger under toggle unless it equals the push-to-talk chord.
    static std::map<ShortcutAction, KeyChord> bindings(const ShortcutTrigger& pushToTalk,
                                                       const ShortcutTrigger& toggle);

    // Shift-Command-Space, the default hands-free combination.
    static KeyChord shiftCommandSpace() { return KeyChord{49, Modifiers(12)}; }
};

size_t qHash(const KeyChord& chord, size_t seed = 0) noexcept;

// The gestures of the single-key detector bound to one modifier key (hold = 1,
// double press = 2).
struct ModifierKeyGestures {
    static constexpr int hold = 1;
    static constexpr int doublePress = 2;
    int rawValue = 0;
    bool contains(int bits) const { return (rawValue & bits) == bits && bits != 0; }
    bool operator==(const ModifierKeyGestures&) const = default;
};

// The nine modifier keys that can act as a trigger on their own; the raw value is the
// case name.
enum class ModifierKey {
    rightOption,
    leftOption,
    rightCommand,
    rightControl,
    leftControl,
    leftCommand,
    rightShift,
    leftShift,
    fn,
};

const QList<ModifierKey>& allModifierKeys();
QString rawValue(ModifierKey key);
std::optional<ModifierKey> parseModifierKey(const QString& rawValue);
// How the keyboard layout in use labels its keys: where Right Alt is a level-3 shift (it types
// characters such as "@" and "€"), desktops call it AltGr.
struct KeyLabels {
    bool rightAltIsAltGr = false;
    bool operator==(const KeyLabels&) const = default;
};

// The key as GNOME and KDE name it: "Right Alt" (or "AltGr"), "Left Ctrl", "Right Super",
// "Left Shift", "Fn".
QString name(ModifierKey key, KeyLabels labels = {});
// The key's modifier as a chord names it: "Alt", "Ctrl", "Super", "Shift"; "Fn" for fn.
QString familyName(ModifierKey key);
QString displayName(ModifierKey key, KeyLabels labels = {}); // name(key, labels)
quint16 keyCode(ModifierKey key);
quint64 deviceBit(ModifierKey key);
std::optional<quint64> genericBit(ModifierKey key);
// The chord modifier bit of the key's family (KeyChord::Modifiers::option, ...); none for fn.
std::optional<int> chordModifier(ModifierKey key);
// Whether the key is down in the modifier flags of a key or flags-changed event.
bool isDown(ModifierKey key, quint64 flags);
// The key codes 54 to 63 (the nine keys and Caps Lock); never the key of a chord.
const std::set<quint16>& modifierKeyCodes();
// Hold for a key push-to-talk trigger, double press for a key hands-free trigger.
std::map<ModifierKey, ModifierKeyGestures> gestureBindings(const ShortcutTrigger& pushToTalk,
                                                           const ShortcutTrigger& toggle);

// What a user reads for a stored trigger: the key's name ("Right Alt", "AltGr", "Left Ctrl") or
// the chord's ("Ctrl+Alt+D", "Ctrl+Shift+Space"); none for off and the combination word.
std::optional<QString> displayName(const ShortcutTrigger& trigger, KeyLabels labels = {});

// What starts one action: a modifier key, a chord, off, or the stored word of the default
// key combination of earlier versions.
class ShortcutTrigger {
public:
    enum class Kind { key, chord, off, combination };

    static ShortcutTrigger key(ModifierKey key) { return ShortcutTrigger(Kind::key, key, {}); }
    static ShortcutTrigger chord(KeyChord chord) {
        return ShortcutTrigger(Kind::chord, ModifierKey::rightOption, chord);
    }
    static ShortcutTrigger off() {
        return ShortcutTrigger(Kind::off, ModifierKey::rightOption, {});
    }
    static ShortcutTrigger combination() {
        return ShortcutTrigger(Kind::combination, ModifierKey::rightOption, {});
    }
    // Both actions default to Right Alt.
    static ShortcutTrigger defaultTrigger() { return key(ModifierKey::rightOption); }

    Kind kind() const { return m_kind; }
    bool isKey() const { return m_kind == Kind::key; }
    bool isChord() const { return m_kind == Kind::chord; }
    // The key of a key trigger, the chord of a chord trigger.
    std::optional<ModifierKey> modifierKey() const;
    std::optional<KeyChord> keyChord() const;

    // "off", "combination", the key's raw value, or the chord's stored value.
    QString storedValue() const;
    // Exact, case-sensitive: "off", "combination", a key's raw value, a valid chord.
    static std::optional<ShortcutTrigger> parse(const QString& text);

    bool operator==(const ShortcutTrigger& other) const;

private:
    ShortcutTrigger(Kind kind, ModifierKey key, KeyChord chord)
        : m_kind(kind), m_key(key), m_chord(chord) {}

    Kind m_kind;
    ModifierKey m_key;
    KeyChord m_chord;
};

size_t qHash(const ShortcutTrigger& trigger, size_t seed = 0) noexcept;

// Print the stored forms (test output, diagnostics).
std::ostream& operator<<(std::ostream& out, const KeyChord& chord);
std::ostream& operator<<(std::ostream& out, const ShortcutTrigger& trigger);

} // namespace voxlet
