/*
 * Drives a real AppState against fakes: a loopback HTTP server, in-memory defaults, a hand-moved
 * clock and fake permission and keyboard sources. The fixture wires these into the state's
 * dependencies, and a test sets its fields, builds the state, usually runs startup() to its end,
 * then changes a fake or moves the clock. Results are read from the state itself, from the
 * server's request counts, from the fixture's counters and from the captured log lines. Auth
 * changes sent by the manager reach the state through the event loop, so tests wait or process
 * events before they look. Several tests destroy the state while a task is still running, to show
 * that the task can finish without it.
 */
#include "state/AppState.h"

#include "app/Log.h"
#include "app/PreferencesManager.h"
#include "audio/AudioRecorder.h"
#include "audio/RecordingsFolder.h"
#include "auth/TokenManager.h"
#include "permissions/CloudProcessingConsentStore.h"
#include "updates/UpdateChecker.h"

#include "support/AppStateBuilder.h"
#include "support/AuthFixture.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeKeyEventTap.h"
#include "support/FakeKeyState.h"
#include "support/FakeKeyboardLayout.h"
#include "support/FakePermissionProvider.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace voxlet {
namespace {

using namespace std::chrono_literals;

QJsonObject usageJson(double used) {
    // The remaining minutes are derived from a fixed limit of 30, so the default of 4 used minutes
    // gives 26 remaining.
    return QJsonObject{{"user_id", "u1"},
                       {"tier", "free"},
                       {"audio", QJsonObject{{"minutes_used_today", used},
                                             {"minutes_remaining", 30 - used},
                                             {"limit_minutes", 30},
                                             {"resets_at", "2025-01-02T00:00:00Z"}}}};
}

// Keeps only a reference to the list, which must outlive the indicator. The state gets the
// indicator, while the list stays in the fixture where a test can read it. The message style is
// ignored.
class RecordingIndicator final : public FloatingIndicator {
public:
    explicit RecordingIndicator(QStringList& shown) : m_shown(shown) {}
    void showMessage(const QString& text, FloatingIndicatorMessageStyle) override {
        m_shown.append(text);
    }

private:
    QStringList& m_shown;
};

// Each test calls makeState() itself, so it can store a session or change a field before the state
// is built. The callbacks given to the state capture the fixture; a state held as a local of the
// test body is gone before the fixture's members are.
class AppStateFixture : public test::AuthFixture {
protected:
    AppStateFixture() : AuthFixture(WithoutManager{}) {
        server.route("GET", "/api/v1/health", [](const test::RecordedRequest&) {
            return test::HttpResponse::json(200, QJsonObject{{"status", "ok"}});
        });
        server.route("POST", "/api/v1/warm", [](const test::RecordedRequest&) {
            return test::HttpResponse::json(200, QJsonObject{});
        });
        // The handler reads usedMinutes and usageDelayMs for each request, so a test can slow down
        // a later answer without setting the route again.
        server.route("GET", "/api/v1/usage", [this](const test::RecordedRequest&) {
            return test::HttpResponse::json(200, usageJson(usedMinutes)).delayed(usageDelayMs);
        });
    }

    // Builds the state but does not start it; tests that need the running services call startup()
    // afterwards. Most callbacks below read fixture fields when they are called, so changing a
    // field later changes what an already built state sees.
    std::unique_ptr<AppState> makeState() {
        AppState::Dependencies deps = test::AppStateBuilder{
            .defaults = defaults,
            .permissions = provider,
            .clock = clock,
            .buildEnvironment = build,
            .apiBase = server.baseUrl().toString() + QStringLiteral("api/"),
            .auth = authDependencies(),
            .hotKeyDevices = [this] {
                return HotKeyDevices{tap, events, keys, keyboardLayout};
            }}.dependencies();
        deps.isSessionAvailable = [this] { return sessionAvailable; };
        // Returning false means the updater declines. The state then falls back on its own update
        // checker, which the signed-out startup test checks through isScheduled().
        deps.startUpdater = [this](AppState&) {
            ++updaterStarts;
            return false;
        };
        // The fetch throws at once, so a scheduled check ends in a failure and never leaves the
        // machine.
        deps.makeUpdateChecker = [this] {
            return std::make_unique<UpdateChecker>(
                []() -> QCoro::Task<UpdateInfo> { throw std::runtime_error("offline"); },
                std::nullopt, defaults, clock);
        };
        deps.loginItemEnabled = [this] { return loginItem; };
        deps.makeFloatingIndicator = [this] { return std::make_unique<RecordingIndicator>(shown); };
        // Counts the calls in place of opening a realtime session. A test that needs a real
        // pre-warm calls the realtime stream service of the recording controller directly.
        deps.realtimePreWarm = [this](std::optional<QString>, QStringList) { ++preWarms; };
        deps.recordingEnvironment = [this](AppState&) {
            RecordingControllerEnvironment environment;
            environment.defaults = defaults;
            environment.clock = clock;
            environment.notifications = &notifications;
            // The recorder runs on a fake engine and is given the temporary folder, so no
            // microphone is needed. The counter shows how early the state asks for a recorder.
            environment.makeAudioRecorder = [this] {
                ++recordersMade;
                return std::make_unique<AudioRecorder>(
                    std::make_shared<test::FakeAudioEngine>(notifications), notifications,
                    RecordingsFolder(recordings.path()), clock);
            };
            return environment;
        };
        // The requested value is ignored: a success leaves loginItem as it was, and a failure is
        // an exception, whose text ends up in the log.
        deps.setLaunchAtLogin = [this](bool) {
            if (loginItemChangeFails)
                throw std::runtime_error("refused");
        };
        return std::make_unique<AppState>(std::move(deps));
    }

    // A session that is valid for another hour.
    void storeSession() { AuthFixture::storeSession(now() + 3600); }

    // Counts log lines equal to the whole text, so a message must be given in full. Where a part
    // is enough, tests use filter() instead, which matches substrings.
    int count(const QString& text) const { return int(logs.texts().count(text)); }

    // The fakes are shared with the state, so a change made here after makeState() is what the
    // state reads next.
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    std::shared_ptr<test::FakePermissionProvider> provider =
        std::make_shared<test::FakePermissionProvider>();
    std::shared_ptr<test::FakeKeyEventTap> tap = std::make_shared<test::FakeKeyEventTap>();
    std::shared_ptr<test::FakeKeyEventSource> events = std::make_shared<test::FakeKeyEventSource>();
    std::shared_ptr<test::FakeKeyState> keys = std::make_shared<test::FakeKeyState>();
    std::shared_ptr<test::FakeKeyboardLayout> keyboardLayout =
        std::make_shared<test::FakeKeyboardLayout>();
    QTemporaryDir recordings;
    platform::NotificationCenter notifications;
    QStringList shown;
    int preWarms = 0;
    int recordersMade = 0;
    // Handed over inside makeState(), so a test sets its flags before that call.
    BuildEnvironment build;
    // False stands for a locked screen or another session in front; permissions are then not read.
    bool sessionAvailable = true;
    bool loginItem = true;
    bool loginItemChangeFails = false;
    int updaterStarts = 0;
    double usedMinutes = 4;
    int usageDelayMs = 0;
};

// With no stored session, startup must still arm the hot keys, the updater and the permission
// watch, but must not ask for usage or start the token timer.
TEST_F(AppStateFixture, StartupSignedOutStartsTheSharedServicesOnly) {
    auto state = makeState();
    test::runTask(state->startup());

    EXPECT_EQ(state->authState(), AuthState::unauthenticated());
    EXPECT_FALSE(state->hasTokenRefreshTimer());
    EXPECT_EQ(server.requestCount("/api/v1/usage"), 0);
    EXPECT_FALSE(state->usageData());
    EXPECT_TRUE(state->hostSelector().isArmed());
    EXPECT_TRUE(state->hotKeyManager().isRegistered());
    EXPECT_EQ(updaterStarts, 1);
    EXPECT_TRUE(state->updateChecker().isScheduled()); // the updater declined
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("voxlet_launch_at_login")));
    EXPECT_TRUE(state->isWatchingPermissions());
    EXPECT_TRUE(state->hasCompletedInitialPermissionFlow());
    EXPECT_EQ(count("Token refresh timer started (5 min interval)"), 0);
    EXPECT_EQ(recordersMade, 1); // made ahead of the first dictation
    // The pair is logged once, at construction; later refreshes of the same pair stay quiet.
    EXPECT_EQ(count("Permissions refreshed (app-state-init) | microphone=true accessibility=true"),
              1);
    // The substring filter catches a refresh logged under any reason, so a size of one proves that
    // startup added no second line.
    EXPECT_EQ(logs.texts("Permissions").filter("Permissions refreshed").size(), 1);
}

TEST_F(AppStateFixture, StartupSignedInStartsTheSignedInServicesInOrder) {
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());

    ASSERT_TRUE(state->authState().isAuthenticated());
    EXPECT_TRUE(state->hasTokenRefreshTimer());
    ASSERT_TRUE(state->usageData());
    EXPECT_EQ(state->usageData()->minutesUsedToday, 4);
    EXPECT_TRUE(server.waitForRequests(1));
    const QStringList texts = logs.texts();
    // indexOf gives -1 for a missing line, which would pass the order check below by mistake;
    // hence both positions are asserted first.
    const auto timer = texts.indexOf("Token refresh timer started (5 min interval)");
    // This overload matches the pattern against the whole line, so the trailing .* is needed to
    // allow for the rest of the message.
    const auto hotKeys = texts.indexOf(QRegularExpression("GlobalHotKeyManager: started.*"));
    ASSERT_GE(timer, 0);
    ASSERT_GE(hotKeys, 0);
    EXPECT_LT(timer, hotKeys);
    EXPECT_EQ(count("Token refresh timer started (5 min interval)"), 1);

    // The mirror's later copy of the same state is ignored: no second timer start.
    QCoreApplication::processEvents();
    EXPECT_EQ(count("Token refresh timer started (5 min interval)"), 1);
}

// The signals are emitted on the manager by hand, to send states that a normal sign-in would not
// produce in this order.
TEST_F(AppStateFixture, OnlyUnauthenticatedStopsTheTokenTimer) {
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());
    ASSERT_TRUE(state->hasTokenRefreshTimer());
    AuthManager& auth = state->authManager();

    emit auth.authStateChanged(state->authState()); // repeated: ignored
    emit auth.authStateChanged(AuthState::error("x"));
    emit auth.authStateChanged(AuthState::loading());
    // The changes arrive in the order they were sent, so once loading is seen the repeated state
    // and the error have been handled too. The timer checks that follow therefore cover all three.
    ASSERT_TRUE(test::waitUntil([&] { return state->authState() == AuthState::loading(); }));
    EXPECT_TRUE(state->hasTokenRefreshTimer());
    EXPECT_EQ(count("Token refresh timer started (5 min interval)"), 1);

    emit auth.authStateChanged(AuthState::unauthenticated());
    ASSERT_TRUE(test::waitUntil([&] { return !state->hasTokenRefreshTimer(); }));
    EXPECT_EQ(count("Token refresh timer invalidated"), 1);
}

// Guards against a stale change: the signal is sent first but delivered last, and without
// protection it would sign the user out again right after a view signed them in.
TEST_F(AppStateFixture, AManagerChangeSentBeforeAViewsSignInNeverUndoesIt) {
    auto state = makeState();
    AuthManager& auth = state->authManager();
    emit auth.authStateChanged(AuthState::unauthenticated()); // still queued for the mirror
    const AuthState signedIn = AuthState::authenticated({"u2", "bo@example.com", std::nullopt});
    state->setAuthState(signedIn);
    // Delivers the queued unauthenticated change, which must now be dropped because the view's
    // value is newer.
    QCoreApplication::processEvents();
    EXPECT_EQ(state->authState(), signedIn);

    // What the manager sends afterwards still counts.
    emit auth.authStateChanged(AuthState::unauthenticated());
    ASSERT_TRUE(
        test::waitUntil([&] { return state->authState() == AuthState::unauthenticated(); }));
}

// Covers two ways out, a sign-out set by a view and one reported by the manager. Both must clear
// the state's figures and the cache, since either one could show the old account's usage to the
// next.
TEST_F(AppStateFixture, EverySignOutLeavesNoUsageFigures) {
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());
    ASSERT_TRUE(state->usageData());
    ASSERT_TRUE(state->usageCacheManager().cachedUsage());

    // A view's sign-out: the mirror's later equal value changes nothing more.
    state->setAuthState(AuthState::unauthenticated());
    EXPECT_FALSE(state->usageData());
    EXPECT_FALSE(state->usageCacheManager().cachedUsage());

    // A refresh begun for the previous account stores nothing once it answers.
    state->setAuthState(AuthState::authenticated({"u2", "bo@example.com", std::nullopt}));
    // Holds the answer back long enough for the sign-out below to be handled while the refresh is
    // still waiting.
    usageDelayMs = 200;
    // Counted first: the request may arrive before the next line runs.
    const int before = server.requestCount();
    auto refresh = state->refreshUsage();
    ASSERT_TRUE(server.waitForRequests(before + 1));
    emit state->authManager().authStateChanged(AuthState::unauthenticated()); // refused refresh
    ASSERT_TRUE(
        test::waitUntil([&] { return state->authState() == AuthState::unauthenticated(); }));
    // The refresh must finish before the checks; while it is pending, empty figures would prove
    // nothing.
    test::runTask(std::move(refresh));
    EXPECT_FALSE(state->usageData());
    EXPECT_FALSE(state->usageCacheManager().cachedUsage());
}

// Nothing is expected after the state is gone: the test passes when the refresh runs to its end
// without touching the destroyed object.
TEST_F(AppStateFixture, AUsageRefreshOutlivesItsState) {
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());
    clock->advance(60s); // past the cache's freshness
    usageDelayMs = 100;
    const int before = server.requestCount("/api/v1/usage");
    auto refresh = state->refreshUsage();
    // The state may be destroyed only once the request is under way; otherwise the refresh would
    // not be caught in the middle.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("/api/v1/usage") > before; }));
    state.reset();
    test::runTask(std::move(refresh));
}

TEST_F(AppStateFixture, TheViewsSignOutEndsTheSessionAndOutlivesItsState) {
    // The delay of 100 ms leaves time to destroy the state in the second half while the logout is
    // still unanswered.
    server.route("POST", "/auth/v1/logout", [](const test::RecordedRequest&) {
        return test::HttpResponse::json(204, QByteArray()).delayed(100);
    });
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());
    ASSERT_TRUE(state->hasTokenRefreshTimer());
    // signOutFromViews is static and takes a pointer, so the call does not depend on the state
    // living until the task ends.
    test::runTask(AppState::signOutFromViews(state.get()));
    EXPECT_EQ(state->authState(), AuthState::unauthenticated());
    EXPECT_FALSE(state->hasTokenRefreshTimer());
    EXPECT_EQ(server.requestCount("/auth/v1/logout"), 1);
    EXPECT_TRUE(store->items(TokenManager::credentialService).isEmpty());

    storeSession();
    test::runTask(state->authManager().restoreSession());
    auto signOut = AppState::signOutFromViews(state.get());
    // Request counts add up over the whole test: the first sign-out made one logout, so the second
    // one brings the count to 2.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("/auth/v1/logout") == 2; }));
    state.reset();
    test::runTask(std::move(signOut));
}

// The cancel request carries the user's access token, so it has to go out before the logout
// removes that token. Three sign-outs are tried: with a quick backend, with a slow one, and with
// the state destroyed during the wait.
TEST_F(AppStateFixture, TheViewsSignOutCancelsThePreWarmedSessionWhileTheTokenIsStored) {
    const QString cancelPath = QStringLiteral("/api/v1/transcribe/realtime/cancel");
    const QString logoutPath = QStringLiteral("/auth/v1/logout");
    server.route("POST", "/api/v1/transcribe/realtime/start", [](const test::RecordedRequest&) {
        return test::HttpResponse::json(200, QJsonObject{{"session_id", "s-1"},
                                                         {"status", "ready"},
                                                         {"provider", "soniox"},
                                                         {"model", "rt-2"},
                                                         {"init_ms", 240},
                                                         {"expires_at", "x"}});
    });
    // A slow backend answers long after the test has looked at the sign-out.
    std::atomic<bool> backendSlow = false;
    // The flag is captured by reference and read for each cancel, so the test can switch between
    // quick and slow answers. It is atomic because the handler reads it while the test body writes
    // it.
    server.route("POST", cancelPath, [&backendSlow](const test::RecordedRequest&) {
        const auto answer = test::HttpResponse::json(200, QJsonObject{{"success", true}});
        return backendSlow ? answer.delayed(1000) : answer;
    });
    server.route("POST", logoutPath, [](const test::RecordedRequest&) {
        return test::HttpResponse::json(204, QByteArray());
    });
    // Records consent in its current version before the state is built, so that the pre-warm is
    // made as for a user who has agreed.
    defaults->set(CloudProcessingConsentStore::versionKey,
                  CloudProcessingConsentStore::currentVersion);
    storeSession();
    auto state = makeState();
    test::runTask(state->startup());
    // Pre-warms a session and waits until the service has logged it as stored. The log keeps
    // growing, so the wait compares with the count taken just before; a plain search would be
    // satisfied by the line of an earlier call.
    const auto preWarmAndStore = [&] {
        const auto stored = [&] {
            return logs.texts("API").filter("Pre-warmed realtime session: ").size();
        };
        const qsizetype before = stored();
        state->recordingController().realtimeStreamService().preWarm(std::nullopt, {});
        return test::waitUntil([&] { return stored() > before; });
    };

    ASSERT_TRUE(preWarmAndStore());
    test::runTask(AppState::signOutFromViews(state.get()));
    // Keeps the cancel and logout requests alone, in order of arrival, so the usage and warm-up
    // traffic cannot disturb the comparison.
    QStringList order;
    for (const test::RecordedRequest& request : server.requests())
        if (request.path == cancelPath || request.path == logoutPath)
            order.append(request.path);
    EXPECT_EQ(order, (QStringList{cancelPath, logoutPath}));
    // The bearer token shows that the session's credentials were still in place when the cancel
    // was sent.
    EXPECT_EQ(server.requests(cancelPath).first().header("authorization"), "Bearer access-1");
    EXPECT_TRUE(logs.contains("Realtime session cancelled: s-1"));
    EXPECT_EQ(state->authState(), AuthState::unauthenticated());

    // A backend that does not answer holds the sign-out up for the limit only.
    storeSession();
    // Signs the same state in again from the session just stored, so the next sign-out has
    // something to end.
    test::runTask(state->authManager().restoreSession());
    ASSERT_TRUE(preWarmAndStore());
    backendSlow = true;
    auto signOut = AppState::signOutFromViews(state.get());
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount(cancelPath) == 2; }));
    EXPECT_EQ(server.requests(cancelPath).last().header("authorization"), "Bearer access-1");
    // Checks the limit from both sides. One millisecond short of it the sign-out still waits and
    // the logout count stays at 1; the last millisecond releases it and the count becomes 2. The
    // fake clock decides this, not the backend's real delay of 1000 ms.
    clock->advance(AppState::signOutCancelLimit - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(signOut.isReady());
    EXPECT_EQ(server.requestCount(logoutPath), 1);
    clock->advance(1ms);
    test::runTask(std::move(signOut));
    EXPECT_EQ(server.requestCount(logoutPath), 2);
    EXPECT_TRUE(store->items(TokenManager::credentialService).isEmpty());

    // The state may go while the sign-out waits on the cancel.
    storeSession();
    test::runTask(state->authManager().restoreSession());
    backendSlow = false;
    ASSERT_TRUE(preWarmAndStore());
    backendSlow = true;
    auto leaving = AppState::signOutFromViews(state.get());
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount(cancelPath) == 3; }));
    // The sign-out is now waiting on the cancel, and the limit passes only after the state is
    // gone.
    state.reset();
    clock->advance(AppState::signOutCancelLimit);
    test::runTask(std::move(leaving));
    // Still 2, so the third sign-out ended without sending a logout once its state was destroyed.
    EXPECT_EQ(server.requestCount(logoutPath), 2);

    // The two slow cancels still end, after the sign-outs they held up.
    EXPECT_TRUE(test::waitUntil(
        [&] { return logs.texts().filter("Realtime session cancelled: s-1").size() == 3; }));
}

// Startup is stopped at its usage request, the point where it waits for the network, and must then
// end without the state.
TEST_F(AppStateFixture, AStartupOutlivesItsState) {
    storeSession();
    usageDelayMs = 100;
    auto state = makeState();
    auto startup = state->startup();
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount("/api/v1/usage") > 0; }));
    state.reset();
    test::runTask(std::move(startup));
}

TEST_F(AppStateFixture, TheWatchLogsOnlyChangesAndTracksLossAndReturn) {
    auto state = makeState();
    test::runTask(state->startup());
    // Drops the lines written by startup, so that the checks below see the watch alone.
    logs.clear();
    for (int tick = 0; tick < 5; ++tick)
        clock->advance(3s);
    EXPECT_TRUE(logs.texts("Permissions").isEmpty());

    // Two ticks follow this change but one line is expected: the second tick finds the same value
    // and stays quiet.
    provider->accessibility = false;
    clock->advance(3s);
    clock->advance(3s);
    EXPECT_EQ(count("Permission lost: accessibility"), 1);
    EXPECT_EQ(state->permissionAlerts(), QList<PermissionKind>{PermissionKind::accessibility});
    EXPECT_EQ(count("Permissions refreshed (permission-watch) | microphone=true "
                    "accessibility=false"),
              1);

    // Locked: nothing is read, the flags and alerts keep their values.
    QLoggingCategory::setFilterRules(Logger::subsystem() +
                                     QStringLiteral(".Permissions.debug=true"));
    // The permission is granted again behind the lock. The state must go on reporting it as lost,
    // because nothing may be read until the session is back.
    sessionAvailable = false;
    provider->accessibility = true;
    clock->advance(3s);
    EXPECT_EQ(count("Permissions not read (permission-watch): the screen is locked or another "
                    "session is in front"),
              1);
    EXPECT_FALSE(state->hasAccessibilityPermission());
    EXPECT_FALSE(state->permissionAlerts().isEmpty());

    // Filter rules apply to the whole process, so they are reset here to keep debug lines out of
    // later tests.
    QLoggingCategory::setFilterRules(QString());
    sessionAvailable = true;
    clock->advance(3s);
    EXPECT_EQ(count("Permission back: accessibility"), 1);
    EXPECT_TRUE(state->permissionAlerts().isEmpty());
}

// When the provider can announce changes, the watch does without its timer. The timer comes back
// for what no signal will report, such as the end of a locked session, and goes away again after
// that.
TEST_F(AppStateFixture, AWatchWithChangeSignalsReadsOnEachSignalAndPollsOnlyWhatNoSignalTells) {
    provider->signalsChanges = true;
    auto state = makeState();
    test::runTask(state->startup());
    ASSERT_TRUE(provider->isWatched());
    EXPECT_FALSE(state->hasPermissionWatchTimer());
    // Startup has already read the permissions, so the checks compare with this number and not
    // with zero.
    const int reads = provider->reads;
    clock->advance(60s);
    EXPECT_EQ(provider->reads, reads) << "nothing is read while nothing changes";

    // A change is read once, however many signals announce it.
    logs.clear();
    provider->accessibility = false;
    provider->signalChange();
    provider->signalChange();
    ASSERT_TRUE(test::waitUntil([&] { return count("Permission lost: accessibility") == 1; }));
    // Gives the second signal its chance to cause a read, so that the exact count of one more read
    // means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(provider->reads, reads + 1);
    EXPECT_EQ(state->permissionAlerts(), QList<PermissionKind>{PermissionKind::accessibility});
    EXPECT_EQ(count("Permissions refreshed (permission-watch) | microphone=true "
                    "accessibility=false"),
              1);

    // A change while the session is away is read by the ticks once it is back.
    sessionAvailable = false;
    provider->accessibility = true;
    // The signal arrives while reading is not allowed. The state cannot act on it, so it starts
    // the timer to try again later.
    provider->signalChange();
    ASSERT_TRUE(test::waitUntil([&] { return state->hasPermissionWatchTimer(); }));
    clock->advance(3s);
    EXPECT_FALSE(state->hasAccessibilityPermission());
    sessionAvailable = true;
    clock->advance(3s);
    EXPECT_EQ(count("Permission back: accessibility"), 1);
    // The change has been read, so polling stops and the watch relies on signals once more.
    EXPECT_FALSE(state->hasPermissionWatchTimer());

    state->stopPermissionWatch();
    EXPECT_FALSE(provider->isWatched());
}

// A refused tap sends no signal when it could succeed, so the timer must run even though the
// provider announces permission changes.
TEST_F(AppStateFixture, AFailedHotKeyTapIsRetriedByTheWatchsTicks) {
    provider->signalsChanges = true;
    tap->refuse = true;
    auto state = makeState();
    state->hotKeyManager().isAccessibilityGranted = [] { return true; }; // no X server here
    // Gives the manager a key chord to listen for before startup makes its first attempt to
    // install the tap.
    state->saveTrigger(ShortcutTrigger::chord(KeyChord::shiftCommandSpace()),
                       ShortcutAction::toggle);
    test::runTask(state->startup());
    ASSERT_GT(tap->failedInstalls, 0);
    EXPECT_TRUE(state->hasPermissionWatchTimer());

    tap->refuse = false;
    // One retry interval is enough: the tap is now accepted, a single install is recorded and the
    // timer has no more reason to run.
    clock->advance(GlobalHotKeyManager::tapRetryInterval);
    EXPECT_EQ(tap->installs.size(), 1);
    EXPECT_FALSE(state->hasPermissionWatchTimer());
}

TEST_F(AppStateFixture, TryAgainRerunsStartupWithOneWatchTimer) {
    auto state = makeState();
    test::runTask(state->startup());
    test::runTask(state->startup());
    EXPECT_EQ(count("Permissions refreshed (initialize) | microphone=true accessibility=true"), 0);
    const int reads = provider->reads;
    clock->advance(3s);
    // One tick adds one read. A timer left over from the first startup would have made it two.
    EXPECT_EQ(provider->reads, reads + 1);
}

// The defaults remember both permissions as granted while the provider now refuses them, so
// startup sees two losses and raises two alerts.
TEST_F(AppStateFixture, DismissForgetsEveryKindOfTheBanner) {
    defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::microphone), true);
    defaults->set(UserDefaultsPermissionMemory::key(PermissionKind::accessibility), true);
    provider->microphone = MicrophoneAuthorization::denied;
    provider->accessibility = false;
    auto state = makeState();
    test::runTask(state->startup());
    ASSERT_EQ(state->permissionAlerts().size(), 2);
    state->dismissPermissionAlerts(state->permissionAlerts());
    EXPECT_TRUE(state->permissionAlerts().isEmpty());
    // The permissions are still missing at this tick. The alerts must stay away because dismissing
    // them also forgot that they had been granted.
    clock->advance(3s);
    EXPECT_TRUE(state->permissionAlerts().isEmpty());
}

// The clear is timed from the first error: shown at 0 s and 1 s, both are gone at 3 s. The step to
// 4 s shows that nothing returns afterwards.
TEST_F(AppStateFixture, AnErrorClearsThreeSecondsAfterItWasShown) {
    auto state = makeState();
    state->showError("first");
    clock->advance(1s);
    state->showError("second");
    EXPECT_EQ(shown, (QStringList{"first", "second"}));
    clock->advance(2s);
    EXPECT_FALSE(state->errorMessage());
    clock->advance(1s);
    EXPECT_FALSE(state->errorMessage());
}

// The message and the stored value must follow loginItemEnabled, which is false here, and not the
// value the reset tried to set.
TEST_F(AppStateFixture, AFailedLoginItemResetKeepsTheRealStatus) {
    auto state = makeState();
    loginItemChangeFails = true;
    loginItem = false;
    const qint64 revision = state->settingsRevision();
    EXPECT_EQ(state->resetAllSettings(),
              QStringLiteral("Couldn't reset Launch at Login. It remains disabled."));
    EXPECT_EQ(defaults->object("voxlet_launch_at_login"), QVariant(false));
    // The revision rises although one part of the reset failed, since the other settings and the
    // stored status may have changed.
    EXPECT_EQ(state->settingsRevision(), revision + 1);
    EXPECT_EQ(count("Failed to reset launch-at-login setting: refused"), 1);

    loginItemChangeFails = false;
    EXPECT_EQ(state->resetAllSettings(), std::nullopt);
}

// Three calls are made: signed out, signed in with local processing, and signed in with the
// subscription mode. The last alone reaches the callback, so the counter goes 0, 0, 1.
TEST_F(AppStateFixture, PreWarmingNeedsASignedInCloudSession) {
    build.localRuntimesBundled = true;
    auto state = makeState();
    state->preWarmRealtimeSession();
    EXPECT_EQ(preWarms, 0);
    state->setAuthState(AuthState::authenticated({"u1", "ann@example.com", std::nullopt}));
    defaults->set(prefs::processingMode, QStringLiteral("local"));
    state->preWarmRealtimeSession();
    EXPECT_EQ(preWarms, 0);
    defaults->set(prefs::processingMode, QStringLiteral("subscription"));
    state->preWarmRealtimeSession();
    EXPECT_EQ(preWarms, 1);
}

TEST_F(AppStateFixture, SavingATriggerStoresItAndBumpsTheRevision) {
    auto state = makeState();
    state->saveTrigger(ShortcutTrigger::off(), ShortcutAction::toggle);
    EXPECT_EQ(defaults->string(prefs::toggleTrigger), QStringLiteral("off"));
    // The running hot key manager has to take over the new trigger at once, not just the stored
    // preference.
    EXPECT_EQ(state->hotKeyManager().toggleTrigger(), ShortcutTrigger::off());
    EXPECT_EQ(state->settingsRevision(), 1);
}

// A default is worked out from the layout and never stored, so it can change with the layout; a
// saved trigger no longer moves.
TEST_F(AppStateFixture, TheDefaultKeyFollowsTheKeyboardLayoutAndAChosenKeyStays) {
    const auto key = [](ModifierKey k) { return ShortcutTrigger::key(k); };
    // Set before the state is built, so the first default is already chosen for this layout.
    keyboardLayout->symbols = test::layouts::altGr();
    auto state = makeState();
    GlobalHotKeyManager& hotKeys = state->hotKeyManager();
    EXPECT_EQ(state->preferencesManager().trigger(ShortcutAction::pushToTalk),
              key(ModifierKey::rightControl));
    EXPECT_EQ(hotKeys.pushToTalkTrigger(), key(ModifierKey::rightControl));
    EXPECT_EQ(hotKeys.toggleTrigger(), key(ModifierKey::rightControl));
    EXPECT_FALSE(defaults->string(prefs::pushToTalkTrigger)); // a default, not a write

    keyboardLayout->change(test::layouts::us());
    EXPECT_EQ(hotKeys.pushToTalkTrigger(), key(ModifierKey::rightOption));
    EXPECT_EQ(state->settingsRevision(), 1);

    // Saves the same key that the default gives at this moment. The value does not change, but it
    // now counts as chosen.
    state->saveTrigger(key(ModifierKey::rightOption), ShortcutAction::pushToTalk);
    keyboardLayout->change(test::layouts::altGr());
    EXPECT_EQ(hotKeys.pushToTalkTrigger(), key(ModifierKey::rightOption));
    EXPECT_EQ(hotKeys.toggleTrigger(), key(ModifierKey::rightControl));
    // The revision counts both layout changes and the save: 1 after the switch to US, 2 after the
    // save, 3 after the switch back.
    EXPECT_EQ(state->settingsRevision(), 3);
}

} // namespace
} // namespace voxlet
