#pragma once

#include <QString>

#include <optional>

namespace voxlet {

// The text without leading and trailing white space and line breaks (space, line and paragraph
// separators, U+0009 to U+000D, U+0085), or none when nothing is left.
std::optional<QString> trimmedNonEmpty(const QString& text);
// The same for a text that may be absent.
std::optional<QString> trimmedNonEmptyIfPresent(const std::optional<QString>& text);

// A one-line preview of a tool's output: line breaks become spaces, the ends are trimmed, and
// more than 240 characters are cut to 240 followed by "…".
QString commandOutputPreview(const QString& text);

} // namespace voxlet
