#pragma once

#include <QDBusConnection>
#include <QObject>

#include <qcoro/qcorotask.h>

class QDBusMessage;

namespace voxlet::platform {

// Counts the Secret Service's item changes (created, changed, deleted, in any collection) and
// its changes of owner on one bus, so that what a process keeps of its items can be dropped
// once any item changes. Main thread only.
class SecretServiceChanges final : public QObject {
    Q_OBJECT

public:
    explicit SecretServiceChanges(QDBusConnection bus);

    // False when the watch could not be set up; generation() then never grows.
    bool isWatching() const { return m_watching; }
    // Grows with every change seen.
    quint64 generation() const { return m_generation; }

    // Completes after one round trip to the service made on `bus` after the call, so every
    // change the service announced before has been counted. False when the service did not
    // answer.
    static QCoro::Task<bool> catchUp(QDBusConnection bus);

private slots:
    void onItemChange(const QDBusMessage& message);

private:
    bool m_watching = false;
    quint64 m_generation = 0;
};

} // namespace voxlet::platform
