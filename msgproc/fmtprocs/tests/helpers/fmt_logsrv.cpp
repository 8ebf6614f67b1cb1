// Test helper: a log server stand-in for an instance run by the real daemon,
// which starts it from its start list. It signs on under the name given,
// creates the log server's queues through the daemon's names, reports ready and
// appends one line per user-log record to FILE, answering each record as the
// log server does.
// Usage: fmt_logsrv NAME FILE. Lines: "USERLOG program=P function=F index=N
// code=C user=U text=T".
#include <cstdio>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "loglibry/zaru.h"
#include "osfacet/msgqueue.h"

int main(int argc, char** argv) {
    if (argc < 3 || QRXDOpen() != 0 || QRXDSignon(argv[1]) != 0) {
        std::printf("no daemon %d\n", qrxdapi_reason);
        return 1;
    }
    QRXOSMessageQueue* returnQueue = nullptr;
    char name[QRXD_RETURN_STRING_SIZE] = "";
    QRXOSMessageQueue queue;
    if (GetZaruRetQueue(&returnQueue, 'C') != 0 || QRXDGetName("LOG_PIPE_FILE", name, 3, nullptr) != 0 ||
        PumCreateQueue(name, 0x40000, &queue) != 0) {
        std::printf("no queues\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "a");
    if (!out) return 1;
    QRXDSendReady();
    std::vector<char> buffer(65536);
    while (true) {
        long length = 0;
        int rc = PumReadQueue(&queue, buffer.data(), static_cast<long>(buffer.size()), &length, 1);
        if (rc == 1) continue;
        if (rc != 0) return 1;
        const auto* record = reinterpret_cast<const ZaruRecord*>(buffer.data());
        const QRXLogHeader& h = record->header;
        if (h.kind == ZARU_USER_LOG) {
            const auto* area = reinterpret_cast<const ZaruUserLogArea*>(record->data);
            std::fprintf(out, "USERLOG program=%.15s function=%.25s index=%d code=%.2s user=%.8s text=%s\n", h.program,
                        h.function, area->actionIndex, area->actionCode, area->userId,
                        record->data + sizeof(ZaruUserLogArea));
            std::fflush(out);
        }
        if (h.kind == ZARU_STOP || h.kind == ZARU_SAVE_LOG) continue;
        ZaruPutReturnCode(returnQueue, h.pid, h.requestId, 0, ZARU_REPLY_DATABASE);
    }
}
