#include "auth/SupabaseAuthRequests.h"

#include "auth/AuthError.h"
#include "platform/async/ReplyAwaiter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace voxlet::SupabaseAuthRequests {

namespace {

bool isApple(const QJsonValue& v) {
    return v.isString() && v.toString().toLower() == QLatin1String("apple");
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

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
    if (error.error != QJsonParseError::NoError)
        throw AuthDecodingError(error.errorString());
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

QUrl makeURL(const QString& baseURL, const QString& path) {
    const QString text = baseURL + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw BuildError::invalidURL(text);
    return url;
}

QNetworkRequest makeRequest(const QUrl& url, const QString& apiKey, bool hasJsonBody) {
    QNetworkRequest request(url);
    request.setRawHeader("apikey", apiKey.toUtf8());
    request.setTransferTimeout(60'000);
    if (hasJsonBody)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    return request;
}

QByteArray flatJsonBody(const QMap<QString, QString>& fields) {
    QJsonObject json;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        json.insert(it.key(), it.value());
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QCoro::Task<HttpAnswer> send(QNetworkAccessManager& session, QNetworkRequest request,
                             QByteArray verb, QByteArray body,
                             std::shared_ptr<platform::Clock> clock,
                             std::chrono::milliseconds resourceTimeout) {
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        session.sendCustomRequest(request, verb, body));
    const QPointer<QNetworkReply> alive(reply.get());
    if (!clock)
        clock = platform::Clock::system();
    // Ends with the reply (its context) or with this frame, whichever comes first.
    std::unique_ptr<platform::ClockTimer> limit;
    if (resourceTimeout.count() > 0)
        limit = clock->startTimer(resourceTimeout, false, reply.get(), [alive] {
            if (alive)
                alive->abort();
        });
    co_await platform::awaitReply(reply.get());
    if (!alive) {
        // The session went away and took the reply with it.
        (void)reply.release();
        throw platform::URLError(platform::URLError::Code::cancelled,
                                 QStringLiteral("The request was cancelled."));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw platform::URLError::fromReply(*reply, false);
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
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
