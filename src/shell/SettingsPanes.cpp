#include "shell/SettingsPanes.h"

#include "settings/GeneralSettingsView.h"

namespace voxlet {

SettingsView::PaneFactories settingsPaneFactories() {
    SettingsView::PaneFactories factories;
    factories[SettingsSection::general] = [](AppState& state) -> QWidget* {
        return new GeneralSettingsView(state);
    };
    return factories;
}

} // namespace voxlet
