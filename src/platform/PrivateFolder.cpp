/*
 * Sets up a folder and files that only the current user can open. forUser() merely picks the path;
 * prepare() must succeed before files are created under names from uniquePath(). Failures come
 * back as text with the system's reason, and an empty optional means success.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

PrivateFolder PrivateFolder::forUser(const QString& name, const SystemInfo& system) {
    QString base = system.environmentValue(QStringLiteral("XDG_RUNTIME_DIR")).value_or(QString());
    // An unset, empty or relative value falls back to the cache folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = system.cacheDirectory();
    return PrivateFolder(QDir(base).filePath(name));
}

std::optional<QString> PrivateFolder::prepare() const {
    const QFileInfo info(m_path);
    // Makes the parents only; if that fails, the mkdir below reports it. The last level is left to
    // mkdir so that it is never open to others, even briefly.
    QDir().mkpath(info.absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    // An existing path is no error yet; the checks below decide whether it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("could not create %1: %2").arg(m_path, errnoText(errno));
    struct stat st {};
    // Unlike stat, lstat does not follow a link, so a link to a folder fails the next check.
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("could not read %1: %2").arg(m_path, errnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(m_path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(m_path);
    // Tests the group and other bits: 0755 & 077 is 055, so the mode is tightened, while 0700
    // gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("could not make %1 private: %2").arg(m_path, errnoText(errno));
    return std::nullopt;
}

QString PrivateFolder::uniquePath(const QString& prefix, const QString& suffix) const {
    return QDir(m_path).filePath(prefix + QLatin1Char('-') +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 suffix);
}

std::optional<QString> createPrivateFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes an existing path fail, even a dangling link, and passing the mode here means
    // the file never exists with wider access.
    const int fd =
        ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QStringLiteral("could not create %1: %2").arg(path, errnoText(errno));
    ::close(fd);
    return std::nullopt;
}

} // namespace voxlet::platform
