/*
 * Signs users in by password, Google or Apple, keeps the tokens and user fields through
 * TokenManager, and publishes the matching AuthState. Password and Apple sign-in end in
 * storeSession; refreshes pass through m_refreshCoalescer to performTokenRefresh, which signs out
 * on a definite refusal. m_sessionGeneration goes up when a session starts or ends, so a refresh
 * can tell that its session is no longer the current one. The manager may be destroyed while a
 * coroutine waits, hence the QPointer checks after co_await and the local TokenManager copies. For
 * Google, performGoogleOAuth has to run before exchangeCodeForSession, which uses up the verifier
 * it leaves.
 */
#include "auth/AuthManager.h"

#include "app/Log.h"
#include "auth/AccountDeletionError.h"
#include "auth/AuthError.h"
#include "auth/SupabaseAuthRequests.h"
#include "platform/BundleInfo.h"

#include <QUrlQuery>

namespace voxlet {

namespace {

namespace requests = SupabaseAuthRequests;

// A given value wins even when it is empty; the bundle is asked only when none was given, and a
// missing key yields an empty string.
QString infoValue(const std::optional<QString>& given, const char* key) {
    if (given)
        return *given;
    return platform::BundleInfo::main().infoValue(QString::fromLatin1(key)).value_or(QString());
}

const QString requestFailed = QStringLiteral("Request failed");

// (Brace-initialised lists stay out of coroutine bodies: g++ 12 mishandles them there.)
QMap<QString, QString> fields(const QString& k1, const QString& v1, const QString& k2 = {},
                              const QString& v2 = {}) {
    QMap<QString, QString> map;
    map.insert(k1, v1);
    // Only the key decides: an empty v2 under a real key is still inserted.
    if (!k2.isEmpty())
        map.insert(k2, v2);
    return map;
}

// performTokenRefresh pairs these names by index with the values from triple(), so the order here
// and there must stay the same.
QStringList tokenItemNames() {
    return {TokenManager::accessTokenItem, TokenManager::refreshTokenItem,
            TokenManager::tokenExpiryItem};
}

QStringList triple(const QString& a, const QString& b, const QString& c) {
    return {a, b, c};
}

QList<platform::AppleIDScope> signInScopes() {
    return {platform::AppleIDScope::fullName, platform::AppleIDScope::email};
}

// An answer that carries its tokens but cannot make a session: an empty token, a lifetime that
// is already over.
bool unusableTokens(const AuthResponse& response) {
    // Dereferences all three optionals, so callers must first have checked that they are present.
    return response.accessToken->isEmpty() || response.refreshToken->isEmpty() ||
           *response.expiresIn <= 0;
}

// A stored item that is empty counts as absent.
std::optional<QString> nonEmpty(std::optional<QString> item) {
    if (item && item->isEmpty())
        return std::nullopt;
    return item;
}

} // namespace

// Dependencies left out are replaced by the live ones: system clock, browser session, Apple
// provider and getrandom.
AuthManager::AuthManager(Dependencies deps, QObject* parent)
    : QObject(parent), m_authBaseURL(infoValue(deps.authBaseURL, "VoxletAuthBaseURL")),
      m_authPublicKey(infoValue(deps.authPublicKey, "VoxletAuthPublicKey")),
      m_supportEmail(infoValue(deps.supportEmail, "VoxletSupportEmail")),
      m_currentAPIBaseURL(std::move(deps.currentAPIBaseURL)),
      m_clock(deps.clock ? std::move(deps.clock) : platform::Clock::system()),
      m_webAuth(deps.webAuthenticationSession
                    ? std::move(deps.webAuthenticationSession)
                    : std::make_shared<platform::BrowserWebAuthenticationSession>()),
      m_appleIDProvider(deps.appleIDProvider ? std::move(deps.appleIDProvider)
                                             : platform::AppleIDAuthorizationProvider::live()),
      m_randomBytes(deps.randomBytes ? std::move(deps.randomBytes)
                                     : RandomBytesSource(systemRandomBytes)),
      m_tokenManager(std::move(deps.credentialStore), std::move(deps.legacyDefaults)),
      m_session(platform::makeNetworkSession()) {
    // The fallback looks the value up at each call and gives an empty string when the key is
    // absent.
    if (!m_currentAPIBaseURL) {
        m_currentAPIBaseURL = [] {
            return platform::BundleInfo::main()
                .infoValue(QStringLiteral("VoxletAPIPrimaryBaseURL"))
                .value_or(QString());
        };
    }
}

// Requests still running end as cancelled transport failures; their callers find the manager
// gone afterwards.
AuthManager::~AuthManager() {
    m_requestsCancellation.cancel();
    // A Google sign-in waiting for the browser ends as cancelled.
    m_webAuth->cancel();
}

// The state is stored before the signal goes out, so a slot that asks the manager sees the new
// one. The signal is sent even when the state hasn't changed.
void AuthManager::publish(AuthState state) {
    m_authState = std::move(state);
    emit authStateChanged(m_authState);
}

// Seconds with a fraction, the unit token expiries are compared in: 1500 ms gives 1.5.
double AuthManager::nowSeconds() const {
    return static_cast<double>(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
}

// --- Session store and token lifecycle ---

QCoro::Task<AuthState> AuthManager::storedUserState() const {
    // The copy lives in the coroutine frame, so the later reads don't touch the manager.
    const TokenManager tokens = m_tokenManager;
    const auto id = nonEmpty(co_await tokens.read(TokenManager::userIdItem));
    const auto email = co_await tokens.read(TokenManager::userEmailItem);
    const auto name = co_await tokens.read(TokenManager::userDisplayNameItem);
    // An empty id counts as absent, an empty email doesn't: storeSession writes an empty text for
    // a user without an email, and such a session must still be restored.
    if (!id || !email)
        co_return AuthState::unauthenticated();
    const User user{*id, *email, name};
    co_return AuthState::authenticated(user);
}

// Decides the state at start-up: an unexpired token is taken as it is, an expired one is refreshed
// first, and no token means signed out. Legacy items are moved before the first read, so that the
// reads can find them.
QCoro::Task<> AuthManager::restoreSession() {
    QPointer self(this);
    const TokenManager tokens = m_tokenManager;
    co_await tokens.moveLegacyItems();
    const auto accessToken = nonEmpty(co_await tokens.accessToken());
    const auto expiryText = co_await tokens.read(TokenManager::tokenExpiryItem);
    if (!self)
        co_return;
    if (!accessToken) {
        publish(AuthState::unauthenticated());
        co_return;
    }
    // A missing or unreadable expiry leads to the refresh below, as an expired one does.
    const auto expiry = expiryText ? parseTokenExpiry(*expiryText) : std::nullopt;
    // No margin is applied here: a token with ten seconds left restores the session without a
    // request.
    if (expiry && *expiry > nowSeconds()) {
        const AuthState state = co_await storedUserState();
        if (self)
            publish(state);
        co_return;
    }

    // co_await isn't allowed inside a catch handler, so the exception is kept and dealt with after
    // the block.
    std::exception_ptr failure;
    try {
        co_await ensureValidAccessToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isTransientRefreshError(failure)) {
        publish(AuthState::unauthenticated());
        co_return;
    }
    if (failure)
        logError(QStringLiteral(
                     "Token expired but refresh failed transiently — restoring session for retry"),
                 Logger::general());
    // Reached after a successful refresh and after a transient failure. The state comes from the
    // stored user fields alone, so a user can be shown as signed in while the access token is
    // still expired.
    const AuthState state = co_await storedUserState();
    if (self)
        publish(state);
}

QCoro::Task<bool> AuthManager::hasValidAccessToken() const {
    const TokenManager tokens = m_tokenManager;
    // With its own copies of the clock and the token manager, the check can finish even if the
    // manager is destroyed during a read.
    const auto clock = m_clock;
    const auto accessToken = nonEmpty(co_await tokens.accessToken());
    const auto expiryText = co_await tokens.read(TokenManager::tokenExpiryItem);
    if (!accessToken || !expiryText)
        co_return false;
    // An unreadable expiry counts as not valid, and so does one equal to the current time.
    const auto expiry = parseTokenExpiry(*expiryText);
    co_return expiry&&* expiry > static_cast<double>(clock->now().toMSecsSinceEpoch()) / 1000.0;
}

// Refreshes only when the token is close to its end, and returns whether it did. It takes a
// QPointer instead of using `this`, because the manager may be gone by the time the operation is
// run or resumed.
QCoro::Task<bool> AuthManager::refreshWhenDue(QPointer<AuthManager> self) {
    if (!self)
        throw AuthError::unknown();
    const auto expiryText = co_await self->m_tokenManager.read(TokenManager::tokenExpiryItem);
    if (!self)
        throw AuthError::unknown();
    const auto expiry = expiryText ? parseTokenExpiry(*expiryText) : std::nullopt;
    // Refresh starts 300 seconds before the expiry. With an expiry of 10000, 9699 still returns
    // false and 9700 refreshes; an expiry that is missing or unreadable refreshes at once.
    if (expiry && self->nowSeconds() < *expiry - 300)
        co_return false;
    co_await self->performTokenRefresh();
    co_return true;
}

// Skips the expiry test, so a token with plenty of time left is replaced too.
QCoro::Task<bool> AuthManager::refreshUnconditionally(QPointer<AuthManager> self) {
    if (!self)
        throw AuthError::unknown();
    co_await self->performTokenRefresh();
    co_return true;
}

// A failed early refresh is forgiven while the old token lasts. With an expiry of 10000 and a
// transport failure at 9800 this returns normally; at 10000 it throws. After a definite refusal
// signOut has removed the tokens, so the validity check fails and the refusal reaches the caller.
QCoro::Task<> AuthManager::ensureValidAccessToken() {
    QPointer self(this);
    std::exception_ptr failure;
    try {
        // (Closures and aggregates are named before co_await: g++ 12 destroys such temporaries
        // in an awaited expression twice.)
        TokenRefreshCoalescer::Operation whenDue = [self] { return refreshWhenDue(self); };
        co_await m_refreshCoalescer.refresh(false, std::move(whenDue));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    bool stillValid = false;
    if (self)
        stillValid = co_await self->hasValidAccessToken();
    if (stillValid) {
        logError(QStringLiteral(
                     "Token refresh failed; going on with the current token, which hasn't expired"),
                 Logger::auth());
        co_return;
    }
    std::rethrow_exception(failure);
}

// Unlike ensureValidAccessToken, this passes a failure on even if the current token hasn't
// expired.
QCoro::Task<> AuthManager::forceRefreshAccessToken() {
    QPointer self(this);
    TokenRefreshCoalescer::Operation always = [self] { return refreshUnconditionally(self); };
    co_await m_refreshCoalescer.refresh(true, std::move(always));
}

// Trades the stored refresh token for a new set of tokens. It ends in one of four ways: the new
// tokens are written, they are dropped because the session changed, a transient failure is thrown
// with the session kept, or a definite refusal signs the user out and is thrown as well.
QCoro::Task<> AuthManager::performTokenRefresh() {
    QPointer self(this);
    const TokenManager tokens = m_tokenManager;
    // Taken before the first co_await; a different value later on means that a sign-in, sign-out
    // or account deletion came in between.
    const quint64 generation = m_sessionGeneration;
    const auto refreshToken = nonEmpty(co_await tokens.refreshToken());
    if (!self)
        throw AuthError::unknown();
    if (!refreshToken) {
        // Without a refresh token the session can't go on, so it is ended, but only if it is still
        // the one this call began with. The error is thrown in both cases.
        if (generation == m_sessionGeneration) {
            // Raised before the wait for removeAll, so that other work sees the session as ended
            // from here on.
            ++m_sessionGeneration;
            co_await tokens.removeAll();
            if (self)
                publish(AuthState::unauthenticated());
        }
        throw AuthError::noRefreshToken();
    }

    std::exception_ptr failure;
    bool superseded = false;
    try {
        platform::URLRequest request = requests::makeRequest(
            requests::makeURL(m_authBaseURL,
                              QStringLiteral("auth/v1/token?grant_type=refresh_token")),
            m_authPublicKey, "POST",
            requests::flatJsonBody(fields(QStringLiteral("refresh_token"), *refreshToken)));
        const auto answer =
            co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
        if (!self)
            throw AuthError::unknown();
        const AuthResponse response = requests::readAnswer(answer, requestFailed);
        // The presence checks must come first, as unusableTokens dereferences the fields.
        // invalidResponse is not transient, so such an answer ends the session below.
        if (!response.accessToken || !response.refreshToken || !response.expiresIn ||
            unusableTokens(response))
            throw AuthError::invalidResponse();
        // The answer gives a lifetime, the store keeps a point in time: 3600 received at 1000 is
        // stored as 4600.
        const QString expiry =
            formatTokenExpiry(nowSeconds() + static_cast<double>(*response.expiresIn));
        // Write only while the session this refresh started from is still the stored one.
        const QStringList names = tokenItemNames();
        const QStringList values = triple(*response.accessToken, *response.refreshToken, expiry);
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Each write can suspend and let a sign-in or sign-out run, so the check is repeated
            // before every item instead of once before the loop.
            if (!self || generation != m_sessionGeneration) {
                superseded = true;
                break;
            }
            co_await tokens.write(names.at(i), values.at(i));
        }
        if (!superseded) {
            logDebug(QStringLiteral("Token refreshed successfully"), Logger::general());
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Has to come before the failure code, since nothing was caught here and `failure` is null.
    // Say the refresh began at generation 4: a sign-in that finished storing has set both counters
    // to 5, and the caller can go on with its tokens. A sign-out raises only m_sessionGeneration
    // to 5, so the caller gets noRefreshToken.
    if (superseded) {
        logDebug(QStringLiteral(
                     "Token refresh finished after the session changed; its tokens were dropped"),
                 Logger::general());
        // Only a newer signed-in session satisfies the caller; one being ended doesn't.
        if (self && m_storedGeneration == m_sessionGeneration)
            co_return;
        throw AuthError::noRefreshToken();
    }

    logError(QStringLiteral("Token refresh failed: ") + identifyError(failure).description,
             Logger::general());
    // The stored tokens stay, so a later call can try the same refresh token again.
    if (isTransientRefreshError(failure)) {
        logError(QStringLiteral("Transient error during token refresh — will retry next cycle"),
                 Logger::general());
        std::rethrow_exception(failure);
    }
    if (!self || generation != m_sessionGeneration)
        std::rethrow_exception(failure); // a newer session isn't this refusal's to end
    logError(QStringLiteral("Auth rejected by server — signing out"), Logger::general());
    // signOut reads the access token straight from the store, not through ensureValidAccessToken,
    // so it doesn't wait on the refresh it is called from. The refusal is thrown afterwards so
    // that callers learn why.
    co_await signOut();
    std::rethrow_exception(failure);
}

QCoro::Task<User> AuthManager::storeSession(AuthResponse response,
                                            std::optional<QString> fallbackDisplayName) {
    // Missing tokens are read as an account that still has to be confirmed, as after a sign-up.
    // Tokens that are present but empty are an invalid response instead.
    if (!response.accessToken || !response.refreshToken || !response.expiresIn) {
        publish(AuthState::unauthenticated());
        throw AuthError::emailConfirmationRequired();
    }
    // Check the whole answer before writing anything.
    if (!response.user || response.user->id.isEmpty() || unusableTokens(response))
        throw AuthError::invalidResponse();

    QPointer self(this);
    const TokenManager tokens = m_tokenManager;
    // Raised before the first write, so that a refresh still running for the previous session
    // notices and drops its tokens.
    const quint64 generation = ++m_sessionGeneration;
    const SupabaseUser& user = *response.user;
    // The metadata's full name goes first, then its plain name, then the fallback, which
    // signInWithApple fills with the name from Apple.
    std::optional<QString> displayName;
    if (user.userMetadata)
        displayName =
            user.userMetadata->fullName ? user.userMetadata->fullName : user.userMetadata->name;
    if (!displayName)
        displayName = fallbackDisplayName;

    const QString expiry =
        formatTokenExpiry(nowSeconds() + static_cast<double>(*response.expiresIn));
    co_await tokens.write(TokenManager::accessTokenItem, *response.accessToken);
    co_await tokens.write(TokenManager::refreshTokenItem, *response.refreshToken);
    co_await tokens.write(TokenManager::tokenExpiryItem, expiry);
    co_await tokens.write(TokenManager::userIdItem, user.id);
    // Written even without an email, because storedUserState takes a missing item for signed out.
    co_await tokens.write(TokenManager::userEmailItem, user.email.value_or(QString()));
    // Without the removal, a previous user's name would stay in the store and be restored with
    // this account.
    if (displayName)
        co_await tokens.write(TokenManager::userDisplayNameItem, *displayName);
    else
        co_await tokens.remove(TokenManager::userDisplayNameItem);

    User signedIn{user.id, user.email.value_or(QString()), displayName};
    // Marks the session as completely written, which performTokenRefresh relies on. If another
    // sign-in or a sign-out came in during the writes, the mark is left alone.
    if (self && generation == m_sessionGeneration)
        m_storedGeneration = generation;
    if (self)
        publish(AuthState::authenticated(signedIn));
    co_return signedIn;
}

// Gives the access token after a due or forced refresh. The result is absent when the manager is
// gone or no token is stored; refresh errors pass through to the caller.
QCoro::Task<std::optional<QString>> AuthManager::tokenAfter(QPointer<AuthManager> self,
                                                            bool forced) {
    if (!self)
        co_return std::nullopt;
    if (forced)
        co_await self->forceRefreshAccessToken();
    else
        co_await self->ensureValidAccessToken();
    if (!self)
        co_return std::nullopt;
    co_return nonEmpty(co_await self->m_tokenManager.accessToken());
}

// The closure holds a QPointer, so it may outlive the manager and then yields no token. tokenAfter
// takes that pointer by value, so the running coroutine doesn't depend on the closure.
AccountService::TokenFunction AuthManager::accessTokenFunction() {
    return [self = QPointer(this)] { return tokenAfter(self, false); };
}

AccountService::TokenFunction AuthManager::refreshedAccessTokenFunction() {
    return [self = QPointer(this)] { return tokenAfter(self, true); };
}

// --- Password sign-in, sign-up, sign-out and account removal ---

QCoro::Task<AuthResponse> AuthManager::tokenRequest(QString path, QMap<QString, QString> fields) {
    // The path and fields are taken by value, so the coroutine frame owns them while the request
    // runs.
    platform::URLRequest request =
        requests::makeRequest(requests::makeURL(m_authBaseURL, path), m_authPublicKey, "POST",
                              requests::flatJsonBody(fields));
    const auto answer =
        co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
    co_return requests::readAnswer(answer, requestFailed);
}

QCoro::Task<User> AuthManager::signUp(QString email, QString password) {
    QPointer self(this);
    AuthResponse response = co_await tokenRequest(
        QStringLiteral("auth/v1/signup"),
        fields(QStringLiteral("email"), email, QStringLiteral("password"), password));
    // storeSession works on members, so the manager must be known to exist before the call.
    if (!self)
        throw AuthError::unknown();
    co_return co_await storeSession(std::move(response));
}

QCoro::Task<User> AuthManager::signIn(QString email, QString password) {
    QPointer self(this);
    AuthResponse response = co_await tokenRequest(
        QStringLiteral("auth/v1/token?grant_type=password"),
        fields(QStringLiteral("email"), email, QStringLiteral("password"), password));
    if (!self)
        throw AuthError::unknown();
    // No fallback name is passed: if the answer has none, storeSession removes the stored one.
    co_return co_await storeSession(std::move(response));
}

// Ends the session locally whatever happens to the logout request. If the manager is destroyed
// meanwhile, its destructor cancels the request, the exception is swallowed here, and the copied
// TokenManager still clears the store.
QCoro::Task<> AuthManager::signOut() {
    QPointer self(this);
    const TokenManager tokens = m_tokenManager;
    // Raised before the first wait, so that a refresh in progress can't go on writing its tokens
    // into the ended session.
    ++m_sessionGeneration;
    const auto accessToken = co_await tokens.accessToken();
    if (accessToken && self) {
        try {
            platform::URLRequest request = requests::makeRequest(
                requests::makeURL(m_authBaseURL, QStringLiteral("auth/v1/logout")), m_authPublicKey,
                "POST");
            request.setHeader("Authorization", "Bearer " + accessToken->toUtf8());
            co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
        } catch (...) {
            // The local session ends whatever the service answered.
        }
    }
    co_await tokens.removeAll();
    if (self)
        publish(AuthState::unauthenticated());
}

// The path is appended as plain text, so the base URL has to end in a slash: "/api" would give
// "/apiv1/account".
AccountService AuthManager::makeAccountService() {
    return AccountService(AccountService::Configuration{
        QUrl(m_currentAPIBaseURL() + QStringLiteral("v1/account")), m_authBaseURL, m_authPublicKey,
        m_supportEmail, m_session, m_requestsCancellation, accessTokenFunction(),
        refreshedAccessTokenFunction(), m_appleIDProvider, m_clock});
}

// Deletes the account on the server first and clears the local session only after that succeeded,
// so a failed or cancelled deletion leaves the user signed in.
QCoro::Task<> AuthManager::deleteAccount(QWidget* presentingWindow,
                                         std::function<void()> beforeAppleConfirmation) {
    QPointer self(this);
    // The window may be closed while the providers are being read; the QPointer is then null
    // instead of dangling.
    QPointer<QWidget> window(presentingWindow);
    const TokenManager tokens = m_tokenManager;
    const AccountService service = makeAccountService();

    std::exception_ptr failure;
    try {
        std::optional<QString> code;
        // Apple's confirmation has to come before the deletion, which takes the code it yields.
        // For other accounts the code stays absent and the callback isn't run.
        if (co_await service.readSignInProviders()) {
            if (beforeAppleConfirmation)
                beforeAppleConfirmation();
            code = co_await service.confirmWithApple(window);
        }
        co_await service.deleteAccount(code);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // The exception is rethrown to learn its type. A cancelled confirmation is logged as
        // information only, and its `throw` leaves the whole block, because the catch (...) beside
        // it doesn't handle exceptions from a sibling handler. Everything else goes on to the
        // error log.
        try {
            std::rethrow_exception(failure);
        } catch (const AccountDeletionError& e) {
            if (e.kind() == AccountDeletionError::Kind::appleConfirmationCancelled) {
                logInfo(QStringLiteral("Account deletion cancelled at Apple's confirmation"),
                        Logger::auth());
                throw;
            }
        } catch (...) {
        }
        logError(QStringLiteral("Account deletion failed: ") + identifyError(failure).description,
                 Logger::auth());
        std::rethrow_exception(failure);
    }

    logInfo(QStringLiteral("Account deleted on the server, clearing the local session"),
            Logger::auth());
    if (self)
        ++m_sessionGeneration;
    // Clears the store directly instead of calling signOut, so no logout request is sent for an
    // account that no longer exists. This runs even if the manager is gone.
    co_await tokens.removeAll();
    if (self)
        publish(AuthState::unauthenticated());
}

// --- Google sign-in with PKCE ---

QCoro::Task<QString> AuthManager::performGoogleOAuth() {
    // Opens the authorization page in the browser and returns the code from the callback; it
    // doesn't exchange the code or store a session.
    QString verifier;
    try {
        verifier = makeCodeVerifier(m_randomBytes);
    } catch (const AppleSignInNonce::GenerationError&) {
        throw AuthError::googleSignInFailed(
            QStringLiteral("Couldn't create a secure code verifier"));
    }
    // Kept for exchangeCodeForSession. Another attempt replaces it, so only the latest attempt's
    // code can be exchanged.
    m_currentCodeVerifier = verifier;

    const QUrl redirect(QStringLiteral("voxlet://auth/callback"));
    QUrl url = requests::makeURL(m_authBaseURL, QStringLiteral("auth/v1/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    query.addQueryItem(QStringLiteral("redirect_to"), redirect.toString());
    query.addQueryItem(QStringLiteral("flow_type"), QStringLiteral("pkce"));
    // Only the hash goes through the browser; the verifier itself is sent later, with the code.
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);

    // This reference keeps the web session alive for the wait and the timer, even if the manager
    // is destroyed.
    const auto webAuth = m_webAuth;
    // Ends the wait when the browser never comes back; dropped with this frame.
    const auto timedOut = std::make_shared<bool>(false);
    const std::unique_ptr<platform::ClockTimer> limit =
        m_clock->startTimer(googleSignInTimeLimit, false, this, [webAuth, timedOut] {
            *timedOut = true;
            webAuth->cancel();
        });
    QUrl callback;
    try {
        callback = co_await webAuth->authenticate(url, redirect);
    } catch (const platform::WebAuthenticationError& e) {
        // Tested before the error code: the timer ends the wait through cancel() too, and without
        // the flag a timeout would be reported as the user's own cancellation.
        if (*timedOut)
            throw AuthError::googleSignInFailed(
                QStringLiteral("The browser didn't hand the sign-in back to nuvolet within %1 "
                               "minutes. Try again.")
                    .arg(googleSignInTimeLimit.count()));
        if (e.code() == platform::WebAuthenticationError::canceledLogin)
            throw AuthError::cancelled();
        throw AuthError::googleSignInFailed(e.localizedDescription());
    }
    const QUrlQuery items(callback);
    // The first "code" item decides. If it is empty the search stops, and the result is the same
    // error as with no code at all.
    for (const auto& [name, value] : items.queryItems(QUrl::FullyDecoded)) {
        if (name != QLatin1String("code"))
            continue;
        if (value.isEmpty())
            break;
        co_return value;
    }
    throw AuthError::googleSignInFailed(QStringLiteral("No auth code in callback"));
}

// The pending authenticate() call ends, and performGoogleOAuth reports AuthError::cancelled, since
// its time limit wasn't what stopped it.
void AuthManager::cancelGoogleSignIn() {
    m_webAuth->cancel();
}

QCoro::Task<AuthResponse> AuthManager::exchangeCodeForSession(QString code) {
    if (!m_currentCodeVerifier || m_currentCodeVerifier->isEmpty())
        throw AuthError::googleSignInFailed(QStringLiteral("Missing PKCE code verifier"));
    // The verifier is taken out before the request, so it serves one attempt. After a failed
    // exchange, performGoogleOAuth has to run again before another can start.
    const QString verifier = *std::exchange(m_currentCodeVerifier, std::nullopt);
    platform::URLRequest request = requests::makeRequest(
        requests::makeURL(m_authBaseURL, QStringLiteral("auth/v1/token?grant_type=pkce")),
        m_authPublicKey, "POST",
        requests::flatJsonBody(
            fields(QStringLiteral("auth_code"), code, QStringLiteral("code_verifier"), verifier)));
    const auto answer =
        co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
    co_return requests::readAnswer(answer, QStringLiteral("Token exchange failed"));
}

// --- Sign in with Apple ---

QCoro::Task<User> AuthManager::signInWithApple(QWidget* presentingWindow) {
    QPointer self(this);
    QString nonce;
    try {
        // Apple is given only the SHA-256 of this nonce, while the token request below carries the
        // nonce itself, so that the service can match it against the identity token.
        nonce = AppleSignInNonce::generate(32, m_randomBytes);
    } catch (const AppleSignInNonce::GenerationError& e) {
        logError(QStringLiteral("Sign in with Apple: couldn't generate a nonce: ") +
                     e.description(),
                 Logger::auth());
        // The user gets a general text; the cause is only in the log.
        throw AuthError::appleSignInFailed(
            QStringLiteral("Couldn't start Sign in with Apple. Please try again."));
    }
    const AppleIDCredential credential = co_await AppleIDAuthorizationSession::requestCredential(
        AppleSignInNonce::sha256Hex(nonce), signInScopes(), presentingWindow, m_appleIDProvider);
    if (!self)
        throw AuthError::unknown();

    const QUrl url =
        requests::makeURL(m_authBaseURL, QStringLiteral("auth/v1/token?grant_type=id_token"));
    const requests::IDTokenGrantBody body{QStringLiteral("apple"), credential.identityToken, nonce};
    platform::URLRequest request =
        requests::makeRequest(url, m_authPublicKey, "POST", body.toJson());
    const auto answer =
        co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
    if (!self)
        throw AuthError::unknown();
    const AuthResponse response = requests::readAnswer(answer, requestFailed);
    // Apple's name serves as the fallback, so it is stored locally even when the profile doesn't
    // have it yet.
    const User user = co_await storeSession(response, credential.fullName);

    // Apple hands over the name only at the first authorization, so it is saved to the profile now
    // unless the answer already has a full name. A plain `name` in the metadata doesn't prevent
    // the update.
    const bool answerHasFullName =
        response.user && response.user->userMetadata && response.user->userMetadata->fullName;
    if (self && credential.fullName && !answerHasFullName && response.accessToken)
        co_await updateProfileName(credential, *response.accessToken);
    co_return user;
}

QCoro::Task<> AuthManager::updateProfileName(AppleIDCredential credential, QString accessToken) {
    // Sends the name from Apple to the user's profile. Failures are logged and not thrown, because
    // the sign-in is already complete by then and shouldn't fail over a name.
    if (!credential.fullName)
        co_return;
    requests::UserMetadataBody body;
    body.data.insert(QStringLiteral("full_name"), *credential.fullName);
    // Absent parts are left out of the body instead of being sent as empty texts.
    if (credential.givenName)
        body.data.insert(QStringLiteral("given_name"), *credential.givenName);
    if (credential.familyName)
        body.data.insert(QStringLiteral("family_name"), *credential.familyName);

    const QString failed = QStringLiteral("Couldn't save the Apple name to the profile: ");
    std::exception_ptr failure;
    requests::HttpAnswer answer;
    try {
        platform::URLRequest request =
            requests::makeRequest(requests::makeURL(m_authBaseURL, QStringLiteral("auth/v1/user")),
                                  m_authPublicKey, "PUT", body.toJson());
        request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
        answer =
            co_await requests::send(m_session, std::move(request), m_clock, m_requestsCancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // A request can fail by throwing or by answering with an error status, and both are logged; a
    // 422 answer ends the line with "HTTP 422".
    if (failure)
        logError(failed + identifyError(failure).description, Logger::auth());
    else if (answer.status >= 400)
        logError(failed + QStringLiteral("HTTP %1").arg(answer.status), Logger::auth());
}

} // namespace voxlet
