// The NINT layer: records for the message process on "AEVC_OSI_MSG_PIPE".
// A received data PDU of the association layer (type byte 0x06) goes as
// message data without its type byte; status indications, the other received
// association PDUs and the acknowledgement markers of sent data go as status
// records.
#include <cstdio>
#include <cstring>
#include <string>

#include "slengine/fjkserv.h"
#include "usereqs/abend.h"
#include "usereqs/osipipes.h"
#include "usereqs/trace.h"

namespace {

int send(fjkcbtcb_s* cbt) {
    fjkdint_s* record = cbt->msg_buffer2;
    record->kind_flags = 0;
    record->engine_flags = 0;
    int length = record->data_len;
    if (length < 0) length = 0;
    if (length > FJK_DINT_DATA_SIZE) length = FJK_DINT_DATA_SIZE;
    if (length > 0 && static_cast<uint8_t>(record->data[0]) == 0x06) {
        std::memmove(record->data, record->data + 1, static_cast<size_t>(length - 1));
        record->data_len = static_cast<int16_t>(length - 1);
        record->used_len = static_cast<int16_t>(record->used_len - 1);
        record->kind_flags = FJKNINT_KIND_MESSAGE;
        record->engine_flags = 1;
    } else {
        record->kind_flags = FJKNINT_KIND_STATUS;
    }
    // write_osi_m writes the record of the message buffer, which is this one.
    const int rc = write_osi_m(cbt);
    if (rc != 0) {
        const int32_t result = rc;
        fjkntrac("NINT", "INF", '1', 1, 0, "dintm err", &result, sizeof result);
        const std::string code = "238 - NINT-write error dintm, rc = " + std::to_string(rc);
        fjknabnd(code.c_str());
    }
    return 0;
}

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

int fjknint(fjkcbtcb_s* cbt, int32_t* flags) {
    const int32_t f = flags ? *flags : 0;
    if (f & FJKNINT_INIT) say("fjknint init called - not supported\n");
    else if (f & FJKNINT_TERM) say("fjknint term called - not supported\n");
    else if (f & FJKNINT_SEND_REQUEST) say("fjknint send request called - not supported\n");
    else if (f & FJKNINT_INDICATION) send(cbt);
    else if (f & FJKNINT_OP_RESPONSE) say("fjknint op resp called - not supported\n");
    else say("fjknint - invalid request type\n");
    return 0;
}
