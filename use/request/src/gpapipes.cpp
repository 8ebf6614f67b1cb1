// The message process's side of the GPA command and return pipes.
#include "pipeenvelope.h"
#include "usereqs/osipipes.h"

int read_gpa_cmd(fjkdint_s* record, QRXDOSMessageQueue* cmdPipe) {
    return usereqs_internal::readPipe(cmdPipe, record, FJK_DINT_SIZE, true);
}

int read_gpa_cmd_wait(fjkdint_s* record, QRXDOSMessageQueue* cmdPipe, long waitMs) {
    return usereqs_internal::readPipe(cmdPipe, record, FJK_DINT_SIZE, true, waitMs);
}

int write_gpa_ret(fjkdint_s* record, QRXDOSMessageQueue* retPipe) {
    return usereqs_internal::writePipe(retPipe, record, FJK_DINT_SIZE, false);
}
