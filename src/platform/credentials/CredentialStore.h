#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace voxlet::platform {

// The outcome of reading one secret: found (with its bytes), not found, or failed (store
// locked, absent, refused...). "Not found" and "failed" are never the same answer.
struct CredentialRead {
    enum class Status { found, notFound, failed };

    Status status = Status::notFound;
    QByteArray data;

    bool found() const { return status == Status::found; }

    static CredentialRead foundData(QByteArray bytes) { return {Status::found, std::move(bytes)}; }
    static CredentialRead notFound() { return {Status::notFound, {}}; }
    static CredentialRead failed() { return {Status::failed, {}}; }
};

// The platform's secure credential store: secrets kept under a service name and a key.
// Main thread only; operations on the same item complete in the order they were started.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual QCoro::Task<CredentialRead> read(QString service, QString key) = 0;
    // Replaces any previous value; true once the store confirmed the write.
    virtual QCoro::Task<bool> write(QString service, QString key, QByteArray data) = 0;
    // True when the item is gone (removed now, or there was none).
    virtual QCoro::Task<bool> remove(QString service, QString key) = 0;

    // The Secret Service (through QtKeychain) with no plaintext fallback.
    static std::shared_ptr<CredentialStore> live();
};

} // namespace voxlet::platform
