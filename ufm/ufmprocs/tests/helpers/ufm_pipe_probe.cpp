// A client of the UFM process driven by the lines of its standard input, one
// answer line per command, beginning with the command word:
//   signon NAME             QRXDSignon (the daemon then signals the process) -> rc= reason=
//   user ID                 the kept session and the record: ID, own pid
//   logon PASSWORD KIND     UFMLogonUser                      -> rc=
//   notify                  UFMNotifyUser (the record: own pid, logon name) -> rc= user= host=
//   right N                 UFMCheckRight with the record     -> rc=
//   count                   UFMGetNumberOfUsers               -> rc= n=
//   users [ID]              UFMGetUserList                    -> rc= n= len= [user= host= kind= ppid= programs=]
//                           (the first record, or that of ID)
//   quit | logoff           UFMQuit / UFMLogoffUser           -> rc=
//   force ID                UFMForceUser                      -> rc=
//   request INDEX [TYPE [LVAR1 [USER [SZVAR1 [LVAR2]]]]]  a request of the
//                           index typed TYPE (0 or none: own pid) with the
//                           record's user (or USER; "-" the record's), written
//                           on a connection of its own to the request socket,
//                           and its answer -> rc= lRc= fkt= size= items=
//   send INDEX TYPE         the same request, not waiting for an answer -> rc=
//   big N                   a record of N bytes after its type word, typed own pid -> rc=
//   flood N                 N requests of index 19 typed own pid, written
//                           without reading an answer -> rc= sent=
//   spy                     connects a socket of its own that sends nothing -> rc=
//   peek                    what that socket can read without waiting ->
//                           rc= (0 or the errno) bytes=
//   userlog TEXT            a user-log record to the log server, its reply awaited -> rc=
//   exit                    ends at once, reading nothing
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmsocket.h"

namespace {

UFMUserData record{};
// The probe's own connection for raw records, and the spy's.
int raw = -1;
int spy = -1;

// 0 with the raw connection made, else the reason.
int connection() { return raw >= 0 ? 0 : UFMConnect(&raw); }

// Writes the bytes on the raw connection: 0 or the errno.
int writeRaw(const void* bytes, std::size_t n) {
    if (int rc = connection(); rc != 0) return rc;
    return send(raw, bytes, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n) ? 0 : errno;
}

umprcinp requestOf(int32_t index, int32_t type) {
    umprcinp r{};
    r.lpid = type != 0 ? type : static_cast<int32_t>(getpid());
    r.length = UFM_REQUEST_LENGTH;
    r.lfktindex = index;
    std::memcpy(r.pszUserId, record.UserId, sizeof r.pszUserId);
    return r;
}

}  // namespace

int main() {
    if (QRXDOpen() != 0) {
        std::printf("no daemon %d\n", qrxdapi_reason);
        return 3;
    }
    record.pid = static_cast<int32_t>(getpid());
    std::printf("ready pid=%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "signon") {
            std::string name;
            in >> name;
            const int rc = QRXDSignon(name.c_str());
            std::printf("signon rc=%d reason=%d\n", rc, static_cast<int>(qrxdapi_reason));
        } else if (cmd == "user") {
            std::string id;
            in >> id;
            std::snprintf(record.UserId, sizeof record.UserId, "%s", id.c_str());
            record.pid = static_cast<int32_t>(getpid());
            std::printf("user rc=%d\n", UFMSetUserData(record));
        } else if (cmd == "logon") {
            std::string pw;
            int kind = 0;
            in >> pw >> kind;
            std::printf("logon rc=%d\n", UFMLogonUser(pw.c_str(), kind));
        } else if (cmd == "notify") {
            int rc = UFMNotifyUser(&record);
            std::printf("notify rc=%d user=%s host=%s\n", rc, record.UserId, record.hostaddr);
        } else if (cmd == "right") {
            int right = 0;
            in >> right;
            std::printf("right rc=%d\n", UFMCheckRight(right, &record));
        } else if (cmd == "count") {
            int32_t n = -1;
            int rc = UFMGetNumberOfUsers(&n, &record);
            std::printf("count rc=%d n=%d\n", rc, n);
        } else if (cmd == "users") {
            std::vector<char> buffer(42 * 20);
            int32_t length = static_cast<int32_t>(buffer.size()), n = 0;
            int rc = UFMGetUserList(buffer.data(), &length, &n, &record);
            std::printf("users rc=%d n=%d len=%d", rc, n, length);
            // The first record, or that of the user named.
            std::string wanted;
            in >> wanted;
            int at = 0;
            for (int i = 0; rc == 0 && !wanted.empty() && i < n && i < 20; ++i)
                if (wanted == buffer.data() + i * 42) at = i;
            if (rc == 0 && n > 0) {
                UFMUserListEntry e;
                std::memcpy(&e, buffer.data() + at * 42, sizeof e);
                std::printf(" user=%s host=%s kind=%d ppid=%d programs=%d", e.user, e.hostaddr, e.kind, e.ppid,
                            e.programs);
            }
            std::printf("\n");
        } else if (cmd == "quit") {
            std::printf("quit rc=%d\n", UFMQuit(&record));
        } else if (cmd == "logoff") {
            std::printf("logoff rc=%d\n", UFMLogoffUser());
        } else if (cmd == "force") {
            std::string id;
            in >> id;
            std::printf("force rc=%d\n", UFMForceUser(id.c_str()));
        } else if (cmd == "request" || cmd == "send") {
            int32_t index = 0, type = 0, lvar1 = 0, lvar2 = 0;
            std::string user = "-", var1;
            in >> index >> type >> lvar1 >> user >> var1 >> lvar2;
            umprcinp r = requestOf(index, type);
            r.lvar1 = lvar1;
            r.lvar2 = lvar2;
            if (user != "-") std::snprintf(r.pszUserId, sizeof r.pszUserId, "%s", user.c_str());
            std::snprintf(r.szvar1, sizeof r.szvar1, "%s", var1.c_str());
            if (int rc = writeRaw(&r, sizeof r); rc != 0) {
                std::printf("%s rc=%d\n", cmd.c_str(), rc);
            } else if (cmd == "send") {
                std::printf("send rc=0\n");
            } else {
                alignas(umprcout) char bytes[UFMAnswerBytes(1024)] = {};
                auto* a = reinterpret_cast<umprcout*>(bytes);
                ssize_t n = recv(raw, bytes, sizeof bytes, 0);
                int rc = n > 0 ? 0 : n == 0 ? UFM_RC_NO_SERVER : errno;
                std::printf("request rc=%d lRc=%d fkt=%d size=%d items=%d\n", rc, a->lRc, a->Fkt, a->Size, a->Items);
            }
        } else if (cmd == "big") {
            int n = 0;
            in >> n;
            std::vector<char> bytes(static_cast<std::size_t>(n) + 4, 'x');
            auto* m = reinterpret_cast<Mesg*>(bytes.data());
            m->mtype = static_cast<int32_t>(getpid());
            int32_t length = n;
            std::memcpy(bytes.data() + 4, &length, sizeof length);
            std::printf("big rc=%d\n", writeRaw(bytes.data(), bytes.size()));
        } else if (cmd == "flood") {
            int n = 0;
            in >> n;
            int rc = 0, sent = 0;
            for (; sent < n && rc == 0; ++sent) {
                umprcinp r = requestOf(UFM_FKT_GET_NUMBER_OF_USERS, 0);
                rc = writeRaw(&r, sizeof r);
            }
            std::printf("flood rc=%d sent=%d\n", rc, rc == 0 ? sent : sent - 1);
        } else if (cmd == "spy") {
            std::printf("spy rc=%d\n", spy >= 0 ? 0 : UFMConnect(&spy));
        } else if (cmd == "peek") {
            char bytes[256];
            ssize_t n = spy >= 0 ? recv(spy, bytes, sizeof bytes, MSG_DONTWAIT) : -1;
            std::printf("peek rc=%d bytes=%ld\n", n >= 0 ? 0 : spy >= 0 ? errno : EBADF, static_cast<long>(n < 0 ? 0 : n));
        } else if (cmd == "userlog") {
            std::string text;
            in >> text;
            std::printf("userlog rc=%d\n", userlog(80, "ZUSYS", "probe", record.UserId, text.c_str()));
        } else if (cmd == "exit") {
            std::fflush(stdout);
            _exit(0);
        } else if (!cmd.empty()) {
            std::printf("unknown %s\n", cmd.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
