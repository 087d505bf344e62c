#pragma once

#include "platform/credentials/CredentialStore.h"

#include <QMap>
#include <QPair>
#include <QStringList>

namespace voxlet::test {

// An in-memory credential store whose operations complete at once. Reads, and writes and
// removals, can be made to fail.
class FakeCredentialStore final : public platform::CredentialStore {
public:
    QCoro::Task<platform::CredentialRead> read(QString service, QString key) override;
    QCoro::Task<bool> write(QString service, QString key, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString key) override;

    // The items of one service (key → text).
    QMap<QString, QString> items(const QString& service) const;
    void set(const QString& service, const QString& key, const QByteArray& data);

    bool failReads = false;
    bool failWrites = false;
    // Every operation in order: "read key", "write key", "remove key".
    QStringList operations;

private:
    QMap<QPair<QString, QString>, QByteArray> m_items;
};

} // namespace voxlet::test
