// The client side of the format process protocol. The two pipe handles are
// opened on first use and kept; after a failed write or read (the format
// process has ended, or was started again with new pipes) they are closed, so
// that the next request opens the pipes of the running format process.
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "mpfrmttr/fmtpipe.h"
#include "msgpipes/msgpipes.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "MPFRMTTR";
enum : int { MSG_READ_FAILED = 4100, MSG_WRITE_FAILED = 4101, MSG_OPEN_FAILED = 4102 };

void* inputPipe = nullptr;
void* outputPipe = nullptr;

void pipeTrace(long rc, int number, const char* function) {
    QRXLog(kComponent, rc, pipelib_reason, "msgcatplug", number, QRX_LOG_TRACE, 1, kModule, function, "", __FILE__,
           __LINE__, nullptr, static_cast<int>(rc));
}

void closeBoth(void** input, void** output) {
    if (*input) close_msg_pipe(input);
    if (*output) close_msg_pipe(output);
}

}  // namespace

bool FmtAnswerSound(const FmtAnswer& a) {
    const int32_t received = a.length;
    if (received < FMT_ANSWER_FIXED || received > FMT_ANSWER_CAPACITY) return false;
    if (a.textLength < 0 || a.textLength > FMT_TEXT_MAX) return false;
    if (a.textLength > received - FMT_ANSWER_FIXED) return false;
    return a.text[a.textLength] == '\0';
}

long QrxOpenProcCom(void** input, void** output) {
    QRXFuncTrace ft(kComponent, "QrxOpenProcCom", __FILE__, __LINE__);
    if (*input && *output) return 0;
    closeBoth(input, output);
    char inName[] = "FMSGINPUT", outName[] = "FMSGOUTPUT";
    long rc = open_msg_pipe(inName, input);
    if (rc != 0) {
        pipeTrace(rc, MSG_OPEN_FAILED, "QrxOpenProcCom");
        closeBoth(input, output);
        return rc;
    }
    rc = open_msg_pipe(outName, output);
    if (rc != 0) {
        pipeTrace(rc, MSG_OPEN_FAILED, "QrxOpenProcCom");
        closeBoth(input, output);
        return rc;
    }
    return 0;
}

long HandlePipe(FmtRequest* request, FmtAnswer* answer) {
    QRXFuncTrace ft(kComponent, "HandlePipe", __FILE__, __LINE__);
    long rc = QrxOpenProcCom(&inputPipe, &outputPipe);
    if (rc != 0) return rc;
    request->length = FMT_REQUEST_LENGTH;
    rc = write_msg_pipe(reinterpret_cast<Mesg*>(request), &inputPipe);
    if (rc != 0) {
        pipeTrace(rc, MSG_WRITE_FAILED, "HandlePipe");
        closeBoth(&inputPipe, &outputPipe);
        return rc;
    }
    answer->type = request->type;
    answer->length = FMT_ANSWER_CAPACITY;
    rc = read_msg_pipe(reinterpret_cast<Mesg*>(answer), &outputPipe, QRXD_READ_WAIT, QRXD_READ_BY_TYPE);
    if (rc == 0 && !FmtAnswerSound(*answer)) rc = 8;
    if (rc != 0) {
        pipeTrace(rc, MSG_READ_FAILED, "HandlePipe");
        closeBoth(&inputPipe, &outputPipe);
        return rc;
    }
    return answer->result;
}
