#include "support/AuthFixture.h"

namespace voxlet::test {

AuthFixture::AuthFixture() : AuthFixture(WithoutManager{}) {
    auth = std::make_unique<AuthManager>(authDependencies());
}

AuthFixture::AuthFixture(WithoutManager) {
    webAuth = std::make_shared<platform::BrowserWebAuthenticationSession>([this](const QUrl& url) {
        openedUrls.append(url);
        return true;
    });
}

AuthManager::Dependencies AuthFixture::authDependencies() const {
    AuthManager::Dependencies deps;
    deps.authBaseURL = server.baseUrl().toString();
    deps.authPublicKey = QStringLiteral("anon-key");
    deps.supportEmail = QStringLiteral("help@example.com");
    const QString apiBase = server.baseUrl().toString() + QStringLiteral("api/");
    deps.currentAPIBaseURL = [apiBase] { return apiBase; };
    deps.credentialStore = store;
    deps.legacyDefaults = legacy;
    deps.clock = clock;
    deps.webAuthenticationSession = webAuth;
    deps.appleIDProvider = apple;
    return deps;
}

AuthFixture::~AuthFixture() = default;

double AuthFixture::now() const {
    return static_cast<double>(clock->now().toMSecsSinceEpoch()) / 1000.0;
}

void AuthFixture::storeSession(double expiry, const QString& userEmail) {
    const QString service = TokenManager::credentialService;
    store->set(service, TokenManager::accessTokenItem, "access-1");
    store->set(service, TokenManager::refreshTokenItem, "refresh-1");
    store->set(service, TokenManager::tokenExpiryItem, formatTokenExpiry(expiry).toUtf8());
    store->set(service, TokenManager::userIdItem, "u1");
    if (!userEmail.isNull())
        store->set(service, TokenManager::userEmailItem, userEmail.toUtf8());
}

QMap<QString, QString> AuthFixture::items() const {
    return store->items(TokenManager::credentialService);
}

void AuthFixture::answerRefresh(HttpResponse response) {
    server.route("POST", "/auth/v1/token", [response](const RecordedRequest& request) {
        if (request.query.queryItemValue("grant_type") != QLatin1String("refresh_token"))
            return HttpResponse::json(400, QJsonObject{{"error", "unexpected grant"}});
        return response;
    });
}

int AuthFixture::requestCount(const QString& path, const QString& grant) const {
    int count = 0;
    for (const RecordedRequest& r : server.requests(path)) {
        if (grant.isEmpty() || r.query.queryItemValue("grant_type") == grant)
            ++count;
    }
    return count;
}

QJsonObject AuthFixture::userJson(const QString& id, const QString& email,
                                  const QJsonObject& metadata) {
    QJsonObject user{{"id", id}, {"email", email}};
    if (!metadata.isEmpty())
        user.insert("user_metadata", metadata);
    return user;
}

QJsonObject AuthFixture::sessionJson(const QString& access, const QString& refresh, int expiresIn,
                                     const QJsonObject& user) {
    QJsonObject json{{"access_token", access},
                     {"refresh_token", refresh},
                     {"expires_in", expiresIn},
                     {"token_type", "bearer"}};
    if (!user.isEmpty())
        json.insert("user", user);
    return json;
}

} // namespace voxlet::test
