/*
 * Maps code point counts to UTF-16 offsets and widens ranges to whole surrogate pairs, pulling
 * out-of-range input into the text.
 */
#include "platform/accessibility/TextOffsets.h"

#include <algorithm>

namespace voxlet::platform {

qint64 utf16OffsetOfCodePoint(const QString& text, qint64 codePoint) {
    qint64 index = 0;
    const qint64 size = text.size();
    for (qint64 seen = 0; seen < codePoint && index < size; ++seen) {
        // An unpaired surrogate counts as one code point. With one pair between "a" and "b" (4
        // units), code point 2 moves index 0, 1, 3.
        const bool pair = text.at(index).isHighSurrogate() && index + 1 < size &&
                          text.at(index + 1).isLowSurrogate();
        index += pair ? 2 : 1;
    }
    return index;
}

AXTextRange widenedToWholeScalars(const QString& text, AXTextRange range) {
    const qint64 size = text.size();
    qint64 start = std::clamp<qint64>(range.location, 0, size);
    qint64 end =
        std::clamp<qint64>(range.location + std::max<qint64>(range.length, 0), start, size);
    // In that same text {2, 0} lies inside the pair: start drops to 1, end rises to 3, giving {1,
    // 2}.
    if (start > 0 && start < size && text.at(start).isLowSurrogate() &&
        text.at(start - 1).isHighSurrogate())
        --start;
    if (end > 0 && end < size && text.at(end).isLowSurrogate() &&
        text.at(end - 1).isHighSurrogate())
        ++end;
    return {start, end - start};
}

} // namespace voxlet::platform
