/*
 * Maps a recording state and the lost-permission flag to the status icon, its tint and its texts,
 * with no state of its own.
 */
#include "menubar/MenuBarIconChoice.h"

namespace voxlet {

MenuBarIconChoice MenuBarIconChoice::choice(const RecordingState& state, bool permissionLost) {
    switch (state.kind()) {
    case RecordingState::Kind::idle:
        // A lost permission changes the icon in idle alone; recording, processing and error keep
        // theirs.
        if (permissionLost)
            return {"mic.badge.xmark", "mic.slash", Tint::orange,
                    "A permission was turned off. Open nuvolet to fix it."};
        return {"mic", "mic", Tint::none, "Ready"};
    case RecordingState::Kind::recording:
        return {"mic.fill", "mic.fill", Tint::red, "Recording"};
    case RecordingState::Kind::processing:
        return {"ellipsis.circle", "ellipsis.circle", Tint::orange, "Processing"};
    case RecordingState::Kind::error:
        return {"exclamationmark.triangle", "exclamationmark.triangle", Tint::yellow, "Error"};
    }
    return {"mic", "mic", Tint::none, "Ready"};
}

QString MenuBarIconChoice::toolTip(const RecordingState& state, bool permissionLost) {
    if (permissionLost)
        return QStringLiteral("nuvolet: a permission was turned off");
    // The loss was handled above, so false picks the plain state text, such as "nuvolet:
    // Processing".
    return QStringLiteral("nuvolet: ") + choice(state, false).accessibilityDescription;
}

} // namespace voxlet
