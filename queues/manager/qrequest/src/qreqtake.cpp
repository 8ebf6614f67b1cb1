// The intake of one request buffer.
#include "qreqtake.h"

#include <cstring>

namespace {

// N is deduced from the array itself, so a pointer does not compile here; for a char[9] field the
// 0 goes to index 8, and shorter text stays as it is.
template <size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

}  // namespace

void q_take_request(QMGTBUF* buf, const char* requester) {
    terminate(buf->queues);
    terminate(buf->qmgtca.id);
    // The copy below stops one byte short of the width, so this clearing is what ends a name that
    // fills the field.
    std::memset(buf->qmgtca.requester, 0, sizeof buf->qmgtca.requester);
    std::strncpy(buf->qmgtca.requester, requester, sizeof buf->qmgtca.requester - 1);
    terminate(buf->qmgtstat.queue);
    terminate(buf->queuetime);
    terminate(buf->mrn);
    terminate(buf->key1);
    terminate(buf->key2);
    terminate(buf->key3);
    terminate(buf->queue);
    terminate(buf->tid);
    terminate(buf->createtime);
    terminate(buf->sent);
    terminate(buf->truid);
    terminate(buf->trfun);
    terminate(buf->trerr);
    terminate(buf->trdat);
    terminate(buf->trtim);
    terminate(buf->ok);
    terminate(buf->ack);
    terminate(buf->route);
    terminate(buf->comment);
    terminate(buf->txt1);
    terminate(buf->txt2);
    terminate(buf->txt3);
    terminate(buf->txt4);
    terminate(buf->txt5);
    terminate(buf->text);
}

// The dispatcher also clears tid for these requests when the caller is restricted, so a new
// request that stores text needs its place here for both.
bool q_request_stores_text(uint16_t request) {
    return request == QMGT_PUT || request == QMGT_MPUT || request == QMGT_ROUTE || request == QMGT_UPDATE;
}
