/*
 * Chooses the text by the exception's dynamic type, so callers can pass whatever std::exception
 * they caught.
 */
#include "platform/LocalizedError.h"

namespace voxlet::platform {

QString localizedDescriptionOf(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error))
        return localized->localizedDescription();
    return QString::fromUtf8(error.what());
}

} // namespace voxlet::platform
