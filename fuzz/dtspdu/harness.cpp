// The data-transfer PDU coding: the input is one received segment in network
// form. Whatever came in, the conversion and the element walks stay inside the
// PDU buffer, and a PDU that converts to host form converts back to the same
// bytes.
#include <cstdio>
#include <cstring>

#include "dtslib/dtslib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > GXT_PDU_SIZE) return 0;
    unsigned char pdu[GXT_PDU_SIZE] = {};
    std::memcpy(pdu, data, size);
    unsigned char original[GXT_PDU_SIZE];
    std::memcpy(original, pdu, sizeof pdu);
    if (gxttnth(pdu) != 0) return 0;
    const unsigned length = gxttget16(pdu);
    if (length == 5) return 0;
    if (gxttcde(pdu) == 0) {
        char text[65];
        if (unsigned char* block = gxttlde(pdu, GXT_DE_CONNECT_USER)) {
            gxttgds(text, block, GXT_DE_USER_ID, 1, 0);
            gxttlde(block, GXT_DE_PASSWORD);
        }
        gxttlde(pdu, GXT_DE_AD_LENGTH);
        static FILE* sink = std::fopen("/dev/null", "w");
        GxtServiceRecord record;
        record.traceFile = sink;
        gxtttpe(pdu, &record, "FUZZ");
    }
    if (gxtthtn(pdu) != 0 || std::memcmp(pdu, original, length) != 0) __builtin_trap();
    return 0;
}
