// The read and write steps shared by the OSI and GPA pipe functions;
// commandRecord masks the command fields of the GPA command pipe in traces;
// a read waits up to waitMs for a record to come (0: not at all).
#pragma once

#include "usereqs/osipipes.h"

namespace usereqs_internal {

int readPipe(QRXDOSMessageQueue* pipe, fjkdint_s* record, long maxLength, bool commandRecord, long waitMs = 0);
int writePipe(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length, bool commandRecord);

}  // namespace usereqs_internal
