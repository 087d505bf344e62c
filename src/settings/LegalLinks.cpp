/*
 * Turns the bundle's info values into legal and support links. The terms, support and mail values
 * are checked here, while the privacy address comes from the consent store. fromBundle fills the
 * fields independently, so a bad value drops its own link and leaves the others.
 */
#include "settings/LegalLinks.h"

#include "permissions/CloudProcessingConsentStore.h"
#include "platform/BundleInfo.h"

#include <QRegularExpression>

namespace voxlet {

namespace {
std::optional<QUrl> httpsURL(const platform::BundleInfo& bundle, const QString& key) {
    const std::optional<QString> value = bundle.infoValue(key);
    if (!value)
        return std::nullopt;
    const QUrl url(value->trimmed(), QUrl::StrictMode);
    // A value with another scheme, or with no host, is treated like an absent one.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// One plain address: no spaces, no markup, no further mail headers.
bool isPlainAddress(const QString& address) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=^_`{|}~-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    // The domain needs at least one dot, so a bare host name after the @ is refused.
    return pattern.match(address).hasMatch();
}
} // namespace

LegalLinks LegalLinks::fromBundle(const platform::BundleInfo& bundle) {
    LegalLinks links;
    links.privacyURL = CloudProcessingConsentStore::privacyPolicyURL(bundle);
    links.termsURL = httpsURL(bundle, QStringLiteral("VoxletTermsURL"));
    links.supportURL = httpsURL(bundle, QStringLiteral("VoxletSupportURL"));
    if (const std::optional<QString> email = bundle.infoValue(QStringLiteral("VoxletSupportEmail"));
        email && isPlainAddress(email->trimmed())) {
        // Title and mail link are set together, so neither exists without the other.
        links.supportEmail = email->trimmed();
        links.supportMailURL = QUrl(QStringLiteral("mailto:") + links.supportEmail);
    }
    return links;
}

const LegalLinks& LegalLinks::main() {
    static const LegalLinks links = fromBundle(platform::BundleInfo::main());
    return links;
}

} // namespace voxlet
