// Vexline bodies mapped onto local fields: the first byte chooses the message
// type, the format (element or built-in) and the identity, the rest is the
// body. The result is 0 or a mapping error; the text stays within 28000 bytes
// and every local text field keeps its terminator.
#include <cstdlib>
#include <cstring>

#include "fuzzsupport.h"
#include "qvattach/bzvmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static BzvMessage m(nullptr, "FUZZ");
    const uint8_t how = data[0];
    ++data, --size;
    if (size > BZV_DATA_CAPACITY) size = BZV_DATA_CAPACITY;
    m.Reset();
    static const int32_t types[] = {QVMT_REQUEST, QVMT_DATAGRAM, QVMT_REPLY, QVMT_REPORT};
    QVMD& md = m.md(0);
    md.MsgType = types[how & 3];
    memcpy(md.Format, (how & 4) ? QVFMT_STRING : "CNVFMT  ", 8);
    md.ApplIdentityData[0] = "PWU"[(how >> 3) % 3];
    md.Feedback = (how & 0x20) ? 2053 : 0;
    memcpy(m.buffer(BZV_BUF_DATA).data, data, size);
    m.buffer(BZV_BUF_DATA).length = static_cast<uint32_t>(size);
    const bool request = md.MsgType == QVMT_REQUEST || md.MsgType == QVMT_DATAGRAM;
    const int rc = request ? m.MapInbound("LINK", false, (how & 0x40) != 0) : m.MapReply(nullptr);
    if (rc != 0 && rc != BZV_MAP_LAYOUT && rc != BZV_MAP_NAME && rc != BZV_MAP_TOO_LONG) std::abort();
    if (rc == 0 && m.buffer(BZV_BUF_TACT_DATA).length > BZV_MAX_TEXT) std::abort();
    BzvLocalFields& f = m.fields();
    if (f.msgok[8] || f.msgack[127] || f.msgroute[19] || f.msgcmnt[1999] || f.mac[127] || f.pac[127]) std::abort();
    zibol::fuzz::use(m.buffer(BZV_BUF_TACT).length);
    return 0;
}
