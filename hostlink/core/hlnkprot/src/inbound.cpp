// The steps both inbound transport programs take alike.
#include "hlnkprot/inbound.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"
#include "hlnkprot/ozwp1i.h"

namespace {

constexpr uint32_t kRecordStep = 4096;
// The body record: its capacity and its used length (4 plus the data) before the data.
constexpr uint32_t kRecordHead = 8;
// A body part data segment: the prefix and the 4-byte heading before the data.
constexpr uint16_t kBodyDataHead = 8;

bool isBodyData(uint16_t id) { return id >= OZW_ID_BODY_EBCDIC && id <= OZW_ID_BODY_QUEUE_ENC; }

uint32_t failing(uint32_t code, uint32_t* reason, uint32_t why = 0) {
    *reason = why;
    return code;
}

}  // namespace

OzwInboundPdu::OzwInboundPdu() {
    record.assign(kRecordStep, 0);
    const uint32_t capacity = kRecordStep;
    std::memcpy(record.data(), &capacity, 4);
    resetBody();
    bpd.descriptorLength = 8;
    bpd.record = record.data();
}

void OzwInboundPdu::clear() {
    envelope.clear();
    content.clear();
    resetBody();
}

void OzwInboundPdu::resetBody() {
    const uint32_t length = 4;
    std::memcpy(record.data() + 4, &length, 4);
    bpd.bodyId = 0;
}

bool OzwInboundPdu::isProbe() const {
    return !envelope.empty() && reinterpret_cast<const DE_PFX*>(envelope.data())->id == OZW_ID_PROBE;
}

uint32_t OzwInboundPdu::takeEnvelope(const DE_PFX* s, uint32_t* reason) {
    if (s->id != OZW_ID_PROBE && s->id != OZW_ID_ENVELOPE) return failing(10, reason, s->id);
    if (const uint16_t c = ozwcde(s, nullptr); c != 0) return failing(30, reason, c);
    const auto* b = reinterpret_cast<const unsigned char*>(s);
    envelope.assign(b, b + s->length);
    return 0;
}

uint32_t OzwInboundPdu::takeContent(const DE_PFX* s, uint32_t* reason) {
    if (envelope.empty() || !content.empty()) return failing(12, reason);
    if (const uint16_t c = ozwcde(s, nullptr); c != 0)
        return failing(s->id == OZW_ID_STATUS_REPORT ? 32 : 31, reason, c);
    const auto* b = reinterpret_cast<const unsigned char*>(s);
    content.assign(b, b + s->length);
    return 0;
}

bool OzwInboundPdu::makeRoom(uint32_t bodyLength) {
    uint32_t capacity = 0;
    std::memcpy(&capacity, record.data(), 4);
    if (bodyLength + kRecordHead <= capacity) return false;
    capacity = (bodyLength + kRecordHead + kRecordStep - 1) / kRecordStep * kRecordStep;
    record.assign(capacity, 0);
    std::memcpy(record.data(), &capacity, 4);
    resetBody();
    bpd.record = record.data();
    return true;
}

uint32_t OzwInboundPdu::takeBodyData(const DE_PFX* s, uint32_t* reason) {
    if (envelope.empty() || content.empty()) return failing(16, reason);
    if (s->length < kBodyDataHead) return failing(34, reason, 60);
    uint32_t used = 0, capacity = 0;
    std::memcpy(&used, record.data() + 4, 4);
    std::memcpy(&capacity, record.data(), 4);
    if (used == 4) bpd.bodyId = s->id;
    else if (bpd.bodyId != s->id) return failing(15, reason);
    const uint32_t n = s->length - uint32_t{kBodyDataHead};
    if (used + 4 + n > capacity) return failing(14, reason);
    std::memcpy(record.data() + 4 + used, reinterpret_cast<const unsigned char*>(s) + kBodyDataHead, n);
    used += n;
    std::memcpy(record.data() + 4, &used, 4);
    return 0;
}

uint32_t OzwInboundPdu::checkMessage(uint32_t* reason) const {
    const auto* c = content.empty() ? nullptr : reinterpret_cast<const DE_PFX*>(content.data());
    uint32_t used = 0;
    std::memcpy(&used, record.data() + 4, 4);
    if (c == nullptr || (c->id != OZW_ID_STATUS_REPORT && c->id != OZW_ID_HEADING))
        return failing(21, reason, c ? c->id : 0);
    if (c->id == OZW_ID_HEADING && !isBodyData(bpd.bodyId)) return failing(23, reason, bpd.bodyId);
    if (c->id == OZW_ID_HEADING && used <= 4) return failing(22, reason);
    return 0;
}

uint32_t OzwInboundPdu::passToP1(SP_PARM_AREA* sp, ERR_REPORT* report, uint32_t* reason) {
    uint32_t result = 0;
    const bool probe = isProbe();
    sp->spId = OZW_SP_PROCESSPDU_IND;
    ozwp1i(sp, reinterpret_cast<DE_PFX*>(envelope.data()),
           content.empty() ? nullptr : reinterpret_cast<DE_PFX*>(content.data()), probe ? nullptr : &bpd, report,
           &result);
    if (result != 0) return failing(probe ? 86 : 87, reason, result);
    return 0;
}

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
