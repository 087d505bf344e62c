/*
 * Exercises the live CredentialStore, and the TokenManager on top of it, against a real
 * gnome-keyring. Each test runs in two processes: the outer one starts a private session bus with
 * a keyring and launches this executable again for the same test, and the inner one, known by an
 * environment variable, does the work. The outer process judges the inner one by its exit code and
 * output, and skips when the tools or the keyring aren't there. OtherSecretClient changes items
 * over a second bus connection, to show that the store's reads follow the service and not a
 * remembered value.
 */
#include "auth/TokenManager.h"
#include "platform/credentials/CredentialStore.h"

#include "support/InMemoryUserDefaults.h"
#include "support/PrivateSessionRun.h"
#include "support/TaskRunner.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace voxlet::test {
namespace {

using platform::CredentialRead;

// Tells the inner run from the outer one. Only its presence is checked, not its value; without it
// the inner run would start yet another run of itself.
constexpr const char* insideVariable = "VOXLET_TEST_INSIDE_KEYRING";

// Another Secret Service client: its own bus connection, speaking the service's interface.
class OtherSecretClient {
public:
    // The connection has its own name and is therefore separate from the default session bus
    // connection, so the service sees a different client. Connection names are shared within the
    // process, so two of these objects alive at once would share one connection.
    OtherSecretClient()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("other-secret-client"))) {
        // Needed before replace puts such a map into a QVariant; Qt D-Bus can't send a type it has
        // no marshalling for.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        // In a "plain" session, secrets cross the bus unencrypted, so secret and replace can
        // handle the bytes directly.
        const QDBusMessage reply =
            call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        // A good reply holds the algorithm's output and the session path. Otherwise the path stays
        // empty, and isReady reports that.
        if (reply.arguments().size() == 2)
            m_session = reply.arguments().at(1).value<QDBusObjectPath>();
    }
    ~OtherSecretClient() { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool isReady() const { return !m_session.path().isEmpty(); }

    // The one item of `service` and `key` (QtKeychain's attributes for them).
    QString item(const QString& service, const QString& key) {
        const QVariantMap attributes{{QStringLiteral("server"), service},
                                     {QStringLiteral("user"), key}};
        // SearchItems expects a map from string to string. A QVariantMap would be sent as string
        // to variant, so the map is written entry by entry.
        QDBusArgument query;
        query.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            query.beginMapEntry();
            query << it.key() << it.value().toString();
            query.endMapEntry();
        }
        query.endMap();
        const QDBusMessage reply =
            call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("SearchItems"),
                 {QVariant::fromValue(query)});
        if (reply.arguments().isEmpty())
            return {};
        // The first list in the reply holds the unlocked items, the second the locked ones. None
        // or several matches give an empty path, so a store that left duplicates behind would be
        // noticed too.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        return unlocked.size() == 1 ? unlocked.first().path() : QString();
    }

    // Returns nothing if the service refuses. On success it also remembers the content type, so
    // call it before replace if the item's type is to be kept.
    std::optional<QByteArray> secret(const QString& item) {
        const QDBusMessage reply = call(item, QStringLiteral("GetSecret"),
                                        {QVariant::fromValue(m_session)}, itemInterface);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        const auto argument = reply.arguments().first().value<QDBusArgument>();
        QDBusObjectPath session;
        QByteArray parameters;
        QByteArray value;
        QString contentType;
        // The secret arrives as one structure, and its fields must be read in exactly this order.
        // The parameters are unused in a plain session.
        argument.beginStructure();
        argument >> session >> parameters >> value >> contentType;
        argument.endStructure();
        m_contentType = contentType;
        return value;
    }

    // Stores `value` under the attributes of `item`, replacing it, as a client of the service
    // stores a secret; in the content type of the last secret read.
    bool replace(const QString& item, const QByteArray& value) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), item,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        // CreateItem replaces an item only if the attributes are the same. They are read back from
        // the item itself, so attributes that this class doesn't know about are kept as well.
        get << itemInterface << QStringLiteral("Attributes");
        const QDBusMessage attributesReply = m_bus.call(get, QDBus::Block, 10000);
        if (attributesReply.arguments().isEmpty())
            return false;
        const auto attributes = qdbus_cast<QMap<QString, QString>>(
            attributesReply.arguments().first().value<QDBusVariant>().variant());
        const QVariantMap properties{
            {itemInterface + QStringLiteral(".Label"), QStringLiteral("changed elsewhere")},
            {itemInterface + QStringLiteral(".Attributes"), QVariant::fromValue(attributes)}};
        // Has the same field order as in secret, with empty parameters for the plain session.
        QDBusArgument secret;
        secret.beginStructure();
        secret << m_session << QByteArray() << value << m_contentType;
        secret.endStructure();
        // The final true asks for replacement. Without it a second item with equal attributes
        // would appear, and item would no longer find exactly one.
        return call(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                    QStringLiteral("CreateItem"), {properties, QVariant::fromValue(secret), true},
                    QStringLiteral("org.freedesktop.Secret.Collection"))
                   .type() == QDBusMessage::ReplyMessage;
    }

    bool remove(const QString& item) {
        return call(item, QStringLiteral("Delete"), {}, itemInterface).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    static inline const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");

    // Blocks for up to ten seconds and needs no event loop. Failures don't throw; they come back
    // as an error message, which is why callers look at the reply's type or arguments.
    QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments,
                      const QString& interface = QStringLiteral("org.freedesktop.Secret.Service")) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }

    QDBusConnection m_bus;
    QDBusObjectPath m_session;
    // The content type of the last secret read, which a change keeps.
    QString m_contentType = QStringLiteral("text/plain");
};

// A change another client makes is seen on the store's next read, though the store has the
// item in memory.
void exerciseChangeByAnotherClient() {
    const auto store = platform::CredentialStore::live();
    const QString service = QStringLiteral("dev.corvandi.voxlet.test");
    const QString key = QStringLiteral("shared");
    ASSERT_TRUE(runTask(store->write(service, key, "first"), 20000));
    // Read twice, so that anything the store remembers is already in memory before the other
    // client makes its change.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(runTask(store->read(service, key), 20000).data, "first");

    OtherSecretClient other;
    ASSERT_TRUE(other.isReady());
    const QString item = other.item(service, key);
    ASSERT_FALSE(item.isEmpty());
    const std::optional<QByteArray> stored = other.secret(item);
    ASSERT_TRUE(stored.has_value());
    // QtKeychain keeps binary data as base64.
    const bool base64 = *stored == QByteArray("first").toBase64();
    // The new value must be encoded the way the old one was found. If "first" was stored as
    // "Zmlyc3Q=", a plain "changed" would be decoded as base64 and read back as something else.
    ASSERT_TRUE(other.replace(item, base64 ? QByteArray("changed").toBase64() : "changed"));
    EXPECT_EQ(runTask(store->read(service, key), 20000).data, "changed");
    // The second read shows that the new value stays and the old one doesn't return from memory.
    EXPECT_EQ(runTask(store->read(service, key), 20000).data, "changed");

    // A removal elsewhere has to show up as notFound, not as the last known value.
    ASSERT_TRUE(other.remove(item));
    EXPECT_EQ(runTask(store->read(service, key), 20000).status, CredentialRead::Status::notFound);

    // And the token manager above it, which keeps nothing of its own.
    const TokenManager tokens(store, std::make_shared<InMemoryUserDefaults>());
    ASSERT_TRUE(runTask(tokens.write(TokenManager::accessTokenItem, QStringLiteral("one")), 20000));
    ASSERT_EQ(runTask(tokens.accessToken(), 20000), QStringLiteral("one"));
    const QString tokenItem =
        other.item(TokenManager::credentialService, TokenManager::accessTokenItem);
    ASSERT_FALSE(tokenItem.isEmpty());
    // The tokens go through the same store, so the encoding found above holds here too.
    ASSERT_TRUE(other.replace(tokenItem, base64 ? QByteArray("two").toBase64() : "two"));
    EXPECT_EQ(runTask(tokens.accessToken(), 20000), QStringLiteral("two"));
    runTask(tokens.removeAll(), 20000);
}

// The real store, run inside a private session bus with an unlocked gnome-keyring.
void exerciseLiveStore() {
    const auto store = platform::CredentialStore::live();
    const QString service = QStringLiteral("dev.corvandi.voxlet.test");
    // An item that was never written is reported as notFound, which is a normal result and not a
    // failure of the store.
    EXPECT_EQ(runTask(store->read(service, "missing"), 20000).status,
              CredentialRead::Status::notFound);
    EXPECT_TRUE(runTask(store->write(service, "item", "first"), 20000));
    // A second write to the same key replaces the value.
    EXPECT_TRUE(runTask(store->write(service, "item", "second"), 20000));
    const CredentialRead read = runTask(store->read(service, "item"), 20000);
    EXPECT_EQ(read.status, CredentialRead::Status::found);
    EXPECT_EQ(read.data, "second");
    EXPECT_TRUE(runTask(store->remove(service, "item"), 20000));
    EXPECT_EQ(runTask(store->read(service, "item"), 20000).status,
              CredentialRead::Status::notFound);
    // Removing an item that is already gone succeeds, so callers may clear a session without
    // checking what is there.
    EXPECT_TRUE(runTask(store->remove(service, "item"), 20000));

    const TokenManager tokens(store, std::make_shared<InMemoryUserDefaults>());
    // The accented letter and the check mark show that text outside ASCII survives the way to the
    // keyring and back.
    EXPECT_TRUE(
        runTask(tokens.write(TokenManager::userDisplayNameItem, QStringLiteral("Zoë ✓")), 20000));
    EXPECT_EQ(runTask(tokens.read(TokenManager::userDisplayNameItem), 20000),
              QStringLiteral("Zoë ✓"));
    runTask(tokens.removeAll(), 20000);
    EXPECT_EQ(runTask(tokens.read(TokenManager::userDisplayNameItem), 20000), std::nullopt);
}

// Runs `inside` in this executable again, inside a private session bus with an unlocked
// gnome-keyring, as the test `name`.
void runInsideKeyring(const char* name, void (*inside)()) {
    // This is the inner run: the bus and keyring are already up, so only the real checks are left
    // to do.
    if (qEnvironmentVariableIsSet(insideVariable)) {
        inside();
        return;
    }
    const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (dbusRunSession.isEmpty() || keyring.isEmpty())
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";

    PrivateSessionRun session(insideVariable);
    ASSERT_TRUE(session.isValid());
    // Keeps the keyring's files in the run's own directory, away from the user's real keyring.
    session.environment().insert("XDG_DATA_HOME", session.path("data"));
    // Lets the inner run start without a display.
    session.environment().insert("QT_QPA_PLATFORM", "offscreen");

    // Exit 77 when the keyring can't start; otherwise the exit status of this test run inside.
    const QString script =
        QStringLiteral("printf 'test' | gnome-keyring-daemon --daemonize --unlock "
                       "--components=secrets >/dev/null 2>&1 || exit 77; echo keyring-ready; "
                       "exec \"$0\" --gtest_filter=CredentialStoreLiveTest.%1")
            .arg(QLatin1String(name));
    // The script ends in exec, so a run that gets that far returns the test executable's own exit
    // code. The marker is printed just before that.
    const PrivateSessionRun::Result run = session.run(dbusRunSession, script, 60000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    if (!run.finished)
        FAIL() << "the live store test did not finish within 60 s";
    const QString& output = run.output;
    // Tests for the marker and not for exit code 77, so a session bus that couldn't start leads to
    // a skip as well. Once the marker is there, any failure belongs to the test.
    if (!output.contains("keyring-ready"))
        GTEST_SKIP() << "no session bus with an unlocked gnome-keyring could be started: "
                     << output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << output.toStdString();
    // An exit code of 0 isn't enough. A filter that matches no test also exits with 0, and so does
    // a skipped test; only this line proves that the one test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(CredentialStoreLiveTest, SecretServiceWritesReadsAndRemoves) {
    // The string must equal the test's name above, because it becomes the filter of the inner run.
    runInsideKeyring("SecretServiceWritesReadsAndRemoves", exerciseLiveStore);
}

TEST(CredentialStoreLiveTest, ChangeByAnotherClientIsSeenOnTheNextRead) {
    runInsideKeyring("ChangeByAnotherClientIsSeenOnTheNextRead", exerciseChangeByAnotherClient);
}

} // namespace
} // namespace voxlet::test
