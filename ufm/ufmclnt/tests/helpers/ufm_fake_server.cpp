// A stand-in UFM process for tests: creates the request socket, prints
// "ready", and answers each request (in arrival order) on its client's
// connection with the request's type and index.
// Usage: ufm_fake_server <users> [option...]
//   rc=N         answer function 19 with lRc N (and no count)
//   rcK=N        answer function K with lRc N (default 0)
//   listK=N      function K answers a list of N entries (18 user-list records
//                "user<i>", 20 client queue records "QUEUE<i>" with right 100+i,
//                4 and 14 packed names "QUEUE<i>", 15 and 25 9-byte slots, 24 a
//                text of N characters "x"); a buffer smaller than the list gets
//                -203 with the size and count needed
//   host=TEXT    host address of the answers to 1 and 2 (default "testhost")
//   lt=TEXT      logical terminal of the answer to 6 (default "LTNAME")
//   fkt=N        answer with the index N in place of the request's
//   echo         function 19 answers Items = the request's message type
//   vanish       end after reading the first request, without answering
//   signon=NAME  sign on to the daemon first
// Each request read is printed as "REQ type=%d length=%d fkt=%d user=%s" and
// "ARG var1=%d var2=%d sz1=<%s> sz2=<%s>" (bytes below 32 as \xNN).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "daemnapi/daemnapi.h"
#include "ufmclnt/ufmproto.h"
#include "ufmclnt/ufmsocket.h"

namespace {

std::string shown(const char* text, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < width && text[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The data and the entry size of a list of n entries for index.
std::string listData(int index, int n, int* items) {
    std::string data;
    *items = n;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "QUEUE%d", i);
        if (index == UFM_FKT_GET_USER_LIST) {
            UFMUserListEntry e{};
            std::snprintf(e.user, sizeof e.user, "user%d", i % 1000);
            std::snprintf(e.hostaddr, sizeof e.hostaddr, "host%d", i % 1000);
            e.kind = UFM_LOGON_WORKSTATION;
            e.ppid = 1000 + i;
            e.programs = i;
            data.append(reinterpret_cast<const char*>(&e), sizeof e);
        } else if (index == UFM_FKT_QUERY_CLIENT_QUEUES) {
            UFMClientQueue q{};
            CopyFixedText(q.queue, sizeof q.queue, name);
            q.right = 100 + i;
            data.append(reinterpret_cast<const char*>(&q), sizeof q);
        } else if (index == UFM_FKT_GET_QUEUE_LIST_ASC || index == UFM_FKT_QUERY_RIGHT_QUEUES) {
            char slot[UFM_QUEUE_SLOT] = {};
            CopyFixedText(slot, sizeof slot, name);
            data.append(slot, sizeof slot);
        } else if (index == UFM_FKT_QUERY_MESSAGE_TYPES) {
            data.assign(static_cast<std::size_t>(n), 'x');
            data += '\0';
            *items = 1;
            break;
        } else {
            data += name;
            data += '\0';
        }
    }
    return data;
}

// The buffer size the request states.
int32_t bufferSize(const umprcinp& r) {
    switch (r.lfktindex) {
    case UFM_FKT_GET_QUEUE_LIST:
    case UFM_FKT_GET_QUEUE_LIST_ASC:
        return r.lvar2;
    default:
        return r.lvar1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ufm_fake_server <users> [option...]\n");
        return 2;
    }
    int users = std::atoi(argv[1]);
    std::map<int, int32_t> rcs;
    std::map<int, int> lists;
    std::string host = "testhost", lt = "LTNAME", signonName;
    bool vanish = false, echo = false;
    int fkt = -1;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "rc") rcs[UFM_FKT_GET_NUMBER_OF_USERS] = std::atoi(value.c_str());
        else if (key.rfind("rc", 0) == 0) rcs[std::atoi(key.c_str() + 2)] = std::atoi(value.c_str());
        else if (key.rfind("list", 0) == 0) lists[std::atoi(key.c_str() + 4)] = std::atoi(value.c_str());
        else if (key == "host") host = value;
        else if (key == "lt") lt = value;
        else if (key == "fkt") fkt = std::atoi(value.c_str());
        else if (key == "echo") echo = true;
        else if (key == "vanish") vanish = true;
        else if (key == "signon") signonName = value;
    }
    if (QRXDOpen() != 0) {
        std::printf("QRXDOpen failed %d\n", qrxdapi_reason);
        return 3;
    }
    if (!signonName.empty() && QRXDSignon(signonName.c_str()) != 0) {
        std::printf("QRXDSignon failed %d\n", qrxdapi_reason);
        return 3;
    }
    UFMRequestSocket requests;
    if (requests.create(QRXDQueryText(QRXD_QU_USERGROUP)) != 0) {
        std::printf("create failed %d\n", requests.error());
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        umprcinp request;
        UFMSender sender;
        long got = requests.next(&request, &sender);
        if (got == UFMRequestSocket::DROPPED) continue;
        if (got != UFMRequestSocket::RECEIVED) {
            std::printf("read failed %d\n", requests.error());
            return 5;
        }
        std::printf("REQ type=%d length=%d fkt=%d user=%.8s\n", request.lpid, request.length, request.lfktindex,
                    request.pszUserId);
        std::printf("ARG var1=%d var2=%d sz1=<%s> sz2=<%s>\n", request.lvar1, request.lvar2,
                    shown(request.szvar1, sizeof request.szvar1).c_str(),
                    shown(request.szvar2, sizeof request.szvar2).c_str());
        std::fflush(stdout);
        if (vanish) return 0;

        int index = request.lfktindex;
        std::string data;
        int32_t size = 0, items = 0;
        int32_t rc = rcs.count(index) ? rcs[index] : 0;
        if (index == UFM_FKT_GET_NUMBER_OF_USERS && rc == 0) items = echo ? request.lpid : users;
        if ((index == UFM_FKT_VERIFY || index == UFM_FKT_NOTIFY) && (rc == 0 || rc == UFM_RC_OTHER_SESSION)) {
            data.assign(UFM_HOSTADDR_DATA, '\0');
            std::memcpy(data.data(), host.data(), std::min<std::size_t>(host.size(), UFM_HOSTADDR_DATA - 1));
            size = UFM_HOSTADDR_DATA;
        }
        if (index == UFM_FKT_GET_LT && rc == 0) {
            data = lt.substr(0, UFM_LT_SIZE - 1);
            data.resize(UFM_LT_SIZE, '\0');
            size = UFM_LT_SIZE;
        }
        if (lists.count(index) && rc == 0) {
            data = listData(index, lists[index], &items);
            size = static_cast<int32_t>(data.size());
            if (size > bufferSize(request)) {
                rc = UFM_RC_BUFFER_TOO_SMALL;
                data.clear();
            }
        }
        std::vector<char> bytes(UFMAnswerBytes(data.size()), '\0');
        auto* answer = reinterpret_cast<umprcout*>(bytes.data());
        answer->lpid = request.lpid;
        answer->length = static_cast<int32_t>(UFM_ANSWER_LENGTH + data.size());
        answer->lRc = rc;
        answer->Fkt = fkt >= 0 ? fkt : index;
        answer->Size = size;
        answer->Items = items;
        std::memcpy(answer->Data, data.data(), data.size());
        if (int err = requests.answer(answer); err != 0) {
            std::printf("write failed %d\n", err);
            return 6;
        }
        if (index == UFM_FKT_TERMINATE) return 0;
    }
}
