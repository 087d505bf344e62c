/*
 * Keeps a running count of what the Secret Service announces on one D-Bus connection. The
 * constructor subscribes to the item signals and to the service's owner changes, and each one that
 * arrives only raises the count. A caller that caches items awaits catchUp() first and then
 * compares generation() with the number it stored. Both must use the same bus, because the order
 * of messages there is what makes the comparison valid.
 */
#include "platform/credentials/SecretServiceChanges.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace voxlet::platform {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");

} // namespace

SecretServiceChanges::SecretServiceChanges(QDBusConnection bus) {
    if (!bus.isConnected())
        return;
    // An empty path matches the signals of every collection.
    bool watching = true;
    for (const char* name : {"ItemCreated", "ItemChanged", "ItemDeleted"}) {
        // The connect call stands left of &&, so the remaining signals are still subscribed after
        // one has failed, while a single failure leaves the watch marked as not working.
        watching = bus.connect(secretsService, QString(), collectionInterface,
                               QString::fromLatin1(name), this, SLOT(onItemChange(QDBusMessage))) &&
                   watching;
    }
    auto* owner = new QDBusServiceWatcher(secretsService, bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    // A new owner may hold other items without announcing them one by one, so a restart of the
    // service counts as a change.
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ++m_generation; });
    m_watching = watching;
}

void SecretServiceChanges::onItemChange(const QDBusMessage&) {
    ++m_generation;
}

QCoro::Task<bool> SecretServiceChanges::catchUp(QDBusConnection bus) {
    // A property read is answered by the service's own loop, after what it did before.
    QDBusMessage get = QDBusMessage::createMethodCall(
        secretsService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(get, 2000));
    // A call that has already finished emits no further signal, and awaiting it would never
    // resume.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return !watcher->isError();
}

} // namespace voxlet::platform
