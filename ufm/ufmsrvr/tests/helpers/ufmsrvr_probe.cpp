// Runs the server functions as the UFM process does, one request per line of
// standard input, in one process, so that its logged-on user table lives
// across the requests. It opens the daemon API and signs on as its first
// argument (when given), connects to QRXCNTRL and empties the table, then
// prints "ready" and one line per request:
//   call FKT LPID USER LVAR1 LVAR2 SZVAR1 SZVAR2    ("-" for an empty text)
//     the request as process LPID sends it: the probe stands in for the
//     kernel's proof of the sender (LPID and the account it runs under, as
//     /proc tells; none for a process that does not exist)
//     -> rc=<result> lRc=<n> size=<n> items=<n> data=<data up to its zero>
//   users -> one line "user=U ppid=P host=H kind=K programs=N" per entry, then "end"
//   ignore N -> "ok" (QRXUGlobal::setIgnorePPId(N))
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmlog.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/qrxuglobal.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"

namespace {

void text(char* to, std::size_t size, const std::string& word) {
    std::snprintf(to, size, "%s", word == "-" ? "" : word.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ProgramName = "ufmprocs";
    if (argc > 1) {
        if (QRXDOpen() != 0 || QRXDSignon(argv[1]) != 0) {
            std::printf("no daemon %d\n", qrxdapi_reason);
            return 1;
        }
    }
    if (long rc = start_using_db("QRXCNTRL"); rc != 0) {
        std::printf("no database %ld\n", rc);
        return 1;
    }
    sethashnull();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "call") {
            umprcinp r{};
            std::string user, var1, var2;
            in >> r.lfktindex >> r.lpid >> user >> r.lvar1 >> r.lvar2 >> var1 >> var2;
            r.length = UFM_REQUEST_LENGTH;
            text(r.pszUserId, sizeof r.pszUserId, user);
            text(r.szvar1, sizeof r.szvar1, var1);
            text(r.szvar2, sizeof r.szvar2, var2);
            struct stat st {};
            bool lives = stat(("/proc/" + std::to_string(r.lpid)).c_str(), &st) == 0;
            umSetSender(r.lpid, lives ? st.st_uid : static_cast<uid_t>(-1));
            umprcout* a = nullptr;
            long rc = umCall(&r, &a);
            if (a)
                std::printf("rc=%ld lRc=%d size=%d items=%d data=%s\n", rc, a->lRc, a->Size, a->Items, a->Data);
            else
                std::printf("rc=%ld none\n", rc);
            std::free(a);
        } else if (cmd == "users") {
            for (HashEntry* head : HashTable)
                for (HashEntry* e = head; e; e = e->next)
                    std::printf("user=%s ppid=%d host=%s kind=%d programs=%ld\n", e->user, e->ppid, e->hostaddr,
                                e->kind, pidlistcount(e->pidlist));
            std::printf("end\n");
        } else if (cmd == "ignore") {
            int on = 0;
            in >> on;
            QRXUGlobal::setIgnorePPId(on);
            std::printf("ok\n");
        } else if (!cmd.empty()) {
            std::printf("unknown\n");
        }
        std::fflush(stdout);
    }
    stop_using_db();
    return 0;
}
