#include "auth/SupabaseAuthRequests.h"

#include "auth/AuthError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace voxlet::SupabaseAuthRequests {

namespace {

bool isApple(const QJsonValue& v) {
    return v.isString() && v.toString().toLower() == QLatin1String("apple");
}

} // namespace

QByteArray IDTokenGrantBody::toJson() const {
    const QJsonObject json{{QStringLiteral("id_token"), idToken},
                           {QStringLiteral("nonce"), nonce},
                           {QStringLiteral("provider"), provider}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QByteArray UserMetadataBody::toJson() const {
    QJsonObject inner;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        inner.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), inner}})
        .toJson(QJsonDocument::Compact);
}

bool userHasAppleProvider(const QByteArray& userJSON) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(userJSON, &error);
    if (error.error != QJsonParseError::NoError) {
        // The parser takes only objects and arrays at the top; a lone text, number, boolean or
        // null is still JSON, just not a user record.
        QJsonParseError wrappedError;
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + userJSON + ']', &wrappedError);
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return false;
        throw AuthDecodingError(error.errorString());
    }
    if (!doc.isObject())
        return false;
    const QJsonObject user = doc.object();
    const QJsonValue appMetadata = user.value(QStringLiteral("app_metadata"));
    if (appMetadata.isObject()) {
        for (const QJsonValue& provider :
             appMetadata.toObject().value(QStringLiteral("providers")).toArray()) {
            if (isApple(provider))
                return true;
        }
    }
    for (const QJsonValue& identity : user.value(QStringLiteral("identities")).toArray()) {
        if (identity.isObject() && isApple(identity.toObject().value(QStringLiteral("provider"))))
            return true;
    }
    return false;
}

QString BuildError::description() const {
    if (isNoServiceAddress())
        return QStringLiteral("This build of nuvolet has no sign-in service address. Set it when "
                              "building (README, \"Use\"). Local mode needs none.");
    return QStringLiteral("Invalid sign-in URL: ") + m_text;
}

QUrl makeURL(const QString& baseURL, const QString& path) {
    if (baseURL.trimmed().isEmpty())
        throw BuildError::noServiceAddress();
    const QString text = baseURL + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw BuildError::invalidURL(text);
    return url;
}

platform::URLRequest sessionRequest(const QUrl& url, QByteArray method) {
    platform::URLRequest request;
    request.url = url;
    request.method = std::move(method);
    request.timeout = std::chrono::seconds(60);
    request.resourceTimeout = sessionResourceTimeout;
    return request;
}

platform::URLRequest makeRequest(const QUrl& url, const QString& apiKey, QByteArray method,
                                 QByteArray jsonBody) {
    platform::URLRequest request = sessionRequest(url, std::move(method));
    request.setHeader("apikey", apiKey.toUtf8());
    if (!jsonBody.isEmpty())
        request.setHeader("Content-Type", "application/json");
    request.body = std::move(jsonBody);
    return request;
}

QByteArray flatJsonBody(const QMap<QString, QString>& fields) {
    QJsonObject json;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        json.insert(it.key(), it.value());
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QCoro::Task<HttpAnswer> send(platform::NetworkSession session, platform::URLRequest request,
                             std::shared_ptr<platform::Clock> clock,
                             platform::CancellationToken token) {
    if (!clock)
        clock = platform::Clock::system();
    // This frame holds the clock for as long as the request runs.
    const platform::DataAndResponse answer =
        co_await platform::dataTask(std::move(session), std::move(request), token, *clock);
    if (!answer.response.statusCode)
        throw AuthError::invalidResponse();
    HttpAnswer result;
    result.status = *answer.response.statusCode;
    result.body = answer.data;
    co_return result;
}

AuthResponse readAnswer(const HttpAnswer& answer, const QString& fallbackMessage) {
    if (answer.status < 400)
        return AuthResponse::decode(answer.body);
    const auto errorBody = AuthErrorResponse::decode(answer.body);
    if (!errorBody)
        throw AuthError::serverError(QStringLiteral("HTTP %1").arg(answer.status), answer.status);
    throw AuthError::serverError(errorBody->userMessage().value_or(fallbackMessage), answer.status);
}

} // namespace voxlet::SupabaseAuthRequests
