// Dialog 104 "Request Blacklist" (the request of the newest certificate
// blacklist, MT 090) and dialog 106 "Enter Blacklisted CV into Database".
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "tpzcccvh.h"
#include "usereqs/netmsgs.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

namespace {

// Runs two dialogs: one sends a blacklist request for a destination chosen in a combo box, the
// other stores a typed certificate as blacklisted. Each dialog procedure calls a worker that
// returns 0 or leaves a text in errorText, which the procedure shows while the dialog stays open.
// The accepted texts of the second dialog live in file-wide buffers between its events, so
// emptyFields has to clear them whenever entry starts afresh.
const char kSource[] = "tpzcccvh";
constexpr int kDestCombo = 6;
// The same number as kDestCombo, without a clash, because the two controls belong to different
// dialogs.
constexpr int kCvId = 6;
constexpr int kCheck = 8;

// The last accepted texts of dialog 106.
char acceptedId[17] = {};
// Four characters and the closing zero, as acceptedId has room for sixteen and its zero.
char acceptedCheck[5] = {};

// n may be at most 79, since n + 1 is passed as the size of an 80 byte buffer.
std::string title(GkWin ctl, int n) {
    char text[80] = {};
    gk_vobj_get_title(ctl, text, n + 1);
    return text;
}

// The text of an edit field of at most max characters that pass the test,
// upper-cased, into accepted (beep and the last accepted text otherwise).
void checkField(GkWin ctl, size_t max, int (*valid)(int), char* accepted, size_t size) {
    // One character more than allowed is asked for, so that an overlong text can be told from a
    // full one: with max 16 a 17 character text comes back with size 17 and is refused.
    std::string text = title(ctl, static_cast<int>(max) + 1);
    bool ok = text.size() <= max;
    for (char& c : text) {
        if (!ok) break;
        ok = valid(static_cast<unsigned char>(c)) != 0;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // An empty text passes the loop untested and is accepted, which lets the user clear the field.
    if (ok) std::snprintf(accepted, size, "%s", text.c_str());
    else gk_beep();
    // Written back only when the field differs, after upper-casing ("ab" to "AB") or a refusal.
    // Should the write raise another change event, that one finds equal texts and the exchange
    // ends.
    if (title(ctl, static_cast<int>(max) + 1) != accepted) qrx_xvt_vobj_set_title(ctl, accepted);
}

void checkSaveButtons(GkWin dlg) {
    // Accepted and shown lengths must both be full: 16 characters of the certificate with 3 of the
    // check value keep both save buttons disabled.
    const bool complete = std::strlen(acceptedId) == 16 && title(gk_win_get_ctl(dlg, kCheck), 4).size() == 4 &&
                          std::strlen(acceptedCheck) == 4 && title(gk_win_get_ctl(dlg, kCvId), 16).size() == 16;
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), complete);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 3), complete);
}

// Disables the save buttons directly instead of relying on change events from the two cleared
// fields.
void emptyFields(GkWin dlg) {
    acceptedId[0] = acceptedCheck[0] = '\0';
    qrx_xvt_vobj_set_title(gk_win_get_ctl(dlg, kCvId), const_cast<char*>(""));
    qrx_xvt_vobj_set_title(gk_win_get_ctl(dlg, kCheck), const_cast<char*>(""));
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), false);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 3), false);
}

// Sends the blacklist request for the emitting destination of combo box 6:
// 0, or the request library's result with its text in errorText.
short FnDoRequestBlacklist(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoRequestBlacklist", kSource, __LINE__);
    CvBusy busy(dlg);
    char dest[16] = {};
    // Size 9 is the eight characters that the dialog puts into each combo line, plus the zero.
    gk_list_get_sel_text(gk_win_get_ctl(dlg, kDestCombo), dest, 9);
    const short rc = msg_req_blacklist_cv(dest, errorText);
    if (rc != 0) {
        cvTraceCode(3083, "FnDoRequestBlacklist", rc);
        return rc;
    }
    // Reached only after a successful request, so a refused one leaves a trace code but no audit
    // record.
    userlog(132, "TPZCVH", "msg_req_blacklist_cv", zov_user_id(), "Requested CV blacklist");
    return 0;
}

// Stores the blacklisted certificate of dialog 106: 0, or 500 with the text.
short FnDoEnterBlacklisted(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoEnterBlacklisted", kSource, __LINE__);
    CvBusy busy(dlg);
    const std::string id = title(gk_win_get_ctl(dlg, kCvId), 16);
    const std::string check = title(gk_win_get_ctl(dlg, kCheck), 4);
    // The length is tested first, so cvCheckValue sees only full values and the copies below stay
    // within the text.
    if (id.size() != 16 || cvCheckValue(id) != check) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Incorrect entry detected be KCV checking.");
        return 500;
    }
    // The 16 characters split into 8, 4 and 4: ABCDEFGH12345678 gives cv_dest ABCDEFGH, cv_id_1
    // 1234 and cv_id_2 5678. The copies write no closing zeros.
    cv_tab2_s row{};
    std::memcpy(row.cv_dest, id.data(), 8);
    std::memcpy(row.cv_id_1, id.data() + 8, 4);
    std::memcpy(row.cv_id_2, id.data() + 12, 4);
    // Reading first decides between update and insert, so a missing row is a normal result here.
    // Every path after this call must reach term_upd_cv, and on the update path only after upd_cv.
    const long found = get_upd_cv(&row);
    if (found != 0 && found != RDX_SQL_NOT_FOUND) {
        term_upd_cv();
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        return 500;
    }
    row.cv_status = 9;
    long rc = 0;
    if (found == RDX_SQL_NOT_FOUND) {
        // Only a new row gets this reference; six bytes are copied, and an existing row is not
        // given it.
        std::memcpy(row.cv_req_ref, "remote", 6);
        rc = insert_cv(&row);
    } else {
        rc = upd_cv(&row);
    }
    term_upd_cv();
    if (rc != 0) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        return 500;
    }
    // Every change of a certificate leaves an audit record.
    userlog(131, "TPZCVH", "FnDoEnterBlacklisted", zov_user_id(), ("Entered blacklisted CV " + id).c_str());
    return 0;
}

}  // namespace

long FnBlacklistDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 12020, true);
            GkWin combo = gk_win_get_ctl(dlg, kDestCombo);
            dest_tab1_s row{};
            row.dest[0] = '0';
            long sql = get_dest_GT(&row);
            // Kept apart because the loop overwrites sql, and the test below needs to know how the
            // first read ended.
            const long first = sql;
            for (; sql == 0; sql = getnext_dest_GT(&row)) {
                char dest[9];
                // The precision stops at eight characters, so row.dest needs no closing zero.
                std::snprintf(dest, sizeof dest, "%.8s", row.dest);
                xvt_list_add(combo, -1, dest);
            }
            term_dest_GT();
            // Good is only a first read of 0 and a last one of not found. Two rows give 0, 0, not
            // found, and two lines in the combo box. An empty table gives message 3104; any other
            // error, even after some rows, gives 4003 and closes the dialog.
            if (first != 0 || sql != RDX_SQL_NOT_FOUND) {
                cvMessage(TPZ_MSG_ERROR2, first == RDX_SQL_NOT_FOUND ? 3104 : 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            gk_list_set_sel(combo, 0, true);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoRequestBlacklist(dlg, errorText) != 0) {
                    cvMessage(TPZ_MSG_ERROR2, 3105, errorText);
                    break;
                }
                gk_vobj_set_visible(dlg, false);
                cvMessage(TPZ_MSG_ERROR, 3106);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

long FnEnterBlacklistedDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 12040, true);
            emptyFields(dlg);
            gk_set_focus(gk_win_get_ctl(dlg, kCvId));
            break;
        // Runs however the dialog ends, cancelling included. The dialog data must therefore stay
        // valid until this event.
        case GK_E_DESTROY: cvRefreshAfterDialog(data->parent); break;
        case GK_E_CONTROL:
            if (ev->ctlId == kCvId && ev->action == GK_CA_CHANGE) {
                checkField(ev->ctl, 16, [](int c) { return std::isalnum(c); }, acceptedId, sizeof acceptedId);
                checkSaveButtons(dlg);
            } else if (ev->ctlId == kCheck && ev->action == GK_CA_CHANGE) {
                checkField(ev->ctl, 4, [](int c) { return std::isxdigit(c); }, acceptedCheck, sizeof acceptedCheck);
                checkSaveButtons(dlg);
            } else if ((ev->ctlId == 1 || ev->ctlId == 3) && ev->action == GK_CA_CLICK) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoEnterBlacklisted(dlg, errorText) != 0) {
                    cvMessage(TPZ_MSG_ERROR2, 3118, errorText);
                    break;
                }
                cvMessage(TPZ_MSG_ERROR, 3119);
                // Button 3 saves and closes; button 1 saves and empties the fields for the next
                // certificate.
                if (ev->ctlId == 3) gk_vobj_destroy(dlg);
                else emptyFields(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 4 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
