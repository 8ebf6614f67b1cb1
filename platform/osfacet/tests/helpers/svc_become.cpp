// Test helper: takes the account of its argument (or the service account
// without one; "--keep-kill": the service account as the daemon takes it) and
// prints the ids it then runs under, its umask and its effective capabilities.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "osfacet/svcaccount.h"

int main(int argc, char** argv) {
    QRXOSAccount account;
    int rc = 0;
    if (argc > 1 && std::strcmp(argv[1], "--keep-kill") == 0) {
        rc = QRXOSBecomeServiceAccount(true);
    } else {
        rc = QRXOSResolveAccount(argc > 1 ? argv[1] : QRXOSServiceUser(), account);
        if (rc == 0) rc = QRXOSTakeAccount(account);
    }
    uid_t r, e, s;
    getresuid(&r, &e, &s);
    std::printf("rc=%d uid=%d,%d,%d gid=%d groups=%d\n", rc, static_cast<int>(r), static_cast<int>(e),
                static_cast<int>(s), static_cast<int>(getgid()), getgroups(0, nullptr));
    const mode_t mask = umask(0);
    std::printf("umask=%03o\n", static_cast<unsigned>(mask));
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0 || line.rfind("CapInh:", 0) == 0) std::printf("%s\n", line.c_str());
    return 0;
}
