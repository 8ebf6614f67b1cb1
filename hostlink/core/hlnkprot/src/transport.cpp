// The steps both outbound transports take alike.
#include "hlnkprot/transport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <ctime>

#include "hlnkcomn/explain.h"
#include "layertrace.h"
#include "osfacet/library.h"

namespace {

// A partner's error report is dumped up to this length, 16 bytes a line.
constexpr uint16_t kReportDumpLimit = 1024;
constexpr uint16_t kDumpLineBytes = 16;

}  // namespace

uint32_t ozwCheckBody(const DE_PFX* content, const PDU_BPD* body, const DE_PFX** heading) {
    if (body == nullptr || body->record == nullptr) return 37;
    *heading = reinterpret_cast<const DE_PFX*>(reinterpret_cast<const unsigned char*>(content) + content->length);
    if (ozwcde(*heading, nullptr) != 0) return 33;
    if ((*heading)->id != OZW_ID_BODY_HEADING || (*heading)->length != 12) return 36;
    switch (body->bodyId) {
        case OZW_ID_BODY_EBCDIC:
        case OZW_ID_BODY_EBCDIC_ENC:
        case OZW_ID_BODY_ASCII:
        case OZW_ID_BODY_ASCII_ENC:
        case OZW_ID_BODY_QUEUE:
        case OZW_ID_BODY_QUEUE_ENC: break;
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
    if (const DE_PFX* vector = ozwlde(report, OZW_ID_ERROR_VECTOR); vector != nullptr && vector->length >= 16) {
        isc->routeErrSystemType = type;
        std::memcpy(isc->routeErrWords, reinterpret_cast<const unsigned char*>(vector) + 4, 12);
        isc->routeErrTime = static_cast<uint32_t>(std::time(nullptr));
    }
    const char* kind = type == 0xC5 ? " ZIBOL WYB" : type == 0xE4 ? " ZIBOL QYU" : type == 0xC1 ? " ZIBOL UXQ"
                     : type == 0xD6 ? " ZIBOL OKV" : type == 0xD5 ? " ZIBOL NT" : "n unidentified";
    hlnkprot::layerTracef(sp, "\n%s_err Error Report received from a%s partner system:\n", prefix, kind);
    const uint16_t length = std::min<uint16_t>(reinterpret_cast<const DE_PFX*>(report)->length, kReportDumpLimit);
    for (uint16_t at = 0; at < length; at += kDumpLineBytes) {
        char line[61];
        ozwfxc(line, report + at, std::min<uint16_t>(kDumpLineBytes, static_cast<uint16_t>(length - at)), 1);
        hlnkprot::layerTracef(sp, "%s_err %6.6X  %s\n", prefix, at, line);
    }
    // The partner's own explanation lines, when it sent any.
    bool explained = false;
    for (const DE_PFX* line = ozwldn(report, report, OZW_ID_REPORT_TEXT); line != nullptr;
         line = ozwldn(report, line, OZW_ID_REPORT_TEXT)) {
        std::string text(reinterpret_cast<const char*>(line) + 4, line->length - 4u);
        for (char& c : text) c = static_cast<char>(ozwEbcdicToAscii[static_cast<unsigned char>(c)]);
        hlnkprot::layerTracef(sp, "%s_err %s\n", prefix, text.c_str());
        explained = true;
    }
    if (explained) return;
    char diag[7] = {};
    std::memcpy(diag, report + 14, 6);
    ozweta(diag, diag);
    const auto explainDiag = [&] {
        char lines[3][OZW_XDC_LINE];
        const int n = ozwxdc(diag, lines);
        for (int i = 0; i < n; ++i) hlnkprot::layerTracef(sp, "%s\n", lines[i]);
    };
    switch (type) {
        case 0xC5:
            if (const DE_PFX* vector = ozwlde(report, OZW_ID_ERROR_VECTOR); vector != nullptr && vector->length >= 16) {
                uint16_t w[6];
                std::memcpy(w, reinterpret_cast<const unsigned char*>(vector) + 4, sizeof w);
                if (w[0] != 0)
                    hlnkprot::layerTracef(sp, "%s_err Error code vector is %4.4X %4.4X %4.4X %4.4X %4.4X %4.4X\n",
                                          prefix, w[0], w[1], w[2], w[3], w[4], w[5]);
            }
            break;
        case 0xC1: explainDiag(); break;
        case 0xE4:
        case 0xD5:
            hlnkprot::layerTracef(sp, "%s_err The explanation of the diagnostic code may be incorrect\n\n", prefix);
            explainDiag();
            break;
        default: {
            // The report's return code as two EBCDIC digits: "12", else 8.
            const bool twelve = report[8] == ozwAsciiToEbcdic['1'] && report[9] == ozwAsciiToEbcdic['2'];
            hlnkprot::layerTracef(sp, "%s_err Error report RC = %2.2d, Diagnostic Code = %s\n", prefix, twelve ? 12 : 8,
                                  diag);
        }
    }
}

OzwTransport ozwLoadAppcTransport(SP_PARM_AREA* sp, const char* prefix, uint32_t* error) {
    static QRXOSLibrary* library = nullptr;
    static OzwTransport entry = nullptr;
    *error = 0;
    if (entry != nullptr) return entry;
    hlnkprot::layerTracef(sp, "%s_ltp Loading program %s\n", prefix, "hlapou");
    if (library == nullptr) library = new QRXOSLibrary();
    if (library->loadLibrary("hlapou") != 0) {
        *error = static_cast<uint32_t>(library->getLastError());
        hlnkprot::layerTracef(sp, "%s_ltp Load program hlapou failed, last error %u\n", prefix, *error);
        delete library;
        library = nullptr;
        return nullptr;
    }
    entry = reinterpret_cast<OzwTransport>(library->getProcAddress("hlapou"));
    if (entry == nullptr) {
        *error = static_cast<uint32_t>(library->getLastError());
        hlnkprot::layerTracef(sp, "%s_ltp Getting hlapou proc address failed, last error %u\n", prefix, *error);
        return nullptr;
    }
    hlnkprot::layerTracef(sp, "%s_ltp Program hlapou was successfully loaded\n", prefix);
    return entry;
}
