// Test helper: writes log server records straight into the log server's queue,
// all of them back to back, then collects the replies of those that await one.
// Each record gets its own request id (1, 2, ...).
//
//   stop | savelog | custopen | custcommit | custrollback
//   userlog INDEX USER TEXT                 user log record
//   cust FUNCTION TEXT                      customization log row
//   raw TYPE                                a bare header of that type
//
// Lines: "sent N", then "reply ID rc=RC code=C" per reply in the order they
// come, "noreply" when one did not come within 30 s.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../zarurec.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    std::vector<std::vector<char>> records;
    int awaited = 0;
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        auto arg = [&](int k) { return std::string(i + k < argc ? argv[i + k] : ""); };
        if (cmd == "stop" || cmd == "savelog") {
            records.push_back(zarurec::plain(cmd == "stop" ? ZARU_STOP : ZARU_SAVE_LOG));
            continue;
        }
        ++awaited;
        if (cmd == "custopen") {
            records.push_back(zarurec::plain(ZARU_CUST_OPEN));
        } else if (cmd == "custcommit") {
            records.push_back(zarurec::plain(ZARU_CUST_COMMIT));
        } else if (cmd == "custrollback") {
            records.push_back(zarurec::plain(ZARU_CUST_ROLLBACK));
        } else if (cmd == "userlog") {
            records.push_back(zarurec::userLog(atoi(arg(1).c_str()), arg(2), arg(3)));
            i += 3;
        } else if (cmd == "cust") {
            records.push_back(zarurec::custWrite(arg(1), arg(2)));
            i += 2;
        } else if (cmd == "raw") {
            records.push_back(zarurec::plain(static_cast<uint8_t>(atoi(arg(1).c_str()))));
            i += 1;
        } else {
            fprintf(stderr, "zarufeed: unknown command %s\n", cmd.c_str());
            return 2;
        }
    }

    if (QRXDOpen() != 0) {
        printf("no daemon %d\n", qrxdapi_reason);
        return 1;
    }
    char name[QRXD_RETURN_STRING_SIZE] = "";
    QRXOSMessageQueue queue;
    if (QRXDGetName("LOG_PIPE_FILE", name, 0, nullptr) != 0 || PumOpenQueue(name, &queue) != 0) {
        printf("no queue\n");
        return 1;
    }
    QRXOSMessageQueue* replies = nullptr;
    if (GetZaruRetQueue(&replies, 'U') != 0) {
        printf("no return queue\n");
        return 1;
    }
    int32_t id = 0;
    for (auto& record : records) {
        zarurec::header(record).requestId = ++id;
        if (PumWriteQueue(&queue, record.data(), static_cast<long>(record.size())) != 0) {
            printf("send failed %d\n", id);
            return 1;
        }
    }
    printf("sent %zu\n", records.size());
    fflush(stdout);
    for (int k = 0; k < awaited; ++k) {
        ZaruReply reply{};
        long type = getpid();
        long n = replies->msgrcv(&reply, sizeof reply, type, 0, 30000);
        if (n < static_cast<long>(sizeof reply))
            printf("noreply\n");
        else
            printf("reply %d rc=%d code=%c\n", reply.requestId, reply.rc, reply.replyCode);
        fflush(stdout);
    }
    return 0;
}
