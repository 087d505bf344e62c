// The hot keys over the live X layer: an Xvfb server started by the test, an X client that
// holds the focus and prints the key events it gets, and keys injected through XTest (see
// support/LiveKeyboardDesktop.h). Layouts
// are loaded into that server with setxkbmap (see support/XkbLayout.h) while the test holds a
// connection, and read back.

#include "hotkeys/GlobalHotKeyManager.h"

#include "platform/workspace/X11Workspace.h"
#include "support/FakeRecordingControls.h"
#include "support/LiveKeyboardDesktop.h"
#include "support/TaskRunner.h"
#include "support/XkbLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

namespace xkey = test::xkey;

// Runs a real manager on the live devices while m_recorder notes what it asks for, as strings in
// order. SetUp leaves the manager without shortcuts and not started, so a test that wants key
// handling calls update() and then start(). Keys travel through the X server and come back later,
// which is why the tests poll for a result instead of reading it straight after the key.
class LiveHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A non-empty text says why the desktop could not start. The skip returns from SetUp here,
        // and TearDown still runs, with no manager and empty devices.
        if (const QString problem = m_desktop.start(QStringLiteral(KEY_EVENT_WINDOW));
            !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        m_display = m_desktop.display();
        m_x = m_desktop.connection();
        m_devices = HotKeyDevices::live(m_display);
        // The callback hands out the address of m_recorder, so the recorder has to outlive the
        // manager. TearDown resets the manager first, and its place as the last member gives the
        // same order on destruction.
        m_manager = std::make_unique<GlobalHotKeyManager>(
            [this]() -> RecordingControls* { return &m_recorder; }, m_devices);
        m_manager->isAccessibilityGranted = [] { return true; };
        m_manager->isSessionAvailable = [] { return true; };
    }

    void TearDown() override {
        // The order matters: the manager uses the devices, and the devices were opened on the
        // display that m_desktop.stop() takes down.
        m_manager.reset();
        m_devices = {};
        m_desktop.stop();
    }

    void key(unsigned keycode, bool press) { m_desktop.key(keycode, press); }
    void tap(unsigned keycode) { m_desktop.tap(keycode); }
    // A failed ASSERT in a helper returns from the helper alone: the test is marked failed but
    // goes on with its next line.
    void syncWindow() { ASSERT_TRUE(m_desktop.syncWindow()); }
    bool windowSees(const QString& line) { return m_desktop.windowSees(line); }
    bool windowSaw(unsigned keycode) const { return m_desktop.windowSaw(keycode); }
    // Compares the whole list. The recorder keeps adding to it, so after {"start(false)"} the next
    // wait has to name {"start(false)", "stop"}, unless the test cleared the calls in between.
    bool waitForCalls(const QStringList& calls) {
        return test::waitUntil([&] { return m_recorder.calls == calls; });
    }
    static void holdFor(int ms) { test::LiveKeyboardDesktop::holdFor(ms); }
    // Loads the layout and waits until the manager has read it.
    void loadLayout(const QString& layout, ModifierKey defaultKey) {
        ASSERT_TRUE(test::loadXkbLayout(QString::fromLatin1(m_display), layout))
            << test::currentXkbSymbols(QString::fromLatin1(m_display)).toStdString();
        // The manager takes up a new layout some time after the server has it, and does so before
        // start() too. Keys injected without this wait could still be judged by the old layout.
        ASSERT_TRUE(test::waitUntil([&] { return m_manager->layout().defaultKey() == defaultKey; }))
            << layout.toStdString();
    }

    test::LiveKeyboardDesktop m_desktop;
    // Refers to the list inside m_desktop, so it must be declared after it, and clearing m_seen
    // empties the desktop's own list.
    QStringList& m_seen = m_desktop.seen();
    QByteArray m_display;
    Display* m_x = nullptr;
    test::FakeRecordingControls m_recorder;
    HotKeyDevices m_devices;
    std::unique_ptr<GlobalHotKeyManager> m_manager;
};

// Shortcuts number keys differently from the X server: Space is 49 here, while the window prints
// the same key as 65.
const ShortcutTrigger optionSpace = ShortcutTrigger::chord(KeyChord{49, KeyChord::Modifiers(2)});
const ShortcutTrigger shiftCommandSpace = ShortcutTrigger::chord(KeyChord::shiftCommandSpace());

TEST_F(LiveHotKeysTest, CombinationsAreTakenFromTheFocusedWindow) {
    m_manager->update(optionSpace, shiftCommandSpace);
    m_manager->start();
    ASSERT_TRUE(m_manager->hasTap());

    // Push to talk on Option-Space: recording while held, the window sees no Space.
    syncWindow();
    key(xkey::leftAlt, true);
    key(xkey::space, true);
    // A combination starts without a "canStart" before it, unlike the single keys in the later
    // tests. The argument tells the modes apart: false for push to talk, true for hands-free.
    EXPECT_TRUE(waitForCalls({"start(false)"}));
    holdFor(400);
    // Space goes up while Alt is still down, and that alone has to end the recording.
    key(xkey::space, false);
    EXPECT_TRUE(waitForCalls({"start(false)", "stop"}));
    key(xkey::leftAlt, false);
    // The next check is for something absent, so the window's output has to catch up first, or a
    // leaked Space might simply not have been read yet.
    syncWindow();
    EXPECT_FALSE(windowSaw(xkey::space));

    // Hands-free on Shift-Command-Space, also with Caps Lock and Num Lock on.
    m_recorder.calls.clear();
    key(xkey::leftShift, true);
    key(xkey::leftSuper, true);
    tap(xkey::space);
    key(xkey::leftSuper, false);
    key(xkey::leftShift, false);
    EXPECT_TRUE(waitForCalls({"start(true)"}));
    // An X key grab matches the exact modifier state, and both locks count in it, so a grab made
    // for Shift and Super alone would miss the next press. The second pair of taps below turns the
    // locks off again for the steps that follow.
    tap(xkey::capsLock);
    tap(xkey::numLock);
    key(xkey::leftShift, true);
    key(xkey::leftSuper, true);
    tap(xkey::space);
    key(xkey::leftSuper, false);
    key(xkey::leftShift, false);
    EXPECT_TRUE(waitForCalls({"start(true)", "stop"}));
    tap(xkey::capsLock);
    tap(xkey::numLock);
    syncWindow();
    EXPECT_FALSE(windowSaw(xkey::space));

    // Plain Space is the window's.
    m_seen.clear();
    tap(xkey::space);
    EXPECT_TRUE(test::waitUntil([this] { return m_seen.contains(QStringLiteral("release 65")); }));

    // While a shortcut is being captured the combination reaches the window and starts nothing.
    m_recorder.calls.clear();
    // A pause count above zero lets the combination through although hasTap() stays true. The wait
    // for "release 65" comes before the look for "press 65" because the press is printed first.
    m_manager->setCapturePauseCount(1);
    ASSERT_TRUE(m_manager->hasTap());
    m_seen.clear();
    key(xkey::leftAlt, true);
    tap(xkey::space);
    key(xkey::leftAlt, false);
    EXPECT_TRUE(test::waitUntil([this] { return m_seen.contains(QStringLiteral("release 65")); }));
    EXPECT_TRUE(m_seen.contains(QStringLiteral("press 65")));
    EXPECT_TRUE(m_recorder.calls.isEmpty());
    m_manager->setCapturePauseCount(0);
}

TEST_F(LiveHotKeysTest, RightOptionHoldsAndTheKeyStateReadsTheKeyboard) {
    m_manager->update(ShortcutTrigger::key(ModifierKey::rightOption), shiftCommandSpace);
    m_manager->start();
    key(xkey::rightAlt, true);
    EXPECT_TRUE(waitForCalls({"canStart", "start(false)"}));
    // 400 ms takes the hold past the 300 ms within which a release counts as a tap. Let go sooner,
    // the recording would end with "cancel" instead of "stop".
    holdFor(400);
    key(xkey::rightAlt, false);
    EXPECT_TRUE(waitForCalls({"canStart", "start(false)", "stop"}));

    key(xkey::leftShift, true);
    key(xkey::k, true);
    EXPECT_EQ(m_devices.keyState->flagsState(), 0x20002u);
    // The held left Shift shows up in flagsState() but not in this set, which has K alone, as 40
    // in the shortcuts' numbering.
    EXPECT_EQ(SingleKeyShortcutMonitor::defaultPressedKeys(*m_devices.keyState),
              (std::set<quint16>{40}));
    EXPECT_TRUE(m_devices.keyState->isKeyDown(40));
    key(xkey::k, false);
    key(xkey::leftShift, false);
    EXPECT_EQ(m_devices.keyState->flagsState(), 0u);
}

TEST_F(LiveHotKeysTest, QuickTapsOfRightAltAreIgnored) {
    m_manager->update(ShortcutTrigger::key(ModifierKey::rightOption),
                      ShortcutTrigger::key(ModifierKey::rightControl));
    m_manager->start();
    QStringList expected;
    for (int i = 0; i < 4; ++i) {
        key(xkey::rightAlt, true);
        expected << "canStart"
                 << "start(false)";
        // Waiting for the start before letting go makes every round a hold that really began and
        // was then cancelled. The expected list grows by three a round, to twelve entries after
        // the fourth.
        ASSERT_TRUE(waitForCalls(expected)) << m_recorder.calls.join(' ').toStdString();
        key(xkey::rightAlt, false);
        expected << "cancel";
        ASSERT_TRUE(waitForCalls(expected)) << m_recorder.calls.join(' ').toStdString();
    }
    // Each started as a hold that may prove a tap, so that its start sent nothing (the
    // dictation's live test counts what reaches the backend).
    ASSERT_EQ(m_recorder.tapWindows.size(), 4);
    for (const std::chrono::milliseconds window : m_recorder.tapWindows) {
        // The window may be shorter than the 300 ms tap limit, but neither zero nor longer.
        EXPECT_GT(window.count(), 0);
        EXPECT_LE(window.count(), 300);
    }
}

TEST_F(LiveHotKeysTest, LayoutsWhereRightAltIsAltGrDefaultToRightCtrl) {
    struct Row {
        const char* layout;
        const char* variant;
        ModifierKey defaultKey;
    };
    // The two "us" rows show that the layout's name does not decide: plain "us" keeps Right
    // Option, while its altgr-intl variant makes right Alt an AltGr and moves the default to Right
    // Control.
    const Row rows[] = {
        {"de", "", ModifierKey::rightControl},           {"fr", "", ModifierKey::rightControl},
        {"es", "", ModifierKey::rightControl},           {"it", "", ModifierKey::rightControl},
        {"pl", "", ModifierKey::rightControl},           {"se", "", ModifierKey::rightControl},
        {"gb", "", ModifierKey::rightControl},           {"us", "", ModifierKey::rightOption},
        {"us", "altgr-intl", ModifierKey::rightControl},
    };
    const QString display = QString::fromLatin1(m_display);
    for (const Row& row : rows) {
        const QString layout = QString::fromLatin1(row.layout);
        const QString variant = QString::fromLatin1(row.variant);
        ASSERT_TRUE(test::loadXkbLayout(display, layout, variant))
            << row.layout << " " << test::currentXkbSymbols(display).toStdString();
        // Read from the server, and followed by the manager.
        const ModifierKeyLayout read = ModifierKeyLayout::read(*m_devices.layout);
        EXPECT_EQ(read.defaultKey(), row.defaultKey) << row.layout << "(" << row.variant << ")";
        // AltGr selects the third shift level of a key in XKB, hence 3. On plain "us" right Alt
        // shifts no level and the result is empty.
        EXPECT_EQ(read.levelShift(ModifierKey::rightOption),
                  row.defaultKey == ModifierKey::rightControl ? std::optional<int>(3)
                                                              : std::nullopt)
            << row.layout;
        // Compares the whole layout with the one just read from the server, on a manager that was
        // never started.
        EXPECT_TRUE(test::waitUntil([&] { return m_manager->layout() == read; })) << row.layout;
    }
}

TEST_F(LiveHotKeysTest, SwitchingTheGroupOfATwoLayoutKeymapIsFollowed) {
    // One keymap with two groups, as a desktop with two input sources has.
    ASSERT_TRUE(test::loadXkbLayout(QString::fromLatin1(m_display), QStringLiteral("us,de")));
    // Group 0 is "us" and group 1 is "de". Locking a group changes which one is active without
    // loading a new keymap, so the manager has to notice the switch itself. XSync makes sure the
    // server has handled the request before the wait begins.
    ASSERT_TRUE(XkbLockGroup(m_x, XkbUseCoreKbd, 0));
    XSync(m_x, False);
    EXPECT_TRUE(test::waitUntil(
        [this] { return m_manager->layout().defaultKey() == ModifierKey::rightOption; }));
    ASSERT_TRUE(XkbLockGroup(m_x, XkbUseCoreKbd, 1));
    XSync(m_x, False);
    EXPECT_TRUE(test::waitUntil(
        [this] { return m_manager->layout().defaultKey() == ModifierKey::rightControl; }));
    ASSERT_TRUE(XkbLockGroup(m_x, XkbUseCoreKbd, 0));
    XSync(m_x, False);
    EXPECT_TRUE(test::waitUntil(
        [this] { return m_manager->layout().defaultKey() == ModifierKey::rightOption; }));
}

TEST_F(LiveHotKeysTest, OnGermanAltGrTypesAndRightCtrlDictates) {
    loadLayout(QStringLiteral("de"), ModifierKey::rightControl);
    const auto rightControl = ShortcutTrigger::key(ModifierKey::rightControl);
    // One key serves both triggers: holding it is push to talk and a double tap is hands-free.
    m_manager->update(rightControl, rightControl);
    m_manager->start();

    m_seen.clear();
    key(xkey::rightAlt, true);
    // AltGr with Q types the at sign on a German layout, which the window reports as "typed at".
    tap(xkey::q);
    key(xkey::rightAlt, false);
    EXPECT_TRUE(windowSees(QStringLiteral("typed at"))) << m_seen.join(' ').toStdString();
    EXPECT_TRUE(m_recorder.calls.isEmpty());

    key(xkey::rightControl, true);
    EXPECT_TRUE(waitForCalls({"canStart", "start(false)"}));
    holdFor(400);
    key(xkey::rightControl, false);
    EXPECT_TRUE(waitForCalls({"canStart", "start(false)", "stop"}));
}

TEST_F(LiveHotKeysTest, AChosenAltGrIsDroppedByTheCharacterItTypes) {
    loadLayout(QStringLiteral("de"), ModifierKey::rightControl);
    const auto rightAlt = ShortcutTrigger::key(ModifierKey::rightOption);
    m_manager->update(rightAlt, rightAlt);
    m_manager->start();

    // Right Option is on the standard policy by default. It moves to the discarding one here
    // because the loaded layout lets it type characters.
    EXPECT_EQ(m_manager->singleKeyMonitor().policies().at(ModifierKey::rightOption),
              ModifierKeyGestureDetector::HoldPolicy::discardOnAnyOtherInput);
    const auto& detectors = m_manager->singleKeyMonitor().detectors();
    // Typed at once: nothing starts. The detector has seen the whole chord once it reads the
    // key up after other input.
    m_seen.clear();
    key(xkey::rightAlt, true);
    tap(xkey::q);
    key(xkey::rightAlt, false);
    EXPECT_TRUE(windowSees(QStringLiteral("typed at")));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& altGr = detectors.at(ModifierKey::rightOption);
        return altGr.chorded && !altGr.isPressed();
    }));
    // An empty list proves something only now that the detector has read the chord to its end.
    EXPECT_TRUE(m_recorder.calls.isEmpty());

    // Held first: the recording is cancelled by the character, which reaches the window.
    m_seen.clear();
    key(xkey::rightAlt, true);
    ASSERT_TRUE(waitForCalls({"canStart", "start(false)"}));
    // On this policy another key cancels a running hold however late it comes, so the time spent
    // waiting for the start does not matter.
    tap(xkey::q);
    EXPECT_TRUE(waitForCalls({"canStart", "start(false)", "cancel"}));
    key(xkey::rightAlt, false);
    EXPECT_TRUE(windowSees(QStringLiteral("typed at")));
    // Letting go of a key whose recording was already cancelled must add no "stop" after the three
    // calls.
    EXPECT_EQ(m_recorder.calls.size(), 3);
}

// Grabs Alt-Space on the root window through the given connection. X refuses a second client the
// same key and modifiers, and XSync makes sure this grab is in place before the manager tries its
// own.
void grabOptionSpace(Display* x) {
    XGrabKey(x, xkey::space, Mod1Mask, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
}

TEST_F(LiveHotKeysTest, ACombinationAnotherProgramHoldsFailsTheTap) {
    // Another client takes Option-Space first.
    grabOptionSpace(m_x);
    m_manager->update(optionSpace, shiftCommandSpace);
    m_manager->start();
    // One refused combination fails the tap as a whole, although Shift-Command-Space was free to
    // take.
    EXPECT_FALSE(m_manager->hasTap());
    // Nothing of ours is left grabbed: Shift-Command-Space reaches the window.
    m_seen.clear();
    key(xkey::leftShift, true);
    key(xkey::leftSuper, true);
    tap(xkey::space);
    key(xkey::leftSuper, false);
    key(xkey::leftShift, false);
    EXPECT_TRUE(test::waitUntil([this] { return m_seen.contains(QStringLiteral("release 65")); }));
}

TEST_F(LiveHotKeysTest, AWorkspaceConnectionLeavesTheRefusedGrabSeen) {
    // The workspace's X connections open on the same process, after the keyboard's.
    platform::X11Workspace workspace(m_display);
    grabOptionSpace(m_x);
    m_manager->update(optionSpace, shiftCommandSpace);
    m_manager->start();
    EXPECT_FALSE(m_manager->hasTap());
}

} // namespace
} // namespace voxlet
