#pragma once

#include "platform/workspace/ApplicationNameLookup.h"

#include <QHash>

namespace voxlet::test {

// Installed apps by identifier, as a test lists them.
class FakeApplicationNameLookup final : public platform::ApplicationNameLookup {
public:
    std::optional<QString> applicationName(const QString& bundleIdentifier) const override {
        if (const auto found = names.constFind(bundleIdentifier); found != names.constEnd())
            return *found;
        return std::nullopt;
    }

    QHash<QString, QString> names;
};

} // namespace voxlet::test
