#include "backend/SwappableURLSession.h"

namespace voxlet {

SwappableURLSession::SwappableURLSession(Factory make)
    : m_make(std::move(make)), m_session(m_make()) {}

platform::NetworkSession SwappableURLSession::current() const {
    std::lock_guard lock(m_mutex);
    return m_session;
}

void SwappableURLSession::swap() {
    platform::NetworkSession next = m_make();
    platform::NetworkSession previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_session, std::move(next));
    }
    // Dropped outside the lock; running requests hold the old session until they end.
    previous.reset();
}

} // namespace voxlet
