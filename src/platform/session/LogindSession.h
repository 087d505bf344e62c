#pragma once

#include "platform/session/ConsoleSession.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <mutex>
#include <optional>

namespace voxlet::platform {

// Keeps a session's Active and LockedHint as logind's PropertiesChanged reports them. Lives
// on the main thread.
class LogindSessionFacts final : public QObject {
    Q_OBJECT

public:
    LogindSessionFacts(QDBusConnection bus, QString sessionPath);
    std::optional<bool> active() const;
    std::optional<bool> locked() const;

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void read(const QString& name);

    QDBusConnection m_bus;
    QString m_sessionPath;
    mutable std::mutex m_lock; // guards the two facts; never held across a call
    std::optional<bool> m_active;
    std::optional<bool> m_locked;
};

// The console facts of this process's logind session (or, outside a session, the user's
// display session): "on console" is the session's Active, "screen locked" its LockedHint.
// Both are read once and then kept current by logind's signals, so no check waits on the bus.
// Without a system bus or logind, an active and unlocked session.
class LogindConsoleSession final : public ConsoleSession {
public:
    explicit LogindConsoleSession(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindConsoleSession() override;

    std::optional<QVariantMap> currentSessionDictionary() const override;

    // The session's object path, resolved on first use; nothing when logind is not reachable.
    std::optional<QString> sessionPath() const;

private:
    QDBusConnection m_bus;
    mutable std::once_flag m_resolved;
    mutable std::optional<QString> m_sessionPath;
    mutable LogindSessionFacts* m_facts = nullptr;
};

// Turns logind's signals into workspace notifications on one centre. Lives on the main
// thread for the rest of the process.
class LogindWorkspaceBridge final : public QObject {
    Q_OBJECT
public:
    LogindWorkspaceBridge(NotificationCenter& center, QDBusConnection bus, QString sessionPath);
    bool isConnected() const { return m_connected; }

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onPrepareForSleep(bool start);

private:
    void setActive(bool active);

    NotificationCenter& m_center;
    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_connected = false;
    bool m_active = true;
};

} // namespace voxlet::platform
