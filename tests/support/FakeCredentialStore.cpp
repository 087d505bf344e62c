/*
 * Keeps credentials in a map keyed by service and key together, so equal keys of two services
 * don't collide. The coroutines log an operation before they look at its failure flag, which puts
 * refused calls in the log too.
 */
#include "support/FakeCredentialStore.h"

namespace voxlet::test {

QCoro::Task<platform::CredentialRead> FakeCredentialStore::read(QString service, QString key) {
    operations.append(QStringLiteral("read ") + key);
    if (failReads)
        co_return platform::CredentialRead::failed();
    const auto it = m_items.constFind({service, key});
    if (it == m_items.cend())
        co_return platform::CredentialRead::notFound();
    co_return platform::CredentialRead::foundData(*it);
}

QCoro::Task<bool> FakeCredentialStore::write(QString service, QString key, QByteArray data) {
    operations.append(QStringLiteral("write ") + key);
    if (failWrites)
        co_return false;
    m_items.insert({service, key}, data);
    co_return true;
}

QCoro::Task<bool> FakeCredentialStore::remove(QString service, QString key) {
    operations.append(QStringLiteral("remove ") + key);
    // Removals share the flag of writes. Past it, removing an absent key still answers true.
    if (failWrites)
        co_return false;
    m_items.remove({service, key});
    co_return true;
}

QMap<QString, QString> FakeCredentialStore::items(const QString& service) const {
    QMap<QString, QString> result;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.key().first == service)
            result.insert(it.key().second, QString::fromUtf8(it.value()));
    }
    return result;
}

// Bypasses both the log and failWrites, so a test can seed items without disturbing what it later
// checks.
void FakeCredentialStore::set(const QString& service, const QString& key, const QByteArray& data) {
    m_items.insert({service, key}, data);
}

} // namespace voxlet::test
