/*
 * Keeps whether the variable was set apart from its old value, to tell unset from empty.
 */
#include "support/ScopedEnvironmentVariable.h"

#include <QtGlobal>

namespace voxlet::test {

// Only the pointer is stored: `name` must outlive this object.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char* name, const QByteArray& value)
    : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

} // namespace voxlet::test
