/*
 * Models shortcuts as a modifier key, a key chord, a combination or off, and converts them to and
 * from stored text, display names, hashes and per-action bindings. A table with one row per
 * modifier key answers the questions about those keys, while a chord carries a key code and a set
 * of modifier bits. ShortcutTrigger::parse tries the fixed words, then the modifier names, then
 * the chord parser. The rules for acceptable chords live in KeyChord::parse alone; storedValue
 * writes whatever it is given, so a chord that breaks them can be written but not read back.
 */
#include "app/ShortcutTrigger.h"

#include <QHash>

#include <array>
#include <limits>
#include <ostream>

namespace voxlet {

// ---- ShortcutAction -------------------------------------------------------------------

const QList<ShortcutAction>& allShortcutActions() {
    static const QList<ShortcutAction> all{ShortcutAction::pushToTalk, ShortcutAction::toggle};
    return all;
}

QString rawValue(ShortcutAction action) {
    return action == ShortcutAction::pushToTalk ? QStringLiteral("pushToTalk")
                                                : QStringLiteral("toggle");
}

QString displayName(ShortcutAction action) {
    return action == ShortcutAction::pushToTalk ? QStringLiteral("Push to Talk")
                                                : QStringLiteral("Hands-free");
}

std::optional<ShortcutAction> parseShortcutAction(const QString& text) {
    for (ShortcutAction action : allShortcutActions())
        if (rawValue(action) == text)
            return action;
    return std::nullopt;
}

// ---- ModifierKey ----------------------------------------------------------------------

namespace {

// A zero in either of the last two fields means the key has no such bit, which genericBit() and
// chordModifier() report as nullopt.
struct ModifierKeyInfo {
    ModifierKey key;
    const char* rawValue;
    const char* name;
    const char* family;
    quint16 keyCode;
    quint64 deviceBit;
    quint64 genericBit; // 0 for fn
    int chordModifier;  // 0 for fn
};

const std::array<ModifierKeyInfo, 9>& modifierKeyTable() {
    using M = KeyChord::Modifiers;
    // The rows must follow the order of the ModifierKey enumerators, because info() uses the
    // enumerator as an index. A swapped pair would silently give one key the codes and names of
    // another. allModifierKeys() hands the keys out in this order too.
    static const std::array<ModifierKeyInfo, 9> table{{
        {ModifierKey::rightOption, "rightOption", "Right Alt", "Alt", 61, 0x40, 0x80000, M::option},
        {ModifierKey::leftOption, "leftOption", "Left Alt", "Alt", 58, 0x20, 0x80000, M::option},
        {ModifierKey::rightCommand, "rightCommand", "Right Super", "Super", 54, 0x10, 0x100000,
         M::command},
        {ModifierKey::rightControl, "rightControl", "Right Ctrl", "Ctrl", 62, 0x2000, 0x40000,
         M::control},
        {ModifierKey::leftControl, "leftControl", "Left Ctrl", "Ctrl", 59, 0x1, 0x40000,
         M::control},
        {ModifierKey::leftCommand, "leftCommand", "Left Super", "Super", 55, 0x8, 0x100000,
         M::command},
        {ModifierKey::rightShift, "rightShift", "Right Shift", "Shift", 60, 0x4, 0x20000, M::shift},
        {ModifierKey::leftShift, "leftShift", "Left Shift", "Shift", 56, 0x2, 0x20000, M::shift},
        {ModifierKey::fn, "fn", "Fn", "Fn", 63, 0x800000, 0, 0},
    }};
    return table;
}

const ModifierKeyInfo& info(ModifierKey key) {
    return modifierKeyTable()[size_t(key)];
}

// The union of the eight left and right device bits in the table: 0x7F for the seven low ones plus
// 0x2000 for rightControl. The bit of fn is not part of it.
constexpr quint64 deviceDependentMask = 0x207F;

} // namespace

const QList<ModifierKey>& allModifierKeys() {
    // Built from the table, so the list and the rows can't drift apart.
    static const QList<ModifierKey> all = [] {
        QList<ModifierKey> keys;
        for (const auto& row : modifierKeyTable())
            keys.append(row.key);
        return keys;
    }();
    return all;
}

QString rawValue(ModifierKey key) {
    return QString::fromLatin1(info(key).rawValue);
}

std::optional<ModifierKey> parseModifierKey(const QString& text) {
    for (const auto& row : modifierKeyTable())
        if (text == QLatin1String(row.rawValue))
            return row.key;
    return std::nullopt;
}

QString name(ModifierKey key, KeyLabels labels) {
    // Only the label changes with the keyboard; familyName() still answers "Alt" for this key.
    if (key == ModifierKey::rightOption && labels.rightAltIsAltGr)
        return QStringLiteral("AltGr");
    return QString::fromLatin1(info(key).name);
}

QString familyName(ModifierKey key) {
    return QString::fromLatin1(info(key).family);
}

QString displayName(ModifierKey key, KeyLabels labels) {
    return name(key, labels);
}

// Off and combination name no particular key and give nullopt, so the caller has to supply their
// wording.
std::optional<QString> displayName(const ShortcutTrigger& trigger, KeyLabels labels) {
    if (const auto key = trigger.modifierKey())
        return name(*key, labels);
    if (const auto chord = trigger.keyChord())
        return chord->displayText();
    return std::nullopt;
}

quint16 keyCode(ModifierKey key) {
    return info(key).keyCode;
}

quint64 deviceBit(ModifierKey key) {
    return info(key).deviceBit;
}

std::optional<quint64> genericBit(ModifierKey key) {
    if (info(key).genericBit == 0)
        return std::nullopt;
    return info(key).genericBit;
}

std::optional<int> chordModifier(ModifierKey key) {
    if (info(key).chordModifier == 0)
        return std::nullopt;
    return info(key).chordModifier;
}

// Prefers the bits that tell left from right and falls back on the generic bit only when flags
// holds none of them. With 0x80020 leftOption is down and rightOption is not; with 0x80000 alone
// both count as down, since the side is unknown.
bool isDown(ModifierKey key, quint64 flags) {
    const ModifierKeyInfo& row = info(key);
    // Handled first because its bit lies outside the mask: with fn alone held, the steps below
    // would end at its zero generic bit and report it as up.
    if (key == ModifierKey::fn)
        return (flags & row.deviceBit) != 0;
    if ((flags & deviceDependentMask) != 0)
        return (flags & row.deviceBit) != 0;
    return (flags & row.genericBit) != 0;
}

const std::set<quint16>& modifierKeyCodes() {
    // Ten codes for nine ModifierKey values: 57 has no row in the table, yet listing it here makes
    // KeyChord::parse refuse it as a chord's key.
    static const std::set<quint16> codes{54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    return codes;
}

// Both actions may sit on one key: operator[] then finds the entry made for pushToTalk, and the
// key carries hold and doublePress together. A trigger that isn't a modifier key adds no entry.
std::map<ModifierKey, ModifierKeyGestures> gestureBindings(const ShortcutTrigger& pushToTalk,
                                                           const ShortcutTrigger& toggle) {
    std::map<ModifierKey, ModifierKeyGestures> bindings;
    if (const auto key = pushToTalk.modifierKey())
        bindings[*key].rawValue |= ModifierKeyGestures::hold;
    if (const auto key = toggle.modifierKey())
        bindings[*key].rawValue |= ModifierKeyGestures::doublePress;
    return bindings;
}

// ---- KeyChord -------------------------------------------------------------------------

QString KeyChord::Modifiers::names() const {
    // Each modifier brings its own trailing plus, so displayText() can append the key name
    // directly: control and shift with code 8 read "Ctrl+Shift+C". The order is fixed, whatever
    // order the bits were set in.
    QString text;
    if (m_raw & control)
        text += QStringLiteral("Ctrl+");
    if (m_raw & option)
        text += QStringLiteral("Alt+");
    if (m_raw & shift)
        text += QStringLiteral("Shift+");
    if (m_raw & command)
        text += QStringLiteral("Super+");
    return text;
}

QString KeyChord::storedValue() const {
    // KeyChord::parse reads this form back, both numbers in decimal, so the two must change
    // together.
    return QStringLiteral("chord:%1:%2").arg(keyCode).arg(modifiers.rawValue());
}

QString KeyChord::displayText() const {
    return modifiers.names() + keyName(keyCode);
}

const std::set<quint16>& KeyChord::functionKeyCodes() {
    // The codes that keyName() labels F1 to F20, in that order. parse() lets these stand without
    // Ctrl, Alt or Super, so adding a code here also loosens that rule.
    static const std::set<quint16> codes{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                         103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    return codes;
}

const std::set<quint16>& KeyChord::nonTypingKeyCodes() {
    // Editing and navigation keys such as Return, Tab, Home and the arrows. parse() doesn't
    // consult this set, so a key listed here still needs Ctrl, Alt or Super in a chord.
    static const std::set<quint16> codes{36,  48,  51,  117, 53,  115, 119, 116,
                                         121, 114, 123, 124, 126, 125, 76};
    return codes;
}

bool KeyChord::isFunctionKey(quint16 code) {
    return functionKeyCodes().count(code) != 0;
}

QString KeyChord::keyName(quint16 code) {
    static const QHash<quint16, QString> names = [] {
        const std::pair<quint16, const char*> rows[] = {
            {0, "A"},
            {1, "S"},
            {2, "D"},
            {3, "F"},
            {4, "H"},
            {5, "G"},
            {6, "Z"},
            {7, "X"},
            {8, "C"},
            {9, "V"},
            {11, "B"},
            {12, "Q"},
            {13, "W"},
            {14, "E"},
            {15, "R"},
            {16, "Y"},
            {17, "T"},
            {18, "1"},
            {19, "2"},
            {20, "3"},
            {21, "4"},
            {22, "6"},
            {23, "5"},
            {24, "="},
            {25, "9"},
            {26, "7"},
            {27, "-"},
            {28, "8"},
            {29, "0"},
            {30, "]"},
            {31, "O"},
            {32, "U"},
            {33, "["},
            {34, "I"},
            {35, "P"},
            {36, "Return"},
            {37, "L"},
            {38, "J"},
            {39, "'"},
            {40, "K"},
            {41, ";"},
            {42, "\\"},
            {43, ","},
            {44, "/"},
            {45, "N"},
            {46, "M"},
            {47, "."},
            {48, "Tab"},
            {49, "Space"},
            {50, "`"},
            {51, "Backspace"},
            {53, "Esc"},
            {64, "F17"},
            {65, "Keypad ."},
            {67, "Keypad *"},
            {69, "Keypad +"},
            {71, "Num Lock"},
            {75, "Keypad /"},
            {76, "Keypad Enter"},
            {78, "Keypad -"},
            {79, "F18"},
            {80, "F19"},
            {81, "Keypad ="},
            {82, "Keypad 0"},
            {83, "Keypad 1"},
            {84, "Keypad 2"},
            {85, "Keypad 3"},
            {86, "Keypad 4"},
            {87, "Keypad 5"},
            {88, "Keypad 6"},
            {89, "Keypad 7"},
            {90, "F20"},
            {91, "Keypad 8"},
            {92, "Keypad 9"},
            {96, "F5"},
            {97, "F6"},
            {98, "F7"},
            {99, "F3"},
            {100, "F8"},
            {101, "F9"},
            {103, "F11"},
            {105, "F13"},
            {106, "F16"},
            {107, "F14"},
            {109, "F10"},
            {111, "F12"},
            {113, "F15"},
            {114, "Insert"},
            {115, "Home"},
            {116, "Page Up"},
            {117, "Delete"},
            {118, "F4"},
            {119, "End"},
            {120, "F2"},
            {121, "Page Down"},
            {122, "F1"},
            {123, "Left"},
            {124, "Right"},
            {125, "Down"},
            {126, "Up"},
        };
        QHash<quint16, QString> table;
        for (const auto& [key, text] : rows)
            table.insert(key, QString::fromUtf8(text));
        return table;
    }();
    const auto it = names.constFind(code);
    // Codes without a row still get a label: 10 reads "Key 10".
    return it != names.constEnd() ? *it : QStringLiteral("Key %1").arg(code);
}

namespace {

// An optional single sign followed by one or more ASCII digits and nothing else; the
// magnitude saturates past the 64-bit range (callers reject it then).
struct Decimal {
    bool negative = false;
    quint64 magnitude = 0;
    bool overflow = false;
};

std::optional<Decimal> readDecimal(QStringView text) {
    Decimal d;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        d.negative = text[i] == u'-';
        ++i;
    }
    // Refuses both an empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tested before multiplying, so the arithmetic never wraps. After 1844674407370955161 a
        // digit 5 still fits, giving exactly the 64-bit maximum, while a 6 sets the flag. The loop
        // then goes on, so a stray character further along still makes the whole text invalid.
        if (d.magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            d.overflow = true;
        else
            d.magnitude = d.magnitude * 10 + digit;
    }
    return d;
}

std::optional<quint16> readUInt16(QStringView text) {
    const auto d = readDecimal(text);
    if (!d || d->overflow)
        return std::nullopt;
    // "-0" reads as 0; every other negative number is refused.
    if (d->negative)
        return d->magnitude == 0 ? std::optional<quint16>(0) : std::nullopt;
    if (d->magnitude > std::numeric_limits<quint16>::max())
        return std::nullopt;
    return quint16(d->magnitude);
}

std::optional<qint64> readInt64(QStringView text) {
    const auto d = readDecimal(text);
    if (!d || d->overflow)
        return std::nullopt;
    constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
    if (d->negative) {
        if (d->magnitude > maxPositive + 1)
            return std::nullopt;
        // The negative side reaches one further than the positive. A magnitude of 2^63 maps
        // straight to the minimum, because converting it to qint64 and negating it would overflow.
        return d->magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min()
                                               : -qint64(d->magnitude);
    }
    if (d->magnitude > maxPositive)
        return std::nullopt;
    return qint64(d->magnitude);
}

} // namespace

std::optional<KeyChord> KeyChord::parse(const QString& text) {
    static const QString prefix = QStringLiteral("chord:");
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    const QList<QStringView> pieces = QStringView(text).mid(prefix.size()).split(u':');
    // Splitting keeps empty pieces, so "chord:8" yields one piece and "chord:8:9:" three, and both
    // stop here. In "chord::9" the count is right, but readUInt16 refuses the empty code.
    if (pieces.size() != 2)
        return std::nullopt;
    const auto code = readUInt16(pieces[0]);
    const auto modifiers = readInt64(pieces[1]);
    if (!code || !modifiers)
        return std::nullopt;
    // A modifier can't be the key of a chord; on its own it is stored under its ModifierKey name
    // instead.
    if (*code > 127 || modifierKeyCodes().count(*code) != 0)
        return std::nullopt;
    if (*modifiers < 0 || *modifiers > 15)
        return std::nullopt;
    // Shift alone would take over ordinary typing; only function keys go without
    // Ctrl, Alt or Super.
    if ((*modifiers & 0b1011) == 0 && !isFunctionKey(*code))
        return std::nullopt;
    return KeyChord{*code, Modifiers(*modifiers)};
}

std::map<ShortcutAction, KeyChord> KeyChord::bindings(const ShortcutTrigger& pushToTalk,
                                                      const ShortcutTrigger& toggle) {
    std::map<ShortcutAction, KeyChord> result;
    const auto pushChord = pushToTalk.keyChord();
    if (pushChord)
        result[ShortcutAction::pushToTalk] = *pushChord;
    // If both actions have the same chord, pushToTalk keeps it and toggle gets no entry, so no
    // chord stands for two actions. An empty pushChord compares unequal, which lets toggle bind on
    // its own.
    if (const auto toggleChord = toggle.keyChord(); toggleChord && toggleChord != pushChord)
        result[ShortcutAction::toggle] = *toggleChord;
    return result;
}

size_t qHash(const KeyChord& chord, size_t seed) noexcept {
    return qHashMulti(seed, chord.keyCode, chord.modifiers.rawValue());
}

// ---- ShortcutTrigger ------------------------------------------------------------------

std::optional<ModifierKey> ShortcutTrigger::modifierKey() const {
    // m_key has a meaning only under Kind::key, so other kinds give nullopt instead of whatever it
    // holds.
    if (m_kind != Kind::key)
        return std::nullopt;
    return m_key;
}

std::optional<KeyChord> ShortcutTrigger::keyChord() const {
    if (m_kind != Kind::chord)
        return std::nullopt;
    return m_chord;
}

// The four forms carry no common tag and parse() tells them apart by text alone. A modifier's
// rawValue must therefore never be "off" or "combination", nor look like a chord.
QString ShortcutTrigger::storedValue() const {
    switch (m_kind) {
    case Kind::off:
        return QStringLiteral("off");
    case Kind::combination:
        return QStringLiteral("combination");
    case Kind::key:
        return rawValue(m_key);
    case Kind::chord:
        return m_chord.storedValue();
    }
    return {};
}

std::optional<ShortcutTrigger> ShortcutTrigger::parse(const QString& text) {
    if (text == QLatin1String("off"))
        return off();
    if (text == QLatin1String("combination"))
        return combination();
    if (const auto key = parseModifierKey(text))
        return ShortcutTrigger::key(*key);
    if (const auto chord = KeyChord::parse(text))
        return ShortcutTrigger::chord(*chord);
    // Unknown text isn't taken as off; the caller decides what to use in its place.
    return std::nullopt;
}

// Looks only at the member the kind uses, so two off triggers are equal whatever their m_key and
// m_chord hold.
bool ShortcutTrigger::operator==(const ShortcutTrigger& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::key:
        return m_key == other.m_key;
    case Kind::chord:
        return m_chord == other.m_chord;
    default:
        return true;
    }
}

// Hashes just what operator== compares, as equal triggers must hash alike for QHash to find them.
// The dereferences are valid because each case has already established the kind.
size_t qHash(const ShortcutTrigger& trigger, size_t seed) noexcept {
    switch (trigger.kind()) {
    case ShortcutTrigger::Kind::key:
        return qHashMulti(seed, int(trigger.kind()), int(*trigger.modifierKey()));
    case ShortcutTrigger::Kind::chord:
        return qHashMulti(seed, int(trigger.kind()), qHash(*trigger.keyChord()));
    default:
        return qHashMulti(seed, int(trigger.kind()));
    }
}

std::ostream& operator<<(std::ostream& out, const KeyChord& chord) {
    // Prints the stored form, not the display text, so the exact code and modifier bits can be
    // read from the output.
    return out << chord.storedValue().toStdString();
}

std::ostream& operator<<(std::ostream& out, const ShortcutTrigger& trigger) {
    return out << trigger.storedValue().toStdString();
}

} // namespace voxlet
