#include "auth/AuthRecords.h"

#include "auth/AuthError.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace voxlet {

namespace {

std::optional<QString> optionalText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw AuthDecodingError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9.0e15)
        throw AuthDecodingError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
    return static_cast<qint64>(d);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        throw AuthDecodingError(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return v.toObject();
}

std::optional<QString> lenientText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

UserMetadata UserMetadata::fromJson(const QJsonObject& json) {
    return {optionalText(json, "name"), optionalText(json, "full_name")};
}

SupabaseUser SupabaseUser::fromJson(const QJsonObject& json) {
    const auto id = optionalText(json, "id");
    if (!id)
        throw AuthDecodingError(QStringLiteral("user without \"id\""));
    SupabaseUser user{*id, optionalText(json, "email"), std::nullopt};
    if (const auto metadata = optionalObject(json, "user_metadata"))
        user.userMetadata = UserMetadata::fromJson(*metadata);
    return user;
}

AuthResponse AuthResponse::fromJson(const QJsonObject& json) {
    AuthResponse r;
    r.accessToken = optionalText(json, "access_token");
    r.refreshToken = optionalText(json, "refresh_token");
    r.expiresIn = optionalInteger(json, "expires_in");
    if (const auto user = optionalObject(json, "user"))
        r.user = SupabaseUser::fromJson(*user);
    r.id = optionalText(json, "id");
    r.email = optionalText(json, "email");
    if (const auto metadata = optionalObject(json, "user_metadata"))
        r.userMetadata = UserMetadata::fromJson(*metadata);
    return r;
}

AuthResponse AuthResponse::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw AuthDecodingError(QStringLiteral("the answer is not a JSON object"));
    return fromJson(doc.object());
}

std::optional<AuthErrorResponse> AuthErrorResponse::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject json = doc.object();
    return AuthErrorResponse{lenientText(json, "error"), lenientText(json, "error_description"),
                             lenientText(json, "message"), lenientText(json, "msg")};
}

std::optional<QString> AuthErrorResponse::userMessage() const {
    for (const auto* candidate : {&errorDescription, &msg, &message, &error}) {
        if (!*candidate)
            continue;
        const QString trimmed = (*candidate)->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

} // namespace voxlet
