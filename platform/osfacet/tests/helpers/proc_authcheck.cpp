// Test child: proc_authcheck <user> <password>; prints "RC=<rc> LE=<last error>"
// of QRXUserAuth::checkPassword and exits with the result.
#include <cstdio>

#include "osfacet/userauth.h"

int main(int argc, char** argv) {
    if (argc < 3) return 99;
    QRXUserAuth auth;
    long rc = auth.checkPassword(argv[1], argv[2]);
    std::printf("RC=%ld LE=%ld\n", rc, auth.getLastError());
    return static_cast<int>(rc);
}
