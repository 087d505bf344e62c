/*
 * Checks how the personal dictionary is decoded from stored JSON, written back, and turned into
 * key terms and a prompt text. Tests either plant raw text in an in-memory store or write entries
 * through the preferences, then read through the dictionary, the preferences or the store itself.
 * Decoding tolerates bad elements, and a write that would lose undecodable text first copies that
 * text to a backup key. Log output is captured too, since it must report damage without revealing
 * the words.
 */
#include "app/PersonalDictionary.h"
#include "app/PreferencesManager.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace voxlet;

namespace {

// The declaration order matters: the preferences are built on the store and the dictionary on the
// preferences, so the three see the same data.
struct DictionaryFixture : ::testing::Test {
    std::shared_ptr<test::InMemoryUserDefaults> defaults =
        std::make_shared<test::InMemoryUserDefaults>();
    PreferencesManager preferences{defaults, BuildEnvironment{}};
    PersonalDictionary dictionary{preferences};

    // Bypasses the encoder, which lets a test plant text that the preferences would not write.
    void store(const QString& json) { defaults->set(prefs::personalDictionary, json); }

    // Gives the entries one shared date, so the order of results can't come from the dates, only
    // from the list.
    void storeWords(const QList<std::pair<QString, std::optional<QString>>>& words) {
        QList<DictionaryEntry> entries;
        for (const auto& [word, category] : words)
            entries.append({word, category, DictionaryEntry::fromReferenceSeconds(700000000.5)});
        preferences.setDictionaryEntries(entries);
    }
};

// Just the start of the line; the parser's own message follows and isn't compared.
const char* const failedLine = "Failed to parse dictionary entries: ";

} // namespace

TEST_F(DictionaryFixture, EntriesDecodeElementByElement) {
    // A text that is not an array gives nothing, logged by the dictionary alone; a bad element
    // costs only itself, its count logged (never its words) by every reader.
    const struct {
        // Absent means the key is removed, which is a different case from a stored empty text.
        std::optional<QString> stored;
        // The words that survive decoding. In the last case a text date, a bare number and a
        // numeric category each cost their element, so 3 of 4 are skipped and "D" remains.
        QStringList words;
        // Empty when nothing may be logged.
        QString line;
        // False for the skipped counts, which the settings store logs as well; a text that can't
        // be parsed as an array is reported by the dictionary alone.
        bool silentInSettingsStore;
    } cases[] = {
        {std::nullopt, {}, {}, true},
        {QStringLiteral("[]"), {}, {}, true},
        {QString(), {}, {}, true},
        {QStringLiteral(R"([{"word":"Anna","added_at":1.5,"category":null,"extra":3}])"),
         {QStringLiteral("Anna")},
         {},
         true},
        {QStringLiteral("[{\"word\":\"Anna\""), {}, QString::fromLatin1(failedLine), true},
        {QStringLiteral(R"({"word":"Anna","added_at":1})"),
         {},
         QString::fromLatin1(failedLine),
         true},
        {QStringLiteral(R"([{"word":"Anna"},{"word":"Bob","added_at":2}])"), // no date
         {QStringLiteral("Bob")},
         QStringLiteral("Skipped 1 of 2 dictionary entries that could not be read"),
         false},
        {QStringLiteral(R"([{"word":"A","added_at":"x"},7,{"word":"C","added_at":1,"category":7},)"
                        R"({"word":"D","added_at":3,"category":"name"}])"),
         {QStringLiteral("D")},
         QStringLiteral("Skipped 3 of 4 dictionary entries that could not be read"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent").toStdString());
        // Removing the key matters because the store is shared by the cases and may still hold an
        // earlier text.
        if (c.stored)
            store(*c.stored);
        else
            defaults->remove(prefs::personalDictionary);
        const auto wordsOf = [](const QList<DictionaryEntry>& entries) {
            QStringList words;
            for (const DictionaryEntry& entry : entries)
                words.append(entry.word);
            return words;
        };
        {
            // Each reader gets its own capture, so the lines of one aren't counted for the other.
            test::LogCapture capture;
            EXPECT_EQ(wordsOf(dictionary.entries()), c.words);
            const QStringList lines = capture.texts(QStringLiteral("General"));
            ASSERT_EQ(lines.size(), c.line.isEmpty() ? 0 : 1);
            if (!c.line.isEmpty()) {
                EXPECT_TRUE(lines.first().startsWith(c.line)) << lines.first().toStdString();
                // The search is case-sensitive, so "D" doesn't match the word "dictionary" in the
                // line itself.
                for (const QString& word : {QStringLiteral("Anna"), QStringLiteral("D")})
                    EXPECT_FALSE(lines.first().contains(word));
            }
            // Nothing was logged under another category either.
            EXPECT_EQ(capture.texts().size(), lines.size());
        }
        {
            test::LogCapture capture;
            EXPECT_EQ(wordsOf(preferences.dictionaryEntries()), c.words);
            EXPECT_EQ(capture.texts(),
                      c.silentInSettingsStore ? QStringList() : QStringList(c.line));
        }
        // Reading rewrites nothing.
        EXPECT_EQ(defaults->string(prefs::personalDictionary),
                  c.stored ? c.stored : std::optional<QString>(QStringLiteral("[]")));
        // The backup belongs to writing: reading even a damaged text doesn't create one.
        EXPECT_FALSE(defaults->hasStoredValue(prefs::personalDictionaryBackup));
    }
}

TEST_F(DictionaryFixture, AWriteOverTextThatDidNotFullyDecodeKeepsItAside) {
    // Bob's date is text, so one of the two entries decodes. Writing the decoded list back would
    // lose Bob.
    const QString damaged =
        QStringLiteral(R"([{"word":"Anna","added_at":1},{"word":"Bob","added_at":"soon"}])");
    store(damaged);
    QList<DictionaryEntry> entries = dictionary.entries();
    ASSERT_EQ(entries.size(), 1);
    entries.prepend(
        {QStringLiteral("Cleo"), QStringLiteral("name"), DictionaryEntry::fromReferenceSeconds(5)});
    {
        test::LogCapture capture;
        preferences.setDictionaryEntries(entries);
        EXPECT_TRUE(capture.texts(QStringLiteral("General"))
                        .contains(QStringLiteral("Kept the unreadable personal dictionary under "
                                                 "voxlet_personal_dictionary_backup")));
    }
    // The copy is the whole original text, including the element that did decode.
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), damaged);
    EXPECT_EQ(dictionary.entries(), entries);

    // The stored text now decodes: later writes replace it without touching the copy.
    {
        test::LogCapture capture;
        // An empty list is a normal write, and with the old text readable there is nothing to keep
        // or log.
        preferences.setDictionaryEntries({});
        EXPECT_TRUE(capture.texts().isEmpty());
    }
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), damaged);

    // Text that is not JSON at all is kept the same way; an unwritable list writes nothing.
    store(QStringLiteral("{not json"));
    // The entry has no valid date and so can't be encoded. The write stops before the backup step,
    // which is why the copy is still the earlier text.
    preferences.setDictionaryEntries({{QStringLiteral("x"), std::nullopt, QDateTime()}});
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), damaged);
    // This write succeeds, so the newer damaged text takes the place of the older copy; there is
    // one backup, not a series.
    preferences.setDictionaryEntries(entries);
    EXPECT_EQ(defaults->string(prefs::personalDictionaryBackup), QStringLiteral("{not json"));
    EXPECT_EQ(preferences.dictionaryEntries(), entries);
}

TEST_F(DictionaryFixture, EntriesRoundTripWithTheReferenceDate) {
    store(QStringLiteral(R"([{"word":"Kubernetes","added_at":0.25},)"
                         R"({"word":"NASA","category":"acronym","added_at":-86400}])"));
    const auto entries = dictionary.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].category, std::nullopt);
    // Dates are stored as seconds from the start of 2001 in UTC: 0.25 gives 250 ms past midnight,
    // and -86400, one day of seconds, gives 31 December 2000.
    EXPECT_EQ(entries[0].addedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(entries[1].addedAt, QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC));

    preferences.setDictionaryEntries(entries);
    const QJsonArray stored =
        QJsonDocument::fromJson(defaults->string(prefs::personalDictionary)->toUtf8()).array();
    // A missing category is left out of the object rather than written as null.
    EXPECT_FALSE(stored[0].toObject().contains(QStringLiteral("category")));
    // An exact comparison works because 0.25 has an exact binary form.
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("added_at")).toDouble(), 0.25);
    EXPECT_EQ(stored[1].toObject().value(QStringLiteral("category")).toString(),
              QStringLiteral("acronym"));
    EXPECT_EQ(dictionary.entries(), entries);

    // Dates beyond the representable range stay on their side of the reference date and
    // survive a re-save.
    store(QStringLiteral(R"([{"word":"a","added_at":1e20},{"word":"b","added_at":-1e300}])"));
    // In milliseconds, 1e20 seconds is far beyond a 64-bit integer, so a plain conversion would
    // overflow and could land on the wrong side.
    const auto farOff = dictionary.entries();
    ASSERT_EQ(farOff.size(), 2);
    EXPECT_GT(farOff[0].addedAt, QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_LT(farOff[1].addedAt, QDateTime(QDate(-9999, 1, 1), QTime(0, 0), Qt::UTC));
    // What was read from the extreme values must encode and decode to itself, or each save would
    // shift the dates.
    preferences.setDictionaryEntries(farOff);
    EXPECT_EQ(preferences.dictionaryEntries(), farOff);

    preferences.setDictionaryEntries({});
    // An empty list is stored as an empty array; the key isn't removed.
    EXPECT_EQ(defaults->string(prefs::personalDictionary), QStringLiteral("[]"));
    // An entry without a valid date has no stored form: nothing is written.
    preferences.setDictionaryEntries(entries);
    preferences.setDictionaryEntries({{QStringLiteral("x"), std::nullopt, QDateTime()}});
    // The rejected write left the previous list in place.
    EXPECT_EQ(preferences.dictionaryEntries(), entries);
}

TEST_F(DictionaryFixture, KeytermsTrimDeduplicateAndLimit) {
    storeWords({{QStringLiteral("  Foo \n"), {}},
                {QStringLiteral("foo"), {}},
                {QStringLiteral("Bar"), {}},
                {QStringLiteral(" \t "), {}},
                {QString(51, u'x'), {}},
                {QString(50, u'y'), {}}});
    // "Foo" is trimmed and wins over the later "foo", as duplicates are compared without case and
    // the first spelling stays. The blank word and the 51-character word are dropped, while 50
    // characters still fit.
    EXPECT_EQ(dictionary.keyterms(),
              (QStringList{QStringLiteral("Foo"), QStringLiteral("Bar"), QString(50, u'y')}));

    QList<std::pair<QString, std::optional<QString>>> many;
    for (int i = 0; i < 80; ++i)
        many.append({QStringLiteral("word%1").arg(i), {}});
    storeWords(many);
    const QStringList terms = dictionary.keyterms();
    // The first 50 of 80 are kept in stored order, word0 to word49.
    ASSERT_EQ(terms.size(), 50);
    EXPECT_EQ(terms.first(), QStringLiteral("word0"));
    EXPECT_EQ(terms.last(), QStringLiteral("word49"));
}

// These limits differ from those of keyterms: 64 characters per term and 100 terms. Whitespace
// runs become one space, but a control character vanishes without leaving one, so "x", U+0007, "y"
// gives "xy". Over-long terms are dropped, not cut.
TEST(PersonalDictionarySanitize, CleansTermsAndLimits) {
    const std::pair<QStringList, QStringList> cases[] = {
        {{QStringLiteral("a\tb\n\nc")}, {QStringLiteral("a b c")}},
        {{QStringLiteral("\u0007")}, {}},
        {{QStringLiteral("  x\u0007y  z\u00A0\u2003 ")}, {QStringLiteral("xy z")}},
        {{QStringLiteral("a \u0007 b")}, {QStringLiteral("a b")}},
        {{QStringLiteral("Term"), QStringLiteral("term"), QStringLiteral("TERM ")},
         {QStringLiteral("Term")}},
        {{QString(65, u'q')}, {}},
        {{QString(64, u'q')}, {QString(64, u'q')}},
        // 64 scalars made of surrogate pairs are 128 UTF-16 units and still fit.
        {{QString::fromUtf8("😀").repeated(64)}, {QString::fromUtf8("😀").repeated(64)}},
        {{QString::fromUtf8("😀").repeated(65)}, {}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PersonalDictionary::sanitizeKeyterms(input), expected)
            << input.join('|').toStdString();

    QStringList many;
    for (int i = 0; i < 150; ++i)
        many.append(QStringLiteral("t%1").arg(i));
    const QStringList cleaned = PersonalDictionary::sanitizeKeyterms(many);
    // Of t0 to t149, the first hundred stay.
    ASSERT_EQ(cleaned.size(), 100);
    EXPECT_EQ(cleaned.last(), QStringLiteral("t99"));
}

TEST_F(DictionaryFixture, PromptSectionGroupsByCategory) {
    EXPECT_EQ(dictionary.promptSection(), QString());

    storeWords({{QStringLiteral("Anna"), QStringLiteral("name")},
                {QStringLiteral("Kubernetes"), QStringLiteral("technical")},
                {QStringLiteral("Bob"), QStringLiteral("name")},
                {QStringLiteral("NASA"), QStringLiteral("acronym")}});
    EXPECT_EQ(dictionary.promptSection(),
              QStringLiteral("Names: Anna, Bob. Technical: Kubernetes. Acronyms: NASA."));

    // "Zed" is stored first but comes out last: its category "Name" isn't the exact "name", so it
    // forms a group of its own after the fixed ones, though under the same heading. A missing
    // category joins "other", and the spaces around "Oslo" are kept.
    storeWords({{QStringLiteral("Zed"), QStringLiteral("Name")},
                {QStringLiteral(" Oslo "), QStringLiteral("place")},
                {QStringLiteral("thing"), std::nullopt},
                {QStringLiteral("misc"), QStringLiteral("other")},
                {QStringLiteral("Anna"), QStringLiteral("name")}});
    EXPECT_EQ(dictionary.promptSection(),
              QStringLiteral("Names: Anna. Places:  Oslo . Other: thing, misc. Names: Zed."));

    // A category that is present but empty isn't treated as missing: the word gets a group with an
    // empty heading instead of going under "Other".
    storeWords({{QStringLiteral("x"), QString()}});
    EXPECT_EQ(dictionary.promptSection(), QStringLiteral(": x."));
}

// The fixed headings are matched without regard to case, so "NAME" gives "Names". Other categories
// just get a capital first letter and keep the rest, so "bRAND" becomes "BRAND".
TEST(PersonalDictionaryHeading, FixedAndCapitalisedHeadings) {
    const std::pair<const char*, const char*> cases[] = {
        {"name", "Names"},       {"NAME", "Names"},   {"technical", "Technical"},
        {"acronym", "Acronyms"}, {"Place", "Places"}, {"other", "Other"},
        {"brand", "Brand"},      {"bRAND", "BRAND"},  {"", ""},
        {"élan", "Élan"},
    };
    // The table holds UTF-8 bytes; decoding them as such is what makes "é" one letter that can be
    // capitalised.
    for (const auto& [category, heading] : cases)
        EXPECT_EQ(PersonalDictionary::categoryHeading(QString::fromUtf8(category)),
                  QString::fromUtf8(heading))
            << category;
}
