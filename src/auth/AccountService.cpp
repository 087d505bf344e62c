/*
 * Talks to the authentication service and the account endpoint for a deletion, and holds the texts
 * of its errors. Both kinds of request follow one pattern: take a token, send, and after HTTP 401
 * send once more with a refreshed token. The provider check turns every failure into false, the
 * Apple confirmation lets only a cancellation through, and the deletion itself reports its
 * failures as AccountDeletionError. The code from confirmWithApple is meant to be handed to
 * deleteAccount, which also works without one.
 */
#include "auth/AccountService.h"

#include "app/Log.h"
#include "auth/AccountDeletionError.h"
#include "auth/AppleIDAuthorizationSession.h"
#include "auth/AuthError.h"
#include "auth/SupabaseAuthRequests.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace voxlet {

namespace {

using SupabaseAuthRequests::HttpAnswer;

// The token to send, or sessionExpired / network.
QCoro::Task<QString> takeToken(AccountService::TokenFunction tokenFunction) {
    // A URLError while getting the token means the network failed. Any other exception, no token
    // or an empty one counts as an expired session, which tells the user to sign in again.
    std::optional<QString> token;
    try {
        token = co_await tokenFunction();
    } catch (const platform::URLError&) {
        throw AccountDeletionError::network();
    } catch (...) {
        throw AccountDeletionError::sessionExpired();
    }
    if (!token || token->isEmpty())
        throw AccountDeletionError::sessionExpired();
    co_return *token;
}

// An HTTP error status is not a failure here: the answer is returned and the caller judges it.
// config is a reference, so the caller must keep it alive until this task ends.
QCoro::Task<HttpAnswer> sendOrThrowNetwork(const AccountService::Configuration& config,
                                           platform::URLRequest request) {
    if (!config.session)
        throw AccountDeletionError::network();
    platform::NetworkSession session = config.session;
    std::shared_ptr<platform::Clock> clock = config.clock;
    const platform::CancellationToken cancellation = config.cancellation;
    // A URLError leaves the try block and becomes the network error below; other exceptions pass
    // through unchanged.
    try {
        co_return co_await SupabaseAuthRequests::send(std::move(session), std::move(request),
                                                      std::move(clock), cancellation);
    } catch (const platform::URLError&) {
    }
    throw AccountDeletionError::network();
}

// A request through the authentication service's session, with the bearer token.
platform::URLRequest sessionRequest(const QUrl& url, QByteArray method, const QString& token) {
    platform::URLRequest request = SupabaseAuthRequests::sessionRequest(url, std::move(method));
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// {"apple_authorization_code": code}, or no body without a code.
QByteArray deleteBody(const std::optional<QString>& code) {
    // The empty body also tells deleteAccount to leave out the Content-Type header.
    if (!code || code->isEmpty())
        return {};
    QJsonObject json;
    json.insert(QStringLiteral("apple_authorization_code"), *code);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Logs only the error's domain and code, not its message.
void logProviderFailure(std::exception_ptr error) {
    const ErrorIdentity identity = identifyError(error);
    logError(QStringLiteral("Couldn't read the account's sign-in providers (%1 %2)")
                 .arg(identity.domain)
                 .arg(identity.code),
             Logger::auth());
}

} // namespace

AccountService::AccountService(Configuration configuration) : m_config(std::move(configuration)) {}

QCoro::Task<bool> AccountService::readSignInProviders() const {
    // The copy lives in the coroutine frame, so nothing after the first co_await depends on this
    // object still existing.
    const Configuration config = m_config;
    auto userRequest = [&config](const QUrl& url, const QString& token) {
        platform::URLRequest request = sessionRequest(url, "GET", token);
        request.setHeader("Content-Type", "application/json");
        request.setHeader("apikey", config.anonKey.toUtf8());
        return request;
    };

    HttpAnswer answer;
    // Takes in the AccountDeletionErrors of the helpers too, so they end in the log and a false
    // result instead of reaching the caller.
    std::exception_ptr failure;
    try {
        QString token = co_await takeToken(config.accessToken);
        const QUrl url =
            SupabaseAuthRequests::makeURL(config.supabaseURL, QStringLiteral("auth/v1/user"));
        platform::URLRequest request = userRequest(url, token);
        answer = co_await sendOrThrowNetwork(config, std::move(request));
        // The token may have expired since it was handed out, so one retry follows with a
        // refreshed one. A second 401 is not retried and falls under the status check below.
        if (answer.status == 401) {
            token = co_await takeToken(config.refreshedAccessToken);
            platform::URLRequest retry = userRequest(url, token);
            answer = co_await sendOrThrowNetwork(config, std::move(retry));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logProviderFailure(failure);
        co_return false;
    }
    if (answer.status < 200 || answer.status > 299) {
        logError(QStringLiteral("Couldn't read the account's sign-in providers: HTTP %1")
                     .arg(answer.status),
                 Logger::auth());
        co_return false;
    }
    // An exception while reading the body also means the provider is unknown, which counts as
    // false.
    try {
        co_return SupabaseAuthRequests::userHasAppleProvider(answer.body);
    } catch (...) {
        logProviderFailure(std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>>
AccountService::confirmWithApple(QWidget* presentingWindow) const {
    const auto provider = m_config.appleIDProvider;
    // No scopes and no nonce are requested, because only the authorization code of the credential
    // is used.
    const QList<platform::AppleIDScope> noScopes;
    std::exception_ptr failure;
    try {
        const AppleIDCredential credential =
            co_await AppleIDAuthorizationSession::requestCredential(std::nullopt, noScopes,
                                                                    presentingWindow, provider);
        // An empty code counts as none, so that the deletion goes ahead without it.
        if (credential.authorizationCode && !credential.authorizationCode->isEmpty())
            co_return credential.authorizationCode;
        logError(QStringLiteral("Sign in with Apple returned no authorization code; deleting the "
                                "account without one"),
                 Logger::auth());
        co_return std::nullopt;
    } catch (const AuthError& e) {
        // Cancelling is the one outcome that stops the deletion. It also arises when another Apple
        // request starts meanwhile, because that ends this one with AuthError::cancelled.
        if (e.kind() == AuthError::Kind::cancelled)
            throw AccountDeletionError::appleConfirmationCancelled();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // Every other failure is logged and gives no code, so trouble with the Apple sign-in doesn't
    // keep users from deleting their account.
    const ErrorIdentity identity = identifyError(failure);
    logError(QStringLiteral("Sign in with Apple failed before account deletion (%1 %2); deleting "
                            "the account without an authorization code")
                 .arg(identity.domain)
                 .arg(identity.code),
             Logger::auth());
    co_return std::nullopt;
}

QCoro::Task<> AccountService::deleteAccount(std::optional<QString> appleAuthorizationCode) const {
    const Configuration config = m_config;
    // Built once, so the retry after a 401 sends the same bytes. The lambda below refers to this
    // local and to config, which both live as long as the coroutine.
    const QByteArray body = deleteBody(appleAuthorizationCode);
    auto deleteRequest = [&config, &body](const QString& token) {
        platform::URLRequest request = sessionRequest(config.endpoint, "DELETE", token);
        request.setHeader("Accept", "application/json");
        if (!body.isEmpty())
            request.setHeader("Content-Type", "application/json");
        request.body = body;
        return request;
    };

    QString token = co_await takeToken(config.accessToken);
    platform::URLRequest request = deleteRequest(token);
    HttpAnswer answer = co_await sendOrThrowNetwork(config, std::move(request));
    // Unlike in readSignInProviders, a second 401 gets its own error, because the user can solve
    // it by signing in again.
    if (answer.status == 401) {
        token = co_await takeToken(config.refreshedAccessToken);
        platform::URLRequest retry = deleteRequest(token);
        answer = co_await sendOrThrowNetwork(config, std::move(retry));
        if (answer.status == 401)
            throw AccountDeletionError::sessionExpired();
    }
    if (answer.status >= 200 && answer.status <= 299)
        co_return;
    // The server explains a refusal in "message": {"message": " Not allowed "} is shown as "Not
    // allowed". If the body isn't a JSON object, or the message is missing, not a string or blank,
    // the default text with the support address is used.
    if (answer.status == 403) {
        const QJsonValue message =
            QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("message"));
        const QString text = message.isString() ? message.toString().trimmed() : QString();
        throw AccountDeletionError::refused(
            text.isEmpty() ? AccountDeletionError::defaultRefusalMessage(config.supportEmail)
                           : text);
    }
    // Takes every other status, redirects included; 500 is shown as "error 500".
    throw AccountDeletionError::serverError(answer.status);
}

QString AccountDeletionError::defaultRefusalMessage(const QString& supportEmail) {
    return QStringLiteral("This account can't be deleted from the app. Email ") + supportEmail +
           QStringLiteral(".");
}

// Also called by the constructor while m_what is not yet built, so it must not use what() or
// m_what.
QString AccountDeletionError::description() const {
    switch (m_kind) {
    case Kind::refused:
        return m_message;
    case Kind::serverError:
        return QStringLiteral("Couldn't delete your account (error %1). Please try again.")
            .arg(m_statusCode);
    case Kind::sessionExpired:
        return QStringLiteral("Your session expired. Sign in again, then delete your account.");
    case Kind::network:
        return QStringLiteral("Couldn't reach nuvolet. Check your connection and try again.");
    // Leaves the switch for the text at the end, so every path returns a string.
    case Kind::appleConfirmationCancelled:
        break;
    }
    return QStringLiteral("Deletion cancelled. Your account wasn't deleted.");
}

} // namespace voxlet
