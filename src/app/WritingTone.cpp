/*
 * Maps each writing tone to its text name and back. rawValue() is the single source of the names:
 * displayName() capitalizes its result, and parsing compares the text with it for each listed
 * tone.
 */
#include "app/WritingTone.h"

namespace voxlet {

const QList<WritingTone>& allWritingTones() {
    // A tone missing here could not be parsed back, even if rawValue() names it.
    static const QList<WritingTone> all{WritingTone::casual, WritingTone::professional,
                                        WritingTone::neutral, WritingTone::friendly,
                                        WritingTone::formal};
    return all;
}

QString rawValue(WritingTone tone) {
    switch (tone) {
    case WritingTone::casual:
        return QStringLiteral("casual");
    case WritingTone::professional:
        return QStringLiteral("professional");
    case WritingTone::neutral:
        return QStringLiteral("neutral");
    case WritingTone::friendly:
        return QStringLiteral("friendly");
    case WritingTone::formal:
        return QStringLiteral("formal");
    }
    return {};
}

QString displayName(WritingTone tone) {
    QString name = rawValue(tone);
    // Indexing needs a non-empty name, which every enumerator has.
    name[0] = name[0].toUpper();
    return name;
}

std::optional<WritingTone> parseWritingTone(const QString& text) {
    for (WritingTone tone : allWritingTones())
        if (rawValue(tone) == text)
            return tone;
    return std::nullopt;
}

} // namespace voxlet
