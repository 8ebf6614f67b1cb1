// The read and write steps shared by the OSI and GPA pipe functions;
// commandRecord masks the command fields of the GPA command pipe in traces.
#pragma once

#include "usereqs/osipipes.h"

namespace usereqs_internal {

int readPipe(QRXDOSMessageQueue* pipe, fjkdint_s* record, long maxLength, bool commandRecord);
int writePipe(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length, bool commandRecord);

}  // namespace usereqs_internal
