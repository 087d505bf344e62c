/*
 * Checks text helpers that count and cut in three different units (UTF-16 units, Unicode scalars
 * and user-visible characters), along with character classes, trimming, canonical comparison and
 * number formatting that ignores the locale.
 */
#include "app/Text.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace voxlet;

TEST(Text, CountsUnitsScalarsAndCharacters) {
    const struct {
        QString text;
        qsizetype units, scalars, characters;
    } cases[] = {
        {QString(), 0, 0, 0},
        {QStringLiteral("abc"), 3, 3, 3},
        {QStringLiteral("e\u0301"), 2, 2, 1},               // e + combining acute
        {QString::fromUtf8("😀"), 2, 1, 1},                  // surrogate pair
        {QString::fromUtf8("👍🏽"), 4, 2, 1},           // emoji + skin tone
        {QString::fromUtf8("👨‍👩‍👧"), 8, 5, 1}, // ZWJ family
        {QStringLiteral("\r\n"), 2, 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::utf16Length(c.text), c.units) << c.text.toStdString();
        EXPECT_EQ(text::scalarCount(c.text), c.scalars) << c.text.toStdString();
        EXPECT_EQ(text::characterCount(c.text), c.characters) << c.text.toStdString();
    }
}

TEST(Text, TruncationNeverSplitsAScalarOrCharacter) {
    // Five scalars but four characters. A limit of 3 scalars may part the e from its accent; a
    // limit of 3 characters keeps them together.
    const QString mixed = QString::fromUtf8("a😀e\u0301b");
    EXPECT_EQ(text::truncateToScalars(mixed, 2), QString::fromUtf8("a😀"));
    EXPECT_EQ(text::truncateToScalars(mixed, 3), QString::fromUtf8("a😀e"));
    EXPECT_EQ(text::truncateToScalars(mixed, 99), mixed);
    EXPECT_EQ(text::truncateToScalars(mixed, 0), QString());
    EXPECT_EQ(text::truncateToCharacters(mixed, 3), QString::fromUtf8("a😀e\u0301"));
    EXPECT_EQ(text::truncateToCharacters(mixed, 4), mixed);
    EXPECT_EQ(text::truncateToCharacters(mixed, 10), mixed);
    EXPECT_EQ(text::truncateToCharacters(mixed, 0), QString());
}

TEST(Text, WhiteSpaceControlTrimEqualityAndNumbers) {
    for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2003',
                       U'\u2028', U'\u2029', U'\u3000'})
        EXPECT_TRUE(text::isWhiteSpace(c)) << unsigned(c);
    // The zero-width space does not count as white space despite its name.
    for (char32_t c : {U'a', U'\u200B', U'\0', U'\u0007'})
        EXPECT_FALSE(text::isWhiteSpace(c)) << unsigned(c);
    EXPECT_TRUE(text::isControl(U'\u0007'));
    EXPECT_TRUE(text::isControl(U'\u009F'));
    EXPECT_FALSE(text::isControl(U'\u200B')); // a format character, not a control

    EXPECT_EQ(text::trimmedWhitespaceAndNewlines(QStringLiteral("\u00A0\t foo bar\r\n\u2028")),
              QStringLiteral("foo bar"));
    // The composed and the decomposed é are equal, yet the accent itself still counts.
    EXPECT_TRUE(text::canonicallyEqual(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(text::canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("caf\u00E9")));

    // Keeps the process-wide default so it can be restored for later tests. German writes a
    // decimal comma, which would show up in the results if formatFixed followed the locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(text::formatFixed(1.23456, 3), QStringLiteral("1.235"));
    EXPECT_EQ(text::formatFixed(1234567.5, 1), QStringLiteral("1234567.5"));
    QLocale::setDefault(previous);
}
