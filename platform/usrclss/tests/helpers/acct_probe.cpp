// Runs the account classes in a process whose accounts and PAM service are the
// test's own (nss_wrapper, pam_wrapper) and prints one line per call. Usage:
//   acct_probe user <id | ->          (- : the process's logon user)
//   acct_probe reuse <id1> <id2>      one object, setId twice
//   acct_probe check <id> <password>
//   acct_probe change <id> <old> <new>
//   acct_probe group <group> [name...]
//   acct_probe impersonate <id> <password>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "usrclss/user.h"
#include "usrclss/usergroup.h"

namespace {

void printUser(const QRXUUser& u) {
    std::printf("ok=%d error=%d id=<%s> home=<%s> name=<%s> admin=%d user=%d guest=%d disabled=%d pwreq=%d "
                "change=%d age=%ld\n",
                u.isOk(), static_cast<int>(u.error()), u.id(), u.homeDir(), u.name(), u.isTypeAdmin(), u.isTypeUser(),
                u.isTypeGuest(), u.isDisabled(), u.isPWRequired(), u.isPWChangePossible(), u.passwordAge());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string cmd = argv[1];
    if (cmd == "user") {
        if (std::strcmp(argv[2], "-") == 0) {
            QRXUUser u;
            printUser(u);
        } else {
            QRXUUser u(argv[2]);
            printUser(u);
        }
    } else if (cmd == "reuse" && argc == 4) {
        QRXUUser u(argv[2]);
        printUser(u);
        printUser(u.setId(argv[3]));
    } else if (cmd == "check" && argc == 4) {
        QRXUUser u(argv[2]);
        u.checkPassword(argv[3]);
        std::printf("ok=%d error=%d\n", u.isOk(), static_cast<int>(u.error()));
    } else if (cmd == "change" && argc == 5) {
        QRXUUser u(argv[2]);
        u.changePassword(argv[3], argv[4]);
        std::printf("ok=%d error=%d\n", u.isOk(), static_cast<int>(u.error()));
    } else if (cmd == "group") {
        QRXUUserGroupList list(argv[2]);
        std::string members;
        QRXString name;
        while (list.getUserFromUserList(name)) members += std::string(name) + ",";
        std::printf("ok=%d error=%d members=%s end=<%s>", list.isOk(), static_cast<int>(list.error()),
                    members.c_str(), static_cast<const char*>(name));
        for (int i = 3; i < argc; ++i) std::printf(" contains(%s)=%d", argv[i], list.contains(argv[i]));
        std::printf("\n");
    } else if (cmd == "impersonate" && argc == 4) {
        // The identity changes for the calling thread only.
        int ok = 0, error = 0;
        long threadUid = -1, threadGid = -1;
        std::thread t([&] {
            QRXUUser u(argv[2]);
            u.impersonate(argv[3]);
            ok = u.isOk();
            error = u.error();
            threadUid = syscall(SYS_geteuid);
            threadGid = syscall(SYS_getegid);
        });
        t.join();
        std::printf("ok=%d error=%d thread_euid=%ld thread_egid=%ld main_euid=%ld\n", ok, error, threadUid, threadGid,
                    static_cast<long>(syscall(SYS_geteuid)));
    } else {
        return 2;
    }
    return 0;
}
