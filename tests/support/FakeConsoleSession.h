#pragma once

#include "platform/session/ConsoleSession.h"

#include <mutex>

namespace voxlet::test {

// A console session whose dictionary the test sets (nothing = no session dictionary).
class FakeConsoleSession final : public platform::ConsoleSession {
public:
    std::optional<QVariantMap> currentSessionDictionary() const override;
    void setDictionary(std::optional<QVariantMap> dictionary);
    // How often the dictionary was read.
    int reads() const;

private:
    mutable std::mutex m_mutex;
    std::optional<QVariantMap> m_dictionary;
    mutable int m_reads = 0;
};

} // namespace voxlet::test
