/*
 * Names, prepares and prunes the folder of recordings, leaving creation, checks and unique names
 * to `PrivateFolder`. Pruning does no ownership check itself, so callers run `prepare` first and
 * prune only if it reports no problem.
 */
#include "audio/RecordingsFolder.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace voxlet {

RecordingsFolder RecordingsFolder::forUser(const platform::SystemInfo& system) {
    return RecordingsFolder(
        platform::PrivateFolder::forUser(QStringLiteral("VoxletRecordings"), system).path());
}

std::optional<QString> RecordingsFolder::prepare() const {
    return platform::PrivateFolder(m_path).prepare();
}

QString RecordingsFolder::newRecordingPath() const {
    return platform::PrivateFolder(m_path).uniquePath(QStringLiteral("recording"),
                                                      QStringLiteral(".wav"));
}

void RecordingsFolder::pruneOldRecordings(const QDateTime& now, std::chrono::seconds maxAge) const {
    const QDir dir(m_path);
    if (!dir.exists())
        return;
    // At 12:00 with a maximum age of 600 s, a file from 11:49 goes and one from exactly 11:50
    // stays.
    const QDateTime cutOff = now.addSecs(-maxAge.count());
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("wav"))
            continue;
        // Links are tested separately because `isFile` follows them to their target.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        // An unknown modification time keeps the file.
        if (!modified.isValid())
            continue;
        if (modified < cutOff)
            QFile::remove(entry.filePath());
    }
}

} // namespace voxlet
