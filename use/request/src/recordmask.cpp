// Masking of the secret fields of pipe records before they reach a trace.
#include <algorithm>
#include <cstring>

#include "usereqs/fjkdint.h"

namespace {

void mask(char* out, long length, long from, long count) {
    for (long i = from; i < from + count && i < length; ++i) out[i] = '*';
}

}  // namespace

void fjkMaskRecord(const void* record, long length, void* out, bool withCommand) {
    if (length <= 0) return;
    char* o = static_cast<char*>(out);
    std::memcpy(o, record, static_cast<size_t>(length));
    mask(o, length, offsetof(fjkdint_s, rand_resp), 24);
    if (!withCommand || length < FJK_DINT_HEADER + 4) return;
    int32_t code;
    std::memcpy(&code, o + FJK_DINT_HEADER, 4);
    const long d = FJK_DINT_HEADER;
    if (code == 6) {         // LOGIN: random, response; session key
        mask(o, length, d + 17, 8);
        mask(o, length, d + 59, 16);
    } else if (code == 8) {  // SELECT: random, response; session key
        mask(o, length, d + 20, 8);
        mask(o, length, d + 248, 16);
    }
}
