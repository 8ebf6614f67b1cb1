// The dialogs of hlinkopr: ASP details (modeless), partner node information,
// session security, trace levels, trace directory and refresh interval.
#include <cstdio>
#include <cstring>
#include <string>

#include "cpconvr/strhelp.h"
#include "guihelpr/guihelpr.h"
#include "hlinkopr.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/textsec.h"
#include "loglibry/loglibry.h"
#include "basetool/qrxstring.h"

namespace {

// Fields of the table may fill their whole width without a closing NUL, so the scan stops at the
// width or at the first NUL, whichever comes first. In an 8-byte field "ABC" gives three
// characters, and eight letters give all eight.
std::string text(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return std::string(field, n);
}
// The width comes from sizeof, so f must be a true array member; for a pointer it would be the
// size of the pointer.
#define TEXT(f) text(f, sizeof f)

// A control that the dialog does not have (handle 0) is skipped without a message.
void setText(GkWin dlg, int id, const std::string& value) {
    if (GkWin c = gk_win_get_ctl(dlg, id)) gk_vobj_set_title(c, value.c_str());
}

// Sets the text only when it differs, so that an unchanged control does not flicker.
void setChanged(GkWin dlg, int id, const std::string& value) {
    GkWin c = gk_win_get_ctl(dlg, id);
    if (c == 0) return;
    // The comparison reads back the text on the control, not a saved copy, and sees at most this
    // buffer: a value of 200 characters or more counts as changed each time.
    char shown[200] = {};
    gk_vobj_get_title(c, shown, sizeof shown);
    if (value != shown) gk_vobj_set_title(c, value.c_str());
}

void show(GkWin dlg, int id, bool visible) {
    if (GkWin c = gk_win_get_ctl(dlg, id)) gk_vobj_set_visible(c, visible);
}

// Both endings are four characters long, so the line keeps its length when the flag changes.
std::string labelled(const char* base, unsigned char flag) {
    return std::string(base) + (flag ? " yes" : " no ");
}

// --- ASP details ---

void detailsStatus(GkWin dlg) {
    // The pointer is not tested here. The callers see to it: detailsFill runs after hloOpenDetails
    // has set it, and the refresh event tests it first.
    const ACT_ASP_ENTRY& a = *hlo.detailsAsp;
    const bool sendError = a.asoRc != 0, recvError = a.asiRc != 0;
    // An error outranks the hold state: with asoRc 8 and inHold 1 the text is "in Error", and the
    // hold shows again only when asoRc is back to 0.
    setChanged(dlg, 20, sendError ? "in Error" : a.inHold ? "hold" : "nohold");
    const std::string sendDiag = TEXT(a.sendDiag), recvDiag = TEXT(a.recvDiag);
    // Each side has two controls for its diagnosis, of which one is visible. The text goes to the
    // one about to be shown; the hidden one may keep an older text. Only the error controls, 74
    // and 75, answer a click, with explainDiag.
    setChanged(dlg, sendError ? 74 : 77, sendDiag);
    show(dlg, 74, sendError);
    show(dlg, 77, !sendError);
    setChanged(dlg, 53, std::to_string(a.sendStatus));
    setChanged(dlg, 38, a.sendActive ? "sending" : " ");
    setChanged(dlg, 23, std::to_string(a.lastConfirmed));
    setChanged(dlg, 7, hloActivityText(a.sendLastActivity, true));
    setChanged(dlg, 34, hloActivityText(a.sendLastActivity, false));
    // Only the exact value 1 reads as disabled; applyOperation writes just 0 and 1.
    setChanged(dlg, 17, a.disabled == 1 ? "disabled" : "enabled");
    setChanged(dlg, recvError ? 75 : 76, recvDiag);
    show(dlg, 75, recvError);
    show(dlg, 76, !recvError);
    setChanged(dlg, 36, a.recvActive ? "receiving" : " ");
    setChanged(dlg, 16, std::to_string(a.lastDelivered));
    setChanged(dlg, 30, hloActivityText(a.recvLastActivity, true));
    setChanged(dlg, 32, hloActivityText(a.recvLastActivity, false));
}

// Runs once, when the dialog is created, and ends with detailsStatus. Later refreshes call
// detailsStatus alone, so a value that must follow the table while the dialog is open has to be
// set there, not here.
void detailsFill(GkWin dlg) {
    const ACT_ASP_ENTRY& a = *hlo.detailsAsp;
    const std::string asp = TEXT(a.localAsp);
    gk_vobj_set_title(dlg, ("ZIBOL Link Operating - ASP Details for " + asp).c_str());
    setText(dlg, 8, asp);
    setText(dlg, 28, TEXT(a.localMtp));
    setText(dlg, 9, TEXT(hlo.act->localNode));
    setText(dlg, 47, TEXT(a.partnerAsp));
    setText(dlg, 45, TEXT(a.partnerMtp));
    setText(dlg, 43, TEXT(a.partnerNode));
    setChanged(dlg, 49, hloYesNo(a.autoStart));
    setChanged(dlg, 59, hloYesNo(a.authenticate));
    setChanged(dlg, 61, hloYesNo(a.encrypt));
    setChanged(dlg, 63, hloTransferFormat(a));
    // Values other than 1 and 2 have no name: the text is then empty and both the label 54 and the
    // value 55 are hidden.
    const bool known = a.prefConnection == 1 || a.prefConnection == 2;
    setText(dlg, 55, a.prefConnection == 1 ? "SNA APPC" : a.prefConnection == 2 ? "TCP/IP" : "");
    show(dlg, 54, known);
    show(dlg, 55, known);
    // The three send queues go to the controls 39, 40 and 41, in the order of the array.
    for (int i = 0; i < 3; ++i) setText(dlg, 39 + i, TEXT(a.sendQueue[i]));
    setText(dlg, 15, TEXT(a.receiveQueue));
    // An empty queue name hides the label 56 together with the value 57. The exits and the key
    // modifier below are hidden in the same way.
    const std::string ackWait = TEXT(a.ackWaitQueue);
    setText(dlg, 57, ackWait);
    show(dlg, 56, !ackWait.empty());
    show(dlg, 57, !ackWait.empty());
    const std::string applExit = TEXT(a.applExit), secExit = TEXT(a.securityExit);
    setText(dlg, 65, applExit);
    show(dlg, 65, !applExit.empty());
    setText(dlg, 67, secExit);
    show(dlg, 67, !secExit.empty());
    // The modifier itself is a secret of the ASP: only a fixed mask is shown.
    const bool modifier = a.keyModifier[0] != '\0';
    setText(dlg, 69, modifier ? "********" : "");
    show(dlg, 69, modifier);
    setText(dlg, 71, labelled("Message Audit Logging enabled:", a.auditFlag));
    setText(dlg, 72, labelled("Application User Exit Flag 1:", a.userExitFlag1));
    setText(dlg, 73, labelled("Application User Exit Flag 2:", a.userExitFlag2));
    // Disabling the button is the visible half of the rule; openIsc tests the same right again.
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 50), (hlo.rights & HLO_RIGHT_ISC) != 0);
    detailsStatus(dlg);
}

// Turns a diagnosis code into its explanation and shows it in a note. Without a code, or with
// status 0, there is nothing to explain and the click has no effect.
void explainDiag(const char* diag, uint16_t status) {
    if (diag[0] == '\0' || status == 0) return;
    char code[8] = {};
    // The precision stops the copy after six characters, so a field without a closing NUL is not
    // read beyond them.
    std::snprintf(code, sizeof code, "%.6s", diag);
    char lines[3][OZW_XDC_LINE] = {};
    const int n = ozwxdc(code, lines);
    std::string all;
    // The line break goes before each line but the first, so the note does not end with an empty
    // line.
    for (int i = 0; i < n; ++i) all += std::string(i ? "\n" : "") + lines[i];
    hloNote(all.c_str());
}

// Declared ahead because the details dialog, which comes first, opens the partner node dialog.
void openIsc();

long detailsHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 6120, true);
            // When the check fails, hloActAlive has already detached the ACT and destroyed the
            // main window, so the entry must not be read any more.
            if (!hloActAlive()) break;
            detailsFill(dlg);
            break;
        case GK_E_USER:
            // FillListBoxWindow sends this event after it has updated the list. The pointer is
            // null once the dialog has been given up, and the event is then ignored.
            if (ev->userId == HLO_EVENT_REFRESH && hlo.detailsAsp != nullptr) detailsStatus(dlg);
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            // The dialog is modeless and can stay open for long, so each click checks the ACT
            // again before the entry is used.
            if (!hloActAlive()) break;
            switch (ev->ctlId) {
                case 1:
                    // The state is cleared before the list is refreshed: FillListBoxWindow would
                    // otherwise send its refresh event to the dialog that has just been destroyed.
                    // Button 2 closes without refreshing and leaves the clearing to the destroy
                    // event.
                    hlo.detailsAsp = nullptr;
                    hlo.details = 0;
                    gk_vobj_destroy(dlg);
                    FillListBoxWindow(HLO_OP_REFRESH);
                    break;
                case 2: gk_vobj_destroy(dlg); break;
                case 50: openIsc(); break;
                case 74: explainDiag(hlo.detailsAsp->sendDiag, hlo.detailsAsp->sendStatus); break;
                case 75: explainDiag(hlo.detailsAsp->recvDiag, hlo.detailsAsp->recvStatus); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // Reached however the dialog is closed. hloOpenDetails takes a nonzero handle as a
            // sign that the dialog may still be open.
            hlo.detailsAsp = nullptr;
            hlo.details = 0;
            break;
        default: break;
    }
    return 0;
}

// --- partner node information and session security ---

void iscSecurityValues(GkWin dlg) {
    // Called when the dialog opens and again after StorePasswordforISC has changed the slot. Of
    // the password only its presence is shown, taken from the slot's state.
    setText(dlg, 13, TEXT(hlo.isc->csi[0].userId));
    setText(dlg, 14, hlo.isc->csi[0].state != OZW_CSI_STATE_NONE ? "specified" : "not specified");
}

// Empties the password edits and limits them to 8 characters, hidden.
void resetPasswords(GkWin dlg) {
    for (int id : {11, 12}) {
        GkWin c = gk_win_get_ctl(dlg, id);
        SetPasswordStyle(c);
        char mask[] = "xxxxxxxx", empty[] = "";
        InitEntryField(c, mask, empty);
    }
}

// Checks the input, changes slot 0 and has it stored; true means the dialog may close. User "ABC"
// with two equal passwords stores both. User "ABC" with both edits empty keeps the ID and removes
// the password. An empty user ID removes ID and password, whatever was typed in the password
// edits.
bool StorePasswordforISC(GkWin dlg) {
    char user[83] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, 10), user, sizeof user);
    std::string password = PSWGetEntry(gk_win_get_ctl(dlg, 11));
    std::string verify = PSWGetEntry(gk_win_get_ctl(dlg, 12));
    bool ok = true;
    if (user[0] != '\0') {
        if (!password.empty()) {
            // Only the result 1 is accepted; for any other the slot stays as it was.
            if (CheckPSWEntryfields(password.data(), verify.data()) != 1) {
                hloNote(logMainNumber(4027, "StorePasswordforISC", 4, 7));
                ok = false;
            }
        } else if (!verify.empty()) {
            // A filled verification without a password is refused rather than taken as a wish to
            // remove the stored password.
            hloNote(logMainNumber(4027, "StorePasswordforISC", 4, 1));
            ok = false;
        }
    } else {
        password.clear();
    }
    if (ok) {
        ACT_CSI_SLOT& slot = hlo.isc->csi[0];
        if (std::strncmp(slot.userId, user, sizeof slot.userId) != 0) {
            // Zeroed first so that no tail of a longer former ID stays behind the new one.
            std::memset(slot.userId, 0, sizeof slot.userId);
            std::snprintf(slot.userId, sizeof slot.userId, "%.8s", user);
        }
        if (!password.empty()) {
            ozwAenc(hlo.act, hlo.isc, password.c_str(), 1);
        } else {
            // No password was given, so the slot is marked as unspecified and the old password
            // bytes are overwritten.
            slot.state = OZW_CSI_STATE_NONE;
            std::memset(slot.password, 0, sizeof slot.password);
        }
        // The call is given the entry, not the new values, so the slot must be complete before it.
        // It runs after a removal as well as after a change.
        if (OzwRestoreIscCsi(hlo.act, hlo.isc) != 0) {
            hloError(logMain(8609, "StorePasswordforISC", 8, "StorePasswordforISC(), rc=8"));
            ok = false;
        }
    }
    explicit_bzero(password.data(), password.size());
    explicit_bzero(verify.data(), verify.size());
    if (!ok) {
        // After a failure both passwords have to be typed again. The cursor goes to the password
        // when a user ID is there, otherwise to the user ID.
        resetPasswords(dlg);
        gk_set_focus(gk_win_get_ctl(dlg, user[0] != '\0' ? 11 : 10));
        return false;
    }
    hloNote(logMainNumber(8610, "StorePasswordforISC", 0, user[0] != '\0' ? 1 : 7));
    // The information dialog lies open beneath this one and still shows the former user ID and
    // state; its handle is 0 when it is not open.
    if (hlo.iscDialog != 0) iscSecurityValues(hlo.iscDialog);
    return true;
}

long securityHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 6130, true);
            GkWin user = gk_win_get_ctl(dlg, 10);
            char mask[] = "llllllll";
            std::string id = TEXT(hlo.isc->csi[0].userId);
            // The edit starts with the ID now in slot 0, so pressing OK at once keeps the ID but,
            // with empty password edits, removes the password.
            InitEntryField(user, mask, id.data());
            setText(dlg, 9, TEXT(hlo.isc->partnerNode));
            resetPasswords(dlg);
            gk_set_focus(user);
            break;
        }
        case GK_E_CONTROL:
            // Changes before the check data is attached (the edits' own set-up) are not typing.
            if (ev->action == GK_CA_CHANGE && (gk_vobj_get_data(ev->ctl) == 0 || gk_vobj_get_data(ev->ctl) == -1)) break;
            if (ev->action == GK_CA_CHANGE && ev->ctlId == 10) {
                long position = 0;
                if (EntryFieldCheckProc(ev->ctl, &position) == ENTRY_TOO_LONG) {
                    // Moves the cursor back one place but never before the start: from position 5
                    // to 4, from 0 to 0.
                    SetCursorPosition(ev->ctl, GetCursorPosition(ev->ctl) > 0 ? GetCursorPosition(ev->ctl) - 1 : 0);
                    hloNote("The length of the User ID must not exceed 8 characters.");
                }
            } else if (ev->action == GK_CA_CHANGE && (ev->ctlId == 11 || ev->ctlId == 12)) {
                if (PSWFieldCheckProc(ev->ctl) == 0) hloNote("The length of the Password must not exceed 8 characters.");
            } else if (ev->action == GK_CA_CLICK) {
                if (ev->ctlId == 1) {
                    // The dialog closes only after a successful store; otherwise it stays open
                    // with the focus set by StorePasswordforISC.
                    if (StorePasswordforISC(dlg)) gk_vobj_destroy(dlg);
                } else if (ev->ctlId == 2) {
                    gk_vobj_destroy(dlg);
                }
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // Releases what InitEntryField set up for these three edits on creation, whichever way
            // the dialog is closed.
            for (int id : {10, 11, 12}) FreeEntryField(gk_win_get_ctl(dlg, id));
            break;
        default: break;
    }
    return 0;
}

long iscHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 6130, true);
            // Published for StorePasswordforISC, which updates this dialog through the handle, and
            // set back to 0 on destruction.
            hlo.iscDialog = dlg;
            const ACT_ISC_ENTRY& i = *hlo.isc;
            gk_vobj_set_title(dlg, ("ISC information for node " + TEXT(i.partnerNode)).c_str());
            setText(dlg, 3, TEXT(i.symbolicDestination));
            setText(dlg, 19, TEXT(i.tpName));
            const std::string host = TEXT(i.hostName);
            setText(dlg, 7, host);
            // The port has a meaning only together with a host name; without one the field stays
            // empty instead of showing a number.
            setText(dlg, 9, host.empty() ? "" : std::to_string(i.msgPort));
            iscSecurityValues(dlg);
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, 16), (hlo.rights & HLO_RIGHT_ISC) != 0);
            break;
        }
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 16) {
                if (gk_dlg_create_res(GK_MODAL, 105, securityHandler, 0) == 0) hloError("Can't open dialog");
            } else if (ev->ctlId == 1 || ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY: hlo.iscDialog = 0; break;
        default: break;
    }
    return 0;
}

// The partner node is that of the ASP in the details dialog, not of the line selected in the list.
// hlo.isc must be set before the dialog is created, as iscHandler reads it at once.
void openIsc() {
    if ((hlo.rights & HLO_RIGHT_ISC) == 0 || hlo.detailsAsp == nullptr) return;
    // The zeroed buffer supplies the closing NUL that the table's field may lack; the field must
    // therefore stay shorter than ten bytes.
    char node[10] = {};
    std::memcpy(node, hlo.detailsAsp->partnerNode, sizeof hlo.detailsAsp->partnerNode);
    hlo.isc = ozwlce(node, hlo.act);
    if (hlo.isc == nullptr) {
        // A failed lookup is only logged: no dialog and no message box appears.
        logMain(8604, "ASPDetails", 8, "ozwlce()");
        return;
    }
    if (gk_dlg_create_res(GK_MODAL, 104, iscHandler, 0) == 0) hloError("Can't open dialog");
}

// --- trace levels ---

void spin(GkWin dlg, int editId, bool up, int (*step)(int, bool)) {
    // The text of the edit is the only place where the pending value is kept: it is read, changed
    // by the step function and written back. An empty text counts as 0. Limits are the business of
    // the step function.
    GkWin edit = gk_win_get_ctl(dlg, editId);
    char shown[16] = {};
    gk_vobj_get_title(edit, shown, sizeof shown);
    gk_vobj_set_title(edit, std::to_string(step(std::atoi(shown), up)).c_str());
}

int editValue(GkWin dlg, int id) {
    char shown[16] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, id), shown, sizeof shown);
    return std::atoi(shown);
}

// Set by hloOpenTraceLevels for the outbound dialog only, so it may be used only while
// hlo.inboundTrace is false.
ACT_ASP_ENTRY* traceAsp = nullptr;

long traceHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, hlo.inboundTrace ? 6110 : 6111, true);
            if (hlo.inboundTrace) {
                gk_vobj_set_title(dlg, "ZIBOL Link - Set Inbound Trace Level");
                setText(dlg, 5, "Set APPC inbound trace");
                setText(dlg, 6, std::to_string(hlo.act->tpiTraceLevel));
                setText(dlg, 9, std::to_string(hlo.act->tciTraceLevel));
            } else {
                gk_vobj_set_title(dlg, "ZIBOL Link - Set Outbound Trace Level");
                setText(dlg, 5, "Set ASP outbound trace");
                // An ASP has a single outbound level, so the second row, needed for the two
                // inbound levels, is hidden.
                for (int id : {8, 9, 10}) show(dlg, id, false);
                setText(dlg, 6, std::to_string(traceAsp->traceLevel));
            }
            break;
        case GK_E_CONTROL:
            // Each spin button has the number of its edit plus one: 7 belongs to edit 6, and 10 to
            // edit 9.
            if (ev->ctlId == 7 || ev->ctlId == 10) {
                if (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)
                    spin(dlg, ev->ctlId - 1, ev->action == GK_CA_LINE_UP, hloTraceStep);
            } else if ((ev->ctlId == 6 || ev->ctlId == 9) && ev->action == GK_CA_FOCUS_IN) {
                // The focus is passed on to the spin button, so the value is changed by stepping
                // and not by typing.
                gk_set_focus(gk_win_get_ctl(dlg, ev->ctlId + 1));
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 1) {
                // The ACT may have been lost while the dialog was open; until this check nothing
                // is written to it.
                if (!hloActAlive()) break;
                if (hlo.inboundTrace) {
                    hlo.act->tpiTraceLevel = static_cast<unsigned char>(editValue(dlg, 6));
                    hlo.act->tciTraceLevel = static_cast<unsigned char>(editValue(dlg, 9));
                } else {
                    traceAsp->traceLevel = static_cast<unsigned char>(editValue(dlg, 6));
                }
                gk_vobj_destroy(dlg);
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- trace directory ---

std::string logDirectory() {
    QRXString path;
    GetLogPath(path, 0);
    // The conversion copies the characters into the result before the local path object is
    // destroyed.
    return static_cast<const char*>(path);
}

long traceDirHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 6110, true);
            char* dir = hlo.act->traceDirectory;
            const size_t n = strnlen(dir, sizeof hlo.act->traceDirectory);
            // A slash is added only if it and the closing NUL still fit: in a field of N bytes, a
            // directory of up to N - 2 characters gets one.
            if (n > 0 && dir[n - 1] != '/' && n + 1 < sizeof hlo.act->traceDirectory) {
                dir[n] = '/';
                dir[n + 1] = '\0';
            }
            GkWin edit = gk_win_get_ctl(dlg, 5);
            gk_edit_set_limit(edit, 32);
            gk_vobj_set_title(edit, TEXT(hlo.act->traceDirectory).c_str());
            break;
        }
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                if (!hloActAlive()) break;
                char path[40] = {};
                // 33 bytes are the 32 characters that the edit allows plus the closing NUL.
                gk_vobj_get_title(gk_win_get_ctl(dlg, 5), path, 33);
                // Only a real directory of the instance's logs: the inbound
                // programs write and delete trace files there.
                if (QrxCheckForDirectory(path, nullptr) != 0 || !hloTraceDirAllowed(path, logDirectory())) {
                    // The dialog stays open with the refused text, and the directory in the table
                    // is unchanged.
                    hloNote(logMain(4034, "TraceDirectory", 4, path));
                    break;
                }
                std::string dir = path;
                // The directory is kept with a closing slash: "/logs/t" is stored as "/logs/t/".
                if (dir.back() != '/') dir += '/';
                // Zeroing the field and copying one byte less than its size keep it terminated and
                // free of remains of a longer former path.
                std::memset(hlo.act->traceDirectory, 0, sizeof hlo.act->traceDirectory);
                std::strncpy(hlo.act->traceDirectory, dir.c_str(), sizeof hlo.act->traceDirectory - 1);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- refresh interval ---

long refreshHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 6112, true);
            setText(dlg, 5, std::to_string(hlo.interval));
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == 6 && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
                spin(dlg, 5, ev->action == GK_CA_LINE_UP, hloRefreshStep);
            } else if (ev->ctlId == 5 && ev->action == GK_CA_FOCUS_IN) {
                gk_set_focus(gk_win_get_ctl(dlg, 6));
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 1) {
                // Read before the dialog is destroyed, since the edit goes with it.
                const unsigned value = static_cast<unsigned>(editValue(dlg, 5));
                if (value != hlo.interval) {
                    hlo.interval = value;
                    hlo.intervalChanged = true;
                }
                gk_vobj_destroy(dlg);
                // The interval is written even if it is unchanged. The new timer is not started
                // here but at the end of menuCommand.
                hloWriteInterval();
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 2) {
                hlo.intervalChanged = false;
                gk_vobj_destroy(dlg);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // While the whole program is closing the main window may be gone already, and there is
            // nobody to tell.
            if (hlo.mainWin != 0) {
                GkEvent closed;
                closed.type = GK_E_USER;
                closed.userId = HLO_EVENT_REFRESH_CLOSED;
                gk_dispatch_event(hlo.mainWin, &closed);
            }
            break;
        default: break;
    }
    return 0;
}

}  // namespace

void hloOpenDetails() {
    // There is at most one details dialog. A second call brings it to the front and keeps its ASP,
    // even if another line is selected by now.
    if (hlo.details != 0 && gk_vobj_exists(hlo.details)) {
        gk_set_focus(hlo.details);
        return;
    }
    // The line number serves as the index into the table, because attachAndFill adds the lines in
    // table order. A negative result means no selection.
    const int first = gk_list_get_first_sel(hlo.list);
    if (first < 0 || first >= hlo.act->aspCount) return;
    // Set before the dialog is created because detailsFill reads it during creation, and withdrawn
    // if the creation fails.
    hlo.detailsAsp = ozwAspAt(hlo.act, first);
    hlo.details = gk_dlg_create_res(GK_MODELESS, 102, detailsHandler, 0);
    if (hlo.details == 0) {
        hlo.detailsAsp = nullptr;
        hloError("Can't open dialog");
    }
}

void hloOpenTraceLevels(bool inbound) {
    hlo.inboundTrace = inbound;
    // Inbound levels belong to the ACT as a whole and need no selection. Outbound levels belong to
    // one ASP, and of several selected lines the first is taken.
    if (!inbound) {
        const int first = gk_list_get_first_sel(hlo.list);
        if (first < 0 || first >= hlo.act->aspCount) return;
        traceAsp = ozwAspAt(hlo.act, first);
    }
    if (gk_dlg_create_res(GK_MODAL, 106, traceHandler, 0) == 0) hloError("Can't open dialog");
}

void hloOpenTraceDirectory() {
    if (gk_dlg_create_res(GK_MODAL, 109, traceDirHandler, 0) == 0) hloError("Can't open dialog");
}

void hloOpenRefresh() {
    if (gk_dlg_create_res(GK_MODAL, 108, refreshHandler, 0) == 0) hloError("Can't open dialog");
}
