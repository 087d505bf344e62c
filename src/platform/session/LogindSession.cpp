/*
 * Caches a logind session's Active and LockedHint and turns logind's signals into workspace
 * notifications. LogindConsoleSession resolves the session path once and creates
 * LogindSessionFacts, which reads both properties and then follows PropertiesChanged, so later
 * lookups only take a mutex. LogindWorkspaceBridge subscribes separately, keeps its own copy of
 * Active and posts when it changes. startLiveWorkspaceSessionEvents joins the two: it takes the
 * path from the live console session and creates the bridge on the application's thread.
 */
#include "platform/session/LogindSession.h"

#include "platform/BundleInfo.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>

namespace voxlet::platform {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Blocking calls run on the caller's thread; keep them short.
constexpr int callTimeoutMs = 500;

const OsLogger& log() {
    static const OsLogger logger(
        BundleInfo::main().identifier().value_or(QStringLiteral("dev.corvandi.Voxlet")),
        QStringLiteral("Session"));
    return logger;
}

// The answer when logind gives none; facts that are known overwrite these entries one by one.
QVariantMap activeUnlocked() {
    return {{ConsoleSession::onConsoleKey, true}, {ConsoleSession::screenIsLockedKey, false}};
}

QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message) {
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// Blocks for up to the call timeout. An error reply or a timeout gives nothing.
std::optional<QVariant> sessionProperty(const QDBusConnection& bus, const QString& path,
                                        const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(loginService, path, propertiesInterface,
                                                      QStringLiteral("Get"));
    get << sessionInterface << name;
    const QDBusMessage reply = call(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps its result in a D-Bus variant, so the value has to be unwrapped before its type
    // can be tested.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

LogindSessionFacts::LogindSessionFacts(QDBusConnection bus, QString sessionPath)
    : m_bus(std::move(bus)), m_sessionPath(std::move(sessionPath)) {
    // The first lookup may come from any thread. Moving before connecting makes the slot run on
    // the application's thread, whose event loop delivers the signals.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    m_bus.connect(loginService, m_sessionPath, propertiesInterface,
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    // Reading comes after subscribing: in the reverse order, a change between the read and the
    // connection would go unnoticed.
    read(QStringLiteral("Active"));
    read(QStringLiteral("LockedHint"));
}

std::optional<bool> LogindSessionFacts::active() const {
    std::lock_guard lock(m_lock);
    return m_active;
}

std::optional<bool> LogindSessionFacts::locked() const {
    std::lock_guard lock(m_lock);
    return m_locked;
}

void LogindSessionFacts::read(const QString& name) {
    const auto value = sessionProperty(m_bus, m_sessionPath, name);
    // A value that is not a boolean counts as unknown, so the dictionary keeps its default for it.
    const std::optional<bool> fact = value && value->typeId() == QMetaType::Bool
                                         ? std::optional<bool>(value->toBool())
                                         : std::nullopt;
    // Locked only once the bus call has returned, so readers never wait for the bus.
    std::lock_guard lock(m_lock);
    (name == QLatin1String("Active") ? m_active : m_locked) = fact;
}

void LogindSessionFacts::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated) {
    // One object path carries several D-Bus interfaces, and the signal names the one that changed.
    if (interface != sessionInterface)
        return;
    for (const QString& name : {QStringLiteral("Active"), QStringLiteral("LockedHint")}) {
        if (changed.contains(name)) {
            const QVariant value = changed.value(name);
            std::lock_guard lock(m_lock);
            (name == QLatin1String("Active") ? m_active : m_locked) =
                value.typeId() == QMetaType::Bool ? std::optional<bool>(value.toBool())
                                                  : std::nullopt;
        } else if (invalidated.contains(name)) {
            // An invalidated property is announced without its new value, so it has to be fetched.
            read(name);
        }
    }
}

LogindConsoleSession::LogindConsoleSession(QDBusConnection bus) : m_bus(std::move(bus)) {}

// A QObject must be deleted on the thread it lives on. From another thread the deletion is posted
// there; without a resolved session there is nothing to delete.
LogindConsoleSession::~LogindConsoleSession() {
    if (!m_facts)
        return;
    if (QThread::currentThread() == m_facts->thread())
        delete m_facts;
    else
        m_facts->deleteLater();
}

// Concurrent first callers wait here until the lookup is over. Afterwards the path and m_facts no
// longer change and are read without a lock. A lookup that finds no session is not repeated, so
// later calls return nothing too.
std::optional<QString> LogindConsoleSession::sessionPath() const {
    std::call_once(m_resolved, [this] {
        if (!m_bus.isConnected())
            return;
        // "auto" is the caller's session or, outside one, the user's display session.
        QDBusMessage getSession = QDBusMessage::createMethodCall(
            loginService, managerPath, managerInterface, QStringLiteral("GetSession"));
        getSession << QStringLiteral("auto");
        const QDBusMessage reply = call(m_bus, getSession);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_sessionPath = qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path();
            // Set together with the path: currentSessionDictionary dereferences m_facts whenever a
            // path is returned.
            m_facts = new LogindSessionFacts(m_bus, *m_sessionPath);
        } else
            log().info("logind session not found: {}", logPublic(reply.errorMessage()));
    });
    return m_sessionPath;
}

std::optional<QVariantMap> LogindConsoleSession::currentSessionDictionary() const {
    const auto path = sessionPath();
    if (!path)
        return activeUnlocked();
    QVariantMap facts = activeUnlocked();
    if (const auto active = m_facts->active())
        facts.insert(onConsoleKey, *active);
    if (const auto locked = m_facts->locked())
        facts.insert(screenIsLockedKey, *locked);
    return facts;
}

LogindWorkspaceBridge::LogindWorkspaceBridge(NotificationCenter& center, QDBusConnection bus,
                                             QString sessionPath)
    : m_center(center), m_bus(std::move(bus)), m_sessionPath(std::move(sessionPath)) {
    // QtDBus connects signals by slot signature only.
    const bool properties = m_bus.connect(
        loginService, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    const bool sleep =
        m_bus.connect(loginService, managerPath, managerInterface,
                      QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    // Both subscriptions must succeed for the bridge to count as connected.
    m_connected = properties && sleep;
    // Seeds the state without posting, so that the first notification stands for a change. If the
    // read fails, the session is taken as active.
    if (const auto active = sessionProperty(m_bus, m_sessionPath, QStringLiteral("Active")))
        m_active = active->toBool();
}

void LogindWorkspaceBridge::onPropertiesChanged(const QString& interface,
                                                const QVariantMap& changed,
                                                const QStringList& invalidated) {
    if (interface != sessionInterface)
        return;
    if (changed.contains(QStringLiteral("Active")))
        setActive(changed.value(QStringLiteral("Active")).toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        if (const auto active = sessionProperty(m_bus, m_sessionPath, QStringLiteral("Active")))
            setActive(active->toBool());
}

void LogindWorkspaceBridge::onPrepareForSleep(bool start) {
    m_center.post(start ? WorkspaceNotification::willSleep : WorkspaceNotification::didWake);
}

// Posts transitions only: after a start as active, the reports false, false, true give one resign
// and one become-active notification.
void LogindWorkspaceBridge::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_center.post(active ? WorkspaceNotification::sessionDidBecomeActive
                         : WorkspaceNotification::sessionDidResignActive);
}

// The first call's `center` is kept by reference and must outlive the bridge; a later call's
// argument is ignored. True means that a session path and an application were found. The bridge
// may still be queued then, and a failed connection is only logged.
bool startLiveWorkspaceSessionEvents(NotificationCenter& center) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [&center] {
        // sessionPath is not part of the ConsoleSession interface, hence the cast.
        const auto live =
            std::dynamic_pointer_cast<const LogindConsoleSession>(ConsoleSession::live());
        const auto path = live ? live->sessionPath() : std::nullopt;
        QCoreApplication* app = QCoreApplication::instance();
        if (!path || !app)
            return;
        started = true;
        const auto install = [&center, path = *path] {
            auto* bridge = new LogindWorkspaceBridge(center, QDBusConnection::systemBus(), path);
            bridge->setParent(QCoreApplication::instance());
            if (!bridge->isConnected())
                log().error("logind signals could not be connected");
        };
        // The bridge becomes a child of the application, and a QObject's parent must live on the
        // same thread, so creation is queued when called from elsewhere.
        if (QThread::currentThread() == app->thread())
            install();
        else
            QMetaObject::invokeMethod(app, install, Qt::QueuedConnection);
    });
    return started;
}

} // namespace voxlet::platform
