/*
 * Runs each redaction rule over fixed and generated text and compares its replaceAll with a plain
 * ICU find-all-and-replace of the same pattern and template. The reference patterns are compiled
 * once, before the loop, and stay in the order of the rules, because one index picks from both
 * lists. Whatever a rule does inside replaceAll to save work must therefore leave its output
 * unchanged.
 */
#include "context/ContextRedactor.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

using namespace voxlet;

namespace {

// ICU gets the pattern text alone, with flags 0, so an option set on the rule's regex object
// outside that text would not reach the reference.
std::unique_ptr<icu::RegexPattern> compiledPattern(const ContextRedactor::Rule& rule) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const QString pattern = rule.regex().pattern();
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(reinterpret_cast<const UChar*>(pattern.utf16()),
                           static_cast<int32_t>(pattern.size())),
        0, parseError, status));
    EXPECT_TRUE(U_SUCCESS(status));
    return compiled;
}

// Plain ICU find-all-and-replace, the reference each rule's replace-all must equal.
QString plainReplaceAll(const ContextRedactor::Rule& rule, const icu::RegexPattern* compiled,
                        const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    // The matcher refers to input without copying it, so input has to stay alive and unchanged
    // until replaceAll returns.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    const QString replacement = rule.replacementTemplate();
    const icu::UnicodeString result =
        matcher->replaceAll(icu::UnicodeString(reinterpret_cast<const UChar*>(replacement.utf16()),
                                               static_cast<int32_t>(replacement.size())),
                            status);
    EXPECT_TRUE(U_SUCCESS(status));
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

// Text made of the pieces the patterns turn on, so runs, schemes, keys and tokens meet in
// every arrangement; combining marks and the zero-width (non-)joiner sit beside them.
QString generatedText(QRandomGenerator& random, int pieces) {
    // Pieces are joined with nothing between them: "api", "-", "key", "=" and "42" give
    // "api-key=42".
    static const char* const alphabet[] = {
        "a",      "b",      "e",      "y",      "J",    "eyJ",    "k",     "key", "token", "pw",
        "1",      "42",     "7",      ".",      "-",    "_",      ":",     "/",   "://",   "?",
        "#",      "@",      "=",      " ",      "\n",   "\"",     "'",     ",",   ")",     "is",
        "https",  "x.y",    "s",      "secret", "api",  "Key",    "code ", "0",   "+",     "é",
        "\u0301", "\u0303", "\u200c", "\u200d", "pass", "phrase", "--",    "-p",  "login", "mysql"};
    QString text;
    for (int i = 0; i < pieces; ++i)
        text += QString::fromUtf8(alphabet[random.bounded(int(std::size(alphabet)))]);
    return text;
}

} // namespace

TEST(RedactorRuleDifferential, EveryRuleMatchesPlainFindAllOnGeneratedText) {
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    QRandomGenerator random(20261231);
    const auto& rules = ContextRedactor::rules();
    ASSERT_EQ(rules.size(), 29U);
    std::vector<std::unique_ptr<icu::RegexPattern>> plain;
    for (const auto& rule : rules)
        plain.push_back(compiledPattern(rule));
    // Arrangements the generated text reaches too rarely: a mark or joiner between a hyphen or
    // full stop and a key.
    const char* const fixed[] = {"x-\u0301key=hunter2", "db-\u200dkey=hunter2",
                                 "db.\u200ckey: hunter2", "a.\u0303token=v"};
    // Rounds 0 to 3 take the fixed texts and the next 5000 take generated ones of 1 to 40 pieces.
    for (int round = 0; round < 5000 + int(std::size(fixed)); ++round) {
        const QString text = round < int(std::size(fixed))
                                 ? QString::fromUtf8(fixed[round])
                                 : generatedText(random, 1 + random.bounded(40));
        for (size_t r = 0; r < rules.size(); ++r) {
            // The first mismatch ends the test; the rule number printed counts from 1, not from 0.
            ASSERT_EQ(rules[r].replaceAll(text).toStdString(),
                      plainReplaceAll(rules[r], plain[r].get(), text).toStdString())
                << "rule " << r + 1 << " over \"" << qPrintable(text) << '"';
        }
    }
}
