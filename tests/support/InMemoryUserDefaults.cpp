/*
 * Keeps stored and registered values in two maps behind one mutex. Reads try the stored map first,
 * so removing a key uncovers its registered default.
 */
#include "support/InMemoryUserDefaults.h"

namespace voxlet::test {

InMemoryUserDefaults::InMemoryUserDefaults(const QVariantMap& stored) {
    // Goes through set(), so initial values follow the same rules: an invalid value, or one that
    // storableValue() refuses, leaves no entry.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        set(it.key(), it.value());
}

QVariant InMemoryUserDefaults::object(const QString& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.constFind(key);
    if (it != m_values.cend())
        return *it;
    // A key in neither map gives an invalid QVariant.
    return m_registered.value(key);
}

void InMemoryUserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        // Called before the lock below is taken, because remove() locks the same non-recursive
        // mutex.
        remove(key);
        return;
    }
    const auto stored = storableValue(value);
    if (!stored)
        return; // the live store refuses it too (and logs)
    std::lock_guard lock(m_mutex);
    m_values.insert(key, *stored);
}

void InMemoryUserDefaults::remove(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

void InMemoryUserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (const auto stored = storableValue(it.value()))
            m_registered.insert(it.key(), *stored);
}

QStringList InMemoryUserDefaults::storedKeys() const {
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

QVariantMap InMemoryUserDefaults::storedValues() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

} // namespace voxlet::test
