#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace voxlet::platform {

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator==(const OperatingSystemVersion&) const = default;
    QString toString() const; // "major.minor.patch"

    // The leading "major.minor.patch" of a release text such as "6.1.0-18-amd64"; missing
    // parts are 0.
    static OperatingSystemVersion fromReleaseText(const QString& release);
};

// Facts of the process and the machine.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    virtual qint64 processId() const = 0;
    virtual std::optional<QString> environmentValue(const QString& name) const = 0;
    // Monotonic time since the machine booted.
    virtual std::chrono::nanoseconds uptime() const = 0;
    virtual OperatingSystemVersion operatingSystemVersion() const = 0;
    // Linux: the DMI product name, else absent.
    virtual std::optional<QString> hardwareModel() const = 0;
    // XDG folders: the temporary folder, the user's cache folder and the application-support
    // folder (the XDG data folder), without the program's own subfolder.
    virtual QString temporaryDirectory() const = 0;
    virtual QString cacheDirectory() const = 0;
    virtual QString applicationSupportDirectory() const = 0;

    static const SystemInfo& live();
};

} // namespace voxlet::platform
