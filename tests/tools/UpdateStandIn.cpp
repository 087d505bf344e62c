// A program that only prints the build it was made as: the old and the new executable of the
// update tests.
#include <cstdio>

int main() {
    std::printf("build %d\n", STAND_IN_BUILD);
    return 0;
}
