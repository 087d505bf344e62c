#pragma once

#include "app/ShortcutTrigger.h"

#include <QString>

#include <optional>

namespace voxlet {

// The gesture state machine of one modifier key: hold (push to talk) and double press
// (hands-free). A hold released within the tap limit is cancelled, whatever the gestures: a
// quick tap records nothing. A plain value driven by the timestamps it is given (seconds on one
// monotonic time base); it reads no clock and no keyboard.
struct ModifierKeyGestureDetector {
    using Gestures = ModifierKeyGestures;

    struct Timing {
        double chordWindow = 0.3;
        double maxTapDuration = 0.3;
        double doubleTapGap = 0.4;
        double confirmDelay = 0.15;
        bool operator==(const Timing&) const = default;
    };

    enum class HoldPolicy { standard, discardOnAnyOtherInput };
    enum class Outcome { none, startHold, endHold, cancelHold, toggle };

    Gestures gestures;
    Timing timing;
    HoldPolicy policy = HoldPolicy::standard;
    std::optional<double> pressedAt;
    bool chorded = false;
    bool holdActive = false;
    bool secondPress = false;
    std::optional<double> lastTapEndedAt;
    bool startPending = false;

    ModifierKeyGestureDetector(Gestures gestures, HoldPolicy policy)
        : gestures(gestures), policy(policy) {}

    bool isPressed() const { return pressedAt.has_value(); }

    Outcome press(double now);
    Outcome release(double now);
    Outcome otherInput(double now);
    Outcome click();
    Outcome heldTick(double now);

    // Standard for Right Alt and fn, discard-on-any-other-input for the rest and for a key
    // that types characters together with other keys (a level shift such as AltGr).
    static HoldPolicy policyFor(ModifierKey key, bool typesWithOtherKeys = false);
};

QString caseName(ModifierKeyGestureDetector::Outcome outcome);

} // namespace voxlet
