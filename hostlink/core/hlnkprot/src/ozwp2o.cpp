// ozwp2o: the outbound P2 processor of the host link.
//
// A security user exit is loaded only from the instance's user-exit directory
// (the daemon's answer), by the name of the ASP definition; a name holding a
// path separator or ".." is refused, and the path loaded is traced.
#include "hlnkprot/ozwp2o.h"

#include <cstdarg>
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

unsigned char pdu[8192];
unsigned char encElement[12];
unsigned char authElement[28];
QRXOSLibrary* exitLibrary = nullptr;
OzwSecurityExit securityExit = nullptr;
SX_PARM_AREA sxParm;
SX_BODY_AREA sxBody;
unsigned char* exitElement = nullptr;
uint32_t rc = 0, rs = 0;
SP_PARM_AREA* spArea = nullptr;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    hlnkprot::layerTrace(spArea, format, args);
    va_end(args);
}

void timing(const SYS_TIME& start) {
    if (spArea == nullptr || spArea->traceFile == nullptr) return;
    SYS_TIME last = start, delta{};
    ozwtim(&delta, &last);
    char when[16];
    const std::time_t t = std::time(nullptr);
    std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
    std::fprintf(spArea->traceFile,
                 "\nOZWP2O_tme time delta is %03.3ld.%03.3ld,     Activity complete at %03.3ld.%03.3ld %s\n",
                 static_cast<long>(delta.secs), static_cast<long>(delta.usecs / 1000), static_cast<long>(last.secs % 1000),
                 static_cast<long>(last.usecs / 1000), delta.secs >= 1 ? "<==========" : "");
}

unsigned char* constructed(unsigned char* at, uint16_t id, unsigned char* end) {
    const uint16_t length = static_cast<uint16_t>(end - at);
    std::memcpy(at, &length, 2);
    std::memcpy(at + 2, &id, 2);
    return end;
}

unsigned char* descriptor(unsigned char* at, uint16_t id, const char* ffn, const char* node, const char* asp) {
    unsigned char* e = ozwisz(ozwisz(ozwisz(at + 4, 0xA001, ffn), 0xA101, node), 0xA102, asp);
    return constructed(at, id, e);
}

// The message heading and, directly behind it, the body part heading.
DE_PFX* buildHeading(const P2_MH_PRM_AREA* h, const PDU_BPD* body) {
    unsigned char* e = pdu + 4;
    e = descriptor(e, 0x1002, h->origFfn, h->origNode, h->origAsp);
    e = descriptor(e, 0x1102, h->recipFfn, h->recipNode, h->recipAsp);
    e = ozwisz(e, 0x9202, h->iam);
    e = ozwide(e, h->mipId);
    e = ozwisz(e, 0x9204, h->mipSequence);
    e = ozwisz(e, 0x9604, h->mipWindow);
    e = ozwisz(e, 0x9603, h->messageType);
    e = ozwisz(e, 0x9608, h->buckslip);
    e = ozwisz(e, 0x9609, h->subject);
    e = ozwide(e, h->encControl);
    e = ozwide(e, h->authControl);
    e = ozwide(e, exitElement);
    e = ozwiuc(e, 0x9602, h->network);
    e = ozwiuc(e, 0xB000, h->bodyType);
    e = ozwiuc(e, 0xB001, h->receiptRequest);
    e = ozwiuc(e, 0xB002, h->priority);
    e = ozwiuc(e, 0xC000, h->mipReset);
    e = ozwiuc(e, 0xC001, h->reservedCode);
    e = ozwisz(e, 0x9610, h->telex1);
    e = ozwisz(e, 0x9611, h->telex2);
    e = ozwisz(e, 0x9612, h->ack);
    e = ozwisz(e, 0x9613, h->applMac);
    e = ozwisz(e, 0x9614, h->applPac);
    constructed(pdu, 0x0120, e);
    uint32_t bodyLength = 0;
    if (body != nullptr && body->record != nullptr) {
        std::memcpy(&bodyLength, body->record + 4, 4);
        bodyLength -= 4;
    }
    const uint16_t length = 12, id = 0x8121;
    std::memcpy(e, &length, 2);
    std::memcpy(e + 2, &id, 2);
    std::memset(e + 4, 0, 4);
    std::memcpy(e + 8, &bodyLength, 4);
    return reinterpret_cast<DE_PFX*>(pdu);
}

DE_PFX* buildStatusReport(const P2_SR_PRM_AREA* r) {
    unsigned char* e = pdu + 4;
    e = descriptor(e, 0x1102, r->recipFfn, r->recipNode, r->recipAsp);
    e = ozwisz(e, 0x9202, r->iam);
    e = ozwide(e, r->mipId);
    e = ozwisz(e, 0x9204, r->mipSequence);
    e = ozwisz(e, 0x9604, r->mipWindow);
    e = ozwisz(e, 0x9608, r->buckslip);
    e = ozwisz(e, 0x9609, r->subject);
    e = ozwisz(e, 0x9611, r->telex2);
    e = ozwisz(e, 0x9612, r->ack);
    e = ozwisz(e, 0x9613, r->applMac);
    e = ozwisz(e, 0x9614, r->applPac);
    e = ozwiuc(e, 0xC000, r->mipReset);
    unsigned char* receipt = e;
    e = ozwisz(e + 4, 0x9301, r->receiptTime);
    e = ozwisz(e, 0x9501, r->receiptRc);
    e = ozwisz(e, 0x9502, r->receiptDiag);
    for (int i = 0; i < 8 && r->reportData[i] != nullptr; ++i) e = ozwide(e, r->reportData[i]);
    e = constructed(receipt, 0x1500, e);
    constructed(pdu, 0x0112, e);
    return reinterpret_cast<DE_PFX*>(pdu);
}

bool plainBody(uint16_t id) { return id == 0x8122 || id == 0x8132 || id == 0x8136; }

void internalSecurity(SP_PARM_AREA* sp, P2_MH_PRM_AREA* h, PDU_BPD* body) {
    trace("OZWP2O_its Checking for Message text security requirements\n");
    ACT_ASP_ENTRY* asp = sp->localAsp;
    if (sp->spId != OZW_SP_SUBMIT_REQ || h == nullptr || h->type != 0x0120 || body == nullptr || body->record == nullptr ||
        asp == nullptr || !plainBody(body->bodyId) || (!asp->authenticate && !asp->encrypt))
        return;
    uint32_t recordLength = 0;
    std::memcpy(&recordLength, body->record + 4, 4);
    std::memset(authElement, 0, sizeof authElement);
    h->authControl = authElement;
    h->securityKeyInfo = asp->keyModifier;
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
    OzwExitLoad load = ozwLoadSecurityExit(name);
    if (load.step != OZW_EXIT_LOADED) {
        rc = 15;
        rs = load.error;
        if (load.step == OZW_EXIT_ENTRY)
            trace("OZWP2O_sxl Getting security user exit %s proc address failed, errno %d\n", name, static_cast<int>(rs));
        else
            trace("OZWP2O_sxl Load security user exit %s failed, errno %d\n",
                  load.step == OZW_EXIT_LIBRARY ? load.path.c_str() : name, static_cast<int>(rs));
        return rc;
    }
    exitLibrary = load.library;
    securityExit = reinterpret_cast<OzwSecurityExit>(load.entry);
    trace("OZWP2O_sxl ZIBOL Link security user exit %s was successfully loaded\n", load.path.c_str());
    return 0;
}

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
        rs = static_cast<uint32_t>(sxParm.rc != 0 ? sxParm.rc : result);
        trace("\nOZWP2O_sxx Security user exit error, RC = %d, RS = %d\n", sxParm.rc, sxParm.rs);
        if (sxParm.rcText) trace("OZWP2O_sxx RCX : %s\n", sxParm.rcText);
        if (sxParm.rsText) trace("OZWP2O_sxx RSX : %s\n", sxParm.rsText);
    }
    return rc;
}

uint16_t bodyCode(uint16_t id) {
    switch (id) {
        case 0x8132: return 1;
        case 0x8122: return 2;
        case 0x8133: return 3;
        case 0x8123: return 4;
    }
    return 0;
}

void exitSecurity(SP_PARM_AREA* sp, void* p2, PDU_BPD* body) {
    trace("OZWP2O_xts Handling message test security (security exits)\n");
    ACT_ASP_ENTRY* asp = sp->localAsp;
    const uint16_t type = p2 != nullptr ? *static_cast<uint16_t*>(p2) : 0;
    switch (sp->spId) {
        case OZW_SP_CONNECT_REQ:
            if (securityExit == nullptr && loadExit(asp->securityExit) != 0) return;
            std::memset(&sxParm, 0, sizeof sxParm);
            std::memset(&sxBody, 0, sizeof sxBody);
            sxParm.aspName = asp->localAsp;
            sxParm.securityKeyInfo = asp->keyModifier;
            sxParm.encrypt = asp->encrypt;
            sxParm.authenticate = asp->authenticate;
            sxParm.traceFile = sp->traceFile;
            sxParm.act = sp->act;
            sxParm.asp = asp;
            callExit(1);
            return;
        case OZW_SP_SUBMIT_REQ:
            if (p2 == nullptr) return;  // a confirmation request carries no text
            sxParm.encControl = sxParm.authControl = sxParm.exitElement = nullptr;
            sxParm.p2 = p2;
            if (type == 0x0120) {
                auto* h = static_cast<P2_MH_PRM_AREA*>(p2);
                if (body != nullptr && body->record != nullptr) {
                    int32_t capacity = 0, length = 0;
                    std::memcpy(&capacity, body->record, 4);
                    std::memcpy(&length, body->record + 4, 4);
                    sxBody.code = bodyCode(body->bodyId);
                    sxBody.capacity = capacity - 8;
                    sxBody.length = length - 4;
                    sxBody.data = body->record + 8;
                }
                if (callExit(2) != 0) return;
                if (body != nullptr && body->record != nullptr) {
                    if (sxBody.data != body->record + 8) body->record = sxBody.data - 8;
                    static const uint16_t ids[5] = {0, 0x8132, 0x8122, 0x8133, 0x8123};
                    if (sxBody.code >= 1 && sxBody.code <= 4 && bodyCode(body->bodyId) != 0) body->bodyId = ids[sxBody.code];
                    const int32_t capacity = sxBody.capacity + 8, length = sxBody.length + 4;
                    std::memcpy(body->record, &capacity, 4);
                    std::memcpy(body->record + 4, &length, 4);
                }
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

void process(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report) {
    uint32_t r = 0;
    switch (sp->spId) {
        case OZW_SP_CONNECT_REQ:
            if (p1 != nullptr) p1->envelopeId = 0x0100;
            ozwp1o(sp, p1, nullptr, nullptr, report, &r);
            if (r != 0) {
                rc = 80;
                rs = r;
            }
            return;
        case OZW_SP_SUBMIT_REQ: {
            if (p1 == nullptr) {
                sp->confirmRequest = 1;
                ozwp1o(sp, nullptr, nullptr, nullptr, report, &r);
            } else {
                const std::time_t t = std::time(nullptr);
                std::strftime(p1->submitTime, sizeof p1->submitTime, "%y%m%d%H%M%S", std::localtime(&t));
                trace("OZWP2O_sub Subm date/time stamp is %s\n", p1->submitTime);
                p1->envelopeId = 0x0102;
                if (p1->priority != 0xD3 && p1->priority != 0xC8) p1->priority = 0xD5;
                p1->p1Code = 0xF2;
                const uint16_t type = p2 != nullptr ? *static_cast<uint16_t*>(p2) : 0;
                if (type == 0x0112) {
                    p1->bodyType = 0x40;
                    ozwp1o(sp, p1, buildStatusReport(static_cast<P2_SR_PRM_AREA*>(p2)), nullptr, report, &r);
                } else if (type == 0x0120) {
                    auto* h = static_cast<P2_MH_PRM_AREA*>(p2);
                    p1->bodyType = h->bodyType;
                    DE_PFX* heading = buildHeading(h, body);
                    if (sp->localAsp != nullptr) sp->localAsp->lastSentSequence = static_cast<uint16_t>(std::atoi(h->mipSequence));
                    ozwp1o(sp, p1, heading, body, report, &r);
                } else {
                    rc = 35;
                    rs = static_cast<uint32_t>(type - 0x0120) & 0xFFFF;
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

}  // namespace

DE_PFX* OzwBuildHeading(const P2_MH_PRM_AREA* h, const PDU_BPD* body) {
    exitElement = nullptr;
    return buildHeading(h, body);
}

DE_PFX* OzwBuildStatusReport(const P2_SR_PRM_AREA* r) { return buildStatusReport(r); }

unsigned char ozwNetworkIndication(int16_t netw) {
    switch (netw) {
        case 1: return 0xE2;
        case 2: return 0xE6;
        case 3: return 0xD7;
        case 4: return 0xE4;
    }
    return static_cast<unsigned char>(static_cast<uint16_t>(netw) >> 8);
}

void ozwp2o(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    spArea = sp;
    rc = rs = 0;
    exitElement = nullptr;
    trace("\nOZWP2O_int Initializing ozwp2o.\n");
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
    if (asp != nullptr && static_cast<unsigned char>(asp->securityExit[0]) > ' ') {
        exitSecurity(sp, p2, body);
    } else {
        internalSecurity(sp, sp->spId == OZW_SP_SUBMIT_REQ && p2 != nullptr && *static_cast<uint16_t*>(p2) == 0x0120
                                 ? static_cast<P2_MH_PRM_AREA*>(p2)
                                 : nullptr,
                         body);
    }
    if (rc == 0) process(sp, p1, p2, body, report);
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
        if (rc != 0 && asp->p2oRc == 0) {
            asp->p2oRc = static_cast<uint16_t>(rc);
            asp->p2oRs = static_cast<uint16_t>(rs);
        }
    }
    *result = rc;
    if (rc != 0 && report != nullptr && report->length == 0) {
        char diag[7];
        std::snprintf(diag, sizeof diag, "HS%02X%02X", rc & 0xFF, rs & 0xFF);
        ozwGerr(report, diag);
        trace("OZWP2O_trm Report diag code     is %s\n", diag);
    }
    if (sp->traceLevel == 9) timing(start);
    spArea = nullptr;
}
