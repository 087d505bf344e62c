// Stands in for the updated program a relaunch executes: reports what the program it replaced
// left behind, then ends.
//   "relaunched <pid>"
//   "children: <pid> ..." (zombies included), or "children: none"
//   with RELAUNCH_PORT set: "port <port>: free" or "port <port>: taken"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main() {
    const long pid = static_cast<long>(::getpid());
    std::printf("relaunched %ld\n", pid);
    std::ifstream childrenFile("/proc/self/task/" + std::to_string(pid) + "/children");
    std::string children;
    std::getline(childrenFile, children);
    while (!children.empty() && children.back() == ' ')
        children.pop_back();
    std::printf("children: %s\n", children.empty() ? "none" : children.c_str());
    if (const char* port = std::getenv("RELAUNCH_PORT")) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(std::atoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free =
            ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket, 1) == 0;
        std::printf("port %s: %s\n", port, free ? "free" : "taken");
        ::close(socket);
    }
    std::fflush(stdout);
    return 0;
}
