// The rows of the key record table as the key record libraries read them: rows
// that other programs or an earlier version wrote, with any column NULL, short
// or too long. The input is the 72 column values in table order, each a flag
// byte (bit 0: NULL), then a 16-bit little-endian length and that many bytes
// (numbers: their first bytes, little-endian); missing columns are NULL.
// A row read is put into the form a write stores, which must be stable, and a
// record check set on it must hold.
#include <cstdlib>
#include <cstring>

#include "keyrec/keyrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    keyrec::Row row;
    size_t at = 0;
    for (keyrec::Value& v : row) {
        if (at >= size) {
            v.null = true;
            continue;
        }
        uint8_t flag = data[at++];
        size_t length = 0;
        if (at + 2 <= size) {
            length = data[at] | (data[at + 1] << 8);
            at += 2;
        }
        if (length > size - at) length = size - at;
        v.null = (flag & 1) != 0;
        v.bytes.assign(reinterpret_cast<const char*>(data + at), length);
        uint64_t n = 0;
        for (size_t i = 0; i < length && i < 8; ++i) n |= static_cast<uint64_t>(data[at + i]) << (8 * i);
        v.number = static_cast<int64_t>(n);
        at += length;
    }

    auth_sxxx record;
    keyrec::decode(row, &record);
    keyrec::testRecordCheck(&record);

    auth_sxxx once = record;
    keyrec::normalize(&once);
    auth_sxxx twice = once;
    keyrec::normalize(&twice);
    if (std::memcmp(&once, &twice, sizeof once) != 0) std::abort();
    keyrec::setRecordCheck(&twice);
    if (!keyrec::testRecordCheck(&twice)) std::abort();
    // What the key of a read row gives back is its own key.
    keyrec::Key key = keyrec::Key::of(once);
    auth_sxxx keyed{};
    key.into(&keyed);
    if (!(keyrec::Key::of(keyed) == key)) std::abort();
    return 0;
}
