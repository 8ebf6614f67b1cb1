// Dialog 103 "Request Certificate": a new certificate of a destination,
// generated on the attached secure card reader and requested with an MT 075;
// and the card reader choice that dialog 107 shares.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cvrules.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "tpzcccvh.h"
#include "usereqs/netmsgs.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

namespace {

// Leads from the dialog's fields to a single call of tpzcvgen, with the checks placed before it.
// FnRequestDlg fills the combo boxes, filters the expiry as it is typed and checks it whole at
// button 1; FnDoRequest then looks for a pending request, looks up the chosen reader and compares
// it with the attached one. fillNickCB and selectSCR work as a pair on the control ids they are
// given: the first fills the combo box and selects a name, the second shows that reader's id.
// acceptedExpiry is the state kept between events.
const char kSource[] = "tpzcccvh";
constexpr int kDestCombo = 5;
constexpr int kExpiry = 7;
constexpr int kReaderCombo = 10;
constexpr int kReaderId = 12;

// The last accepted text of the expiry field.
char acceptedExpiry[6] = {};

// year and month are set only on success, so a failure leaves the caller's values as they were.
bool utcNow(int* year, int* month) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (now == static_cast<std::time_t>(-1) || gmtime_r(&now, &t) == nullptr) return false;
    *year = t.tm_year + 1900;
    *month = t.tm_mon + 1;
    return true;
}

// The selected text of a combo box, cut to n characters and blank padded.
std::string chosen(GkWin dlg, int combo, size_t n) {
    char text[64] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, combo), text, sizeof text);
    // The padding fits the fixed-width table fields: ABC with n = 8 becomes ABC and five blanks,
    // which a memcpy of 8 bytes can take whole.
    std::string s(text, strnlen(text, n));
    s.resize(n, ' ');
    return s;
}

// The destinations into combo box 5: 0, or the message that closes the dialog.
int fillDestinations(GkWin dlg) {
    GkWin combo = gk_win_get_ctl(dlg, kDestCombo);
    dest_tab1_s row{};
    row.dest[0] = '0';
    long sql = get_dest_GT(&row);
    // The loop also ends with not found, so the first result is kept: only not found at once means
    // that there is no destination, message 3104.
    const long first = sql;
    while (sql == 0) {
        char dest[9];
        std::snprintf(dest, sizeof dest, "%.8s", row.dest);
        xvt_list_add(combo, -1, dest);
        sql = getnext_dest_GT(&row);
    }
    term_dest_GT();
    if (first == RDX_SQL_NOT_FOUND) return 3104;
    // Not found is the normal end of the rows; another code means that the reading broke off.
    if (sql != RDX_SQL_NOT_FOUND) return 4003;
    gk_list_set_sel(combo, 0, true);
    return 0;
}

}  // namespace

// Returns 0, 4 when there is no reader to offer, or 8 on a database error; the dialogs turn 4 into
// message 3107 and the rest into 4003. It selects the first name, but selectSCR has to follow to
// fill the id field.
short fillNickCB(GkWin dlg, int comboId) {
    QRXFuncTrace ft("", "fillNickCB", kSource, __LINE__);
    rdr_tab1_s row{};
    row.rdr_no[0] = '0';
    long sql = get_rdr_no_GT(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        term_rdr_no_GT();
        return 4;
    }
    if (sql != 0) {
        cvTraceSql("fillNickCB", sql, "get_rdr_no_GT");
        term_rdr_no_GT();
        return 8;
    }
    GkWin combo = gk_win_get_ctl(dlg, comboId);
    bool added = false;
    for (; sql == 0; sql = getnext_rdr_no_GT(&row)) {
        // Rows of other types are passed over. If none is left, added stays false and the result
        // is 4, as for an empty table.
        if (std::memcmp(row.rdr_type, "SCR", 3) != 0) continue;
        char name[9];
        std::snprintf(name, sizeof name, "%.8s", row.rdr_name);
        // Cuts the padding for display; chosen puts it back before the name serves as a key.
        for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
        xvt_list_add(combo, -1, name);
        added = true;
    }
    if (sql != RDX_SQL_NOT_FOUND) {
        cvTraceSql("fillNickCB", sql, "getnext_rdr_no_GT");
        term_rdr_no_GT();
        return 8;
    }
    term_rdr_no_GT();
    if (!added) return 4;
    gk_list_set_sel(combo, 0, true);
    return 0;
}

// Looks the reader up by the selected name and writes its six-character number into idField. A
// name that is not found gives 8 like the other database failures, and the field keeps its former
// content.
short selectSCR(GkWin dlg, int comboId, int idField) {
    QRXFuncTrace ft("", "selectSCR", kSource, __LINE__);
    rdr_tab1_s row{};
    const std::string name = chosen(dlg, comboId, 8);
    std::memcpy(row.rdr_name, name.data(), 8);
    if (const long sql = get_rdr_1(&row); sql != 0) {
        cvTraceSql("selectSCR", sql, "get_rdr_1");
        term_rdr();
        return 8;
    }
    char id[7];
    std::snprintf(id, sizeof id, "%.6s", row.rdr_no);
    gk_vobj_set_title(gk_win_get_ctl(dlg, idField), id);
    term_rdr();
    return 0;
}

// Requests the certificate of the dialog's fields: 0; 500 database error;
// 501 a request is pending; the code of a failed reader lookup; 1 another
// reader attached; else the result of the reader or of tpzcvgen. errorText
// (CR_ERROR_TEXT_SIZE bytes) receives the text of every failure.
short FnDoRequest(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoRequest", kSource, __LINE__);
    CvBusy busy(dlg);
    const std::string dest = chosen(dlg, kDestCombo, 8);
    cv_tab2_s cv{};
    std::memcpy(cv.cv_dest, dest.data(), 8);
    bool pending = false;
    long sql = get_cv(&cv);
    // Stops at the first row in state 7, which counts as requested. Running through the rows
    // without one ends in not found, which the test below accepts.
    for (; sql == 0 && !pending; sql = getnext_cv(&cv)) pending = cv.cv_status == 7;
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        term_cv();
        return 500;
    }
    term_cv();
    if (pending) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "There is already a certificate requested for this destination.");
        return 501;
    }
    char expiry[8] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, kExpiry), expiry, sizeof expiry);
    // Turns MM.YY into YYMM by position: 05.26 gives 2605. This relies on cvCheckExpiry having
    // passed the text before the call.
    const char yymm[5] = {expiry[3], expiry[4], expiry[0], expiry[1], '\0'};

    CvReader reader;
    char name[9] = {};
    {
        const std::string chosenName = chosen(dlg, kReaderCombo, 8);
        // For a blank name find_last_not_of gives npos, and adding 1 wraps it to 0, so name
        // becomes empty.
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(chosenName.find_last_not_of(' ') + 1),
                      chosenName.c_str());
        // The table key keeps its padding, while the trimmed name goes to the trace and to
        // tpzcvgen.
        std::memcpy(reader.row.rdr_name, chosenName.data(), 8);
    }
    if (const long found = get_rdr_1(&reader.row); found != 0) {
        term_rdr();
        char insert[96];
        std::snprintf(insert, sizeof insert, "%ld, function 'get_rdr_1', rdr:%8.8s", found, name);
        cvTrace(3050, "FnDoRequest", static_cast<short>(found), insert);
        // The trace has the SQL code and the reader's name; the operator gets the general message
        // 4003.
        FnGetMessage(4003, errorText, nullptr);
        return static_cast<short>(found);
    }
    term_rdr();
    if (const short rc = reader.openIt(errorText); rc != 0) return rc;
    resp10_s info{};
    short rc = req_rdr_inf(&info, reader.port(), 0, errorText);
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&info), 0, errorText);
    // Closed before rc is looked at, so the failing path releases the reader too, and before
    // tpzcvgen runs, which gets only its name.
    reader.closeIt();
    if (rc != 0) return rc;
    // Without this comparison the certificate could be generated on a reader other than the chosen
    // one.
    if (std::memcmp(info.head.ident, reader.row.rdr_no, 6) != 0) {
        FnGetMessage(3126, errorText, nullptr);
        return 1;
    }
    rc = tpzcvgen(dest.c_str(), yymm, name, errorText);
    if (rc != 0) {
        cvTraceCode(3082, "FnDoRequest", rc);
        return rc;
    }
    const std::string log = "Requested CV " + dest + yymm + "????" + " for LT";
    userlog(128, "TPZCVH", "tpzcvgen", zov_user_id(), log.c_str());
    return 0;
}

long FnRequestDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 12010, true);
            if (const short rc = fillNickCB(dlg, kReaderCombo); rc != 0) {
                cvMessage(TPZ_MSG_ERROR2, rc == 4 ? 3107 : 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            if (selectSCR(dlg, kReaderCombo, kReaderId) != 0) {
                cvMessage(TPZ_MSG_ERROR2, 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            int year = 0, month = 0;
            if (!utcNow(&year, &month)) {
                cvMessage(TPZ_MSG_ERROR2, 3108);
                break;
            }
            // The default goes through acceptedExpiry, so the typing filter has a text to fall
            // back on from the first change.
            cvDefaultExpiry(year, month, acceptedExpiry);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kExpiry), acceptedExpiry);
            if (const int message = fillDestinations(dlg); message != 0) {
                cvMessage(TPZ_MSG_ERROR2, message);
                gk_vobj_destroy(dlg);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == kExpiry && ev->action == GK_CA_CHANGE) {
                char text[8] = {};
                gk_vobj_get_title(ev->ctl, text, 7);
                // Tests only length and characters, since a half-typed "05." has to pass. A sixth
                // character, as in 05.260, or a letter is refused and the last accepted text comes
                // back.
                bool valid = std::strlen(text) < 6;
                for (int i = 0; valid && text[i] != '\0'; ++i)
                    valid = std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.';
                if (!valid) {
                    gk_beep();
                    qrx_xvt_vobj_set_title(ev->ctl, acceptedExpiry);
                } else {
                    // At most five characters and the zero byte get here, which is the exact size
                    // of acceptedExpiry.
                    std::memcpy(acceptedExpiry, text, std::strlen(text) + 1);
                }
            } else if (ev->ctlId == kReaderCombo && ev->action == GK_CA_SELECT) {
                if (selectSCR(dlg, kReaderCombo, kReaderId) != 0) gk_dm_note("Database access error");
            } else if (ev->ctlId == kReaderId && ev->action == GK_CA_FOCUS_IN) {
                gk_set_focus(gk_win_get_ctl(dlg, 1));
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char text[8] = {};
                gk_vobj_get_title(gk_win_get_ctl(dlg, kExpiry), text, 6);
                int year = 0, month = 0;
                utcNow(&year, &month);
                // The full check waits for the click, because the typing filter lets incomplete
                // dates through.
                if (const int check = cvCheckExpiry(text, year, month); check != 0) {
                    cvMessage(TPZ_MSG_ERROR2, check == 1 ? 3109 : 3110);
                    break;
                }
                cvMessage(TPZ_MSG_ERROR, 3111);
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoRequest(dlg, errorText) != 0) {
                    cvMessage(TPZ_MSG_ERROR2, 3112, errorText);
                    break;
                }
                // Hidden first, so the closing message stands without the dialog; the refresh
                // needs data->parent and therefore runs before the destroy.
                gk_vobj_set_visible(dlg, false);
                cvMessage(TPZ_MSG_ERROR, 3113);
                FnRefreshShown(data->parent, errorText);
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
