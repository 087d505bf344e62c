/*
 * Spells a recording state as text, so an error carrying "no input" becomes "error(no input)".
 */
#include "dictation/RecordingState.h"

namespace voxlet {

QString RecordingState::description() const {
    switch (m_kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::processing:
        return QStringLiteral("processing");
    case Kind::error:
        return QStringLiteral("error(%1)").arg(m_message);
    }
    // Reached only if the kind holds a value outside the enumeration.
    return {};
}

} // namespace voxlet
