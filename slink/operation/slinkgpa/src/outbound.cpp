// The FIN message traffic of the open LTs: the messages of the send queues
// toward the engine, and the messages and answers of the network. Not taken
// yet: the send cycle has only its control records, and what the network
// sends is traced and dropped.
#include "gpa.h"
#include "usereqs/trace.h"

bool gpaMessageCycle() { return false; }

void gpaPdu(fjkdint_s* r) {
    int length = r->data_len - 4;
    if (length < 0) length = 0;
    if (length > 512) length = 512;
    fjkntrac("DGPA", "INF", '1', 1, 0, "network pdu", r->data, static_cast<uint16_t>(length));
}
