#pragma once

#include "auth/AccountService.h"
#include "auth/AppleIDAuthorizationSession.h"
#include "auth/AppleSignInNonce.h"
#include "auth/AuthRecords.h"
#include "auth/AuthState.h"
#include "auth/TokenManager.h"
#include "auth/TokenRefreshCoalescer.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/async/CancellationToken.h"
#include "platform/credentials/CredentialStore.h"
#include "platform/network/URLSession.h"
#include "platform/webauth/AppleIDAuthorization.h"
#include "platform/webauth/WebAuthenticationSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace voxlet {

// The one object that knows whether a user is signed in: the session store, its restore at
// start-up, the token refreshes, and the sign-in, sign-out and deletion flows against the
// hosted authentication service. Main thread only.
class AuthManager : public QObject {
    Q_OBJECT
public:
    // Collaborators and build-time values; whatever is left empty takes its live default.
    struct Dependencies {
        std::optional<QString> authBaseURL;   // ending in "/"; default "VoxletAuthBaseURL"
        std::optional<QString> authPublicKey; // default "VoxletAuthPublicKey"
        std::optional<QString> supportEmail;  // default "VoxletSupportEmail"
        // The backend's current base URL (ending in "/"); default "VoxletAPIPrimaryBaseURL".
        std::function<QString()> currentAPIBaseURL;
        std::shared_ptr<platform::CredentialStore> credentialStore;
        std::shared_ptr<platform::UserDefaults> legacyDefaults;
        std::shared_ptr<platform::Clock> clock;
        std::shared_ptr<platform::WebAuthenticationSession> webAuthenticationSession;
        std::shared_ptr<platform::AppleIDAuthorizationProvider> appleIDProvider;
        RandomBytesSource randomBytes;
    };

    explicit AuthManager(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AuthManager() override;

    AuthState authState() const { return m_authState; }
    const TokenManager& tokenManager() const { return m_tokenManager; }
    TokenRefreshCoalescer& refreshCoalescer() { return m_refreshCoalescer; }
    const platform::NetworkSession& session() const { return m_session; }
    // The program's URL-scheme handler hands "voxlet://auth/callback" URLs to this session.
    platform::WebAuthenticationSession& webAuthenticationSession() { return *m_webAuth; }

    // Session store and token lifecycle.
    QCoro::Task<> restoreSession();
    QCoro::Task<bool> hasValidAccessToken() const;
    QCoro::Task<> ensureValidAccessToken();
    QCoro::Task<> forceRefreshAccessToken();
    QCoro::Task<> performTokenRefresh();
    QCoro::Task<User> storeSession(AuthResponse response,
                                   std::optional<QString> fallbackDisplayName = std::nullopt);

    // The access token after ensureValidAccessToken / forceRefreshAccessToken (errors pass
    // through). Both hold the manager weakly and give none once it is gone.
    AccountService::TokenFunction accessTokenFunction();
    AccountService::TokenFunction refreshedAccessTokenFunction();

    // Password sign-in, sign-up, sign-out and account removal.
    QCoro::Task<User> signUp(QString email, QString password);
    QCoro::Task<User> signIn(QString email, QString password);
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount(QWidget* presentingWindow,
                                std::function<void()> beforeAppleConfirmation = {});

    // How long the Google sign-in waits for the browser to hand its callback back. The
    // provider's page, a second factor included, is done well within it; a longer wait means
    // the callback is not coming (no handler for voxlet:// links, the page closed), and
    // cancelGoogleSignIn ends it sooner.
    static constexpr std::chrono::minutes googleSignInTimeLimit{3};

    // Google sign-in with PKCE: the authorization code, then its exchange (not stored). The
    // wait for the code ends with AuthError::cancelled on cancelGoogleSignIn and with
    // googleSignInFailed after googleSignInTimeLimit.
    QCoro::Task<QString> performGoogleOAuth();
    void cancelGoogleSignIn();
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString code);
    const std::optional<QString>& currentCodeVerifier() const { return m_currentCodeVerifier; }

    // Sign in with Apple.
    QCoro::Task<User> signInWithApple(QWidget* presentingWindow);
    QCoro::Task<> updateProfileName(AppleIDCredential credential, QString accessToken);

signals:
    void authStateChanged(const voxlet::AuthState& state);

private:
    void publish(AuthState state);
    AccountService makeAccountService();
    double nowSeconds() const;
    QCoro::Task<AuthResponse> tokenRequest(QString path, QMap<QString, QString> fields);
    QCoro::Task<AuthState> storedUserState() const;
    static QCoro::Task<bool> refreshWhenDue(QPointer<AuthManager> self);
    static QCoro::Task<bool> refreshUnconditionally(QPointer<AuthManager> self);
    static QCoro::Task<std::optional<QString>> tokenAfter(QPointer<AuthManager> self, bool forced);

    QString m_authBaseURL;
    QString m_authPublicKey;
    QString m_supportEmail;
    std::function<QString()> m_currentAPIBaseURL;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::WebAuthenticationSession> m_webAuth;
    std::shared_ptr<platform::AppleIDAuthorizationProvider> m_appleIDProvider;
    RandomBytesSource m_randomBytes;

    AuthState m_authState = AuthState::loading();
    TokenManager m_tokenManager;
    TokenRefreshCoalescer m_refreshCoalescer;
    platform::NetworkSession m_session;
    // Passed to every request; cancelled when the manager goes away.
    platform::CancellationToken m_requestsCancellation;
    std::optional<QString> m_currentCodeVerifier;
    // Changes whenever the stored session is replaced or ended; a refresh writes its tokens
    // only into the session it started from.
    quint64 m_sessionGeneration = 0;
    // The generation of the last session a sign-in stored completely; differs from
    // m_sessionGeneration once that session is being replaced or ended.
    quint64 m_storedGeneration = 0;
};

} // namespace voxlet
