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

QVariantMap activeUnlocked() {
    return {{ConsoleSession::onConsoleKey, true}, {ConsoleSession::screenIsLockedKey, false}};
}

QDBusMessage call(const QDBusConnection& bus, const QDBusMessage& message) {
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

std::optional<QVariant> sessionProperty(const QDBusConnection& bus, const QString& path,
                                        const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(loginService, path, propertiesInterface,
                                                      QStringLiteral("Get"));
    get << sessionInterface << name;
    const QDBusMessage reply = call(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

LogindConsoleSession::LogindConsoleSession(QDBusConnection bus) : m_bus(std::move(bus)) {}

std::optional<QString> LogindConsoleSession::sessionPath() const {
    std::call_once(m_resolved, [this] {
        if (!m_bus.isConnected())
            return;
        // "auto" is the caller's session or, outside one, the user's display session.
        QDBusMessage getSession = QDBusMessage::createMethodCall(
            loginService, managerPath, managerInterface, QStringLiteral("GetSession"));
        getSession << QStringLiteral("auto");
        const QDBusMessage reply = call(m_bus, getSession);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_sessionPath = qdbus_cast<QDBusObjectPath>(reply.arguments().first()).path();
        else
            log().info("logind session not found: {}", logPublic(reply.errorMessage()));
    });
    return m_sessionPath;
}

std::optional<QVariantMap> LogindConsoleSession::currentSessionDictionary() const {
    const auto path = sessionPath();
    if (!path)
        return activeUnlocked();
    const auto active = sessionProperty(m_bus, *path, QStringLiteral("Active"));
    const auto locked = sessionProperty(m_bus, *path, QStringLiteral("LockedHint"));
    QVariantMap facts = activeUnlocked();
    if (active && active->typeId() == QMetaType::Bool)
        facts.insert(onConsoleKey, active->toBool());
    if (locked && locked->typeId() == QMetaType::Bool)
        facts.insert(screenIsLockedKey, locked->toBool());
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
    m_connected = properties && sleep;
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

void LogindWorkspaceBridge::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_center.post(active ? WorkspaceNotification::sessionDidBecomeActive
                         : WorkspaceNotification::sessionDidResignActive);
}

bool startLiveWorkspaceSessionEvents(NotificationCenter& center) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [&center] {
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
        if (QThread::currentThread() == app->thread())
            install();
        else
            QMetaObject::invokeMethod(app, install, Qt::QueuedConnection);
    });
    return started;
}

} // namespace voxlet::platform
