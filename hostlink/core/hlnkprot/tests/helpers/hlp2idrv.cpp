// hlp2idrv: plays the inbound P1 processor of one conversation for the AS
// interface tests: signs on, attaches the ACT and calls ozwp2i with the steps
// of its arguments, printing "<STEP> <result> <diagnostic code>" for each:
//   test [R|H|E|D|S|K]           TEST.Indication (a T-probe, an R-probe or the
//                                ASP command of the letter)
//   report <seq> <iam> <data>    a status report for the identifier with one
//                                report data element
//   endact, restoreact           marks the ACT ended (its first letter in lower
//                                case) and back
//   flags                        prints "FLAGS hold=<n> disabled=<n> start=<n>"
//   cprobe <node> <user> <pw>    a C-probe of the node (to "ozwcsi") with new
//                                conversation security, then prints
//                                "CSI <user of NODEA's slot 1>"
//   pause                        prints "PAUSED" and waits for a line of input
//   deliver <seq> <text> [E|A|R] a net-format message heading and body (EBCDIC
//                                or ASCII text; R: ASCII with the reset
//                                indication) with the sequence number
//   big <seq>                    a net text of 28001 bytes
//   qbuf <seq> <text> [Z|C]      a queue buffer body (a partner's message with
//                                its MRN, queue, status and trace fields, ok
//                                "REMOTE"); Z compressed, C compressed with
//                                its last byte cut off
//   disconnect                   DISCONNECT.Indication
// The conversation comes from ASPA1 at NODEA for the ASP given first; each
// heading and report carries the MIP identifier of its message identifier, as
// the sender gives it.
// Usage: hlp2idrv <ASP> <step>...
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hlnkcomn/act.h"
#include "hlnkcomn/pdu.h"
#include "hlnkprot/ozwp2i.h"
#include "hlnkprot/ozwp2o.h"
#include "hlnksvc/hlnksvc.h"
#include "qmanager/qmgtbuf.h"

namespace {

// The MIP identifier element of a message identifier: its first 8 characters.
unsigned char* mipIdOf(const char* iam) {
    static unsigned char element[2 + 2 + 8];
    const uint16_t length = sizeof element, id = 0x9203;
    std::memcpy(element, &length, 2);
    std::memcpy(element + 2, &id, 2);
    std::memcpy(element + 4, iam, 8);
    return element;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: hlp2idrv <ASP> <step>...\n", stderr);
        return 2;
    }
    ACT_HEADER* act = nullptr;
    if (const int32_t rc = ozwAact(&act, "hlp2idrv"); rc != 0 || act == nullptr) {
        std::printf("ozwAact %d\n", rc);
        return 1;
    }
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    sp.act = act;
    sp.localAsp = ozwlae(argv[1], act);
    sp.partnerNode = ozwlce("NODEA", act);
    sp.transport = 2;
    std::strcpy(sp.conversationUser, "peer1");
    std::snprintf(p1.recipAsp, sizeof p1.recipAsp, "%.8s", argv[1]);
    std::strcpy(p1.origAsp, "ASPA1");
    std::strcpy(p1.origNode, "NODEA");
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        union {
            ERR_REPORT report;
            unsigned char room[1024];
        } r{};
        uint32_t result = 0;
        if (step == "test") {
            sp.spId = OZW_SP_TEST_IND;
            p1.probeCode = 0xE3;
            if (i + 1 < argc && std::strlen(argv[i + 1]) == 1 && std::strchr("RHEDSK", argv[i + 1][0]))
                p1.probeCode = ozwAsciiToEbcdic[static_cast<unsigned char>(argv[++i][0])];
            ozwp2i(&sp, &p1, nullptr, nullptr, &r.report, &result);
        } else if (((step == "deliver" || step == "qbuf") && i + 2 < argc) || (step == "big" && i + 1 < argc)) {
            const std::string seq = argv[++i];
            const std::string text = step == "big" ? std::string(28001, 'b') : argv[++i];
            char mode = step == "qbuf" ? 'Q' : 'E';
            if (step != "big" && i + 1 < argc && std::strlen(argv[i + 1]) == 1 && std::strchr("EARZC", argv[i + 1][0]))
                mode = step == "qbuf" ? static_cast<char>(argv[++i][0] == 'A' ? 'Q' : argv[i][0]) : argv[++i][0];
            if (step == "big") mode = 'A';
            P2_MH_PRM_AREA h{};
            h.type = 0x0120;
            std::strcpy(h.origAsp, "ASPA1");
            std::strcpy(h.origNode, "NODEA");
            std::snprintf(h.recipAsp, sizeof h.recipAsp, "%.8s", argv[1]);
            std::strcpy(h.recipNode, "NODEB");
            std::snprintf(h.iam, sizeof h.iam, "0A1B2C3D1234%04d", std::atoi(seq.c_str()));
            std::snprintf(h.mipSequence, sizeof h.mipSequence, "%04d", std::atoi(seq.c_str()));
            std::strcpy(h.mipWindow, "001");
            h.mipId = mipIdOf(h.iam);
            h.network = 0xE4;
            h.bodyType = step == "qbuf" ? 0xC2 : 0xD5;
            h.receiptRequest = 0xF0;
            h.priority = 0xD5;
            h.mipReset = mode == 'R' ? 1 : 0;
            std::vector<unsigned char> data;
            uint16_t bodyId = mode == 'E' ? 0x8122 : 0x8132;
            if (step == "qbuf") {
                // A partner's message buffer from its in-use field to the end of its text.
                static QMGTBUF q{};
                std::memset(&q, 0, sizeof q);
                std::strcpy(q.mrn, "PARTNERMRN000001");
                std::strcpy(q.queue, "SOMEQ");
                std::strcpy(q.tid, "TID");
                std::strcpy(q.createtime, "2026-12-19-09.30.00.000000");
                std::strcpy(q.sent, "sentby");
                std::strcpy(q.truid, "truser");
                std::strcpy(q.trtim, "093000");
                std::strcpy(q.ok, "REMOTE");
                q.netw = 4;
                // Binary text: a zero byte inside it.
                q.length = static_cast<uint16_t>(text.size() + 2);
                std::memcpy(q.text, text.data(), text.size());
                q.text[text.size()] = 0;
                q.text[text.size() + 1] = 'z';
                q.inuse_override = 0xFFFF;
                const auto* from = reinterpret_cast<const unsigned char*>(&q.inuse_override);
                const size_t whole = offsetof(QMGTBUF, text) - offsetof(QMGTBUF, inuse_override) + q.length;
                if (mode == 'Z' || mode == 'C') {
                    std::vector<unsigned char> packed(whole + 2);
                    uint32_t n = 0;
                    OzwCompr(from, packed.data(), static_cast<uint32_t>(whole), &n);
                    packed.resize(n);
                    // Cut behind the last zero byte: its count is missing.
                    if (mode == 'C') {
                        size_t last = n;
                        for (size_t k = 0; k + 2 < n; ++k)
                            if (packed[k] == 0) last = k, k += 2;
                        packed.resize(last + 1);
                    }
                    data = packed;
                    bodyId = 0x8136;
                } else {
                    data.assign(from, from + whole);
                }
            } else {
                for (char c : text) data.push_back(mode == 'E' ? ozwAsciiToEbcdic[static_cast<unsigned char>(c)]
                                                               : static_cast<unsigned char>(c));
            }
            std::vector<unsigned char> record(data.size() + 8 + 4096);
            const uint32_t capacity = static_cast<uint32_t>(record.size()), length = static_cast<uint32_t>(data.size() + 4);
            std::memcpy(record.data(), &capacity, 4);
            std::memcpy(record.data() + 4, &length, 4);
            std::memcpy(record.data() + 8, data.data(), data.size());
            PDU_BPD body{sizeof(PDU_BPD), bodyId, record.data()};
            DE_PFX* heading = OzwBuildHeading(&h, &body);
            uint16_t total = 0;
            std::memcpy(&total, heading, 2);
            std::vector<unsigned char> content(reinterpret_cast<unsigned char*>(heading),
                                               reinterpret_cast<unsigned char*>(heading) + total + 12);
            sp.spId = OZW_SP_DELIVER_IND;
            ozwp2i(&sp, &p1, reinterpret_cast<DE_PFX*>(content.data()), &body, &r.report, &result);
        } else if (step == "report" && i + 3 < argc) {
            const std::string seq = argv[++i], iam = argv[++i], data = argv[++i];
            P2_SR_PRM_AREA sr{};
            sr.type = 0x0112;
            std::snprintf(sr.recipAsp, sizeof sr.recipAsp, "%.8s", argv[1]);
            std::strcpy(sr.recipNode, "NODEB");
            std::snprintf(sr.iam, sizeof sr.iam, "%.16s", iam.c_str());
            std::snprintf(sr.mipSequence, sizeof sr.mipSequence, "%04d", std::atoi(seq.c_str()));
            std::strcpy(sr.mipWindow, "001");
            sr.mipId = mipIdOf(sr.iam);
            std::strcpy(sr.receiptTime, "261219093000");
            std::strcpy(sr.receiptRc, "00");
            std::strcpy(sr.receiptDiag, "      ");
            std::snprintf(sr.ack, sizeof sr.ack, "%s", data.c_str());
            // The report data travel in EBCDIC.
            std::vector<unsigned char> e(data.size() + 4);
            const uint16_t length = static_cast<uint16_t>(e.size()), id = 0x9503;
            std::memcpy(e.data(), &length, 2);
            std::memcpy(e.data() + 2, &id, 2);
            for (size_t k = 0; k < data.size(); ++k) e[4 + k] = ozwAsciiToEbcdic[static_cast<unsigned char>(data[k])];
            sr.reportData[0] = e.data();
            DE_PFX* pdu = OzwBuildStatusReport(&sr);
            uint16_t total = 0;
            std::memcpy(&total, pdu, 2);
            std::vector<unsigned char> content(reinterpret_cast<unsigned char*>(pdu),
                                               reinterpret_cast<unsigned char*>(pdu) + total);
            sp.spId = OZW_SP_DELIVER_IND;
            ozwp2i(&sp, &p1, reinterpret_cast<DE_PFX*>(content.data()), nullptr, &r.report, &result);
        } else if (step == "endact" || step == "restoreact") {
            act->name[0] = step == "endact" ? 'o' : 'O';
            continue;
        } else if (step == "cprobe" && i + 3 < argc) {
            P1_PARM_AREA c = p1;
            std::snprintf(c.origNode, sizeof c.origNode, "%.8s", argv[++i]);
            std::snprintf(c.newCsiUser, sizeof c.newCsiUser, "%.8s", argv[++i]);
            std::snprintf(c.newCsiPassword, sizeof c.newCsiPassword, "%.8s", argv[++i]);
            std::strcpy(c.recipAsp, "ozwcsi");
            c.probeCode = 0xC3;
            SP_PARM_AREA csp = sp;
            csp.localAsp = nullptr;
            csp.spId = OZW_SP_TEST_IND;
            ozwp2i(&csp, &c, nullptr, nullptr, &r.report, &result);
            std::memcpy(sp.conversationUser, csp.conversationUser, sizeof sp.conversationUser);
            char diag[7] = {};
            std::memcpy(diag, r.report.diag, 6);
            ozweta(diag, diag);
            std::printf("CPROBE %u %s\nCSI %s\n", result, r.report.length ? diag : "-",
                        sp.partnerNode ? sp.partnerNode->csi[0].userId : "");
            std::fflush(stdout);
            continue;
        } else if (step == "pause") {
            std::printf("PAUSED\n");
            std::fflush(stdout);
            char line[64];
            if (std::fgets(line, sizeof line, stdin) == nullptr) break;
            continue;
        } else if (step == "flags") {
            if (sp.localAsp != nullptr)
                std::printf("FLAGS hold=%d disabled=%d start=%d\n", sp.localAsp->inHold, sp.localAsp->disabled,
                            sp.localAsp->startRequest);
            std::fflush(stdout);
            continue;
        } else if (step == "disconnect") {
            sp.spId = OZW_SP_DISCONNECT_IND;
            ozwp2i(&sp, &p1, nullptr, nullptr, &r.report, &result);
        } else {
            std::printf("unknown step %s\n", step.c_str());
            continue;
        }
        char diag[7] = {};
        std::memcpy(diag, r.report.diag, 6);
        ozweta(diag, diag);
        std::string upper = step == "big" || step == "qbuf" || step == "report" ? "DELIVER" : step;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::printf("%s %u %s\n", upper.c_str(), result, r.report.length ? diag : "-");
        std::fflush(stdout);
    }
    ozwDact(act);
    return 0;
}
