/*
 * Measures, cuts, compares and decodes text on top of Qt's Unicode support. Lengths come in two
 * units, grapheme clusters found by QTextBoundaryFinder and code points found by pairing
 * surrogates, and each truncation counts in the same unit as its matching count.
 */
#include "app/Text.h"

#include <QChar>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace voxlet::text {

qsizetype characterCount(const QString& s) {
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype scalarCount(const QString& s) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++count) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for a
    // next call. The decoding runs when the result is converted to QString, so hasError() must
    // come after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString truncateToCharacters(const QString& s, qsizetype maxCharacters) {
    if (maxCharacters <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype position = 0;
    // The count is tested first, so at the limit position stays at the end of the last kept
    // cluster; -1 means the text ran out earlier.
    while (count < maxCharacters && (position = finder.toNextBoundary()) != -1)
        ++count;
    return position == -1 ? s : s.left(position);
}

QString truncateToScalars(const QString& s, qsizetype maxScalars) {
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < s.size() && count < maxScalars) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++i;
        ++count;
    }
    return s.left(i);
}

// QChar::isSpace is exactly Unicode White_Space: Zs, Zl, Zp, U+0009..U+000D and U+0085.
bool isWhiteSpace(char32_t scalar) {
    return QChar::isSpace(scalar);
}

bool isControl(char32_t scalar) {
    return QChar::category(scalar) == QChar::Other_Control;
}

QString trimmedWhitespaceAndNewlines(const QString& s) {
    return s.trimmed();
}

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b ||
           a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString formatFixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace voxlet::text
