/*
 * Reads and writes the chosen speech and language model in the preferences. Each id passes through
 * resolved, both on reading and on writing, so a choice that has left the catalogue gives way to
 * the list's first entry.
 */
#include "local/LocalModelSelection.h"

#include "app/PreferencesManager.h"

namespace voxlet {

namespace {

QString resolved(const QList<LocalModelDescriptor>& list, const std::optional<QString>& id) {
    if (id && modelListContains(list, *id))
        return *id;
    // Needs a non-empty list; the catalogue's fallback to its built-in tables provides one.
    return list.first().id;
}

} // namespace

QString selectedLocalWhisperModel(const PreferencesManager& preferences,
                                  ActiveLocalModelCatalog& catalog) {
    return resolved(catalog.current().whisper,
                    preferences.defaults().string(prefs::selectedLocalWhisperModel));
}

void setSelectedLocalWhisperModel(PreferencesManager& preferences, const QString& id,
                                  ActiveLocalModelCatalog& catalog) {
    // The temporary catalogue lives until the full statement ends, so the list reference stays
    // valid inside resolved, which returns its own copy.
    preferences.defaults().set(prefs::selectedLocalWhisperModel,
                               resolved(catalog.current().whisper, id));
}

QString selectedLocalLlmModel(const PreferencesManager& preferences,
                              ActiveLocalModelCatalog& catalog) {
    return resolved(catalog.current().llm,
                    preferences.defaults().string(prefs::selectedLocalLlmModel));
}

void setSelectedLocalLlmModel(PreferencesManager& preferences, const QString& id,
                              ActiveLocalModelCatalog& catalog) {
    preferences.defaults().set(prefs::selectedLocalLlmModel, resolved(catalog.current().llm, id));
}

} // namespace voxlet
