/*
 * Reads, writes and watches one D-Bus property on the session bus. Reads and writes are blocking
 * Get and Set calls that share no state beyond the constant names, and each checks for a bus
 * connection first. Watching hands out an object that joins two signals into one callback. That
 * callback carries no value, so a listener calls isEnabled again to learn the current state.
 */
#include "platform/accessibility/SessionAccessibilitySwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>

namespace voxlet::platform {
namespace {

const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString status = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");

class SwitchWatch : public QObject {
    Q_OBJECT

public:
    SwitchWatch(QDBusConnection bus, std::function<void()> changed)
        : m_bus(bus), m_changed(std::move(changed)),
          m_owner(service, bus, QDBusServiceWatcher::WatchForOwnerChange) {
        m_bus.connect(service, path, properties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QDBusMessage)));
        // An owner change covers the service appearing, vanishing or being replaced; no
        // PropertiesChanged need accompany it, hence the second source.
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this] { m_changed(); });
    }

    ~SwitchWatch() override {
        m_bus.disconnect(service, path, properties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QDBusMessage)));
    }

private slots:
    void propertiesChanged(const QDBusMessage& message) {
        // The first argument names the interface whose properties changed. Other interfaces on
        // this path are dropped, but any property of this one triggers the callback, not just
        // IsEnabled.
        if (!message.arguments().isEmpty() && message.arguments().constFirst() == status)
            m_changed();
    }

private:
    QDBusConnection m_bus;
    std::function<void()> m_changed;
    QDBusServiceWatcher m_owner;
};

} // namespace

std::optional<bool> SessionAccessibilitySwitch::isEnabled(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, properties, "Get");
    call << status << enabledProperty;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // A timeout arrives as an error message, so it yields nullopt, which callers can tell apart
    // from a switch that is off.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Get wraps its result in a D-Bus variant. If the argument is something else, the unwrapped
    // value is invalid and fails the type check below.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool SessionAccessibilitySwitch::setEnabled(bool enabled, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, properties, "Set");
    // Set takes a variant as its third argument; a bare bool would give the call the wrong
    // signature.
    call << status << enabledProperty << QVariant::fromValue(QDBusVariant(enabled));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // True means the service accepted the call; the value is not read back.
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::shared_ptr<void> SessionAccessibilitySwitch::watch(std::function<void()> changed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return nullptr;
    // The shared_ptr<void> keeps the SwitchWatch deleter, so dropping the last copy ends both
    // subscriptions.
    return std::make_shared<SwitchWatch>(bus, std::move(changed));
}

} // namespace voxlet::platform

#include "SessionAccessibilitySwitch.moc"
