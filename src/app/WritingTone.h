#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace voxlet {

// The tone refinement writes in; the raw values are the case names.
enum class WritingTone { casual, professional, neutral, friendly, formal };

const QList<WritingTone>& allWritingTones();
QString rawValue(WritingTone tone);
QString displayName(WritingTone tone); // "Casual", "Professional", ...
// Exactly the five raw values; any other text gives no tone.
std::optional<WritingTone> parseWritingTone(const QString& rawValue);

} // namespace voxlet
