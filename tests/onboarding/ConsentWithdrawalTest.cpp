// Withdrawing consent in the data-privacy window, end to end: the realtime service talks to a
// loopback backend and holds a pre-warmed session; the window, the coordinator and the real
// recording controller do the rest.
#include "backend/BackendTestSupport.h"
#include "permissions/CloudConsentModel.h"
#include "onboarding/CloudConsentWindowController.h"
#include "onboarding/OnboardingCoordinator.h"
#include "realtime/RealtimeStreamService.h"
#include "realtime/RealtimeTestSupport.h"

#include "support/AppStateFixture.h"
#include "support/FakeAppFocus.h"
#include "support/FakeDesktop.h"
#include "support/FakeSystemInfo.h"
#include "support/LogCapture.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// Follows one withdrawal of consent from the click on its button to the cancel request at the
// backend, then checks that further cloud work is held back. The constructor wires loopback
// routes, API client and realtime service together, and startCoordinator() links the coordinator
// to that service through a callback. The consent model, the service and the recording controller
// work over the same defaults, which is how a withdrawal in the window reaches the other two.
// Consent has to be granted before the pre-warm, and the coordinator started before a notification
// is posted.
class ConsentWithdrawalTest : public test::AppStateFixture {
protected:
    ConsentWithdrawalTest() {
        // The recording controller over this test's store and clock, off the desktop.
        adjust = [this](AppState::Dependencies& deps) {
            deps.recordingEnvironment = [this](AppState&) {
                RecordingControllerEnvironment environment;
                environment.defaults = defaults;
                environment.clock = clock;
                environment.notifications = &platform::NotificationCenter::defaultCenter();
                environment.workspace = std::make_shared<test::FakeWorkspace>();
                return environment;
            };
        };
        // The counter is raised before it is formatted, so the first session is "s-1" and a second
        // one would be "s-2". The test relies on this to tell which session was cancelled.
        backend.route("POST", test::startPath, [this](const auto&) {
            return test::HttpResponse::json(
                200, test::sessionJson(QStringLiteral("s-%1").arg(++started)));
        });
        backend.route("POST", test::cancelPath, [](const auto&) {
            return test::HttpResponse::json(200, QJsonObject{{"success", true}});
        });
        selector = std::make_shared<ApiHostSelector>(
            backend.baseUrl().toString(), backend.baseUrl().toString(), defaults,
            [this] { return clock->now(); }, ApiHostSelector::liveFetch());
        client = std::make_unique<APIClient>(
            tokens.source(), selector,
            ClientIdentity{QStringLiteral("macos"), QStringLiteral("1.2.3"),
                           QStringLiteral("Test Machine"), QStringLiteral("6.1.0")},
            clock, [] { return std::chrono::nanoseconds(std::chrono::hours(1)); });
        RealtimeStreamService::Dependencies deps;
        // Built over the fixture's defaults, so the service sees the grant and the withdrawal that
        // the test makes through the consent model.
        deps.consent = CloudProcessingConsentStore(defaults);
        deps.clock = clock;
        deps.preferredLanguages = [] { return QStringList{QStringLiteral("en-US")}; };
        realtime = RealtimeStreamService::create(*client, std::move(deps));
    }
    // The coordinator goes first, while the members its callbacks and pointers refer to still
    // exist. No event loop runs here, so deferred deletions are flushed by hand; otherwise widgets
    // could linger into the next test.
    ~ConsentWithdrawalTest() override {
        coordinator.reset();
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startCoordinator() {
        OnboardingCoordinator::Environment environment;
        environment.clock = clock;
        environment.systemInfo = &systemInfo;
        environment.windows = {std::make_shared<test::FakeWorkspace>(),
                               std::make_shared<test::FakeAppFocus>()};
        // A weak reference keeps the callback from extending the service's life; once the service
        // is gone, the call does nothing.
        std::weak_ptr<RealtimeStreamService> service = realtime;
        environment.invalidatePreWarmedSession = [service] {
            if (const auto live = service.lock())
                live->invalidatePreWarmedSession();
        };
        coordinator = std::make_unique<OnboardingCoordinator>(
            appState(), consent, [] {}, [] {}, environment);
        // Marks the welcome as already shown. This has to come before start(), or the welcome
        // window could open during the test.
        defaults->set(OnboardingCoordinator::welcomeShownVersionKey, qint64(1));
        coordinator->start(defaults);
    }
    // Finds a button by object name, skipping hidden ones, and returns null if none is left. The
    // window must already exist, since its pointer is used unchecked.
    QPushButton* button(const QString& name) {
        QCoreApplication::processEvents();
        for (QPushButton* candidate :
             coordinator->consentWindow().window()->findChildren<QPushButton*>(name))
            if (candidate->isVisibleTo(coordinator->consentWindow().window()))
                return candidate;
        return nullptr;
    }

    test::LoopbackHttpServer backend;
    test::FakeTokens tokens;
    std::shared_ptr<ApiHostSelector> selector;
    std::unique_ptr<APIClient> client;
    std::shared_ptr<RealtimeStreamService> realtime;
    std::atomic<int> started = 0;
    test::FakeSystemInfo systemInfo;
    test::LogCapture logs;
    CloudConsentModel consent{CloudProcessingConsentStore(defaults), clock,
                              QLocale(QLocale::English)};
    std::unique_ptr<OnboardingCoordinator> coordinator;
};

TEST_F(ConsentWithdrawalTest, WithdrawCancelsThePreWarmedSessionAndTheNextCloudStartAsksAgain) {
    consent.grantConsent();
    startCoordinator();
    realtime->preWarm(std::nullopt, {});
    // The session is created asynchronously. Withdrawing before this log line appears could leave
    // nothing to cancel.
    ASSERT_TRUE(test::waitUntil(
        [this] { return !logs.texts("API").filter("Pre-warmed realtime session: ").isEmpty(); }));

    platform::NotificationCenter::defaultCenter().post(
        OnboardingCoordinator::showDataPrivacyNotification);
    ASSERT_TRUE(test::waitUntil([this] {
        return coordinator->consentWindow().window() &&
               coordinator->consentWindow().window()->isVisible();
    }));
    ASSERT_NE(button(QStringLiteral("withdraw-consent")), nullptr);
    button(QStringLiteral("withdraw-consent"))->click();
    ASSERT_TRUE(test::waitUntil([this] { return backend.requests(test::cancelPath).size() == 1; }));
    EXPECT_EQ(backend.requests(test::cancelPath).front().jsonBody().value("session_id").toString(),
              QStringLiteral("s-1"));

    realtime->preWarm(std::nullopt, {});
    // Here the wait is meant to run out: started stays at 1 because the pre-warm without consent
    // reaches no backend.
    EXPECT_FALSE(test::waitUntil([this] { return started > 1; }, 300));
    EXPECT_EQ(backend.requests(test::startPath).size(), 1);
    EXPECT_EQ(backend.requests(test::cancelPath).size(), 1);

    int requests = 0;
    // Delivery on the posting thread means the count is already up to date when startRecording()
    // returns. The lambda refers to a local variable, so the observer is removed before the test
    // ends.
    auto counter = platform::NotificationCenter::defaultCenter().addObserver(
        CloudProcessingConsentStore::cloudConsentRequested, nullptr,
        platform::NotificationQueue::PostingThread,
        [&requests](const platform::Notification&) { ++requests; });
    EXPECT_FALSE(appState().recordingController().startRecording(false));
    platform::NotificationCenter::defaultCenter().removeObserver(counter);
    EXPECT_EQ(requests, 1);
    // The window is still open as a review after the withdrawal; the consent request turns it into
    // a prompt.
    ASSERT_TRUE(test::waitUntil([this] {
        return coordinator->consentWindow().presentation() == DataPrivacyPresentation::prompt;
    }));
    EXPECT_TRUE(coordinator->consentWindow().window()->isVisible());
    EXPECT_NE(button(QStringLiteral("not-now")), nullptr);
    EXPECT_TRUE(
        logs.texts().contains(QStringLiteral("Cannot record: cloud processing consent not given")));
}

} // namespace
