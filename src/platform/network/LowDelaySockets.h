#pragma once

namespace voxlet::platform {

// Turns Nagle's algorithm off on every TCP socket the process has open, and returns how many
// it changed. Qt's HTTP client leaves it on and writes a request body in 16 KiB pieces, so the
// last piece of a larger body waits for the server's delayed acknowledgement (40 ms or more)
// before it leaves. Connections are kept open between requests: setting the option before and
// after each exchange covers every request but the first of a new connection.
int setLowDelayOnTcpSockets();

} // namespace voxlet::platform
