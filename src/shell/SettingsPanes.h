#pragma once

#include "settings/SettingsView.h"

namespace voxlet {

// The settings window's panes as the program builds them, one factory per section.
SettingsView::PaneFactories settingsPaneFactories();

} // namespace voxlet
