#pragma once

#include <QString>

#include <optional>

namespace voxlet {

// The panes of the settings window.
enum class SettingsSection { general, audio, writing, local, dictionary, permissions, account };

QString rawValue(SettingsSection section);

} // namespace voxlet
