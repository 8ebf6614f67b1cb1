// The exports of the client message API that a message server calls. Every
// export returns 0 when done or a code of clmsgapi/mcacodes.h; a failure the
// client is to see is the process's last message (QRXLogGetLastMsg(1)).
#pragma once

#include <cstdint>

#include "clmsgapi/mcalists.h"

extern "C" {

// Attaches the process to queue management as "C" and seven digits of its
// process id; 9999 when already attached or when the attachment fails.
int32_t MCAAttachQM();

// Releases every locked message, frees every handle and detaches; 31 when not
// attached. The process is detached even when a release fails (9999 then).
int32_t MCADetachQM();
}
