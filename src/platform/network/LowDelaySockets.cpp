/*
 * Goes through the process's own descriptors by way of /proc/self/fd, picks out the TCP sockets
 * over IPv4 or IPv6, and sets TCP_NODELAY where it is still off. Sockets are reached by number
 * alone and stay the property of whoever opened them.
 */
#include "platform/network/LowDelaySockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace voxlet::platform {

namespace {

// A failed query counts as "no", so a descriptor that is gone by now, or is no socket, is passed
// over.
bool isTcpSocket(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    int domain = 0;
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        (domain != AF_INET && domain != AF_INET6))
        return false;
    length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 &&
           protocol == IPPROTO_TCP;
}

} // namespace

int setLowDelayOnTcpSockets() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    const int own = ::dirfd(folder);
    int changed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // "." and ".." hold no digits, so strtol leaves `end` at their start. The directory
        // stream's own descriptor is listed too and is skipped.
        if (end == entry->d_name || *end != '\0' || fd == own || !isTcpSocket(int(fd)))
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        if (::getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0 || on)
            continue;
        on = 1;
        if (::setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++changed;
    }
    ::closedir(folder);
    return changed;
}

} // namespace voxlet::platform
