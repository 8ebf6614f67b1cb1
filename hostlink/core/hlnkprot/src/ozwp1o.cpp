// ozwp1o: the outbound P1 processor of the host link: the connect with its
// alternate route and gateway, the P1 envelope of each message, the
// confirmation request and the disconnect, over the TCP/IP transport or the
// APPC transport loaded by name.
#include "hlnkprot/ozwp1o.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hlnkcomn/act.h"
#include "layertrace.h"
#include "hlnkprot/ozwtco.h"
#include "hlnkprot/transport.h"
#include "osfacet/library.h"
#include "osfacet/osutil.h"

namespace {

// Carries one outbound primitive per call to a transport and turns the outcome into rc, rs and a
// diagnosis in the error report. A connect picks the node's entry and may move to the other
// transport and then to a gateway; a submit builds the envelope and sends it; a disconnect closes
// the transport. The connect comes first, because it settles sp->transport and sp->partnerNode for
// what follows. The methods set sp->spId to the primitive meant for the transport, and run puts
// the requested one back.
struct P1oLayer : hlnkprot::Layer {
    // The state of the layer: the adjacent node and the APPC transport of the
    // conversation, the envelope being built and the conversation's counts, kept
    // from one primitive to the next; rc, rs and the call's area come from the base.
    char adjacentNode[9] = "";
    OzwTransport appc = nullptr;
    unsigned char envelope[2048];
    uint32_t messageCount = 0;
    uint32_t connectTime = 0;
    uint32_t previousElapsed = 0;

    uint32_t now() { return static_cast<uint32_t>(std::time(nullptr)); }

    void dump(const char* what, const void* data, uint32_t length) { hlnkprot::layerDump(spArea, "OZWP1O", what, data, length); }

    // Loads the library at the first need and afterwards returns 0 at once. On failure rc is 15
    // with the loader's error in rs, and as appc stays null the next call tries again.
    uint32_t loadAppc() {
        if (appc != nullptr) return 0;
        uint32_t error = 0;
        appc = ozwLoadAppcTransport(spArea, "OZWP1O", &error);
        if (appc != nullptr) return 0;
        rc = 15;
        rs = error;
        return rc;
    }

    // Calls the transport of the conversation: its result, or this layer's 15
    // when the APPC transport cannot be loaded.
    uint32_t callTransport(SP_PARM_AREA* sp, DE_PFX* env, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        uint32_t result = 0;
        if (sp->transport == 2) {
            ozwtco(sp, env, content, body, report, &result);
            return result;
        }
        // 0xFFFFFFFF tells the caller that no transport was called; it must then leave rc and rs
        // alone, since loadAppc has set them.
        if (loadAppc() != 0) return 0xFFFFFFFF;
        appc(sp, env, content, body, report, &result);
        return result;
    }

    // Looks up adjacentNode in the ACT, leaves its entry in sp->partnerNode and settles the
    // transport. Both failures give rc 10: rs 11 for a node without an entry, rs 12 for an entry
    // with neither a symbolic destination nor a host name.
    uint32_t selectNode(SP_PARM_AREA* sp) {
        sp->partnerNode = ozwlce(adjacentNode, sp->act);
        ACT_ISC_ENTRY* isc = sp->partnerNode;
        if (isc == nullptr) {
            trace("\nOZWP1O_ean Adjacent node %s is not defined in the ACT\n", adjacentNode);
            rc = 10;
            rs = 11;
            return rc;
        }
        const bool sna = isc->symbolicDestination[0] != '\0', tcp = isc->hostName[0] != '\0';
        if (!sna && !tcp) {
            rc = 10;
            rs = 12;
            return rc;
        }
        if (sp->transport == 0 || (sp->transport == 2 && !tcp)) sp->transport = 1;
        else if (sp->transport == 1 && !sna) sp->transport = 2;
        return 0;
    }

    // Frees the transport after a failed connect, before another route is tried. The result is
    // dropped and a scratch report takes what this call reports, so the report of the connect is
    // not overwritten. An APPC library that was not loaded is not loaded just to disconnect.
    void disconnectTransport(SP_PARM_AREA* sp, ERR_REPORT* report) {
        const uint16_t saved = sp->spId;
        sp->spId = OZW_SP_DISCONNECT_REQ;
        if (sp->transport == 2 || appc != nullptr) {
            ERR_REPORT scratch{};
            (void)callTransport(sp, nullptr, nullptr, nullptr, report != nullptr ? &scratch : nullptr);
        }
        sp->spId = saved;
    }

    // Makes up to two tries at the node in sp->partnerNode, the second over the other transport if
    // the entry has an address for it. If transport 2 fails and a symbolic destination is present,
    // the second try goes over APPC, and sp->transport stays 1 for the submits that follow.
    void connectAttempt(SP_PARM_AREA* sp, P1_PARM_AREA* p1, ERR_REPORT* report) {
        ACT_ISC_ENTRY* isc = sp->partnerNode;
        for (int attempt = 0; attempt < 2; ++attempt) {
            messageCount = 0;
            connectTime = now();
            isc->outApplRc = isc->outApplRs = isc->outApplErr = 0;
            isc->outTcpRc = isc->outTcpRs = isc->outTcpErr = 0;
            // A probe waiting in the ASP entry travels with this connect and is taken off the
            // entry; a second try still carries it because the code stays in p1.
            if (sp->localAsp != nullptr && sp->localAsp->probeRequest != 0 && p1 != nullptr) {
                p1->probeCode = sp->localAsp->probeRequest;
                sp->localAsp->probeRequest = 0;
            }
            P1_PARM_AREA none{};
            ozwGprb(envelope, p1 != nullptr ? p1 : &none, sp->act, isc);
            sp->spId = OZW_SP_CONNECT_REQ;
            sp->confirmRequest = 1;
            report->length = 0;
            dump("envelope", envelope, std::min<uint32_t>(reinterpret_cast<DE_PFX*>(envelope)->length, 512));
            // The failure code is set before the call and cleared on success: a transport result
            // of 5 over TCP/IP leaves rc 90 and rs 5, over APPC rc 80 and rs 5. The submit uses 91
            // and 81 in the same way, the disconnect 94 and 84.
            rc = sp->transport == 2 ? 90 : 80;
            const uint32_t result = callTransport(sp, reinterpret_cast<DE_PFX*>(envelope), nullptr, nullptr, report);
            if (result == 0xFFFFFFFF) return;  // the APPC transport could not be loaded: rc 15
            if (result == 0) {
                rc = rs = 0;
                return;
            }
            rs = result;
            if (attempt == 1 || sp->errReportReceived) return;
            const bool other = sp->transport == 2 ? isc->symbolicDestination[0] != '\0' : isc->hostName[0] != '\0';
            if (!other) return;
            disconnectTransport(sp, report);
            sp->transport = sp->transport == 2 ? 1 : 2;
            trace(sp->transport == 1 ? "\nOZWP1O_con Connect via alternate route (SNA)\n"
                                     : "\nOZWP1O_con Connect via alternate route (TCP/IP)\n");
            rc = 0;
        }
    }

    // Tries the partner node and, if that fails, the gateway named in its entry. The gateway gets
    // a selectNode and connectAttempt of its own, alternate transport included, but a gateway of
    // the gateway is not followed. A node missing from the ACT ends the connect, because the
    // gateway name stands in that very entry.
    void connect(SP_PARM_AREA* sp, P1_PARM_AREA* p1, ERR_REPORT* report) {
        if (selectNode(sp) != 0) return;
        connectAttempt(sp, p1, report);
        if (rc == 0 || sp->errReportReceived || sp->partnerNode->gatewayNode[0] == '\0') return;
        disconnectTransport(sp, report);
        std::memcpy(adjacentNode, sp->partnerNode->gatewayNode, sizeof adjacentNode);
        adjacentNode[8] = '\0';
        rc = rs = 0;
        if (selectNode(sp) != 0) return;
        trace("\nOZWP1O_cip Trying to connect to partner node via gateway %s\n", adjacentNode);
        connectAttempt(sp, p1, report);
    }

    // The envelope X'0102' in host order from the P1 parameters.
    void buildEnvelope(const P1_PARM_AREA* p1) {
        unsigned char* e = envelope + 4;
        // Writes an element that holds others: the children go in first, behind four bytes left
        // for the prefix, and the length is filled in once their end is known. It counts the
        // prefix too, so 20 bytes of children give a length of 24.
        auto constructed = [](unsigned char* at, uint16_t id, auto&& children) {
            unsigned char* end = children(at + 4);
            const uint16_t length = static_cast<uint16_t>(end - at);
            std::memcpy(at, &length, 2);
            std::memcpy(at + 2, &id, 2);
            return end;
        };
        e = constructed(e, OZW_ID_ORIG_ADDR, [&](unsigned char* c) {
            return ozwisz(ozwisz(c, OZW_ID_NODE, p1->origNode), OZW_ID_ASP, p1->origAsp);
        });
        e = constructed(e, OZW_ID_RECIP_ADDR, [&](unsigned char* c) {
            return ozwisz(ozwisz(c, OZW_ID_NODE, p1->recipNode), OZW_ID_ASP, p1->recipAsp);
        });
        e = constructed(e, OZW_ID_MTP_NAMES, [&](unsigned char* c) {
            return ozwisz(ozwisz(c, OZW_ID_ORIG_MTP, p1->origMtp), OZW_ID_RECIP_MTP, p1->recipMtp);
        });
        e = ozwisz(e, OZW_ID_P1_MSG_ID, p1->p1MessageId);
        e = ozwisz(e, OZW_ID_TIME_STAMP, p1->submitTime);
        e = ozwiuc(e, OZW_ID_BODY_TYPE, p1->bodyType);
        e = ozwiuc(e, OZW_ID_RECEIPT_REQUEST, p1->p1Code);
        e = ozwiuc(e, OZW_ID_PRIORITY, p1->priority);
        e = ozwiuc(e, OZW_ID_P1_CODE, 0xF2);
        const uint16_t length = static_cast<uint16_t>(e - envelope);
        const uint16_t id = OZW_ID_ENVELOPE;
        std::memcpy(envelope, &length, 2);
        std::memcpy(envelope + 2, &id, 2);
    }

    // Gives the message its id, builds the envelope and sends it with content and body. Id and
    // envelope are made before the content is checked, so a refusal with rc 31 still leaves a new
    // id in p1. The checker's result goes into rs; rs 0 stands for no content at all.
    void submit(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        std::snprintf(p1->p1MessageId, sizeof p1->p1MessageId, "%8.8X%8.8X", now(), static_cast<unsigned>(OSGetMicroSecs()));
        buildEnvelope(p1);
        if (content == nullptr) {
            rc = 31;
            rs = 0;
            return;
        }
        if (uint16_t check = ozwcde(content, nullptr); check != 0) {
            dump("content", content, std::min<uint32_t>(content->length, 4084));
            rc = 31;
            rs = check;
            return;
        }
        sp->spId = OZW_SP_SENDPDU_REQ;
        dump("envelope", envelope, reinterpret_cast<DE_PFX*>(envelope)->length);
        dump("content", content, std::min<uint32_t>(content->length, 4084));
        hlnkprot::layerDumpBody(spArea, "OZWP1O", body);
        rc = sp->transport == 2 ? 91 : 81;
        const uint32_t result = callTransport(sp, reinterpret_cast<DE_PFX*>(envelope), content, body, report);
        if (result == 0xFFFFFFFF) return;
        if (result != 0) {
            rs = result;
            return;
        }
        rc = 0;
        ++messageCount;
        if (sp->localAsp != nullptr) {
            ++sp->localAsp->messagesSent;
            const uint32_t elapsed = now() - connectTime;
            sp->localAsp->secondsSending = sp->localAsp->secondsSending - previousElapsed + elapsed;
            previousElapsed = elapsed;
        }
    }

    // spArea is set for the length of this call, so dump and loadAppc, which read it, belong
    // inside it. The closing steps run for success and failure alike: they stamp the ASP entry,
    // hand out the result and give a failure without a report its diagnosis.
    void run(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
        spArea = sp;
        rc = rs = 0;
        const uint16_t requested = sp->spId;
        if (sp->act == nullptr || std::strcmp(sp->act->name, "OZWACT") != 0) {
            rc = 5;
        } else {
            sp->connectionNode = nullptr;
            if (adjacentNode[0] == '\0') std::snprintf(adjacentNode, sizeof adjacentNode, "%s", sp->partnerNodeName);
            switch (requested) {
                case OZW_SP_CONNECT_REQ:
                    trace("\nOZWP1O_cip Service Primitive    is CONNECT.Request\n");
                    connect(sp, p1, report);
                    break;
                case OZW_SP_SUBMIT_REQ:
                    // A submit without P1 parameters asks for a confirmation: the transport gets a
                    // send without envelope, content or body, and confirmRequest is set.
                    if (p1 == nullptr) {
                        trace("\nOZWP1O_cip Service Primitive    is SUBMIT.Request(cf)\n");
                        sp->spId = OZW_SP_SENDPDU_REQ;
                        sp->confirmRequest = 1;
                        rc = sp->transport == 2 ? 91 : 81;
                        const uint32_t r = callTransport(sp, nullptr, nullptr, nullptr, report);
                        if (r == 0) rc = 0;
                        else if (r != 0xFFFFFFFF) rs = r;
                    } else {
                        trace("\nOZWP1O_cip Service Primitive    is SUBMIT.Request\n");
                        submit(sp, p1, content, body, report);
                    }
                    break;
                case OZW_SP_DISCONNECT_REQ: {
                    trace("\nOZWP1O_cip Service Primitive    is DISCONNECT.Request\n");
                    uint32_t r = 0;
                    // The transports are called directly and not through callTransport, so an APPC
                    // library that was not loaded stays unloaded; r then keeps its 0 and the
                    // disconnect counts as done.
                    if (sp->transport == 2) {
                        rc = 94;
                        ozwtco(sp, nullptr, nullptr, nullptr, report, &r);
                    } else if (appc != nullptr) {
                        rc = 84;
                        appc(sp, nullptr, nullptr, nullptr, report, &r);
                    }
                    if (r == 0) {
                        rc = 0;
                        if (messageCount == 1) trace("\nOZWP1O_dsc One message sent in this conversation");
                        else if (messageCount > 1) trace("\nOZWP1O_dsc %u messages sent in this conversation", messageCount);
                    } else {
                        rs = r;
                    }
                    break;
                }
                default:
                    rc = 4;
                    rs = requested;
                    trace("OZWP1O_cip Invalid Service Primitive received, SP_ID is %d\n", requested);
            }
            sp->spId = requested;
        }
        trace("\nOZWP1O_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
        if (sp->localAsp != nullptr) {
            sp->localAsp->sendLastActivity = now();
            // The first failure is kept: a later one does not replace it while p1oRc is non-zero.
            if (rc != 0 && sp->localAsp->p1oRc == 0) {
                sp->localAsp->p1oRc = static_cast<uint16_t>(rc);
                sp->localAsp->p1oRs = static_cast<uint16_t>(rs);
            }
        }
        *result = rc;
        // A report that is already filled is left as it is. Otherwise the diagnosis comes from the
        // low bytes of rc and rs: rc 10 with rs 11 gives MS0A0B, six characters and the
        // terminator.
        if (rc != 0 && report != nullptr && report->length == 0) {
            char diag[7];
            std::snprintf(diag, sizeof diag, "MS%02X%02X", rc & 0xFF, rs & 0xFF);
            ozwGerr(report, diag);
            trace("OZWP1O_trm Report diag code     is %s\n", diag);
        }
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
P1oLayer& layer() {
    static P1oLayer l;
    return l;
}

}  // namespace

void ozwp1o(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    layer().run(sp, p1, content, body, report, result);
}

