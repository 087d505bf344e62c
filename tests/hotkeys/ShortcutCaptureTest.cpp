/*
 * Checks how a pressed key or combination becomes a shortcut, from the state machine up to the
 * settings widget. The session tests feed mac-style key codes and flags straight into
 * ShortcutCaptureSession and compare the outcomes. The field tests send Qt key events with X
 * keycodes to a focused widget in the same window, and watch the capture intercept them, report
 * through callbacks and pause the hotkey monitor. The last test covers the static texts, which
 * need no widget. Field tests rely on the fixture having shown the window, because label checks
 * depend on visibility.
 */
#include "hotkeys/ShortcutAdvisory.h"
#include "hotkeys/ShortcutCaptureField.h"
#include "hotkeys/ShortcutCaptureSession.h"

#include "HotKeyTestFixture.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

using Session = ShortcutCaptureSession;
using Outcome = Session::Outcome;
using Refusal = Session::Refusal;

// Builds the flags word for a set of held modifiers. Each key adds its device bit, which tells
// left from right, and its generic bit, which both sides share. A key without a generic bit adds
// just the device bit.
quint64 flagsOf(std::initializer_list<ModifierKey> keys) {
    quint64 flags = 0;
    for (const ModifierKey key : keys)
        flags |= deviceBit(key) | genericBit(key).value_or(0);
    return flags;
}

ShortcutTrigger chord(quint16 code, int modifiers) {
    return ShortcutTrigger::chord(KeyChord{code, KeyChord::Modifiers(modifiers)});
}

TEST(ShortcutCaptureSessionTest, ModifierGestures) {
    using K = ModifierKey;
    Session alone;
    // A modifier going down only reports progress, since it may still become part of a chord. The
    // single key is captured when it is released with nothing else pressed.
    EXPECT_EQ(alone.handleFlagsChanged(61, flagsOf({K::rightOption})),
              Outcome::progress({K::rightOption}));
    EXPECT_EQ(alone.handleFlagsChanged(61, 0),
              Outcome::captured(ShortcutTrigger::key(K::rightOption)));
    EXPECT_TRUE(alone.isFinished);

    Session two;
    two.handleFlagsChanged(54, flagsOf({K::rightCommand}));
    // Held keys are listed in the order they went down, which is also the order the field shows
    // them in.
    EXPECT_EQ(two.handleFlagsChanged(56, flagsOf({K::rightCommand, K::leftShift})),
              Outcome::progress({K::rightCommand, K::leftShift}));
    EXPECT_EQ(two.handleFlagsChanged(54, flagsOf({K::leftShift})),
              Outcome::progress({K::leftShift}));
    // The refusal waits until the last key is up. Releasing the first of two keys is still
    // progress, so the user sees what remains held. The session stays open and the next gesture
    // starts afresh.
    EXPECT_EQ(two.handleFlagsChanged(56, 0), Outcome::refused(Refusal::severalModifierKeys));
    EXPECT_FALSE(two.isFinished);
    // One after the other: the first is captured.
    two.handleFlagsChanged(59, flagsOf({K::leftControl}));
    EXPECT_EQ(two.handleFlagsChanged(59, 0),
              Outcome::captured(ShortcutTrigger::key(K::leftControl)));

    Session caps;
    caps.handleFlagsChanged(56, flagsOf({K::leftShift}));
    // Caps Lock is refused at once, without waiting for a release, and leaves the held keys
    // untouched.
    EXPECT_EQ(caps.handleFlagsChanged(57, flagsOf({K::leftShift}) | 0x10000),
              Outcome::refused(Refusal::capsLock));
    EXPECT_EQ(caps.held, QList<ModifierKey>{K::leftShift});
    // These flags carry no Shift bit, yet Left Shift stays in the list. Held keys change through
    // the event for their own key code and are not rebuilt from the flags each time.
    EXPECT_EQ(caps.handleFlagsChanged(63, 0x800000), Outcome::progress({K::leftShift, K::fn}));
    EXPECT_EQ(caps.handleFlagsChanged(70, 0), Outcome::ignored());
    EXPECT_EQ(caps.handleFlagsChanged(60, 0), Outcome::ignored()); // up without being held
}

TEST(ShortcutCaptureSessionTest, KeyPresses) {
    struct Row {
        quint16 code;
        quint64 flags;
        bool repeat;
        Outcome expected;
    };
    const Outcome needs = Outcome::refused(Refusal::needsCommandControlOrOption);
    // Flag bits map to chord bits: 0x20000 is Shift (4), 0x80000 is Alt (2) and 0x100000 is Super
    // (8), so 0x20000 | 0x80000 gives 6. The second row adds Caps Lock, Fn and a device bit, which
    // must not reach the stored chord. Key 96 is accepted bare or with Shift, while key 0 needs a
    // stronger modifier. Keys 130 and 56 are refused even with Super. Key 53 cancels despite
    // Super, and a repeat is ignored even for a valid chord.
    const Row rows[] = {
        {40, 0x100000, false, Outcome::captured(chord(40, 8))},
        {40, 0x100000 | 0x10000 | 0x800000 | 0x8, false, Outcome::captured(chord(40, 8))},
        {0, 0x20000 | 0x80000, false, Outcome::captured(chord(0, 6))},
        {96, 0, false, Outcome::captured(chord(96, 0))},
        {96, 0x20000, false, Outcome::captured(chord(96, 4))},
        {0, 0x20000, false, needs},
        {0, 0, false, needs},
        {130, 0x100000, false, needs},
        {56, 0x100000, false, needs},
        {53, 0x100000, false, Outcome::cancelled()},
        {40, 0x100000, true, Outcome::ignored()},
    };
    for (const Row& row : rows) {
        // Each row needs a new session, because a captured or cancelled one is finished.
        Session session;
        EXPECT_EQ(session.handleKeyDown(row.code, row.flags, row.repeat), row.expected)
            << row.code << " " << std::hex << row.flags;
        // Refused and ignored presses must leave the session open, so that the user can try again
        // without another click.
        const bool finishes = row.expected.kind == Outcome::Kind::captured ||
                              row.expected.kind == Outcome::Kind::cancelled;
        EXPECT_EQ(session.isFinished, finishes) << row.code;
    }
}

TEST(ShortcutCaptureSessionTest, ARefusedKeyPressEndsTheSingleKeyGesture) {
    Session session;
    session.handleFlagsChanged(56, flagsOf({ModifierKey::leftShift}));
    // 0x20002 is the generic Shift bit plus the device bit of Left Shift, so the press is Shift
    // with key 40 and lacks Ctrl, Alt or Super.
    EXPECT_EQ(session.handleKeyDown(40, 0x20002, false),
              Outcome::refused(Refusal::needsCommandControlOrOption));
    // Without this rule, letting go of Shift after a failed Shift+K would store Left Shift as the
    // shortcut. The gesture counts again only after a fresh press.
    EXPECT_EQ(session.handleFlagsChanged(56, 0), Outcome::ignored());
    EXPECT_FALSE(session.isFinished);
    session.handleFlagsChanged(56, flagsOf({ModifierKey::leftShift}));
    EXPECT_EQ(session.handleFlagsChanged(56, 0),
              Outcome::captured(ShortcutTrigger::key(ModifierKey::leftShift)));
}

// A widget that takes the keyboard focus and records the key events that reach it.
class KeyTarget : public QWidget {
public:
    KeyTarget() { setFocusPolicy(Qt::StrongFocus); }
    QStringList seen;

protected:
    // Overrides event rather than the key handlers so that ShortcutOverride is seen as well.
    // Entries have the form type:scan code. An empty list means the capture took the events before
    // they got here.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease ||
            e->type() == QEvent::ShortcutOverride)
            seen.append(QStringLiteral("%1:%2")
                            .arg(int(e->type()))
                            .arg(static_cast<QKeyEvent*>(e)->nativeScanCode()));
        return QWidget::event(e);
    }
};

// X keycodes of the keys used below.
constexpr quint32 xRightOption = 108;
constexpr quint32 xRightCommand = 134;
constexpr quint32 xLeftCommand = 133;
constexpr quint32 xLeftShift = 50;
constexpr quint32 xK = 45;
constexpr quint32 xCapsLock = 66;

// Puts a push-to-talk field, a hands-free field and a key target in one window, and logs the
// callbacks of both fields in a single list so that their relative order can be checked. The
// window owns the three child widgets, so the raw pointers must not be deleted.
class ShortcutCaptureFieldTest : public test::HotKeyTestFixture {
protected:
    void SetUp() override {
        HotKeyTestFixture::SetUp();
        window.resize(600, 400);
        auto* layout = new QVBoxLayout(&window);
        push =
            new ShortcutCaptureField(ShortcutAction::pushToTalk, ShortcutTrigger::defaultTrigger(),
                                     ShortcutTrigger::defaultTrigger(), &window);
        handsFree =
            new ShortcutCaptureField(ShortcutAction::toggle, ShortcutTrigger::defaultTrigger(),
                                     ShortcutTrigger::defaultTrigger(), &window);
        target = new KeyTarget;
        layout->addWidget(push);
        layout->addWidget(handsFree);
        layout->addWidget(target);
        for (auto* field : {push, handsFree}) {
            const QString name =
                rawValue(field == push ? ShortcutAction::pushToTalk : ShortcutAction::toggle);
            field->onChange = [this, name](ShortcutTrigger trigger) {
                calls.append(name + QStringLiteral(" change ") + trigger.storedValue());
            };
            // Plays the part of the settings page: an active capture adds one to the manager's
            // pause count and an ended one takes it away. A counter is needed because two captures
            // overlap for a moment when one field takes over from the other.
            field->onCaptureActive = [this, name](bool active) {
                calls.append(name +
                             (active ? QStringLiteral(" active") : QStringLiteral(" inactive")));
                // Without a manager the call is still logged, but no pause count is recorded.
                if (!manager)
                    return;
                manager->setCapturePauseCount(manager->capturePauseCount() + (active ? 1 : -1));
                pauseCounts.append(manager->capturePauseCount());
            };
        }
        window.show();
        // Key events are sent to the target, so it stands for whichever widget has the focus while
        // a field is capturing.
        target->setFocus();
    }

    // Sends one key event whose Qt key is 0, so the scan code is what identifies the key. Callers
    // pass the modifiers as they stand after the event: a press includes its own modifier and a
    // release leaves it out. Delivery is synchronous, so the results can be checked on the next
    // line.
    void key(QEvent::Type type, quint32 scanCode, Qt::KeyboardModifiers modifiers,
             bool repeat = false) {
        QKeyEvent event(type, 0, modifiers, scanCode, 0, 0, {}, repeat);
        QApplication::sendEvent(target, &event);
    }
    // Finds the main button by its object name, which ends in the raw value of the action. The
    // same button starts a capture and, when clicked again, stops it.
    void click(ShortcutCaptureField* field) {
        field
            ->findChild<QPushButton*>(
                QStringLiteral("trigger-field-") +
                rawValue(field == push ? ShortcutAction::pushToTalk : ShortcutAction::toggle))
            ->click();
    }
    QString fieldText(ShortcutCaptureField* field, const QString& name) {
        auto* button = field->findChild<QPushButton*>(name);
        return button ? button->text() : QString();
    }
    // Returns an empty string for a hidden label as well as for a missing one, so comparing with
    // an empty string checks that no text is on show.
    QString labelText(ShortcutCaptureField* field, const QString& name) {
        auto* label = field->findChild<QLabel*>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    QWidget window;
    ShortcutCaptureField* push = nullptr;
    ShortcutCaptureField* handsFree = nullptr;
    KeyTarget* target = nullptr;
    QStringList calls;
    QList<int> pauseCounts;
};

TEST_F(ShortcutCaptureFieldTest, RightOptionAloneIsCapturedAfterTheCaptureEnds) {
    // The monitor must be running first, or the check that the capture pauses it would pass
    // without proving anything.
    manager->start();
    click(push);
    EXPECT_TRUE(push->capture().isCapturing());
    EXPECT_FALSE(calls.isEmpty());
    EXPECT_FALSE(events->isRunning()); // the monitor is paused
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Press a key…");
    EXPECT_EQ(labelText(push, "trigger-capture-note-pushToTalk"),
              ShortcutCaptureField::captureHint(ShortcutAction::pushToTalk));
    key(QEvent::KeyPress, xRightOption, Qt::AltModifier);
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Alt+…");
    key(QEvent::KeyRelease, xRightOption, Qt::NoModifier);
    // The capture reports inactive before it reports the new trigger, so the pause is already
    // lifted when the change handler runs.
    EXPECT_EQ(calls, QStringList({"pushToTalk active", "pushToTalk inactive",
                                  "pushToTalk change rightOption"}));
    // Both the press and the release were consumed, including the release that completed the
    // capture.
    EXPECT_TRUE(target->seen.isEmpty());
    EXPECT_EQ(pauseCounts, QList<int>({1, 0}));
    EXPECT_TRUE(events->isRunning());
}

TEST_F(ShortcutCaptureFieldTest, CommandKIsTakenAtKeyDownAndItsReleasePasses) {
    click(push);
    key(QEvent::KeyPress, xLeftCommand, Qt::MetaModifier);
    key(QEvent::KeyPress, xK, Qt::MetaModifier);
    // A chord is final at key down, with no wait for a release. X keycode 45 is stored as mac key
    // code 40, and Meta becomes modifier bit 8.
    EXPECT_EQ(calls, QStringList({"pushToTalk active", "pushToTalk inactive",
                                  "pushToTalk change chord:40:8"}));
    // The capture is over by now, so this release goes through to the focused widget. The matching
    // press was consumed, which the last check confirms.
    key(QEvent::KeyRelease, xK, Qt::MetaModifier);
    EXPECT_TRUE(
        target->seen.contains(QStringLiteral("%1:%2").arg(int(QEvent::KeyRelease)).arg(xK)));
    EXPECT_FALSE(target->seen.contains(QStringLiteral("%1:%2").arg(int(QEvent::KeyPress)).arg(xK)));
}

TEST_F(ShortcutCaptureFieldTest, RefusalsShowTheirTextAndKeepCapturing) {
    click(push);
    key(QEvent::KeyPress, xRightCommand, Qt::MetaModifier);
    key(QEvent::KeyPress, xLeftShift, Qt::MetaModifier | Qt::ShiftModifier);
    // The modifiers passed here leave out Meta but keep Shift, matching the one key that is still
    // down. The refusal comes with the next release.
    key(QEvent::KeyRelease, xRightCommand, Qt::ShiftModifier);
    key(QEvent::KeyRelease, xLeftShift, Qt::NoModifier);
    EXPECT_TRUE(push->capture().isCapturing());
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Press a key…");
    EXPECT_EQ(labelText(push, "trigger-hint-pushToTalk"),
              Session::text(Refusal::severalModifierKeys));

    key(QEvent::KeyPress, xCapsLock, Qt::NoModifier);
    EXPECT_EQ(labelText(push, "trigger-hint-pushToTalk"), Session::text(Refusal::capsLock));
    key(QEvent::KeyPress, xLeftShift, Qt::ShiftModifier); // progress clears the hint
    EXPECT_EQ(labelText(push, "trigger-hint-pushToTalk"), QString());
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Shift+…");
    // Two refusals earlier in the same capture do not spoil a later valid gesture.
    key(QEvent::KeyRelease, xLeftShift, Qt::NoModifier);
    EXPECT_EQ(calls.last(), "pushToTalk change leftShift");
}

TEST_F(ShortcutCaptureFieldTest, ShortcutOverrideIsConsumedAndEscCancels) {
    click(handsFree);
    // Qt sends ShortcutOverride ahead of a key press so that the focused widget can claim the key
    // before a shortcut fires. The event is ignored first so that a later accepted state must come
    // from the capture.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    override.ignore();
    QApplication::sendEvent(target, &override);
    EXPECT_TRUE(override.isAccepted());
    key(QEvent::KeyPress, 9, Qt::NoModifier); // Esc
    // Cancelling ends the capture without a change entry, so the stored trigger stays as it was.
    EXPECT_EQ(calls, QStringList({"toggle active", "toggle inactive"}));
    EXPECT_TRUE(target->seen.isEmpty());
}

TEST_F(ShortcutCaptureFieldTest, ASecondFieldTakesOverTheCapture) {
    manager->start();
    click(push);
    click(handsFree);
    // The new capture becomes active before the old one ends. The pause count therefore goes 1, 2,
    // 1 and does not touch 0, which would let the monitor start again between the two.
    EXPECT_EQ(calls, QStringList({"pushToTalk active", "toggle active", "pushToTalk inactive"}));
    EXPECT_EQ(pauseCounts, QList<int>({1, 2, 1}));
    EXPECT_FALSE(push->capture().isCapturing());
    EXPECT_EQ(ShortcutCaptureController::active(), &handsFree->capture());
    click(handsFree); // a second click stops it
    EXPECT_EQ(pauseCounts.last(), 0);
    EXPECT_EQ(ShortcutCaptureController::active(), nullptr);
}

TEST_F(ShortcutCaptureFieldTest, AnotherWindowTakingFocusStopsTheCapture) {
    window.activateWindow();
    // The window must really have the focus first, otherwise there would be no focus change for
    // the capture to notice. Focus arrives through the event loop, hence the waiting here and
    // below.
    ASSERT_TRUE(
        test::waitUntil([this] { return QApplication::focusWindow() == window.windowHandle(); }));
    click(push);
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(test::waitUntil([this] { return !push->capture().isCapturing(); }));
    EXPECT_EQ(calls, QStringList({"pushToTalk active", "pushToTalk inactive"}));
}

TEST_F(ShortcutCaptureFieldTest, ButtonsCaptionsAndWarningsFollowTheTriggers) {
    // The first argument is the field's own trigger and the second is that of the other action,
    // which is needed for the warnings.
    push->setTriggers(ShortcutTrigger::off(), ShortcutTrigger::defaultTrigger());
    auto* off = push->findChild<QPushButton*>("trigger-off-pushToTalk");
    auto* reset = push->findChild<QPushButton*>("trigger-reset-pushToTalk");
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Off");
    EXPECT_EQ(labelText(push, "trigger-note-pushToTalk"),
              "No shortcut. Click nuvolet's icon in the tray (or panel) and use Start Recording.");
    // The off button is hidden when the trigger is already off, and the reset button when it is
    // already the default, so neither offers a step that changes nothing.
    EXPECT_FALSE(off->isVisible());
    EXPECT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->text(), "Reset to default (Right Alt)");
    reset->click();
    EXPECT_EQ(calls.last(), "pushToTalk change rightOption");

    push->setTriggers(ShortcutTrigger::defaultTrigger(), chord(49, 2));
    EXPECT_TRUE(off->isVisible());
    EXPECT_FALSE(reset->isVisible());
    EXPECT_EQ(fieldText(push, "trigger-field-pushToTalk"), "Right Alt");
    EXPECT_EQ(push->findChild<QPushButton*>("trigger-field-pushToTalk")->accessibleName(),
              "Push to Talk shortcut");
    EXPECT_EQ(labelText(push, "trigger-note-pushToTalk"),
              "Hold Right Alt, speak, and let go to stop.");
    off->click();
    // The click reports the wish through onChange, and the field keeps showing the triggers last
    // given to setTriggers. That is why one push-to-talk warning is still expected at the end of
    // this test, although an off trigger has none.
    EXPECT_EQ(calls.last(), "pushToTalk change off");

    handsFree->setTriggers(chord(49, 2), ShortcutTrigger::defaultTrigger());
    EXPECT_EQ(labelText(handsFree, "trigger-note-toggle"),
              "Press Alt+Space to start recording, and press it again to stop.");
    const auto warnings = handsFree->findChildren<QWidget*>("trigger-warning-toggle");
    // The window menu, the shared Alt and the typing Alt; no system version here, so never the
    // sandbox rule.
    ASSERT_EQ(warnings.size(), 3);
    // Warnings appear in the order in which the advisories are returned, so the index picks out a
    // specific rule.
    EXPECT_EQ(warnings[0]->findChild<QLabel*>("message")->text(),
              ShortcutAdvisory::desktopShortcut("the window menu").message());
    EXPECT_EQ(
        warnings[1]->findChild<QLabel*>("message")->text(),
        ShortcutAdvisory::handsFreeUsesPushToTalkModifier(ModifierKey::rightOption).message());
    EXPECT_EQ(push->findChildren<QWidget*>("trigger-warning-pushToTalk").size(), 1);
}

TEST(ShortcutCaptureFieldTexts, ModeDescriptionsAndHints) {
    using F = ShortcutCaptureField;
    const auto handsFree = ShortcutAction::toggle;
    // A single key used for hands-free is described as a double press, while a chord for the same
    // action is pressed once. The remark about going quiet is expected just for the double press.
    EXPECT_EQ(F::modeDescription(ShortcutTrigger::key(ModifierKey::fn), handsFree),
              "Double-press Fn to start recording, and double-press it again to stop. "
              "Recording also stops by itself when you go quiet, if that is on in Audio.");
    EXPECT_EQ(F::modeDescription(chord(49, 12), ShortcutAction::pushToTalk),
              "Hold Shift+Super+Space, speak, and let go to stop.");
    EXPECT_EQ(F::modeDescription(ShortcutTrigger::combination(), handsFree),
              "Press the key combination to start recording, and press it again to stop.");
    EXPECT_EQ(F::modeDescription(ShortcutTrigger::off(), handsFree),
              "No shortcut. Click nuvolet's icon in the tray (or panel) and use Start Recording.");
    EXPECT_EQ(F::captureHint(handsFree),
              "Press the key you want to use, on its own or with Ctrl, Alt or Super. Esc cancels.");
    // Push to talk adds the caution about busy keys, because holding such a key starts a
    // recording. The hands-free hint above leaves it out.
    EXPECT_EQ(F::captureHint(ShortcutAction::pushToTalk),
              "Press the key you want to use, on its own or with Ctrl, Alt or Super. Esc cancels. "
              "Shift, Ctrl, Super and left-side keys are used in many shortcuts and may start "
              "dictation by accident. Right Alt is the safest choice.");
    EXPECT_EQ(F::displayText({}, ShortcutTrigger::combination()), "Key combination");
    // While keys are held, the capture state takes precedence over the stored trigger, so "Off" is
    // not shown here. The trailing "+…" tells the user that more keys may follow.
    EXPECT_EQ(F::displayText(ShortcutCaptureController::State::capturingWith(
                                 {ModifierKey::leftControl, ModifierKey::fn}),
                             ShortcutTrigger::off()),
              "Ctrl+Fn+…");
}

} // namespace
} // namespace voxlet
