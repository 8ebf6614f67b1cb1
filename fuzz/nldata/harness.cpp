// The network link layer's intake of data receive completions on an open
// call: the input is a sequence of completions, each a 6-byte head (return
// code choice, receive type, cause, diagnostic, 16-bit data length) and the
// bytes the adapter put into the receive buffer (at most the length). The
// first byte chooses the engine's maximum data length. The layer must hand
// the transport layer no more than it was given and than the engine takes,
// and read nothing beyond the receive buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fuzzsupport.h"
#include "nl_internal.h"
#include "slengine/fjklayer.h"
#include "slengine/fjktl.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/segments.h"

namespace {

using fjknl::nl;

alignas(8) uint8_t segment[X25SEG_SIZE];
fjkcbtcb_s cbt;
uint16_t given = 0;

}  // namespace

// The main loop's words: its event slots, the slot it hands over, and the
// flag of data found.
kobj::Waitable* fjkX25Slot[FJK_X25_SLOTS] = {};
int fjkX25EventState = 0;
int aevc_data_found = 0;

// The message ring needs the daemon's names; its entries are not fuzzed here.
int put_msg(const char*) { return 0; }

// The transport layer, recording: what the indication carries is read whole.
int FJKTCN64(FJKNSIQE* ind) {
    if (ind->type == FJKN_DATIND) {
        if (ind->data_len > given || ind->data_len > cbt.max_data_length) std::abort();
        size_t sum = 0;
        for (int32_t i = 0; i < ind->data_len; ++i) sum += ind->data[i];
        zibol::fuzz::use(sum);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();
    if (size < 1) return 0;
    static const int32_t maxima[4] = {2048, 4096, 21841, 16};
    std::memset(&cbt, 0, sizeof cbt);
    cbt.max_data_length = maxima[data[0] & 3];
    std::memset(segment, 0, sizeof segment);
    std::free(nl.staging);
    std::free(nl.receive);
    std::free(nl.in);
    std::free(nl.out);
    nl.~Layer();
    new (&nl) fjknl::Layer();
    nl.cbt = &cbt;
    nl.seg = segment;
    nl.firstDone = nl.initialised = true;
    nl.x25State = 2;
    nl.stagingSize = static_cast<uint16_t>(3 * (cbt.max_data_length + 4));
    nl.staging = static_cast<uint8_t*>(std::calloc(1, nl.stagingSize));
    nl.receive = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(cbt.max_data_length)));
    nl.in = static_cast<uint8_t*>(std::calloc(1, 11003));
    nl.out = static_cast<uint8_t*>(std::calloc(1, 11003));
    static const uint16_t codes[4] = {102, X25_CLEARED, X25_BAD_PARAMETER, X25_CANCELLED};
    for (size_t at = 1; at + 6 <= size;) {
        const uint8_t* h = data + at;
        at += 6;
        nl.linkState = fjknl::DATA_READY;
        nl.connId = 1;
        nl.disciGiven = false;
        XVRB* b = fjknl::rcvB();
        b->rc = h[0] < 0xF0 ? 0 : codes[h[0] & 3];
        b->rcv_type = h[1];
        b->cause = h[2];
        b->diagnostic = h[3];
        std::memcpy(&b->data_len, h + 4, 2);
        given = b->data_len;
        const size_t n = std::min<size_t>({size_t{given}, size - at, size_t{X25_BUFFER_SIZE}});
        std::memcpy(segment + X25SEG_RECEIVE_BUFFER, data + at, n);
        at += n;
        fjkX25EventState = 5;
        fjknlreq_s r{};
        r.request = FJKNL_EVENT;
        r.cbt = &cbt;
        fjknlnkx(&r);
    }
    return 0;
}
