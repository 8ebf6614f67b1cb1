// QRXGetTRN over any text: the input is the text, its length field the
// input's size (cut to 16 bits), and the block handed over holds only the
// bytes the function may read (the first 150), so that a read beyond them is
// caught. A reference must be within the text, at most 142 characters.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbudfunc/dbudfunc.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint16_t length = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    const size_t readable = length < QRX_TRN_SCAN ? length : static_cast<size_t>(QRX_TRN_SCAN);
    auto* block = static_cast<char*>(std::malloc(sizeof length + readable));
    std::memcpy(block, &length, sizeof length);
    if (readable) std::memcpy(block + sizeof length, data, readable);
    char reference[QRX_TRN_MAX + 1];
    int16_t null = 5;
    QRXGetTRN(block, reference, nullptr, &null, nullptr, nullptr, nullptr, nullptr);
    if (null != 0 && null != -1) std::abort();
    if (null == 0) {
        const size_t n = strnlen(reference, sizeof reference);
        if (n > QRX_TRN_MAX || !memmem(block + sizeof length, readable, reference, n)) std::abort();
        zibol::fuzz::use(n);
    }
    std::free(block);
    return 0;
}
