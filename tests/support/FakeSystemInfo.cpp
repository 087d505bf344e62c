/*
 * Answers environment lookups from the test's map: a missing name gives nullopt, while a stored
 * empty string stays a value.
 */
#include "support/FakeSystemInfo.h"

namespace voxlet::test {

std::optional<QString> FakeSystemInfo::environmentValue(const QString& name) const {
    auto it = environment.constFind(name);
    if (it == environment.cend())
        return std::nullopt;
    return *it;
}

} // namespace voxlet::test
