#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace voxlet {

// The panes of the settings window, in sidebar order.
enum class SettingsSection { general, audio, writing, local, dictionary, permissions, account };

// Every section in declaration (sidebar) order.
const QList<SettingsSection>& allSettingsSections();

QString rawValue(SettingsSection section);
// Exactly the seven raw values; any other text gives no section.
std::optional<SettingsSection> parseSettingsSection(const QString& rawValue);

// The sidebar's and header's texts, and the name of the section's symbol image.
QString title(SettingsSection section);
QString subtitle(SettingsSection section);
QString systemImage(SettingsSection section);

// The notification that asks the shell to open the settings window (at the requested section,
// when one is set).
QString openSettingsNotificationName();

} // namespace voxlet
