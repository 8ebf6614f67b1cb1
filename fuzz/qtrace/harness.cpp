// The queue trace entries of a reply buffer: the input is the first byte as
// the trace level (1 or 2 by its lowest bit), then the 32790-byte QMGTBUF
// (shorter inputs are padded with zeros). The harness checks that the entry
// stays bounded by the fields it shows and begins with its header.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "qmanager/qmgtbuf.h"
#include "qtracetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int level = (data[0] & 1) + 1;
    auto buf = std::make_unique<QMGTBUF>();
    std::memset(buf.get(), 0, sizeof *buf);
    std::memcpy(buf.get(), data + 1, size - 1 < sizeof *buf ? size - 1 : sizeof *buf);

    char source[9] = {};
    std::memcpy(source, buf->queue, sizeof source - 1);
    const std::string entry = qmanager::requestTraceEntry(*buf, source, level);
    if (entry.rfind("process= ", 0) != 0 || entry.size() > 2 * sizeof(QMGTBUF)) std::abort();
    const std::string attach = qmanager::attachTraceEntry(buf->option, buf->length, buf->qmgtca, buf->key_kind);
    const std::string detach = qmanager::detachTraceEntry(buf->option, buf->qmgtca);
    if (attach.size() > 400 || detach.size() > 400) std::abort();
    zibol::fuzz::use(entry.size() + attach.size() + detach.size());
    return 0;
}
