#pragma once

#include "platform/SystemInfo.h"

#include <QString>

#include <optional>

namespace voxlet::platform {

// A per-user folder no other user can read or plant links in: under $XDG_RUNTIME_DIR, else
// under the user's cache folder.
class PrivateFolder {
public:
    explicit PrivateFolder(QString path) : m_path(std::move(path)) {}
    // The folder `name` in the user's private base.
    static PrivateFolder forUser(const QString& name,
                                 const SystemInfo& system = SystemInfo::live());

    const QString& path() const { return m_path; }

    // Creates the folder (mode 0700) with its parents and checks that it is a folder of this
    // user, not a link, open to no one else. Returns why it cannot be used, or nothing.
    std::optional<QString> prepare() const;
    // prefix + "-" + a fresh upper-case UUID + suffix, in the folder (not created).
    QString uniquePath(const QString& prefix, const QString& suffix) const;

private:
    QString m_path;
};

// Creates `path` as a new empty file of mode 0600, failing when anything exists there. Returns
// why it could not, or nothing.
std::optional<QString> createPrivateFile(const QString& path);

} // namespace voxlet::platform
