#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace voxlet::platform {

// The names of installed apps, by the identifiers the program knows apps by.
class ApplicationNameLookup {
public:
    virtual ~ApplicationNameLookup() = default;

    // The installed app's name; none when no installed app has the identifier. Main thread.
    virtual std::optional<QString> applicationName(const QString& bundleIdentifier) const = 0;

    // The desktop entries of the XDG application folders: those of the well-known apps that go
    // by the identifier, then "<identifier>.desktop" (in any letter case).
    static std::shared_ptr<ApplicationNameLookup> live();
};

} // namespace voxlet::platform
