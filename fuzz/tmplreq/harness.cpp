// The template server's reading of a request record from its queue: the input
// is the received message (any length, as a client may send it). The fields
// must come out terminated, at most 8 characters each, and the request id as
// the first four bytes said.
#include <cstdlib>
#include <cstring>

#include "tmplsrvr/tptshare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TptRequestFields f = TptDecodeRequest(data, static_cast<long>(size));
    if (strnlen(f.user_id, sizeof f.user_id) > 8 || strnlen(f.template_id, sizeof f.template_id) > 8) std::abort();
    int32_t id = 0;
    std::memcpy(&id, data, size < sizeof id ? size : sizeof id);
    if (f.request_id != id) std::abort();
    return 0;
}
