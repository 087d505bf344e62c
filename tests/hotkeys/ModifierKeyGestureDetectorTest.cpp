/*
 * Drives the gesture detector with scripts of timed steps, without a keyboard or a real clock. A
 * Case pairs a set of gestures and a hold policy with its steps and the outcomes they should give;
 * GestureScripts builds a detector for it, and run() feeds the steps in order and collects the
 * names of the outcomes. The scripts choose the times themselves, so a limit can be met exactly or
 * missed by a hair. A last test fixes which policy a modifier key gets.
 */
#include "hotkeys/ModifierKeyGestureDetector.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace voxlet {
namespace {

using Detector = ModifierKeyGestureDetector;
using Outcome = Detector::Outcome;
using Policy = Detector::HoldPolicy;

// What the detector listens for: hold is push to talk alone, doublePress is hands-free alone, and
// both is one key bound to the two. The same presses give different outcomes under each, so a
// script means little without its set.
constexpr Detector::Gestures hold{ModifierKeyGestures::hold};
constexpr Detector::Gestures doublePress{ModifierKeyGestures::doublePress};
constexpr Detector::Gestures both{ModifierKeyGestures::hold | ModifierKeyGestures::doublePress};

// One step of a script: what happens at which time.
struct Step {
    // A tick stands for the regular call made while the key is down. The detector reads no clock,
    // so a hold that has to wait for a delay starts only when a script contains a tick late
    // enough.
    enum Kind { press, release, other, click, tick } kind;
    // In seconds, and left at 0 for clicks, which take no time. Some scripts begin below zero so
    // that the moment a limit is counted from falls on 0.0: a release at 0.0 and a press at 0.4
    // are exactly 0.4 apart, with no rounding from the subtraction.
    double at = 0;
};

// The detector keeps its state from step to step, so the order of the steps matters as much as
// their times. Steps that give no outcome leave no entry: press at 0.0, another key at 0.1, tick
// at 0.2 and release at 0.4 on the discarding policy return an empty list.
QStringList run(Detector& detector, const std::vector<Step>& steps) {
    QStringList outcomes;
    for (const Step& step : steps) {
        Outcome outcome = Outcome::none;
        switch (step.kind) {
        case Step::press:
            outcome = detector.press(step.at);
            break;
        case Step::release:
            outcome = detector.release(step.at);
            break;
        case Step::other:
            outcome = detector.otherInput(step.at);
            break;
        case Step::click:
            outcome = detector.click();
            break;
        case Step::tick:
            outcome = detector.heldTick(step.at);
            break;
        }
        if (outcome != Outcome::none)
            outcomes.append(caseName(outcome));
    }
    return outcomes;
}

// The name also becomes the test's name, so it has to stay unique once its punctuation is
// replaced. The expected entries are the texts caseName() gives for the outcomes, compared in
// order.
struct Case {
    const char* name;
    Detector::Gestures gestures;
    Policy policy;
    std::vector<Step> steps;
    QStringList expected;
};

// Test names and failures show the case's name.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class GestureScripts : public ::testing::TestWithParam<Case> {};

TEST_P(GestureScripts, GiveTheirOutcomes) {
    const Case& c = GetParam();
    // A new detector for each case keeps a tap at the end of one script from pairing with a press
    // in the next.
    Detector detector(c.gestures, c.policy);
    EXPECT_EQ(run(detector, c.steps), c.expected) << c.name;
}

// The empty list, for scripts that must give nothing at all; it is not Outcome::none, which is the
// result of a single step.
const QStringList none;

// On the standard policy a press starts the hold at once; a release up to and including 0.3 s
// cancels it, and one at 0.31 ends it. Another key cancels before 0.3 and changes nothing from
// then on. The discarding policy waits for a tick at 0.15 or later, after which another key or a
// click cancels at any time. A second press within 0.4 s of a tap's release toggles when let go:
// released at 0.1 and pressed at 0.3 counts, pressed at 0.6 does not. Held past 0.3 it becomes a
// hold instead.
INSTANTIATE_TEST_SUITE_P(
    Detector, GestureScripts,
    ::testing::Values(
        // Push to talk on Right Option.
        Case{"held two seconds",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 2.0}},
             {"startHold", "endHold"}},
        Case{"letter early cancels",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::other, 0.1}, {Step::release, 1.0}},
             {"startHold", "cancelHold"}},
        Case{"letter late keeps",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::other, 0.5}, {Step::release, 1.0}},
             {"startHold", "endHold"}},
        Case{"other input exactly at the chord window keeps",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::other, 0.3}, {Step::release, 1.0}},
             {"startHold", "endHold"}},
        Case{"click changes nothing",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::click}, {Step::release, 1.0}},
             {"startHold", "endHold"}},
        // Push to talk on Left Command.
        Case{"command-c within the confirm delay",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::other, 0.1}, {Step::tick, 0.2}, {Step::release, 0.4}},
             none},
        Case{"held alone starts at exactly the confirm delay",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.14}, {Step::tick, 0.15}, {Step::release, 1.0}},
             {"startHold", "endHold"}},
        Case{"later letter cancels",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.2}, {Step::other, 5.0}, {Step::release, 6.0}},
             {"startHold", "cancelHold"}},
        Case{"later click cancels",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.2}, {Step::click}, {Step::release, 6.0}},
             {"startHold", "cancelHold"}},
        // Both gestures on Right Option (the default binding).
        Case{"double tap",
             both,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.1}, {Step::press, 0.3}, {Step::release, 0.4}},
             {"startHold", "cancelHold", "toggle"}},
        Case{"taps too far apart",
             both,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.1}, {Step::press, 0.6}, {Step::release, 0.7}},
             {"startHold", "cancelHold", "startHold", "cancelHold"}},
        Case{"release exactly at the tap limit is a tap",
             both,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.3}, {Step::press, 0.5}, {Step::release, 0.6}},
             {"startHold", "cancelHold", "toggle"}},
        Case{"second press exactly at the gap",
             both,
             Policy::standard,
             {{Step::press, -0.1}, {Step::release, 0.0}, {Step::press, 0.4}, {Step::release, 0.5}},
             {"startHold", "cancelHold", "toggle"}},
        Case{"second press held becomes a hold only after the tap limit",
             both,
             Policy::standard,
             {{Step::press, -0.2},
              {Step::release, -0.1},
              {Step::press, 0.0},
              {Step::tick, 0.3},
              {Step::tick, 0.30001},
              {Step::release, 2.0}},
             {"startHold", "cancelHold", "startHold", "endHold"}},
        Case{"long press",
             both,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.31}},
             {"startHold", "endHold"}},
        // Hands-free alone on Left Shift.
        Case{"two taps toggle",
             doublePress,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::release, 0.1}, {Step::press, 0.2}, {Step::release, 0.3}},
             {"toggle"}},
        Case{"letter between taps closes the window",
             doublePress,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0},
              {Step::release, 0.1},
              {Step::other, 0.15},
              {Step::press, 0.2},
              {Step::release, 0.3}},
             none},
        Case{"click between taps closes the window",
             doublePress,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0},
              {Step::release, 0.1},
              {Step::click},
              {Step::press, 0.2},
              {Step::release, 0.3},
              {Step::press, 0.4},
              {Step::release, 0.5}},
             {"toggle"}},
        // A quick tap of the push-to-talk key records nothing, whatever the other trigger:
        // the same key (both gestures), another key, a key combination or off (hold alone).
        Case{"push to talk alone, four quick taps",
             hold,
             Policy::standard,
             {{Step::press, 0.0},
              {Step::release, 0.06},
              {Step::press, 0.2},
              {Step::release, 0.26},
              {Step::press, 0.4},
              {Step::release, 0.46},
              {Step::press, 0.6},
              {Step::release, 0.66}},
             {"startHold", "cancelHold", "startHold", "cancelHold", "startHold", "cancelHold",
              "startHold", "cancelHold"}},
        Case{"push to talk alone, released exactly at the tap limit",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.3}},
             {"startHold", "cancelHold"}},
        Case{"push to talk alone, released just past the tap limit",
             hold,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.31}},
             {"startHold", "endHold"}},
        Case{"push to talk alone on a discard key, tapped within the confirm delay",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.06}, {Step::release, 0.06}},
             none},
        Case{"push to talk alone on a discard key, tapped after the confirm delay",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.15}, {Step::release, 0.2}},
             {"startHold", "cancelHold"}},
        Case{"push to talk alone on a discard key, held past the tap limit",
             hold,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0}, {Step::tick, 0.15}, {Step::release, 0.31}},
             {"startHold", "endHold"}},
        Case{"both on a discard key, a quick tap then a double tap",
             both,
             Policy::discardOnAnyOtherInput,
             {{Step::press, 0.0},
              {Step::tick, 0.15},
              {Step::release, 0.2},
              {Step::tick, 0.3},
              {Step::press, 1.0},
              {Step::release, 1.05},
              {Step::press, 1.2},
              {Step::release, 1.25}},
             {"startHold", "cancelHold", "toggle"}},
        Case{"hands-free alone, one quick tap",
             doublePress,
             Policy::standard,
             {{Step::press, 0.0}, {Step::release, 0.06}},
             none}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so "command-c
        // within the confirm delay" becomes "command_c_within_the_confirm_delay". Two cases that
        // differ in punctuation alone would end up with the same name, which it rejects.
        std::string name = info.param.name;
        // The cast matters because isalnum() is undefined for a negative char.
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ModifierKeyGestureDetector, PolicyByKey) {
    // These two start on the press itself. The keys in the loop below wait out the confirm delay
    // first, so that a shortcut typed with them, such as Command-C, starts no recording.
    EXPECT_EQ(Detector::policyFor(ModifierKey::rightOption), Policy::standard);
    EXPECT_EQ(Detector::policyFor(ModifierKey::fn), Policy::standard);
    // The keys are listed by hand, so a new modifier key has to be added here to have its own
    // policy checked. The loop after this one takes its keys from allModifierKeys() and includes
    // Right Option and fn, which shows that typing characters overrides their standard policy.
    for (ModifierKey key :
         {ModifierKey::leftOption, ModifierKey::rightCommand, ModifierKey::rightControl,
          ModifierKey::leftControl, ModifierKey::leftCommand, ModifierKey::rightShift,
          ModifierKey::leftShift})
        EXPECT_EQ(Detector::policyFor(key), Policy::discardOnAnyOtherInput);
    // A key that types characters with other keys (AltGr) is never held on the standard policy.
    for (ModifierKey key : allModifierKeys())
        EXPECT_EQ(Detector::policyFor(key, true), Policy::discardOnAnyOtherInput);
}

} // namespace
} // namespace voxlet
