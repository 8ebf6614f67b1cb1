// Dialog 110 "Confirm - Delete CVs from SCR": the selected certificates are
// deleted from the card reader that holds them, then from the database; with
// the check box, or for a certificate not stored on a reader, only from the
// database.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "tpzcccvh.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"

namespace {

// Deletes the chosen certificates one after the other. On creation the dialog takes over the lines
// selected in its parent and shows them; the confirming click passes the same lines to FnDoDelete,
// which finds the entry of each, calls deleteFromReader where needed and then removes the row. The
// reader comes first, so a certificate that could not be deleted there keeps its database row. The
// first failure ends the run, without restoring what was deleted before it.
const char kSource[] = "tpzcccvh";
constexpr int kList = 7;
constexpr int kDatabaseOnly = 8;

// Filled on creation and used at the click, so the lines deleted are those the user was shown,
// whatever is selected in the parent by then.
std::vector<std::string> selected;

// Always returns 1, so that a caller can set the text and leave in one statement; a text too long
// for the buffer is cut.
short failed(char* errorText, const char* text) {
    std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "%s", text);
    return 1;
}

// Deletes the certificate from its reader: 0, 1 with the text, or the result
// of opening the reader.
short deleteFromReader(const CvEntry& e, const std::string& id, bool* deletedAlready, char* errorText) {
    CvReader reader;
    std::memcpy(reader.row.rdr_no, e.readerId, 6);
    const long sql = get_rdr_no_1(&reader.row);
    // Called before the result is looked at, so that the early return below cannot skip it.
    term_rdr();
    // Without the reader's row the certificate stays where it is.
    if (sql != 0) return failed(errorText, "Database access error");
    cvMessage(TPZ_MSG_ERROR, 3111);
    if (const short rc = reader.openIt(errorText); rc != 0) return rc;
    resp10_s info{};
    const short rc = req_rdr_inf(&info, reader.port(), 0, errorText);
    // Closed before rc is tested, so neither the failure nor the wrong reader leaves it open; the
    // deletion opens it again.
    reader.closeIt();
    if (rc != 0) return 1;
    // The reader attached must report the six characters of the number in the row before anything
    // is deleted from it.
    if (std::memcmp(info.head.ident, reader.row.rdr_no, 6) != 0) return failed(errorText, "Wrong card reader attached");
    if (const short opened = reader.openIt(errorText); opened != 0) return opened;
    resp55_s reply{};
    short deleted = del_cv(id.c_str(), &reply, reader.port(), 0, errorText);
    // A 0 from del_cv is not enough: the reply itself is checked too, and either failure ends as
    // 1.
    if (deleted == 0) deleted = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
    reader.closeIt();
    if (deleted != 0) return 1;
    const std::string log = "Deleted CV " + id + " from SCR " + std::string(e.readerId, 6);
    // Written before the row is dealt with, because the certificate has left the reader even if
    // the database then fails. FnDoDelete writes its own record only for certificates that did not
    // take this path.
    userlog(133, "TPZCVH", "del_cv", zov_user_id(), log.c_str());
    if (reply.head.fill[0] == '3' && reply.head.fill[1] == '0') {
        // This reply wants the row gone at once; the deletion below then finds
        // none, which counts as done.
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, id.data(), 8);
        std::memcpy(row.cv_id_1, id.data() + 8, 4);
        std::memcpy(row.cv_id_2, id.data() + 12, 4);
        if (const long d = delete_cv(&row); d != 0 && d != RDX_SQL_NOT_FOUND) {
            char insert[64];
            std::snprintf(insert, sizeof insert, "%ld, function 'delete_cv'", d);
            cvTrace(3081, "FnDoDelete", static_cast<short>(d), insert);
            return failed(errorText, "Database access error");
        }
        *deletedAlready = true;
    }
    return 0;
}

// Deletes the selected certificates: 0; 12 a line without entry; 1 a reader
// or database failure; else the result of opening a reader.
short FnDoDelete(GkWin dlg, const std::vector<std::string>& lines, char* errorText) {
    QRXFuncTrace ft("", "FnDoDelete", kSource, __LINE__);
    errorText[0] = '\0';
    CvBusy busy(dlg);
    // Read once before the loop, so one setting holds for all lines.
    const bool databaseOnly = gk_ctl_is_checked(gk_win_get_ctl(dlg, kDatabaseOnly));
    for (const std::string& line : lines) {
        const CvEntry* e = cvEntryOfLine(line);
        // With lines A, B and C and no entry for B, A is already deleted, the result is 12 and C
        // is not touched.
        if (e == nullptr) {
            std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Internal error");
            return 12;
        }
        const std::string id = cvIdOf(*e);
        const bool onReader = std::strcmp(e->status, "requested") != 0 && std::strncmp(e->number, "????", 4) != 0;
        bool fromReader = false, deletedAlready = false;
        if (!databaseOnly && onReader) {
            if (const short rc = deleteFromReader(*e, id, &deletedAlready, errorText); rc != 0) return rc;
            fromReader = true;
        }
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, id.data(), 8);
        std::memcpy(row.cv_id_1, id.data() + 8, 4);
        std::memcpy(row.cv_id_2, id.data() + 12, 4);
        const long d = delete_cv(&row);
        // A missing row is accepted only after a deletion from the reader; when the database alone
        // was to be changed it is an error.
        if (d != 0 && !(d == RDX_SQL_NOT_FOUND && (fromReader || deletedAlready))) {
            char insert[64];
            std::snprintf(insert, sizeof insert, "%ld, function 'delete_cv'", d);
            cvTrace(3081, "FnDoDelete", static_cast<short>(d), insert);
            return failed(errorText, "Database access error");
        }
        // Every change of a certificate leaves an audit record.
        if (!fromReader)
            userlog(133, "TPZCVH", "delete_cv", zov_user_id(), ("Deleted CV " + id + " from database").c_str());
    }
    return 0;
}

}  // namespace

long FnDeleteDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 12080, true);
            selected = cvSelectedLines(data->parent);
            GkWin list = gk_win_get_ctl(dlg, kList);
            xvt_list_clear(list);
            for (const std::string& line : selected) {
                const CvEntry* e = cvEntryOfLine(line);
                if (e == nullptr) {
                    cvMessage(TPZ_MSG_ERROR2, 4000);
                    gk_vobj_destroy(dlg);
                    // Leaves the whole procedure, as a break would end only the loop and go on
                    // after the dialog was destroyed.
                    return 0;
                }
                char text[96];
                // The precisions cut each field as the widths pad it, so a line is always 49
                // characters: 8, 5, 4 and 11 with three gaps of 7.
                std::snprintf(text, sizeof text, "%-8.8s       %5.5s       %4.4s       %-11.11s", e->dest, e->expiry,
                              e->number, e->status);
                xvt_list_add(list, -1, text);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoDelete(dlg, selected, errorText) != 0) {
                    cvMessage(TPZ_MSG_ERROR2, 3121, errorText);
                    break;
                }
                gk_vobj_set_visible(dlg, false);
                cvMessage(TPZ_MSG_ERROR, 3120);
                // Refreshes the parent before the dialog is destroyed, while data is still at
                // hand; errorText serves again as the buffer.
                FnRefreshShown(data->parent, errorText);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == kDatabaseOnly && ev->action == GK_CA_CLICK) {
                // The click handler switches the mark itself; FnDoDelete later reads that state
                // from the control.
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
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
