/*
 * Finds an app's name by trying desktop entries in turn, the known aliases of the identifier first
 * and the identifier itself last.
 */
#include "platform/workspace/ApplicationNameLookup.h"

#include "platform/workspace/Workspace.h"

namespace voxlet::platform {

namespace {

class DesktopEntryNameLookup final : public ApplicationNameLookup {
public:
    std::optional<QString> applicationName(const QString& bundleIdentifier) const override {
        QStringList candidates = desktopFileIdsForBundleIdentifier(bundleIdentifier);
        candidates.append(bundleIdentifier.trimmed());
        for (const QString& id : candidates) {
            // A missing file gives an empty path and so an empty name, as does a hidden entry;
            // both just move on to the next candidate.
            const QString name = desktopEntryNameAt(desktopEntryPath(id, Qt::CaseInsensitive));
            if (!name.isEmpty())
                return name;
        }
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<ApplicationNameLookup> ApplicationNameLookup::live() {
    return std::make_shared<DesktopEntryNameLookup>();
}

} // namespace voxlet::platform
