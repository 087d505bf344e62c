#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

namespace voxlet::platform {

// AT-SPI counts text in code points; callers count in UTF-16 units.

// The UTF-16 offset of code point `codePoint` in `text` (clamped to the text).
qint64 utf16OffsetOfCodePoint(const QString& text, qint64 codePoint);
// The code-point offset of UTF-16 offset `utf16` (one inside a surrogate pair counts as the
// start of that pair).
qint64 codePointOffsetOfUtf16(const QString& text, qint64 utf16);
// `range` clamped to the text and widened so it never splits a surrogate pair.
AXTextRange widenedToWholeScalars(const QString& text, AXTextRange range);

} // namespace voxlet::platform
