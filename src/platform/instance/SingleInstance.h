#pragma once

#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace voxlet::platform {

// The program's one running copy for this user. The first launch holds a lock file and listens
// on a local socket beside it, in a private folder; a later launch finds that copy and hands it
// one short message ("activate", or a URL it was started with) before it ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // What a launch found.
    struct Claim {
        enum class Kind {
            primary,   // this process is the running copy and listens for others
            duplicate, // another copy of this user runs; the message went to it (or not)
            failed,    // the folder or the socket could not be used
        };
        Kind kind = Kind::failed;
        qint64 runningProcessId = 0; // for duplicate
        bool delivered = false;      // for duplicate: the running copy took the message
        QString error;               // for failed
    };

    static constexpr auto messageTimeLimit = std::chrono::milliseconds(2000);
    static constexpr qsizetype maximumMessageLength = 4096;

    // `folder` is created as a private folder (mode 0700, this user's, no link).
    // Only "activate" and URLs of `acceptedScheme` are taken from other launches.
    SingleInstance(QString folder, QString acceptedScheme, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder "nuvolet" under $XDG_RUNTIME_DIR, else the user's cache folder.
    static QString defaultFolder();

    // Becomes the running copy, or sends `message` to the one that runs. A copy that does not
    // answer leaves a stale socket, which is removed.
    Claim claim(const QByteArray& message);

    const QString& socketPath() const { return m_socketPath; }

signals:
    // On the running copy: a client of this user sent "activate" or a URL.
    void activationRequested();
    void urlReceived(const QUrl& url);
    // A client of this user sent something else.
    void messageRefused();

private:
    struct Delivery {
        bool connected = false;
        bool delivered = false;
        qint64 pid = 0;
        bool foreign = false;
    };
    Delivery deliver(const QByteArray& message) const;
    void acceptConnections();
    void read(QLocalSocket* socket);

    QString m_folder;
    QString m_acceptedScheme;
    QString m_socketPath;
    QHash<QLocalSocket*, QByteArray> m_buffers;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

// The uid and pid of the process at the other end of a connected local socket.
struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);

} // namespace voxlet::platform
