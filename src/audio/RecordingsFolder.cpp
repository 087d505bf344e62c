#include "audio/RecordingsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet {

RecordingsFolder RecordingsFolder::forUser(const platform::SystemInfo& system) {
    QString base = system.environmentValue(QStringLiteral("XDG_RUNTIME_DIR")).value_or(QString());
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = system.cacheDirectory();
    return RecordingsFolder(QDir(base).filePath(QStringLiteral("VoxletRecordings")));
}

std::optional<QString> RecordingsFolder::prepare() const {
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("could not create %1: %2")
            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("could not read %1: %2")
            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(m_path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(m_path);
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("could not make %1 private: %2")
            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

QString RecordingsFolder::newRecordingPath() const {
    return QDir(m_path).filePath(QStringLiteral("recording-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 QStringLiteral(".wav"));
}

void RecordingsFolder::pruneOldRecordings(const QDateTime& now, std::chrono::seconds maxAge) const {
    const QDir dir(m_path);
    if (!dir.exists())
        return;
    const QDateTime cutOff = now.addSecs(-maxAge.count());
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("wav"))
            continue;
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid())
            continue;
        if (modified < cutOff)
            QFile::remove(entry.filePath());
    }
}

} // namespace voxlet
