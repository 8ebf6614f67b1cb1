// ozwp2i: the inbound P2 processor of the host link.
//
// Safe forms kept here: with no message access list at all nobody is admitted
// (a warning names the missing list); an ASP that asks for authentication or
// encryption refuses a body without authentication value or not enciphered;
// a C-probe is taken only from the node whose conversation security admitted
// the conversation, for a user of the command access list, and is logged; all
// five ASP commands need the command access list.
#include "hlnkprot/ozwp2i.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basetool/fixedtext.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/secexit.h"
#include "hlnkcomn/textsec.h"
#include "hlnkprot/ozwasi.h"
#include "hlnkprot/ozwp1o.h"
#include "hlnkprot/ozwp2o.h"
#include "hlnksvc/hlnksvc.h"
#include "layertrace.h"
#include "loglibry/zaru.h"
#include "osfacet/library.h"
#include "osfacet/signals.h"

namespace {

// EBCDIC codes of the letters in the names. They share the one field probeCode: R, C and T mark
// probes, while H, E, D, S and K are commands to the receiving ASP, so a connect carries a probe
// or a command, not both.
constexpr unsigned char kR = 0xD9, kC = 0xC3, kH = 0xC8, kE = 0xC5, kD = 0xC4, kS = 0xE2, kK = 0xD2, kT = 0xE3;

// Checks an inbound primitive and hands it on to ozwasi. The user is admitted first, then the
// heading or status report is read, then the security exit or the internal security is applied,
// and passUp comes last; a step that sets rc keeps the later ones from running. Probes and
// commands arrive with the TEST.Indication, but some take effect at the DISCONNECT.Indication, so
// they and the loaded exit have to live from one primitive to the next. T-probes go out through
// ozwp1o with a call area of their own.
struct P2iLayer : hlnkprot::Layer {
    // The state of the layer: the heading or status report and the security
    // exit of the conversation, its probe and command, set by one primitive and
    // read by the next; rc, rs and the areas of the call come from the base.
    P2_MH_PRM_AREA mh;
    P2_SR_PRM_AREA sr;
    ERR_REPORT* reportArea = nullptr;
    // asiCalled records that ozwasi was called, without which the disconnect is not passed to it;
    // warnedNoList limits the warning about a missing list to one per process.
    bool rProbe = false, asiCalled = false, warnedNoList = false;
    unsigned char command = 0;
    // Storage for the texts that mh.exitTexts and sr.exitTexts point to. It is a member because
    // ozwasi gets those pointers after exitSecurity has returned; run clears it at the start of
    // the next primitive.
    char exitLines[4][81];
    QRXOSLibrary* exitLibrary = nullptr;
    OzwSecurityExit securityExit = nullptr;
    SX_PARM_AREA sxParm;
    SX_BODY_AREA sxBody;

    // The ASP's own list wins, and the ACT's list stands in when that one is empty or blank; the
    // two are not merged. If both are blank the result is empty, which both access checks take as
    // nobody admitted.
    std::string listOf(const char* aspList, const char* actList) {
        std::string l(aspList, strnlen(aspList, 33));
        if (l.find_first_not_of(' ') == std::string::npos) l.assign(actList, strnlen(actList, 129));
        if (l.find_first_not_of(' ') == std::string::npos) l.clear();
        return l;
    }

    // The message access check: 0, or 11 with the detail trace.
    bool messageAccess(SP_PARM_AREA* sp) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        const std::string list = listOf(asp ? asp->msgAccessList : "", sp->act ? sp->act->msgAccessList : "");
        if (list.empty() && !warnedNoList) {
            warnedNoList = true;
            WriteDlog("ozwp2i", 8741, ' ', 'W', asp ? asp->localAsp : "");
        }
        if (!list.empty() && OzwAccessAdmits(list.c_str(), sp->conversationUser)) return true;
        trace("OZWP2I_acm User %s is not authorized to access ZIBOL Link MSG\n", sp->conversationUser);
        fail(11);
        return false;
    }

    bool commandAccess(SP_PARM_AREA* sp) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        const std::string list = listOf(asp ? asp->cmdAccessList : "", sp->act ? sp->act->cmdAccessList : "");
        if (!list.empty() && OzwAccessAdmits(list.c_str(), sp->conversationUser)) return true;
        trace("OZWP2I_acc User %s is not authorized to access ZIBOL Link CMD\n", sp->conversationUser);
        fail(12);
        return false;
    }

    // Leaves a start request in the ASP entry and then wakes the daemon, in this order so that the
    // request is there when the signal arrives. A failed signal is only traced, and the request
    // stays set. sp->localAsp must not be null; code serves the trace alone.
    void kick(SP_PARM_AREA* sp, unsigned char code) {
        sp->localAsp->startRequest = 1;
        const long pid = sp->act ? static_cast<long>(sp->act->daemonPid) : 0;
        if (pid > 0 && localSignals != nullptr && localSignals->kill(pid, QRX_SIG_ALARM) == 0) {
            trace("OZWP2i_sal SIGALRM sent to HLDMON to execute ASP command X'%2.2X'\n", code);
        } else {
            trace("\nOZWP2i_sal Send SIGALRM to HLDMON failed, errno=%d\n", errno);
            trace("OZWP2i_sal Errno %d : %s\n", errno, std::strerror(errno));
        }
    }

    // Called at the test and again at the disconnect, it carries out a command at one of the two.
    // E and H take effect at the test, D, S and K at the disconnect. A D, for example, has its
    // access checked at the test, is checked again at the disconnect and then sets disabled to 1.
    // Other codes, such as that of a C-probe, are turned away by both filters and do nothing.
    void runCommand(SP_PARM_AREA* sp, bool atTest) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (asp == nullptr || command == 0) return;
        const bool testCommand = command == kH || command == kE;
        const bool endCommand = command == kD || command == kS || command == kK;
        // A disable or start that the access list refuses is refused at the
        // test, whose answer the partner reads: at the disconnect the refusal
        // could only be dropped, and the partner would take it as done.
        if (atTest && (command == kD || command == kS)) {
            commandAccess(sp);
            return;
        }
        if (atTest ? !testCommand : !endCommand) return;
        trace(atTest ? "OZWP2i_cmc ASP command issued, cmd code is X'%2.2X'\n"
                     : "OZWP2i_cmd ASP command issued, cmd code is X'%2.2X'\n",
              command);
        if (!commandAccess(sp)) return;
        switch (command) {
            case kE: asp->disabled = 0; break;
            case kH: asp->inHold = 1; break;
            case kD: asp->disabled = 1; break;
            case kS: asp->inHold = 0, kick(sp, command); break;
            case kK: kick(sp, command); break;
        }
    }

    // Refuses a disabled ASP with 6, and the internal name ozwcsi without an ASP entry with 7.
    // Another name without an entry passes, so the steps that follow have to allow for a null
    // sp->localAsp.
    bool receivingAspUsable(SP_PARM_AREA* sp, P1_PARM_AREA* p1) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (asp != nullptr && asp->disabled) {
            trace("OZWP2I_cip Receiving ASP %s is disabled\n", asp->localAsp);
            fail(6);
            return false;
        }
        if (asp == nullptr && p1 != nullptr && std::strcmp(p1->recipAsp, "ozwcsi") == 0) {
            trace("OZWP2I_cip Receiving ASP %s is a ZIBOL Link internal resource\n", p1->recipAsp);
            fail(7);
            return false;
        }
        return true;
    }

    // The missing mandatory elements: the last in the order of the check counts.
    uint32_t lastMissing = 0;
    // If a heading lacks both the originator descriptor (40) and the priority (44), the 44
    // replaces the 40 and is the one reported.
    void need(uint32_t found) {
        if (found != 0) lastMissing = found;
    }

    // Texts of at most width bytes (ozwgds copies up to 1024).
    void text(char* field, size_t width, const DE_PFX* parent, uint16_t id) {
        // Serves optional elements: the result of ozwgds is not looked at, so a missing one is no
        // error. The text goes through a buffer because ozwgds is not told the width of the field;
        // CopyFixedText is.
        char t[1025];
        ozwgds(t, parent, id, 0, 0);
        CopyFixedText(field, width, t);
    }

    // Fills mh afresh from a heading. Reading goes on past a missing mandatory element and rc is
    // set once, after the last of them, so the order of the checks decides which number is
    // reported; moving a check can change it. The elements read after that are optional and leave
    // rc alone.
    void readHeading(const DE_PFX* c) {
        mh = P2_MH_PRM_AREA{};
        mh.type = OZW_ID_HEADING;
        lastMissing = 0;
        const DE_PFX* orig = ozwlde(c, OZW_ID_ORIG_DESCRIPTOR);
        if (orig == nullptr) need(40);
        else {
            char t[1025];
            if (ozwgds(t, orig, OZW_ID_ASP, 0, 50)) need(50);
            CopyFixedText(mh.origAsp, sizeof mh.origAsp, t);
            if (ozwgds(t, orig, OZW_ID_NODE, 0, 51)) need(51);
            CopyFixedText(mh.origNode, sizeof mh.origNode, t);
            text(mh.origFfn, sizeof mh.origFfn, orig, OZW_ID_FFN);
        }
        const DE_PFX* recip = ozwlde(c, OZW_ID_RECIP_DESCRIPTOR);
        if (recip == nullptr) need(41);
        else {
            char t[1025];
            if (ozwgds(t, recip, OZW_ID_ASP, 0, 53)) need(53);
            CopyFixedText(mh.recipAsp, sizeof mh.recipAsp, t);
            if (ozwgds(t, recip, OZW_ID_NODE, 0, 54)) need(54);
            CopyFixedText(mh.recipNode, sizeof mh.recipNode, t);
            text(mh.recipFfn, sizeof mh.recipFfn, recip, OZW_ID_FFN);
        }
        char t[1025];
        if (ozwgds(t, c, OZW_ID_P2_MSG_ID, 0, 42)) need(42);
        CopyFixedText(mh.iam, sizeof mh.iam, t);
        if (ozwgds(t, c, OZW_ID_MIP_SEQUENCE, 0, 45)) need(45);
        CopyFixedText(mh.mipSequence, sizeof mh.mipSequence, t);
        if (ozwgds(t, c, OZW_ID_MIP_WINDOW, 0, 46)) need(46);
        CopyFixedText(mh.mipWindow, sizeof mh.mipWindow, t);
        if (ozwgxc(&mh.bodyType, c, OZW_ID_BODY_TYPE, 0, 47)) need(47);
        if (ozwgxc(&mh.receiptRequest, c, OZW_ID_RECEIPT_REQUEST, 0, 43)) need(43);
        if (ozwgxc(&mh.priority, c, OZW_ID_PRIORITY, 0, 44)) need(44);
        if (lastMissing != 0) fail(lastMissing);
        mh.mipId = reinterpret_cast<unsigned char*>(ozwlde(c, OZW_ID_MIP_ID));
        mh.encControl = reinterpret_cast<unsigned char*>(ozwlde(c, OZW_ID_ENC_CONTROL));
        mh.authControl = reinterpret_cast<unsigned char*>(ozwlde(c, OZW_ID_AUTH_VALUE));
        text(mh.messageType, sizeof mh.messageType, c, OZW_ID_MESSAGE_TYPE);
        text(mh.buckslip, sizeof mh.buckslip, c, OZW_ID_BUCKSLIP);
        text(mh.subject, sizeof mh.subject, c, OZW_ID_SUBJECT);
        ozwgxc(&mh.network, c, OZW_ID_NETWORK, 0, 0);
        ozwgxc(&mh.mipReset, c, OZW_ID_MIP_RESET, 0, 0);
        ozwgxc(&mh.reservedCode, c, OZW_ID_RESERVED_CODE, 0, 0);
        text(mh.telex1, sizeof mh.telex1, c, OZW_ID_TELEX1);
        text(mh.telex2, sizeof mh.telex2, c, OZW_ID_TELEX2);
        text(mh.ack, sizeof mh.ack, c, OZW_ID_ACK);
        text(mh.applMac, sizeof mh.applMac, c, OZW_ID_APPL_MAC);
        text(mh.applPac, sizeof mh.applPac, c, OZW_ID_APPL_PAC);
    }

    // Works on sr as readHeading does on mh. Here the recipient descriptor may be absent, though
    // its ASP and node are required once it is there. The receipt is mandatory: without it the
    // result is 49, and its time, code and diagnosis are not asked for.
    void readStatusReport(const DE_PFX* c) {
        sr = P2_SR_PRM_AREA{};
        sr.type = OZW_ID_STATUS_REPORT;
        lastMissing = 0;
        char t[1025];
        if (const DE_PFX* recip = ozwlde(c, OZW_ID_RECIP_DESCRIPTOR)) {
            if (ozwgds(t, recip, OZW_ID_ASP, 0, 53)) need(53);
            CopyFixedText(sr.recipAsp, sizeof sr.recipAsp, t);
            if (ozwgds(t, recip, OZW_ID_NODE, 0, 54)) need(54);
            CopyFixedText(sr.recipNode, sizeof sr.recipNode, t);
            text(sr.recipFfn, sizeof sr.recipFfn, recip, OZW_ID_FFN);
        }
        if (ozwgds(t, c, OZW_ID_P2_MSG_ID, 0, 42)) need(42);
        CopyFixedText(sr.iam, sizeof sr.iam, t);
        if (ozwgds(t, c, OZW_ID_MIP_SEQUENCE, 0, 45)) need(45);
        CopyFixedText(sr.mipSequence, sizeof sr.mipSequence, t);
        if (ozwgds(t, c, OZW_ID_MIP_WINDOW, 0, 46)) need(46);
        CopyFixedText(sr.mipWindow, sizeof sr.mipWindow, t);
        const DE_PFX* receipt = ozwlde(c, OZW_ID_RECEIPT);
        if (receipt == nullptr) need(49);
        else {
            if (ozwgds(t, receipt, OZW_ID_TIME_STAMP, 0, 56)) need(56);
            CopyFixedText(sr.receiptTime, sizeof sr.receiptTime, t);
            if (ozwgds(t, receipt, OZW_ID_RECEIPT_RC, 0, 57)) need(57);
            CopyFixedText(sr.receiptRc, sizeof sr.receiptRc, t);
            if (ozwgds(t, receipt, OZW_ID_RECEIPT_DIAG, 0, 58)) need(58);
            CopyFixedText(sr.receiptDiag, sizeof sr.receiptDiag, t);
            int n = 0;
            // Each step goes on from the element found before; the first eight are kept as
            // pointers and further ones are passed over without an error.
            for (const DE_PFX* e = ozwldn(receipt, receipt, OZW_ID_REPORT_DATA); e != nullptr && n < 8;
                 e = ozwldn(receipt, e, OZW_ID_REPORT_DATA))
                sr.reportData[n++] = reinterpret_cast<unsigned char*>(const_cast<DE_PFX*>(e));
        }
        if (lastMissing != 0) fail(lastMissing);
        sr.mipId = reinterpret_cast<unsigned char*>(ozwlde(c, OZW_ID_MIP_ID));
        text(sr.buckslip, sizeof sr.buckslip, c, OZW_ID_BUCKSLIP);
        text(sr.subject, sizeof sr.subject, c, OZW_ID_SUBJECT);
        ozwgxc(&sr.mipReset, c, OZW_ID_MIP_RESET, 0, 0);
        text(sr.telex2, sizeof sr.telex2, c, OZW_ID_TELEX2);
        text(sr.ack, sizeof sr.ack, c, OZW_ID_ACK);
        text(sr.applMac, sizeof sr.applMac, c, OZW_ID_APPL_MAC);
        text(sr.applPac, sizeof sr.applPac, c, OZW_ID_APPL_PAC);
    }

    bool enciphered(uint16_t id) {
        return id == OZW_ID_BODY_EBCDIC_ENC || id == OZW_ID_BODY_ASCII_ENC || id == OZW_ID_BODY_QUEUE_ENC;
    }

    // Deciphers first and authenticates second, so ozwamt works on the record as ozwemt left it.
    // An enciphered body needs both control elements, else it fails with 22 or 23. A plain one is
    // refused with 24 if the ASP asks for encryption, and with 23 if it asks for authentication
    // and no value came. A value that did come is checked even if the ASP does not ask for it.
    void internalSecurity(SP_PARM_AREA* sp, PDU_BPD* body) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        if (body == nullptr || body->record == nullptr) return;
        uint32_t length = 0;
        // The four bytes at offset 4 hold a length that takes in these four bytes, with the text
        // from offset 8: 104 there means 100 bytes to authenticate.
        std::memcpy(&length, body->record + 4, 4);
        const bool wasEnciphered = enciphered(body->bodyId);
        if (wasEnciphered) {
            if (mh.encControl == nullptr) {
                trace("OZWP2I_its Encryption Control Info is not available\n");
                return fail(22);
            }
            mh.securityKeyInfo = asp->keyModifier;
            if (ozwemt(&mh, body) != 1) {
                trace("OZWP2I_its Message text decryption failed\n");
                return fail(20);
            }
            trace("OZWP2I_its Message text decryption was successful\n");
        } else if (asp->encrypt) {
            // An ASP that asks for encryption takes no plain text.
            trace("OZWP2I_its Message text is not encrypted\n");
            return fail(24);
        }
        if (mh.authControl == nullptr) {
            if (wasEnciphered || asp->authenticate) {
                trace("OZWP2I_its Authentication Control Info is not available\n");
                return fail(23);
            }
            return;
        }
        mh.securityKeyInfo = asp->keyModifier;
        if (ozwamt(&mh, body->record + 8, length - 4) != 1) {
            trace("OZWP2I_its Message text authentication failed\n");
            return fail(21);
        }
        trace("OZWP2I_its Message text authentication was successful\n");
    }

    // Returns 0 with exitLibrary and securityExit set, or fails with 16 and the load error. The
    // fields are set only after both the library and its entry point were found, so a null
    // securityExit means that no exit is loaded; callExit and exitSecurity rely on that.
    uint32_t loadExit(const char* name) {
        OzwExitLoad load = ozwLoadSecurityExit(name);
        if (load.step == OZW_EXIT_REFUSED || load.step == OZW_EXIT_LIBRARY) {
            trace("OZWP2I_sxl Load security user exit %s failed(LoadLibrary), errno %d\n",
                  load.step == OZW_EXIT_LIBRARY ? load.path.c_str() : name, static_cast<int>(load.error));
            fail(16, load.error);
            return rc;
        }
        trace("OZWP2I_sxl ZIBOL Link security user exit library %s was successfully loaded\n", load.path.c_str());
        if (load.step == OZW_EXIT_ENTRY) {
            trace("OZWP2I_sxl Load security user exit %s failed (GetProcAddress), errno %d\n", name,
                  static_cast<int>(load.error));
            fail(16, load.error);
            return rc;
        }
        exitLibrary = load.library;
        securityExit = reinterpret_cast<OzwSecurityExit>(load.entry);
        trace("OZWP2I_sxl Security user exit procedure address successfully obtained\n");
        return 0;
    }

    // 0 success, 4 warning (no error), else the error set.
    int32_t callExit(uint16_t function) {
        if (securityExit == nullptr) return fail(16), 16;
        trace("OZWP2I_sxx Calling sec usr exit to handle service primitive %d\n", function);
        sxParm.function = function;
        int32_t result = 0;
        securityExit(&sxParm, &sxBody, &result);
        if (result == 0) trace("OZWP2I_sxx Security user exit successfully executed\n");
        else if (result == 4) trace("OZWP2I_sxx Security user exit warning, RC = %d, RS = %d\n", sxParm.rc, sxParm.rs);
        else {
            // The exit's own rc is preferred as the detail, and the result stands in when it is 0:
            // result 8 with sxParm.rc 12 gives rs 12, with sxParm.rc 0 it gives rs 8.
            fail(17, static_cast<uint32_t>(sxParm.rc != 0 ? sxParm.rc : result));
            trace("OZWP2I_sxx Security user exit error, RC = %d, RS = %d\n", sxParm.rc, sxParm.rs);
        }
        if (sxParm.rcText) trace("OZWP2I_sxx RCX: %s\n", sxParm.rcText);
        if (sxParm.rsText) trace("OZWP2I_sxx RSX: %s\n", sxParm.rsText);
        return result;
    }

    void exitLinesInto(const char* const** pointers, bool warning) {
        std::memset(exitLines, 0, sizeof exitLines);
        const char* name = spArea->localAsp->securityExit;
        if (warning)
            std::snprintf(exitLines[0], sizeof exitLines[0], "Security User Exit %.8s Warning: RC = %d, RS = %d", name,
                          sxParm.rc, sxParm.rs);
        else std::snprintf(exitLines[0], sizeof exitLines[0], "Security User Exit %.8s successfully executed", name);
        if (sxParm.rcText) std::snprintf(exitLines[1], sizeof exitLines[1], "%-80s", sxParm.rcText);
        if (sxParm.rsText) std::snprintf(exitLines[2], sizeof exitLines[2], "%-80s", sxParm.rsText);
        (void)pointers;
    }

    // Takes the exit through the conversation: function 6 at the test, 7 for a heading, 8 for a
    // status report and 9 at the disconnect. The test prepares sxParm and sxBody for the calls
    // that follow. A delivery loads the exit itself if none is loaded yet.
    void exitSecurity(SP_PARM_AREA* sp, DE_PFX* content, PDU_BPD* body) {
        ACT_ASP_ENTRY* asp = sp->localAsp;
        switch (sp->spId) {
            case OZW_SP_TEST_IND:
                if (securityExit == nullptr && loadExit(asp->securityExit) != 0) return;
                OzwExitStart(&sxParm, &sxBody, sp);
                sxParm.traceLevel = sp->traceLevel;
                callExit(6);
                return;
            case OZW_SP_DELIVER_IND: {
                if (securityExit == nullptr && loadExit(asp->securityExit) != 0) return;
                const bool heading = content != nullptr && content->id == OZW_ID_HEADING;
                sxParm.exitElement = reinterpret_cast<unsigned char*>(ozwlde(content, OZW_ID_EXIT_ELEMENT));
                if (heading) {
                    sxParm.encControl = mh.encControl;
                    sxParm.authControl = mh.authControl;
                    sxParm.buckslip = mh.buckslip;
                    sxParm.p2 = &mh;
                    OzwExitBodyFromRecord(&sxBody, body);
                    const int32_t r = callExit(7);
                    // callExit sets rc for an error but not for a warning, so a message with
                    // result 4 goes on from here and is still delivered.
                    if (rc != 0) return;
                    if (OzwExitBodyToRecord(&sxBody, body) && sxBody.code >= 1 && sxBody.code <= 4)
                        body->bodyId = OzwExitBodyId(sxBody.code);
                    if (r == 4) {
                        // Replaces the 00 that run put in before; after a success that status
                        // stays and only the text changes.
                        std::strcpy(mh.deliveryStatus, "04");
                        std::strcpy(mh.deliveryText, "SX WNG");
                    } else {
                        std::strcpy(mh.deliveryText, "SX SUC");
                    }
                    exitLinesInto(nullptr, r == 4);
                    for (int i = 0; i < 4; ++i) mh.exitTexts[i] = exitLines[i][0] ? exitLines[i] : nullptr;
                } else {
                    sxParm.buckslip = sr.buckslip;
                    sxParm.p2 = &sr;
                    callExit(8);
                    if (rc != 0) return;
                    exitLinesInto(nullptr, false);
                    for (int i = 0; i < 4; ++i) sr.exitTexts[i] = exitLines[i][0] ? exitLines[i] : nullptr;
                }
                return;
            }
            case OZW_SP_DISCONNECT_IND:
                if (securityExit != nullptr) callExit(9);
                // The library goes after the last call into it, and securityExit, an address from
                // that library, is cleared with it, so the next use loads the exit anew. This
                // happens even if function 9 failed.
                delete exitLibrary;
                exitLibrary = nullptr;
                securityExit = nullptr;
                return;
            default: fail(4, sp->spId);
        }
    }

    // A T-probe back to the partner: for an R-probe to the ASP's partner, for a
    // C-probe to the originator of the probe.
    void returnTprobe(SP_PARM_AREA* sp, P1_PARM_AREA* p1, bool forCprobe) {
        // Separate areas for the outbound side, so that ozwp1o does not change the spId, transport
        // or partner node of the inbound call in sp.
        SP_PARM_AREA tsp{};
        P1_PARM_AREA tp1{};
        union {
            ERR_REPORT report;
            unsigned char room[1024];
        } tr{};
        ACT_ASP_ENTRY* asp = sp->localAsp;
        tsp.act = sp->act;
        tsp.traceFile = sp->traceFile;
        tsp.traceLevel = sp->traceLevel;
        tp1.envelopeId = OZW_ID_PROBE;
        tp1.probeCode = kT;
        std::strcpy(tp1.origSystem, "N410");
        if (!forCprobe) {
            // Marks the ASP as having an outbound conversation until the disconnect below; while
            // it is set, passUp neither returns a T-probe nor kicks the sender.
            asp->outConversation = 1;
            trace("\nOZWP2I_rpr R-Probe received from partner system");
            trace("\nOZWP2I_rpr T-Probe is returned to partner ASP %s at %s\n", asp->partnerAsp, asp->partnerNode);
            tsp.localAsp = asp;
            std::snprintf(tp1.origAsp, sizeof tp1.origAsp, "%s", asp->localAsp);
            std::snprintf(tp1.origNode, sizeof tp1.origNode, "%.8s", sp->act->localNode);
            std::snprintf(tp1.origMtp, sizeof tp1.origMtp, "%s", asp->localMtp);
            std::snprintf(tp1.recipAsp, sizeof tp1.recipAsp, "%s", asp->partnerAsp);
            std::snprintf(tp1.recipNode, sizeof tp1.recipNode, "%s", asp->partnerNode);
            std::snprintf(tp1.recipMtp, sizeof tp1.recipMtp, "%s", asp->partnerMtp);
            std::snprintf(tsp.partnerNodeName, sizeof tsp.partnerNodeName, "%s", asp->partnerNode);
            tsp.transport = asp->prefConnection;
        } else {
            trace("\nOZWP2I_tsi C-Probe received from partner system");
            trace("\nOZWP2I_tsi T-Probe is returned to test new security info\n");
            // Originator and recipient are swapped, so the T-probe goes back to the sender of the
            // C-probe, over the transport it came by. tsp.localAsp stays null, and ozwp1o
            // therefore leaves the ASP entry alone.
            std::snprintf(tp1.origAsp, sizeof tp1.origAsp, "%s", p1->recipAsp);
            std::snprintf(tp1.origNode, sizeof tp1.origNode, "%.8s", sp->act->localNode);
            std::snprintf(tp1.recipAsp, sizeof tp1.recipAsp, "%s", p1->origAsp);
            std::snprintf(tp1.recipNode, sizeof tp1.recipNode, "%s", p1->origNode);
            std::snprintf(tsp.partnerNodeName, sizeof tsp.partnerNodeName, "%s", p1->origNode);
            tsp.transport = sp->transport;
        }
        uint32_t r = 0;
        tsp.spId = OZW_SP_CONNECT_REQ;
        ozwp1o(&tsp, &tp1, nullptr, nullptr, &tr.report, &r);
        if (r != 0) {
            fail(80, r);
            if (tr.report.length != 0) {
                // The two bytes are 04 in EBCDIC. The caller's report is filled only while it is
                // empty, so one that is already there is not lost.
                tr.report.rc[0] = 0xF0, tr.report.rc[1] = 0xF4;
                if (reportArea != nullptr && reportArea->length == 0)
                    std::memcpy(reportArea, &tr.report, sizeof tr.report);
            }
            trace(forCprobe ? "\nOZWP2I_tsi T-Probe report error code set to 04"
                            : "OZWP2I_rpr R-Probe report error code set to 04\n");
        }
        trace("Free the connection that has been used to return a T-Probe\n");
        // The disconnect also follows a failed connect. Its result is not looked at, since the
        // outcome of the probe is already in rc.
        tsp.spId = OZW_SP_DISCONNECT_REQ;
        ozwp1o(&tsp, nullptr, nullptr, nullptr, &tr.report, &r);
        if (!forCprobe) asp->outConversation = 0;
    }

    // A C-probe: the new conversation security of the originator node, taken
    // only from the node that this conversation's security admitted and for a
    // user of the command access list: true when it was stored.
    bool changeCsi(SP_PARM_AREA* sp, P1_PARM_AREA* p1) {
        // The destructor runs at each return, so the new password is wiped from p1 after a refusal
        // as well as after a change.
        struct Clear {
            P1_PARM_AREA* p1;
            ~Clear() { std::memset(p1->newCsiPassword, 0, sizeof p1->newCsiPassword); }
        } clear{p1};
        if (sp->partnerNode == nullptr || std::strncmp(sp->partnerNode->partnerNode, p1->origNode, 9) != 0) {
            trace("OZWP2I_csi C-Probe of %s refused: not the node of this conversation\n", p1->origNode);
            fail(60);
            return false;
        }
        if (!commandAccess(sp)) return false;
        ACT_ISC_ENTRY* isc = sp->act != nullptr ? ozwlce(p1->origNode, sp->act) : nullptr;
        if (isc == nullptr) {
            trace("OZWP2I_csi ACT ISC entry for %s not found\n", p1->origNode);
            fail(60);
            return false;
        }
        trace("OZWP2I_csi Conv security user for %s changed from %s to %s\n", p1->origNode, isc->csi[0].userId,
              p1->newCsiUser);
        // User and password go into the entry in memory before SaveCSI is given that entry. run
        // sends the T-probe only after this method returns true, so the probe follows a change
        // that has been saved.
        std::snprintf(isc->csi[0].userId, sizeof isc->csi[0].userId, "%s", p1->newCsiUser);
        ozwAenc(sp->act, isc, p1->newCsiPassword, 1);
        if (const int32_t r = SaveCSI(sp->act, isc); r != 0) {
            trace("OZWP2I_csi Save CSI in ZIBOL UXQ customization DB was not successful\n");
            fail(61, static_cast<uint32_t>(r));
            return false;
        }
        char text[96];
        std::snprintf(text, sizeof text, "conversation security of node %s changed to user %s by %s", p1->origNode,
                      p1->newCsiUser, sp->conversationUser);
        userlog(93, "ZLINK", "ozwp2i", sp->conversationUser, text);
        return true;
    }

    void passUp(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report) {
        uint32_t r = 0;
        switch (sp->spId) {
            case OZW_SP_TEST_IND:
                // Set before the call, so that the disconnect reaches ozwasi even if this call
                // fails.
                asiCalled = true;
                ozwasi(sp, p1, nullptr, nullptr, report, &r);
                if (r != 0) return fail(85, r);
                if (sp->localAsp != nullptr && rProbe && !sp->localAsp->outConversation) returnTprobe(sp, p1, false);
                return;
            case OZW_SP_DELIVER_IND:
                asiCalled = true;
                ozwasi(sp, p1, content->id == OZW_ID_STATUS_REPORT ? static_cast<void*>(&sr) : &mh, body, report, &r);
                if (r != 0) fail(86, r);
                return;
            case OZW_SP_DISCONNECT_IND: {
                if (asiCalled) {
                    ozwasi(sp, p1, nullptr, nullptr, report, &r);
                    ACT_ASP_ENTRY* asp = sp->localAsp;
                    // Only an auto-start ASP that is not held, has no outbound conversation and
                    // stands in one of these sender states is kicked, and only after 60 quiet
                    // seconds: with the last activity at 1000 it is kicked at 1060, not at 1059.
                    // ozwp1o stamps sendLastActivity when it is called with the ASP entry.
                    if (asp != nullptr && !asp->inHold && asp->autoStart && !asp->outConversation &&
                        (asp->senderState == 8 || asp->senderState == 9 || asp->senderState == 12 ||
                         asp->senderState == 13) &&
                        std::time(nullptr) - static_cast<std::time_t>(asp->sendLastActivity) >= 60) {
                        trace("OZWP2I_csa Inoperable sending ASP %s is kicked off\n", asp->localAsp);
                        kick(sp, 0);
                    }
                    if (r != 0) fail(89, r);
                } else {
                    trace("OZWP2I_spr DISCONNECT.Indication is not passed to AS\n");
                }
                if (sp->localAsp != nullptr) sp->localAsp->conversationEnded = 1;
                // D, S and K take effect only if the disconnect itself brought no error.
                if (rc == 0) {
                    runCommand(sp, false);
                    if (rc == 0 && sp->localAsp != nullptr && rProbe && !sp->localAsp->outConversation)
                        returnTprobe(sp, p1, false);
                }
                return;
            }
        }
    }

    // Runs the checks in a fixed order and closes with trace, result and report for refused
    // primitives too. messageAccess stands first for each primitive, so a user who is not on the
    // list gets neither a probe nor a command through.
    void run(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
        spArea = sp;
        reportArea = report;
        rc = rs = 0;
        if (sp->traceLevel > 2) {
            char when[32];
            const std::time_t t = std::time(nullptr);
            std::strftime(when, sizeof when, "%d.%m.%y %H:%M:%S", std::localtime(&t));
            trace("\nOZWP2I_int %s Entered ozwp2i layer\n", when);
        }
        std::memset(exitLines, 0, sizeof exitLines);
        SYS_TIME start{};
        ozwtim(&start, nullptr);
        bool cProbe = false;
        messageAccess(sp);
        if (rc == 0) {
            switch (sp->spId) {
                case OZW_SP_TEST_IND:
                    if (sp->traceFile && sp->traceLevel == 9)
                        std::fprintf(sp->traceFile,
                                     "\nOZWP2I_cip Service Primitive       is TEST.Indication, time is %3.3d.%3.3d\n",
                                     static_cast<int>(start.secs % 1000), static_cast<int>(start.usecs / 1000));
                    if (p1 != nullptr && p1->probeCode == kR) rProbe = true;
                    else if (p1 != nullptr) command = p1->probeCode;
                    // Has to come before the check of the receiving ASP: an E clears disabled, so
                    // the conversation that brings it passes. The other way round, a disabled ASP
                    // could not be enabled by its partner.
                    runCommand(sp, true);
                    // A C-probe goes past receivingAspUsable, so neither a disabled ASP nor the
                    // internal name ozwcsi stops it.
                    if (rc == 0 && p1 != nullptr && p1->probeCode == kC) cProbe = true;
                    else if (rc == 0) receivingAspUsable(sp, p1);
                    break;
                case OZW_SP_DELIVER_IND:
                    if (!receivingAspUsable(sp, p1)) break;
                    if (content == nullptr) {
                        fail(30);
                        break;
                    }
                    if (const uint16_t r = ozwcde(content, nullptr); r != 0) {
                        fail(31, r);
                        break;
                    }
                    if (content->id == OZW_ID_STATUS_REPORT) readStatusReport(content);
                    else if (content->id == OZW_ID_HEADING) readHeading(content);
                    else fail(32, content->id);
                    if (rc == 0 && sp->localAsp != nullptr) {
                        // The receiving side's sequence number (LR-MSN) as the operator tools show it.
                        const char* seq = content->id == OZW_ID_STATUS_REPORT ? sr.mipSequence : mh.mipSequence;
                        sp->localAsp->lastDelivered = static_cast<uint16_t>(std::atoi(seq));
                        mh.securityKeyInfo = sp->localAsp->keyModifier;
                    }
                    // Set after the reading, because readHeading clears the whole of mh;
                    // exitSecurity may change both fields later.
                    std::strcpy(mh.deliveryStatus, "00");
                    std::strcpy(mh.deliveryText, "DL SUC");
                    break;
                case OZW_SP_DISCONNECT_IND: break;
                default: fail(4, sp->spId);
            }
        }
        // A C-probe ends in this branch: it reaches neither the security steps nor ozwasi.
        if (rc == 0 && cProbe) {
            if (changeCsi(sp, p1)) returnTprobe(sp, p1, true);
        } else if (rc == 0) {
            // An exit named by the ASP takes the place of the internal security. A name that is
            // empty or starts with a blank counts as none; the unsigned cast keeps bytes from 0x80
            // up from comparing as negative and being taken for blank.
            ACT_ASP_ENTRY* asp = sp->localAsp;
            if (sp->act == nullptr || sp->act->aspCount == 0) fail(10);
            else if (asp != nullptr && static_cast<unsigned char>(asp->securityExit[0]) > ' ')
                exitSecurity(sp, content, body);
            else if (asp != nullptr && sp->spId == OZW_SP_DELIVER_IND && content->id == OZW_ID_HEADING)
                internalSecurity(sp, body);
            if (rc == 0) passUp(sp, p1, content, body, report);
        }
        trace("OZWP2I_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
        ACT_ASP_ENTRY* asp = sp->localAsp;
        // The first failure is kept: a later one does not replace it while p2iRc is non-zero.
        if (rc != 0 && asp != nullptr && asp->p2iRc == 0) {
            asp->recvLastActivity = static_cast<uint32_t>(std::time(nullptr));
            asp->p2iRc = static_cast<uint16_t>(rc);
            asp->p2iRs = static_cast<uint16_t>(rs);
        }
        *result = rc;
        // The diagnosis takes the low bytes of rc and rs: rc 61 with rs 8 gives HR3D08. If a
        // report is already filled it is left as it is, and recvDiag and recvStatus are not
        // touched either.
        if (rc != 0 && report != nullptr && report->length == 0) {
            char diag[7];
            std::snprintf(diag, sizeof diag, "HR%02X%02X", rc & 0xFF, rs & 0xFF);
            ozwGerr(report, diag);
            if (asp != nullptr) {
                std::memcpy(asp->recvDiag, diag, 7);
                asp->recvStatus = 8;
            }
            trace("OZWP2I_trm Report diag code     is %s\n", diag);
        }
        if (sp->traceFile && sp->traceLevel == 9) {
            SYS_TIME last = start, delta{};
            ozwtim(&delta, &last);
            std::fprintf(sp->traceFile, "\nOZWP2I_tme time delta is %3.3ld.%3.3ld %s\n", static_cast<long>(delta.secs),
                         static_cast<long>(delta.usecs / 1000), delta.secs >= 1 ? "<==========" : "");
        }
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
P2iLayer& layer() {
    static P2iLayer l;
    return l;
}

}  // namespace

// Looks for the user among blank-separated entries: # admits everybody, while #name and name admit
// that user; an empty list admits nobody. The user is put in lower case in the caller's own buffer
// and stays so. Entries are compared as written, so one with capitals does not match. With the
// list "#ops anna" the user ANNA becomes anna and passes, OPS passes through #ops, and bob is
// refused.
bool OzwAccessAdmits(const char* list, char* user) {
    for (char* c = user; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    const std::string u = user;
    std::string l = list;
    for (size_t at = 0; at < l.size();) {
        const size_t end = l.find(' ', at);
        const std::string entry = l.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!entry.empty() && (entry == "#" || entry == "#" + u || entry == u)) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

void ozwp2i(SP_PARM_AREA* sp, P1_PARM_AREA* p1, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report, uint32_t* result) {
    layer().run(sp, p1, content, body, report, result);
}
