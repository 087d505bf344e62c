#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace voxlet {

// Records read from the hosted authentication service. Decoding throws AuthDecodingError when
// the body is not a JSON object or a present field has the wrong type; unknown keys are
// ignored and null counts as absent.

struct UserMetadata {
    std::optional<QString> name;     // "name"
    std::optional<QString> fullName; // "full_name"

    bool operator==(const UserMetadata&) const = default;
    static UserMetadata fromJson(const QJsonObject& json);
};

struct SupabaseUser {
    QString id;                               // "id", required
    std::optional<QString> email;             // "email"
    std::optional<UserMetadata> userMetadata; // "user_metadata"

    bool operator==(const SupabaseUser&) const = default;
    static SupabaseUser fromJson(const QJsonObject& json);
};

// A session answer, or a bare user object.
struct AuthResponse {
    std::optional<QString> accessToken;       // "access_token"
    std::optional<QString> refreshToken;      // "refresh_token"
    std::optional<qint64> expiresIn;          // "expires_in"
    std::optional<SupabaseUser> user;         // "user"
    std::optional<QString> id;                // "id"
    std::optional<QString> email;             // "email"
    std::optional<UserMetadata> userMetadata; // "user_metadata"

    bool operator==(const AuthResponse&) const = default;
    static AuthResponse fromJson(const QJsonObject& json);
    static AuthResponse decode(const QByteArray& body);
};

// The service's error body. Any JSON object decodes; a value that is not a text is absent.
struct AuthErrorResponse {
    std::optional<QString> error;            // "error"
    std::optional<QString> errorDescription; // "error_description"
    std::optional<QString> message;          // "message"
    std::optional<QString> msg;              // "msg"

    // nullopt when the body is not a JSON object.
    static std::optional<AuthErrorResponse> decode(const QByteArray& body);
    // The first of error_description, msg, message, error that is not blank once trimmed.
    std::optional<QString> userMessage() const;
};

} // namespace voxlet
