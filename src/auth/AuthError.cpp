/*
 * Gives AuthError its user-facing and log texts, and sorts caught exceptions in two ways: into a
 * domain, code and description for logging, and into transient or final for token refresh. Both
 * sorting functions rethrow the exception pointer to find its type, so it must not be null.
 */
#include "auth/AuthError.h"

#include "auth/AccountDeletionError.h"
#include "auth/SupabaseAuthRequests.h"

namespace voxlet {

// m_what is built from debugDescription(), which reads m_kind and m_message, so it has to stay
// declared after them. Keeping the bytes in a member lets what() return a pointer that lives as
// long as the error.
AuthError::AuthError(Kind kind, QString message, int httpStatus)
    : m_kind(kind), m_message(std::move(message)), m_httpStatus(httpStatus),
      m_what(debugDescription().toUtf8()) {}

QString AuthError::description() const {
    switch (m_kind) {
    case Kind::serverError:
        return m_message;
    case Kind::googleSignInFailed:
        return QStringLiteral("Google sign in failed: ") + m_message;
    case Kind::appleSignInFailed:
        return m_message;
    case Kind::emailConfirmationRequired:
        return QStringLiteral("Please check your email to confirm your account before signing in.");
    case Kind::noRefreshToken:
        return QStringLiteral("No refresh token available. Please sign in again.");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server.");
    case Kind::cancelled:
        return QStringLiteral("Sign in was cancelled.");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("An unknown error occurred.");
}

QString AuthError::debugDescription() const {
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("serverError(%1)").arg(m_message);
    case Kind::googleSignInFailed:
        return QStringLiteral("googleSignInFailed(%1)").arg(m_message);
    case Kind::appleSignInFailed:
        return QStringLiteral("appleSignInFailed(%1)").arg(m_message);
    case Kind::emailConfirmationRequired:
        return QStringLiteral("emailConfirmationRequired");
    case Kind::noRefreshToken:
        return QStringLiteral("noRefreshToken");
    case Kind::invalidResponse:
        return QStringLiteral("invalidResponse");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

ErrorIdentity identifyError(std::exception_ptr error) {
    try {
        // Handlers are tried in order, so the general std::exception one has to stay behind the
        // specific types, or their domain and code could be lost.
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return {QString::fromUtf8(AuthError::errorDomain), e.code(), e.debugDescription()};
    } catch (const platform::URLError& e) {
        return {QString::fromUtf8(platform::URLError::errorDomain), static_cast<int>(e.code()),
                e.localizedDescription()};
    } catch (const AuthDecodingError& e) {
        return {QString::fromUtf8(AuthDecodingError::errorDomain), 0, e.description()};
    } catch (const AccountDeletionError& e) {
        return {QString::fromUtf8(AccountDeletionError::errorDomain), e.code(), e.description()};
    } catch (const SupabaseAuthRequests::BuildError& e) {
        return {QString::fromUtf8(SupabaseAuthRequests::BuildError::errorDomain), 0,
                e.description()};
    } catch (const std::exception& e) {
        return {QStringLiteral("std::exception"), 0, QString::fromUtf8(e.what())};
    } catch (...) {
    }
    return {QStringLiteral("unknown"), 0, QStringLiteral("An unknown error occurred.")};
}

bool isTransientRefreshError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::URLError&) {
        return true;
    } catch (const AuthDecodingError&) {
        // A 2xx answer that isn't the service's JSON (a captive portal's page, say).
        return true;
    } catch (const AuthError& e) {
        // Among AuthErrors only serverError can be transient; invalidResponse, noRefreshToken and
        // the rest are final.
        if (e.kind() != AuthError::Kind::serverError)
            return false;
        const int status = e.httpStatus();
        // Without a status the message has to tell: "HTTP 503" counts as transient, "HTTP 404" or
        // a free text doesn't.
        if (status == 0)
            return e.message().startsWith(QLatin1String("HTTP 5"));
        // 500, 503 and 429 leave the session in place; 400 and 401 don't.
        return status >= 500 || status == 429;
    } catch (...) {
    }
    return false;
}

} // namespace voxlet
