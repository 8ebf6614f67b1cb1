// The conversion exit as a channel agent calls it, with the input as the call:
// byte 0 the channel type, byte 1 the exit reason, bytes 2 to 7 the channel user
// data, bytes 8 to 11 the data length the agent claims, the rest the agent
// buffer (its exact size, so that a read past it is seen). The exit goes on or
// suppresses, and never changes the length.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "vexline/qv.h"

extern "C" void QVAExit(QVCXP*, QVCD*, QVLONG*, QVLONG*, void*, QVLONG*, void**);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    QVCXP cxp;
    QVCD cd;
    cd.ChannelType = data[0] % 6;
    cxp.ExitReason = 10 + data[1] % 5;
    std::memcpy(cd.MsgUserData, data + 2, 6);
    QVLONG dataLength;
    std::memcpy(&dataLength, data + 8, 4);
    std::vector<unsigned char> buffer(data + 12, data + size);
    QVLONG agentBufferLength = static_cast<QVLONG>(buffer.size());
    // A claim within the buffer most of the time, so that the conversions run.
    if (data[1] & 0x80) dataLength = agentBufferLength;
    const QVLONG claimed = dataLength;
    QVLONG exitBufferLength = 0;
    void* exitBuffer = nullptr;
    QVAExit(&cxp, &cd, &dataLength, &agentBufferLength, buffer.empty() ? nullptr : buffer.data(), &exitBufferLength,
            &exitBuffer);
    if (cxp.ExitResponse != QVXCC_OK && cxp.ExitResponse != QVXCC_SUPPRESS_FUNCTION) std::abort();
    if (dataLength != claimed || exitBuffer) std::abort();
    zibol::fuzz::use(buffer.empty() ? 0 : buffer[0]);
    return 0;
}
