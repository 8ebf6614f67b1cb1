// A remote API partner for the tests and the benchmark, written from the
// protocol: records built byte by byte in the partner's order and code, and a
// connection that sends segments and reads them back.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tciconv.h"
#include "testsupport/loopback.h"

namespace rapiclient {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(static_cast<unsigned char>(v));
    return b;
}

// Texts in CP037 through iconv (IBM037).
inline std::string toEbcdic(const std::string& text) {
    // iconv_open takes the target code first, so this converts from ISO-8859-1 to IBM037.
    iconv_t cd = iconv_open("IBM037", "ISO-8859-1");
    std::string out(text.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // iconv counts outLeft down as it writes, so the difference is the length produced. For "ABC"
    // the buffer has 10 bytes, 7 stay unused and 3 are kept.
    out.resize(out.size() - outLeft);
    return out;
}

// One partner's conventions: kind "a", "e" or "r".
struct Partner {
    // Travels at offset 34 of the first record. 'a' means low byte first; the other kinds put the
    // high byte first, and only 'e' also translates texts.
    unsigned char kind = 'a';
    bool big() const { return kind != 'a'; }
    std::string text(const std::string& t) const { return kind == 'e' ? toEbcdic(t) : t; }
    // Grows the area with zeros when it is too short. 0x0102 becomes 02 01 for kind 'a' and 01 02
    // for the others.
    void u16(Bytes& b, size_t at, unsigned v) const {
        if (b.size() < at + 2) b.resize(at + 2);
        b[at] = static_cast<unsigned char>(big() ? v >> 8 : v);
        b[at + 1] = static_cast<unsigned char>(big() ? v : v >> 8);
    }
    void u32(Bytes& b, size_t at, uint32_t v) const {
        if (b.size() < at + 4) b.resize(at + 4);
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (big() ? 24 - 8 * i : 8 * i));
    }
    unsigned get16(const Bytes& b, size_t at) const {
        // No 16-bit value equals this, so a reply too short to hold the field cannot pass for code
        // 0.
        if (b.size() < at + 2) return 0xFFFFFFFF;
        return big() ? (b[at] << 8) | b[at + 1] : b[at] | (b[at + 1] << 8);
    }
    // width is the least room the text takes, counted with its terminator. The zeros come from
    // growing the area; in one that is long enough already, just the characters are written and
    // the bytes after them stay.
    void put(Bytes& b, size_t at, const std::string& t, size_t width = 0) const {
        std::string c = text(t);
        if (b.size() < at + std::max(width, c.size() + 1)) b.resize(at + std::max(width, c.size() + 1));
        std::memcpy(b.data() + at, c.data(), c.size());
    }
    // A data area of the call with its parameters from offset 42, its length field set.
    Bytes call(unsigned id, Bytes area = {}) const {
        if (area.size() < 42) area.resize(42);
        u16(area, 36, id);
        // Has to come last, since the length is taken from the finished area. Anything appended
        // after call() would not be counted.
        setLength(area);
        return area;
    }
    static void setLength(Bytes& area) {
        // High byte first whatever the partner's kind: 300 bytes give 01 2C.
        area[0] = static_cast<unsigned char>(area.size() >> 8);
        area[1] = static_cast<unsigned char>(area.size());
    }

    // The first record with the conversation security fields.
    Bytes first(const std::string& user, const std::string& password, const std::string& appl,
                int32_t seed = 0x12345678) const {
        Bytes a(64, 0);
        a[4] = static_cast<unsigned char>(seed >> 24);
        a[5] = static_cast<unsigned char>(seed >> 16);
        a[6] = static_cast<unsigned char>(seed >> 8);
        a[7] = static_cast<unsigned char>(seed);
        // At most 8 characters go out, untranslated even for kind 'e'; a shorter name is followed
        // by the zeros of the new area.
        std::memcpy(a.data() + 8, user.data(), std::min<size_t>(user.size(), 8));
        unsigned char mask[8];
        TciPasswordMask(seed, mask);
        // Past the end of the password the plain mask byte is sent, and characters after the
        // eighth are dropped. With the default seed the mask begins with D6, so a leading 'A' (41)
        // goes out as 97.
        for (size_t i = 0; i < 8; ++i) a[16 + i] = static_cast<unsigned char>((i < password.size() ? password[i] : 0) ^ mask[i]);
        a[34] = kind;
        put(a, 42, appl, 9);
        setLength(a);
        return a;
    }
    // User and password have nine bytes each, 8 characters and a zero. A longer user name would
    // run into offset 51 and be partly overwritten by the password.
    Bytes attach(const std::string& user, const std::string& password, const std::string& type) const {
        Bytes a(64, 0);
        put(a, 42, user);
        put(a, 51, password);
        put(a, 60, type);
        return call(1, a);
    }
    Bytes writeField(unsigned field, const Bytes& value) const {
        Bytes a(44, 0);
        u16(a, 42, field);
        a.insert(a.end(), value.begin(), value.end());
        return call(11, a);
    }
    Bytes writeText(unsigned field, const std::string& value) const {
        std::string t = text(value);
        Bytes v(t.begin(), t.end());
        // Added after the translation, so the terminator is a zero byte in either code.
        v.push_back(0);
        return writeField(field, v);
    }
    Bytes writeNumber(unsigned field, unsigned value) const {
        Bytes v;
        u16(v, 0, value);
        return writeField(field, v);
    }
    // Add (12), RouteAdd (13): token, text length, queue, text from 57.
    Bytes add(unsigned id, uint32_t token, const std::string& queue, const std::string& body) const {
        Bytes a(57, 0);
        // Copied as it lies in memory, while the text length beside it follows the partner's
        // order.
        std::memcpy(a.data() + 42, &token, 4);
        u16(a, 46, static_cast<unsigned>(body.size()));
        // The queue has the nine bytes from 48 to 56. A longer name would grow the area and push
        // the text away from offset 57.
        put(a, 48, queue);
        std::string t = text(body);
        a.insert(a.end(), t.begin(), t.end());
        return call(id, a);
    }
    Bytes keyRead(const std::string& queue, unsigned keyType, const std::string& key, unsigned lock = 0) const {
        Bytes a(74, 0);
        u16(a, 42, lock);
        u16(a, 46, keyType);
        put(a, 48, key);
        put(a, 65, queue);
        // Cuts the area back to its fixed size if a long queue name has grown it: 65 plus 9 is 74.
        a.resize(74);
        return call(4, a);
    }
    Bytes readField(unsigned field) const {
        Bytes a(44, 0);
        u16(a, 42, field);
        return call(10, a);
    }
};

// The control segments share one form: the length 5, high byte first, then 81 FF and a last byte
// that tells them apart.
inline const Bytes kConfirmRequest = bytes({0x00, 0x05, 0x81, 0xFF, 0xF8});
inline const Bytes kInvite = bytes({0x00, 0x05, 0x81, 0xFF, 0xF7});
inline const Bytes kDeallocate = bytes({0x00, 0x05, 0x81, 0xFF, 0xF1});
inline const Bytes kConfirmed = bytes({0x00, 0x05, 0x81, 0xFF, 0xF6});
inline const Bytes kErrorSegment = bytes({0x00, 0x05, 0x81, 0xFF, 0xF5});

// One connection to the server.
class Connection : public zibol::test::LoopbackConnection {
public:
    using LoopbackConnection::LoopbackConnection;
    // Sends the record and an invitation: the reply.
    Bytes roundTrip(const Bytes& record) {
        // The record alone asks for no answer; the invitation hands the turn to the server. One
        // segment is then read as the reply.
        send(record);
        send(kInvite);
        return segment();
    }
};

}  // namespace rapiclient
