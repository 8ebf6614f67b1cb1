// ozwp2o: the outbound P2 processor of the host link.
//
// A security user exit is loaded only from the instance's user-exit directory
// (the daemon's answer), by the name of the ASP definition; a name holding a
// path separator or ".." is refused, and the path loaded is traced.
#include "hlnkprot/ozwp2o.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/secexit.h"
#include "hlnkcomn/textsec.h"
#include "layertrace.h"
#include "hlnkprot/ozwp1o.h"
#include "osfacet/library.h"

namespace {

// The capacity and the length word before a body part record's text.
constexpr int32_t kRecordWord = sizeof(int32_t);
// With 4-byte words this is 8, so the text starts at record + 8. The capacity word counts both
// words and the text, while the length word counts itself and the text.
constexpr int32_t kRecordHead = 2 * kRecordWord;

// A single static instance serves the process, so whatever is not reset at the start of run
// carries over from one primitive to the next.
struct P2oLayer : hlnkprot::Layer {
    // The state of the layer: the PDU and security elements being built and the
    // security exit of the conversation, kept from one primitive to the next; rc,
    // rs and the call's area come from the base.
    unsigned char pdu[8192];
    // The heading parameters point at these two elements from internalSecurity until buildHeading
    // reads them later in the same run, so they have to be members and not locals.
    unsigned char encElement[12];
    unsigned char authElement[28];
    // Owned here from a successful loadExit until run deletes it on DISCONNECT. securityExit
    // points into this library, so the two are cleared together.
    QRXOSLibrary* exitLibrary = nullptr;
    OzwSecurityExit securityExit = nullptr;
    // Set up by OzwExitStart at CONNECT and handed to the exit again on each later call; SUBMIT
    // resets just the element pointers and p2.
    SX_PARM_AREA sxParm;
    SX_BODY_AREA sxBody;
    unsigned char* exitElement = nullptr;

    // Prints the elapsed time with microseconds cut to milliseconds: 1 second and 250000
    // microseconds appear as 001.250, followed by the arrow because a full second has passed.
    void timing(const SYS_TIME& start) {
        if (spArea == nullptr || spArea->traceFile == nullptr) return;
        SYS_TIME last = start, delta{};
        ozwtim(&delta, &last);
        char when[16];
        const std::time_t t = std::time(nullptr);
        std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
        std::fprintf(spArea->traceFile,
                     "\nOZWP2O_tme time delta is %3.3ld.%3.3ld,     Activity complete at %3.3ld.%3.3ld %s\n",
                     static_cast<long>(delta.secs), static_cast<long>(delta.usecs / 1000), static_cast<long>(last.secs % 1000),
                     static_cast<long>(last.usecs / 1000), delta.secs >= 1 ? "<==========" : "");
    }

    // Closes an element whose content is already written, since its length is known only then. The
    // length comes first, then the id, both in host byte order, and it includes these 4 bytes:
    // content ending 36 bytes after at gives 36. Returning end lets the caller go on writing
    // behind the element.
    unsigned char* constructed(unsigned char* at, uint16_t id, unsigned char* end) {
        const uint16_t length = static_cast<uint16_t>(end - at);
        std::memcpy(at, &length, 2);
        std::memcpy(at + 2, &id, 2);
        return end;
    }

    // The nested calls run from the inside out, so the items are laid down as FFN, node, ASP. They
    // start at at + 4 to leave room for the length and id that constructed fills in afterwards.
    unsigned char* descriptor(unsigned char* at, uint16_t id, const char* ffn, const char* node, const char* asp) {
        unsigned char* e = ozwisz(ozwisz(ozwisz(at + 4, OZW_ID_FFN, ffn), OZW_ID_NODE, node), OZW_ID_ASP, asp);
        return constructed(at, id, e);
    }

    // The message heading and, directly behind it, the body part heading.
    DE_PFX* buildHeading(const P2_MH_PRM_AREA* h, const PDU_BPD* body) {
        // The first 4 bytes stay free for the heading's own length and id, which are written once
        // all elements are in place.
        unsigned char* e = pdu + 4;
        e = descriptor(e, OZW_ID_ORIG_DESCRIPTOR, h->origFfn, h->origNode, h->origAsp);
        e = descriptor(e, OZW_ID_RECIP_DESCRIPTOR, h->recipFfn, h->recipNode, h->recipAsp);
        e = ozwisz(e, OZW_ID_P2_MSG_ID, h->iam);
        e = ozwide(e, h->mipId);
        e = ozwisz(e, OZW_ID_MIP_SEQUENCE, h->mipSequence);
        e = ozwisz(e, OZW_ID_MIP_WINDOW, h->mipWindow);
        e = ozwisz(e, OZW_ID_MESSAGE_TYPE, h->messageType);
        e = ozwisz(e, OZW_ID_BUCKSLIP, h->buckslip);
        e = ozwisz(e, OZW_ID_SUBJECT, h->subject);
        e = ozwide(e, h->encControl);
        e = ozwide(e, h->authControl);
        // Null unless a security exit delivered an element for this message.
        e = ozwide(e, exitElement);
        e = ozwiuc(e, OZW_ID_NETWORK, h->network);
        e = ozwiuc(e, OZW_ID_BODY_TYPE, h->bodyType);
        e = ozwiuc(e, OZW_ID_RECEIPT_REQUEST, h->receiptRequest);
        e = ozwiuc(e, OZW_ID_PRIORITY, h->priority);
        e = ozwiuc(e, OZW_ID_MIP_RESET, h->mipReset);
        e = ozwiuc(e, OZW_ID_RESERVED_CODE, h->reservedCode);
        e = ozwisz(e, OZW_ID_TELEX1, h->telex1);
        e = ozwisz(e, OZW_ID_TELEX2, h->telex2);
        e = ozwisz(e, OZW_ID_ACK, h->ack);
        e = ozwisz(e, OZW_ID_APPL_MAC, h->applMac);
        e = ozwisz(e, OZW_ID_APPL_PAC, h->applPac);
        // Closed before the body part heading is added, so the heading's length excludes those 12
        // bytes and also tells where they begin.
        constructed(pdu, OZW_ID_HEADING, e);
        uint32_t bodyLength = 0;
        if (body != nullptr && body->record != nullptr) {
            // The length word counts itself, so a value of 104 means 100 bytes of text. Security
            // has already run by now when called from process, so this is the length of the text
            // as it will be sent. Without a record the length stays 0.
            std::memcpy(&bodyLength, body->record + 4, 4);
            bodyLength -= 4;
        }
        // The 12 bytes are the length and id (4), four zero bytes, and the text length (4).
        const uint16_t length = 12, id = OZW_ID_BODY_HEADING;
        std::memcpy(e, &length, 2);
        std::memcpy(e + 2, &id, 2);
        std::memset(e + 4, 0, 4);
        std::memcpy(e + 8, &bodyLength, 4);
        return reinterpret_cast<DE_PFX*>(pdu);
    }

    // Writes into the same pdu buffer as buildHeading, so building one invalidates the result of
    // the other.
    DE_PFX* buildStatusReport(const P2_SR_PRM_AREA* r) {
        unsigned char* e = pdu + 4;
        e = descriptor(e, OZW_ID_RECIP_DESCRIPTOR, r->recipFfn, r->recipNode, r->recipAsp);
        e = ozwisz(e, OZW_ID_P2_MSG_ID, r->iam);
        e = ozwide(e, r->mipId);
        e = ozwisz(e, OZW_ID_MIP_SEQUENCE, r->mipSequence);
        e = ozwisz(e, OZW_ID_MIP_WINDOW, r->mipWindow);
        e = ozwisz(e, OZW_ID_BUCKSLIP, r->buckslip);
        e = ozwisz(e, OZW_ID_SUBJECT, r->subject);
        e = ozwisz(e, OZW_ID_TELEX2, r->telex2);
        e = ozwisz(e, OZW_ID_ACK, r->ack);
        e = ozwisz(e, OZW_ID_APPL_MAC, r->applMac);
        e = ozwisz(e, OZW_ID_APPL_PAC, r->applPac);
        e = ozwiuc(e, OZW_ID_MIP_RESET, r->mipReset);
        // The receipt is an element nested in the report. Its start is remembered, its items begin
        // 4 bytes further on, and constructed fills the gap once they are written.
        unsigned char* receipt = e;
        e = ozwisz(e + 4, OZW_ID_TIME_STAMP, r->receiptTime);
        e = ozwisz(e, OZW_ID_RECEIPT_RC, r->receiptRc);
        e = ozwisz(e, OZW_ID_RECEIPT_DIAG, r->receiptDiag);
        // Stops at the first null entry, so report data must be filled from index 0 without gaps.
        for (int i = 0; i < 8 && r->reportData[i] != nullptr; ++i) e = ozwide(e, r->reportData[i]);
        e = constructed(receipt, OZW_ID_RECEIPT, e);
        constructed(pdu, OZW_ID_STATUS_REPORT, e);
        return reinterpret_cast<DE_PFX*>(pdu);
    }

    // The encrypted body ids are not in this list, which keeps text that arrives encrypted from
    // being processed a second time.
    bool plainBody(uint16_t id) { return id == OZW_ID_BODY_EBCDIC || id == OZW_ID_BODY_ASCII || id == OZW_ID_BODY_QUEUE; }

    // Used when the ASP names no security exit. It acts on a submitted heading with a plain body,
    // and only if the ASP asks for authentication or encryption; otherwise it returns with rc
    // still 0 and the message goes on unchanged.
    void internalSecurity(SP_PARM_AREA* sp, P2_MH_PRM_AREA* h, PDU_BPD* body) {
        trace("OZWP2O_its Checking for Message text security requirements\n");
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (sp->spId != OZW_SP_SUBMIT_REQ || h == nullptr || h->type != OZW_ID_HEADING || body == nullptr ||
            body->record == nullptr || asp == nullptr || !plainBody(body->bodyId) || (!asp->authenticate && !asp->encrypt))
            return;
        uint32_t recordLength = 0;
        std::memcpy(&recordLength, body->record + 4, 4);
        // This part runs for either flag, so an ASP with encrypt set and authenticate off still
        // gets an authentication element.
        std::memset(authElement, 0, sizeof authElement);
        h->authControl = authElement;
        h->securityKeyInfo = asp->keyModifier;
        // Must come before ozwemt, because the authentication is generated from the plain text.
        // The text starts behind the two words, and its length is the length word less 4.
        ozwamt(h, body->record + 8, recordLength - 4);
        trace("OZWP2O_its Message text authentication info has been generated\n");
        if (asp->encrypt) {
            std::memset(encElement, 0, sizeof encElement);
            h->encControl = encElement;
            ozwemt(h, body);
            trace("OZWP2O_its Message text has been encrypted\n");
        }
    }

    // The exit's library from the user-exit directory: 0 or 15.
    uint32_t loadExit(const char* name) {
        trace("OZWP2O_sxl Starting to load security user exit %s\n", name);
        // On failure the members are left as they are, so securityExit stays null. The rc of 15
        // keeps run from calling process, and the CONNECT is not passed down.
        OzwExitLoad load = ozwLoadSecurityExit(name);
        if (load.step != OZW_EXIT_LOADED) {
            rc = 15;
            rs = load.error;
            // At this step the library was found but its entry point was not, so the exit's name
            // is traced. A failed library load traces the full path instead.
            if (load.step == OZW_EXIT_ENTRY)
                trace("OZWP2O_sxl Getting security user exit %s proc address failed, errno %d\n", name, static_cast<int>(rs));
            else
                trace("OZWP2O_sxl Load security user exit %s failed, errno %d\n",
                      load.step == OZW_EXIT_LIBRARY ? load.path.c_str() : name, static_cast<int>(rs));
            return rc;
        }
        // Ownership of the library passes from the load result to the layer here.
        exitLibrary = load.library;
        securityExit = reinterpret_cast<OzwSecurityExit>(load.entry);
        trace("OZWP2O_sxl ZIBOL Link security user exit %s was successfully loaded\n", load.path.c_str());
        return 0;
    }

    // Returns the layer's rc, which run has set to 0, so 0 means the exit accepted the call. 15
    // with rs 0 means no exit is loaded, and 16 means the exit reported an error.
    uint32_t callExit(uint16_t function) {
        if (securityExit == nullptr) {
            rc = 15;
            rs = 0;
            return rc;
        }
        sxParm.function = function;
        int32_t result = 0;
        securityExit(&sxParm, &sxBody, &result);
        if (result != 0) {
            rc = 16;
            // The exit's own rc is preferred as the reason: result 8 with sxParm.rc 12 gives rs
            // 12, and with sxParm.rc 0 it gives rs 8.
            rs = static_cast<uint32_t>(sxParm.rc != 0 ? sxParm.rc : result);
            trace("\nOZWP2O_sxx Security user exit error, RC = %d, RS = %d\n", sxParm.rc, sxParm.rs);
            if (sxParm.rcText) trace("OZWP2O_sxx RCX : %s\n", sxParm.rcText);
            if (sxParm.rsText) trace("OZWP2O_sxx RSX : %s\n", sxParm.rsText);
        }
        return rc;
    }

    // Calls the exit with function 1 for CONNECT, 2 for a submitted heading, 3 for other submitted
    // P2 data and 4 for DISCONNECT. run calls it only with a local ASP present, so asp is not
    // checked again.
    void exitSecurity(SP_PARM_AREA* sp, void* p2, PDU_BPD* body) {
        trace("OZWP2O_xts Handling message test security (security exits)\n");
        ACT_ASP_ENTRY* asp = sp->localAsp;
        // The parameter areas for headings and status reports both begin with a 16-bit type, which
        // is read before p2 is cast to either.
        const uint16_t type = p2 != nullptr ? *static_cast<uint16_t*>(p2) : 0;
        switch (sp->spId) {
            case OZW_SP_CONNECT_REQ:
                // The library is loaded once per conversation; if an exit is still loaded it is
                // used again and just its parameter area is started afresh.
                if (securityExit == nullptr && loadExit(asp->securityExit) != 0) return;
                OzwExitStart(&sxParm, &sxBody, sp);
                callExit(1);
                return;
            case OZW_SP_SUBMIT_REQ:
                if (p2 == nullptr) return;  // a confirmation request carries no text
                // Without this, elements the exit returned for the previous message would be
                // attached to this one.
                sxParm.encControl = sxParm.authControl = sxParm.exitElement = nullptr;
                sxParm.p2 = p2;
                if (type == OZW_ID_HEADING) {
                    auto* h = static_cast<P2_MH_PRM_AREA*>(p2);
                    OzwExitBodyFromRecord(&sxBody, body);
                    if (callExit(2) != 0) return;
                    // The text and lengths are written back first, whatever the code says. The
                    // body id follows the exit's code only if the original id has a code: ASCII
                    // text returned with code 3 becomes OZW_ID_BODY_ASCII_ENC, while a queue body
                    // keeps its id.
                    if (OzwExitBodyToRecord(&sxBody, body) && sxBody.code >= 1 && sxBody.code <= 4 &&
                        OzwExitBodyCode(body->bodyId) != 0)
                        body->bodyId = OzwExitBodyId(sxBody.code);
                    // The exit's pointers replace whatever the caller had in the heading, even
                    // when they are null.
                    h->encControl = sxParm.encControl;
                    h->authControl = sxParm.authControl;
                    exitElement = sxParm.exitElement;
                } else {
                    if (callExit(3) != 0) return;
                    exitElement = sxParm.exitElement;
                }
                return;
            case OZW_SP_DISCONNECT_REQ:
                callExit(4);
                return;
            default:
                rc = 4;
                rs = sp->spId;
        }
    }

    // Passes the primitive down to ozwp1o. A nonzero result from there becomes rs, and rc tells
    // the primitive: 80 for CONNECT, 81 for SUBMIT, 84 for DISCONNECT.
    void process(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report) {
        uint32_t r = 0;
        switch (sp->spId) {
            case OZW_SP_CONNECT_REQ:
                if (p1 != nullptr) p1->envelopeId = OZW_ID_PROBE;
                ozwp1o(sp, p1, nullptr, nullptr, report, &r);
                if (r != 0) {
                    rc = 80;
                    rs = r;
                }
                return;
            case OZW_SP_SUBMIT_REQ: {
                // A SUBMIT without an envelope is a request for confirmation, so neither a heading
                // nor a body is built.
                if (p1 == nullptr) {
                    sp->confirmRequest = 1;
                    ozwp1o(sp, nullptr, nullptr, nullptr, report, &r);
                } else {
                    const std::time_t t = std::time(nullptr);
                    // Local time as 12 digits, with a two-digit year first and seconds last.
                    std::strftime(p1->submitTime, sizeof p1->submitTime, "%y%m%d%H%M%S", std::localtime(&t));
                    trace("OZWP2O_sub Subm date/time stamp is %s\n", p1->submitTime);
                    p1->envelopeId = OZW_ID_ENVELOPE;
                    // Any other value, 0 included, is replaced by 0xD5.
                    if (p1->priority != 0xD3 && p1->priority != 0xC8) p1->priority = 0xD5;
                    p1->p1Code = 0xF2;
                    const uint16_t type = p2 != nullptr ? *static_cast<uint16_t*>(p2) : 0;
                    if (type == OZW_ID_STATUS_REPORT) {
                        p1->bodyType = 0x40;
                        // A status report is sent without a body part, even if the caller passed
                        // one.
                        ozwp1o(sp, p1, buildStatusReport(static_cast<P2_SR_PRM_AREA*>(p2)), nullptr, report, &r);
                    } else if (type == OZW_ID_HEADING) {
                        auto* h = static_cast<P2_MH_PRM_AREA*>(p2);
                        p1->bodyType = h->bodyType;
                        DE_PFX* heading = buildHeading(h, body);
                        // The sequence is kept as a number in 16 bits, so the text "00042" is
                        // stored as 42.
                        if (sp->localAsp != nullptr) sp->localAsp->lastSentSequence = static_cast<uint16_t>(std::atoi(h->mipSequence));
                        ozwp1o(sp, p1, heading, body, report, &r);
                    } else {
                        rc = 35;
                        // The distance from the heading id, wrapped to 16 bits: a type one below
                        // it gives 65535. A null p2 counts as type 0 and also ends up here.
                        rs = static_cast<uint32_t>(type - OZW_ID_HEADING) & 0xFFFF;
                        return;
                    }
                }
                if (r != 0) {
                    rc = 81;
                    rs = r;
                }
                return;
            }
            case OZW_SP_DISCONNECT_REQ:
                ozwp1o(sp, nullptr, nullptr, nullptr, report, &r);
                if (r != 0) {
                    rc = 84;
                    rs = r;
                }
                return;
            default:
                rc = 4;
                rs = sp->spId;
                trace("OZWP2O_int Invalid Service Primitive received, SP_ID is %d\n", sp->spId);
        }
    }

    // Order matters here: addresses are filled in, security is applied, the PDU is built and sent,
    // and then the caller's body is restored and the result recorded.
    void run(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
        spArea = sp;
        rc = rs = 0;
        exitElement = nullptr;
        trace("\nOZWP2O_int Initializing ozwp2o.\n");
        // Security may change the body id and point the record at another buffer. Both are saved
        // here and put back at the end, so the caller gets its own buffer pointer back.
        const uint16_t bodyId = body != nullptr ? body->bodyId : 0;
        unsigned char* record = body != nullptr ? body->record : nullptr;
        SYS_TIME start{};
        ozwtim(&start, nullptr);
        static const char* names[] = {"CONNECT.Request", "SUBMIT.Request", "", "", "DISCONNECT.Request"};
        if (sp->traceFile != nullptr && sp->traceLevel == 9 && sp->spId <= 4 && names[sp->spId][0] != '\0')
            std::fprintf(sp->traceFile, "\nOZWP2O_int Service Primitive           is %s, time is %3.3d.%3.3d\n", names[sp->spId],
                         static_cast<int>(start.secs % 1000), static_cast<int>(start.usecs / 1000));
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (sp->act != nullptr && asp != nullptr && p1 != nullptr) {
            asp->outConversation = 1;
            // An empty ASP name marks the whole originator as unset. A caller that supplies the
            // name must supply node, MTP and system too, since none of them is then filled in; the
            // recipient below works the same way.
            if (p1->origAsp[0] == '\0') {
                std::snprintf(p1->origAsp, sizeof p1->origAsp, "%s", asp->localAsp);
                std::snprintf(p1->origNode, sizeof p1->origNode, "%s", sp->act->localNode);
                std::snprintf(p1->origMtp, sizeof p1->origMtp, "%s", asp->localMtp);
                std::snprintf(p1->origSystem, sizeof p1->origSystem, "%s", "N410");
            }
            if (p1->recipAsp[0] == '\0') {
                std::snprintf(p1->recipAsp, sizeof p1->recipAsp, "%s", asp->partnerAsp);
                std::snprintf(p1->recipNode, sizeof p1->recipNode, "%s", asp->partnerNode);
                std::snprintf(p1->recipMtp, sizeof p1->recipMtp, "%s", asp->partnerMtp);
                p1->recipSystem[0] = '\0';
            }
        }
        // A first character above blank means an exit is configured, and it then replaces the
        // internal security entirely. The unsigned cast makes characters from 0x80 up count as a
        // name where char is signed.
        if (asp != nullptr && static_cast<unsigned char>(asp->securityExit[0]) > ' ') {
            exitSecurity(sp, p2, body);
        } else {
            internalSecurity(sp, sp->spId == OZW_SP_SUBMIT_REQ && p2 != nullptr && *static_cast<uint16_t*>(p2) == OZW_ID_HEADING
                                     ? static_cast<P2_MH_PRM_AREA*>(p2)
                                     : nullptr,
                             body);
        }
        // A message whose security step failed is not passed down.
        if (rc == 0) process(sp, p1, p2, body, report);
        // Comes after exitSecurity has called the exit with function 4, as the code must stay
        // loaded until then. It runs whatever rc is, so a failed DISCONNECT also releases the
        // library.
        if (sp->spId == OZW_SP_DISCONNECT_REQ && exitLibrary != nullptr) {
            delete exitLibrary;
            exitLibrary = nullptr;
            securityExit = nullptr;
        }
        if (body != nullptr) {
            body->bodyId = bodyId;
            body->record = record;
        }
        trace("OZWP2O_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
        if (asp != nullptr) {
            asp->sendLastActivity = static_cast<uint32_t>(std::time(nullptr));
            // Keeps the first error: later ones do not overwrite it while p2oRc is nonzero.
            if (rc != 0 && asp->p2oRc == 0) {
                asp->p2oRc = static_cast<uint16_t>(rc);
                asp->p2oRs = static_cast<uint16_t>(rs);
            }
        }
        *result = rc;
        // A report that already has content, such as one filled by a lower layer, is left alone.
        if (rc != 0 && report != nullptr && report->length == 0) {
            char diag[7];
            // Six characters and the terminator fill diag exactly, which is why both codes are cut
            // to their low byte: rc 81 and rs 300 (0x12C) give HS512C.
            std::snprintf(diag, sizeof diag, "HS%02X%02X", rc & 0xFF, rs & 0xFF);
            ozwGerr(report, diag);
            trace("OZWP2O_trm Report diag code     is %s\n", diag);
        }
        // Must precede the reset of spArea, from which timing takes the trace file.
        if (sp->traceLevel == 9) timing(start);
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
P2oLayer& layer() {
    static P2oLayer l;
    return l;
}

}  // namespace

// Builds a heading outside of run. Clearing exitElement keeps an element from an earlier message
// out of it. The result points into the layer's buffer and holds until the next heading or report
// is built.
DE_PFX* OzwBuildHeading(const P2_MH_PRM_AREA* h, const PDU_BPD* body) {
    layer().exitElement = nullptr;
    return layer().buildHeading(h, body);
}

DE_PFX* OzwBuildStatusReport(const P2_SR_PRM_AREA* r) { return layer().buildStatusReport(r); }

// Requires a local ASP. The name and the areas are passed as pointers, so the ASP and the trace
// file must outlive the exit's use of them.
void OzwExitStart(SX_PARM_AREA* parm, SX_BODY_AREA* block, const SP_PARM_AREA* sp) {
    ACT_ASP_ENTRY* asp = sp->localAsp;
    std::memset(parm, 0, sizeof *parm);
    std::memset(block, 0, sizeof *block);
    parm->aspName = asp->localAsp;
    parm->securityKeyInfo = asp->keyModifier;
    parm->encrypt = asp->encrypt;
    parm->authenticate = asp->authenticate;
    parm->traceFile = sp->traceFile;
    parm->act = sp->act;
    parm->asp = asp;
}

// Returns 0 for a body id the exit has no code for, such as a queue body; exitSecurity relies on
// that to leave such ids alone.
uint16_t OzwExitBodyCode(uint16_t bodyId) {
    switch (bodyId) {
        case OZW_ID_BODY_ASCII: return 1;
        case OZW_ID_BODY_EBCDIC: return 2;
        case OZW_ID_BODY_ASCII_ENC: return 3;
        case OZW_ID_BODY_EBCDIC_ENC: return 4;
    }
    return 0;
}

// The reverse of OzwExitBodyCode. Code 0 and codes above 4 give 0, and the range test keeps the
// index inside the table.
uint16_t OzwExitBodyId(uint16_t code) {
    static const uint16_t ids[5] = {0, OZW_ID_BODY_ASCII, OZW_ID_BODY_EBCDIC, OZW_ID_BODY_ASCII_ENC,
                                    OZW_ID_BODY_EBCDIC_ENC};
    return code <= 4 ? ids[code] : 0;
}

// Shows the exit the text without its two words: capacity 1008 and length 104 become 1000 and 100.
// The data is not copied, so the exit works directly in the record. Without a record the block is
// left unchanged.
void OzwExitBodyFromRecord(SX_BODY_AREA* block, const PDU_BPD* body) {
    if (body == nullptr || body->record == nullptr) return;
    int32_t capacity = 0, length = 0;
    std::memcpy(&capacity, body->record, kRecordWord);
    std::memcpy(&length, body->record + kRecordWord, kRecordWord);
    block->code = OzwExitBodyCode(body->bodyId);
    block->capacity = capacity - kRecordHead;
    block->length = length - kRecordWord;
    block->data = body->record + kRecordHead;
}

bool OzwExitBodyToRecord(const SX_BODY_AREA* block, PDU_BPD* body) {
    if (body == nullptr || body->record == nullptr) return false;
    // The exit may return its text in a buffer of its own. The record then starts 8 bytes before
    // that text, so the exit must provide 8 writable bytes ahead of data for the two words stored
    // below.
    if (block->data != body->record + kRecordHead) body->record = block->data - kRecordHead;
    // Adds back what OzwExitBodyFromRecord took off: 1000 and 100 become 1008 and 104.
    const int32_t capacity = block->capacity + kRecordHead, length = block->length + kRecordWord;
    std::memcpy(body->record, &capacity, kRecordWord);
    std::memcpy(body->record + kRecordWord, &length, kRecordWord);
    return true;
}

unsigned char ozwNetworkIndication(int16_t netw) {
    switch (netw) {
        case 1: return 0xE2;
        case 2: return 0xE6;
        case 3: return 0xD7;
        case 4: return 0xE4;
    }
    // Other values yield their high byte, so 0xE200 gives 0xE2 and 5 gives 0. The unsigned cast
    // keeps the sign of a negative value out of the shift.
    return static_cast<unsigned char>(static_cast<uint16_t>(netw) >> 8);
}

void ozwp2o(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    layer().run(sp, p1, p2, body, report, result);
}
