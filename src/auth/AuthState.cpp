#include "auth/AuthState.h"

namespace voxlet {

QJsonObject User::toJson() const {
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}};
    if (displayName)
        json.insert(QStringLiteral("displayName"), *displayName);
    return json;
}

std::optional<User> User::fromJson(const QJsonObject& json) {
    const auto id = json.value(QStringLiteral("id"));
    const auto email = json.value(QStringLiteral("email"));
    if (!id.isString() || !email.isString())
        return std::nullopt;
    User user{id.toString(), email.toString(), std::nullopt};
    const auto name = json.value(QStringLiteral("displayName"));
    if (name.isString())
        user.displayName = name.toString();
    return user;
}

bool AuthState::operator==(const AuthState& other) const {
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::authenticated:
        return m_user == other.m_user;
    case Kind::error:
        return m_message == other.m_message;
    case Kind::loading:
    case Kind::unauthenticated:
        break;
    }
    return true;
}

QString AuthState::debugDescription() const {
    switch (m_kind) {
    case Kind::authenticated:
        return QStringLiteral("authenticated(%1)").arg(m_user.id);
    case Kind::error:
        return QStringLiteral("error(%1)").arg(m_message);
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::unauthenticated:
        break;
    }
    return QStringLiteral("unauthenticated");
}

} // namespace voxlet
