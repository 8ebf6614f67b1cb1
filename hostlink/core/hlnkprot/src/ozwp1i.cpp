// ozwp1i: the inbound P1 processor of the host link.
#include "hlnkprot/ozwp1i.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "basetool/fixedtext.h"
#include "hlnkcomn/act.h"
#include "hlnkprot/ozwp2i.h"
#include "hlnkprot/ozwtco.h"
#include "hlnkprot/transport.h"
#include "layertrace.h"
#include "sockwrap/sockwrap.h"

namespace {

struct P1iLayer : hlnkprot::Layer {
    // The state of the layer: the envelope received and the probe's names, the
    // node and transport a routed message goes on by, kept from one primitive of
    // the conversation to the next; rc, rs and the call's area come from the base.
    P1_PARM_AREA received;
    char probeOrigNode[9], probeOrigAsp[9], probeRecipNode[9], probeRecipAsp[9];
    ACT_ISC_ENTRY* routingNode = nullptr;
    SP_PARM_AREA routeSp;
    OzwTransport appcTransport = nullptr;
    bool routing = false;
    uint32_t messages = 0;
    std::time_t conversationStart = 0;

    const char* prefix() { return routing ? "OZWP1R" : "OZWP1I"; }

    // The read code of the envelope: 0 or the last missing element's code.
    uint32_t readEnvelope(SP_PARM_AREA* sp, const DE_PFX* e) {
        uint32_t code = 0;
        auto need = [&](uint32_t c) {
            if (c != 0) code = c;
        };
        P1_PARM_AREA p{};
        p.envelopeId = e->id;
        char t[1025];
        if (const DE_PFX* orig = ozwlde(e, OZW_ID_ORIG_ADDR)) {
            need(ozwgds(t, orig, OZW_ID_ASP, 0, 50));
            CopyFixedText(p.origAsp, sizeof p.origAsp, t);
            need(ozwgds(t, orig, OZW_ID_NODE, 0, 51));
            CopyFixedText(p.origNode, sizeof p.origNode, t);
            ozwgds(t, orig, OZW_ID_SYSTEM_ID, 0, 0);
            CopyFixedText(p.origSystem, sizeof p.origSystem, t);
        } else {
            need(40);
        }
        if (const DE_PFX* recip = ozwlde(e, OZW_ID_RECIP_ADDR)) {
            need(ozwgds(t, recip, OZW_ID_ASP, 0, 53));
            CopyFixedText(p.recipAsp, sizeof p.recipAsp, t);
            need(ozwgds(t, recip, OZW_ID_NODE, 0, 54));
            CopyFixedText(p.recipNode, sizeof p.recipNode, t);
        } else {
            need(41);
        }
        if (const DE_PFX* mtp = ozwlde(e, OZW_ID_MTP_NAMES)) {
            ozwgds(t, mtp, OZW_ID_ORIG_MTP, 0, 0);
            CopyFixedText(p.origMtp, sizeof p.origMtp, t);
            ozwgds(t, mtp, OZW_ID_RECIP_MTP, 0, 0);
            CopyFixedText(p.recipMtp, sizeof p.recipMtp, t);
        }
        if (e->id != OZW_ID_ENVELOPE) {
            need(ozwgxc(&p.probeCode, e, OZW_ID_PROBE_FUNCTION, 0, 45));
            if (const DE_PFX* csi = ozwlde(e, OZW_ID_NEW_CSI)) {
                char user[9] = {}, password[9] = {};
                if (const uint16_t r = ozwRcsi(csi, p.recipNode, user, password, nullptr); r != 0) code = r;
                std::memcpy(p.newCsiUser, user, sizeof p.newCsiUser);
                std::memcpy(p.newCsiPassword, password, sizeof p.newCsiPassword);
                std::memset(password, 0, sizeof password);
            }
            if (p.origNode[0] != 0 && sp->act != nullptr) sp->partnerNode = ozwlce(p.origNode, sp->act);
            if (code == 0) {
                std::memcpy(probeOrigNode, p.origNode, 9);
                std::memcpy(probeOrigAsp, p.origAsp, 9);
                std::memcpy(probeRecipNode, p.recipNode, 9);
                std::memcpy(probeRecipAsp, p.recipAsp, 9);
            }
        } else {
            need(ozwgds(p.p1MessageId, e, OZW_ID_P1_MSG_ID, 0, 42));
            need(ozwgds(t, e, OZW_ID_TIME_STAMP, 0, 46));
            CopyFixedText(p.submitTime, sizeof p.submitTime, t);
            need(ozwgxc(&p.bodyType, e, OZW_ID_BODY_TYPE, 0, 47));
            need(ozwgxc(&p.p1Code, e, OZW_ID_RECEIPT_REQUEST, 0, 43));
            need(ozwgxc(&p.priority, e, OZW_ID_PRIORITY, 0, 44));
            // A message belongs to the conversation its probe opened.
            if (code == 0 && (std::strcmp(p.origNode, probeOrigNode) != 0 || std::strcmp(p.origAsp, probeOrigAsp) != 0 ||
                              std::strcmp(p.recipNode, probeRecipNode) != 0 || std::strcmp(p.recipAsp, probeRecipAsp) != 0))
                code = 59;
        }
        received = p;
        std::memset(p.newCsiPassword, 0, sizeof p.newCsiPassword);
        return code;
    }

    void deliver(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        if (sp->localAsp == nullptr && sp->act != nullptr) {
            sp->localAsp = ozwlae(received.recipAsp, sp->act);
            if (sp->localAsp == nullptr) trace("OZWP1I_spr Receiving ASP %s is not defined in the ACT\n", received.recipAsp);
        }
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (asp != nullptr) ozwMarkReceiving(asp, true);
        uint32_t r = 0;
        if (sp->spId == OZW_SP_PROCESSPDU_IND) {
            if (envelope == nullptr) return;  // a confirmation request: nothing to deliver
            if (envelope->id == OZW_ID_PROBE) {
                if (asp != nullptr) asp->p1iRc = asp->p1iRs = asp->p2iRc = asp->p2iRs = asp->asiRc = asp->asiRs = 0;
                conversationStart = std::time(nullptr);
                messages = 0;
                sp->spId = OZW_SP_TEST_IND;
                ozwp2i(sp, &received, nullptr, nullptr, report, &r);
                sp->spId = OZW_SP_PROCESSPDU_IND;
                if (r != 0) fail(85, r);
            } else if (envelope->id == OZW_ID_ENVELOPE) {
                ++messages;
                if (asp != nullptr) {
                    ++asp->messagesReceived;
                    asp->secondsReceiving = static_cast<uint32_t>(std::time(nullptr) - conversationStart);
                }
                sp->spId = OZW_SP_DELIVER_IND;
                ozwp2i(sp, &received, content, body, report, &r);
                sp->spId = OZW_SP_PROCESSPDU_IND;
                if (r != 0) fail(86, r);
            }
            return;
        }
        if (sp->spId == OZW_SP_DISCONNECT_IND) {
            ozwp2i(sp, &received, nullptr, nullptr, report, &r);
            if (r != 0) fail(88, r);
            else if (messages == 1) trace("\nOZWP1I_dsc One message received in this conversation");
            else if (messages > 1) trace("\nOZWP1I_dsc %u messages received in this conversation", messages);
            if (asp != nullptr) ozwMarkReceiving(asp, false);
            return;
        }
        fail(4, sp->spId);
    }

    // At trace level 9 the file holds only the timing lines of the routing.
    bool timeTrace(const SP_PARM_AREA* sp) { return sp->traceFile != nullptr && sp->traceLevel == 9; }

    void routeTimeLine(const SP_PARM_AREA* sp, bool appc, const ACT_ISC_ENTRY* node) {
        if (!timeTrace(sp)) return;
        SYS_TIME now{};
        ozwtim(&now, nullptr);
        std::fprintf(sp->traceFile, "OZWP1R_rtm Route inbound PDU via %s at %3.3d.%3.3d to %s\n", appc ? "SNA APPC" : "TCP/IP",
                     static_cast<int>(now.secs % 1000), static_cast<int>(now.usecs / 1000),
                     appc ? node->symbolicDestination : node->hostName);
    }

    void routeTimeEnd(const SP_PARM_AREA* sp, const SYS_TIME& start) {
        if (!timeTrace(sp)) return;
        SYS_TIME last = start, delta{};
        ozwtim(&delta, &last);
        char when[16];
        const std::time_t t = std::time(nullptr);
        std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
        std::fprintf(sp->traceFile, "\nOZWP1R_tme time delta is %3.3ld.%3.3ld,     Activity complete at %3.3ld.%3.3ld %s\n",
                     static_cast<long>(delta.secs), static_cast<long>(delta.usecs / 1000), static_cast<long>(last.secs % 1000),
                     static_cast<long>(last.usecs / 1000), delta.secs != 0 || delta.usecs != 0 ? "<==========" : "");
        std::fflush(sp->traceFile);
    }

    void route(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        SYS_TIME start{};
        ozwtim(&start, nullptr);
        routeSteps(sp, envelope, content, body, report);
        routeTimeEnd(sp, start);
    }

    void routeSteps(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        if (!routing) {
            routeSp = SP_PARM_AREA{};
            routeSp.act = sp->act;
            routeSp.traceFile = sp->traceFile;
            routeSp.traceLevel = sp->traceLevel;
            if (sp->act == nullptr || std::strncmp(sp->act->name, "OZWACT", 6) != 0) return fail(10, 5);
            routingNode = ozwlce(received.recipNode, sp->act);
            if (routingNode == nullptr) {
                trace("OZWP1R_rtm Recipient node %s is not the local node\n", received.recipNode);
                trace("OZWP1R_rtm Recipient node is unknown, cannot route data\n");
                return fail(10, 11);
            }
            routeSp.partnerNode = routeSp.connectionNode = routingNode;
            // Arrived over TCP/IP, a node with a symbolic destination is reached
            // over APPC first; arrived over APPC, one with a host name over TCP/IP.
            // A host name of this host would route the conversation back here.
            uint32_t reason = 0;
            const bool sna = routingNode->symbolicDestination[0] != 0, tcp = routingNode->hostName[0] != 0;
            auto byHost = [&] {
                char local[65] = "";
                QRXSocket s;
                s.sockGetHostName(local);
                if (strcasecmp(routingNode->hostName, local) == 0 || strcasecmp(routingNode->hostName, "localhost") == 0 ||
                    strcasecmp(routingNode->hostName, "loopback") == 0)
                    reason = 13;
                else routeSp.transport = 2;
            };
            if (sp->transport == 2) {
                if (sna) routeSp.transport = 1;
                else if (tcp) byHost();
                else reason = 12;
            } else if (sp->transport == 1) {
                if (tcp) byHost();
                else if (sna) routeSp.transport = 1;
                else reason = 12;
            } else {
                reason = 14;
            }
            if (routeSp.transport == 0) {
                trace("OZWP1R_rtm Recipient node %s is not the local node\n", received.recipNode);
                trace("OZWP1R_rtm ACT routing info for %s is not acceptable\n", received.recipNode);
                return fail(10, reason);
            }
            routing = true;
        }
        sp->connectionNode = routingNode;
        uint32_t r = 0;
        const bool appc = routeSp.transport == 1;
        // The codes of the failing leg: connect, send, disconnect (APPC 80, 81,
        // 84; TCP/IP 90, 91, 94).
        auto call = [&](uint16_t id, DE_PFX* e, DE_PFX* c, PDU_BPD* b, uint32_t code) {
            routeTimeLine(sp, appc, routingNode);
            routeSp.spId = id;
            if (appc) appcTransport(&routeSp, e, c, b, report, &r);
            else ozwtco(&routeSp, e, c, b, report, &r);
            if (r != 0) fail(appc ? code - 10 : code, r);
        };
        if (sp->spId == OZW_SP_PROCESSPDU_IND && envelope != nullptr) {
            routingNode->routingActive = static_cast<unsigned char>(routeSp.transport);
            if (appc && appcTransport == nullptr) {
                uint32_t error = 0;
                appcTransport = ozwLoadAppcTransport(sp, "OZWP1R", &error);
                if (appcTransport == nullptr) return fail(15, error);
            }
            if (envelope->id == OZW_ID_PROBE) {
                (appc ? routingNode->outApplRouteRc : routingNode->outTcpRouteRc) = 0;
                (appc ? routingNode->outApplRouteRs : routingNode->outTcpRouteRs) = 0;
                messages = 0;
                conversationStart = std::time(nullptr);
                unsigned char probe[513];
                ozwGprb(probe, &received, sp->act, routingNode);
                call(OZW_SP_CONNECT_REQ, reinterpret_cast<DE_PFX*>(probe), nullptr, nullptr, 90);
            } else if (envelope->id == OZW_ID_ENVELOPE) {
                ++messages;
                ++routingNode->messagesRouted;
                routingNode->secondsRouting = static_cast<uint32_t>(std::time(nullptr) - conversationStart);
                call(OZW_SP_SENDPDU_REQ, envelope, content, body, 91);
            }
        } else if (sp->spId == OZW_SP_PROCESSPDU_IND) {
            routingNode->routingActive = static_cast<unsigned char>(routeSp.transport);
            routeSp.confirmRequest = 1;
            if (!appc || appcTransport != nullptr) call(OZW_SP_SENDPDU_REQ, nullptr, nullptr, nullptr, 91);
        } else if (sp->spId == OZW_SP_DISCONNECT_IND) {
            if (!appc || appcTransport != nullptr) call(OZW_SP_DISCONNECT_REQ, nullptr, nullptr, nullptr, 94);
            const char* step = appc ? "dc1" : "dc2";
            if (rc == 0 && messages == 1) trace("\nOZWP1R_%s One message routed in this conversation", step);
            else if (rc == 0 && messages > 1) trace("\nOZWP1R_%s %u messages routed in this conversation", step, messages);
            routingNode->routingActive = 0;
        } else {
            fail(4, sp->spId);
        }
    }

    void run(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
        spArea = sp;
        rc = rs = 0;
        if (sp->traceLevel > 2) {
            char when[16];
            const std::time_t t = std::time(nullptr);
            std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
            trace("\nOZWP1I_int %s Entered ozwp1i layer\n", when);
        }
        if (envelope != nullptr) hlnkprot::layerDump(sp, "OZWP1I", "envelope", envelope, std::min<uint32_t>(envelope->length, 512));
        if (content != nullptr) hlnkprot::layerDump(sp, "OZWP1I", "content", content, std::min<uint32_t>(content->length, 4084));
        if (content != nullptr) hlnkprot::layerDumpBody(sp, "OZWP1I", body);
        switch (sp->spId) {
            case OZW_SP_PROCESSPDU_IND:
                trace("\nOZWP1I_cip Service Primitive    is ProcessPDU.Indication\n");
                if (envelope != nullptr) {
                    // A probe opens a conversation, which chooses its own way.
                    if (envelope->id == OZW_ID_PROBE) routing = false;
                    if (const uint16_t c = ozwcde(envelope, nullptr); c != 0) fail(30, c);
                    else if (const uint32_t read = readEnvelope(sp, envelope); read != 0) fail(35, read);
                    else if (content != nullptr)
                        if (const uint16_t c2 = ozwcde(content, nullptr); c2 != 0) fail(31, c2);
                    if (rc != 0) trace("OZWP1I_cip Error detected in PDU envelope or content");
                }
                break;
            case OZW_SP_DISCONNECT_IND: trace("\nOZWP1I_cip Service Primitive    is DISCONNECT.Indication\n"); break;
            default: fail(4, sp->spId);
        }
        if (rc == 0) {
            const bool local = sp->act != nullptr && std::strncmp(received.recipNode, sp->act->localNode, 9) == 0;
            if (!local && (routing || received.recipNode[0] != 0)) route(sp, envelope, content, body, report);
            else deliver(sp, envelope, content, body, report);
        }
        trace("%s_trm RC = %2.2X , RS = %2.2X \n", prefix(), rc, rs);
        const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
        if (routing && routingNode != nullptr) {
            routingNode->p1RoutingLastActivity = now;
            if (rc != 0 && routingNode->p1RouteRc == 0) {
                routingNode->p1RouteRc = static_cast<uint16_t>(rc);
                routingNode->p1RouteRs = static_cast<uint16_t>(rs);
            }
        } else if (sp->localAsp != nullptr) {
            sp->localAsp->recvLastActivity = now;
            if (rc != 0 && sp->localAsp->p1iRc == 0) {
                sp->localAsp->p1iRc = static_cast<uint16_t>(rc);
                sp->localAsp->p1iRs = static_cast<uint16_t>(rs);
            }
        } else if (sp->act != nullptr) {
            sp->act->inP1LastActivity = now;
            if (rc != 0) {
                sp->act->inP1Rc = static_cast<uint16_t>(rc);
                sp->act->inP1Rs = static_cast<uint16_t>(rs);
            }
        }
        *result = rc;
        if (rc != 0 && report != nullptr && report->length == 0) {
            char diag[7];
            std::snprintf(diag, sizeof diag, "MR%02X%02X", rc & 0xFF, rs & 0xFF);
            ozwGerr(report, diag);
            if (sp->localAsp != nullptr) {
                std::memcpy(sp->localAsp->recvDiag, diag, 7);
                sp->localAsp->recvStatus = 8;
            }
            trace("%s_trm Report diag code     is %s\n", prefix(), diag);
        }
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
P1iLayer& layer() {
    static P1iLayer l;
    return l;
}

}  // namespace

void ozwp1i(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    layer().run(sp, envelope, content, body, report, result);
}
