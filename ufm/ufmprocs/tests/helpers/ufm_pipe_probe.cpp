// A client of the UFM process driven by the lines of its standard input, one
// answer line per command, beginning with the command word:
//   signon NAME             QRXDSignon (the daemon then signals the process) -> rc=
//   user ID                 the kept session and the record: ID, own pid
//   logon PASSWORD KIND     UFMLogonUser                      -> rc=
//   notify                  UFMNotifyUser (the record: own pid, logon name) -> rc= user= host=
//   right N                 UFMCheckRight with the record     -> rc=
//   count                   UFMGetNumberOfUsers               -> rc= n=
//   users [ID]              UFMGetUserList                    -> rc= n= len= [user= host= kind= ppid= programs=]
//                           (the first record, or that of ID)
//   quit | logoff           UFMQuit / UFMLogoffUser           -> rc=
//   force ID                UFMForceUser                      -> rc=
//   request INDEX [TYPE [LVAR1]]  a request of the index typed TYPE (0 or
//                           none: own pid) with the record's user, and its
//                           answer -> rc= lRc= fkt= size= items=
//   send INDEX TYPE         the same request, not waiting for an answer -> rc=
//   big N                   a record of N bytes after its type word, typed own pid -> rc=
//   flood N                 N requests of index 19 typed own pid, then waits
//                           until their N answers are queued -> queued=
//   exit                    ends at once, reading nothing
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "msgpipes/msgpipes.h"
#include "ufmclnt/ufmclnt.h"

namespace {

UFMUserData record{};
void* input = nullptr;
void* output = nullptr;

bool pipes() {
    char in[] = UFM_INPUT_PIPE, out[] = UFM_OUTPUT_PIPE;
    if (!input && open_msg_pipe(in, &input) != 0) return false;
    if (!output && open_msg_pipe(out, &output) != 0) return false;
    return true;
}

umprcinp requestOf(int32_t index, int32_t type) {
    umprcinp r{};
    r.lpid = type != 0 ? type : static_cast<int32_t>(getpid());
    r.length = UFM_REQUEST_LENGTH;
    r.lfktindex = index;
    std::memcpy(r.pszUserId, record.UserId, sizeof r.pszUserId);
    return r;
}

long countOwnAnswers() {
    long n = 0;
    for (long type : msg_pipe_types(&output)) n += type == getpid();
    return n;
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
            std::printf("signon rc=%d\n", static_cast<int>(QRXDSignon(name.c_str())));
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
            int32_t index = 0, type = 0, lvar1 = 0;
            in >> index >> type >> lvar1;
            umprcinp r = requestOf(index, type);
            r.lvar1 = lvar1;
            if (!pipes() || write_msg_pipe(reinterpret_cast<Mesg*>(&r), &input) != 0) {
                std::printf("%s rc=%d\n", cmd.c_str(), pipelib_reason);
            } else if (cmd == "send") {
                std::printf("send rc=0\n");
            } else {
                alignas(umprcout) char bytes[UFMAnswerBytes(1024)] = {};
                auto* a = reinterpret_cast<umprcout*>(bytes);
                a->lpid = r.lpid;
                a->length = UFM_ANSWER_LENGTH + 1024;
                int rc = read_msg_pipe(reinterpret_cast<Mesg*>(a), &output, QRXD_READ_WAIT, QRXD_READ_BY_TYPE) == 0
                             ? 0
                             : pipelib_reason;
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
            int rc = pipes() ? static_cast<int>(write_msg_pipe(m, &input)) : pipelib_reason;
            std::printf("big rc=%d\n", rc);
        } else if (cmd == "flood") {
            int n = 0;
            in >> n;
            int rc = pipes() ? 0 : pipelib_reason;
            for (int i = 0; i < n && rc == 0; ++i) {
                umprcinp r = requestOf(UFM_FKT_GET_NUMBER_OF_USERS, 0);
                rc = static_cast<int>(write_msg_pipe(reinterpret_cast<Mesg*>(&r), &input));
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (rc == 0 && countOwnAnswers() < n && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::printf("flood rc=%d queued=%ld\n", rc, countOwnAnswers());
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
