#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>
#include <ostream>

namespace voxlet {

// The signed-in user.
struct User {
    QString id;
    QString email;
    std::optional<QString> displayName;

    bool operator==(const User&) const = default;

    // Keys "id", "email" and "displayName" (left out when absent).
    QJsonObject toJson() const;
    // Requires "id" and "email" texts.
    static std::optional<User> fromJson(const QJsonObject& json);
};

// Whether a user is signed in, as AuthManager publishes it.
class AuthState {
public:
    enum class Kind { authenticated, error, loading, unauthenticated };

    AuthState() = default; // loading
    static AuthState authenticated(User user) {
        return AuthState(Kind::authenticated, std::move(user));
    }
    static AuthState error(QString message) {
        return AuthState(Kind::error, {}, std::move(message));
    }
    static AuthState loading() { return AuthState(Kind::loading); }
    static AuthState unauthenticated() { return AuthState(Kind::unauthenticated); }

    Kind kind() const { return m_kind; }
    bool isAuthenticated() const { return m_kind == Kind::authenticated; }
    // The user of `authenticated`, else nullopt.
    std::optional<User> user() const {
        return isAuthenticated() ? std::optional<User>(m_user) : std::nullopt;
    }
    // The message of `error`, else empty.
    const QString& message() const { return m_message; }

    bool operator==(const AuthState& other) const;
    QString debugDescription() const;

private:
    explicit AuthState(Kind kind, User user = {}, QString message = {})
        : m_kind(kind), m_user(std::move(user)), m_message(std::move(message)) {}

    Kind m_kind = Kind::loading;
    User m_user;
    QString m_message;
};

inline void PrintTo(const AuthState& state, std::ostream* os) {
    *os << state.debugDescription().toStdString();
}
inline void PrintTo(const User& user, std::ostream* os) {
    *os << "User(" << user.id.toStdString() << ", " << user.email.toStdString() << ", "
        << (user.displayName ? user.displayName->toStdString() : std::string("none")) << ")";
}

} // namespace voxlet

Q_DECLARE_METATYPE(voxlet::AuthState)
