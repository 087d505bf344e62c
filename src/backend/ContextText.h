#pragma once

#include <QString>

#include <optional>

namespace voxlet {

// As many whole user-perceived characters of `text` as fit in `limit` UTF-16 units, from the
// head or, with `keepTail`, from the tail. A character is never split; nothing marks the cut.
QString truncateToUTF16Length(const QString& text, qsizetype limit, bool keepTail);

// One line: control and format characters dropped (the zero-width joiner and non-joiner
// kept), every run of white space one space, no space at either end; none when empty.
std::optional<QString> sanitizeSingleLineContextText(const std::optional<QString>& text);

// As the single-line form, but line breaks survive: one break stays one newline, two or more
// become one blank line, and white space around a break disappears.
std::optional<QString> sanitizeMultilineContextText(const std::optional<QString>& text);

// A short name on one line, at most 80 Unicode scalars: control and format characters
// dropped, white space runs folded into one space, no space at either end; none when empty.
std::optional<QString> sanitizeContextText(const std::optional<QString>& text);

} // namespace voxlet
