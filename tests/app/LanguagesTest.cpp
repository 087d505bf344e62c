/*
 * Checks the tables and parsers behind languages, writing tones and processing modes. Lists have a
 * fixed size and order, and each value maps to a raw string or code and back. Two kinds of lookup
 * differ on unknown input: a language code falls back to auto_, while parsing a raw value gives
 * nullopt. Both are case-sensitive.
 */
#include "app/Languages.h"
#include "app/BuildEnvironment.h"
#include "app/ProcessingMode.h"
#include "app/WritingTone.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace voxlet;

// Checked at compile time: if either enum stops meeting the concept, this file no longer builds.
static_assert(LanguageOption<InputLanguage>);
static_assert(LanguageOption<OutputLanguage>);

TEST(Languages, CasesCodesAndNames) {
    // Asserted, because the loop below indexes both lists up to 41.
    ASSERT_EQ(allInputLanguages().size(), 42);
    ASSERT_EQ(allOutputLanguages().size(), 42);
    EXPECT_EQ(allInputLanguages().first(), InputLanguage::auto_);
    EXPECT_EQ(allInputLanguages().last(), InputLanguage::filipino);

    // A set drops duplicates, so 42 entries left from 42 languages means that no two share a code.
    QSet<QString> inputCodes, outputCodes;
    for (InputLanguage l : allInputLanguages())
        inputCodes.insert(languageCode(l));
    for (OutputLanguage l : allOutputLanguages())
        outputCodes.insert(languageCode(l));
    EXPECT_EQ(inputCodes.size(), 42);
    EXPECT_EQ(outputCodes.size(), 42);

    // Past auto both types describe the same languages.
    for (qsizetype i = 1; i < 42; ++i) {
        // Pairs the lists by position, so a language added or moved in one enum must be added or
        // moved in the other. Index 0 is left out because auto_ is named differently:
        // "Auto-detect" for input, "Auto" for output.
        const InputLanguage in = allInputLanguages()[i];
        const OutputLanguage out = allOutputLanguages()[i];
        EXPECT_EQ(rawValue(in), rawValue(out));
        EXPECT_EQ(languageCode(in), languageCode(out));
        EXPECT_EQ(displayName(in), displayName(out));
        EXPECT_EQ(nativeName(in), nativeName(out));
    }

    EXPECT_EQ(displayName(InputLanguage::auto_), QStringLiteral("Auto-detect"));
    EXPECT_EQ(nativeName(InputLanguage::auto_), QStringLiteral("Automatic"));
    EXPECT_EQ(displayName(OutputLanguage::auto_), QStringLiteral("Auto"));
    EXPECT_EQ(nativeName(OutputLanguage::auto_), QStringLiteral("No Translation"));
    EXPECT_EQ(nativeName(InputLanguage::japanese), QStringLiteral("日本語"));
    EXPECT_EQ(nativeName(OutputLanguage::vietnamese), QStringLiteral("Tiếng Việt"));
    EXPECT_EQ(displayName(InputLanguage::filipino), QStringLiteral("Filipino"));
}

TEST(Languages, LookupByCodeAndParsingByRawValue) {
    // The last three rows are misses: "english" is a raw value and not a code, "EN" has the wrong
    // case, and an empty code matches nothing. Each one yields auto_.
    const std::pair<const char*, InputLanguage> byCode[] = {
        {"auto", InputLanguage::auto_},    {"en", InputLanguage::english},
        {"no", InputLanguage::norwegian},  {"tl", InputLanguage::filipino},
        {"he", InputLanguage::hebrew},     {"fa", InputLanguage::persian},
        {"english", InputLanguage::auto_}, {"EN", InputLanguage::auto_},
        {"", InputLanguage::auto_},
    };
    for (const auto& [code, language] : byCode) {
        EXPECT_EQ(inputLanguageForCode(QString::fromLatin1(code)), language) << code;
        // The cast works only while both enums give the same language the same number.
        EXPECT_EQ(outputLanguageForCode(QString::fromLatin1(code)), OutputLanguage(int(language)))
            << code;
    }
    EXPECT_EQ(parseInputLanguage(QStringLiteral("english")), InputLanguage::english);
    EXPECT_EQ(parseOutputLanguage(QStringLiteral("auto")), OutputLanguage::auto_);
    EXPECT_EQ(parseInputLanguage(QStringLiteral("English")), std::nullopt);
    // The reverse of the lookup above: "en" is a code, so the raw-value parser rejects it.
    EXPECT_EQ(parseOutputLanguage(QStringLiteral("en")), std::nullopt);
}

TEST(WritingTone, RawValuesDisplayNamesAndParsing) {
    const std::tuple<WritingTone, const char*, const char*> cases[] = {
        {WritingTone::casual, "casual", "Casual"},
        {WritingTone::professional, "professional", "Professional"},
        {WritingTone::neutral, "neutral", "Neutral"},
        {WritingTone::friendly, "friendly", "Friendly"},
        {WritingTone::formal, "formal", "Formal"},
    };
    ASSERT_EQ(allWritingTones().size(), 5);
    // The table follows the order of allWritingTones(), so reordering the tones fails here even if
    // their strings stay the same.
    for (qsizetype i = 0; i < 5; ++i) {
        const auto& [tone, raw, name] = cases[i];
        EXPECT_EQ(allWritingTones()[i], tone);
        EXPECT_EQ(rawValue(tone), QString::fromLatin1(raw));
        EXPECT_EQ(displayName(tone), QString::fromLatin1(name));
        EXPECT_EQ(parseWritingTone(QString::fromLatin1(raw)), tone);
    }
    // "Formal" is the display name; only the lowercase raw value parses.
    EXPECT_EQ(parseWritingTone(QStringLiteral("Formal")), std::nullopt);
    EXPECT_EQ(parseWritingTone(QStringLiteral("loud")), std::nullopt);
}

TEST(ProcessingMode, AvailableModesFollowTheBuild) {
    // The three flags are App Store build, sandboxed and runtimes bundled. Local mode needs false,
    // false, true; the other rows change at least one of them and lose it.
    const struct {
        BuildEnvironment environment;
        bool localPossible;
    } cases[] = {
        {{false, false, true}, true}, {{false, false, false}, false}, {{true, false, true}, false},
        {{false, true, true}, false}, {{true, true, true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLocalModePossible(c.environment), c.localPossible);
        // The order matters as QList compares element by element: subscription comes first and is
        // offered in each case.
        const QList<ProcessingMode> both{ProcessingMode::subscription, ProcessingMode::local};
        const QList<ProcessingMode> cloud{ProcessingMode::subscription};
        EXPECT_EQ(availableModes(c.environment), c.localPossible ? both : cloud);
    }
    EXPECT_EQ(parseProcessingMode(QStringLiteral("local")), ProcessingMode::local);
    EXPECT_EQ(parseProcessingMode(QStringLiteral("subscription")), ProcessingMode::subscription);
    EXPECT_EQ(parseProcessingMode(QStringLiteral("Local")), std::nullopt);
    EXPECT_EQ(rawValue(ProcessingMode::subscription), QStringLiteral("subscription"));
}
