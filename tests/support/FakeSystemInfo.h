/*
 * Hands each query the current value of a plain public field, so an assignment takes effect on the
 * next call. Only the environment query needs a lookup, which is defined in the source file.
 */
#pragma once

#include "platform/SystemInfo.h"

#include <QMap>

namespace voxlet::test {

// System facts set by the test through the public fields.
class FakeSystemInfo final : public platform::SystemInfo {
public:
    qint64 pid = 4242;
    QMap<QString, QString> environment;
    // No clock moves this: uptime stays at one hour until the test assigns another value.
    std::chrono::nanoseconds uptimeValue = std::chrono::hours(1);
    platform::OperatingSystemVersion osVersion{6, 1, 0};
    std::optional<QString> model = QStringLiteral("Test Machine");
    // The three directories are only strings; nothing here creates them on disk.
    QString temporary = QStringLiteral("/tmp");
    QString cache = QStringLiteral("/tmp/cache");
    QString applicationSupport = QStringLiteral("/tmp/data");

    qint64 processId() const override { return pid; }
    std::optional<QString> environmentValue(const QString& name) const override;
    std::chrono::nanoseconds uptime() const override { return uptimeValue; }
    platform::OperatingSystemVersion operatingSystemVersion() const override { return osVersion; }
    std::optional<QString> hardwareModel() const override { return model; }
    QString temporaryDirectory() const override { return temporary; }
    QString cacheDirectory() const override { return cache; }
    QString applicationSupportDirectory() const override { return applicationSupport; }
};

} // namespace voxlet::test
