/*
 * Keeps the failure text both as a QString and as UTF-8.
 */
#include "platform/update/UpdateError.h"

namespace voxlet::platform {

UpdateError::UpdateError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

} // namespace voxlet::platform
