// The exports of the client message API that a message server calls. Every
// export returns 0 when done or a code of clmsgapi/mcacodes.h; a failure the
// client is to see is the process's last message (QRXLogGetLastMsg(1)).
#pragma once

#include <cstdint>

#include "clmsgapi/mcalists.h"

extern "C" {

// Prepares the server process: the database instance (800 when it cannot be
// set), the control and message databases (the connect's code) and the
// attachment to queue management (9999).
int32_t MCAInitServer();

// Detaches from queue management and disconnects the databases; returns 0.
int32_t MCATermServer();

// The system state: 0 up, 351 starting, 352 stopping, 350 idle or when the
// daemon does not answer.
int32_t MCACheckServer();

// Attaches the process to queue management as "C" and seven digits of its
// process id; 9999 when already attached or when the attachment fails.
int32_t MCAAttachQM();

// Releases every locked message, frees every handle and detaches; 31 when not
// attached. The process is detached even when a release fails (9999 then).
int32_t MCADetachQM();

// Frees a message body or a user exit's output that the library handed out.
int32_t MCAFreeString(char* pszString);

// Frees a queue name list that the message server built through the message
// processing library, element by element.
int32_t MCAFreeQueues(McaQueueName* pQueues);
}
