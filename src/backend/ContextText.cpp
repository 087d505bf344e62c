/*
 * Cleans and shortens text for use as context. The three sanitizers walk the text by Unicode
 * scalar and hold whitespace back until the next kept character, so runs collapse and neither end
 * gets a space; they return nothing when no character survives. Truncation is a separate step that
 * counts UTF-16 units.
 */
#include "backend/ContextText.h"

#include "app/Text.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace voxlet {

namespace {

bool isControlOrFormat(char32_t scalar) {
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Both joiners are format characters, yet removing them would split joined emoji and change the
// spelling in some scripts.
bool isJoiner(char32_t scalar) {
    return scalar == 0x200C || scalar == 0x200D;
}

void appendScalar(QString& out, char32_t scalar) {
    const char32_t buffer[1] = {scalar};
    out += QString::fromUcs4(buffer, 1);
}

} // namespace

QString truncateToUTF16Length(const QString& text, qsizetype limit, bool keepTail) {
    if (limit >= text.size())
        return text;
    if (limit <= 0)
        return {};
    // Cutting only at grapheme boundaries keeps surrogate pairs and combined characters whole. For
    // "ab" plus a two-unit emoji the list is 0, 1, 2, 4; with limit 3 the head is "ab" and the
    // tail is "b" plus the emoji.
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
        boundaries.append(next);
    if (!keepTail) {
        qsizetype end = 0;
        for (qsizetype i = 1; i < boundaries.size() && boundaries[i] <= limit; ++i)
            end = boundaries[i];
        return text.left(end);
    }
    const qsizetype total = text.size();
    qsizetype start = total;
    for (qsizetype i = boundaries.size() - 2; i >= 0 && total - boundaries[i] <= limit; --i)
        start = boundaries[i];
    return text.mid(start);
}

std::optional<QString> sanitizeSingleLineContextText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString out;
    bool pendingSpace = false;
    for (const char32_t scalar : text->toUcs4()) {
        // Tested before the control check, so whitespace that is also a control character still
        // separates words.
        if (text::isWhiteSpace(scalar)) {
            pendingSpace = true;
            continue;
        }
        if (!isJoiner(scalar) && isControlOrFormat(scalar))
            continue;
        if (pendingSpace && !out.isEmpty())
            out += QLatin1Char(' ');
        pendingSpace = false;
        appendScalar(out, scalar);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> sanitizeMultilineContextText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString out;
    bool pendingSpace = false;
    int pendingBreaks = 0;
    for (const char32_t scalar : text->toUcs4()) {
        // Dropped so that a CR LF pair counts as one break.
        if (scalar == 0x0D)
            continue;
        if (scalar == 0x0A || scalar == 0x2028 || scalar == 0x2029) {
            ++pendingBreaks;
            pendingSpace = false;
            continue;
        }
        if (text::isWhiteSpace(scalar)) {
            pendingSpace = true;
            continue;
        }
        if (!isJoiner(scalar) && isControlOrFormat(scalar))
            continue;
        // Breaks win over spaces, so indentation after a line break is lost. One break stays one,
        // and three become two, which keeps a single blank line.
        if (pendingBreaks > 0) {
            if (!out.isEmpty())
                out += pendingBreaks == 1 ? QStringLiteral("\n") : QStringLiteral("\n\n");
            pendingBreaks = 0;
        } else if (pendingSpace && !out.isEmpty()) {
            out += QLatin1Char(' ');
        }
        pendingSpace = false;
        appendScalar(out, scalar);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> sanitizeContextText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    constexpr qsizetype maxScalars = 80;
    QList<char32_t> out;
    bool pendingSpace = false;
    for (const char32_t scalar : text->toUcs4()) {
        if (text::isWhiteSpace(scalar)) {
            pendingSpace = true;
            continue;
        }
        // Joiners are dropped here too, unlike in the other two sanitizers.
        if (isControlOrFormat(scalar))
            continue;
        if (pendingSpace && !out.isEmpty())
            out.append(U' ');
        pendingSpace = false;
        out.append(scalar);
        // With 79 scalars held, a space and a letter make 81; the cut to 80 leaves the space at
        // the end, and the loop below removes it.
        if (out.size() > maxScalars) {
            out.resize(maxScalars);
            break;
        }
    }
    while (!out.isEmpty() && out.last() == U' ')
        out.removeLast();
    if (out.isEmpty())
        return std::nullopt;
    return QString::fromUcs4(out.constData(), out.size());
}

} // namespace voxlet
