// The steps both inbound transport programs take alike.
#include "hlnkprot/inbound.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"

FILE* ozwOpenTraceGeneration(const ACT_HEADER* act, const std::string& base, unsigned char level,
                             unsigned char wrapLimit, const char* program, std::string* failure) {
    if (act == nullptr || level == 0 || act->traceDirectory[0] == 0) return nullptr;
    std::string dir(act->traceDirectory, strnlen(act->traceDirectory, sizeof act->traceDirectory));
    if (dir.back() != '/') dir += '/';
    const int wrap = wrapLimit > 0 ? wrapLimit : 1;
    int chosen = 0;
    for (int i = 0; i < wrap; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ".%03d", i);
        if (access((dir + base + name).c_str(), F_OK) != 0) {
            chosen = i;
            break;
        }
    }
    char name[16], next[16];
    std::snprintf(name, sizeof name, ".%03d", chosen);
    std::snprintf(next, sizeof next, ".%03d", (chosen + 1) % wrap);
    if (wrap > 1) unlink((dir + base + next).c_str());
    const std::string path = dir + base + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        if (failure != nullptr) *failure = path + ", errno = " + std::to_string(errno);
        return nullptr;
    }
    std::fprintf(f, "%s Trace file is %s\n", program, path.c_str());
    return f;
}

void ozwExplainReport(ERR_REPORT* report, const char* partnerSystem, const ACT_HEADER* act) {
    if (!partnerSystem[0] || ozwlde(report, OZW_ID_REPORT_TEXT) != nullptr) return;
    char diag[7] = {};
    std::memcpy(diag, report->diag, 6);
    ozweta(diag, diag);
    char lines[3][OZW_XDC_LINE] = {};
    const int n = ozwxdc(diag, lines);
    auto* room = reinterpret_cast<unsigned char*>(report);
    unsigned char* e = room + report->length;
    char head[96];
    std::snprintf(head, sizeof head, "Diagnostic code explanation by ZIBOL Link NT node %.8s", act != nullptr ? act->localNode : "");
    e = ozwisz(e, OZW_ID_REPORT_TEXT, head);
    for (int i = 0; i < n; ++i) e = ozwisz(e, OZW_ID_REPORT_TEXT, lines[i]);
    report->length = static_cast<uint16_t>(e - room);
}
