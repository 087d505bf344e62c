/*
 * Tests how the owner of a listening TCP port is found from /proc: socket table lines give an
 * address, port, state and inode, descriptor links tell which process holds that inode, and stat
 * files lead from that process up to its parents. The decoders are tested first on single strings,
 * then listenerOwner on a made-up /proc tree, and last on the running system with real listeners.
 * The made-up tree allows cases that are hard to stage for real, such as a kernel without IPv6 or
 * a damaged line.
 */
#include "platform/process/ListenerOwner.h"

#include "platform/process/ChildProcess.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace voxlet::platform;
namespace test = voxlet::test;

namespace {

// Socket lines as a little-endian kernel prints them (each address word in memory order).
constexpr const char* heading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode";

QByteArray tcpLine(const char* local, const char* state, const char* inode,
                   const char* slot = "0:") {
    return QByteArray("   ") + slot + ' ' + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + inode +
           " 1 0000000000000000 100 0 0 10 0";
}

// One line to decode; ipv6 says which table it is read as, and an expected nullopt means the line
// must be refused.
struct TcpLineCase {
    const char* name;
    QByteArray line;
    bool ipv6;
    std::optional<TcpTableEntry> expected;
};

TEST(ListenerOwnerTest, TcpTableLinesDecodeOrAreRefused) {
    Q_IPV6ADDR mapped{};
    mapped.c[10] = mapped.c[11] = 0xff;
    mapped.c[12] = 127;
    mapped.c[15] = 1;
    const QByteArray remoteV6 = " 00000000000000000000000000000000:0000 ";
    // The refused rows each spoil one thing in a line that would otherwise decode. The address
    // width must fit the table, 8 hex digits for tcp and 32 for tcp6, so a good line read as the
    // wrong kind is refused as well.
    const TcpLineCase cases[] = {
        {"listening on 127.0.0.1:9876", tcpLine("0100007F:2694", "0A", "4242"), false,
         TcpTableEntry{QHostAddress(QHostAddress::LocalHost), 9876, 0x0A, 4242}},
        {"connected, lower-case hex", tcpLine("0100007f:d431", "01", "0"), false,
         TcpTableEntry{QHostAddress(QHostAddress::LocalHost), 0xd431, 0x01, 0}},
        {"tcp6 mapped 127.0.0.1",
         "   3: 0000000000000000FFFF00000100007F:2695" + remoteV6 +
             "0A 00000000:00000000 00:00000000 00000000     0        0 77 1 0 100 0 0 10 0",
         true, TcpTableEntry{QHostAddress(mapped), 9877, 0x0A, 77}},
        {"the heading", heading, false, std::nullopt},
        {"an IPv6 address in tcp",
         "   0: 0000000000000000FFFF00000100007F:2695" + remoteV6 +
             "0A 00000000:00000000 00:00000000 00000000     0        0 77",
         false, std::nullopt},
        {"an IPv4 address in tcp6", tcpLine("0100007F:2694", "0A", "4242"), true, std::nullopt},
        {"no port", tcpLine("0100007F2694X", "0A", "4242"), false, std::nullopt},
        {"a five-digit port", tcpLine("0100007F:12694", "0A", "4242"), false, std::nullopt},
        {"not hex", tcpLine("0100G07F:2694", "0A", "4242"), false, std::nullopt},
        {"a three-digit state", tcpLine("0100007F:2694", "0A0", "4242"), false, std::nullopt},
        {"an inode that is no number", tcpLine("0100007F:2694", "0A", "42x"), false, std::nullopt},
        {"a negative inode", tcpLine("0100007F:2694", "0A", "-1"), false, std::nullopt},
        {"no slot number", tcpLine("0100007F:2694", "0A", "4242", "x:"), false, std::nullopt},
        {"cut short", "   0: 0100007F:2694 00000000:0000 0A 00000000:00000000", false,
         std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    for (const TcpLineCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeTcpTableLine(row.line, row.ipv6), row.expected);
    }
}

TEST(ListenerOwnerTest, DescriptorLinksAndStatFilesDecodeOrAreRefused) {
    // The whole text must match, from "socket:[" to the closing bracket at its very end. Inode 0
    // is refused although it is a number, because it stands for no socket.
    const std::pair<const char*, std::optional<quint64>> links[] = {
        {"socket:[164130]", 164130},     {"socket:[0]", std::nullopt},
        {"pipe:[164130]", std::nullopt}, {"socket:[]", std::nullopt},
        {"socket:[12a]", std::nullopt},  {"socket:[123", std::nullopt},
        {"/dev/null", std::nullopt},     {"socket:[123]x", std::nullopt},
    };
    for (const auto& [link, inode] : links) {
        SCOPED_TRACE(link);
        EXPECT_EQ(decodeSocketLink(link), inode);
    }
    // The parent is the second field after the command name. The name may itself contain ") ", so
    // the last such mark counts: in "12 (odd) name) S 1 12 12" a cut at the first one would take
    // "S" for the parent. Parent 0 is valid, a negative one is not.
    const std::pair<const char*, std::optional<qint64>> stats[] = {
        {"8710 (cat) R 8683 8683 11781 0 -1", 8683},
        {"12 (odd) name) S 1 12 12", 1}, // a command name with ") " in it
        {"2 (kthreadd) S 0 0 0", 0},
        {"8710 (cat) R", std::nullopt},
        {"8710 (cat) R -3", std::nullopt},
        {"8710 (cat) R x", std::nullopt},
        {"8710 cat R 8683", std::nullopt},
        {"(cat) R 8683", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [stat, parent] : stats) {
        SCOPED_TRACE(stat);
        EXPECT_EQ(decodeParentProcessId(stat), parent);
    }
}

// A /proc of its own: the two socket tables and processes with a parent and socket descriptors.
class FakeProc {
public:
    // Makes only the net folder. A table exists once table() has written it, so leaving out that
    // call gives a /proc without that table.
    FakeProc() { QDir(m_dir.path()).mkpath(QStringLiteral("net")); }
    // Writes the heading first, as the kernel does. That line does not decode, yet it must not
    // count as damage, so the reader has to skip it before judging the rest.
    void table(const char* name, const QList<QByteArray>& lines) const {
        QFile file(m_dir.filePath(QStringLiteral("net/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(heading) + '\n');
        for (const QByteArray& line : lines)
            file.write(line + '\n');
    }
    // Lays out one process folder. process(101, 100, {11}) writes the stat text "101 (server) S
    // 100 1 1", links fd/0 to /dev/null and fd/1 to socket:[11].
    void process(qint64 pid, qint64 parent, const QList<quint64>& sockets) const {
        const QString folder = m_dir.filePath(QString::number(pid));
        QDir().mkpath(folder + QStringLiteral("/fd"));
        QFile stat(folder + QStringLiteral("/stat"));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
        stat.write(QByteArray::number(pid) + " (server) S " + QByteArray::number(parent) + " 1 1");
        // Descriptor 0 is no socket, so the search must pass over links that do not decode instead
        // of giving up on the process.
        int fd = 0;
        ::symlink(
            "/dev/null",
            QFile::encodeName(folder + QStringLiteral("/fd/") + QString::number(fd++)).constData());
        for (const quint64 inode : sockets) {
            const QByteArray target = "socket:[" + QByteArray::number(inode) + ']';
            const QByteArray link =
                QFile::encodeName(folder + QStringLiteral("/fd/") + QString::number(fd++));
            // The link dangles on purpose: no file is called socket:[11]. Only its target text
            // matters, as with the links in a real fd folder.
            ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
        }
    }
    QString root() const { return m_dir.path(); }

private:
    // Deletes the whole tree when the object goes, so each row of a test starts from an empty
    // /proc.
    QTemporaryDir m_dir;
};

struct OwnerCase {
    const char* name;
    QList<QByteArray> tcp;
    std::optional<QList<QByteArray>> tcp6; // none: the kernel has no IPv6
    ListenerOwner expected;
};

TEST(ListenerOwnerTest, DecidesWhoHoldsTheListenersOfAnAddressAndPort) {
    // The tcp6 counterpart of tcpLine, with 32-digit addresses. The inode stays the tenth column,
    // and little follows it because the later columns are not needed.
    const auto v6 = [](const char* local, const char* state, const char* inode) {
        return QByteArray("   0: ") + local + " 00000000000000000000000000000000:0000 " + state +
               " 00000000:00000000 00:00000000 00000000     0        0 " + inode + " 1 0";
    };
    // The server is 100; its child 101 and grandchild 102 are its descendants, 200 is not.
    const OwnerCase cases[] = {
        {"held by the server",
         {tcpLine("0100007F:2694", "0A", "10")},
         {{}},
         ListenerOwner::process},
        {"held by the server's grandchild",
         {tcpLine("0100007F:2694", "0A", "12")},
         {{}},
         ListenerOwner::process},
        {"the wildcard, held by a stranger",
         {tcpLine("00000000:2694", "0A", "20")},
         {{}},
         ListenerOwner::other},
        {"tcp6 dual-stack, held by a stranger",
         {},
         {{v6("00000000000000000000000000000000:2694", "0A", "20")}},
         ListenerOwner::other},
        {"tcp6 mapped 127.0.0.1, held by a stranger",
         {},
         {{v6("0000000000000000FFFF00000100007F:2694", "0A", "20")}},
         ListenerOwner::other},
        {"ours and a stranger's",
         {tcpLine("0100007F:2694", "0A", "10")},
         {{v6("00000000000000000000000000000000:2694", "0A", "20")}},
         ListenerOwner::other},
        {"held by no process", {tcpLine("0100007F:2694", "0A", "0")}, {{}}, ListenerOwner::other},
        {"the stranger on another port",
         {tcpLine("0100007F:2695", "0A", "20")},
         {{}},
         ListenerOwner::nobody},
        {"the stranger on another address",
         {tcpLine("0200007F:2694", "0A", "20")},
         {{}},
         ListenerOwner::nobody},
        {"the stranger on ::1",
         {},
         {{v6("00000000000000000000000001000000:2694", "0A", "20")}},
         ListenerOwner::nobody},
        {"a connection, not a listener",
         {tcpLine("0100007F:2694", "01", "20")},
         {{}},
         ListenerOwner::nobody},
        {"no tcp6 table",
         {tcpLine("0100007F:2694", "0A", "11")},
         std::nullopt,
         ListenerOwner::process},
        {"a line that does not decode",
         {tcpLine("0100007F:2694", "0A", "10"), tcpLine("0100007F:2694", "0A", "1x")},
         {{}},
         ListenerOwner::unknown},
    };
    for (const OwnerCase& row : cases) {
        SCOPED_TRACE(row.name);
        FakeProc proc;
        proc.table("tcp", row.tcp);
        if (row.tcp6)
            proc.table("tcp6", *row.tcp6);
        // The inodes tell the holders apart. For inode 12 the walk goes from 102 to 101 to 100 and
        // so reaches the server. Process 200 shares parent 1 with the server, which must not make
        // it a relative.
        proc.process(100, 1, {10});
        proc.process(101, 100, {11});
        proc.process(102, 101, {12});
        proc.process(200, 1, {20});
        EXPECT_EQ(listenerOwner(QHostAddress(QHostAddress::LocalHost), 9876, 100, proc.root()),
                  row.expected);
    }
    // With neither table readable the answer must be unknown. Saying nobody would claim that the
    // port is free without having looked.
    FakeProc withoutTables;
    withoutTables.process(100, 1, {10});
    EXPECT_EQ(listenerOwner(QHostAddress(QHostAddress::LocalHost), 9876, 100, withoutTables.root()),
              ListenerOwner::unknown);
}

// Starts a program and hands its ChildProcess to the caller. A failed launch is recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value; the test then goes on
// with a child that did not start.
std::unique_ptr<ChildProcess> launch(const QString& executable, const QStringList& arguments) {
    ChildProcessSpec spec;
    spec.executablePath = executable;
    spec.arguments = arguments;
    auto child = ChildProcess::create(std::move(spec));
    EXPECT_EQ(test::runTask(child->launch()), std::nullopt);
    return child;
}

TEST(ListenerOwnerTest, TellsOurChildsListenerFromAStrangersOnTheLiveSystem) {
    const QHostAddress loopback(QHostAddress::LocalHost);
    QTcpServer stranger;
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    ASSERT_TRUE(stranger.listen(loopback, 0));
    // Asked about itself, the test process is the holder; the same listener then belongs to
    // someone else when the sleeper is asked about. Ownership passes from a child up to its
    // launcher, not from a launcher down to its child.
    EXPECT_EQ(listenerOwner(loopback, stranger.serverPort(), ::getpid()), ListenerOwner::process);
    auto sleeper = launch(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    EXPECT_EQ(listenerOwner(loopback, stranger.serverPort(), sleeper->processId()),
              ListenerOwner::other);

    // A launcher whose own child listens: the listener is still its.
    quint16 port = 0;
    {
        // Borrows a free port number. The probe closes at the end of this block, which leaves the
        // port for the listener program; the nobody check after it confirms that it was released.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(loopback, 0));
        port = probe.serverPort();
    }
    EXPECT_EQ(listenerOwner(loopback, port, sleeper->processId()), ListenerOwner::nobody);
    // The first pass has the launched program listen itself, the second has it listen through a
    // child of its own, so the second passes only if parents are followed.
    for (const bool inChild : {false, true}) {
        SCOPED_TRACE(inChild ? "in a child" : "itself");
        QStringList arguments{QString::number(port)};
        if (inChild)
            arguments.append(QStringLiteral("--in-child"));
        auto listener = launch(QStringLiteral(PORT_LISTENER), arguments);
        const qint64 pid = listener->processId();
        // launch() can complete before the program has opened its port. Waiting for anything but
        // nobody, then checking the exact owner, keeps a wrong owner from showing up as a mere
        // timeout.
        EXPECT_TRUE(test::waitUntil(
            [&] { return listenerOwner(loopback, port, pid) != ListenerOwner::nobody; }));
        EXPECT_EQ(listenerOwner(loopback, port, pid), ListenerOwner::process);
        EXPECT_EQ(listenerOwner(loopback, port, sleeper->processId()), ListenerOwner::other);
        listener->kill();
        test::runTask(listener->exited());
        // exited() speaks only for the launched program, while in the second pass a child of it
        // holds the port. The port must be free again before the next pass can listen on it.
        EXPECT_TRUE(test::waitUntil(
            [&] { return listenerOwner(loopback, port, pid) == ListenerOwner::nobody; }));
    }
    sleeper->kill();
    test::runTask(sleeper->exited());
}

} // namespace
