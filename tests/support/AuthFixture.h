#pragma once

#include "auth/AuthManager.h"

#include "support/FakeAppleIDAuthorization.h"
#include "support/FakeCredentialStore.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace voxlet::test {

// An AuthManager wired to a loopback authentication service (paths under "/auth/v1/"), a
// backend under "/api/" on the same server, an in-memory credential store and legacy suite,
// a manual clock, the browser web session with a recording opener, and a scripted Apple ID
// provider.
class AuthFixture : public ::testing::Test {
protected:
    AuthFixture();
    // Without a manager of its own: for fixtures whose AppState makes it from
    // authDependencies().
    struct WithoutManager {};
    explicit AuthFixture(WithoutManager);
    ~AuthFixture() override;

    // The manager's collaborators, over this fixture's server, store, clock and sessions.
    AuthManager::Dependencies authDependencies() const;

    double now() const;
    // Stores a whole session as a sign-in would have.
    void storeSession(double expiry, const QString& userEmail = QStringLiteral("ann@example.com"));
    QMap<QString, QString> items() const;
    // Answers the refresh grant with `response` (other grants get 400).
    void answerRefresh(HttpResponse response);
    int requestCount(const QString& path, const QString& grant = {}) const;

    static QJsonObject userJson(const QString& id, const QString& email,
                                const QJsonObject& metadata = {});
    static QJsonObject sessionJson(const QString& access, const QString& refresh, int expiresIn,
                                   const QJsonObject& user);

    LogCapture logs;
    LoopbackHttpServer server;
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<InMemoryUserDefaults> legacy = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QList<QUrl> openedUrls;
    std::shared_ptr<platform::BrowserWebAuthenticationSession> webAuth;
    std::shared_ptr<FakeAppleIDAuthorizationProvider> apple =
        std::make_shared<FakeAppleIDAuthorizationProvider>();
    std::unique_ptr<AuthManager> auth;
};

} // namespace voxlet::test
