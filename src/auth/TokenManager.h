#pragma once

#include "platform/UserDefaults.h"
#include "platform/credentials/CredentialStore.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace voxlet {

// The session store: six text items in the secure credential store. It keeps no state of its
// own. A store error counts as an absent item on read and is ignored on write (write() still
// reports whether the store confirmed it).
class TokenManager {
public:
    static inline const QString accessTokenItem = QStringLiteral("access_token");
    static inline const QString refreshTokenItem = QStringLiteral("refresh_token");
    static inline const QString tokenExpiryItem = QStringLiteral("token_expiry");
    static inline const QString userIdItem = QStringLiteral("user_id");
    static inline const QString userEmailItem = QStringLiteral("user_email");
    static inline const QString userDisplayNameItem = QStringLiteral("user_display_name");
    // The six names, in the order removeAll() removes them.
    static const QStringList& itemNames();

    // The credential-store service the items are kept under.
    static inline const QString credentialService = QStringLiteral("dev.corvandi.voxlet.session");
    // Where earlier versions kept the items: base64 texts under "vx_secure_" + name.
    static inline const QString legacySuiteName = QStringLiteral("dev.corvandi.voxlet.auth");
    static inline const QString legacyKeyPrefix = QStringLiteral("vx_secure_");

    // Live defaults: the Secret Service, and the legacy suite (the standard defaults when the
    // suite can't be opened).
    explicit TokenManager(std::shared_ptr<platform::CredentialStore> store = {},
                          std::shared_ptr<platform::UserDefaults> legacyDefaults = {});

    // The item's text; nullopt when absent, unreadable or not UTF-8.
    QCoro::Task<std::optional<QString>> read(QString name) const;
    // True when the store confirmed the write.
    QCoro::Task<bool> write(QString name, QString value) const;
    QCoro::Task<> remove(QString name) const;
    QCoro::Task<> removeAll() const;

    QCoro::Task<std::optional<QString>> accessToken() const { return read(accessTokenItem); }
    QCoro::Task<std::optional<QString>> refreshToken() const { return read(refreshTokenItem); }

    // Moves a session kept by earlier versions into the credential store. The legacy keys are
    // removed only once every write was confirmed; otherwise they stay for the next start.
    QCoro::Task<> moveLegacyItems() const;

private:
    std::shared_ptr<platform::CredentialStore> m_store;
    std::shared_ptr<platform::UserDefaults> m_legacy;
};

// The expiry text of `secondsSince1970`: the shortest plain decimal form (never an exponent)
// that reads back to the same double.
QString formatTokenExpiry(double secondsSince1970);
// The expiry, when the whole text is a decimal floating-point number.
std::optional<double> parseTokenExpiry(const QString& text);

} // namespace voxlet
