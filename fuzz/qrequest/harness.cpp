// The request processor's intake of one request buffer from the requester's
// pipe: the input is the buffer (a shorter one is padded with zeros). The
// harness checks that afterwards every text field ends within its width, that
// the communication area names the processor's own requester, and that a
// request storing a text longer than the longest message text is refused.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzzsupport.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmgtbuf.h"
#include "qreqtake.h"

namespace {

template <size_t N>
void mustEnd(const char (&field)[N]) {
    if (strnlen(field, N) >= N) std::abort();
    zibol::fuzz::use(strnlen(field, N));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();  // the refusal's trace goes to the private log folder
    auto buf = std::make_unique<QMGTBUF>();
    std::memcpy(buf.get(), data, size < sizeof(QMGTBUF) ? size : sizeof(QMGTBUF));
    q_take_request(buf.get(), "R1");
    const QMGTBUF& b = *buf;
    mustEnd(b.queues);
    mustEnd(b.qmgtca.id);
    mustEnd(b.qmgtca.requester);
    mustEnd(b.qmgtstat.queue);
    mustEnd(b.queuetime);
    mustEnd(b.mrn);
    mustEnd(b.key1);
    mustEnd(b.key2);
    mustEnd(b.key3);
    mustEnd(b.queue);
    mustEnd(b.tid);
    mustEnd(b.createtime);
    mustEnd(b.sent);
    mustEnd(b.truid);
    mustEnd(b.trfun);
    mustEnd(b.trerr);
    mustEnd(b.trdat);
    mustEnd(b.trtim);
    mustEnd(b.ok);
    mustEnd(b.ack);
    mustEnd(b.route);
    mustEnd(b.comment);
    mustEnd(b.txt1);
    mustEnd(b.txt2);
    mustEnd(b.txt3);
    mustEnd(b.txt4);
    mustEnd(b.txt5);
    mustEnd(b.text);
    if (std::strcmp(b.qmgtca.requester, "R1") != 0) std::abort();
    if (q_request_stores_text(b.request)) {
        const bool tooLong = b.length > QMGT_MAX_TEXT;
        const int32_t rc = q_chk_text_length(buf.get());
        if (tooLong != (rc == QMGT_RC_ERROR) || (tooLong && buf->qmgtca.reason != QMGT_RS_TEXT_TOO_LONG)) std::abort();
    }
    return 0;
}
