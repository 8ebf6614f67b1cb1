// Test helper: a program as it would be installed setgid. It runs the start
// guard, then prints its ids and environment, one entry a line.
#include <unistd.h>

#include <cstdio>

#include "osfacet/setidguard.h"

extern char** environ;

int main() {
    QRXOSStartGuard("guard_env");
    std::printf("egid=%d gid=%d\n", static_cast<int>(::getegid()), static_cast<int>(::getgid()));
    for (char** e = environ; *e != nullptr; ++e) std::printf("%s\n", *e);
    return 0;
}
