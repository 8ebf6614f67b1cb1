// The detail trace of the layers: into the conversation's trace file, except
// at trace level 9 (timing lines only).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"

namespace hlnkprot {

inline void layerTrace(const SP_PARM_AREA* sp, const char* format, va_list args) {
    if (sp == nullptr || sp->traceFile == nullptr || sp->traceLevel == 9) return;
    std::vfprintf(sp->traceFile, format, args);
    std::fflush(sp->traceFile);
}

inline void layerTracef(const SP_PARM_AREA* sp, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void layerTracef(const SP_PARM_AREA* sp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    layerTrace(sp, format, args);
    va_end(args);
}

// What every layer's call holds: the primitive's parameter area, whose trace
// file the detail trace goes to, and the call's return and reason code, of
// which the first error stands. Each layer's own state derives from it.
struct Layer {
    SP_PARM_AREA* spArea = nullptr;
    uint32_t rc = 0, rs = 0;

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void fail(uint32_t code, uint32_t reason = 0) {
        if (rc == 0) rc = code, rs = reason;
    }
};

inline void Layer::trace(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    layerTrace(spArea, format, args);
    va_end(args);
}

// Above trace level 1, a dump of a PDU in lines of 16 bytes between its
// markers ("<prefix>_trc PDU <what> data begin" and "... end").
inline void layerDump(const SP_PARM_AREA* sp, const char* prefix, const char* what, const void* data, uint32_t length) {
    if (sp == nullptr || sp->traceFile == nullptr || sp->traceLevel < 2 || sp->traceLevel == 9 || data == nullptr) return;
    layerTracef(sp, "\n%s_trc PDU %s data begin", prefix, what);
    const auto* b = static_cast<const unsigned char*>(data);
    for (uint32_t at = 0; at < length; at += 16) {
        char line[61];
        ozwfxc(line, b + at, static_cast<uint16_t>(length - at < 16 ? length - at : 16), 0);
        layerTracef(sp, "\n%s_trc %6.6X  %s", prefix, at, line);
    }
    layerTracef(sp, "\n%s_trc PDU %s data end", prefix, what);
}

// Above trace level 2 the body follows the PDU: its record up to 8192 bytes.
inline void layerDumpBody(const SP_PARM_AREA* sp, const char* prefix, const PDU_BPD* body) {
    constexpr uint32_t kBodyDumpLimit = 8192, kRecordHead = 8;
    if (sp == nullptr || sp->traceFile == nullptr || sp->traceLevel <= 2 || sp->traceLevel == 9 || body == nullptr ||
        body->record == nullptr)
        return;
    uint32_t recordLength = 0;
    std::memcpy(&recordLength, body->record + 4, 4);
    const uint32_t whole = recordLength + 4;
    const bool ascii = body->bodyId == OZW_ID_BODY_ASCII || body->bodyId == OZW_ID_BODY_ASCII_ENC ||
                       body->bodyId == OZW_ID_BODY_QUEUE || body->bodyId == OZW_ID_BODY_QUEUE_ENC;
    layerTracef(sp, "\n%s_trc PDU body is encoded in %s", prefix, ascii ? "ASCII format" : "EBCDIC format");
    if (whole <= kBodyDumpLimit) layerTracef(sp, " (complete message text) -----------------------*");
    else layerTracef(sp, " (%u bytes of the message text) --------------*", kBodyDumpLimit - kRecordHead);
    const uint32_t length = whole < kBodyDumpLimit ? whole : kBodyDumpLimit;
    for (uint32_t at = 0; at < length; at += 16) {
        char line[61];
        ozwfxc(line, body->record + at, static_cast<uint16_t>(length - at < 16 ? length - at : 16), ascii ? 0 : 1);
        layerTracef(sp, "\n%s_trc %6.6X  %s", prefix, at, line);
    }
}

}  // namespace hlnkprot
