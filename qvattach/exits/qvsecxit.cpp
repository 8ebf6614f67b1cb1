// The channel security exits of a Vexline channel between two queue managers of
// this system: the message exit secures whole messages on sender and receiver
// channels and leaves its verdict as a mark in the descriptor, which the
// attachment reads; the send/receive exit secures the transmission segments of
// client and server connections and closes the channel on a segment that fails.
// Each secured unit carries the authentication value of its clear data under a
// fresh key and its data scrambled under a second fresh key, both keys behind
// the data: this detects damage on the way and keeps the data from a casual
// look; it is no protection against anyone who reads the channel.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

#include "basetool/scramble.h"
#include "hlconst.h"
#include "vexline/qv.h"

namespace {

constexpr long kHeader = sizeof(QVXQH);
// The mark: the last byte of the application identity data in the header.
constexpr long kMark = offsetof(QVXQH, MsgDesc) + offsetof(QVMD, ApplIdentityData) + 31;
constexpr unsigned char kMarkNoData = 1, kMarkSecured = 2, kMarkVerified = 13, kMarkFailed = 15;
// Behind the data: authentication value, key 1 (the value's), key 2 (the data's).
constexpr long kValue = 16, kKey = BZV_SCRAMBLE_KEY, kTrailer = kValue + 2 * kKey;
// A segment's header, and what securing adds: the trailer and two marks.
constexpr long kSegHeader = 8, kSegGrowth = kTrailer + 2;
constexpr unsigned char kSegLead = 0x00, kSegTail = 0x02;

bool freshKey(unsigned char* key) { return RAND_bytes(key, static_cast<int>(kKey)) == 1; }

// Makes value, key 1 and key 2 at trailer and scrambles the length bytes at data.
bool secureData(unsigned char* data, long length, unsigned char* trailer) {
    unsigned char* key1 = trailer + kValue;
    unsigned char* key2 = key1 + kKey;
    if (!freshKey(key1) || !freshKey(key2)) return false;
    ozw::authenticationValue(key1, data, static_cast<uint32_t>(length), trailer);
    BzvScrambleData(key2, data, static_cast<unsigned long>(length));
    return true;
}

// Descrambles the data with the key 2 at trailer; true when the value at
// trailer matches the clear data under key 1.
bool checkData(unsigned char* data, long length, const unsigned char* trailer) {
    const unsigned char* key1 = trailer + kValue;
    const unsigned char* key2 = key1 + kKey;
    BzvScrambleData(key2, data, static_cast<unsigned long>(length));
    unsigned char value[kValue];
    ozw::authenticationValue(key1, data, static_cast<uint32_t>(length), value);
    return CRYPTO_memcmp(value, trailer, kValue) == 0;
}

// The buffer a unit that grows to needed bytes is secured in: the agent's when
// it is large enough, else the exit's own (kept across calls, reused when large
// enough), with the content copied and the agent told so.
unsigned char* workBuffer(QVCXP* cxp, long needed, long used, QVLONG* agentBufferLength, void* agentBuffer,
                          QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (*agentBufferLength >= needed) return static_cast<unsigned char*>(agentBuffer);
    if (!exitBufferLength || !exitBufferAddr) return nullptr;
    if (!*exitBufferAddr || *exitBufferLength < needed) {
        std::free(*exitBufferAddr);
        *exitBufferAddr = std::malloc(static_cast<size_t>(needed));
        *exitBufferLength = *exitBufferAddr ? static_cast<QVLONG>(needed) : 0;
        if (!*exitBufferAddr) return nullptr;
    }
    std::memcpy(*exitBufferAddr, agentBuffer, static_cast<size_t>(used));
    cxp->ExitResponse2 = QVXR2_USE_EXIT_BUFFER;
    return static_cast<unsigned char*>(*exitBufferAddr);
}

void freeExitBuffer(QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (exitBufferAddr) {
        std::free(*exitBufferAddr);
        *exitBufferAddr = nullptr;
    }
    if (exitBufferLength) *exitBufferLength = 0;
}

// The data length lies within the agent's buffer and holds at least minimum bytes.
// An empty segment needs no buffer.
bool sound(const QVLONG* dataLength, const QVLONG* agentBufferLength, const void* agentBuffer, long minimum) {
    return dataLength && agentBufferLength && (agentBuffer || *dataLength == 0) && *dataLength >= minimum &&
           *dataLength <= *agentBufferLength;
}

bool sending(QVLONG channelType) {
    return channelType == QVCHT_SENDER || channelType == QVCHT_SERVER || channelType == QVCHT_CLUSSDR;
}

bool secureMessage(QVCXP* cxp, QVLONG* dataLength, QVLONG* agentBufferLength, void* agentBuffer,
                   QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (!sound(dataLength, agentBufferLength, agentBuffer, kHeader)) return false;
    const long used = *dataLength;
    if (used == kHeader) {
        static_cast<unsigned char*>(agentBuffer)[kMark] = kMarkNoData;
        return true;
    }
    if (used > QV_MAX_MSG_LENGTH + kHeader) return false;
    unsigned char* b =
        workBuffer(cxp, used + kTrailer, used, agentBufferLength, agentBuffer, exitBufferLength, exitBufferAddr);
    if (!b) return false;
    if (!secureData(b + kHeader, used - kHeader, b + used)) return false;
    *dataLength = static_cast<QVLONG>(used + kTrailer);
    b[kMark] = kMarkSecured;
    return true;
}

// A message that arrives with data but not secured, or that fails its check,
// is marked as failed; the attachment dead-letters it.
bool checkMessage(QVLONG* dataLength, QVLONG* agentBufferLength, void* agentBuffer) {
    if (!sound(dataLength, agentBufferLength, agentBuffer, kHeader)) return false;
    unsigned char* b = static_cast<unsigned char*>(agentBuffer);
    const long used = *dataLength;
    if (b[kMark] == kMarkSecured && used >= kHeader + kTrailer) {
        const long length = used - kHeader - kTrailer;
        b[kMark] = checkData(b + kHeader, length, b + kHeader + length) ? kMarkVerified : kMarkFailed;
        *dataLength = static_cast<QVLONG>(used - kTrailer);
    } else if (used > kHeader) {
        b[kMark] = kMarkFailed;
    }
    return true;
}

bool secureSegment(QVCXP* cxp, QVLONG* dataLength, QVLONG* agentBufferLength, void* agentBuffer,
                   QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (!sound(dataLength, agentBufferLength, agentBuffer, 0)) return false;
    const long used = *dataLength;
    if (used <= kSegHeader) return true;
    if (cxp->MaxSegmentLength < used + kSegGrowth) return false;
    unsigned char* b =
        workBuffer(cxp, used + kSegGrowth, used, agentBufferLength, agentBuffer, exitBufferLength, exitBufferAddr);
    if (!b) return false;
    const long length = used - kSegHeader;
    if (!secureData(b + kSegHeader, length, b + used)) return false;
    std::memmove(b + kSegHeader + 1, b + kSegHeader, static_cast<size_t>(length + kTrailer));
    b[kSegHeader] = kSegLead;
    b[used + kSegGrowth - 1] = kSegTail;
    *dataLength = static_cast<QVLONG>(used + kSegGrowth);
    return true;
}

bool checkSegment(QVLONG* dataLength, QVLONG* agentBufferLength, void* agentBuffer) {
    if (!sound(dataLength, agentBufferLength, agentBuffer, 0)) return false;
    unsigned char* b = static_cast<unsigned char*>(agentBuffer);
    const long used = *dataLength;
    if (used < kSegHeader + kSegGrowth || (b[kSegHeader] != kSegLead && b[used - 1] != kSegTail)) return true;
    const long length = used - kSegHeader - kSegGrowth;
    unsigned char* data = b + kSegHeader + 1;
    if (!checkData(data, length, data + length)) return false;
    std::memmove(b + kSegHeader, data, static_cast<size_t>(length));
    *dataLength = static_cast<QVLONG>(used - kSegGrowth);
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void QVAMsgExit(QVCXP* cxp, QVCD* cd, QVLONG* dataLength,
                                                                  QVLONG* agentBufferLength, void* agentBuffer,
                                                                  QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (!cxp || !cd) return;
    switch (cxp->ExitReason) {
        case QVXR_INIT:
            cxp->ExitResponse = cxp->ExitId == QVXT_CHANNEL_MSG_EXIT ? QVXCC_OK : QVXCC_SUPPRESS_EXIT;
            return;
        case QVXR_TERM:
            freeExitBuffer(exitBufferLength, exitBufferAddr);
            cxp->ExitResponse = QVXCC_OK;
            return;
        case QVXR_MSG:
            break;
        default:
            return;
    }
    cxp->ExitResponse2 = 0;
    const bool done = sending(cd->ChannelType)
                          ? secureMessage(cxp, dataLength, agentBufferLength, agentBuffer, exitBufferLength,
                                          exitBufferAddr)
                          : checkMessage(dataLength, agentBufferLength, agentBuffer);
    cxp->ExitResponse = done ? QVXCC_OK : QVXCC_CLOSE_CHANNEL;
}

extern "C" __attribute__((visibility("default"))) void QVASndRcvExit(QVCXP* cxp, QVCD* cd, QVLONG* dataLength,
                                                                     QVLONG* agentBufferLength, void* agentBuffer,
                                                                     QVLONG* exitBufferLength, void** exitBufferAddr) {
    if (!cxp || !cd) return;
    switch (cxp->ExitReason) {
        case QVXR_INIT: {
            const bool kind = cxp->ExitId == QVXT_CHANNEL_SEND_EXIT || cxp->ExitId == QVXT_CHANNEL_RCV_EXIT;
            const bool all = std::memcmp(cxp->ExitData, "ALL", 3) == 0 || std::memcmp(cxp->ExitData, "all", 3) == 0;
            const bool connection = cd->ChannelType == QVCHT_CLNTCONN || cd->ChannelType == QVCHT_SVRCONN;
            cxp->ExitResponse = kind && (all || connection) ? QVXCC_OK : QVXCC_SUPPRESS_EXIT;
            return;
        }
        case QVXR_TERM:
            freeExitBuffer(exitBufferLength, exitBufferAddr);
            cxp->ExitResponse = QVXCC_OK;
            return;
        case QVXR_XMIT:
            break;
        default:
            return;
    }
    cxp->ExitResponse2 = 0;
    bool done = false;
    if (cxp->ExitId == QVXT_CHANNEL_SEND_EXIT)
        done = secureSegment(cxp, dataLength, agentBufferLength, agentBuffer, exitBufferLength, exitBufferAddr);
    else if (cxp->ExitId == QVXT_CHANNEL_RCV_EXIT)
        done = checkSegment(dataLength, agentBufferLength, agentBuffer);
    cxp->ExitResponse = done ? QVXCC_OK : QVXCC_CLOSE_CHANNEL;
}
