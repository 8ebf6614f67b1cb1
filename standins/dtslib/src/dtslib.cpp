// The data-transfer service library (see dtslib.h).
#include "dtslib/dtslib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

GxtServiceRecord* current = nullptr;

uint16_t read16(const unsigned char* at, bool network) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return network ? ntohs(v) : v;
}
void write16(unsigned char* at, uint16_t v, bool network) {
    if (network) v = htons(v);
    std::memcpy(at, &v, 2);
}
void swap32(unsigned char* at, bool toHost) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    v = toHost ? ntohl(v) : htonl(v);
    std::memcpy(at, &v, 4);
}

bool constructed(uint16_t id) { return (id & 0xF000) == 0x1000; }

// Converts the children of a head of total length between 4 and end; false
// when one does not fit.
bool convertChildren(unsigned char* head, size_t length, bool toHost, int depth) {
    if (depth > 8) return false;
    size_t at = 4;
    while (at < length) {
        if (length - at < 4) return false;
        unsigned char* e = head + at;
        const uint16_t len = read16(e, toHost);
        const uint16_t id = read16(e + 2, toHost);
        if (len < 4 || len > length - at) return false;
        if (constructed(id) && !convertChildren(e, len, toHost, depth + 1)) return false;
        if (id == GXT_DE_AD_LENGTH && len >= 8) swap32(e + 4, toHost);
        if (id == GXT_DE_ERROR_NUMBERS && len >= 20)
            for (int i = 0; i < 4; ++i) swap32(e + 4 + 4 * i, toHost);
        write16(e, len, !toHost);
        write16(e + 2, id, !toHost);
        at += len;
    }
    return true;
}

int convert(unsigned char* pdu, bool toHost) {
    if (!pdu) return 1;
    const uint16_t length = read16(pdu, toHost);
    const uint16_t id = read16(pdu + 2, toHost);
    if (length == 5) {
        write16(pdu, length, !toHost);
        write16(pdu + 2, id, !toHost);
        return 0;
    }
    if (length < 4 || length > GXT_PDU_SIZE) return 2;
    if (!convertChildren(pdu, length, toHost, 0)) return 3;
    write16(pdu, length, !toHost);
    write16(pdu + 2, id, !toHost);
    return 0;
}

int checkChildren(const unsigned char* head, size_t length, int depth) {
    if (depth > 8) return 14;
    size_t at = 4;
    while (at < length) {
        if (length - at < 4) return 11;
        const uint16_t len = read16(head + at, false);
        if (len < 4 || len > length - at) return 12;
        if (constructed(read16(head + at + 2, false)))
            if (int rc = checkChildren(head + at, len, depth + 1)) return rc;
        at += len;
    }
    return 0;
}

// The positions of the password value inside a PDU in host form.
void markPassword(const unsigned char* head, size_t length, size_t base, bool* masked, int depth) {
    size_t at = 4;
    while (depth <= 8 && at + 4 <= length) {
        const uint16_t len = read16(head + at, false);
        const uint16_t id = read16(head + at + 2, false);
        if (len < 4 || len > length - at) return;
        if (id == GXT_DE_PASSWORD)
            for (size_t i = 4; i < len; ++i) masked[base + at + i] = true;
        if (constructed(id)) markPassword(head + at, len, base + at, masked, depth + 1);
        at += len;
    }
}

}  // namespace

int gxttint(GxtServiceRecord* record) {
    current = record;
    if (record->timeout == 0) record->timeout = 600;
    return 0;
}

void gxttgev(const char* tag) {
    if (!current || !current->traceFile) return;
    gxttfprintf2(current->traceFile, "%s     Data-transfer service: echo, transport %c, trace level %c\n", tag,
                 current->transport, current->traceLevel);
}

FILE* gxttfopen(const char* path, const char* mode) {
    if (!path || !mode || std::strcmp(mode, "w") != 0) return nullptr;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    if (!f) close(fd);
    return f;
}

int gxttfprintf2(FILE* file, const char* format, ...) {
    if (!file) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(file, format, args);
    va_end(args);
    return n;
}
int gxttfflush(FILE* file) { return file ? std::fflush(file) : 0; }
int gxttfclose(FILE* file) { return file ? std::fclose(file) : 0; }
void* dtslib_malloc(size_t size) { return std::calloc(1, size); }
void dtslib_free(void* address) { std::free(address); }

int gxttnth(unsigned char* pdu) { return convert(pdu, true); }
int gxtthtn(unsigned char* pdu) { return convert(pdu, false); }

int gxttcde(const unsigned char* pdu) {
    const uint16_t length = read16(pdu, false);
    if (length < 4 || length > GXT_PDU_SIZE) return 10;
    return checkChildren(pdu, length, 0);
}

unsigned char* gxttlde(unsigned char* head, uint16_t id) {
    if (!head) return nullptr;
    const uint16_t length = read16(head, false);
    size_t at = 4;
    while (at + 4 <= length) {
        const uint16_t len = read16(head + at, false);
        if (len < 4 || len > length - at) return nullptr;
        if (read16(head + at + 2, false) == id) return head + at;
        at += len;
    }
    return nullptr;
}

void gxttgds(char* target, unsigned char* element, uint16_t id, int, int) {
    target[0] = 0;
    unsigned char* e = gxttlde(element, id);
    if (!e) return;
    size_t n = read16(e, false) - 4u;
    if (n > 64) n = 64;
    std::memcpy(target, e + 4, n);
    target[n] = 0;
}

unsigned char* gxttide(unsigned char* at, uint16_t length, uint16_t id, int32_t n1, int32_t n2, int32_t n3,
                       int32_t n4) {
    write16(at, length, false);
    write16(at + 2, id, false);
    const int32_t n[4] = {n1, n2, n3, n4};
    std::memcpy(at + 4, n, length >= 20 ? 16 : (length > 4 ? length - 4u : 0u));
    return at + length;
}

unsigned char* gxttiuc(unsigned char* at, uint16_t id, uint16_t number) {
    write16(at, 6, false);
    write16(at + 2, id, false);
    write16(at + 4, number, true);
    return at + 6;
}

unsigned char* gxttisz(unsigned char* at, uint16_t id, const char* text) {
    const size_t n = strnlen(text, 79);
    write16(at, static_cast<uint16_t>(4 + n), false);
    write16(at + 2, id, false);
    std::memcpy(at + 4, text, n);
    return at + 4 + n;
}

void gxtthpw(uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, int) {
    for (uint32_t* w : {w1, w2, w3, w4}) *w = ntohl(*w);
}
uint16_t gxttnhs(uint16_t network) { return ntohs(network); }
uint32_t gxttnhl(uint32_t network) { return ntohl(network); }
uint16_t gxttget16(const unsigned char* at) { return read16(at, false); }

void gxttsi(GxtServiceRecord* record, GxtAdBuffer* data, GxtErrorRecord* error, int* result) {
    (void)error;
    *result = 0;
    record->ec = 0;
    unsigned char* p = record->pdu;
    switch (record->request) {
    case GXT_REQ_CONNECT:
        write16(p, 4, false);
        write16(p + 2, GXT_PDU_CONNECT_CONFIRM, false);
        break;
    case GXT_REQ_DELIVER: {
        // The echo: the data stays in the buffer and goes back as it came.
        write16(p, 12, false);
        write16(p + 2, GXT_PDU_AD, false);
        write16(p + 4, 8, false);
        write16(p + 6, GXT_DE_AD_LENGTH, false);
        const uint32_t n = data->length;
        std::memcpy(p + 8, &n, 4);
        break;
    }
    case GXT_REQ_DISCONNECT: break;
    default:
        record->ec = record->request;
        *result = 1;
        break;
    }
    record->timeout = 600;
}

void gxtttpe(const unsigned char* pdu, GxtServiceRecord* record, const char* tag) {
    if (!record || !record->traceFile || !pdu) return;
    size_t length = read16(pdu, false);
    if (length > GXT_PDU_SIZE) length = GXT_PDU_SIZE;
    bool masked[GXT_PDU_SIZE] = {};
    markPassword(pdu, length, 0, masked, 0);
    static const char hex[] = "0123456789ABCDEF";
    gxttfprintf2(record->traceFile, "%s PDU of %zu bytes in host form\n", tag, length);
    for (size_t at = 0; at < length; at += 16) {
        std::string line;
        for (size_t i = at; i < at + 16 && i < length; ++i) {
            if (masked[i]) line += "**";
            else {
                line += hex[pdu[i] >> 4];
                line += hex[pdu[i] & 15];
            }
            if (i % 4 == 3) line += ' ';
        }
        gxttfprintf2(record->traceFile, "%s %4.4zX %s\n", tag, at, line.c_str());
    }
}

const char* gxttex(int level, int32_t code, int* nextLevel) {
    static char text[80];
    static const char* const kinds[] = {"Error information type", "Conversation return code", "Reason", "System error"};
    const int k = level >= 1 && level <= 4 ? level - 1 : 3;
    if (k == 3 && code > 0) std::snprintf(text, sizeof text, "%s %d: %s", kinds[k], code, std::strerror(code));
    else std::snprintf(text, sizeof text, "%s %d", kinds[k], code);
    *nextLevel = level + 1;
    return text;
}
