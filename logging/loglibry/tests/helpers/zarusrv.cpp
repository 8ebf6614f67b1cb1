// Test helper: a stand-in log server built on the library's server-side queue
// functions. It creates the return queue and the log server queue through the
// daemon's names, prints one line per record and replies as the log server
// does: type 11 (unknown to it) with 8 "O", stop and save requests not at all,
// every other record with 0 "T".
// Usage: zarusrv [full] [signon NAME] [holdreply FIFO]   ("full": fills its own
// queue and never reads it; "signon": signs on to a real daemon as NAME, which
// registers the queues only for a signed-on owner; "holdreply": the reply of
// the first user log record waits until a byte can be read from FIFO)
// Lines: "ready", then "REC type=T length=N lengthfield=S origin=S pid=P
// program=S function=S extra=..." per record.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    bool full = argc > 1 && strcmp(argv[1], "full") == 0;
    const char* holdFifo = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "holdreply") == 0) holdFifo = argv[i + 1];
    if (QRXDOpen() != 0) {
        printf("no daemon %d\n", qrxdapi_reason);
        return 1;
    }
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "signon") == 0 && QRXDSignon(argv[i + 1]) != 0) {
            printf("no signon %d\n", qrxdapi_reason);
            return 1;
        }
    QRXOSMessageQueue* returnQueue = nullptr;
    if (GetZaruRetQueue(&returnQueue, 'C') != 0) {
        printf("no return queue\n");
        return 1;
    }
    char name[QRXD_RETURN_STRING_SIZE] = "";
    QRXOSMessageQueue queue;
    if (QRXDGetName("LOG_PIPE_FILE", name, 3, nullptr) != 0 || PumCreateQueue(name, 0x40000, &queue) != 0) {
        printf("no queue\n");
        return 1;
    }
    if (full) {
        char filler[16] = {};
        int n = 0;
        while (PumWriteQueue(&queue, filler, sizeof(filler)) == 0) ++n;
        printf("filled %d\n", n);
    }
    printf("ready\n");
    fflush(stdout);
    if (full) {
        while (true) pause();
    }
    std::vector<char> buffer(65536);
    while (true) {
        long length = 0;
        int rc = PumReadQueue(&queue, buffer.data(), static_cast<long>(buffer.size()), &length, 1);
        if (rc == 1) continue;
        if (rc != 0) {
            printf("read failed %d\n", rc);
            return 1;
        }
        const auto* record = reinterpret_cast<const ZaruRecord*>(buffer.data());
        const QRXLogHeader& h = record->header;
        std::string extra;
        if (h.kind == ZARU_USER_LOG) {
            const auto* area = reinterpret_cast<const ZaruUserLogArea*>(record->data);
            extra = std::string("code=") + area->actionCode + " user=" + area->userId +
                    " index=" + std::to_string(area->actionIndex) +
                    " userpid=" + std::to_string(h.userLogPid) + " text=" + (record->data + sizeof(ZaruUserLogArea));
        } else if (h.kind == ZARU_MESSAGE_LOG) {
            uint16_t textLength;
            memcpy(&textLength, record->data + ZARU_MSGLOG_LENGTH_OFFSET, 2);
            extra = "flag=" + std::to_string(static_cast<int>(h.function[0])) +
                    " textlength=" + std::to_string(textLength) + " kindbyte=" +
                    std::to_string(static_cast<int>(record->data[238])) + " msgid=" +
                    std::string(record->data + 29, 16);
        } else if (h.kind == ZARU_INCREMENT_COUNTER) {
            extra = "counter=" + std::to_string(static_cast<int>(h.program[0]));
        } else if (h.kind == ZARU_CUST_WRITE) {
            extra = "textlength=" + std::to_string(strlen(record->data)) +
                    " nul=" + std::to_string(buffer[static_cast<size_t>(length) - 1] == '\0');
        }
        printf("REC type=%d length=%ld lengthfield=%s origin=%s pid=%d program=%s function=%s %s\n", h.kind, length,
               h.length, h.origin, h.pid, h.kind == ZARU_INCREMENT_COUNTER ? "" : h.program,
               h.kind == ZARU_MESSAGE_LOG ? "" : h.function, extra.c_str());
        fflush(stdout);
        if (h.kind == ZARU_STOP || h.kind == ZARU_SAVE_LOG) continue;
        if (holdFifo != nullptr && h.kind == ZARU_USER_LOG) {
            int fd = open(holdFifo, O_RDONLY);
            char byte = 0;
            const bool released = fd >= 0 && read(fd, &byte, 1) == 1;
            if (fd >= 0) close(fd);
            printf("released %d\n", released ? 1 : 0);
            fflush(stdout);
            holdFifo = nullptr;
        }
        if (h.kind == ZARU_INCREMENT_COUNTER)
            ZaruPutReturnCode(returnQueue, h.pid, h.requestId, 8, ZARU_REPLY_UNKNOWN);
        else
            ZaruPutReturnCode(returnQueue, h.pid, h.requestId, 0, ZARU_REPLY_DATABASE);
    }
}
