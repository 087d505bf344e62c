#pragma once

#include "auth/AuthRecords.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

class QNetworkAccessManager;

namespace voxlet::SupabaseAuthRequests {

// Thrown when the service's base URL and a request path do not form a valid URL.
class BuildError : public std::exception {
public:
    static constexpr const char* errorDomain = "voxlet.SupabaseAuthRequests.BuildError";

    static BuildError invalidURL(QString text) { return BuildError(std::move(text)); }

    const QString& text() const { return m_text; }
    QString description() const { return QStringLiteral("Invalid sign-in URL: ") + m_text; }
    const char* what() const noexcept override { return "SupabaseAuthRequests::BuildError"; }
    bool operator==(const BuildError& other) const { return m_text == other.m_text; }

private:
    explicit BuildError(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

// Body of the identity-token grant; all three keys are always written.
struct IDTokenGrantBody {
    QString provider;
    QString idToken;
    QString nonce;

    QByteArray toJson() const; // keys sorted: "id_token", "nonce", "provider"
};

// Body of the profile update: {"data": {...}} with sorted keys.
struct UserMetadataBody {
    QMap<QString, QString> data;

    QByteArray toJson() const;
};

// Whether a user record of the service lists the "apple" provider (any case) in
// app_metadata.providers or as the provider of one of its identities. Throws
// AuthDecodingError when the bytes are not JSON.
bool userHasAppleProvider(const QByteArray& userJSON);

// `baseURL` (ending in "/") followed by `path`; throws BuildError when that is not an absolute
// URL with a host.
QUrl makeURL(const QString& baseURL, const QString& path);

// A request to the service: the "apikey" header, a 60-second time-out and, with a body,
// "Content-Type" "application/json".
QNetworkRequest makeRequest(const QUrl& url, const QString& apiKey, bool hasJsonBody);

// The JSON object of a flat map of texts, keys as given.
QByteArray flatJsonBody(const QMap<QString, QString>& fields);

// An HTTP answer: status and body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// The whole-request limit of the authentication service's network session: a request still
// running after it is aborted, whatever its own (inactivity) time-out.
inline constexpr std::chrono::milliseconds sessionResourceTimeout{30'000};

// Sends one request and waits for its answer. A request without an HTTP answer (including one
// aborted at `resourceTimeout` on `clock`) throws platform::URLError.
QCoro::Task<HttpAnswer> send(QNetworkAccessManager& session, QNetworkRequest request,
                             QByteArray verb, QByteArray body = {},
                             std::shared_ptr<platform::Clock> clock = {},
                             std::chrono::milliseconds resourceTimeout = sessionResourceTimeout);

// The answer rule of the service: below 400 decoded as AuthResponse (decoding errors pass
// through); 400 and above throw AuthError::serverError with the error body's message, else
// `fallbackMessage`, or "HTTP <status>" when the body is not an error record.
AuthResponse readAnswer(const HttpAnswer& answer, const QString& fallbackMessage);

} // namespace voxlet::SupabaseAuthRequests
