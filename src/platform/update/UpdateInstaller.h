#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace voxlet::platform {

// The file steps of an update: the private folder downloads land in, the Ed25519 check, the
// replacement of the running executable and the hand-over to another folder. Every step that
// fails throws UpdateError and leaves nothing of its own behind.
class UpdateInstaller {
public:
    // Creates `path` (and missing parents) as a folder of this user, mode 0700, and refuses one
    // that is a link, not a folder, or owned by someone else.
    static void ensurePrivateFolder(const QString& path);

    // True when `signature` (64 bytes) is a valid Ed25519 signature of `message` under
    // `publicKey` (32 bytes). Blocking and pure: any thread.
    static bool verifySignature(const QByteArray& message, const QByteArray& signature,
                                const QByteArray& publicKey);
    // The same over every byte of the file at `path` (read without following a link).
    static bool verifyFile(const QString& path, const QByteArray& signature,
                           const QByteArray& publicKey);

    // The executable behind /proc/self/exe, as it was at the first call.
    static QString runningExecutablePath();
    // Why `executable` may not be replaced in place, or none when it may: it must be a regular
    // file of this user in a folder of this user that no one else can write.
    static std::optional<QString> installationRefusal(const QString& executable);

    // Copies the verified file `source` exclusively into the executable's folder, verifies the
    // copy, syncs it, makes it 0755 and renames it over `executable`. On failure the executable
    // is untouched and the copy removed.
    static void replaceExecutable(const QString& source, const QString& executable,
                                  const QByteArray& signature, const QByteArray& publicKey);

    // Places a verified copy of `source` in `folder` as `name`, mode 0755, and returns its path.
    static QString handOver(const QString& source, const QString& folder, const QString& name,
                            const QByteArray& signature, const QByteArray& publicKey);
};

} // namespace voxlet::platform
