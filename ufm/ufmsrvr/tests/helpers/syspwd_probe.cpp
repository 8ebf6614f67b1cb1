// Runs the account password functions in a process whose accounts and PAM
// service are the test's own (nss_wrapper, pam_wrapper) and prints one line:
//   syspwd_probe check <id> <password>        rc=<n> digest=<hex of the digest text>
//   syspwd_probe change <id> <old> <new>      rc=<n>
//   syspwd_probe login                        name=<name or (null)> buffer=<copy> pid=<ok|wrong>
//   syspwd_probe sysid <kind>                 id=<text> kind=<n>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ufmsrvr/syspwd.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (cmd == "check" && argc == 4) {
        QRXString digest("unset");
        long rc = check_system_password(argv[2], argv[3], digest);
        std::string hex;
        for (unsigned char c : std::string(digest)) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        std::printf("rc=%ld digest=%s\n", rc, hex.c_str());
    } else if (cmd == "change" && argc == 5) {
        std::printf("rc=%ld\n", change_system_password(argv[2], argv[3], argv[4]));
    } else if (cmd == "login") {
        char copy[16] = "";
        char* buffer = copy;
        long pid = 0;
        char* name = get_userlogin_name(&buffer, &pid);
        std::printf("name=%s buffer=%s pid=%s\n", name ? name : "(null)", copy, pid == getpid() ? "ok" : "wrong");
    } else if (cmd == "sysid" && argc == 3) {
        int32_t kind = std::atoi(argv[2]);
        const char* id = get_system_id(&kind);
        std::printf("id=%s kind=%d\n", id, static_cast<int>(kind));
    } else {
        return 2;
    }
    return 0;
}
