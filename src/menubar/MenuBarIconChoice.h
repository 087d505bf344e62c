#pragma once

#include "dictation/RecordingState.h"

#include <QString>

namespace voxlet {

// The status icon for a recording state and whether a permission was lost.
struct MenuBarIconChoice {
    enum class Tint { none, red, orange, yellow };

    QString symbol;
    QString fallbackSymbol;
    Tint tint = Tint::none;
    QString accessibilityDescription;

    bool operator==(const MenuBarIconChoice&) const = default;

    static MenuBarIconChoice choice(const RecordingState& state, bool permissionLost);
    // The icon's tooltip: the lost permission while there is one, else the state
    // ("nuvolet: Ready").
    static QString toolTip(const RecordingState& state, bool permissionLost);
};

} // namespace voxlet
