#pragma once

#include "auth/AuthRecords.h"
#include "platform/Clock.h"
#include "platform/LocalizedError.h"
#include "platform/async/CancellationToken.h"
#include "platform/network/URLSession.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

namespace voxlet::SupabaseAuthRequests {

// Thrown when the service's base URL and a request path do not form a valid URL, or when the
// build was given no base URL at all.
class BuildError : public platform::LocalizedError {
public:
    static constexpr const char* errorDomain = "voxlet.SupabaseAuthRequests.BuildError";

    static BuildError invalidURL(QString text) { return BuildError(std::move(text)); }
    static BuildError noServiceAddress() { return BuildError(QString()); }

    // The URL that did not form; empty for a build without a service address.
    const QString& text() const { return m_text; }
    bool isNoServiceAddress() const { return m_text.isEmpty(); }
    QString description() const;
    QString localizedDescription() const override { return description(); }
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

// `baseURL` (ending in "/") followed by `path`; throws BuildError when `baseURL` is empty (a
// build without a service address) or the two do not form an absolute URL with a host.
QUrl makeURL(const QString& baseURL, const QString& path);

// The whole-request limit of the authentication service's network session: a request still
// running after it is aborted, whatever its own (inactivity) time-out.
inline constexpr std::chrono::milliseconds sessionResourceTimeout{30'000};

// A request through the service's network session: `method`, a 60-second inactivity time-out
// and the `sessionResourceTimeout` limit.
platform::URLRequest sessionRequest(const QUrl& url, QByteArray method);

// A request to the service: a session request with the "apikey" header and, with a body,
// "Content-Type" "application/json".
platform::URLRequest makeRequest(const QUrl& url, const QString& apiKey, QByteArray method,
                                 QByteArray jsonBody = {});

// The JSON object of a flat map of texts, keys as given.
QByteArray flatJsonBody(const QMap<QString, QString>& fields);

// An HTTP answer: status and body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Sends one request on `session` and waits for its answer; its `resourceTimeout` runs on
// `clock` (the system clock when empty). A request without an answer (including one aborted at
// its limit or cancelled through `token`) throws platform::URLError; an answer that is not HTTP
// throws AuthError::invalidResponse.
QCoro::Task<HttpAnswer> send(platform::NetworkSession session, platform::URLRequest request,
                             std::shared_ptr<platform::Clock> clock = {},
                             platform::CancellationToken token = {});

// The answer rule of the service: below 400 decoded as AuthResponse (decoding errors pass
// through); 400 and above throw AuthError::serverError with the error body's message, else
// `fallbackMessage`, or "HTTP <status>" when the body is not an error record.
AuthResponse readAnswer(const HttpAnswer& answer, const QString& fallbackMessage);

} // namespace voxlet::SupabaseAuthRequests
