// The transaction reference function: field 20 within the first 150
// characters of a message text, found in a fixed work buffer without
// allocating, since the database calls it once per evaluated row.
#include <cstring>

#include "dbudfunc/dbudfunc.h"

namespace {

constexpr char kTag[] = "\r\n:20:";
constexpr std::size_t kTagLength = sizeof kTag - 1;

}  // namespace

extern "C" void QRXGetTRN(const void* text, char* reference, const int16_t* /*textNull*/, int16_t* referenceNull,
                          char* /*sqlState*/, const char* /*functionName*/, const char* /*specificName*/,
                          char* /*message*/) {
    *referenceNull = -1;
    if (!text) return;
    uint16_t length = 0;
    std::memcpy(&length, text, sizeof length);
    char work[QRX_TRN_SCAN + 1];
    std::size_t n = length < QRX_TRN_SCAN ? length : std::size_t{QRX_TRN_SCAN};
    std::memcpy(work, static_cast<const char*>(text) + sizeof length, n);
    work[n] = '\0';
    n = std::strlen(work);
    const char* tag = static_cast<const char*>(memmem(work, n, kTag, kTagLength));
    if (!tag) return;
    const char* value = tag + kTagLength;
    const char* end = static_cast<const char*>(memmem(value, static_cast<std::size_t>(work + n - value), "\r\n", 2));
    if (!end) return;
    const std::size_t size = static_cast<std::size_t>(end - value);
    std::memcpy(reference, value, size);
    reference[size] = '\0';
    *referenceNull = 0;
}
