// ozwasi: the inbound AS interface of the host link, its layer entry: the
// receiving ASP's control record, the MIP sequence check, the local message
// built from the body and routed into the receive queue, its trace in the
// control queue, and the logs of a conversation.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "basetool/fixedtext.h"
#include "basetool/settingms.h"
#include "cpconvr/codepage.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwasi.h"
#include "hlnkuxit/hlnkuxit.h"
#include "layertrace.h"
#include "loglibry/zaru.h"

namespace {

// The LT (9 characters) in the basic header of a SWIFT text.
constexpr int kHeaderLtAt = 6;
// One past the LT's last character: it covers offsets 6 to 14, so a text needs at least 15
// characters before routeMessage() may take the LT from it.
constexpr int kHeaderLtEnd = 15;

// The time of the enter and leave lines.
std::string functionTime() {
    // Ten digits (month, day, hour, minute, second) and the final zero fit in 16. If the local
    // time can't be had, the string stays empty and the trace line shows no time.
    char b[16] = "";
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&t, &tm) != nullptr) std::strftime(b, sizeof b, "%m%d%H%M%S", &tm);
    return b;
}

// The 8 characters of a MIP identifier element (zeros without one).
void mipIdOf(const unsigned char* element, char (&id)[8]) {
    // The element starts with a 2-byte length that counts its own 4-byte head, so the identifier
    // begins at offset 4. A length of 12 gives all 8 characters, a length of 7 gives 3 and leaves
    // five zeros, and 4 or less leaves all zeros. Longer identifiers are cut at 8, so checkMip()
    // compares the first 8 bytes only.
    std::memset(id, 0, sizeof id);
    if (element == nullptr) return;
    uint16_t len = 0;
    std::memcpy(&len, element, 2);
    if (len > 4) std::memcpy(id, element + 4, std::min<size_t>(len - 4u, sizeof id));
}

// run() takes each primitive in turn: a test indication goes to test(), which attaches to the
// queue manager and opens the control record; deliver indications go through deliver() to
// deliverHeading() or deliverReport(); a disconnect releases what test() took. Errors are noted
// with fail(), of which the first stands, and are turned into a diagnostic code at the end of
// run(). The methods that return a number use it to stop their caller; the code reported is the
// one in rc and rs.
struct AsiLayer : hlnkprot::Layer {
    // The state of the layer: the control variables and server record of the
    // queue manager, the ASP's control queue and what the conversation has done
    // so far, kept from one primitive to the next; rc, rs and the call's area come
    // from the base.
    QMGTCntrVar cv{};
    // The receiving ASP's control record, opened by test() and closed by disconnect(). It is null
    // outside that span, and run() refuses a delivery then. Changes to its fields are written out
    // by UpdateCtlrecServer().
    ctlrec_server* rec = nullptr;
    char controlQueue[9] = "";
    // What the conversation was doing, as words for the error message of printDlog(); set before
    // the step, so that a failure within it is named rightly.
    const char* kind = "initialize";
    // These flags record what has been reached, so that a repeated primitive doesn't do it twice
    // and disconnect() undoes just what was done.
    bool initialised = false, exitLoaded = false, loggedOn = false, attached = false, resetPending = false,
         transferLogged = false, dlogWritten = false, segmentTaken = false;
    // Headings finished without an error, repeats in progress included; status reports are not
    // counted. disconnect() logs the number.
    uint32_t received = 0;

    // The status is set in either case, but the text goes into recvDiag only while there is no
    // error report: an existing diagnosis must not be overwritten by "DEL CF" or the like.
    void setAction(ACT_ASP_ENTRY* asp, const char* text, uint16_t status, ERR_REPORT* report) {
        if (asp == nullptr) return;
        asp->recvStatus = status;
        if (report == nullptr || report->length == 0) std::snprintf(asp->recvDiag, sizeof asp->recvDiag, "%s", text);
    }

    // The number in the text; text that doesn't begin with a number gives 0.
    int sequenceOf(const char* text) { return std::atoi(text); }

    // The MIP identifier of the delivered message or report stays in the
    // record until the next one: a partner that repeats its number 1 for want
    // of a confirmation sends the same identifier, which must not pass for a
    // new MIP and be delivered a second time.
    void keepMipId(const unsigned char* mipId) {
        // Without an identifier the stored one stays as it is, whereas mipIdOf() alone would fill
        // it with zeros.
        if (mipId != nullptr) mipIdOf(mipId, rec->mipId);
    }

    // checkResetandMIP: 0 in order (or accepted after a reset), 4 already
    // received, 8 out of order.
    int32_t checkMip(ACT_ASP_ENTRY* asp, unsigned char reset, const char* seq, const char* window, const unsigned char* mipId) {
        // A partner that sends no window counts as having a window of 1.
        const int n = sequenceOf(seq);
        const int w = window[0] ? std::atoi(window) : 1;
        char id[8];
        mipIdOf(mipId, id);
        // A reset takes any number as the new start: with lastDelivered at 500, number 37 is
        // accepted here without a comparison. It can be asked for by the partner in this primitive
        // or be pending from test() or an earlier call. All three marks are cleared together, else
        // the next number would be taken unchecked too.
        if (reset || resetPending) {
            rec->lastReceived = static_cast<uint32_t>(n);
            WriteDlog("checkResetandMIP", reset ? 8705 : 8706, ' ', 'I', Reqname, PartnerASP);
            userlog(93, "ZLINK", "checkResetandMIP", Userid, pLoggingBuf);
            resetPending = false;
            asp->resetFlag = 0;
            rec->reset = 0;
            return 0;
        }
        // Numbers run from 1 to 9999 and then start again at 1. With 9999 counted as 0, the 1 that
        // follows gives a distance of 1 like any other successor.
        const int last = rec->lastDelivered == 9999 ? 0 : rec->lastDelivered;
        int d = n - last;
        const int stored = rec->window ? rec->window : 1;
        // A distance larger than the window is taken the other way round the circle. With last = 2
        // and a window of 3, number 9999 gives 9997, which becomes -2: an old number, not one far
        // ahead. With last = 9998, number 2 gives -9996, which becomes 3: ahead by more than one.
        if (d > stored) d -= 9999;
        else if (d < -stored) d += 9999;
        if (d == 1) {
            WritePlogf(4, "checkResetandMIP", 8404, 0, "sequence number %d in order", n);
            return 0;
        }
        // Number 1 with window 1 and another identifier than the last delivery's is a partner that
        // began again. With lastDelivered = 1 the distance is 0, so by number alone this new
        // message would be discarded as a repeat. The same identifier falls through to the checks
        // below.
        if (n == 1 && w == 1 && std::memcmp(id, rec->mipId, 8) != 0) {
            resetPending = true;
            return 0;
        }
        // With window 1 and last = 5, number 7 is refused and 6 named as expected, and number 4 is
        // refused as well; just 5 itself passes on as a repeat. A wider window lets older numbers
        // through as repeats: with 3, those are 3, 4 and 5.
        if (d > 1 || d <= -stored) {
            const long expected = last + 1 > 9999 ? 1 : last + 1;
            WriteDlog("checkResetandMIP", 8658, ' ', 'E', static_cast<long>(n), expected);
            // Set directly, with rc still 0, because deliver() passes it on as the reason of its
            // fail(39, rs).
            rs = 32;
            return 8;
        }
        // What is left is a distance from 0 down to one less than the window: the partner missed
        // the confirmation and sent again.
        trace("\nOZWASI_pir Message has already been received, it is discarded");
        WriteDlog("checkResetandMIP", 8657, ' ', 'W', static_cast<long>(n));
        return 4;
    }

    // Completes the message in the client buffer and routes it: MRN first, since the log, the
    // audit text and the trace all name the message by it, then the partner's names, the audit
    // entry and the route. Any result but 0 means not routed or not audited, and deliverHeading()
    // then leaves the record in state 1.
    int32_t routeMessage(ACT_ASP_ENTRY* asp, const char* iam, const char* seq) {
        QMGTBUF& b = cv.client->buf;
        std::memset(b.createtime, 0, sizeof b.createtime);
        // putBodyToQbuf() leaves the MRN empty, so one is fetched unless the user exit has filled
        // it in between.
        if (b.mrn[0] == 0) {
            b.request = QMGT_GETMRN;
            // Preset to a failure, so that a request which leaves the return code untouched isn't
            // taken for a success.
            b.qmgtca.rc = 12;
            if (QMGTDoRequest(&cv) != 0 || b.qmgtca.rc > 4) {
                WritePlogf(1, "RouteMessage", 8050, 8, "QMGTDoRequest(), rc=%ld", 8L);
                return 8;
            }
        }
        std::snprintf(b.txt1, sizeof b.txt1, "%.8s", asp->partnerNode);
        std::snprintf(b.txt3, sizeof b.txt3, "%.8s", asp->partnerAsp);
        // This link's word on the terminal the partner sent the message from: the
        // LT of its basic header. The queues keep tid only as the services' own
        // programs write it.
        std::memset(b.tid, 0, sizeof b.tid);
        // The length is tested first, so that a short text doesn't hand over bytes behind its end.
        // In "{1:F01ABCDEFGHI" the nine characters from offset 6, "ABCDEFGHI", go into tid; a text
        // without this header leaves tid zero.
        if (b.length >= kHeaderLtEnd && std::memcmp(b.text, "{1:", 3) == 0)
            std::memcpy(b.tid, b.text + kHeaderLtAt, kHeaderLtEnd - kHeaderLtAt);
        WritePlogf(4, "RouteMessage", 8056, 0, "%s %s %s %s", b.mrn, iam, asp->partnerAsp, seq);
        char audit[400] = "";
        ozw_audittext(b.mrn, b.text, b.netw, b.key3, audit);
        // Audited before the route: a message that can't be logged is not routed at all.
        if (userlog(40, "ZLINK", "RouteMessage", Userid, audit) != 0) return 8;
        std::memset(b.queues, 0, sizeof b.queues);
        b.queues[0] = ' ';
        const int32_t r = QMGTRouteMessage(&cv, asp->receiveQueue);
        // Return codes up to 4 count as routed.
        if (r > 4) {
            WritePlogf(1, "RouteMessage", 8050, r, "QMGTRouteMessage(), rc=%ld", static_cast<long>(r));
            return r;
        }
        WritePlogf(3, "RouteMessage", 8411, 0, "message %s routed into %s", b.mrn, asp->receiveQueue);
        return 0;
    }

    // The local message from the body (net text or whole queue buffer): 0, or the
    // failure set.
    int32_t putBodyToQbuf(SP_PARM_AREA* sp, P2_MH_PRM_AREA* h, PDU_BPD* body) {
        QMGTBUF& b = cv.client->buf;
        std::memset(&b, 0, sizeof b);
        InitQMGT(&b.qmgtca, Reqname, &b.inuse_override);
        uint32_t length = 0;
        std::memcpy(&length, body->record + 4, 4);
        // The record holds its capacity at offset 0, a length at 4 and the data from 8. The length
        // counts its own 4 bytes: 104 stands for 100 bytes of data. A length below 4 gives an
        // empty body instead of a huge unsigned number.
        const uint32_t n = length >= 4 ? length - 4 : 0;
        const unsigned char* data = body->record + 8;
        trace("\nOZWASI     PutBodyToQbuf: Body part id          %02X\n", body->bodyId);
        if (h->bodyType == 0xD5) {
            // The narrowing and the copy hold because deliverHeading() has refused texts that
            // don't fit into b.text; a caller without that check would write past the field.
            b.length = static_cast<uint16_t>(n);
            std::memcpy(b.text, data, n);
            if (n < sizeof b.text) b.text[n] = 0;
            if (h->applMac[0] || h->applPac[0]) {
                // Two areas of 127 bytes, the MAC at 0 and the PAC at 127, filled up with 0xFF. A
                // MAC of 8 characters leaves bytes 8 to 126 at 0xFF, and the final zero stands at
                // 254. AckCorrelate() lays out txt5 in the same way.
                std::memset(b.txt5, 0xFF, 254);
                std::memcpy(b.txt5, h->applMac, strnlen(h->applMac, 127));
                std::memcpy(b.txt5 + 127, h->applPac, strnlen(h->applPac, 127));
                b.txt5[254] = 0;
            }
            // txt4 is shared: telex1 has the first 700 bytes, telex2 the 131 from offset 700.
            if (h->telex2[0]) CopyFixedText(b.txt4 + 700, 131, h->telex2);
            if (h->telex1[0]) CopyFixedText(b.txt4, 700, h->telex1);
            if (h->ack[0]) std::snprintf(b.ack, sizeof b.ack, "%.127s", h->ack);
            // Three network codes have a local number; another one is kept as it came in the high
            // byte, so 0x41 becomes 0x4100 and can't be mixed up with the small numbers.
            switch (h->network) {
                case 0xE6: b.netw = 2; break;
                case 0xD7: b.netw = 3; break;
                case 0xE4: b.netw = 4; break;
                default: b.netw = static_cast<int16_t>(static_cast<uint16_t>(h->network) << 8);
            }
        } else {
            // The partner's buffer starts at inuse_override, so just the part from there to the
            // end may be filled. The request fields in front of it belong to this process and keep
            // what InitQMGT() set.
            constexpr uint32_t room = sizeof(QMGTBUF) - offsetof(QMGTBUF, inuse_override);
            unsigned char* into = reinterpret_cast<unsigned char*>(&b.inuse_override);
            if (body->bodyId == OZW_ID_BODY_QUEUE || body->bodyId == OZW_ID_BODY_QUEUE_ENC) {
                uint32_t out = 0;
                // A compressed buffer whose last zero run lacks its count is refused.
                if (OzwDecompr(into, data, &out, n, room) != 0) return fail(36, 55), 8;
                trace("OZWASI                    decompressed lenght   %d\n", static_cast<int>(out));
            } else {
                // The uncompressed form is copied as it is, hence its own test against the room;
                // the compressed one hands the room to OzwDecompr().
                if (n > room) return fail(36, 55), 8;
                std::memcpy(into, data, n);
            }
            if (b.length > sizeof b.text) return fail(36, 55), 8;
            // Both marks, 0xFFFF and 0, read the same in either byte order, so they can be tested
            // before the fields are swapped. Another value leaves the buffer as it came.
            if (b.inuse_override == 0xFFFF) {
                OzwSwabQmgtQBuf(&b.inuse_override);
                b.inuse_override = 0;
            } else if (b.inuse_override == 0) {
                OzwSwabQmgtQBufVer0(&b.inuse_override);
            }
            // The partner's own handling marks do not travel into this system;
            // the message gets a new MRN here. "AUTH_OK"/"AUTH_ERR" come from the
            // security of this conversation.
            std::memset(b.mrn, 0, sizeof b.mrn);
            std::memset(b.queue, 0, sizeof b.queue);
            std::memset(b.tid, 0, sizeof b.tid);
            std::memset(b.createtime, 0, sizeof b.createtime);
            std::memset(b.sent, 0, sizeof b.sent);
            // Clears every field laid out from truid up to, but not including, netw. A field added
            // between the two in QMGTBUF is cleared here as well.
            std::memset(b.truid, 0, offsetof(QMGTBUF, netw) - offsetof(QMGTBUF, truid));
            if (std::strcmp(b.ok, "AUTH_OK") != 0 && std::strcmp(b.ok, "AUTH_ERR") != 0) std::memset(b.ok, 0, sizeof b.ok);
            b.inuse_override = 0;
        }
        // Set after the body is copied, since a whole queue buffer brings the partner's key3
        // along. The message is later looked up in the control queue by just this key, so both
        // must stay the same.
        std::snprintf(b.key3, sizeof b.key3, "%s", rec->msgkey3);
        if (std::strcmp(h->deliveryStatus, "04") == 0 && std::strcmp(h->deliveryText, "SX WNG") == 0) {
            WriteDlog("HandleSecurityExitIndication", 8740, ' ', 'W', sp->localAsp->localAsp, PartnerASP,
                      h->exitTexts[0] ? h->exitTexts[0] : "", h->exitTexts[1] ? h->exitTexts[1] : "",
                      h->exitTexts[2] ? h->exitTexts[2] : "");
            if (h->exitTexts[3]) std::snprintf(b.comment, sizeof b.comment, "%s", h->exitTexts[3]);
            std::strcpy(b.ok, "AUTH_ERR");
        } else if (std::strcmp(h->deliveryText, "SX SUC") == 0) {
            std::strcpy(b.ok, "AUTH_OK");
        }
        // Prepares the call of IncomingAM that deliverHeading() makes next. The exit is given the
        // client buffer itself, so what it changes there is what gets routed.
        query_or_set_usrxfcn(USRXFCN_INCOMINGAM);
        init_user_exit_data_pointer(&b, h, body, sp->localAsp, sp->traceFile);
        return 0;
    }

    // Works through the steps kept in rec->recvState: 0 nothing in progress, 1 key noted but route
    // not confirmed, 2 routed with the copy still in the control queue, then 0 again. Each "if"
    // falls into the next, so a new message runs through all of them in one call, while one broken
    // off goes on from its stored state. Returns 0, or 8 with the failure set.
    int32_t deliverHeading(SP_PARM_AREA* sp, P2_MH_PRM_AREA* h, PDU_BPD* body, int32_t mip) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        kind = "deliver message";
        if (h->bodyType != 0xC2 && h->bodyType != 0xD5) {
            WritePlogf(1, "CheckTypeOfBody", 8208, 0, "body type %02X", h->bodyType);
            return fail(33, 40), 8;
        }
        // A missing body gets the id 0, which is none of the accepted ones, and so shows up as
        // 0000 in the trace.
        const uint16_t id = body != nullptr ? body->bodyId : 0;
        if (body == nullptr || body->record == nullptr ||
            !(id == OZW_ID_BODY_EBCDIC || id == OZW_ID_BODY_EBCDIC_ENC || id == OZW_ID_BODY_ASCII ||
              id == OZW_ID_BODY_ASCII_ENC || id == OZW_ID_BODY_QUEUE || id == OZW_ID_BODY_QUEUE_ENC)) {
            WritePlogf(1, "CheckBPDids", 8400, 0, "%04X DE_ID_xxxx (0x8122, 0x8123, 0x8132, 0x8133, 0x8136, 0x8137)", id);
            return fail(33, 41), 8;
        }
        uint32_t length = 0;
        std::memcpy(&length, body->record + 4, 4);
        uint32_t n = length >= 4 ? length - 4 : 0;
        if (h->bodyType == 0xD5) {
            // A text exactly as long as the field is refused too: putBodyToQbuf() puts a zero
            // behind it.
            if (n >= sizeof(QMGTBUF::text)) return fail(35, 55), 8;
            if (id == OZW_ID_BODY_EBCDIC || id == OZW_ID_BODY_EBCDIC_ENC) {
                char* out = nullptr;
                unsigned long outLength = 0;
                const int c = qrxCnvt_DataBuffer(qrxCnvt_GetASCIICodePage(), qrxCnvt_GetEBCDICCodePage(),
                                                 reinterpret_cast<const char*>(body->record + 8), n, &out, &outLength, 1);
                // The result goes back into the same record, so a result shorter than its input or
                // too long for the text field is an error. The converted buffer is released on
                // each way out.
                if (c != 0 || outLength < n || outLength >= sizeof(QMGTBUF::text)) {
                    WritePlogf(1, "ConvToASCII", 8050, c, "qrxCnvt_DataBuffer(); error=%d, ACSII tab=%s, EBCDIC tab=%s", c,
                               qrxCnvt_GetASCIICodePage() ? qrxCnvt_GetASCIICodePage() : "",
                               qrxCnvt_GetEBCDICCodePage() ? qrxCnvt_GetEBCDICCodePage() : "");
                    std::free(out);
                    return fail(35, 58), 8;
                }
                // The capacity counts the 8 bytes of the two length fields. A converted text of
                // 100 bytes needs a capacity of at least 108.
                uint32_t capacity = 0;
                std::memcpy(&capacity, body->record, 4);
                if (outLength + 8 > capacity) {
                    std::free(out);
                    return fail(35, 58), 8;
                }
                std::memcpy(body->record + 8, out, outLength);
                std::free(out);
                n = static_cast<uint32_t>(outLength);
                // Keeps the record's own count, text plus 4, because putBodyToQbuf() reads the
                // length from the record again.
                const uint32_t newLength = n + 4;
                std::memcpy(body->record + 4, &newLength, 4);
            }
        }
        const int seq = sequenceOf(h->mipSequence);
        if (rec->recvState == 0) {
            if (mip != 0) return 0;  // an older number: discarded
            rec->lastReceived = static_cast<uint32_t>(seq);
            // The key is stored with state 1 before anything is routed. If the conversation breaks
            // after the route, test() can look in the control queue under this key and tell
            // whether the message got there.
            PutIamToMSGKEY3(rec->msgkey3, asp->partnerAsp, h->iam);
            trace("\nOZWASI_pir deliver indication received for application msg");
            trace("\nOZWASI_pir iam is %s; MsgKey3 is %s", h->iam, rec->msgkey3);
            rec->recvState = 1;
            if (UpdateCtlrecServer(rec) != 0) return fail(33, 51), 8;
        }
        if (rec->recvState == 1) {
            WritePlogf(4, "ProcessMessage", 8401, 0, "%04d DATA-Message %s", seq, h->iam);
            if (putBodyToQbuf(sp, h, body) != 0) return 8;
            USRXFCN_TABLE* exits = OzwAsiExits();
            trace("\nOZWASI_dev going to call QRXIncomingAM\n");
            // Without an exit the message is accepted. A result other than 0 stops the delivery
            // before the route, and the record stays in state 1.
            const int r = exits->IncomingAM != nullptr ? exits->IncomingAM() : 0;
            query_or_set_usrxfcn(USRXFCN_NONE);
            if (r != 0) {
                WritePlogf(1, "PutBodyToQbuf", 8050, r, "IncomingAM(), rc=%ld", static_cast<long>(r));
                return fail(35, 56), 8;
            }
            if (routeMessage(asp, h->iam, h->mipSequence) != 0) return fail(33, 54), 8;
            // Moved on only after the route. From here a repetition of the number counts as
            // already received; before, it is still the next in order and the message is tried
            // again.
            rec->lastDelivered = static_cast<int32_t>(rec->lastReceived);
            rec->window = static_cast<uint16_t>(h->mipWindow[0] ? std::atoi(h->mipWindow) : 1);
            keepMipId(h->mipId);
            rec->recvState = 2;
            if (UpdateCtlrecServer(rec) != 0) return fail(33, 51), 8;
            int32_t reason = 0;
            // Proves that the route also put a copy into the control queue, and makes that copy
            // the message read last: the delete below names a queue but no key. The read clears
            // the client buffer and fills it anew, so nothing kept there from the route survives.
            const int32_t got = GetMessageOfQueueByIAM(controlQueue, rec->msgkey3, &reason);
            if (got != 0) {
                if (got == 4 && reason == QMGT_RS_NO_MORE_MESSAGES) {
                    WritePlogf(1, "ProcessMessage", 8050, 4, "GetMessageOfQueueByIAM(), Message not routed to control-queue");
                    return fail(33, 59), 8;
                }
                if (got == 4 && reason == QMGT_RS_IN_USE) WriteDlog("ProcessMessage", 8650, ' ', 'W', controlQueue);
                return fail(33, 53), 8;
            }
        }
        // Also reached directly, for a message that was routed before the conversation broke; then
        // just this clearing is left to do.
        if (rec->recvState == 2) {
            int16_t reason = 0;
            if (QMGTDelMessage(&cv, controlQueue, &reason) > 4) {
                WritePlogf(1, "ProcessMessage", 8050, 8, "QMGTDelMessage(), rc=%ld; ctlq=%s", 8L, controlQueue);
                return fail(33, 10), 8;
            }
            std::memset(rec->msgkey3, 0, sizeof rec->msgkey3);
            rec->recvState = 0;
            // Not flushed: a record left in state 2 by a crash, its copy gone
            // from the control queue, is cleared again at the restart.
            if (UpdateCtlrecServer(rec, false) != 0) return fail(33, 51), 8;
            trace("\nOZWASI_pir application msg. succ. delivered");
            if (asp->auditFlag && QRXLogMessagelog("ZLINK", &cv.client->buf.inuse_override, 0) != 0) return fail(64), 8;
        }
        return 0;
    }

    int32_t deliverReport(SP_PARM_AREA* sp, P2_SR_PRM_AREA* r) {
        kind = "deliver status";
        trace("\nOZWASI_pir deliver indication received for status report");
        trace("\nOZWASI_pir iam is %s", r->iam);
        WritePlogf(4, "ProcessDE_ID_SREP", 8401, 0, "%s ACK-Message %s", r->mipSequence, r->iam);
        // Number, window and identifier change in the record at once, but they are written out
        // only after the correlation has succeeded.
        rec->lastReceived = static_cast<uint32_t>(sequenceOf(r->mipSequence));
        rec->lastDelivered = sequenceOf(r->mipSequence);
        rec->window = static_cast<uint16_t>(r->mipWindow[0] ? std::atoi(r->mipWindow) : 1);
        keepMipId(r->mipId);
        // Each element begins with a 2-byte length that counts its 4-byte head: a length of 10
        // means the bytes 4 to 9 are translated. The list ends at the first null pointer. This is
        // done in place and before AckCorrelate(), which puts the report data into the log when no
        // message waits.
        for (unsigned char* e : r->reportData) {
            if (e == nullptr) break;
            uint16_t len = 0;
            std::memcpy(&len, e, 2);
            for (uint16_t i = 4; i < len; ++i) e[i] = ozwEbcdicToAscii[e[i]];
        }
        const int32_t c = AckCorrelate(r, sp->localAsp, sp->traceFile);
        if (c != 0) {
            trace("\nOZWASI_pir ack.correlation failed");
            WritePlogf(1, "ProcessDE_ID_SREP", 8050, c, "AckCorrelate(), rc=%ld", static_cast<long>(c));
            // The correlation's own code becomes the reason, which OzwAsi_DLog() looks up under rc
            // 38.
            return fail(38, static_cast<uint32_t>(c)), 8;
        }
        if (UpdateCtlrecServer(rec) != 0) return fail(37, 51), 8;
        return 0;
    }

    void deliver(SP_PARM_AREA* sp, void* p2, PDU_BPD* body) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (!transferLogged) {
            transferLogged = true;
            if (WritePlogf(4, "Pir_Prdl", 8201, 0, "recv. ASP %s (transfer has been started)", asp->localAsp) == 12)
                return fail(52);
            if (userlog(68, "ZLINK", "Pir_Prdl", Userid, pLoggingBuf) != 0) return fail(64);
        }
        // Headings and reports both begin with a 16-bit type, so it can be read before it is known
        // which of the two p2 points to. run() has let only these two types through.
        const uint16_t type = *static_cast<uint16_t*>(p2);
        int32_t mip = 0;
        if (type == OZW_ID_STATUS_REPORT) {
            auto* r = static_cast<P2_SR_PRM_AREA*>(p2);
            mip = checkMip(asp, r->mipReset, r->mipSequence, r->mipWindow, r->mipId);
            if (mip > 4) {
                trace("\nOZWASI_pir MIP detected by IP_nr=%ld", static_cast<long>(sequenceOf(r->mipSequence)));
                return fail(39, rs);
            }
            // A repeated report is dropped with rc still 0, so the partner gets the same answer as
            // for the first one and can go on.
            if (mip == 0) deliverReport(sp, r);
            return;
        }
        auto* h = static_cast<P2_MH_PRM_AREA*>(p2);
        mip = checkMip(asp, h->mipReset, h->mipSequence, h->mipWindow, h->mipId);
        if (mip > 4) {
            trace("\nOZWASI_pir MIP detected by IP_nr=%ld", static_cast<long>(sequenceOf(h->mipSequence)));
            return fail(39, rs);
        }
        // A repeated number is finished when it is the message in progress.
        const bool inProgress = mip == 4 && rec->recvState != 0 && static_cast<int>(rec->lastReceived) == sequenceOf(h->mipSequence);
        // Example: number 7 was routed, but deleting its copy failed, so lastReceived is 7 and
        // recvState 2. When 7 comes again it is a repeat, yet it must go to deliverHeading() to be
        // cleared; any other repeat is dropped here.
        if (mip == 4 && !inProgress) return;
        if (deliverHeading(sp, h, body, 0) == 0) ++received;
    }

    // The pause before another try at the ASP's segment: 2 s, unless
    // QRX_OZWASI_RETRY_MS sets 10 to 2000 ms (tests shorten it). Read once.
    std::chrono::milliseconds retryPause() {
        static const long ms = SettingMs("QRX_OZWASI_RETRY_MS", 10, 2000, 2000);
        return std::chrono::milliseconds(ms);
    }

    int32_t takeSegment(const char* asp) {
        for (int attempt = 0;; ++attempt) {
            const int32_t r = OzwInitCntrVar(&cv, true, asp);
            if (r == 0) return 0;
            // Only a segment held by another conversation is worth waiting for; other errors end
            // the loop at once. There are four attempts with three pauses between them, about 6
            // seconds at the default pause.
            const bool taken = r == QRXD_RC_NAME_REGISTERED;
            if (!taken || attempt == 3) {
                if (taken) WriteDlog("InitvarQMGTSRV", 8603, ' ', 'E', asp);
                return 12;
            }
            // Another conversation for the ASP is active; it may end soon.
            std::this_thread::sleep_for(retryPause());
        }
    }

    // Sets up the conversation in a fixed order: segment, attachment, control queue, control
    // record, and last the check of a message left in progress, which needs all the others. A
    // second test indication while attached changes nothing. After a failure what was taken stays
    // noted in the flags until disconnect() releases it.
    void test(SP_PARM_AREA* sp) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (attached) return;
        if (takeSegment(asp->localAsp) != 0) return fail(12);
        segmentTaken = true;
        if (const int32_t a = OzwAttachServer(&cv); a != 0) {
            // The attach codes 104 to 111 become the reasons 71 to 78, though not in the same
            // order: 106 gives 73 and 105 gives 78. Any other code gives 0, for which
            // OzwAsi_DLog() has no message of its own.
            const uint32_t r = a == 104 ? 71 : a == 105 ? 78 : a == 106 ? 73 : a == 107 ? 74 : a == 108 ? 72 : a == 109 ? 75
                             : a == 110 ? 76 : a == 111 ? 77 : 0;
            return fail(70, r);
        }
        attached = true;
        // Must come before the first GetMessageOfQueueByIAM(), which returns 12 as long as no
        // server is set.
        OzwAsiUseServer(&cv);
        WritePlogf(3, "Pir_Prts", 8301, 0, "%s", asp->localAsp);
        if (const int32_t q = GetControlQueue(controlQueue); q != 0) {
            WritePlogf(1, "Pir_Prts", 8050, q, "GetControlQueue(), rc=%ld rs=%ld\n control_queue '%s'", static_cast<long>(q), 0L,
                       controlQueue);
            return fail(7, q == 4 ? 26 : 25);
        }
        const int32_t r = InitSrvCtrlRec(asp->localAsp, &rec, O_RDWR | O_CREAT);
        if (r == 8) return fail(9, qrxozwfl_reason == 101 ? 22 : qrxozwfl_reason == 102 ? 21 : qrxozwfl_reason == 103 ? 20 : 0);
        // 0 means that the record was there, 4 that it has just been created. Both are usable; a
        // new one has no number to compare with and so starts with a reset pending.
        const bool created = r == 4;
        if (r != 0 && r != 4) return fail(8, static_cast<uint32_t>(qrxozwfl_reason));
        resetPending = created || rec->lastDelivered == 0 || rec->reset != 0 || asp->resetFlag;
        if (created) {
            WriteDlog("Pir_Prts", 8700, ' ', 'I', PartnerASP);
            if (userlog(93, "ZLINK", "Pir_Prts", Userid, pLoggingBuf) != 0) return fail(64);
        }
        if (rec->recvState != 0) {
            // After a broken conversation: the control queue tells whether the
            // message in progress was routed.
            WritePlogf(4, "VerifyStateWithControlQueue", 8001, 0, "VerifyStateWithControlQueue; key='%s'", rec->msgkey3);
            int32_t reason = 0;
            int32_t got = GetMessageOfQueueByIAM(controlQueue, rec->msgkey3, &reason);
            // The copy may still be held from the broken conversation. It is freed and read once
            // more, and only the second result counts.
            if (got == 4 && reason == QMGT_RS_IN_USE) {
                int16_t freed = 0;
                if (QMGTFreeMessage(&cv, &freed) > 4) return fail(11, 116);
                got = GetMessageOfQueueByIAM(controlQueue, rec->msgkey3, &reason);
            }
            if (got != 0 && reason != QMGT_RS_NO_MORE_MESSAGES) return fail(11, 24);
            // The copy is there, so the route was done and only the note of it is missing. With
            // lastDelivered 6 and lastReceived 7, 7 now counts as delivered and isn't routed again
            // when the partner repeats it. Without a copy the state stays 1 and the repeated 7 is
            // processed as the next in order.
            if (rec->recvState == 1 && got == 0) {
                rec->lastDelivered = static_cast<int32_t>(rec->lastReceived);
                rec->recvState = 2;
                WriteDlog("VerifyStateWithControlQueue", 8651, ' ', 'I', std::to_string(rec->lastDelivered).c_str());
            } else if (rec->recvState == 2 && got != 0) {
                // The copy is already deleted and just the record's last change was lost.
                std::memset(rec->msgkey3, 0, sizeof rec->msgkey3);
                rec->recvState = 0;
            }
            // After a reset the next message is accepted whatever its number is. Were the state
            // still 2, deliverHeading() would take it for the old message, delete the copy and
            // never route the new one. So the old message is finished here.
            if (resetPending && rec->recvState == 2) {
                int16_t reason16 = 0;
                if (QMGTDelMessage(&cv, controlQueue, &reason16) > 4) return fail(10);
                std::memset(rec->msgkey3, 0, sizeof rec->msgkey3);
                rec->recvState = 0;
            }
            UpdateCtlrecServer(rec);
        }
    }

    // Each part is guarded by its own mark and clears it, so the call may come after a test() that
    // failed half way, or twice, without releasing anything a second time.
    void disconnect() {
        if (attached) {
            OzwDetachServer(&cv);
            attached = false;
        }
        if (segmentTaken) {
            QRXDFreeResource("OZWOS_REQUESTOR_SEGMENT", Reqname);
            WritePlogf(4, "Pir_Prds", 8303, 0, "%s", Reqname);
            segmentTaken = false;
        }
        if (rec != nullptr) {
            CloseCtlrecServer();
            rec = nullptr;
        }
        if (loggedOn) {
            // The line with the count of messages needs a partner's name, which is empty until a
            // test indication has found its ASP.
            if (PartnerASP[0]) {
                WritePlogf(2, "Pir_Prds", 8207, 0, "%s %s %u", Reqname, PartnerASP, received);
                userlog(90, "ZLINK", "Pir_Prds", Userid, pLoggingBuf);
            }
            WritePlogf(4, "Pir_Prds", 8200, 0, "%s", Reqname);
            userlog(69, "ZLINK", "Pir_Prds", Userid, pLoggingBuf);
            loggedOn = false;
        }
    }

    // The diagnosis message of an error of this layer by its return and reason
    // code; those it has none for are noted in the program trace.
    void OzwAsi_DLog() {
        // Callers reach this through printDlog() only when the diagnostic code is this layer's
        // own, so rc and rs are the ones the code was made from.
        const uint32_t r = rs;
        const std::string ctr = std::string(Reqname) + ".ctr";
        const std::string reason = std::to_string(r);
        auto dlog = [](int32_t number, const char* insert = "") { WriteDlog("OzwAsi_DLog", number, ' ', 'E', insert); };
        auto untranslated = [&] { WritePlogf(1, "OzwAsi_DLog", 4028, 0, "no coressponding msg. translation rs=%d", static_cast<int>(r)); };
        auto failed = [&](const char* what) { dlog(8600, what); };
        switch (rc) {
            case 2: case 8: dlog(8715, reason.c_str()); break;
            case 5: dlog(8602, Reqname); break;
            // No message here: run() has already written one for an unknown ASP at the test
            // indication.
            case 6: break;
            case 7: r == 26 ? dlog(8108) : dlog(4000); break;
            case 9: dlog(r == 20 ? 8677 : r == 21 ? 8726 : 8727, ctr.c_str()); break;
            case 10: dlog(8738); break;
            case 11:
                if (r == 1) failed("(write to diag. log)");
                else if (r == 24) dlog(4000);
                else untranslated();
                break;
            case 12: dlog(8716, Reqname); break;
            case 14: untranslated(); break;
            case 30: dlog(4000); break;
            case 31: dlog(8601); break;
            case 33:
                switch (r) {
                    case 10: failed("(delete of message from cntrl queue failed)"); break;
                    case 40: dlog(8652); break;
                    case 41: dlog(8601); break;
                    case 51: dlog(8678, ctr.c_str()); break;
                    case 52: failed("(write to progr. log)"); break;
                    case 53: failed("(get msg. by IAM failed)"); break;
                    case 54: failed("(route of message failed)"); break;
                    case 59: dlog(8659, controlQueue); break;
                    default: untranslated();
                }
                break;
            case 35:
                if (r == 55) dlog(8655, "28000");
                else if (r == 56) failed("(userexit 'IncomingAM' failed)");
                else untranslated();
                break;
            case 36: dlog(8655, "28000"); break;
            case 37: dlog(8678, ctr.c_str()); break;
            case 38:
                switch (r) {
                    case 52: failed("(write to progr. log)"); break;
                    case 53: failed("(get message by IAM failed)"); break;
                    case 54: failed("(route message failed)"); break;
                    case 57: failed("(userexit 'IncomingSR' failed)"); break;
                    case 60: dlog(8660, Reqname); break;
                    case 62: dlog(8650, spArea && spArea->localAsp ? spArea->localAsp->ackWaitQueue : ""); break;
                    case 64: WriteDlog("OzwAsi_DLog", 4304, ' ', 'E', static_cast<int>(r)); break;
                    default: break;
                }
                break;
            // Reason 32, a number out of order, has no branch because checkMip() has written its
            // message with the number received and the one expected.
            case 39:
                if (r == 1) failed("(write to diag. log)");
                else if (r == 52) failed("(write to progr. log)");
                else if (r == 64) WriteDlog("OzwAsi_DLog", 4304, ' ', 'E', static_cast<int>(r));
                break;
            case 52: failed("(write to progr. log)"); break;
            case 64: WriteDlog("OzwAsi_DLog", 4304, ' ', 'E', static_cast<int>(r)); break;
            case 70:
                // The reasons 71 to 77 lie in step with the messages 8717 to 8723; reason 73 gives
                // 8719. Reason 78 stands outside this run and shares the message of rc 12.
                if (r >= 71 && r <= 77) dlog(static_cast<int32_t>(8717 + (r - 71)));
                else if (r == 78) dlog(8716, Reqname);
                else untranslated();
                break;
            case 90: dlog(8709, Reqname); break;
            default:
                WritePlogf(1, "OzwAsi_DLog", 4028, 0, "no coressponding msg. translation: rc=%d, rs=%d", static_cast<int>(rc),
                           static_cast<int>(r));
        }
    }

    // The layer that a diagnostic code names, by its two letters.
    const char* reportingLayer(const char* letters) {
        static const struct {
            const char* letters;
            const char* layer;
        } kLayers[] = {{"AR", "inbound AS processor OZWASI"},   {"HR", "inbound P2 processor OZWP2I"},
                       {"MR", "inbound P1 processor OZWP1I"},   {"TR", "inbound APPC TP HLAPIN"},
                       {"TI", "inbound TCP/IP TP HLTCIN"}};
        for (const auto& l : kLayers)
            if (std::strncmp(letters, l.letters, 2) == 0) return l.layer;
        return nullptr;
    }

    void printDlog(char* diag) {
        // One failure usually makes the following primitives fail too; only the first is reported,
        // and the mark isn't cleared again.
        if (dlogWritten) return;
        dlogWritten = true;
        WritePlogf(1, "PrintDlogMessage", 8001, 0, "Asi_rc=%ld; Asi_rs=%ld, Diag=%s", static_cast<long>(rc),
                   static_cast<long>(rs), diag);
        if (rc != 6) WriteDlog("PrintDlogMessage", 8704, 'R', 'E', kind, diag, Reqname, PartnerASP);
        char letters[3] = {};
        unsigned short code = 0, reason = 0;
        // Splits a code such as "AR2720" into the letters AR and the hexadecimal bytes 27 and 20,
        // that is rc 39 and reason 32. "%2c" adds no final zero; the zeroed third character of
        // letters provides it for the comparison below.
        if (std::sscanf(diag, "%2c%2hx%2hx", letters, &code, &reason) == 3) {
            if (const char* layer = reportingLayer(letters)) {
                std::printf("DC %s from %s:\n", diag, layer);
                std::fflush(stdout);
            }
            if (std::strcmp(letters, "AR") == 0) OzwAsi_DLog();
        }
        char lines[3][OZW_XDC_LINE] = {};
        const int n = ozwxdc(diag, lines);
        std::string text;
        // The explaining lines go into one message, with a line break between them but none before
        // the first.
        for (int i = 0; i < n; ++i) text += (i ? "\r\n" : "") + std::string(lines[i]);
        WriteDlog("PrintDlogMessage", 8100, ' ', 'I', diag, text.c_str());
    }

    void run(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
        // Needed first, since trace() writes to this area's file. It belongs to the caller and is
        // valid for this call only, so it is set back to null at the end.
        spArea = sp;
        // Each primitive starts without an error. The other members keep their values from the
        // primitive before.
        rc = rs = 0;
        trace("\nOZWASI     enter function ozwasi '%s'\n", functionTime().c_str());
        kind = "initialize";
        ACT_ASP_ENTRY* asp = nullptr;
        // Done once in the process, at its first test indication. loggedOn is set only when both
        // logs were written, and disconnect() writes the closing entries only then.
        if (!initialised && sp->spId == OZW_SP_TEST_IND) {
            initialised = true;
            std::strcpy(ProgramName, "ozwasi");
            PartnerASP[0] = 0;
            if (const passwd* pw = getpwuid(geteuid())) std::snprintf(Userid, sizeof Userid, "%.8s", pw->pw_name);
            else fail(2, static_cast<uint32_t>(errno));
            if (rc == 0) {
                if (WritePlogf(4, "Asi_int", 8201, 0, "%s ( %s ) %s", ProgramName, p1 ? p1->recipAsp : "", Userid) == 12)
                    fail(52);
                else if (const int u = userlog(68, "ZLINK", "Asi_int", Userid, pLoggingBuf); u != 0) fail(64, static_cast<uint32_t>(u));
                else loggedOn = true;
            }
        }
        // From here each step runs only while rc is 0, so the first failure skips the rest and
        // goes straight to the closing part below.
        if (rc == 0 && (sp->act == nullptr || std::strncmp(sp->act->name, "OZWACT", 6) != 0)) fail(5);
        if (rc == 0) {
            asp = p1 != nullptr ? ozwlae(p1->recipAsp, sp->act) : nullptr;
            if (asp == nullptr) {
                if (sp->spId == OZW_SP_TEST_IND && p1 != nullptr)
                    WriteDlog("Asi_int", 8605, ' ', 'E', p1->recipAsp, p1->origNode, p1->origMtp, p1->origAsp);
                fail(6);
            }
        }
        // Comes after the ASP is found, because the ASP's entry names the exit module. A failed
        // load leaves the mark unset, so the next primitive tries again.
        if (rc == 0 && !exitLoaded) {
            if (const int32_t l = OzwAsiLoadUserExit(asp, sp->traceFile); l != 0) {
                WritePlogf(1, "Asi_int", 8050, l, "Loading security user exit, rc=%ld", static_cast<long>(l));
                fail(14, static_cast<uint32_t>(l));
            } else {
                exitLoaded = true;
            }
        }
        if (rc == 0) asp->recvLastActivity = static_cast<uint32_t>(std::time(nullptr));
        if (rc == 0) {
            switch (sp->spId) {
                case OZW_SP_TEST_IND:
                    kind = "test";
                    setAction(asp, "CON RQ", 4, report);
                    // Both names are set before test(): requests to the queue manager carry
                    // Reqname, and disconnect() frees the segment under it.
                    std::snprintf(Reqname, sizeof Reqname, "%s", asp->localAsp);
                    std::snprintf(PartnerASP, sizeof PartnerASP, "%s", asp->partnerAsp);
                    WritePlogf(4, "ozwasi", 8413, 0, "test indication");
                    test(sp);
                    if (rc == 0) setAction(asp, "CON CF", 0, report);
                    break;
                case OZW_SP_DELIVER_IND: {
                    setAction(asp, "DEL RQ", 4, report);
                    WritePlogf(4, "ozwasi", 8413, 0, "deliver indication");
                    // A missing p2 gives type 0 and is refused like an unknown one, before
                    // deliver() reads through the pointer.
                    const uint16_t type = p2 != nullptr ? *static_cast<uint16_t*>(p2) : 0;
                    if (type != OZW_ID_STATUS_REPORT && type != OZW_ID_HEADING) {
                        WritePlogf(1, "CheckTypeOfASPDU", 8400, 0, "%04X IM_ASPDU head(0x0120) (or SR_ASPDU(0x0112))", type);
                        fail(31);
                    } else if (rec == nullptr) {
                        // No record means that no test indication has succeeded in opening one, so
                        // there is nothing to check the number against.
                        fail(8);
                    } else {
                        deliver(sp, p2, body);
                    }
                    if (rc == 0) setAction(asp, "DEL CF", 0, report);
                    break;
                }
                case OZW_SP_DISCONNECT_IND:
                    kind = "disconnect";
                    WritePlogf(4, "ozwasi", 8413, 0, "disconnect indication");
                    disconnect();
                    break;
                default:
                    WritePlogf(1, "ozwasi", 8413, 0, "invalid indication received: %04X", sp->spId);
                    fail(30);
            }
        }
        // A disconnect releases what the conversation holds even when it failed
        // above (an ACT ended meanwhile): else the inbound queue request server
        // counts the conversation attached until it is killed.
        if (rc != 0 && sp->spId == OZW_SP_DISCONNECT_IND) disconnect();
        trace("\nOZWASI_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
        // The entry keeps the first error: while asiRc is set, later ones don't replace it.
        if (rc != 0 && asp != nullptr && asp->asiRc == 0) {
            asp->recvLastActivity = static_cast<uint32_t>(std::time(nullptr));
            asp->asiRc = static_cast<uint16_t>(rc);
            asp->asiRs = static_cast<uint16_t>(rs);
        }
        *result = rc;
        // Also entered with rc 0 when the report already holds an error; the ASP's entry then
        // shows it, but no message is written for it here.
        if (rc != 0 || (report != nullptr && report->length != 0)) {
            char diag[7] = "";
            if (report != nullptr && report->length == 0) {
                // Two letters and two bytes in hexadecimal fill the 7 characters exactly with the
                // final zero: rc 39 and reason 32 give "AR2720". Only the low byte of each is
                // shown.
                std::snprintf(diag, sizeof diag, "AR%02X%02X", rc & 0xFF, rs & 0xFF);
                ozwGerr(report, diag);
                trace("OZWASI_trm Report diag code     is %s\n", diag);
            } else if (report != nullptr) {
                // The report's 6 characters are copied into a zeroed field of 7, so that they end
                // in a zero before ozweta() reads them.
                char d[7] = {};
                std::memcpy(d, report->diag, 6);
                ozweta(diag, d);
            }
            if (asp != nullptr) {
                asp->recvStatus = 8;
                std::memcpy(asp->recvDiag, diag, 7);
            }
            if (rc != 0) printDlog(diag);
        }
        trace("\nOZWASI     leave function ozwasi '%s'\n", functionTime().c_str());
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
AsiLayer& layer() {
    // Made at the first call and kept until the process ends; this is how the attachment, the open
    // record and the flags last from one ozwasi() call to the next.
    static AsiLayer l;
    return l;
}

}  // namespace

// The layer's entry, called once for each primitive. The outcome comes back in *result, 0 or the
// return code, and an error also fills an empty report with the diagnostic code.
void ozwasi(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    layer().run(sp, p1, p2, body, report, result);
}
