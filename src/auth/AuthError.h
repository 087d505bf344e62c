#pragma once

#include "platform/LocalizedError.h"
#include "platform/network/URLError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <ostream>

namespace voxlet {

// A failure of any sign-in, sign-up, refresh or profile operation, with the text the views show.
class AuthError : public platform::LocalizedError {
public:
    enum class Kind {
        serverError,
        googleSignInFailed,
        appleSignInFailed,
        emailConfirmationRequired,
        noRefreshToken,
        invalidResponse,
        cancelled,
        unknown,
    };
    static constexpr const char* errorDomain = "voxlet.AuthError";

    // `httpStatus` is the status of the answer the error came from (0 when none); it is not part
    // of the error's identity.
    static AuthError serverError(QString message, int httpStatus = 0) {
        return AuthError(Kind::serverError, std::move(message), httpStatus);
    }
    static AuthError googleSignInFailed(QString message) {
        return AuthError(Kind::googleSignInFailed, std::move(message));
    }
    static AuthError appleSignInFailed(QString message) {
        return AuthError(Kind::appleSignInFailed, std::move(message));
    }
    static AuthError emailConfirmationRequired() {
        return AuthError(Kind::emailConfirmationRequired);
    }
    static AuthError noRefreshToken() { return AuthError(Kind::noRefreshToken); }
    static AuthError invalidResponse() { return AuthError(Kind::invalidResponse); }
    static AuthError cancelled() { return AuthError(Kind::cancelled); }
    static AuthError unknown() { return AuthError(Kind::unknown); }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    int httpStatus() const { return m_httpStatus; }
    int code() const { return static_cast<int>(m_kind); }

    // The user-facing text.
    QString description() const;
    QString localizedDescription() const override { return description(); }
    // The case and its payload, as in "serverError(HTTP 503)".
    QString debugDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const AuthError& other) const {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

private:
    explicit AuthError(Kind kind, QString message = {}, int httpStatus = 0);

    Kind m_kind;
    QString m_message;
    int m_httpStatus = 0;
    QByteArray m_what;
};

// An answer body that does not have the shape of the expected record.
class AuthDecodingError : public platform::LocalizedError {
public:
    static constexpr const char* errorDomain = "voxlet.DecodingError";

    explicit AuthDecodingError(QString reason) : m_reason(std::move(reason)) {}

    const QString& reason() const { return m_reason; }
    QString description() const {
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    }
    QString localizedDescription() const override { return description(); }
    const char* what() const noexcept override { return "AuthDecodingError"; }

private:
    QString m_reason;
};

// The domain and code of a caught error, for log lines ("voxlet.URLError 5").
struct ErrorIdentity {
    QString domain;
    int code = 0;
    QString description;
};
ErrorIdentity identifyError(std::exception_ptr error);

// Whether a failed refresh leaves the session in place for the next attempt: transport
// failures, answers that cannot be read, and server-side trouble (5xx, 429). A definite
// refusal of the service (any other 4xx) and every other error are not transient.
bool isTransientRefreshError(std::exception_ptr error);

inline void PrintTo(const AuthError& error, std::ostream* os) {
    *os << error.debugDescription().toStdString();
}

} // namespace voxlet
