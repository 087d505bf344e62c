/*
 * Hands out copies of a settable session dictionary and counts the reads, with one mutex guarding
 * both so that threads can share it.
 */
#include "support/FakeConsoleSession.h"

namespace voxlet::test {

std::optional<QVariantMap> FakeConsoleSession::currentSessionDictionary() const {
    std::lock_guard guard(m_mutex);
    ++m_reads;
    return m_dictionary;
}

void FakeConsoleSession::setDictionary(std::optional<QVariantMap> dictionary) {
    std::lock_guard guard(m_mutex);
    m_dictionary = std::move(dictionary);
}

int FakeConsoleSession::reads() const {
    std::lock_guard guard(m_mutex);
    return m_reads;
}

} // namespace voxlet::test
