/*
 * Checks the rules that decide which apps may be read and which titles and hints are worth
 * keeping. Bundle identifiers are compared with app families, with the password apps and with the
 * user's own list, each with its own idea of a match. The remaining tests cover the cleaning of
 * the typed app list, generic window titles, secure text roles and the last line of a text.
 */
#include "context/ContextEligibility.h"

#include <gtest/gtest.h>

using namespace voxlet;

namespace {
// The result always holds a value, even for an empty text; tests that need an absent one pass
// std::nullopt.
std::optional<QString> s(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

// A family matches the listed identifier itself or that identifier with one known suffix after a
// dot. So chrome.canary is in, while chromex, which merely begins alike, and chrome.beta.dev, with
// two suffixes, are out.
TEST(ContextEligibility, FamiliesAcceptAnyCaseAndOnePrereleaseSuffix) {
    const auto& chromium = chromiumBrowserBundleIdentifiers();
    EXPECT_TRUE(appSetContains(s("COM.Google.Chrome"), chromium));
    EXPECT_TRUE(appSetContains(s("com.google.chrome.canary"), chromium));
    EXPECT_FALSE(appSetContains(s("com.google.chromex"), chromium));
    EXPECT_FALSE(appSetContains(s("com.google.chrome.beta.dev"), chromium));
    EXPECT_TRUE(
        appSetContains(s("org.mozilla.firefox.nightly"), firefoxBrowserBundleIdentifiers()));
    // This is not the Firefox identifier plus a suffix, so it has to be matched in its own right.
    EXPECT_TRUE(appSetContains(s("org.mozilla.nightly"), firefoxBrowserBundleIdentifiers()));
    EXPECT_TRUE(appSetContains(s("net.kovidgoyal.kitty"), terminalAppBundleIdentifiers()));
    EXPECT_FALSE(appSetContains(std::nullopt, chromium));
    EXPECT_FALSE(appSetContains(s(""), chromium));
}

// Both the identifier and the user's entries are trimmed and compared in any case. Unlike the
// browser families, this rule accepts no suffix: com.apple.passwords.beta and
// com.example.app.agent do not match. An absent or blank identifier matches nothing.
TEST(ContextEligibility, NeverReadRuleCoversPasswordAppsAndTheUserList) {
    const QStringList list{QStringLiteral("  COM.EXAMPLE.App ")};
    EXPECT_TRUE(isNeverReadApp(s(" com.1password.1password "), {}));
    EXPECT_TRUE(isNeverReadApp(s("com.apple.Passwords"), {}));
    EXPECT_FALSE(isNeverReadApp(s("com.apple.passwords.beta"), {}));
    EXPECT_TRUE(isNeverReadApp(s("com.example.app"), list));
    EXPECT_FALSE(isNeverReadApp(s("com.example.app.agent"), list));
    EXPECT_FALSE(isNeverReadApp(std::nullopt, list));
    EXPECT_FALSE(isNeverReadApp(s("  "), list));
}

TEST(ContextEligibility, NormalizedAppListKeepsTheFirstTypedFormOfEach) {
    EXPECT_EQ(normalizedAppList(QStringLiteral("com.a.b, COM.A.B;com.c.d\n\ncom.a.b")),
              (QStringList{QStringLiteral("com.a.b"), QStringLiteral("com.c.d")}));
    // Text made only of separators gives an empty list, not a list of empty entries.
    EXPECT_EQ(normalizedAppList(QStringLiteral(" \t;, ")), QStringList{});
}

TEST(ContextEligibility, NormalizedAppListSplitsTrimsAndDropsRepeatsInAnyCase) {
    struct Case {
        const char* typed;
        QStringList stored;
    };
    // Commas, semicolons, spaces, tabs and line breaks all separate, and a run of them counts as
    // one. Repeats are found in any case, accented letters included, and the spelling typed first
    // is kept.
    const Case cases[] = {
        {"", {}},
        {"com.a.b", {"com.a.b"}},
        {"a,b;c d\te\nf\rg", {"a", "b", "c", "d", "e", "f", "g"}},
        {"  com.A.b  ,,, ;; \r\n", {"com.A.b"}},
        {"Com.Example.App, com.example.app;  third", {"Com.Example.App", "third"}},
        {"com.z.z com.a.a", {"com.z.z", "com.a.a"}}, // typing order, not sorted
        {"\u00c9cole.app, \u00e9cole.APP", {"\u00c9cole.app"}},
        // Other white space is trimmed from the ends but does not separate.
        {"\u00a0com.x.y\u00a0,\v", {"com.x.y"}},
        {"com.x\u00a0com.y", {"com.x\u00a0com.y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedAppList(QString::fromUtf8(c.typed)), c.stored) << c.typed;
}

// The comparison key drops case, spaces and punctuation, so a lone dash leaves nothing and counts
// as generic. A title built only from the app's name is generic too, but "general | Slack" has a
// part of its own and stays.
TEST(ContextEligibility, GenericTitlesAndHints) {
    EXPECT_EQ(normalizedComparisonKey(QStringLiteral("Type here\u2026")), u"typehere");
    EXPECT_TRUE(isGenericWindowTitle(QStringLiteral("Untitled"), std::nullopt));
    EXPECT_FALSE(isGenericWindowTitle(QStringLiteral("Untitled 2"), std::nullopt));
    EXPECT_TRUE(isGenericWindowTitle(QStringLiteral("\u2014"), std::nullopt));
    EXPECT_TRUE(isGenericWindowTitle(QStringLiteral("Slack"), s("Slack")));
    EXPECT_TRUE(isGenericWindowTitle(QStringLiteral("Slack | Slack"), s("Slack")));
    EXPECT_FALSE(isGenericWindowTitle(QStringLiteral("general | Slack"), s("Slack")));

    struct Case {
        const char* title;
        const char* hint;
        const char* app;
        bool titleKept;
        bool hintKept;
    };
    // A hint goes when it is empty, generic, the app's name or a repeat of the title. In the
    // Untitled case the title itself is dropped, so the hint repeats nothing that is left and
    // stays.
    const Case cases[] = {
        {"Report", "Text Field", nullptr, true, false},
        {"Report", "type here\u2026", nullptr, true, false},
        {"Report", "", nullptr, true, false},
        {"Report", "report", nullptr, true, false},
        {"Inbox", "Mail", "Mail", true, false},
        {"Untitled", "untitled", nullptr, false, true},
        {"Report", "Subject", "Mail", true, true},
    };
    for (const Case& c : cases) {
        ContextFragment fragment;
        fragment.windowTitle = QString::fromUtf8(c.title);
        fragment.fieldHint = QString::fromUtf8(c.hint);
        fragment.replyTo = QStringLiteral("kept");
        // The null check matters: passing a null pointer to s would give a present but empty app
        // name, not an absent one.
        const ContextFragment out = dropGenericTitles(fragment, c.app ? s(c.app) : std::nullopt);
        EXPECT_EQ(out.windowTitle.has_value(), c.titleKept) << c.title << " / " << c.hint;
        EXPECT_EQ(out.fieldHint.has_value(), c.hintKept) << c.title << " / " << c.hint;
        EXPECT_EQ(out.replyTo, fragment.replyTo);
    }
}

// Either the role or the subrole may mark a secure field, and the spelling must match exactly. The
// last line is trimmed, and it is absent when the text ends in a line break, because nothing has
// been typed on the new line yet.
TEST(ContextEligibility, SecureRoleAndLastLine) {
    EXPECT_TRUE(isSecureTextRole(s("AXTextField"), s("AXSecureTextField")));
    EXPECT_TRUE(isSecureTextRole(s("AXSecureTextField"), std::nullopt));
    EXPECT_FALSE(isSecureTextRole(s("axsecuretextfield"), std::nullopt));
    EXPECT_EQ(lastLine(s("ls -la\ngit status")), s("git status"));
    EXPECT_EQ(lastLine(s("git status\n")), std::nullopt);
    EXPECT_EQ(lastLine(s("a\r\n  b  ")), s("b"));
    EXPECT_EQ(lastLine(QStringLiteral("a\u2028b")), s("b"));
    EXPECT_EQ(lastLine(std::nullopt), std::nullopt);
}
