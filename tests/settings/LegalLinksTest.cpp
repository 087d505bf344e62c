/*
 * Feeds small JSON dictionaries through StaticBundleInfo into LegalLinks::fromBundle and compares
 * what comes out with a table of expected strings. One parameterised test serves the whole table,
 * so a new rule for accepting or refusing a value needs just another LinkCase. A refused value is
 * expected to leave its link absent; it does not raise an error.
 */
#include "settings/LegalLinks.h"
#include "platform/BundleInfo.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace voxlet {
namespace {

// The dictionary to read and the text wanted for the four links, where nullopt means the link must
// be absent. The name also becomes the test's suffix, so it must be unique and made of letters and
// digits.
struct LinkCase {
    const char* name;
    QJsonObject info;
    std::optional<QString> privacy, terms, support, mail;
};

// Test names and failures show the case's name.
void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LegalLinksTable : public testing::TestWithParam<LinkCase> {};

TEST_P(LegalLinksTable, ReadsOnlyWhatItCanOpen) {
    const LinkCase& c = GetParam();
    const LegalLinks links = LegalLinks::fromBundle(platform::StaticBundleInfo(c.info));
    // Keeps an absent link apart from one that is present but empty, and lets both sides be
    // compared as optional strings.
    auto text = [](const std::optional<QUrl>& url) -> std::optional<QString> {
        return url ? std::optional(url->toString()) : std::nullopt;
    };
    EXPECT_EQ(text(links.privacyURL), c.privacy);
    EXPECT_EQ(text(links.termsURL), c.terms);
    EXPECT_EQ(text(links.supportURL), c.support);
    EXPECT_EQ(text(links.supportMailURL), c.mail);
    EXPECT_EQ(links.supportEmail, c.mail ? c.mail->mid(7) : QString());
}

// In the first case the privacy link has no key of its own: it comes from the website address with
// "privacy" added, and the spaces around the mail address are dropped.
INSTANTIATE_TEST_SUITE_P(
    Bundles, LegalLinksTable,
    testing::Values(LinkCase{"all",
                             {{"VoxletWebsiteURL", "https://example.test/"},
                              {"VoxletTermsURL", "https://example.test/terms"},
                              {"VoxletSupportURL", "https://example.test/support"},
                              {"VoxletSupportEmail", " help@example.test "}},
                             "https://example.test/privacy",
                             "https://example.test/terms",
                             "https://example.test/support",
                             "mailto:help@example.test"},
                    LinkCase{"none", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                    LinkCase{"plainHttp",
                             {{"VoxletTermsURL", "http://example.test/terms"}},
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt},
                    LinkCase{"relative",
                             {{"VoxletSupportURL", "/support"}},
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt},
                    LinkCase{"mailHeaders",
                             {{"VoxletSupportEmail", "a@b.test?bcc=c@d.test"}},
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt},
                    LinkCase{"twoAddresses",
                             {{"VoxletSupportEmail", "a@b.test, c@d.test"}},
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace voxlet
