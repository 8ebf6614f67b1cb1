#include "dtsconv/dtsconv.h"

#include <cctype>
#include <cerrno>
#include <cstring>

std::string DtsNow() {
    char text[64];
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

void DtsFail(DtsState& s, int32_t rc, int32_t rs, int32_t ec) {
    if (s.rc != 0) return;
    s.rc = rc;
    s.rs = rs;
    s.ec = ec;
}

void DtsCallService(DtsState& s, uint16_t kind) {
    s.serviceCalled = true;
    s.service.request = kind;
    s.service.pdu = s.pdu;
    int result = 0;
    gxttsi(&s.service, &s.data, &s.error, &result);
    if (result != 0) DtsFail(s, 75 + kind, result, s.service.ec);
}

bool DtsAdLength(DtsState& s, uint32_t* length) {
    if (int r = gxttcde(s.pdu)) {
        dtsTrace(s, "%s Formal error in AD-PDU envelope, CDE-RC is %d\n", s.tag, r);
        DtsFail(s, 31, r);
        return false;
    }
    unsigned char* e = gxttlde(s.pdu, GXT_DE_AD_LENGTH);
    if (!e || gxttget16(e) < 8) {
        DtsFail(s, 32);
        return false;
    }
    std::memcpy(length, e + 4, 4);
    if (*length > DTS_MAX_DATA) {
        DtsFail(s, 33);
        return false;
    }
    return true;
}

bool DtsGrowBuffer(DtsState& s, uint32_t length) {
    if (length <= s.data.size) return true;
    const uint32_t size = (length + 4095) / 4096 * 4096;
    dtslib_free(s.data.data);
    s.data.data = static_cast<unsigned char*>(dtslib_malloc(size));
    s.data.size = s.data.data ? size : 0;
    if (!s.data.data) {
        dtsTrace(s, "%s_rad Allocate data buffer of %u bytes failed\n", s.tag, size);
        DtsFail(s, 60);
        return false;
    }
    dtsTrace(s, "%s_rad New application data buffer of %u bytes allocated\n", s.tag, size);
    return true;
}

void DtsTrailerCode(DtsState& s) {
    unsigned char copy[5];
    std::memcpy(copy, s.trailer, 5);
    if (int r = gxttnth(copy)) return DtsFail(s, 59, r);
    s.lastTrailer = s.trailer[4];
    if (s.trailer[4] == GXT_TRAILER_TERMINATE) {
        s.terminated = true;
        dtsTrace(s, "%s Termination trailer received\n", s.tag);
    } else if (s.trailer[4] == GXT_TRAILER_CHANGE_DIRECTION && s.level >= '2') {
        dtsTrace(s, "%s Change direction trailer  received\n\n", s.tag);
    }
}

void DtsBuildErrorReport(DtsState& s, int32_t type) {
    GxtErrorRecord& e = s.error;
    if (e.rc == 0) {
        e.type = type;
        e.rc = s.rc;
        e.rs = s.rs;
        e.ec = s.ec;
    }
    if (e.text[0][0] == 0) {
        int level = 1, slot = 0;
        const int32_t codes[4] = {e.type, e.rc, e.rs, e.ec};
        for (int i = 0; i < 4 && slot < 5; ++i) {
            int next = level;
            const char* text = gxttex(i + 1, codes[i], &next);
            level = next;
            if (i == 0 || codes[i] != 0) std::snprintf(e.text[slot++], 80, "%s", text);
        }
    }
    dtsTrace(s, "%s Error information type is %d, RC = %d, RS = %d, EC = %d\n", s.tag, e.type, e.rc, e.rs, e.ec);
    for (auto& text : e.text)
        if (text[0]) dtsTrace(s, "%s > %s\n", s.tag, text);
    unsigned char* at = s.pdu + 4;
    at = gxttide(at, 20, GXT_DE_ERROR_NUMBERS, e.type, e.rc, e.rs, e.ec);
    at = gxttiuc(at, GXT_DE_ERROR_KIND, 48);
    for (auto& text : e.text)
        if (text[0]) at = gxttisz(at, GXT_DE_ERROR_TEXT, text);
    const uint16_t length = static_cast<uint16_t>(at - s.pdu);
    const uint16_t id = GXT_PDU_ERROR_REPORT;
    std::memcpy(s.pdu, &length, 2);
    std::memcpy(s.pdu + 2, &id, 2);
}

FILE* DtsOpenTrace(const std::string& dir, const std::string& name) {
    std::string clean;
    for (char ch : name)
        if (clean.size() < 8 && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-')) clean += ch;
    if (clean.empty()) clean = "partner";
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (FILE* f = gxttfopen((dir + clean + suffix).c_str(), "w")) return f;
        if (errno != EEXIST) break;
    }
    return nullptr;
}

void DtsTraceEnd(DtsState& s) {
    dtsTrace(s, "%s     Conversation end   %s\n", s.tag, DtsNow().c_str());
    dtsTrace(s, "%s     %ld Application data elements handled in this conversation\n", s.tag, s.elements);
    const long elapsed = static_cast<long>(time(nullptr) - s.start);
    if (elapsed == 1) dtsTrace(s, "%s     Elapsed time is one second\n", s.tag);
    else dtsTrace(s, "%s     Elapsed time is %ld seconds\n", s.tag, elapsed);
    gxttfclose(s.trace);
    s.trace = nullptr;
}
