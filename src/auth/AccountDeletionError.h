/*
 * Carries one failure of the account deletion as an exception whose kind decides the text, with a
 * server message or an HTTP status where the kind has one. Objects come from the static factories,
 * since the constructor is private, and the UTF-8 text for what() is built once at construction.
 */
#pragma once

#include "platform/LocalizedError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <ostream>

namespace voxlet {

// A failure of the account deletion, with the text the account pane shows.
class AccountDeletionError : public platform::LocalizedError {
public:
    // code() returns the position in this list, refused being 0, so reordering the kinds changes
    // the reported codes.
    enum class Kind { refused, serverError, sessionExpired, network, appleConfirmationCancelled };
    static constexpr const char* errorDomain = "voxlet.AccountDeletionError";

    // The message is shown word for word by description(), so it must be fit for the user.
    static AccountDeletionError refused(QString message) {
        return AccountDeletionError(Kind::refused, std::move(message));
    }
    static AccountDeletionError serverError(int statusCode) {
        return AccountDeletionError(Kind::serverError, {}, statusCode);
    }
    static AccountDeletionError sessionExpired() {
        return AccountDeletionError(Kind::sessionExpired);
    }
    static AccountDeletionError network() { return AccountDeletionError(Kind::network); }
    static AccountDeletionError appleConfirmationCancelled() {
        return AccountDeletionError(Kind::appleConfirmationCancelled);
    }

    // "This account can't be deleted from the app. Email <support address>."
    static QString defaultRefusalMessage(const QString& supportEmail);

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    int code() const { return static_cast<int>(m_kind); }

    QString description() const;
    QString localizedDescription() const override { return description(); }
    // The pointer stays valid only as long as this error object.
    const char* what() const noexcept override { return m_what.constData(); }

    // m_what is left out because it follows from the three fields compared.
    bool operator==(const AccountDeletionError& other) const {
        return m_kind == other.m_kind && m_message == other.m_message &&
               m_statusCode == other.m_statusCode;
    }

private:
    explicit AccountDeletionError(Kind kind, QString message = {}, int statusCode = 0)
        : m_kind(kind), m_message(std::move(message)), m_statusCode(statusCode),
          m_what(description().toUtf8()) {}

    // m_what must stay last: members are initialized in this order, and its initializer calls
    // description(), which reads the others.
    Kind m_kind;
    QString m_message;
    int m_statusCode = 0;
    QByteArray m_what;
};

// GoogleTest picks this up to print values in failed assertions; serverError(500) starts with
// "AccountDeletionError(1, ".
inline void PrintTo(const AccountDeletionError& error, std::ostream* os) {
    *os << "AccountDeletionError(" << error.code() << ", " << error.description().toStdString()
        << ")";
}

} // namespace voxlet
