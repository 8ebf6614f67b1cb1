// The daemon API's reading of replies: the harness holds the daemon's two
// queues; the input is a call selector byte, then up to 8 reply records (each
// after a 16-bit little-endian length, the record without its type word), which
// are queued for this process before the API call runs. Waits are cut to 1 ms.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "daemnapi/daemnapi.h"
#include "fuzzsupport.h"

namespace {

QRXOSMessageQueue commands, replies;

unsigned long shortWait(unsigned long) { return 1; }

void call(uint8_t selector, uint8_t arg) {
    char name[QRXD_RETURN_STRING_SIZE];
    short a = 0, b = 0, c = 0;
    int pid = 0;
    switch (selector % 16) {
        case 0: QRXDGetName("FZ_ALIAS", name, arg & 3, arg & 4 ? "app" : nullptr); break;
        case 1: QRXDQuery(arg % 20 == 15 ? 16 : arg % 20, "fzproc"); break;
        case 2: QRXDQuery(15, static_cast<int>(arg)); break;
        case 3: QRXDStatus(&a); break;
        case 4: QRXDGetLogLevel(&a, &b, &c); break;
        case 5: QRXDSetLogLevel(arg % 5, 1, 1); break;
        case 6: QRXDSetValue(arg % 8, 3); break;
        case 7: QRXDSetFlag(1, 2183); break;
        case 8: QRXDKillProcess("fzproc", 0); break;
        case 9: QRXDStart(); break;
        case 10: QRXDStop(); break;
        case 11: QRXDTerm(); break;
        case 12: QRXDStartProcess("fzproc", "a b", &pid); break;
        case 13: QRXDShutdown(arg & 1); break;
        case 14: QRXDConfig(); break;
        default: QRXDClearResource("FZ_ALIAS", nullptr); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    const std::string ipc = std::getenv("QRXD_IPC_DIR");
    if (commands.msgget((ipc + "/" QRXD_CMD_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys") != 0 ||
        replies.msgget((ipc + "/" QRXD_REPLY_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys") != 0)
        std::abort();
    QRXDSetWaitHook(shortWait);
    QRXDOpen();  // its log level query finds no answer in time; the queues stay open
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    commands.flush();
    replies.flush();
    size_t at = 2;
    for (int n = 0; n < 8 && at + 2 <= size; ++n) {
        size_t length = data[at] | (data[at + 1] << 8);
        at += 2;
        if (length > size - at) length = size - at;
        std::string record(reinterpret_cast<const char*>(data + at), length);
        replies.msgsnd(getpid(), record.data(), static_cast<long>(record.size()), MSGQ_IPC_NOWAIT);
        at += length;
    }
    call(data[0], data[1]);
    return 0;
}
