/*
 * Maps each settings section set here to a function that builds its pane over the AppState passed
 * in at call time, so filling the map creates no widget. Only the account pane needs more than the
 * state: it gets the quit callback through its environment.
 */
#include "shell/SettingsPanes.h"

#include "account/AccountSettingsView.h"
#include "onboarding/PermissionsSettingsView.h"
#include "settings/AudioSettingsView.h"
#include "settings/DictionarySettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/LocalSettingsView.h"
#include "settings/WritingSettingsView.h"

namespace voxlet {

SettingsView::PaneFactories settingsPaneFactories(std::function<void()> quit) {
    SettingsView::PaneFactories factories;
    factories[SettingsSection::general] = [](AppState& state) -> QWidget* {
        return new GeneralSettingsView(state);
    };
    factories[SettingsSection::audio] = [](AppState& state) -> QWidget* {
        return new AudioSettingsView(state);
    };
    factories[SettingsSection::writing] = [](AppState& state) -> QWidget* {
        return new WritingSettingsView(state);
    };
    factories[SettingsSection::local] = [](AppState& state) -> QWidget* {
        return new LocalSettingsView(state);
    };
    factories[SettingsSection::dictionary] = [](AppState& state) -> QWidget* {
        return new DictionarySettingsView(state);
    };
    factories[SettingsSection::permissions] = [](AppState& state) -> QWidget* {
        return new PermissionsSettingsView(state);
    };
    // The callback is moved into the lambda but copied into each environment, so a second call of
    // the factory still hands its pane a working quit.
    factories[SettingsSection::account] = [quit = std::move(quit)](AppState& state) -> QWidget* {
        AccountSettingsView::Environment environment;
        environment.quit = quit;
        return new AccountSettingsView(state, std::move(environment));
    };
    return factories;
}

} // namespace voxlet
