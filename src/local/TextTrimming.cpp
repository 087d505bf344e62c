/*
 * Maps blank text to none, so callers need a single check for absent and empty, and builds
 * one-line previews on the same trimming.
 */
#include "local/TextTrimming.h"

#include "app/Text.h"

namespace voxlet {

std::optional<QString> trimmedNonEmpty(const QString& text) {
    QString trimmed = text::trimmedWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> trimmedNonEmptyIfPresent(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return trimmedNonEmpty(*text);
}

QString commandOutputPreview(const QString& text) {
    QString oneLine = text;
    // Each character is replaced on its own, so a CR LF pair inside the text becomes two spaces.
    oneLine.replace(QChar(0x0A), QChar(0x20));
    oneLine.replace(QChar(0x0D), QChar(0x20));
    const QString trimmed = trimmedNonEmpty(oneLine).value_or(QString());
    if (text::characterCount(trimmed) <= 240)
        return trimmed;
    return text::truncateToCharacters(trimmed, 240) + QChar(0x2026);
}

} // namespace voxlet
