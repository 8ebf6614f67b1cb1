// The security exits as a channel agent calls them, with the input as the call:
// byte 0 picks the exit (message or send/receive) and the channel type, byte 1
// the exit id and reason, bytes 2 and 3 the spare room of the agent buffer,
// bytes 4 to 7 the data length the agent claims, bytes 8 and 9 the maximum
// segment length, the rest the buffer's content. The exit goes on, switches
// itself off or closes the channel; what it sends, its partner restores.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "vexline/qv.h"

extern "C" void QVAMsgExit(QVCXP*, QVCD*, QVLONG*, QVLONG*, void*, QVLONG*, void**);
extern "C" void QVASndRcvExit(QVCXP*, QVCD*, QVLONG*, QVLONG*, void*, QVLONG*, void**);

namespace {

struct Call {
    QVCXP cxp;
    QVCD cd;
    std::vector<unsigned char> buffer;
    QVLONG dataLength = 0, agentBufferLength = 0, exitBufferLength = 0;
    void* exitBuffer = nullptr;
    ~Call() { std::free(exitBuffer); }
    void run(QVCHANNELEXIT* exit) {
        exit(&cxp, &cd, &dataLength, &agentBufferLength, buffer.empty() ? nullptr : buffer.data(), &exitBufferLength,
             &exitBuffer);
    }
    const unsigned char* result() const {
        return cxp.ExitResponse2 == QVXR2_USE_EXIT_BUFFER ? static_cast<unsigned char*>(exitBuffer) : buffer.data();
    }
    QVLONG room() const { return cxp.ExitResponse2 == QVXR2_USE_EXIT_BUFFER ? exitBufferLength : agentBufferLength; }
};

constexpr QVLONG kTypes[] = {QVCHT_SENDER, QVCHT_SERVER, QVCHT_RECEIVER, QVCHT_REQUESTER,
                             QVCHT_CLNTCONN, QVCHT_SVRCONN, QVCHT_CLUSSDR, 5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    const bool msg = (data[0] & 1) == 0;
    QVCHANNELEXIT* exit = msg ? QVAMsgExit : QVASndRcvExit;
    Call c;
    c.cd.ChannelType = kTypes[(data[0] >> 1) % 8];
    c.cxp.ExitId = 12 + data[1] % 3;
    c.cxp.ExitReason = 11 + (data[1] >> 2) % 4;
    if (data[1] & 0x80) c.cxp.ExitReason = msg ? QVXR_MSG : QVXR_XMIT;
    if (!msg && (data[1] & 0x80)) c.cxp.ExitId = c.cd.ChannelType == QVCHT_SVRCONN ? 14 : 13;
    const size_t spare = (data[2] | data[3] << 8) % 512;
    std::memcpy(&c.dataLength, data + 4, 4);
    c.cxp.MaxSegmentLength = data[8] | data[9] << 8;
    c.buffer.assign(data + 10, data + size);
    const QVLONG content = static_cast<QVLONG>(c.buffer.size());
    c.buffer.resize(c.buffer.size() + spare);
    c.agentBufferLength = static_cast<QVLONG>(c.buffer.size());
    if (data[1] & 0x40) c.dataLength = content;
    c.run(exit);
    const QVLONG r = c.cxp.ExitResponse;
    if (r != QVXCC_OK && r != QVXCC_SUPPRESS_EXIT && r != QVXCC_CLOSE_CHANNEL) std::abort();
    const bool transferred = c.cxp.ExitReason == (msg ? QVXR_MSG : QVXR_XMIT);
    if (r == QVXCC_OK && transferred && (c.dataLength < 0 || c.dataLength > c.room())) std::abort();

    // What a sending exit let through, the receiving exit restores as it was.
    const bool sent = msg ? (c.cd.ChannelType == QVCHT_SENDER || c.cd.ChannelType == QVCHT_SERVER ||
                             c.cd.ChannelType == QVCHT_CLUSSDR)
                          : c.cxp.ExitId == QVXT_CHANNEL_SEND_EXIT;
    if (r == QVXCC_OK && transferred && sent && (data[1] & 0x40)) {
        Call back;
        back.cd.ChannelType = msg ? QVCHT_RECEIVER : QVCHT_SVRCONN;
        back.cxp.ExitId = msg ? QVXT_CHANNEL_MSG_EXIT : QVXT_CHANNEL_RCV_EXIT;
        back.cxp.ExitReason = c.cxp.ExitReason;
        back.buffer.assign(c.result(), c.result() + c.dataLength);
        back.dataLength = back.agentBufferLength = c.dataLength;
        back.run(exit);
        const size_t head = msg && content >= 428 ? 375 : 0;
        if (back.cxp.ExitResponse != QVXCC_OK || back.dataLength != content ||
            (head != 0 && std::memcmp(back.buffer.data(), data + 10, head) != 0))
            std::abort();
        const size_t from = msg ? 428 : 8;
        if (static_cast<size_t>(content) > from &&
            std::memcmp(back.buffer.data() + from, data + 10 + from, content - from) != 0)
            std::abort();
        if (msg && content > 428 && back.buffer[375] != 13) std::abort();
    }
    zibol::fuzz::use(c.buffer.empty() ? 0 : c.buffer[0]);
    return 0;
}
