/*
 * Checks an update against its Ed25519 signature and puts it on disk as an executable file.
 * replaceExecutable and handOver both read the whole source into memory and pass it to
 * placeVerifiedCopy, which writes a temporary file in the target's folder, verifies what it reads
 * back and renames it over the target. The signature is therefore checked on the copy that gets
 * installed, not on the source. A step that fails before the rename throws UpdateError and leaves
 * the target as it was. The only state kept between calls is the path of the running program.
 */
#include "platform/update/UpdateInstaller.h"

#include "platform/update/UpdateError.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {

QString systemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor and, unless released, unlinks the file it was made for.
class StagedFile {
public:
    // Takes over the descriptor. With an empty path the destructor only closes it and removes no
    // file.
    StagedFile(int fd, QByteArray path) : m_fd(fd), m_path(std::move(path)) {}
    ~StagedFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    // A copy would close the same descriptor and unlink the same path twice.
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    // Gives up only the unlinking; the descriptor is still closed by the destructor.
    void keep() { m_path.clear(); }

private:
    int m_fd;
    QByteArray m_path;
};

QByteArray readAll(int fd) {
    QByteArray data;
    // After writeAll the offset stands at the end of the file. Without going back to the start,
    // the read would return nothing and the signature would be checked against an empty message.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot read the update"), errno));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw UpdateError(systemError(QStringLiteral("Cannot read the update"), errno));
        // Zero means end of file, the one way out of the loop that returns data. An empty file
        // gives an empty array.
        if (got == 0)
            return data;
        data.append(buffer, got);
    }
}

void writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        // A short write is no error: `done` moves on by what was taken and the loop offers the
        // rest.
        const ssize_t put = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw UpdateError(systemError(QStringLiteral("Cannot write the update"), errno));
        done += put;
    }
}

QByteArray readFile(const QString& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links in the
    // folders above it are still followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw UpdateError(systemError(QStringLiteral("Cannot open the update"), errno));
    // Only here to close the descriptor, also when readAll throws. The empty path leaves the
    // source file in place.
    StagedFile file(fd, {});
    return readAll(fd);
}

// Writes `data` to a fresh file in `folder`, checks the copy's signature, syncs it, sets
// `mode` and renames it to `target`.
void placeVerifiedCopy(const QByteArray& data, const QString& folder, const QString& target,
                       mode_t mode, const QByteArray& signature, const QByteArray& publicKey) {
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.nuvolet-update-XXXXXX"));
    // Replaces the X's in `pattern` with a unique name and creates that file exclusively with mode
    // 0600, so `pattern` holds the real path only after this call.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw UpdateError(
            systemError(QStringLiteral("Cannot create the update in ") + folder, errno));
    StagedFile copy(fd, pattern);
    writeAll(fd, data);
    // Reads back through the same descriptor instead of testing `data`, so a copy that differs
    // from what was signed is refused before it gets the target's name.
    if (!UpdateInstaller::verifySignature(readAll(fd), signature, publicKey))
        throw UpdateError(QStringLiteral("The copied update does not match its signature."));
    // The contents are synced before the rename, so that a crash does not leave the target's name
    // on a file whose data never reached the disk.
    if (::fsync(fd) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot save the update"), errno));
    if (::fchmod(fd, mode) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot make the update executable"), errno));
    // The rename swaps the folder entry in one step. A program running from the old file keeps
    // that file, whereas writing into a running executable is refused by Linux.
    if (::rename(copy.path().constData(), QFile::encodeName(target).constData()) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot put the update in place"), errno));
    // The temporary name no longer exists, so the destructor has nothing left to remove.
    copy.keep();
    // Syncs the folder so that the rename itself lasts. Failure is ignored here because the new
    // file is already in place.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

void UpdateInstaller::ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is accepted for now and judged by the lstat below. Missing parents
    // (ENOENT) are created, then the folder is tried once more.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        const int mkdirError = errno;
        if (mkdirError != ENOENT || !QDir().mkpath(QFileInfo(path).path()) ||
            (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST))
            throw UpdateError(systemError(QStringLiteral("Cannot create ") + path, mkdirError));
    }
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat(native.constData(), &info) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot read ") + path, errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw UpdateError(path + QStringLiteral(" is not a private folder of this user."));
    // Any bit for group or others triggers the chmod: 0755 & 0077 leaves 0055, while 0700 leaves
    // 0.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw UpdateError(systemError(QStringLiteral("Cannot protect ") + path, errno));
}

bool UpdateInstaller::verifySignature(const QByteArray& message, const QByteArray& signature,
                                      const QByteArray& publicKey) {
    // libsodium gets bare pointers for both without lengths, so a shorter array would be read past
    // its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // Returns 1 when the library is already initialised, so repeated calls pass; only a negative
    // value is a failure.
    if (sodium_init() < 0)
        throw UpdateError(QStringLiteral("The signature check is not available."));
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

bool UpdateInstaller::verifyFile(const QString& path, const QByteArray& signature,
                                 const QByteArray& publicKey) {
    return verifySignature(readFile(path), signature, publicKey);
}

QString UpdateInstaller::runningExecutablePath() {
    // Resolved once and kept. After the program has been replaced, the link names the deleted old
    // file, so the first call has to come before replaceExecutable.
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

std::optional<QString> UpdateInstaller::installationRefusal(const QString& executable) {
    if (executable.isEmpty())
        return QStringLiteral("The program's location is unknown.");
    struct stat file {};
    if (::lstat(QFile::encodeName(executable).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("The program is not a regular file.");
    if (file.st_uid != ::geteuid())
        return QStringLiteral("The program belongs to another user.");
    struct stat folder {};
    // The folder matters as much as the file, because whoever can write to it can rename another
    // file over the program.
    const QString folderPath = QFileInfo(executable).absolutePath();
    if (::lstat(QFile::encodeName(folderPath).constData(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode))
        return QStringLiteral("The program's folder cannot be read.");
    if (folder.st_uid != ::geteuid())
        return QStringLiteral("The program's folder belongs to another user.");
    // A folder of mode 0775 is refused, since 0775 & 0022 leaves 0020; 0755 passes.
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("Others can write to the program's folder.");
    return std::nullopt;
}

void UpdateInstaller::replaceExecutable(const QString& source, const QString& executable,
                                        const QByteArray& signature, const QByteArray& publicKey) {
    // Asked before the source is read, so a refused location costs no copy.
    if (const auto refusal = installationRefusal(executable))
        throw UpdateError(*refusal);
    placeVerifiedCopy(readFile(source), QFileInfo(executable).absolutePath(), executable, 0755,
                      signature, publicKey);
}

QString UpdateInstaller::handOver(const QString& source, const QString& folder, const QString& name,
                                  const QByteArray& signature, const QByteArray& publicKey) {
    if (!QDir().mkpath(folder))
        throw UpdateError(QStringLiteral("Cannot create ") + folder);
    const QString target = QDir(folder).filePath(name);
    // Unlike replaceExecutable, this does not ask installationRefusal about the folder. An
    // existing file called `name` is replaced.
    placeVerifiedCopy(readFile(source), folder, target, 0755, signature, publicKey);
    return target;
}

} // namespace voxlet::platform
