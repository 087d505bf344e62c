#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

namespace voxlet::platform {

// AT-SPI counts text in code points; callers count in UTF-16 units.

// The UTF-16 offset of code point `codePoint` in `text` (clamped to the text).
qint64 utf16OffsetOfCodePoint(const QString& text, qint64 codePoint);
// `range` clamped to the text and widened so it never splits a surrogate pair.
AXTextRange widenedToWholeScalars(const QString& text, AXTextRange range);

} // namespace voxlet::platform
