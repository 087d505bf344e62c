/*
 * Supplies one fixed message for a cancelled task, as a QString and as a C string.
 */
#include "platform/async/CancellationError.h"

namespace voxlet::platform {

QString CancellationError::localizedDescription() const {
    return QStringLiteral("The operation was cancelled.");
}

const char* CancellationError::what() const noexcept {
    return "The operation was cancelled.";
}

} // namespace voxlet::platform
