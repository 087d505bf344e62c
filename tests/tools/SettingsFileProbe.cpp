// A program that loads a settings file while it may open no further file (its soft limit on open
// files is the lowest free descriptor), so the read fails with "Too many open files". It then
// sets "b" while still limited, lifts the limit, sets "c", and prints what it read and holds.
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    voxlet::platform::JsonFileUserDefaults store(QString::fromLocal8Bit(argv[1]));
    rlimit original{};
    if (getrlimit(RLIMIT_NOFILE, &original) != 0)
        return 3;
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    if (lowestFree < 0)
        return 3;
    ::close(lowestFree);
    rlimit limited = original;
    limited.rlim_cur = rlim_t(lowestFree);
    if (setrlimit(RLIMIT_NOFILE, &limited) != 0)
        return 3;

    const bool readA = store.object(QStringLiteral("a")).isValid();
    store.set(QStringLiteral("b"), 2);
    if (setrlimit(RLIMIT_NOFILE, &original) != 0)
        return 3;
    std::printf("a=%s b=%lld\n", readA ? "read" : "none",
                static_cast<long long>(store.integer(QStringLiteral("b"))));
    store.set(QStringLiteral("c"), 3);
    std::printf("keys=%s\n", qPrintable(store.storedKeys().join(u',')));
    return 0;
}
