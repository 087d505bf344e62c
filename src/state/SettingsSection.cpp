/*
 * Maps each settings pane to its fixed texts and a raw value back to its pane. One static table,
 * indexed by the enum's integer value, feeds the raw value, title, subtitle and symbol lookups,
 * and parsing compares against that same table while walking the ordered section list.
 */
#include "state/SettingsSection.h"

namespace voxlet {

namespace {
struct SectionTexts {
    const char* rawValue;
    const char* title;
    const char* systemImage;
    const char* subtitle;
};

const SectionTexts& texts(SettingsSection section) {
    // Rows must stand in the enum's declaration order, since the section's integer value is the
    // index: audio is 1 and reads the second row. A section added to the enum's end without a row
    // would read past the table.
    static const SectionTexts table[] = {
        {"general", "General", "gear", "Recording controls and startup behavior"},
        {"audio", "Audio", "waveform", "Input language and voice clarity"},
        {"writing", "Writing", "pencil.and.outline", "Refinement, tone, translation"},
        {"local", "On-Device", "cpu", "Local models, runtime, and memory"},
        {"dictionary", "Dictionary", "book", "Custom words for better transcripts"},
        {"permissions", "Permissions", "lock.shield",
         "Check what nuvolet is allowed to do, and fix it"},
        {"account", "Account", "person.crop.circle", "Usage and account actions"},
    };
    return table[static_cast<int>(section)];
}
} // namespace

const QList<SettingsSection>& allSettingsSections() {
    // Written out apart from the enum: a section left out here cannot be parsed either.
    static const QList<SettingsSection> sections{
        SettingsSection::general, SettingsSection::audio,      SettingsSection::writing,
        SettingsSection::local,   SettingsSection::dictionary, SettingsSection::permissions,
        SettingsSection::account};
    return sections;
}

QString rawValue(SettingsSection section) {
    return QString::fromLatin1(texts(section).rawValue);
}

std::optional<SettingsSection> parseSettingsSection(const QString& raw) {
    for (const SettingsSection section : allSettingsSections()) {
        // Case counts: "audio" matches, "Audio" gives no section.
        if (raw == QLatin1String(texts(section).rawValue))
            return section;
    }
    return std::nullopt;
}

QString title(SettingsSection section) {
    return QString::fromUtf8(texts(section).title);
}

QString subtitle(SettingsSection section) {
    return QString::fromUtf8(texts(section).subtitle);
}

QString systemImage(SettingsSection section) {
    return QString::fromLatin1(texts(section).systemImage);
}

QString openSettingsNotificationName() {
    return QStringLiteral("dev.corvandi.voxlet.openSettings");
}

} // namespace voxlet
