/*
 * Checks how logind's session state and signals reach the application, using a fake logind on a
 * private message bus instead of the system one. The fixture starts a bus daemon, publishes a fake
 * manager and a fake session from a separate thread, and opens a second connection for the code
 * under test. A test changes the fake's flags, sends the matching signal by hand and waits for the
 * result, because delivery is asynchronous. The last test covers a connection that was never
 * opened.
 */
#include "platform/session/LogindSession.h"
#include "app/SessionActivityMonitor.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace voxlet;
namespace names = platform::WorkspaceNotification;

namespace {

// The registration, the GetSession reply and the signals all use this one path, so a signal
// reaches a client that subscribed to the path it looked up.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// A stand-in for logind's manager: only the session lookup.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id) {
        // An id other than "auto" gets an empty object path.
        return QDBusObjectPath(id == QLatin1String("auto") ? sessionPath : QString());
    }
};

// A stand-in for one logind session: its Active and LockedHint properties.
class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool active() const { return isActive; }
    bool lockedHint() const { return isLocked; }
    // Atomic because the test thread writes these flags while the service thread reads them to
    // answer property requests.
    std::atomic<bool> isActive{true};
    std::atomic<bool> isLocked{false};
};

// A private message bus with the stand-in logind registered on it, served from its own
// thread so that blocking calls from the test thread are answered.
struct LogindFixture : ::testing::Test {
    QProcess daemon;
    QString address;
    QThread serviceThread;
    // The two fakes have no parent, since an object with a parent can't be moved to another
    // thread. TearDown deletes them by hand.
    FakeLoginManager* manager = new FakeLoginManager;
    FakeLoginSession* session = new FakeLoginSession;

    void SetUp() override {
        // Without forking, the daemon stays the process that QProcess started, so TearDown can
        // kill it. Its address is printed on standard output.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        // Waits for a complete line, so that readLine can't return half an address.
        ASSERT_TRUE(test::waitUntil([this] { return daemon.canReadLine(); }, 5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();

        // An object has to be moved from the thread it currently lives in, so this happens here,
        // before the service thread serves it.
        manager->moveToThread(&serviceThread);
        session->moveToThread(&serviceThread);
        serviceThread.start();
        // Later code finds this connection again by its name: emitSignal to send through it and
        // TearDown to close it.
        QDBusConnection service =
            QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), manager,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(
            service.registerObject(sessionPath, session, QDBusConnection::ExportAllProperties));
        // The service name is claimed last, when both objects already answer.
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // Closes the connections first so that no new call arrives, then ends the thread before
    // deleting the objects that live in it.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        serviceThread.quit();
        serviceThread.wait();
        delete manager;
        delete session;
        daemon.kill();
        daemon.waitForFinished();
    }

    // A connection separate from the service's, so calls and signals really pass through the
    // daemon.
    QDBusConnection client() {
        return QDBusConnection::connectToBus(address, QStringLiteral("client"));
    }

    // Sends from the connection that owns the logind name. It doesn't touch the fake's flags, so a
    // test sets those first. Success means the message was queued, not delivered, and a failed
    // assertion here leaves only this helper, not the calling test.
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        ASSERT_TRUE(QDBusConnection(QStringLiteral("fake-logind")).send(message));
    }
};

} // namespace

TEST_F(LogindFixture, ConsoleFactsComeFromTheSession) {
    auto console = std::make_shared<platform::LogindConsoleSession>(client());
    EXPECT_EQ(console->sessionPath(), sessionPath);
    using platform::ConsoleSession;
    EXPECT_EQ(console->currentSessionDictionary(),
              (QVariantMap{{ConsoleSession::onConsoleKey, true},
                           {ConsoleSession::screenIsLockedKey, false}}));

    platform::NotificationCenter center;
    SessionActivityMonitor monitor(center, console);
    EXPECT_TRUE(monitor.sessionAvailable());
    // The facts follow logind's signals: a check never calls the bus.
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    session->isLocked = true;
    // The arguments are the interface, the properties with new values, and the names of properties
    // that changed without a value.
    emitSignal(
        sessionPath, properties, QStringLiteral("PropertiesChanged"),
        {sessionInterface, QVariantMap{{QStringLiteral("LockedHint"), true}}, QStringList{}});
    EXPECT_TRUE(test::waitUntil([&] { return !monitor.sessionAvailable(); }));
    session->isLocked = false;
    session->isActive = false; // another session is in front on the seat
    // LockedHint carries its value, but Active is merely named as invalidated. Its new value has
    // to come from the fake, so isActive is set before the signal goes out.
    emitSignal(sessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("LockedHint"), false}},
                QStringList{QStringLiteral("Active")}});
    // Waits for the lock flag to clear, so that the unavailable session checked below is due to
    // the lost Active and not to the earlier lock.
    EXPECT_TRUE(test::waitUntil([&] {
        return console->currentSessionDictionary()->value(ConsoleSession::screenIsLockedKey) ==
               false;
    }));
    EXPECT_FALSE(monitor.sessionAvailable());
}

TEST_F(LogindFixture, AHungLogindDoesNotHoldUpAConsoleCheck) {
    auto console = std::make_shared<platform::LogindConsoleSession>(client());
    ASSERT_EQ(console->sessionPath(), sessionPath); // reads the facts once
    // The service stops answering; checks keep the last facts and return at once.
    QMetaObject::invokeMethod(session, [] { QThread::currentThread()->quit(); });
    // Once the thread has ended nobody answers, yet the bus name is still owned, so a blocking
    // call would sit waiting for a reply.
    serviceThread.wait();
    QElapsedTimer timer;
    timer.start();
    for (int check = 0; check < 10; ++check)
        EXPECT_EQ(
            console->currentSessionDictionary()->value(platform::ConsoleSession::onConsoleKey),
            true);
    // The limit covers the ten checks together; one call that waited for a reply would break it.
    EXPECT_LT(timer.elapsed(), 100);
    // Running again, so TearDown can stop the thread as it does for the other tests.
    serviceThread.start();
}

TEST_F(LogindFixture, SignalsBecomeWorkspaceNotifications) {
    platform::NotificationCenter center;
    // Declared before the bridge, so it outlives the bridge whose notifications are appended to
    // it.
    QStringList seen;
    std::vector<platform::NotificationCenter::Token> tokens;
    for (const QString name : {names::sessionDidResignActive, names::sessionDidBecomeActive,
                               names::willSleep, names::didWake})
        tokens.push_back(
            center.addObserver(name, nullptr, platform::NotificationQueue::PostingThread,
                               [&seen](const platform::Notification& n) { seen.append(n.name); }));
    platform::LogindWorkspaceBridge bridge(center, client(), sessionPath);
    // The subscription must exist before the first signal, as the bus doesn't replay missed ones.
    ASSERT_TRUE(bridge.isConnected());

    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    const QString manager = QStringLiteral("/org/freedesktop/login1");

    session->isActive = false;
    emitSignal(sessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{{QStringLiteral("Active"), false}}, QStringList{}});
    emitSignal(manager, managerInterface, QStringLiteral("PrepareForSleep"), {true});
    emitSignal(manager, managerInterface, QStringLiteral("PrepareForSleep"), {false});
    session->isActive = true; // announced as invalidated: the bridge reads it back
    emitSignal(sessionPath, properties, QStringLiteral("PropertiesChanged"),
               {sessionInterface, QVariantMap{}, QStringList{QStringLiteral("Active")}});
    // Another interface's change is no session change.
    emitSignal(sessionPath, properties, QStringLiteral("PropertiesChanged"),
               {QStringLiteral("org.example.Other"), QVariantMap{{QStringLiteral("Active"), false}},
                QStringList{}});
    // Marks the end of the sequence. Signals from one connection arrive in order, so once this one
    // is seen the foreign change before it has been handled; had that been taken for a session
    // change, a second resign would stand in fifth place.
    emitSignal(manager, managerInterface, QStringLiteral("PrepareForSleep"), {true});

    ASSERT_TRUE(test::waitUntil([&seen] { return seen.size() >= 5; }, 5000))
        << seen.join(',').toStdString();
    EXPECT_EQ(seen, (QStringList{names::sessionDidResignActive, names::willSleep, names::didWake,
                                 names::sessionDidBecomeActive, names::willSleep}));
}

TEST(LogindConsoleSession, WithoutABusTheSessionIsActiveAndUnlocked) {
    // Looking up a name that was never connected yields a closed connection, so there is no path
    // and the facts are the defaults.
    platform::LogindConsoleSession console(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(console.sessionPath(), std::nullopt);
    EXPECT_EQ(console.currentSessionDictionary(),
              (QVariantMap{{platform::ConsoleSession::onConsoleKey, true},
                           {platform::ConsoleSession::screenIsLockedKey, false}}));
}

#include "LogindSessionTest.moc"
