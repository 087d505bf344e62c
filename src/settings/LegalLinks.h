#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace voxlet {
namespace platform {
class BundleInfo;
}

// The product's legal and support destinations, fixed when the program is built: the privacy
// policy (the consent store's one address), the terms of use, the support page and a mail to
// the support address. A value the build leaves out leaves its link out.
struct LegalLinks {
    std::optional<QUrl> privacyURL;
    std::optional<QUrl> termsURL;
    std::optional<QUrl> supportURL;
    std::optional<QUrl> supportMailURL;
    // Shown as the mail link's title; empty without one.
    QString supportEmail;

    static LegalLinks fromBundle(const platform::BundleInfo& bundle);
    // The running program's, read once.
    static const LegalLinks& main();
};

} // namespace voxlet
