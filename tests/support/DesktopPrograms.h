#pragma once

#include "platform/desktop/DesktopSettings.h"

#include <QStringList>

#include <memory>

namespace voxlet::test {

// The settings programs a test says are installed on a desktop, and those started: a real
// DesktopSettings whose PATH lookup and start are these lists, so no program ever runs.
struct DesktopPrograms : std::enable_shared_from_this<DesktopPrograms> {
    platform::DesktopEnvironment desktop = platform::DesktopEnvironment::gnome;
    QStringList installed;
    // "<program> <arguments>" per start, the program as found ("/usr/bin/<name>").
    QStringList started;

    std::shared_ptr<platform::DesktopSettings> settings() {
        const std::weak_ptr<DesktopPrograms> self = weak_from_this();
        return std::make_shared<platform::DesktopSettings>(
            desktop,
            [self](const QString& name) {
                const auto programs = self.lock();
                return programs && programs->installed.contains(name)
                           ? QStringLiteral("/usr/bin/") + name
                           : QString();
            },
            [self](const QString& program, const QStringList& arguments) {
                if (const auto programs = self.lock())
                    programs->started.append((program + u' ' + arguments.join(u' ')).trimmed());
                return true;
            });
    }
};

} // namespace voxlet::test
