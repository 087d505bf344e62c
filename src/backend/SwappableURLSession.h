#pragma once

#include "platform/network/URLSession.h"

#include <functional>
#include <mutex>

namespace voxlet {

// The client's shared network session, replaceable at any time: `swap` puts a new session in
// place, and requests already running on the old one finish on it before it is deleted.
class SwappableURLSession {
public:
    using Factory = std::function<platform::NetworkSession()>;

    explicit SwappableURLSession(Factory make = platform::makeNetworkSession);

    platform::NetworkSession current() const;
    void swap();

private:
    Factory m_make;
    mutable std::mutex m_mutex;
    platform::NetworkSession m_session; // guarded by m_mutex
};

} // namespace voxlet
