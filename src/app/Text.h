#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace voxlet::text {

// Lengths "in UTF-16 units".
inline qsizetype utf16Length(const QString& s) {
    return s.size();
}
// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& s);
// Unicode scalars (code points); an unpaired surrogate counts as one.
qsizetype scalarCount(const QString& s);

// The first `maxCharacters` grapheme clusters (all of `s` when it is not longer).
QString truncateToCharacters(const QString& s, qsizetype maxCharacters);
// The first `maxScalars` code points, never splitting a surrogate pair.
QString truncateToScalars(const QString& s, qsizetype maxScalars);

// Unicode White_Space: tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0 and the other separators (Zs, Zl, Zp).
bool isWhiteSpace(char32_t scalar);
// General category Control (Cc).
bool isControl(char32_t scalar);

// The bytes read as UTF-8; none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// `s` without white space and line breaks at both ends.
QString trimmedWhitespaceAndNewlines(const QString& s);

// Equality after canonical composition (NFC): "é" precomposed equals "e" + U+0301.
bool canonicallyEqual(const QString& a, const QString& b);

// A decimal number with a fixed count of decimals, independent of the locale ("%.3f").
QString formatFixed(double value, int decimals);

} // namespace voxlet::text
