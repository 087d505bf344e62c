#pragma once

#include "settings/SettingsView.h"

#include <functional>

namespace voxlet {

// The settings window's panes as the program builds them, one factory per section; `quit` is
// the shell's termination path, for the Account pane's "Quit nuvolet".
SettingsView::PaneFactories settingsPaneFactories(std::function<void()> quit);

} // namespace voxlet
