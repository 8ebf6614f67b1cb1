// A stand-in UFM process for the tests of the log viewers: creates the request
// socket, prints "ready" and answers registrations (2), quits
// (3) and right checks (5). Usage: console_ufm [grant|deny|fail=N] [notify=N]
// [quit=N] [signon=NAME]: right checks answer 0 (grant), 1 (deny) or N; registrations and
// quits answer notify (default 0, with the host address "testhost") and quit
// (default 4, which counts as done). queues=A,B answers the queue list of any
// right held (packed names; -203 with the size needed when the buffer is too
// small), queuelist=N answers it with N. Prints one line per request:
// "REQ fkt=%d type=%d user=%s var1=%d". It signs on as NAME (default "umprc").
// The logical terminal query (6) answers lt=NAME, or 100 (none) without it,
// or ltrc=N.
// second=USER/PASSWORD/RIGHT is the one second person of a dual-control step
// (26): -414 for the registered user himself, -415 for another password, 1
// for another right; other users -214.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmsocket.h"

int main(int argc, char** argv) {
    int32_t rightRc = 0, notifyRc = 0, quitRc = 4;
    std::string signon = "umprc", lt, registered, secondUser, secondPassword;
    int32_t secondRight = 0;
    bool holdList = false;
    std::set<int32_t> held;
    std::string queueNames;  // packed: name, zero, name, zero ...
    int32_t queueCount = 0, queueListRc = 0, ltRc = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "deny") rightRc = 1;
        if (a.rfind("fail=", 0) == 0) rightRc = atoi(a.c_str() + 5);
        if (a.rfind("notify=", 0) == 0) notifyRc = atoi(a.c_str() + 7);
        if (a.rfind("quit=", 0) == 0) quitRc = atoi(a.c_str() + 5);
        if (a.rfind("signon=", 0) == 0) signon = a.substr(7);
        if (a.rfind("lt=", 0) == 0) lt = a.substr(3);
        if (a.rfind("ltrc=", 0) == 0) ltRc = atoi(a.c_str() + 5);
        if (a.rfind("second=", 0) == 0) {
            const size_t slash = a.find('/', 7), last = a.rfind('/');
            secondUser = a.substr(7, slash - 7);
            secondPassword = a.substr(slash + 1, last - slash - 1);
            secondRight = atoi(a.c_str() + last + 1);
        }
        if (a.rfind("queuelist=", 0) == 0) queueListRc = atoi(a.c_str() + 10);
        if (a.rfind("queues=", 0) == 0)
            for (size_t at = 7; at < a.size();) {
                size_t comma = a.find(',', at);
                if (comma == std::string::npos) comma = a.size();
                queueNames += a.substr(at, comma - at);
                queueNames += '\0';
                ++queueCount;
                at = comma + 1;
            }
        if (a.rfind("hold=", 0) == 0) {
            holdList = true;
            for (size_t at = 5; at < a.size();) {
                size_t comma = a.find(',', at);
                if (comma == std::string::npos) comma = a.size();
                held.insert(atoi(a.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        }
    }
    if (QRXDOpen() != 0 || QRXDSignon(signon.c_str()) != 0) {
        printf("daemon failed %d\n", qrxdapi_reason);
        return 3;
    }
    UFMRequestSocket requests;
    if (requests.create(QRXDQueryText(QRXD_QU_USERGROUP)) != 0) {
        printf("create failed %d\n", requests.error());
        return 4;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        umprcinp request;
        UFMSender sender;
        long got = requests.next(&request, &sender);
        if (got == UFMRequestSocket::DROPPED) continue;
        if (got != UFMRequestSocket::RECEIVED) return 5;
        printf("REQ fkt=%d type=%d user=%.8s var1=%d\n", request.lfktindex, request.lpid, request.pszUserId,
               request.lvar1);
        fflush(stdout);
        std::vector<int64_t> bytes((sizeof(umprcout) + queueNames.size() + 64) / sizeof(int64_t) + 1, 0);
        auto* answer = reinterpret_cast<umprcout*>(bytes.data());
        answer->lpid = request.lpid;
        answer->length = UFM_ANSWER_LENGTH;
        answer->Fkt = request.lfktindex;
        switch (request.lfktindex) {
            case 2:
                registered.assign(request.pszUserId, strnlen(request.pszUserId, sizeof request.pszUserId));
                answer->lRc = notifyRc;
                if (notifyRc == 0) {
                    answer->Size = 8;
                    memcpy(answer->Data, "testhost", 9);
                    answer->length = UFM_ANSWER_LENGTH + 9;
                }
                break;
            case 3: answer->lRc = quitRc; break;
            case 4:
                if (queueListRc != 0) {
                    answer->lRc = queueListRc;
                } else if (holdList && !held.count(request.lvar1)) {
                    answer->lRc = 0;
                } else if (request.lvar2 < static_cast<int32_t>(queueNames.size())) {
                    answer->lRc = -203;
                    answer->Size = static_cast<int32_t>(queueNames.size());
                    answer->Items = queueCount;
                } else {
                    answer->lRc = 0;
                    answer->Size = static_cast<int32_t>(queueNames.size());
                    answer->Items = queueCount;
                    memcpy(answer->Data, queueNames.data(), queueNames.size());
                    // Exactly the size announced: the caller's second request has room
                    // for no more.
                    answer->length = UFM_ANSWER_LENGTH + static_cast<int32_t>(queueNames.size());
                }
                break;
            case 5: answer->lRc = holdList ? (held.count(request.lvar1) ? 0 : 1) : rightRc; break;
            case 6:
                answer->lRc = ltRc != 0 ? ltRc : lt.empty() ? 100 : 0;
                if (answer->lRc == 0) {
                    answer->Size = static_cast<int32_t>(lt.size() + 1);
                    memcpy(answer->Data, lt.c_str(), lt.size() + 1);
                    answer->length = UFM_ANSWER_LENGTH + static_cast<int32_t>(lt.size() + 1);
                }
                break;
            case 26: {
                const std::string user(request.pszUserId, strnlen(request.pszUserId, sizeof request.pszUserId));
                const std::string password(request.szvar1, strnlen(request.szvar1, sizeof request.szvar1));
                if (user == registered) answer->lRc = -414;
                else if (secondUser.empty() || user != secondUser) answer->lRc = -214;
                else if (password != secondPassword) answer->lRc = -415;
                else answer->lRc = request.lvar1 == secondRight ? 0 : 1;
                break;
            }
            default: answer->lRc = 8; break;
        }
        if (requests.answer(answer) != 0) return 6;
    }
}
