// The element table, the structural check and the byte-order conversions.
// Every walk over children stops at its parent's end: a child whose length is
// below 4 or runs past the parent is reported, never followed, so that peer
// data is not read out of bounds.
#include <cstring>

#include "basetool/scramble.h"
#include "hlnkcomn/pdu.h"
#include "pdu_prefix.h"

using namespace ozw;

namespace {

struct DeRule {
    uint16_t id;
    bool fixed;
    uint16_t length;
};

// Searched from the top; the ids are unique.
const DeRule kRules[] = {
    {0x0100, false, 512},
    {0x0102, false, 512},
    {0x0112, false, 4084},
    {0x0120, false, 4084},
    {0x1500, false, 4080},
    {0x1001, false, 256},
    {0x1002, false, 512},
    {0x1101, false, 256},
    {0x1102, false, 512},
    {0x1403, false, 256},
    {0x8121, true, 12},
    {0x8122, false, 32767},
    {0x8123, false, 32767},
    {0x8132, false, 32767},
    {0x8133, false, 32767},
    {0x8136, false, 32767},
    {0x8137, false, 32767},
    {0x9200, false, 20},
    {0x9201, false, 20},
    {0x9202, false, 20},
    {0x9503, false, 260},
    {0x9600, false, 64},
    {0x9601, false, 64},
    {0xA10A, false, 36},
    {0x9603, false, 12},
    {0x9608, false, 260},
    {0x9609, false, 64},
    {0x9506, false, 83},
    {0xA001, false, 64},
    {0xA101, false, 12},
    {0xA102, false, 12},
    {0xA108, false, 12},
    {0xA201, false, 12},
    {0xA202, false, 12},
    {0x9610, false, 1028},
    {0x9611, false, 260},
    {0x9612, false, 260},
    {0x9613, false, 260},
    {0x9614, false, 260},
    {0x81FF, true, 4},
    {0x9203, true, 12},
    {0x9204, true, 8},
    {0x9301, true, 16},
    {0x9501, true, 6},
    {0x9502, true, 10},
    {0xA109, true, 12},
    {0x9602, true, 5},
    {0x9604, true, 7},
    {0xA100, true, 8},
    {0xB000, true, 5},
    {0xB001, true, 5},
    {0xB002, true, 5},
    {0xB003, true, 5},
    {0xB004, true, 5},
    {0xB005, true, 5},
    {0xC000, true, 4},
    {0xC001, true, 4},
};

const DeRule* findRule(uint16_t id) {
    for (const DeRule& r : kRules)
        if (r.id == id) return &r;
    return nullptr;
}

void traceIdLength(FILE* trace, const char* module, uint16_t id, unsigned length) {
    if (trace) std::fprintf(trace, "%-11sDE ID = %4.4X,  DE length = %u\n", module, id, length);
}

void traceText(FILE* trace, const char* text) {
    if (trace) std::fputs(text, trace);
}

// The conversation security elements are constructed but not in the table:
// their lengths pass unchecked, their children are walked all the same.
bool walkedUnlisted(uint16_t id) { return id == OZW_ID_CSI || id == OZW_ID_NEW_CSI; }

uint16_t checkElement(const unsigned char* e, int level, FILE* trace) {
    uint16_t length = deLength(e), id = deId(e);
    if (level > 3) {
        traceText(trace, "OZWCDE     More than 3 data element levels found\n");
        traceIdLength(trace, "OZWCDE", id, length);
        return OZW_DE_LEVELS;
    }
    if (length < 4 || length > 32767) {
        traceText(trace, "OZWCDE     Data element length not within 4 .. 32k-1\n");
        traceIdLength(trace, "OZWCDE", id, length);
        return OZW_DE_LENGTH_RANGE;
    }
    const DeRule* rule = findRule(id);
    if (!rule && !walkedUnlisted(id)) return OZW_DE_OK;
    if (rule && rule->fixed) {
        if (length == rule->length) return OZW_DE_OK;
        traceText(trace, "OZWCDE     Length of fix length data element incorrect\n");
        if (trace)
            std::fprintf(trace, "OZWCDE     DE ID = %4.4X,  DE length = %u,  required length = %u\n", id, length,
                         rule->length);
        return OZW_DE_FIXED_LENGTH;
    }
    if (rule && length > rule->length) {
        traceText(trace, "OZWCDE     Maximum length of variable length data element exceded\n");
        if (trace)
            std::fprintf(trace, "OZWCDE     DE ID = %4.4X,  DE length = %u,  Max length = %u\n", id, length,
                         rule->length);
        return OZW_DE_MAX_LENGTH;
    }
    if (!isConstructed(id) || length == 4) return OZW_DE_OK;
    int remaining = length - 4;
    const unsigned char* child = e + 4;
    while (remaining >= 4) {
        // A child that claims more than is left is checked against what is left.
        uint16_t childLength = deLength(child);
        if (childLength > remaining) break;
        uint16_t rc = checkElement(child, level + 1, trace);
        if (rc != OZW_DE_OK) return rc;
        remaining -= childLength;
        child += childLength;
    }
    if (remaining != 0) {
        traceText(trace, "OZWCDE     Implicit data element length mismatch\n");
        traceIdLength(trace, "OZWCDE", id, length);
        return OZW_DE_IMPLICIT_LENGTH;
    }
    return OZW_DE_OK;
}

// The prefix of e in network order read as host values.
uint16_t swappedLength(const unsigned char* e) { return ozwssw(deLength(e)); }

uint16_t toNetwork(unsigned char* e, int level, FILE* trace) {
    uint16_t length = deLength(e), id = deId(e);
    if (level > 3) {
        traceText(trace, "OZWCDE     More than 3 data element levels found\n");
        traceIdLength(trace, "OZWCDE", id, length);
        return OZW_DE_LEVELS;
    }
    if (length < 4) return OZW_DE_LENGTH_RANGE;
    if (isConstructed(id)) {
        int remaining = length - 4;
        unsigned char* child = e + 4;
        while (remaining > 0) {
            uint16_t childLength = remaining >= 4 ? deLength(child) : 0;
            if (childLength < 4) return OZW_DE_LENGTH_RANGE;
            if (childLength > remaining) return OZW_DE_IMPLICIT_LENGTH;
            uint16_t rc = toNetwork(child, level + 1, trace);
            if (rc != OZW_DE_OK) return rc;
            remaining -= childLength;
            child += childLength;
        }
    }
    putPrefix(e, ozwssw(id), ozwssw(length));
    return OZW_DE_OK;
}

uint16_t toHost(unsigned char* e, int level, FILE* trace) {
    uint16_t length = swappedLength(e), id = ozwssw(deId(e));
    if (level > 3) {
        traceText(trace, "OZWCVI     More than 3 data element levels found\n");
        traceIdLength(trace, "OZWCVI", id, length);
        return OZW_DE_LEVELS;
    }
    if (length < 4) return OZW_DE_LENGTH_RANGE;
    putPrefix(e, id, length);
    if (!isConstructed(id)) return OZW_DE_OK;
    int remaining = length - 4;
    unsigned char* child = e + 4;
    while (remaining > 0) {
        uint16_t childLength = remaining >= 4 ? swappedLength(child) : 0;
        if (childLength < 4) return OZW_DE_LENGTH_RANGE;
        if (childLength > remaining) return OZW_DE_IMPLICIT_LENGTH;
        uint16_t rc = toHost(child, level + 1, trace);
        if (rc != OZW_DE_OK) return rc;
        remaining -= childLength;
        child += childLength;
    }
    return OZW_DE_OK;
}

}  // namespace

uint16_t ozwcde(const void* element, FILE* trace) {
    return checkElement(static_cast<const unsigned char*>(element), 1, trace);
}

uint16_t ozwcvo(const void* source, void* target, FILE* trace) {
    if (target != source) std::memmove(target, source, deLength(source));
    return toNetwork(static_cast<unsigned char*>(target), 1, trace);
}

uint16_t ozwcvi(const void* source, void* target, FILE* trace) {
    if (target != source) std::memmove(target, source, swappedLength(static_cast<const unsigned char*>(source)));
    return toHost(static_cast<unsigned char*>(target), 1, trace);
}

// --- building and reading ---

unsigned char* ozwisz(void* element, uint16_t id, const char* text) {
    unsigned char* e = static_cast<unsigned char*>(element);
    if (!text || !*text) return e;
    std::size_t n = std::strlen(text);
    if (n > 32763) n = 32763;
    // The conversion writes its terminator behind the value: the spare byte.
    std::memcpy(e + 4, text, n);
    e[4 + n] = 0;
    ozwate(reinterpret_cast<char*>(e + 4), reinterpret_cast<char*>(e + 4));
    putPrefix(e, id, static_cast<uint16_t>(n + 4));
    return e + 4 + n;
}

unsigned char* ozwiuc(void* element, uint16_t id, unsigned char code) {
    unsigned char* e = static_cast<unsigned char*>(element);
    if (code == 0) return e;
    if (code == 1) {
        putPrefix(e, id, 4);
        return e + 4;
    }
    putPrefix(e, id, 5);
    e[4] = code;
    return e + 5;
}

unsigned char* ozwide(void* element, const void* source) {
    unsigned char* e = static_cast<unsigned char*>(element);
    if (!source || deLength(source) < 4) return e;
    uint16_t n = deLength(source);
    std::memmove(e, source, n);
    return e + n;
}

DE_PFX* ozwldn(const void* parent, const void* current, uint16_t id) {
    if (!parent || !current) return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(parent);
    if (!isConstructed(deId(p))) return nullptr;
    int parentLength = deLength(p);
    const unsigned char* child = p + 4;
    if (current != parent) {
        const unsigned char* c = static_cast<const unsigned char*>(current);
        if (c < p + 4 || c + 4 > p + parentLength) return nullptr;
        child = c + deLength(c);
        if (deLength(c) < 4) return nullptr;
    }
    while (child + 4 <= p + parentLength) {
        uint16_t childLength = deLength(child);
        if (childLength < 4 || child + childLength > p + parentLength) return nullptr;
        if (deId(child) == id) return reinterpret_cast<DE_PFX*>(const_cast<unsigned char*>(child));
        child += childLength;
    }
    return nullptr;
}

DE_PFX* ozwlde(const void* parent, uint16_t id) { return ozwldn(parent, parent, id); }

uint32_t ozwgds(char* text, const void* parent, uint16_t id, uint32_t found, uint32_t missing) {
    text[0] = 0;
    const DE_PFX* e = ozwlde(parent, id);
    if (!e) return missing;
    std::size_t n = deLength(e) - 4;
    if (n > 1024) n = 1024;  // the caller's buffer holds the largest text of the table
    std::memcpy(text, reinterpret_cast<const unsigned char*>(e) + 4, n);
    text[n] = 0;
    ozweta(text, text);
    return found;
}

uint32_t ozwgxc(unsigned char* code, const void* parent, uint16_t id, uint32_t found, uint32_t missing) {
    const DE_PFX* e = ozwlde(parent, id);
    if (!e) {
        *code = 0;
        return missing;
    }
    *code = deLength(e) == 4 ? 1 : reinterpret_cast<const unsigned char*>(e)[4];
    return found;
}

// --- character conversion ---

const unsigned char ozwAsciiToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x22, 0x1D, 0x35, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
    0x43, 0x20, 0x21, 0x1C, 0x23, 0xEB, 0x24, 0x9B, 0x71, 0x28, 0x38, 0x49, 0x90, 0xBA, 0xEC, 0xDF,
    0x45, 0x29, 0x2A, 0x9D, 0x72, 0x2B, 0x8A, 0x9A, 0x67, 0x56, 0x64, 0x4A, 0x53, 0x68, 0x59, 0x46,
    0xEA, 0xDA, 0x2C, 0xDE, 0x8B, 0x55, 0x41, 0xFE, 0x58, 0x51, 0x52, 0x48, 0x69, 0xDB, 0x8E, 0x8D,
    0x73, 0x74, 0x75, 0xFA, 0x15, 0xB0, 0xB1, 0xB3, 0xB4, 0xB5, 0x6A, 0xB7, 0xB8, 0xB9, 0xCC, 0xBC,
    0xAB, 0x3E, 0x3B, 0x0A, 0xBF, 0x8F, 0x3A, 0x14, 0xA0, 0x17, 0xCB, 0xCA, 0x1A, 0x1B, 0x9C, 0x04,
    0x34, 0xEF, 0x1E, 0x06, 0x08, 0x09, 0x77, 0x70, 0xBE, 0xBB, 0xAC, 0x54, 0x63, 0x65, 0x66, 0x62,
    0x30, 0x42, 0x47, 0x57, 0xEE, 0x33, 0xB6, 0xE1, 0xCD, 0xED, 0x36, 0x44, 0xCE, 0xCF, 0x31, 0xAA,
    0xFC, 0x9E, 0xAE, 0x8C, 0xDD, 0xDC, 0x39, 0xFB, 0x80, 0xAF, 0xFD, 0x78, 0x76, 0xB2, 0x9F, 0xFF,
};
const unsigned char ozwEbcdicToAscii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x7F, 0xD4, 0xD5, 0xC3, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0xC7, 0xB4, 0x08, 0xC9, 0x18, 0x19, 0xCC, 0xCD, 0x83, 0x1D, 0xD2, 0x1F,
    0x81, 0x82, 0x1C, 0x84, 0x86, 0x0A, 0x17, 0x1B, 0x89, 0x91, 0x92, 0x95, 0xA2, 0x05, 0x06, 0x07,
    0xE0, 0xEE, 0x16, 0xE5, 0xD0, 0x1E, 0xEA, 0x04, 0x8A, 0xF6, 0xC6, 0xC2, 0x14, 0x15, 0xC1, 0x1A,
    0x20, 0xA6, 0xE1, 0x80, 0xEB, 0x90, 0x9F, 0xE2, 0xAB, 0x8B, 0x9B, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,
    0x26, 0xA9, 0xAA, 0x9C, 0xDB, 0xA5, 0x99, 0xE3, 0xA8, 0x9E, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xDF, 0xDC, 0x9A, 0xDD, 0xDE, 0x98, 0x9D, 0xAC, 0xBA, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xD7, 0x88, 0x94, 0xB0, 0xB1, 0xB2, 0xFC, 0xD6, 0xFB, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xF8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x96, 0xA4, 0xF3, 0xAF, 0xAE, 0xC5,
    0x8C, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x97, 0x87, 0xCE, 0x93, 0xF1, 0xFE,
    0xC8, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xEF, 0xC0, 0xDA, 0x5B, 0xF2, 0xF9,
    0xB5, 0xB6, 0xFD, 0xB7, 0xB8, 0xB9, 0xE6, 0xBB, 0xBC, 0xBD, 0x8D, 0xD9, 0xBF, 0x5D, 0xD8, 0xC4,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xCB, 0xCA, 0xBE, 0xE8, 0xEC, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xA1, 0xAD, 0xF5, 0xF4, 0xA3, 0x8F,
    0x5C, 0xE7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xA0, 0x85, 0x8E, 0xE9, 0xE4, 0xD1,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xF7, 0xF0, 0xFA, 0xA7, 0xFF,
};

namespace {
char* convert(char* target, const char* source, const unsigned char* table) {
    std::size_t i = 0;
    for (; source[i]; ++i) target[i] = static_cast<char>(table[static_cast<unsigned char>(source[i])]);
    target[i] = 0;
    return target;
}
}  // namespace

char* ozwate(char* target, const char* source) { return convert(target, source, ozwAsciiToEbcdic); }
char* ozweta(char* target, const char* source) { return convert(target, source, ozwEbcdicToAscii); }
