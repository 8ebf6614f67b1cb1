// A stand-in UFM process for the tests of the logged-on users program whose
// user list grows while the program asks for it. It creates the request
// socket, prints "ready" and answers registrations (2), quits (3), right
// checks (5), forced logoffs (21), the number of users (19) and the user list
// (18). Usage: lgd_ufm [deny] [grow=N|grow=always]: right checks answer 1
// with deny; before each of the first N list answers (every one with
// "always") three more users log on, so the list no longer fits the room the
// program made from the count. The list: "zibol" (local, "testhost"), then
// "user1", "user2", ... (clients at 127.0.0.1). Prints one line per request:
// "REQ fkt=%d user=%s var1=%d".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmsocket.h"

namespace {

std::vector<UFMUserListEntry> users(int n) {
    std::vector<UFMUserListEntry> list;
    for (int i = 0; i < n; ++i) {
        UFMUserListEntry e{};
        if (i == 0) {
            std::snprintf(e.user, sizeof e.user, "zibol");
            std::snprintf(e.hostaddr, sizeof e.hostaddr, "testhost");
            e.kind = UFM_LOGON_WORKSTATION;
        } else {
            CopyFixedText(e.user, sizeof e.user, "user" + std::to_string(i));
            std::snprintf(e.hostaddr, sizeof e.hostaddr, "127.0.0.1");
            e.kind = UFM_LOGON_CLIENT;
        }
        e.ppid = 1000 + i;
        e.programs = 1;
        list.push_back(e);
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rightRc = 0;
    long grow = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "deny") rightRc = 1;
        if (a == "grow=always") grow = -1;
        else if (a.rfind("grow=", 0) == 0) grow = atol(a.c_str() + 5);
    }
    if (QRXDOpen() != 0 || QRXDSignon("umprc") != 0) {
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
    int logged = 2;
    for (;;) {
        umprcinp request;
        UFMSender sender;
        long got = requests.next(&request, &sender);
        if (got == UFMRequestSocket::DROPPED) continue;
        if (got != UFMRequestSocket::RECEIVED) return 5;
        printf("REQ fkt=%d user=%.8s var1=%d\n", request.lfktindex, request.pszUserId, request.lvar1);
        fflush(stdout);
        std::vector<char> bytes(sizeof(umprcout) + 64 * sizeof(UFMUserListEntry) + 32, '\0');
        auto* answer = reinterpret_cast<umprcout*>(bytes.data());
        answer->lpid = request.lpid;
        answer->length = UFM_ANSWER_LENGTH;
        answer->Fkt = request.lfktindex;
        switch (request.lfktindex) {
        case UFM_FKT_NOTIFY:
            answer->Size = 8;
            memcpy(answer->Data, "testhost", 9);
            answer->length = UFM_ANSWER_LENGTH + 9;
            break;
        case UFM_FKT_QUIT: answer->lRc = 4; break;
        case UFM_FKT_CHECK_RIGHT: answer->lRc = rightRc; break;
        case UFM_FKT_FORCE_USER: answer->lRc = 0; break;
        case UFM_FKT_GET_NUMBER_OF_USERS: answer->Items = logged; break;
        case UFM_FKT_GET_USER_LIST: {
            if (grow != 0 && logged + 3 <= 60) {
                logged += 3;
                if (grow > 0) --grow;
            }
            std::vector<UFMUserListEntry> list = users(logged);
            const int32_t need = static_cast<int32_t>(list.size() * sizeof(UFMUserListEntry));
            answer->Items = static_cast<int32_t>(list.size());
            answer->Size = need;
            if (need > request.lvar1) {
                answer->lRc = UFM_RC_BUFFER_TOO_SMALL;
            } else {
                memcpy(answer->Data, list.data(), static_cast<size_t>(need));
                answer->length = UFM_ANSWER_LENGTH + need + 1;
            }
            break;
        }
        default: answer->lRc = 8; break;
        }
        if (requests.answer(answer) != 0) return 6;
    }
}
