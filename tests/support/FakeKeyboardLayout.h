#pragma once

#include "platform/keyboard/KeyboardLayout.h"

#include <map>

namespace voxlet::test {

// A keyboard layout the test sets by hand: keysyms by mac key code, and a change reported to
// the handler at once.
class FakeKeyboardLayout final : public platform::KeyboardLayout {
public:
    QList<quint32> keysyms(quint16 keyCode) const override {
        const auto it = symbols.find(keyCode);
        return it == symbols.end() ? QList<quint32>{} : it->second;
    }
    void setChangeHandler(ChangeHandler handler) override { m_handler = std::move(handler); }
    bool hasChangeHandler() const { return bool(m_handler); }

    // Replaces the keysyms and reports the change.
    void change(std::map<quint16, QList<quint32>> keysyms) {
        symbols = std::move(keysyms);
        if (m_handler)
            m_handler();
    }

    std::map<quint16, QList<quint32>> symbols;

private:
    ChangeHandler m_handler;
};

// Keysyms of real layouts, as `xkbcomp` prints them for the evdev rules: Right Alt (mac 61),
// Right Control (62) and Right Super (54).
namespace layouts {
inline constexpr quint32 altR = 0xffea;
inline constexpr quint32 metaR = 0xffe8;
inline constexpr quint32 controlR = 0xffe4;
inline constexpr quint32 superR = 0xffec;
inline constexpr quint32 isoLevel3Shift = 0xfe03;
inline constexpr quint32 isoLevel5Shift = 0xfe11;
inline constexpr quint32 multiKey = 0xff20;

// us, pc105.
inline std::map<quint16, QList<quint32>> us() {
    return {{61, {altR, metaR}}, {62, {controlR}}, {54, {superR}}};
}
// de, fr, es, it, pl, se, gb, ...: Right Alt is AltGr.
inline std::map<quint16, QList<quint32>> altGr() {
    return {{61, {isoLevel3Shift}}, {62, {controlR}}, {54, {superR}}};
}
} // namespace layouts

} // namespace voxlet::test
