// The GPA pipe functions of the operating GUI. A record travels behind a
// 4-byte length word that counts itself, so a whole-record message carries the
// record's first 11143 bytes.
#include "slinkcmd/slinkcmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "dmnobjts/osfuncs.h"
#include "loglibry/loglibry.h"
#include "msgpipes/msgpipes.h"

namespace {

// A receive that never ends would freeze the GUI when no answer comes.
constexpr long kReceiveWaitMs = 1000;
// How long a command waits for the sender gate of a message process that is
// starting.
constexpr long kGateWaitMs = 10000;

char cmdName[128];
char retName[128];

void traceError(const char* function, const char* text) {
    QRXProgTrace("SLINK", 1, "slinkcmd", function, "", 0, 0, __FILE__, __LINE__, text);
}

bool resolve(const char* alias, char* name, const char* function, const char* format) {
    std::memset(name, 0, 128);
    const unsigned short rc = QRXDGetName(alias, name, 0, "");
    if (rc == 0) return true;
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<long>(rc), static_cast<long>(qrxdapi_reason), alias);
    traceError(function, text);
    return false;
}

bool openQueue(void** handle, char* name, long flags, const char* function, const char* format) {
    if (!*handle && QRXOSCreateMsgQueue(handle) != 0) return false;
    const long rc = QRXOSMsgGet(*handle, name, flags);
    if (rc == 0) return true;
    char text[256];
    std::snprintf(text, sizeof text, format, rc, name);
    traceError(function, text);
    return false;
}

int attachOne(const char* alias, char* name, void** handle) {
    if (resolve(alias, name, "fncCreateMsgPipe", "ERROR calling function QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s") &&
        openQueue(handle, name, 0x3B0, "fncCreateMsgPipe", "ERROR calling function msgget(); errno=%ld, queuename=%s"))
        return 0;
    if (resolve(alias, name, "fncOpenMsgPipe", "ERROR calling function QRXDGetName(), rc=%ld, rs=%ld, ALIAS=%s") &&
        openQueue(handle, name, 0, "fncOpenMsgPipe", "ERROR calling function msgget(), errno=%ld, queuename=%s"))
        return 0;
    return 8;
}

int sendWhole(fjkdint_s* record, void** handle) {
    char* envelope = static_cast<char*>(std::calloc(1, FJK_PIPE_ENVELOPE));
    if (!envelope) return 8;
    const int32_t type = FJK_PIPE_MSG_TYPE;
    const int32_t length = FJK_DINT_SIZE;
    std::memcpy(envelope, &type, 4);
    std::memcpy(envelope + 4, &length, 4);
    std::memcpy(envelope + 8, record, FJK_DINT_SIZE);
    const long rc = QRXOSMsgSnd(handle ? *handle : nullptr, reinterpret_cast<Mesg*>(envelope), FJK_DINT_SIZE, 0);
    std::free(envelope);
    return static_cast<int>(rc);
}

}  // namespace

int attach_umodpipes(void** cmd, void** ret) {
    if (!cmd || !ret) return 8;
    if (attachOne("GPA_CMD_PIPE", cmdName, cmd) != 0) return 8;
    return attachOne("GPA_RET_PIPE", retName, ret);
}

int detach_gpapipes(void** cmd, void** ret) {
    if (close_msg_pipe(cmd) != 0) return 8;
    return close_msg_pipe(ret) != 0 ? 8 : 0;
}

// The message process takes a command only from a sender the kernel proves:
// the proof goes ahead of the record (see sendergate.h). A message process
// just started may not have made its gate yet.
int write_gpa_cmd(fjkdint_s* record, void** cmd) {
    if (int err = QrxdSendRecordProof(cmdName, record, FJK_PIPE_CARRIED, kGateWaitMs); err != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "ERROR sending the sender proof of the command, errno=%d", err);
        traceError("write_gpa_cmd", text);
    }
    return sendWhole(record, cmd);
}

int write_gpa_ret(fjkdint_s* record, void** pipe) { return sendWhole(record, pipe); }

int read_gpa_ret(fjkdint_s* record, void** ret) {
    char* envelope = static_cast<char*>(std::calloc(1, FJK_PIPE_ENVELOPE));
    if (!envelope) return 4;
    const int32_t type = FJK_PIPE_MSG_TYPE;
    const int32_t length = FJK_DINT_SIZE;
    std::memcpy(envelope, &type, 4);
    std::memcpy(envelope + 4, &length, 4);
    const long n = QRXOSMsgRcvWait(ret ? *ret : nullptr, reinterpret_cast<Mesg*>(envelope), FJK_DINT_SIZE, 0, 0,
                                   kReceiveWaitMs);
    if (n > 4) std::memcpy(record, envelope + 8, static_cast<size_t>(n - 4));
    std::free(envelope);
    return n > 0 ? 0 : 4;
}

int qflush(void** pipe) { return static_cast<int>(QRXOSMsgFlush(pipe ? *pipe : nullptr)); }
