/*
 * Turns the presses, releases and other input around one modifier key into hold and double-press
 * outcomes. press() opens a gesture, otherInput() and click() can spoil it, heldTick() starts the
 * holds that need time, and release() closes it and clears its state. Only lastTapEndedAt outlives
 * a release, to link a tap with the next press. The caller supplies all times, which must come
 * from one clock.
 */
#include "hotkeys/ModifierKeyGestureDetector.h"

namespace voxlet {

using Outcome = ModifierKeyGestureDetector::Outcome;

Outcome ModifierKeyGestureDetector::press(double now) {
    if (pressedAt)
        return Outcome::none;
    pressedAt = now;
    // A press exactly doubleTapGap after the tap still counts as the second. It starts no hold
    // yet, as it may become a toggle.
    if (gestures.contains(Gestures::doublePress) && lastTapEndedAt &&
        now - *lastTapEndedAt <= timing.doubleTapGap) {
        secondPress = true;
        chorded = false;
        lastTapEndedAt.reset();
        return Outcome::none;
    }
    chorded = false;
    secondPress = false;
    lastTapEndedAt.reset();
    if (!gestures.contains(Gestures::hold))
        return Outcome::none;
    if (policy == HoldPolicy::standard) {
        holdActive = true;
        return Outcome::startHold;
    }
    // Under the other policy heldTick() starts the hold after confirmDelay, unless other input
    // comes first.
    startPending = true;
    return Outcome::none;
}

Outcome ModifierKeyGestureDetector::release(double now) {
    if (!pressedAt)
        return Outcome::none;
    const bool quick = now - *pressedAt <= timing.maxTapDuration;
    const bool tap = gestures.contains(Gestures::doublePress) && quick;
    Outcome outcome = Outcome::none;
    std::optional<double> tapEnd;
    // A hold still active here outlived its chord window, so it ends normally however short it
    // was.
    if (chorded) {
        outcome = holdActive ? Outcome::endHold : Outcome::none;
    } else if (holdActive) {
        if (quick && !secondPress) {
            outcome = Outcome::cancelHold;
            if (tap)
                tapEnd = now;
        } else {
            outcome = Outcome::endHold;
        }
    } else if (tap) {
        if (secondPress)
            outcome = Outcome::toggle;
        else
            tapEnd = now;
    }
    // Set only by a clean first tap, so a third quick press does not toggle again.
    lastTapEndedAt = tapEnd;
    pressedAt.reset();
    holdActive = false;
    secondPress = false;
    startPending = false;
    return outcome;
}

Outcome ModifierKeyGestureDetector::otherInput(double now) {
    lastTapEndedAt.reset();
    if (!pressedAt)
        return Outcome::none;
    chorded = true;
    startPending = false;
    // Under the standard policy, other input cancels only before chordWindow has passed; later the
    // hold goes on.
    if (holdActive && !(policy == HoldPolicy::standard && now - *pressedAt >= timing.chordWindow)) {
        holdActive = false;
        return Outcome::cancelHold;
    }
    return Outcome::none;
}

Outcome ModifierKeyGestureDetector::click() {
    // Standard holds ignore mouse clicks.
    if (policy == HoldPolicy::standard)
        return Outcome::none;
    lastTapEndedAt.reset();
    if (pressedAt) {
        chorded = true;
        startPending = false;
    }
    if (holdActive) {
        holdActive = false;
        return Outcome::cancelHold;
    }
    return Outcome::none;
}

Outcome ModifierKeyGestureDetector::heldTick(double now) {
    if (!pressedAt)
        return Outcome::none;
    const double elapsed = now - *pressedAt;
    if (startPending && !chorded && elapsed >= timing.confirmDelay) {
        startPending = false;
        holdActive = true;
        return Outcome::startHold;
    }
    if (gestures.contains(Gestures::hold) && secondPress && !holdActive && !chorded &&
        elapsed > timing.maxTapDuration) {
        // A second press kept down becomes a hold instead of a toggle.
        secondPress = false;
        holdActive = true;
        return Outcome::startHold;
    }
    return Outcome::none;
}

ModifierKeyGestureDetector::HoldPolicy
ModifierKeyGestureDetector::policyFor(ModifierKey key, bool typesWithOtherKeys) {
    // A right Option that types characters with other keys gets the stricter policy, since
    // pressing it may just be typing.
    return (key == ModifierKey::rightOption || key == ModifierKey::fn) && !typesWithOtherKeys
               ? HoldPolicy::standard
               : HoldPolicy::discardOnAnyOtherInput;
}

QString caseName(ModifierKeyGestureDetector::Outcome outcome) {
    switch (outcome) {
    case Outcome::none:
        return QStringLiteral("none");
    case Outcome::startHold:
        return QStringLiteral("startHold");
    case Outcome::endHold:
        return QStringLiteral("endHold");
    case Outcome::cancelHold:
        return QStringLiteral("cancelHold");
    case Outcome::toggle:
        return QStringLiteral("toggle");
    }
    return {};
}

} // namespace voxlet
