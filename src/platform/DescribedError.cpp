/*
 * Holds the text as a QString and also as UTF-8 bytes, because what() returns a pointer that must
 * stay valid after the call.
 */
#include "platform/DescribedError.h"

namespace voxlet::platform {

DescribedError::DescribedError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

DescribedError::~DescribedError() = default;

QString DescribedError::localizedDescription() const {
    return m_description;
}

const char* DescribedError::what() const noexcept {
    return m_what.constData();
}

} // namespace voxlet::platform
