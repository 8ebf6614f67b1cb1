// The steps both outbound transports take alike.
#include "hlnkprot/transport.h"

#include <cstring>
#include <ctime>

#include "hlnkcomn/explain.h"
#include "layertrace.h"

namespace {

void trace(const SP_PARM_AREA* sp, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(const SP_PARM_AREA* sp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    hlnkprot::layerTrace(sp, format, args);
    va_end(args);
}

}  // namespace

uint32_t ozwCheckBody(const DE_PFX* content, const PDU_BPD* body, const DE_PFX** heading) {
    if (body == nullptr || body->record == nullptr) return 37;
    *heading = reinterpret_cast<const DE_PFX*>(reinterpret_cast<const unsigned char*>(content) + content->length);
    if (ozwcde(*heading, nullptr) != 0) return 33;
    if ((*heading)->id != 0x8121 || (*heading)->length != 12) return 36;
    switch (body->bodyId) {
        case 0x8122: case 0x8123: case 0x8132: case 0x8133: case 0x8136: case 0x8137: break;
        default: return 38;
    }
    uint32_t recordLength = 0, bodyLength = 0;
    std::memcpy(&recordLength, body->record + 4, 4);
    std::memcpy(&bodyLength, reinterpret_cast<const unsigned char*>(*heading) + 8, 4);
    if (recordLength < 4 || recordLength - bodyLength != 4) return 39;
    return 0;
}

void ozwRecordPartnerReport(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool routing, const unsigned char* report,
                            const char* prefix) {
    const uint16_t reportRc = static_cast<uint16_t>(report[8] | report[9] << 8);
    (routing ? isc->routeErrReportRc : isc->errReportRc) = reportRc;
    std::memcpy(routing ? isc->routeErrReportDiag : isc->errReportDiag, report + 14, 6);
    unsigned char type = 0;
    ozwgxc(&type, report, OZW_ID_SYSTEM_TYPE, 1, 0);
    if (const DE_PFX* vector = ozwlde(report, 0x9505); vector != nullptr && vector->length >= 16) {
        isc->routeErrSystemType = type;
        std::memcpy(isc->routeErrWords, reinterpret_cast<const unsigned char*>(vector) + 4, 12);
        isc->routeErrTime = static_cast<uint32_t>(std::time(nullptr));
    }
    const char* kind = type == 0xC5 ? " ZIBOL WYB" : type == 0xE4 ? " ZIBOL QYU" : type == 0xC1 ? " ZIBOL UXQ"
                     : type == 0xD6 ? " ZIBOL OKV" : type == 0xD5 ? " ZIBOL NT" : "n unidentified";
    trace(sp, "\n%s_err Error Report received from a%s partner system:\n", prefix, kind);
    char diag[7] = {};
    std::memcpy(diag, report + 14, 6);
    ozweta(diag, diag);
    char lines[3][OZW_XDC_LINE];
    const int n = ozwxdc(diag, lines);
    for (int i = 0; i < n; ++i) trace(sp, "%s\n", lines[i]);
}
