// The TPDUs of the transport layer: building the ones it sends, in the
// encoding of ISO 8073 (own references low byte first, a partner's echoed as
// it came, sequence numbers and credits of the extended format big-endian),
// and the checks of the ones it receives. Every read of a received TPDU stays
// inside it: the NSDU walk has made sure its header lies inside the NSDU.
#include "tl_tpdu.h"

#include <cstring>

#include "slengine/fjkserv.h"

namespace fjktl {

uint16_t refAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void putRef(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t be32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return FJKTCLNG(v);
}
uint16_t be16At(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return FJKTCSHT(v);
}
void putBe32(uint8_t* p, uint32_t v) {
    v = FJKTCLNG(v);
    std::memcpy(p, &v, 4);
}
void putBe16(uint8_t* p, uint16_t v) {
    v = FJKTCSHT(v);
    std::memcpy(p, &v, 2);
}

uint8_t sizeCode(uint16_t size) {
    uint8_t code = 7;
    for (uint32_t s = 128; s < size && code < 13; s *= 2) ++code;
    return code;
}

namespace {

FJKTDBUF* bufferOf(const uint8_t* bytes, uint32_t length) {
    FJKTDBUF* b = newBuffer(length);
    std::memcpy(b->data, bytes, length);
    b->length = static_cast<uint16_t>(length);
    return b;
}

void send(const uint8_t* bytes, uint32_t length, uint16_t reference) {
    queueNetwork(FJKT_NQ_DATA, reference, bufferOf(bytes, length));
}

// Header and user data of a CR or CC, at most 128 bytes in all.
void sendConnect(uint8_t* h, uint32_t n, const uint8_t* userData, uint32_t userLength, uint16_t reference) {
    h[0] = static_cast<uint8_t>(n - 1);
    if (userLength > 128 - n) userLength = 128 - n;
    uint8_t all[128];
    std::memcpy(all, h, n);
    if (userLength) std::memcpy(all + n, userData, userLength);
    send(all, n + userLength, reference);
}

uint32_t putParameter(uint8_t* h, uint32_t n, uint8_t code, const uint8_t* value, uint32_t length) {
    if (length > 16) length = 16;
    h[n++] = code;
    h[n++] = static_cast<uint8_t>(length);
    if (length) std::memcpy(h + n, value, length);
    return n + length;
}

}  // namespace

void sendCR(FJKTTRB* t, const FJKTTSR* r) {
    uint8_t h[128];
    h[1] = static_cast<uint8_t>(0xE0 | (gcb.initial_credit & 0x0F));
    putRef(h + 2, 0);
    putRef(h + 4, t->local_ref);
    h[6] = static_cast<uint8_t>(0x30 | ((t->options & 1) ? 0x02 : 0));
    uint32_t n = 7;
    if (r->calling_len && r->calling) n = putParameter(h, n, 0xC1, r->calling, r->calling_len);
    if (r->called_len && r->called) n = putParameter(h, n, 0xC2, r->called, r->called_len);
    const uint8_t code = sizeCode(t->tpdu_size);
    n = putParameter(h, n, 0xC0, &code, 1);
    const uint8_t zero = 0;
    n = putParameter(h, n, 0xC6, &zero, 1);
    sendConnect(h, n, r->user_data, r->user_data ? r->user_data_len : 0, t->local_ref);
}

void sendCC(FJKTTRB* t, const FJKTTSR* r) {
    uint8_t h[128];
    h[1] = static_cast<uint8_t>(0xD0 | (gcb.initial_credit & 0x0F));
    putRef(h + 2, t->remote_ref);
    putRef(h + 4, t->local_ref);
    h[6] = static_cast<uint8_t>(0x30 | ((t->options & 1) ? 0x02 : 0));
    uint32_t n = 7;
    if (r->responding_len && r->responding) n = putParameter(h, n, 0xC2, r->responding, r->responding_len);
    const uint8_t code = sizeCode(t->tpdu_size);
    n = putParameter(h, n, 0xC0, &code, 1);
    const uint8_t zero = 0;
    n = putParameter(h, n, 0xC6, &zero, 1);
    sendConnect(h, n, r->user_data, r->user_data ? r->user_data_len : 0, t->local_ref);
}

void sendDR(uint16_t dst, uint16_t src, uint8_t reason, const uint8_t* userData, uint32_t userLength,
            uint16_t queueRef) {
    if (!userData) userLength = 0;
    if (userLength > 64) userLength = 64;
    uint8_t b[7 + 64];
    b[0] = 6;
    b[1] = 0x80;
    putRef(b + 2, dst);
    putRef(b + 4, src);
    b[6] = reason;
    if (userLength) std::memcpy(b + 7, userData, userLength);
    send(b, 7 + userLength, queueRef);
}

void sendDC(uint16_t dst, uint16_t src, uint16_t queueRef) {
    uint8_t b[6] = {5, 0xC0};
    putRef(b + 2, dst);
    putRef(b + 4, src);
    send(b, 6, queueRef);
}

void sendAK(FJKTTRB* t) {
    const uint32_t credit = (t->recv_upper - t->recv_next) & maskOf(t);
    if (t->options & 1) {
        uint8_t b[10] = {9, 0x60};
        putRef(b + 2, t->remote_ref);
        putBe32(b + 4, t->recv_next & 0x7FFFFFFFu);
        putBe16(b + 8, static_cast<uint16_t>(credit));
        send(b, 10, t->local_ref);
    } else {
        uint8_t b[5] = {4, static_cast<uint8_t>(0x60 | (credit & 0x0F))};
        putRef(b + 2, t->remote_ref);
        b[4] = static_cast<uint8_t>(t->recv_next & 0x7F);
        send(b, 5, t->local_ref);
    }
}

void sendER(uint16_t dst, uint8_t cause, const uint8_t* tpdu, uint32_t tpduLength, int32_t position,
            uint16_t queueRef) {
    // n: up to the faulty byte plus 4 (the rejected bytes then run up to and
    // including the faulty byte), else the length of the rejected TPDU; the
    // parameter carries n - 3 bytes of it. The LI counts the bytes that follow
    // it: code, reference, cause, parameter code and length, and the value.
    uint32_t n = position >= 0 ? static_cast<uint32_t>(position) + 4 : tpduLength;
    if (n > 249) n = 249;
    uint32_t value = n > 3 ? n - 3 : 0;
    if (value > tpduLength) value = tpduLength;
    uint8_t b[7 + 249];
    b[0] = static_cast<uint8_t>(6 + value);
    b[1] = 0x70;
    putRef(b + 2, dst);
    b[4] = cause;
    b[5] = 0xC1;
    b[6] = static_cast<uint8_t>(value);
    if (value) std::memcpy(b + 7, tpdu, value);
    send(b, 7 + value, queueRef);
}

FJKTDBUF* buildDT(FJKTTRB* t, uint32_t number, bool eot, const uint8_t* data, uint32_t length) {
    const bool ext = t->options & 1;
    const uint32_t head = ext ? 8 : 5;
    FJKTDBUF* b = newBuffer(head + length);
    b->data[1] = 0xF0;
    putRef(b->data + 2, t->remote_ref);
    if (ext) {
        b->data[0] = 7;
        putBe32(b->data + 4, (number & 0x7FFFFFFFu) | (eot ? 0x80000000u : 0));
    } else {
        b->data[0] = 4;
        b->data[4] = static_cast<uint8_t>((number & 0x7F) | (eot ? 0x80 : 0));
    }
    if (length) std::memcpy(b->data + head, data, length);
    b->length = static_cast<uint16_t>(head + length);
    return b;
}

uint32_t dtNumberOf(const FJKTTRB* t, const FJKTDBUF* b) {
    return (t->options & 1) ? be32At(b->data + 4) & 0x7FFFFFFFu : b->data[4] & 0x7Fu;
}

}  // namespace fjktl
