/*
 * Checks how a writing tone is picked for an app identifier: the user's tone for that app first,
 * then the category table, then the stored default, and neutral when the default cannot be read.
 * Settings live in memory, so a test can write raw values under the preference keys and ask the
 * same detector again; a change shows at the next call.
 */
#include "backend/AppToneDetector.h"
#include "app/PreferencesManager.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

class AppToneDetectorTest : public ::testing::Test {
protected:
    // The order of these members matters: the preferences are built on the store and the detector
    // on the preferences.
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    PreferencesManager preferences{defaults};
    AppToneDetector detector{preferences};
};

} // namespace

TEST_F(AppToneDetectorTest, UsesTheCategoryTableInItsOrder) {
    // Case is ignored, and a match need not start the identifier: gov counts as the first label of
    // gov.tax.filer and in the middle of com.city.gov.portal.
    const std::pair<const char*, WritingTone> cases[] = {
        {"com.apple.mail", WritingTone::professional},
        {"COM.APPLE.MAIL", WritingTone::professional},
        {"com.tinyspeck.slackmacgap", WritingTone::casual},
        {"ru.keepcoder.Telegram", WritingTone::casual},
        {"md.obsidian", WritingTone::neutral},
        {"com.strava.app", WritingTone::friendly},
        {"com.example.bank.app", WritingTone::formal},
        {"uk.co.banking.mobile", WritingTone::formal},
        {"gov.tax.filer", WritingTone::formal},
        {"com.city.gov.portal", WritingTone::formal},
        // An identifier in two categories takes the earlier one.
        {"com.salesforce.bank.app", WritingTone::professional},
    };
    for (const auto& [identifier, tone] : cases)
        EXPECT_EQ(detector.tone(QString::fromLatin1(identifier)), tone) << identifier;

    // The last label alone matches no formal pattern.
    EXPECT_EQ(AppToneDetector::categoryTone("org.example.gov"), std::nullopt);
}

TEST_F(AppToneDetectorTest, PrefersTheUsersToneAndFallsBackToTheDefault) {
    preferences.setAppTone(WritingTone::formal, "com.apple.mail");
    EXPECT_EQ(detector.tone(QStringLiteral("com.apple.mail")), WritingTone::formal);

    // Replaces the whole stored map, so the formal tone is gone too. "loud" names no tone, and the
    // category table decides.
    defaults->set(prefs::customAppTones, QStringLiteral(R"({"com.apple.mail":"loud"})"));
    EXPECT_EQ(detector.tone(QStringLiteral("com.apple.mail")), WritingTone::professional);

    EXPECT_EQ(detector.tone(QStringLiteral("org.unknown.app")), WritingTone::neutral);
    defaults->set(prefs::defaultTone, "friendly");
    EXPECT_EQ(detector.tone(QStringLiteral("org.unknown.app")), WritingTone::friendly);
    // An unreadable default gives neutral, not the friendly read a moment ago.
    defaults->set(prefs::defaultTone, "shouty");
    EXPECT_EQ(detector.tone(QStringLiteral("org.unknown.app")), WritingTone::neutral);

    // Without an identifier the per-app tones are not consulted.
    defaults->set(prefs::defaultTone, "casual");
    // If the empty identifier were looked up, this entry would give formal.
    preferences.setAppTone(WritingTone::formal, "");
    EXPECT_EQ(detector.tone(std::nullopt), WritingTone::casual);
    EXPECT_EQ(detector.tone(QString()), WritingTone::casual);
}

TEST_F(AppToneDetectorTest, LogsWhichRuleDecided) {
    QLoggingCategory::setFilterRules(QStringLiteral("dev.corvandi.Voxlet.General.debug=true"));
    test::LogCapture logs;
    preferences.setAppTone(WritingTone::friendly, "com.example.chat");
    detector.tone(std::nullopt);
    detector.tone(QStringLiteral("com.example.chat"));
    detector.tone(QStringLiteral("com.apple.mail"));
    detector.tone(QStringLiteral("org.unknown.app"));
    // Filter rules hold for the whole process, so they are cleared before the test ends.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(logs.texts("General"),
              (QStringList{"Bundle ID is nil or empty, using default tone",
                           "Using custom tone for the front app: Friendly",
                           "Using category tone for the front app: Professional",
                           "Using default tone for the front app: Neutral"}));
}
