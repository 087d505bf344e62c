#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace voxlet::platform {

// Who holds the TCP sockets that listen for connections to an address and port.
enum class ListenerOwner {
    nobody,  // nothing listens there
    process, // every such listener belongs to the process or one of its descendants
    other,   // at least one belongs to some other process
    unknown, // the kernel's socket tables could not be read or decoded
};

// Reads the listening sockets that take connections to `host`:`port` (bound to it, to the
// wildcard address, or in tcp6 to its IPv4-mapped form or to "::") from `procRoot`/net/tcp and
// net/tcp6, and looks for each one's inode among the "socket:[inode]" links in
// `procRoot`/<pid>/fd of `processId`, then of its descendants. Blocking reads of /proc: call it
// off the main thread.
ListenerOwner listenerOwner(const QHostAddress& host, quint16 port, qint64 processId,
                            const QString& procRoot = QStringLiteral("/proc"));

// One socket line of /proc/net/tcp or /proc/net/tcp6.
struct TcpTableEntry {
    static constexpr int listening = 0x0A;

    QHostAddress address;
    quint16 port = 0;
    int state = 0;
    quint64 inode = 0; // 0 for a socket no process holds (e.g. in TIME_WAIT)

    bool operator==(const TcpTableEntry&) const = default;
};

// Decodes one line below the heading; refuses anything that is not a socket line of that table
// (an IPv4 address in tcp, an IPv6 one in tcp6).
std::optional<TcpTableEntry> decodeTcpTableLine(QByteArrayView line, bool ipv6);
// The inode of a descriptor link "socket:[inode]"; refuses every other target and inode 0.
std::optional<quint64> decodeSocketLink(QByteArrayView target);
// The parent process id in the contents of /proc/<pid>/stat.
std::optional<qint64> decodeParentProcessId(QByteArrayView stat);

} // namespace voxlet::platform
