// The hot keys over a live X server in front of the whole dictation road and the loopback
// backend: what a key typed with the push-to-talk key, and a quick tap of it, send. Layouts are
// loaded into the test's own Xvfb with setxkbmap and read back (support/XkbLayout.h).

#include "DictationFixture.h"

#include "hotkeys/GlobalHotKeyManager.h"
#include "support/LiveKeyboardDesktop.h"
#include "support/XkbLayout.h"

using namespace voxlet;
using namespace voxlet::test;

namespace {

namespace xkey = test::xkey;

class LiveHotKeyDictationTest : public DictationFixture {
protected:
    void SetUp() override {
        if (const QString problem = desktop.start(QStringLiteral(KEY_EVENT_WINDOW));
            !problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        // Keys held in real time: the controller and the hot keys run on the system clock.
        dictationClock = platform::Clock::system();
        makeController();
        devices = HotKeyDevices::live(desktop.display(), dictationClock);
        hotKeys = std::make_unique<GlobalHotKeyManager>(
            [this]() -> RecordingControls* { return controller.get(); }, devices, dictationClock);
        hotKeys->isAccessibilityGranted = [] { return true; };
        hotKeys->isSessionAvailable = [] { return true; };
    }

    void TearDown() override {
        hotKeys.reset();
        devices = {};
        desktop.stop();
    }

    void loadLayout(const QString& layout, ModifierKey defaultKey) {
        const QString display = QString::fromLatin1(desktop.display());
        ASSERT_TRUE(loadXkbLayout(display, layout)) << currentXkbSymbols(display).toStdString();
        ASSERT_TRUE(waitUntil([&] { return hotKeys->layout().defaultKey() == defaultKey; }))
            << layout.toStdString();
    }

    // Long enough for a request sent already to have reached the backend: true when none did.
    bool backendGotNothing() {
        return !primary.waitForRequests(1, 600) && fallback.requestCount() == 0;
    }
    QString requestsSeen() const {
        QStringList paths;
        for (const RecordedRequest& request : primary.requests())
            paths << request.path;
        return paths.join(QLatin1Char(' '));
    }

    // Holds `key` until the speech has played and at least `ms` have passed, then lets go and
    // waits for the text.
    void dictateWith(unsigned key, int ms) {
        desktop.key(key, true);
        ASSERT_TRUE(waitUntil([&] { return controller->isRecording(); }));
        LiveKeyboardDesktop::holdFor(ms);
        ASSERT_TRUE(engine->waitUntilPlayed(10000));
        desktop.key(key, false);
        ASSERT_TRUE(waitUntil([&] { return !controller->isRecording(); }));
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(pasteboard->string(), "Hello there, world.");
    }

    LiveKeyboardDesktop desktop;
    HotKeyDevices devices;
    std::unique_ptr<GlobalHotKeyManager> hotKeys;
};

TEST_F(LiveHotKeyDictationTest, OnGermanAltGrTypesItsCharacterAndSendsNothing) {
    loadLayout(QStringLiteral("de"), ModifierKey::rightControl);

    // The layout's default key, Right Ctrl, for both actions: AltGr+Q is the window's.
    const auto rightControl = ShortcutTrigger::key(ModifierKey::rightControl);
    hotKeys->update(rightControl, rightControl);
    hotKeys->start();
    desktop.seen().clear();
    desktop.key(xkey::rightAlt, true);
    desktop.tap(xkey::q);
    desktop.key(xkey::rightAlt, false);
    EXPECT_TRUE(desktop.windowSees(QStringLiteral("typed at")));

    // AltGr chosen for push to talk: held a moment before Q, it records until Q comes.
    const auto rightAlt = ShortcutTrigger::key(ModifierKey::rightOption);
    hotKeys->update(rightAlt, rightControl);
    desktop.seen().clear();
    desktop.key(xkey::rightAlt, true);
    ASSERT_TRUE(waitUntil([&] { return controller->isRecording(); }));
    desktop.tap(xkey::q);
    EXPECT_TRUE(waitUntil([&] { return !controller->isRecording(); }));
    desktop.key(xkey::rightAlt, false);
    EXPECT_TRUE(desktop.windowSees(QStringLiteral("typed at")));

    EXPECT_TRUE(backendGotNothing()) << requestsSeen().toStdString();
    EXPECT_FALSE(appState->states.contains(RecordingState::processing()));

    // Right Ctrl, the layout's default, dictates.
    hotKeys->update(rightControl, rightControl);
    dictateWith(xkey::rightControl, 500);
    EXPECT_EQ(primary.requestCount(startPath), 1);
}

TEST_F(LiveHotKeyDictationTest, OnUsQuickTapsAndAChordSendNothingAndAHoldDictates) {
    loadLayout(QStringLiteral("us"), ModifierKey::rightOption);
    hotKeys->update(ShortcutTrigger::key(ModifierKey::rightOption),
                    ShortcutTrigger::key(ModifierKey::rightControl));
    hotKeys->start();

    // Four 60 ms taps of Right Alt.
    for (int i = 0; i < 4; ++i) {
        desktop.key(xkey::rightAlt, true);
        LiveKeyboardDesktop::holdFor(60);
        desktop.key(xkey::rightAlt, false);
        LiveKeyboardDesktop::holdFor(150);
    }
    // Right Alt joined by K 100 ms after key-down.
    desktop.seen().clear();
    desktop.key(xkey::rightAlt, true);
    LiveKeyboardDesktop::holdFor(100);
    desktop.tap(xkey::k);
    desktop.key(xkey::rightAlt, false);
    EXPECT_TRUE(waitUntil([&] { return !controller->isRecording(); }));
    EXPECT_TRUE(desktop.windowSees(QStringLiteral("typed k")));

    EXPECT_TRUE(backendGotNothing()) << requestsSeen().toStdString();
    EXPECT_EQ(appState->states.count(RecordingState::recording()), 5);
    EXPECT_FALSE(appState->states.contains(RecordingState::processing()));

    dictateWith(xkey::rightAlt, 500);
    EXPECT_EQ(primary.requestCount(startPath), 1);
}

} // namespace
