#pragma once

#include "platform/Clock.h"
#include "platform/async/CancellationToken.h"
#include "platform/network/URLSession.h"
#include "platform/webauth/AppleIDAuthorization.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace voxlet {

// Deletes the signed-in account on the backend, with the two checks around it: whether the
// account signs in with Apple, and for such accounts a fresh Apple confirmation whose
// authorization code lets the backend revoke the app's Apple access. Holds no state between
// calls; AuthManager makes one per deletion.
class AccountService {
public:
    // Returns the current access token, or none.
    using TokenFunction = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Configuration {
        QUrl endpoint;        // current API base URL + "v1/account"
        QString supabaseURL;  // authentication service base URL, ending in "/"
        QString anonKey;      // its public API key
        QString supportEmail; // named in the default refusal message
        platform::NetworkSession session;
        platform::CancellationToken cancellation; // ends the requests early when cancelled
        TokenFunction accessToken;
        TokenFunction refreshedAccessToken; // after a forced refresh, used after HTTP 401
        std::shared_ptr<platform::AppleIDAuthorizationProvider> appleIDProvider;
        // Times the session's whole-request limit; the system clock when empty.
        std::shared_ptr<platform::Clock> clock;
    };

    explicit AccountService(Configuration configuration);

    // True only when the account is known to have the "apple" sign-in provider. Never throws;
    // failures are logged and give false.
    QCoro::Task<bool> readSignInProviders() const;
    // The authorization code of a fresh Sign in with Apple, or none. Throws only
    // AccountDeletionError::appleConfirmationCancelled.
    QCoro::Task<std::optional<QString>> confirmWithApple(QWidget* presentingWindow) const;
    // Throws AccountDeletionError.
    QCoro::Task<> deleteAccount(std::optional<QString> appleAuthorizationCode) const;

private:
    Configuration m_config;
};

} // namespace voxlet
