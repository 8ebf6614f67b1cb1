// One input is cut into the fields of a key file record: a number field, a
// short date, four addresses and a key direction, each read the way the
// backup and restore formats read them.
#include "bkutilty/fields.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Calls abort rather than assert, so a broken condition still stops the run in a build with
// NDEBUG.
void check(bool holds) {
    if (!holds) std::abort();
}

// The next up to width bytes of the input as a terminated text.
std::string take(const uint8_t*& data, size_t& size, size_t width) {
    // A short input gives a short or empty text. All n bytes are consumed even when a zero cuts
    // the text, so "12", a zero and "456" read at width 6 yields "12" and the next field starts
    // after the "6".
    const size_t n = size < width ? size : width;
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The remainder gives 0 to 17, so radixes 0 and 1 are tried too. The maximum repeats one byte:
    // 0x01 gives 0x01010101, 0xFF the full 32-bit range.
    const int32_t radix = data[0] % 18;
    const uint32_t maximum = data[1] * 0x01010101u;
    data += 2;
    size -= 2;

    const std::string number = take(data, size, 12);
    // A marker value: a refused number must leave the output untouched.
    uint32_t value = 0xDEADBEEF;
    const int32_t rc = fString2Number(number.data(), static_cast<int32_t>(number.size()), radix, maximum, &value);
    check(rc == 0 || rc == BK_RC_NOT_DIGIT || rc == BK_RC_OUT_OF_RANGE);
    check(rc == 0 ? value <= maximum : value == 0xDEADBEEF);
    if (rc == 0 && radix >= 2) {
        char field[12];
        // The mask keeps the signed argument non-negative. Too short is a legitimate answer: 2048
        // in radix 2 needs 12 digits, one more than the width.
        const int32_t back = fNumber2String(static_cast<int32_t>(value & 0x7FFFFFFF), radix, 11, field);
        check(back == 0 || back == BK_RC_FIELD_TOO_SHORT);
    }

    const std::string date = take(data, size, 6);
    if (date.size() == 6) {
        const int32_t valid = fCheckDate(date.data());
        check(valid == 0 || valid == 1);
        const int32_t order = fCmpDate(date.data(), "700101");
        check(order >= -1 && order <= 1);
        if (valid == 1) {
            char later[7];
            fAddDate(date.data(), 1, later);
            check(fCheckDate(later) == 1);
        }
    }

    std::string addresses[4];
    for (std::string& a : addresses) {
        a = take(data, size, 11);
        // The checks take writable text, so each gets its own copy and the original stays
        // unchanged for the cross-checks after the loop.
        std::string copy = a;
        const int32_t dest = fCheckDestAddr(copy.data());
        check((dest == 0 || dest == 1) && copy.size() == a.size());
        std::string kma = a;
        const int32_t isKma = fCheckKMA(kma.data());
        check(isKma == 0 || (isKma == 1 && dest == 1));
        std::string network = copy;
        check(fConvAddrZ2S(network.data()) == 8);
    }
    const int32_t conflict =
        fCheckTTDest(addresses[0].c_str(), addresses[1].c_str(), addresses[2].c_str(), addresses[3].c_str());
    check(conflict >= 0 && conflict <= 6);
    // The byte is only peeked at, so it is also the first one converted below.
    char direction = size > 0 ? static_cast<char>(data[0]) : '0';
    const int32_t preag = fCheckPreag(addresses[2].c_str(), addresses[3].c_str(), &direction);
    check(preag == 0 || preag == BK_RC_DIRECTION_SET || preag == BK_RC_SELF_RELATION);
    if (preag != 0) check(direction == '1' || direction == '2' || direction == '3');

    std::string bytes(reinterpret_cast<const char*>(data), size);
    fEbcdic2Ascii(bytes.data(), static_cast<int32_t>(bytes.size()));
    fAscii2Ebcdic(bytes.data(), static_cast<int32_t>(bytes.size()));
    return 0;
}
