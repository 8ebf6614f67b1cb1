// Test helper: takes the account of its argument (or the service account
// without one) and prints the ids it then runs under.
#include <unistd.h>

#include <cstdio>

#include "osfacet/svcaccount.h"

int main(int argc, char** argv) {
    QRXOSAccount account;
    int rc = QRXOSResolveAccount(argc > 1 ? argv[1] : QRXOSServiceUser(), account);
    if (rc == 0) rc = QRXOSTakeAccount(account);
    uid_t r, e, s;
    getresuid(&r, &e, &s);
    std::printf("rc=%d uid=%d,%d,%d gid=%d groups=%d\n", rc, static_cast<int>(r), static_cast<int>(e),
                static_cast<int>(s), static_cast<int>(getgid()), getgroups(0, nullptr));
    return 0;
}
