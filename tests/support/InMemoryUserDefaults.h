#pragma once

#include "platform/UserDefaults.h"

#include <mutex>

namespace voxlet::test {

// User defaults kept in memory only, with the live store's value rules and typed reads.
class InMemoryUserDefaults final : public platform::UserDefaults {
public:
    InMemoryUserDefaults() = default;
    explicit InMemoryUserDefaults(const QVariantMap& stored);

    QVariant object(const QString& key) const override;
    void set(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;
    QStringList storedKeys() const override;

    // The stored values (registered defaults excluded).
    QVariantMap storedValues() const;

private:
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    QVariantMap m_registered;
};

} // namespace voxlet::test
