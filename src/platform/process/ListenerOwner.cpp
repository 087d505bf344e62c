/*
 * Finds out whether the listeners on a host and port belong to a given process or its descendants.
 * The socket tables under the proc root yield the inodes of matching listeners; the links in each
 * process's fd folder yield the inodes it holds, and these are subtracted until none is left.
 * Decoding is strict: a table that cannot be read or understood makes the answer `unknown` rather
 * than a guess. The proc tree is read piece by piece while processes come and go, so the result
 * describes no single instant.
 */
#include "platform/process/ListenerOwner.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <deque>
#include <memory>

#include <dirent.h>
#include <unistd.h>

namespace voxlet::platform {

namespace {

// Splits at runs of blanks and tabs without producing empty parts. The parts are views into
// `line`, whose bytes must outlive them.
QList<QByteArrayView> fields(QByteArrayView line) {
    QList<QByteArrayView> parts;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            parts.append(line.sliced(start, i - start));
    }
    return parts;
}

// The width must match exactly, which also keeps the value from overflowing for the widths of 2, 4
// and 8 used here. "1F90" with 4 digits gives 8080.
std::optional<quint64> hexNumber(QByteArrayView text, qsizetype digits) {
    if (text.size() != digits)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    return value;
}

std::optional<quint64> decimalNumber(QByteArrayView text) {
    // Nineteen digits always fit.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

// The kernel prints each 32-bit word of the address as it lies in memory, in network order.
void copyWord(quint32 word, uchar* to) {
    // hexNumber gave back the number the kernel printed, so copying its bytes restores network
    // order on either endianness. On a little-endian machine "0100007F" becomes the bytes 7F 00 00
    // 01, which is 127.0.0.1.
    std::memcpy(to, &word, sizeof word);
}

std::optional<std::pair<QHostAddress, quint16>> endpoint(QByteArrayView text, bool ipv6) {
    const qsizetype addressDigits = ipv6 ? 32 : 8;
    if (text.size() != addressDigits + 5 || text[addressDigits] != ':')
        return std::nullopt;
    const auto port = hexNumber(text.sliced(addressDigits + 1), 4);
    if (!port)
        return std::nullopt;
    if (!ipv6) {
        const auto word = hexNumber(text.first(8), 8);
        if (!word)
            return std::nullopt;
        uchar bytes[4];
        copyWord(quint32(*word), bytes);
        return std::pair{QHostAddress(qFromBigEndian<quint32>(bytes)), quint16(*port)};
    }
    Q_IPV6ADDR bytes;
    // The 32 digits are four separate words of eight, so the bytes are put in order within each
    // word, not across the whole address.
    for (int i = 0; i < 4; ++i) {
        const auto word = hexNumber(text.sliced(8 * i, 8), 8);
        if (!word)
            return std::nullopt;
        copyWord(quint32(*word), bytes.c + 4 * i);
    }
    return std::pair{QHostAddress(bytes), quint16(*port)};
}

// Connections to `host` reach a listener bound to it, to its family's wildcard and, in tcp6, to
// "::" (dual-stack unless the socket is IPv6-only, which the table does not show) or to the
// IPv4-mapped form of an IPv4 host.
bool takesConnectionsTo(const QHostAddress& listener, const QHostAddress& host) {
    const bool hostIsIPv4 = host.protocol() == QAbstractSocket::IPv4Protocol;
    if (listener.protocol() == QAbstractSocket::IPv4Protocol)
        return hostIsIPv4 && (listener == host || listener == QHostAddress(QHostAddress::AnyIPv4));
    if (listener == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    if (!hostIsIPv4)
        return listener == host;
    const Q_IPV6ADDR bytes = listener.toIPv6Address();
    static constexpr uchar mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.c, mappedPrefix, sizeof mappedPrefix) == 0 &&
           qFromBigEndian<quint32>(bytes.c + 12) == host.toIPv4Address();
}

// The inodes of the listeners for host:port in one table; none when it cannot be read or a
// line does not decode. A missing tcp6 table (a kernel without IPv6) lists nothing.
std::optional<QSet<quint64>> listenersIn(const QString& path, bool ipv6, const QHostAddress& host,
                                         quint16 port) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ipv6 && !file.exists())
            return QSet<quint64>();
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    const QList<QByteArray> lines = text.split('\n');
    // An empty file has no first field, so value(0) is an empty view and the table is refused
    // instead of passing for one without listeners.
    if (lines.isEmpty() || fields(lines.first()).value(0) != "sl")
        return std::nullopt;
    QSet<quint64> inodes;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (fields(lines[i]).isEmpty())
            continue;
        const auto entry = decodeTcpTableLine(lines[i], ipv6);
        // One line that does not decode discards the whole table, because it might be the very
        // listener asked about.
        if (!entry)
            return std::nullopt;
        if (entry->state == TcpTableEntry::listening && entry->port == port &&
            takesConnectionsTo(entry->address, host))
            inodes.insert(entry->inode);
    }
    return inodes;
}

// A process whose fd folder cannot be opened, because it has ended or belongs to another user,
// yields an empty set and so counts as holding nothing.
QSet<quint64> socketsOf(const QString& procRoot, qint64 processId) {
    QSet<quint64> inodes;
    const QByteArray folder =
        QFile::encodeName(procRoot + u'/' + QString::number(processId) + QStringLiteral("/fd"));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), &::closedir);
    if (!dir)
        return inodes;
    while (const dirent* entry = ::readdir(dir.get())) {
        char target[128];
        const ssize_t length =
            ::readlinkat(::dirfd(dir.get()), entry->d_name, target, sizeof target);
        // readlinkat adds no terminator and cuts off silently, so a completely filled buffer may
        // hold only part of the link.
        if (length <= 0 || length == ssize_t(sizeof target))
            continue; // not a link, or longer than any socket link
        if (const auto inode = decodeSocketLink(QByteArrayView(target, length)))
            inodes.insert(*inode);
    }
    return inodes;
}

// Every descendant of `processId`, nearest first.
QList<qint64> descendantsOf(const QString& procRoot, qint64 processId) {
    // Maps each parent to its children, built in one pass over the proc root; the walk below then
    // needs no further reads.
    QMultiHash<qint64, qint64> children;
    const QByteArray root = QFile::encodeName(procRoot);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.constData()), &::closedir);
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir.get())) {
        const auto pid = decimalNumber(QByteArrayView(entry->d_name));
        // Names that are not numbers, such as "self" or "net", are no process folders.
        if (!pid)
            continue;
        QFile stat(procRoot + u'/' + QString::number(*pid) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        if (const auto parent = decodeParentProcessId(stat.readAll()))
            children.insert(*parent, qint64(*pid));
    }
    QList<qint64> found;
    // Breadth first: if 10 started 11 and 12, and 11 started 13, then 13 comes after both 11 and
    // 12.
    std::deque<qint64> next{processId};
    while (!next.empty()) {
        const qint64 parent = next.front();
        next.pop_front();
        for (auto it = children.constFind(parent); it != children.constEnd() && it.key() == parent;
             ++it) {
            // Ids can be reused while the folders are being read, so the recorded links might form
            // a loop; skipping those already found makes the walk end.
            if (found.contains(it.value()) || it.value() == processId)
                continue;
            found.append(it.value());
            next.push_back(it.value());
        }
    }
    return found;
}

} // namespace

std::optional<TcpTableEntry> decodeTcpTableLine(QByteArrayView line, bool ipv6) {
    const QList<QByteArrayView> parts = fields(line);
    // sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode, ...
    if (parts.size() < 10)
        return std::nullopt;
    // The slot number, remote address and uid are checked but not returned: they confirm that the
    // columns are where they are expected. The pairs tx:rx and tr:when are one field each, which
    // puts the uid at index 7 and the inode at 9.
    if (!parts[0].endsWith(':') || !decimalNumber(parts[0].chopped(1)))
        return std::nullopt;
    const auto local = endpoint(parts[1], ipv6);
    const auto state = hexNumber(parts[3], 2);
    const auto inode = decimalNumber(parts[9]);
    if (!local || !endpoint(parts[2], ipv6) || !state || !decimalNumber(parts[7]) || !inode)
        return std::nullopt;
    return TcpTableEntry{local->first, local->second, int(*state), *inode};
}

std::optional<quint64> decodeSocketLink(QByteArrayView target) {
    constexpr QByteArrayView prefix = "socket:[";
    if (!target.startsWith(prefix) || !target.endsWith(']'))
        return std::nullopt;
    // "socket:[12345]" loses its eight leading characters and the closing bracket, leaving 12345;
    // "pipe:[7]" has already been turned away by the prefix.
    const auto inode = decimalNumber(target.sliced(prefix.size()).chopped(1));
    if (!inode || *inode == 0)
        return std::nullopt;
    return inode;
}

std::optional<qint64> decodeParentProcessId(QByteArrayView stat) {
    // "pid (comm) state ppid ...", where comm may hold spaces and parentheses.
    const qsizetype open = stat.indexOf('(');
    // The last parenthesis ends the name even if the name holds one: in "42 (a) b) S 7" the rest
    // is "S 7" and the parent is 7.
    const qsizetype close = stat.lastIndexOf(')');
    if (open <= 0 || close < open || !decimalNumber(stat.first(open).trimmed()))
        return std::nullopt;
    const QList<QByteArrayView> rest = fields(stat.sliced(close + 1));
    if (rest.size() < 2 || rest[0].size() != 1)
        return std::nullopt;
    const auto parent = decimalNumber(rest[1]);
    if (!parent)
        return std::nullopt;
    return qint64(*parent);
}

// An IPv4 host is looked up in both tables, since a tcp6 socket may take its connections too; any
// other host only in tcp6.
ListenerOwner listenerOwner(const QHostAddress& host, quint16 port, qint64 processId,
                            const QString& procRoot) {
    QSet<quint64> listeners;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        const auto ipv4 = listenersIn(procRoot + QStringLiteral("/net/tcp"), false, host, port);
        if (!ipv4)
            return ListenerOwner::unknown;
        listeners = *ipv4;
    }
    const auto ipv6 = listenersIn(procRoot + QStringLiteral("/net/tcp6"), true, host, port);
    if (!ipv6)
        return ListenerOwner::unknown;
    listeners.unite(*ipv6);
    if (listeners.isEmpty())
        return ListenerOwner::nobody;

    // Several listeners may match, for instance one on the address and one on the wildcard, and
    // all must be accounted for. With inodes 100 and 101, the process holding 100 and its child
    // 101, the answer is `process`; if neither holds 101 it is `other`.
    listeners.subtract(socketsOf(procRoot, processId));
    if (listeners.isEmpty())
        return ListenerOwner::process;
    // A launcher's own child may hold the socket.
    for (const qint64 descendant : descendantsOf(procRoot, processId)) {
        // Subtracts from what earlier processes left over, so the listeners may be spread across
        // the family. Nearest descendants come first and the search stops once nothing remains.
        listeners.subtract(socketsOf(procRoot, descendant));
        if (listeners.isEmpty())
            return ListenerOwner::process;
    }
    return ListenerOwner::other;
}

} // namespace voxlet::platform
