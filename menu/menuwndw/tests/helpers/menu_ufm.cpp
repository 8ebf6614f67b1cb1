// A stand-in UFM process for the main menu's tests, for the answers that a real
// user and function management gives only in hard-to-stage situations. It
// creates the request socket, prints "ready" and answers each
// request. Usage: menu_ufm [option...]
//   fK=a,b,c    function K answers a, then b, then c, and c from then on
//               (defaults: 1 verify -409, 19 count 1, all others 0)
//   compN=R     the component check (13) of component N answers R (default 0)
//   user=NAME   the user of the user list (18, one entry; default the first
//               verify's user)
//   programs=N  the programs registered in that entry (default 0)
// Prints one line per request: "REQ fkt=%d user=%s sz1=%s var1=%d".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmproto.h"
#include "ufmclnt/ufmsocket.h"

namespace {

std::vector<int32_t> numbers(const std::string& text) {
    std::vector<int32_t> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<int, std::vector<int32_t>> answers = {{UFM_FKT_VERIFY, {UFM_RC_NOT_LOGGED_ON}},
                                                   {UFM_FKT_GET_NUMBER_OF_USERS, {0}}};
    std::map<int, int32_t> components;
    std::string listUser;
    int32_t programs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        if (eq == std::string::npos) continue;
        std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        if (key.rfind("comp", 0) == 0) components[std::atoi(key.c_str() + 4)] = std::atoi(value.c_str());
        else if (key[0] == 'f') answers[std::atoi(key.c_str() + 1)] = numbers(value);
        else if (key == "user") listUser = value;
        else if (key == "programs") programs = std::atoi(value.c_str());
    }
    if (QRXDOpen() != 0 || QRXDSignon("ufmprocs") != 0) {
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
    std::map<int, size_t> asked;
    for (;;) {
        umprcinp request;
        UFMSender sender;
        long got = requests.next(&request, &sender);
        if (got == UFMRequestSocket::DROPPED) continue;
        if (got != UFMRequestSocket::RECEIVED) return 5;
        request.szvar1[UFM_VAR_SIZE - 1] = '\0';
        printf("REQ fkt=%d user=%.8s sz1=%s var1=%d\n", request.lfktindex, request.pszUserId, request.szvar1,
               request.lvar1);
        fflush(stdout);
        if (listUser.empty() && request.lfktindex == UFM_FKT_VERIFY) listUser = request.pszUserId;
        int32_t rc = 0;
        if (request.lfktindex == UFM_FKT_CHECK_COMP_ID) {
            auto c = components.find(request.lvar1);
            rc = c == components.end() ? 0 : c->second;
        } else if (auto a = answers.find(request.lfktindex); a != answers.end()) {
            size_t n = asked[request.lfktindex]++;
            rc = a->second[n < a->second.size() ? n : a->second.size() - 1];
        }
        alignas(umprcout) char bytes[sizeof(umprcout) + sizeof(UFMUserListEntry) + 32] = {};
        auto* answer = reinterpret_cast<umprcout*>(bytes);
        answer->lpid = request.lpid;
        answer->length = UFM_ANSWER_LENGTH;
        answer->Fkt = request.lfktindex;
        answer->lRc = rc;
        if (request.lfktindex == UFM_FKT_GET_NUMBER_OF_USERS && rc == 0) answer->Items = 1;
        if (request.lfktindex == UFM_FKT_GET_USER_LIST && rc == 0) {
            UFMUserListEntry e{};
            snprintf(e.user, sizeof e.user, "%s", listUser.c_str());
            snprintf(e.hostaddr, sizeof e.hostaddr, "testhost");
            e.kind = UFM_LOGON_WORKSTATION;
            e.ppid = request.lpid;
            e.programs = programs;
            memcpy(answer->Data, &e, sizeof e);
            answer->Size = sizeof e;
            answer->Items = 1;
            answer->length = static_cast<int32_t>(UFM_ANSWER_LENGTH + sizeof e + 1);
        }
        if ((request.lfktindex == UFM_FKT_VERIFY || request.lfktindex == UFM_FKT_NOTIFY) && rc == 0) {
            memcpy(answer->Data, "testhost", 9);
            answer->Size = 8;
            answer->length = UFM_ANSWER_LENGTH + 9;
        }
        if (requests.answer(answer) != 0) return 6;
    }
}
