#pragma once

namespace voxlet::RealtimeSessionStart {

// The connection a realtime session start is sent on.
enum class StartConnection {
    shared, // the backend client's current shared connection pool
    fresh,  // a one-off connection for this send alone
};

} // namespace voxlet::RealtimeSessionStart
