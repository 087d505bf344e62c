#include "local/TextTrimming.h"

#include <QTextBoundaryFinder>

namespace voxlet {

namespace {

bool isTrimmable(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> trimmedNonEmpty(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    if (begin == end)
        return std::nullopt;
    return text.mid(begin, end - begin);
}

QString commandOutputPreview(const QString& text) {
    QString oneLine = text;
    oneLine.replace(QChar(0x0A), QChar(0x20));
    oneLine.replace(QChar(0x0D), QChar(0x20));
    const QString trimmed = trimmedNonEmpty(oneLine).value_or(QString());
    if (characterCount(trimmed) <= 240)
        return trimmed;
    return characterPrefix(trimmed, 240) + QChar(0x2026);
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString characterPrefix(const QString& text, qsizetype count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

} // namespace voxlet
