#include "state/SettingsSection.h"

namespace voxlet {

QString rawValue(SettingsSection section) {
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("general");
    case SettingsSection::audio:
        return QStringLiteral("audio");
    case SettingsSection::writing:
        return QStringLiteral("writing");
    case SettingsSection::local:
        return QStringLiteral("local");
    case SettingsSection::dictionary:
        return QStringLiteral("dictionary");
    case SettingsSection::permissions:
        return QStringLiteral("permissions");
    case SettingsSection::account:
        return QStringLiteral("account");
    }
    return {};
}

} // namespace voxlet
