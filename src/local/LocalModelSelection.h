#pragma once

#include "local/LocalModelCatalog.h"

#include <QString>

namespace voxlet {

class PreferencesManager;

// The user's local model choice in the settings store. A read gives the stored id when the
// catalogue's list has it, else the list's first id (the stored value is left as it is); a
// write stores the id when the list has it, else the list's first id.
QString
selectedLocalWhisperModel(const PreferencesManager& preferences,
                          ActiveLocalModelCatalog& catalog = ActiveLocalModelCatalog::shared());
void setSelectedLocalWhisperModel(
    PreferencesManager& preferences, const QString& id,
    ActiveLocalModelCatalog& catalog = ActiveLocalModelCatalog::shared());
QString selectedLocalLlmModel(const PreferencesManager& preferences,
                              ActiveLocalModelCatalog& catalog = ActiveLocalModelCatalog::shared());
void setSelectedLocalLlmModel(PreferencesManager& preferences, const QString& id,
                              ActiveLocalModelCatalog& catalog = ActiveLocalModelCatalog::shared());

} // namespace voxlet
