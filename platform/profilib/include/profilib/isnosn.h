// The SWIFT sequence numbers of a queue request buffer: the input or output
// sequence number of the basic header copied into a key field.
#pragma once

#include "profilib/qmgtbuf.h"

// When buffer's message text begins with "{1:", copies the 6-character
// sequence number of its basic header (positions 22 to 27) into key1 for an
// input message ("{2:I") or into key2 for an output message ("{2:O"). The
// headers are checked first unless caller begins with "API": 8 (and nothing
// changed) when the check fails. 0 otherwise.
long fill_isn_osn(QMGTBUF* buffer, char* caller);
