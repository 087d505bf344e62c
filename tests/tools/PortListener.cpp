// Listens on 127.0.0.1:PORT until it is killed. With "--in-child" a child of its own listens
// (and dies with it) while this process only waits: a launcher whose descendant holds the port.
//   port_listener PORT [--in-child]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void listenOn(unsigned short port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 8) != 0) {
        std::perror("listen");
        std::_Exit(2);
    }
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--in-child") != 0))
        return 1;
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    if (argc == 2)
        listenOn(port);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            std::_Exit(0);
        listenOn(port);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}
