#pragma once

#include "platform/SystemInfo.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace voxlet {

// The per-user folder "VoxletRecordings" that holds recordings: under $XDG_RUNTIME_DIR, else
// under the user's cache folder, so no other user can read the recordings or plant links.
class RecordingsFolder {
public:
    explicit RecordingsFolder(QString path) : m_path(std::move(path)) {}
    static RecordingsFolder
    forUser(const platform::SystemInfo& system = platform::SystemInfo::live());

    const QString& path() const { return m_path; }

    // Creates the folder (mode 0700) with its parents and checks that it is a folder of this
    // user, not a link, open to no one else. Returns why it cannot be used, or nothing.
    std::optional<QString> prepare() const;
    // "recording-<UUID>.wav" in the folder.
    QString newRecordingPath() const;
    // Deletes the regular ".wav" files modified before now - maxAge; all else stays.
    void pruneOldRecordings(const QDateTime& now, std::chrono::seconds maxAge) const;

private:
    QString m_path;
};

} // namespace voxlet
