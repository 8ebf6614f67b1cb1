// The zero-run compression of queue buffers: a run of zero bytes becomes one
// zero byte and the run length as a 16-bit little-endian number.
#include "hlnksvc/hlnksvc.h"

int32_t OzwCompr(const unsigned char* in, unsigned char* out, uint32_t length, uint32_t* outLength) {
    uint32_t i = 0, o = 0;
    while (i < length && o < length) {
        if (in[i] != 0) {
            out[o++] = in[i++];
            continue;
        }
        uint32_t run = 1;
        while (i + run < length && in[i + run] == 0 && run < 65535) ++run;
        out[o++] = 0;
        out[o++] = static_cast<unsigned char>(run & 0xFF);
        out[o++] = static_cast<unsigned char>(run >> 8);
        i += run;
    }
    *outLength = o;
    // Only a shorter form is worth sending: a buffer that did not shrink gives 1.
    return i == length && o < length ? 0 : 1;
}

int32_t OzwDecompr(unsigned char* out, const unsigned char* in, uint32_t* outLength, uint32_t length,
                   uint32_t capacity) {
    uint32_t i = 0, o = 0;
    while (i < length && o < capacity) {
        if (in[i] != 0) {
            out[o++] = in[i++];
            continue;
        }
        // The buffer comes from the partner: a zero byte without its two count
        // bytes is a broken buffer, not a reason to read on.
        if (length - i < 3) {
            *outLength = o;
            return 2;
        }
        uint32_t run = in[i + 1] | (static_cast<uint32_t>(in[i + 2]) << 8);
        i += 3;
        while (run > 0 && o < capacity) {
            out[o++] = 0;
            --run;
        }
        if (run > 0) {
            *outLength = o;
            return 1;
        }
    }
    *outLength = o;
    return i == length ? 0 : 1;
}
