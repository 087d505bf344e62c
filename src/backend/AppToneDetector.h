#pragma once

#include "app/WritingTone.h"

#include <QString>

#include <optional>

namespace voxlet {

class PreferencesManager;

// Picks the writing tone for the app in front: the user's tone for that app, else the tone of
// its category in a built-in table, else the user's default tone.
class AppToneDetector {
public:
    explicit AppToneDetector(const PreferencesManager& preferencesManager);

    WritingTone tone(const std::optional<QString>& bundleIdentifier) const;
    // `voxlet_default_tone` as a tone; neutral when missing or unknown.
    WritingTone defaultTone() const;
    // The tone of the first category whose pattern matches the whole identifier.
    static std::optional<WritingTone> categoryTone(const QString& bundleIdentifier);

private:
    const PreferencesManager& m_preferencesManager;
};

} // namespace voxlet
