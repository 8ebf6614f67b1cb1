// The request names of the traces and the initialisation of a requester's
// communication area.
#include "qmanager/qmgtbuf.h"

#include <unistd.h>

#include <cstring>

// The result is a string literal for every input, so callers must not free it, and an unlisted
// code still yields printable text and not null.
const char* q_request_name(uint16_t request) {
    switch (request) {
        case QMGT_ATTACH: return "QMGT_ATTACH";
        case QMGT_DETACH: return "QMGT_DETACH";
        case QMGT_READ: return "QMGT_READ";
        case QMGT_READNEXT: return "QMGT_READNEXT";
        case QMGT_READPREVIOUS: return "QMGT_READPREVIOUS";
        case QMGT_GET: return "QMGT_GET";
        case QMGT_GETNEXT: return "QMGT_GETNEXT";
        case QMGT_GETPREVIOUS: return "QMGT_GETPREVIOUS";
        case QMGT_PUT: return "QMGT_PUT";
        case QMGT_MPUT: return "QMGT_MPUT";
        case QMGT_ROUTE: return "QMGT_ROUTE";
        case QMGT_UPDATE: return "QMGT_UPDATE";
        case QMGT_DELETE: return "QMGT_DELETE";
        case QMGT_FREE: return "QMGT_FREE";
        case QMGT_STATUS: return "QMGT_STATUS";
        case QMGT_GETMRN: return "QMGT_GETMRN";
        default: return "QMGT_UNKNOWN";
    }
}

void qmgt_init_ca(QMGTCA& ca, const char* requester) {
    // Clearing comes first because the later steps rely on it: the copy into requester stops one
    // byte short of the field, so the zero left here terminates a name that fills it. With a null
    // requester the name stays empty.
    std::memset(&ca, 0, sizeof ca);
    std::memcpy(ca.id, "QMGTCA", 6);
    ca.ca_length = QMGT_CA_LENGTH;
    ca.pid = static_cast<int32_t>(getpid());
    if (requester) std::strncpy(ca.requester, requester, sizeof ca.requester - 1);
}
