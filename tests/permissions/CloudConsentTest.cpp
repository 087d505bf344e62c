/*
 * Checks how a stored consent number and date decide what may go to cloud processing, and which
 * words tell the user so. The fixture shares one in-memory defaults object between the store and
 * the test, so a test writes raw keys and reads the outcome through the store or a model built on
 * it. The model takes its time from a manual clock, and its state follows the defaults after a
 * grant, a withdrawal or a refresh. The plain tests at the end use the store's static members and
 * need no fixture.
 */
#include "permissions/CloudConsentModel.h"
#include "permissions/CloudProcessingConsentStore.h"

#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

using Store = CloudProcessingConsentStore;

ContextFragment fullFragment() {
    ContextFragment fragment;
    fragment.beforeCursor = QStringLiteral("Dear Anna,");
    fragment.windowTitle = QStringLiteral("Inbox");
    fragment.fieldHint = QStringLiteral("Message body");
    fragment.site = QStringLiteral("mail.example.com");
    fragment.replyTo = QStringLiteral("Are you coming?");
    fragment.terms = {QStringLiteral("Voxlet")};
    return fragment;
}

class CloudConsentTest : public ::testing::Test {
protected:
    // Declared before store: members initialise in declaration order, and store's initialiser
    // reads this pointer.
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    Store store{defaults};
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    test::LogCapture logs;
    // At noon UTC the calendar day is the same from UTC-12 up to just under UTC+12, so the
    // expected day holds in those zones.
    const QDateTime agreed = QDateTime(QDate(2025, 12, 31), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST_F(CloudConsentTest, OnlyVersionSixIsConsentWhileLowerGatesFollowTheStoredNumber) {
    const struct {
        const char* name;
        QVariant stored;
        // An absent value gives no version, while the text "x" gives 0. Both fail each gate; they
        // differ only in what version() returns.
        std::optional<qint64> version;
        bool appName;
    } cases[] = {
        {"absent", QVariant(), std::nullopt, false},
        {"a text", QStringLiteral("x"), 0, false},
        {"3", 3, 3, true},
        {"5", 5, 5, true},
        {"6", 6, 6, true},
        {"7", 7, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->set(Store::versionKey, c.stored);
        // The date is stored for each row, so a missing consentDate() can only come from the
        // version: with 5 the date is there but not returned.
        defaults->set(Store::dateKey, agreed);
        EXPECT_EQ(store.version(), c.version);
        // An empty optional never equals 6, so the absent row needs no check of its own. Consent
        // is an exact match, and 7 fails it too.
        const bool six = c.version == 6;
        EXPECT_EQ(store.consentDate().has_value(), six);
        if (six) {
            EXPECT_EQ(*store.consentDate(), agreed);
        }
        CloudConsentModel model(store, clock);
        EXPECT_EQ(model.hasConsent(), six);
        EXPECT_EQ(model.consentDate().has_value(), six);
        // Unlike consent, this gate is a minimum: 5 and 7 yield a context without being consent,
        // and 3 passes the app-name gate alone.
        const bool context = c.version && *c.version >= 4;
        EXPECT_EQ(store.cloudContext(fullFragment(), false, false).has_value(), context);
        // The app-name gate: 3 and up.
        EXPECT_EQ(store.version().value_or(0) >= 3, c.appName);
    }
}

TEST_F(CloudConsentTest, TheCloudContextIsGatedTrimmedForRestrictedBuildsAndBudgeted) {
    // 4 is the lowest number that lets a context through, so the empty result below comes from the
    // missing fragment, not from the version.
    defaults->set(Store::versionKey, 4);
    EXPECT_FALSE(store.cloudContext(std::nullopt, false, false));

    ContextFragment fragment = fullFragment();
    fragment.windowTitle = QString(200, QLatin1Char('t'));
    const std::optional<RefinementContext> whole = store.cloudContext(fragment, false, false);
    ASSERT_TRUE(whole);
    // The store must return the converted fragment after budgeting. The title shows the cut: 200
    // characters go in, 120 come out.
    EXPECT_EQ(*whole, fragment.toRefinementContext().budgeted());
    EXPECT_EQ(whole->windowTitle->size(), 120);

    // Either flag alone restricts the context, so each is tried with the other off.
    for (const auto& [appStore, sandboxed] : {std::pair{true, false}, std::pair{false, true}}) {
        const std::optional<RefinementContext> restricted =
            store.cloudContext(fragment, appStore, sandboxed);
        ASSERT_TRUE(restricted);
        RefinementContext expected;
        expected.beforeCursor = QStringLiteral("Dear Anna,");
        EXPECT_EQ(*restricted, expected);
    }

    // A restricted build drops both of these fields. With nothing left, the store returns no
    // context instead of an empty one.
    ContextFragment titleAndSite;
    titleAndSite.windowTitle = QStringLiteral("Inbox");
    titleAndSite.site = QStringLiteral("mail.example.com");
    EXPECT_FALSE(store.cloudContext(titleAndSite, false, true));
    EXPECT_TRUE(store.cloudContext(titleAndSite, false, false));

    ContextFragment blank;
    // Whitespace alone does not count as text, even without restrictions.
    blank.beforeCursor = QStringLiteral("   \n ");
    EXPECT_FALSE(store.cloudContext(blank, false, false));
}

TEST_F(CloudConsentTest, GrantAndWithdrawTouchOnlyTheTwoKeysAndLogBoth) {
    // An unrelated key, there to show that withdraw() leaves other settings in place.
    defaults->set(QStringLiteral("voxlet_other_setting"), true);
    // The locale is fixed so that the date in statusText() does not depend on the machine.
    CloudConsentModel model(store, clock, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(model.statusText(),
              "Not allowed. nuvolet won't record for cloud dictation until you choose Allow.");
    int consentChanges = 0;
    int dateChanges = 0;
    QObject::connect(&model, &CloudConsentModel::hasConsentChanged, &model,
                     [&](bool) { ++consentChanges; });
    QObject::connect(&model, &CloudConsentModel::consentDateChanged, &model,
                     [&](const std::optional<QDateTime>&) { ++dateChanges; });

    // The grant is stamped with the clock's time, so the clock is set first.
    clock->setNow(agreed);
    model.grantConsent();
    EXPECT_EQ(defaults->integer(Store::versionKey), 6);
    EXPECT_EQ(defaults->date(Store::dateKey), agreed);
    EXPECT_TRUE(model.hasConsent());
    EXPECT_EQ(model.consentDate(), agreed);
    EXPECT_EQ(consentChanges, 1);
    EXPECT_EQ(dateChanges, 1);
    EXPECT_EQ(model.statusText(), "You allowed this on December 31, 2025.");

    model.withdraw();
    // Withdrawal removes the keys instead of storing a lower number, which brings back the state
    // before the grant.
    EXPECT_FALSE(defaults->hasStoredValue(Store::versionKey));
    EXPECT_FALSE(defaults->hasStoredValue(Store::dateKey));
    EXPECT_TRUE(defaults->hasStoredValue(QStringLiteral("voxlet_other_setting")));
    EXPECT_FALSE(model.hasConsent());
    EXPECT_FALSE(model.consentDate());
    EXPECT_EQ(consentChanges, 2);
    EXPECT_EQ(logs.texts("Permissions"), (QStringList{"Cloud processing consent given (version 6)",
                                                      "Cloud processing consent withdrawn"}));

    // Version 6 without a date.
    defaults->set(Store::versionKey, 6);
    // The defaults were changed directly, not through the model, so refresh() has it read them
    // again. Consent rests on the number; a missing date only shortens the status text.
    model.refresh();
    EXPECT_TRUE(model.hasConsent());
    EXPECT_FALSE(model.consentDate());
    EXPECT_EQ(model.statusText(), "You allowed this.");
}

TEST(CloudProcessingConsentStore, TheStatusDateIsTheLocalesLongDateWithoutItsWeekday) {
    const QDateTime date(QDate(2025, 12, 31), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(Store::statusText(date, QLocale(QLocale::English, QLocale::UnitedStates)),
              "You allowed this on December 31, 2025.");
    // The locale decides the order, month name and punctuation of the date, while the sentence
    // around it stays English.
    EXPECT_EQ(Store::statusText(date, QLocale(QLocale::German, QLocale::Germany)),
              "You allowed this on 31. Dezember 2025.");
    EXPECT_EQ(Store::statusText(std::nullopt), "You allowed this.");
}

TEST(CloudProcessingConsentStore, ThePrivacyPolicyIsTheSitesPrivacyPage) {
    // No slash, one slash and two slashes at the end of the site all lead to the same page
    // address. A missing site or a text that is no web address gives no URL.
    const struct {
        std::optional<QString> site;
        std::optional<QUrl> url;
    } cases[] = {
        {QStringLiteral("https://nuvolet.example/"), QUrl("https://nuvolet.example/privacy")},
        {QStringLiteral("https://nuvolet.example"), QUrl("https://nuvolet.example/privacy")},
        {QStringLiteral("https://nuvolet.example//"), QUrl("https://nuvolet.example/privacy")},
        {std::nullopt, std::nullopt},
        {QStringLiteral("not a site"), std::nullopt},
    };
    for (const auto& c : cases) {
        QJsonObject info;
        if (c.site)
            info.insert("VoxletWebsiteURL", *c.site);
        EXPECT_EQ(Store::privacyPolicyURL(platform::StaticBundleInfo(info)), c.url)
            << c.site.value_or("none").toStdString();
    }
}

TEST(CloudProcessingConsentStore, TheDisclosureTextsQuoteTheSwitchLabels) {
    EXPECT_EQ(Store::summaryPoints().size(), 4);
    // An assertion that stops the test, because the checks below index up to 4 and a shorter list
    // would be read out of range.
    ASSERT_EQ(Store::detailPoints().size(), 5);
    EXPECT_TRUE(Store::detailPoints()[2].endsWith(
        "clear “Read on-screen text around the box you type in”."));
    EXPECT_TRUE(
        Store::detailPoints()[3].contains("clear “Read terminal and Claude Code context” in"));
    EXPECT_TRUE(
        Store::detailPoints()[4].contains("under “Never read these apps” in the same place."));
    EXPECT_TRUE(Store::nearbyTextHelp().contains("Needs “Use window and website context” on."));
    EXPECT_TRUE(Store::windowContextHelp().contains(
        "unless “Read terminal and Claude Code context” is on."));
    EXPECT_EQ(Store::cloudConsentRequested, "dev.corvandi.voxlet.cloudConsentRequested");
}

// The field's own text goes as it stands (a spoken edit rewrites it), unlike what is read around
// it; the disclosure and the help beside the redaction claim say so.
TEST(CloudProcessingConsentStore, TheTextsSayTheFieldsOwnTextIsSentUnredactedUpToItsLimit) {
    // The limit of 8,000 characters is written out in three texts, each checked here, so a new
    // limit has to reach all three.
    EXPECT_TRUE(Store::summaryPoints()[3].endsWith(
        "That text is sent as it is, with nothing removed, when it is 8,000 characters or fewer."));
    EXPECT_TRUE(Store::detailPoints()[4].endsWith(
        "It removes nothing from the text already in the field you're dictating into: that text, "
        "8,000 characters at most, is sent unchanged so spoken edits can rewrite it."));
    EXPECT_TRUE(Store::nearbyTextHelp().contains(
        "but it can miss some. It removes nothing from the text already in the box you dictate "
        "into, which is sent as it is when it is 8,000 characters or fewer. Only after"));
}
