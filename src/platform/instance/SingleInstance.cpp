/*
 * Makes sure one copy of the program runs per folder and passes a later launch's message to the
 * copy already there. claim() takes a file lock, tries to deliver over a local socket, and becomes
 * the primary by listening there only if nobody answers. The primary then accepts connections from
 * its event loop, reads one newline-terminated message from each, acknowledges it and emits a
 * signal. Both ends check the other's user id before any message is exchanged.
 */
#include "platform/instance/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {
constexpr auto lockWait = std::chrono::milliseconds(5000);
const QByteArray activateMessage = QByteArrayLiteral("activate");
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");
} // namespace

// The kernel supplies these values for the connected socket, so the peer cannot choose them in
// what it sends.
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.uid, credentials.pid};
}

SingleInstance::SingleInstance(QString folder, QString acceptedScheme, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_acceptedScheme(std::move(acceptedScheme)),
      m_socketPath(QDir(m_folder).filePath(QStringLiteral("instance.socket"))) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultFolder() {
    return PrivateFolder::forUser(QStringLiteral("nuvolet")).path();
}

SingleInstance::Delivery SingleInstance::deliver(const QByteArray& message) const {
    Delivery delivery;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // A failed connection leaves connected false, which claim() takes as the sign that no copy is
    // running.
    if (!socket.waitForConnected(int(messageTimeLimit.count())))
        return delivery;
    delivery.connected = true;
    if (const auto peer = peerCredentials(socket.socketDescriptor())) {
        delivery.pid = peer->pid;
        delivery.foreign = peer->uid != ::getuid();
    } else {
        // A peer whose identity cannot be read is treated like another user, and the message is
        // not sent to it.
        delivery.foreign = true;
    }
    if (delivery.foreign)
        return delivery;
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(int(messageTimeLimit.count())))
        return delivery;
    QByteArray answer;
    // The acknowledgement is 3 bytes and may arrive in pieces, such as "o" and then "k\n", so
    // reading goes on until 3 are there. Each wait gets the full time limit again. A refused
    // message ends with the connection closed and no acknowledgement, which leaves delivered
    // false.
    while (answer.size() < acknowledgement.size() &&
           socket.waitForReadyRead(int(messageTimeLimit.count())))
        answer += socket.readAll();
    delivery.delivered = answer.startsWith(acknowledgement);
    return delivery;
}

SingleInstance::Claim SingleInstance::claim(const QByteArray& message) {
    Claim claim;
    if (const auto problem = PrivateFolder(m_folder).prepare()) {
        claim.error = *problem;
        return claim;
    }
    // The lock makes the look-then-listen step one launch's at a time, so of two launches at
    // once exactly one stays.
    QLockFile lock(QDir(m_folder).filePath(QStringLiteral("instance.lock")));
    // With zero, age alone never makes the lock stale, so a slow launch does not lose it to a
    // waiting one.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(int(lockWait.count()))) {
        claim.error = QStringLiteral("the instance lock could not be taken");
        return claim;
    }
    // An empty message is sent as the plain activation request, so the running copy has a complete
    // line to answer.
    const Delivery delivery = deliver(message.isEmpty() ? activateMessage : message);
    if (delivery.connected) {
        if (delivery.foreign) {
            claim.error = QStringLiteral("the instance socket belongs to another user");
            return claim;
        }
        claim.kind = Claim::Kind::duplicate;
        claim.runningProcessId = delivery.pid;
        claim.delivered = delivery.delivered;
        return claim;
    }
    // Nobody answers: what is left there is a stale socket of a copy that ended.
    QFile::remove(m_socketPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        claim.error = server->errorString();
        return claim;
    }
    // The server is stored only once it listens, so a failed claim leaves no half-made one behind.
    // The lock is released on return, when the next launch can already connect.
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    claim.kind = Claim::Kind::primary;
    return claim;
}

void SingleInstance::acceptConnections() {
    // One signal may stand for several waiting connections, so the loop drains them all.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const auto peer = peerCredentials(socket->socketDescriptor());
        if (!peer || peer->uid != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The limit covers the whole exchange and is not restarted by arriving bytes, so a client
        // that sends slowly or nothing is still dropped. As a child of the socket, the timer goes
        // away with it.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(messageTimeLimit);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Buffers are keyed by the socket's address, so an entry left behind could be picked up by
        // a later socket at the same address.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        // Bytes may have arrived before readyRead was connected, and no further signal would
        // announce them.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    // The buffer never grows beyond the maximum plus one byte. That one byte leaves room for the
    // newline after a message of full length; if the buffer fills without a newline, the message
    // is too long and the connection is aborted.
    buffer += socket->read(maximumMessageLength + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > maximumMessageLength) {
            m_buffers.remove(socket);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray message = buffer.left(end);
    // The message is copied out first, because this removal ends the life of the buffer that the
    // reference points to. Anything after the newline is dropped.
    m_buffers.remove(socket);
    bool accepted = false;
    if (message == activateMessage) {
        accepted = true;
        socket->write(acknowledgement);
        emit activationRequested();
    } else {
        const QUrl url(QString::fromUtf8(message), QUrl::StrictMode);
        // QUrl lowercases the scheme while parsing, so the accepted scheme must be given in lower
        // case to match.
        if (url.isValid() && url.scheme() == m_acceptedScheme) {
            accepted = true;
            socket->write(acknowledgement);
            emit urlReceived(url);
        }
    }
    if (!accepted)
        emit messageRefused();
    // This closes only after pending data is written, so the acknowledgement still goes out.
    socket->disconnectFromServer();
}

} // namespace voxlet::platform
