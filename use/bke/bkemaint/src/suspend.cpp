// The approval of several pre-agreements (dialog 110) and the suspension of
// a relationship with its approval (dialog 113), with the main window's
// requests that open them. A record read when a dialog opens is read again
// before it is written: when another user wrote it meanwhile, message 3656
// and nothing is written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "preagdlg/preagdlg.h"
#include "usereqs/dates.h"

namespace {

// Each request checks the user's right, reads the selected record into a local auth_sxxx and opens
// a modal dialog that works on it through a request structure. Suspension takes two steps by two
// requests. The first stores the wish in suspended and susp_date_1; the second moves it to
// susp_approved and susp_date_2 and sets suspended back to "0". Both save through
// FnWriteReadRecord, which compares row stamps before it writes. The approval of several
// pre-agreements hands a list to dialog 110, which gets the outcomes back as user events. The main
// window is told to refresh after a change.
enum : int { kSuspOk = 1, kSuspCancel = 2, kSuspHelp = 3, kImmediate = 4, kScheduled = 5, kYear = 7, kMonth = 8,
             kDay = 9, kApprovedDate = 10, kActivate = 11, kReset = 12 };
// These index user_ids directly and are also cast to bkrec::UserField, so the numbers must agree
// with that enumeration.
enum UserField { kSuspendedBy = 4, kApprovedSuspend = 5 };

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

void refresh(GkWin main) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_REFRESH;
    gk_dispatch_event(main, &ev);
}

// The insert names the failing call, for example "8 from function dbm_read" for rc 8.
void storeError(int32_t rc, const char* call, GkWin main) {
    char text[48];
    std::snprintf(text, sizeof text, "%d from function %s", rc, call);
    fncErrorDatabase(rc, vsqlerr, text, main);
}

// Notes sent through here depend on the user's show_info setting; errors and refusals call
// FnPopupMsg directly and are shown regardless.
void info(int number, const char* insert) {
    if (BkeSettings.show_info) FnPopupMsg(TPZ_MSG_NOTE, number, const_cast<char*>(insert));
}

// The correspondent comes first, then the own destination, as in the user log entry of a started
// exchange.
std::string comma(const auth_sxxx& r) { return std::string(r.cor_dest) + "," + r.own_dest; }

}  // namespace

// On false the user has already been told why, so callers just return. The record must not be used
// then, as it may be untouched or hold no more than the key.
bool FnReadSelectedRecord(GkWin main, auth_sxxx* r) {
    const bke_list_s* n = FnGetLBData(main);
    if (n == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return false;
    }
    std::memset(r, 0, sizeof *r);
    std::snprintf(r->own_dest, sizeof r->own_dest, "%s", n->own_dest);
    std::snprintf(r->cor_dest, sizeof r->cor_dest, "%s", n->cor_dest);
    const int32_t rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(r), 1, DBM_EQUAL);
    if (rc != 0) {
        storeError(rc, "dbm_read", main);
        return false;
    }
    return true;
}

// Saves a record that was read earlier and changed since. It updates r itself (user, program, date
// and time) before the write, so after a failed write the caller's copy no longer matches the
// database and should be dropped.
bool FnWriteReadRecord(GkWin main, auth_sxxx& r, int userField) {
    // The second read goes into its own record, as reading into r would overwrite the changes to
    // be saved.
    auth_sxxx now{};
    std::memcpy(now.own_dest, r.own_dest, sizeof now.own_dest);
    std::memcpy(now.cor_dest, r.cor_dest, sizeof now.cor_dest);
    const int32_t rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&now), 1, DBM_EQUAL);
    if (rc != 0) {
        storeError(rc, "dbm_read", main);
        return false;
    }
    // A different stamp means that the row was written after r was read. Saving r would undo that
    // change, so the main window is refreshed instead and the user has to start again.
    if (std::memcmp(now.row_stamp, r.row_stamp, sizeof r.row_stamp) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3656, nullptr);
        refresh(main);
        return false;
    }
    // A negative userField leaves the recorded users as they are.
    if (userField >= 0) bkrec::setUser(r, static_cast<bkrec::UserField>(userField), zov_user_id());
    // The whole field is cleared first so that nothing of a longer earlier name remains behind the
    // new one.
    std::memset(r.upd_user, 0, sizeof r.upd_user);
    std::strcpy(r.upd_user, "TPZBKE");
    fGetUpdDateTime(r.upd_date, r.upd_time);
    const int32_t put = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 3, 1);
    if (put != 0) {
        storeError(put, "dbm_put", main);
        return false;
    }
    return true;
}

// --- Dialog 110 ---

namespace {
// True once the approval has run in the open dialog. It is shared by the file, so the create event
// has to reset it; it blocks a second run and decides whether closing counts as a cancel.
bool approvalDone = false;
}

long FnApproveDlg(GkWin dlg, GkEvent* ev) {
    auto* req = reinterpret_cast<bke_appr_req_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19580, false);
            for (int id : {1, 2, 4, 5, 6, 7}) gk_help_set_assoc(ctl(dlg, id), 19580);
            approvalDone = false;
            req->cancelled = 0;
            char text[64];
            std::snprintf(text, sizeof text, "%d records selected for approval", req->count);
            gk_vobj_set_title(ctl(dlg, BKE_APPR_TEXT), text);
            gk_vobj_set_enabled(ctl(dlg, BKE_APPR_OK), true);
            FnFillApproveList(ctl(dlg, BKE_APPR_LIST), req->list, req->count);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_RESULT && ev->userData != nullptr) {
                const auto* res = static_cast<const approve_result_s*>(ev->userData);
                GkWin list = ctl(dlg, BKE_APPR_LIST);
                const int count = gk_list_count(list);
                for (int i = 0; i < count; ++i) {
                    char line[96] = {};
                    gk_list_get_elt(list, i, line, sizeof line);
                    const std::string l = line;
                    // A list line holds the own destination in columns 0 to 7 and the
                    // correspondent in 13 to 20, hence the minimum length of 21. Padding the names
                    // with blanks makes the match exact: "ABC" becomes "ABC     " and does not
                    // match a line with "ABCD".
                    if (l.size() >= 21 && l.compare(0, 8, std::string(res->own_dest).append(8, ' '), 0, 8) == 0 &&
                        l.compare(13, 8, std::string(res->cor_dest).append(8, ' '), 0, 8) == 0) {
                        // The outcome is put behind the existing text, so the two key columns stay
                        // in place for later matches.
                        gk_list_set_elt(list, i, (l + "       " + res->text).c_str());
                        return 0;
                    }
                }
                FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            }
            return 0;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case BKE_APPR_OK:
                    // A second press after the run does nothing, and the right is checked again
                    // here although the request checked it before opening the dialog.
                    if (approvalDone || !zov_right_held(1402)) break;
                    FnApprove(dlg, req->list);
                    // When the program is ending, the controls are left alone and approvalDone
                    // stays false.
                    if (gk_app_ending()) break;
                    gk_vobj_set_enabled(ctl(dlg, BKE_APPR_CANCEL), true);
                    gk_vobj_set_enabled(ctl(dlg, BKE_APPR_HELP), true);
                    approvalDone = true;
                    break;
                case BKE_APPR_CANCEL:
                    // After a run, Cancel merely closes the dialog: cancelled stays 0, and the
                    // request then refreshes the main window.
                    if (!approvalDone) req->cancelled = 1;
                    gk_vobj_destroy(dlg);
                    break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE:
            if (!approvalDone) req->cancelled = 1;
            gk_vobj_destroy(dlg);
            return 0;
        default: return 0;
    }
}

// One selected line is read and approved on its own, with the checks made here; several lines go
// to dialog 110 as a list.
void FnApprovePreagRequest(GkWin main) {
    if (!zov_right_held(1402)) return;
    const int count = gk_list_get_sel_count(gk_win_get_ctl(main, BKE_CTL_LIST));
    if (count <= 0) {
        gk_dm_note("No item selected");
        return;
    }
    if (count == 1) {
        auth_sxxx r;
        if (!FnReadSelectedRecord(main, &r)) return;
        // The lowest bit of preag_state must be set for an approval: state 3 goes on, state 2 ends
        // with message 3602.
        if ((r.preag_state & 1) == 0) {
            FnPopupMsg(TPZ_MSG_NOTE, 3602, nullptr);
            return;
        }
        // Whoever updated the pre-agreement last may not approve it as well, unless the user holds
        // right 1404. At most eight characters of the user id are compared.
        if (!zov_right_held(1404) && std::strncmp(r.user_ids[bkrec::kUpdatedBy], zov_user_id(), 8) == 0) {
            FnPopupMsg(TPZ_MSG_ERROR, 3655, nullptr);
            return;
        }
        FnApproveOnePreag(main, r);
        return;
    }
    bke_appr_req_s req{};
    req.list = FnGetSelected(main);
    if (req.list == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return;
    }
    req.count = count;
    // The dialog works on this local structure and its result is read right below, so it must be
    // modal: req has to outlive it.
    if (gk_dlg_create_res(GK_MODAL, 110, FnApproveDlg, reinterpret_cast<long>(&req)) == 0)
        gk_dm_error("Can't open dialog");
    else if (!req.cancelled)
        refresh(main);
    // The list belongs to this function and is freed whether the dialog opened, was cancelled or
    // ran.
    BKEFreeRelList(req.list);
}

// --- Dialog 113 ---

namespace {

std::string lastText[3];  // the last accepted texts of fields 7 to 9

void enableDate(GkWin dlg, bool on) {
    for (int id : {kYear, kMonth, kDay}) gk_vobj_set_enabled(ctl(dlg, id), on);
}

// The four buttons form one group, so checking one clears the others. It changes the display
// alone; req->action must be set separately.
void check(GkWin dlg, int id) {
    const GkWin radios[] = {ctl(dlg, kImmediate), ctl(dlg, kScheduled), ctl(dlg, kActivate), ctl(dlg, kReset)};
    gk_ctl_check_radio(ctl(dlg, id), radios, 4);
}

std::string text(GkWin dlg, int id) {
    char buf[16] = {};
    gk_vobj_get_title(ctl(dlg, id), buf, sizeof buf);
    return buf;
}

// Digits only, at most 4, 2 and 2 of them.
void fieldChanged(GkWin dlg, int id) {
    // The slot follows from the control number: 7, 8 and 9 give 0, 1 and 2. This and setDate need
    // the three ids to stay consecutive.
    const int slot = id - kYear;
    const std::size_t most = id == kYear ? 4 : 2;
    const std::string now = text(dlg, id);
    // An empty field passes, so the user can clear it and type anew. "20a5" fails on the letter,
    // and the last accepted text is put back with a beep.
    bool ok = now.size() <= most;
    for (char c : now) ok = ok && std::isdigit(static_cast<unsigned char>(c));
    if (ok) {
        lastText[slot] = now;
    } else {
        gk_beep();
        gk_vobj_set_title(ctl(dlg, id), lastText[slot].c_str());
    }
}

void setDate(GkWin dlg, const char* yyyymmdd) {
    // Reads at most eight characters, so the field needs no terminator. "20250314" gives "2025",
    // "03" and "14"; a shorter "202503" leaves the day empty.
    const std::string d(yyyymmdd, strnlen(yyyymmdd, 8));
    // The accepted texts are set along with the fields, so that a later rejected entry falls back
    // to this date.
    lastText[0] = d.substr(0, 4);
    lastText[1] = d.size() >= 6 ? d.substr(4, 2) : "";
    lastText[2] = d.size() >= 8 ? d.substr(6, 2) : "";
    for (int i = 0; i < 3; ++i) gk_vobj_set_title(ctl(dlg, kYear + i), lastText[i].c_str());
}

}  // namespace

long FnSuspendDlg(GkWin dlg, GkEvent* ev) {
    auto* req = reinterpret_cast<bke_susp_req_s*>(gk_vobj_get_data(dlg));
    // The dialog changes the caller's record in place, and this line runs for all events, so
    // req->record must be valid for as long as the dialog exists.
    auth_sxxx& r = *req->record;
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19590, false);
            for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}) gk_help_set_assoc(ctl(dlg, id), 19590);
            req->cancelled = 0;
            gk_vobj_set_visible(ctl(dlg, kApprovedDate), false);
            for (int id : {kYear, kMonth, kDay}) gk_vobj_set_visible(ctl(dlg, id), true);
            enableDate(dlg, false);
            gk_vobj_set_enabled(ctl(dlg, kActivate), true);
            gk_vobj_set_enabled(ctl(dlg, kImmediate), true);
            char today[16] = {};
            get_gm_date14(today);
            setDate(dlg, today);
            // Choices that would repeat the approved state are disabled: re-activation when it is
            // 'N', otherwise immediate suspension when no approved date is stored. With a date in
            // susp_date_2 both remain open.
            if (r.susp_approved[0] == 'N')
                gk_vobj_set_enabled(ctl(dlg, kActivate), false);
            else if (r.susp_date_2[0] == '\0' || r.susp_date_2[0] == ' ')
                gk_vobj_set_enabled(ctl(dlg, kImmediate), false);
            // Both a zero byte and a blank count as "no date".
            const bool dated = r.susp_date_1[0] != '\0' && r.susp_date_1[0] != ' ';
            // Turns the stored wish into an action: 'N' is 0 (activate), 'S' without a date is 1
            // (immediate), 'S' with a date is 2 (scheduled), and anything else, such as "0", is -1
            // (reset).
            switch (r.suspended[0]) {
                case 'N':
                    check(dlg, kActivate);
                    req->action = 0;
                    break;
                case 'S':
                    if (dated) {
                        check(dlg, kScheduled);
                        req->action = 2;
                        enableDate(dlg, true);
                        if (req->mode == 1) {
                            char shown[16];
                            // For approval the date is one read-only text: "20250314" becomes
                            // "2025-03-14".
                            std::snprintf(shown, sizeof shown, "%.4s-%.2s-%.2s", r.susp_date_1, r.susp_date_1 + 4,
                                          r.susp_date_1 + 6);
                            gk_vobj_set_title(ctl(dlg, kApprovedDate), shown);
                        } else {
                            setDate(dlg, r.susp_date_1);
                        }
                    } else {
                        check(dlg, kImmediate);
                        req->action = 1;
                    }
                    break;
                default:
                    check(dlg, kReset);
                    req->action = -1;
                    break;
            }
            // Mode 1 is the approval: the three input fields give way to the date text and OK
            // becomes "Approve".
            if (req->mode == 1) {
                gk_vobj_set_title(ctl(dlg, kSuspOk), "Approve");
                gk_vobj_set_visible(ctl(dlg, kApprovedDate), true);
                for (int id : {kYear, kMonth, kDay}) gk_vobj_set_visible(ctl(dlg, id), false);
            }
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kImmediate:
                case kScheduled:
                case kActivate:
                case kReset:
                    if (req->mode == 1) {
                        // Approving shows the request as it stands.
                        const int shown = req->action == 1 ? kImmediate
                                          : req->action == 2 ? kScheduled
                                          : req->action == 0 ? kActivate
                                                             : kReset;
                        check(dlg, shown);
                        break;
                    }
                    check(dlg, ev->ctlId);
                    // The date fields can be edited for action 2 alone; the other actions ignore
                    // what they hold.
                    req->action = ev->ctlId == kImmediate ? 1 : ev->ctlId == kScheduled ? 2 : ev->ctlId == kActivate ? 0 : -1;
                    enableDate(dlg, req->action == 2);
                    break;
                case kYear:
                case kMonth:
                case kDay:
                    if (ev->action == GK_CA_CHANGE) fieldChanged(dlg, ev->ctlId);
                    break;
                case kSuspOk:
                    // In mode 1 the record is left as it is, and FnApproveSuspendRequest moves the
                    // fields after the dialog has closed.
                    if (req->mode == 0) {
                        if (req->action == -1) {
                            // Two bytes are copied so that the terminator is written too; the same
                            // holds for the "N" and "S" below.
                            std::memcpy(r.suspended, "0", 2);
                            std::memset(r.susp_date_1, 0, sizeof r.susp_date_1);
                        } else {
                            char year[8], month[4], day[4];
                            std::snprintf(year, sizeof year, "%s", text(dlg, kYear).c_str());
                            std::snprintf(month, sizeof month, "%s", text(dlg, kMonth).c_str());
                            std::snprintf(day, sizeof day, "%s", text(dlg, kDay).c_str());
                            // The date is checked before the record is touched. An invalid one
                            // leaves the dialog open and the record unchanged.
                            if (req->action == 2 && FnCheckDate(year, month, day) == 0) {
                                FnPopupMsg(TPZ_MSG_NOTE, 3608, const_cast<char*>("date"));
                                break;
                            }
                            // Clearing first leaves the date empty for activation and immediate
                            // suspension. An empty date is what tells an immediate 'S' from a
                            // scheduled one when the record is read again.
                            std::memset(r.susp_date_1, 0, sizeof r.susp_date_1);
                            std::memcpy(r.suspended, req->action == 0 ? "N" : "S", 2);
                            if (req->action == 2)
                                std::snprintf(r.susp_date_1, sizeof r.susp_date_1, "%4.4s%2.2s%2.2s", year, month, day);
                        }
                    }
                    gk_vobj_destroy(dlg);
                    break;
                case kSuspCancel:
                    req->cancelled = 1;
                    gk_vobj_destroy(dlg);
                    break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE:
            req->cancelled = 1;
            gk_vobj_destroy(dlg);
            return 0;
        default: return 0;
    }
}

// Stores a wish to suspend, re-activate or reset, together with the user who made it. The approved
// fields stay as they are until FnApproveSuspendRequest runs.
void FnSuspendRequest(GkWin main) {
    if (!zov_right_held(1401)) return;
    auth_sxxx r;
    if (!FnReadSelectedRecord(main, &r)) return;
    bke_susp_req_s req{&r, 0, 0, 0};
    if (gk_dlg_create_res(GK_MODAL, 113, FnSuspendDlg, reinterpret_cast<long>(&req)) == 0) {
        gk_dm_error("Can't open dialog");
        return;
    }
    // The dialog edits just the local record, so dropping it here undoes everything.
    if (req.cancelled) return;
    if (!FnWriteReadRecord(main, r, kSuspendedBy)) return;
    const char pending = r.suspended[0];
    if (pending == '0')
        info(3649, nullptr);
    else
        info(3645, pending == 'N' ? "re-activate" : "suspend");
    // Code 157 records a suspension; a re-activation and a reset share 158. The record has already
    // been written when the log fails; only the refresh is skipped.
    if (FnWriteUserLog(pending == 'S' ? 157 : 158, comma(r).c_str()) != 0) return;
    refresh(main);
}

void FnApproveSuspendRequest(GkWin main) {
    if (!zov_right_held(1402)) return;
    auth_sxxx r;
    if (!FnReadSelectedRecord(main, &r)) return;
    // "0" or an empty field means that no wish is waiting for approval.
    if (r.suspended[0] == '0' || r.suspended[0] == '\0') {
        FnPopupMsg(TPZ_MSG_NOTE, 3648, nullptr);
        return;
    }
    // The user stored by FnSuspendRequest may not approve that same wish without right 1404.
    if (!zov_right_held(1404) && std::strncmp(r.user_ids[kSuspendedBy], zov_user_id(), 8) == 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3655, nullptr);
        return;
    }
    bke_susp_req_s req{&r, 1, 0, 0};
    if (gk_dlg_create_res(GK_MODAL, 113, FnSuspendDlg, reinterpret_cast<long>(&req)) == 0) {
        gk_dm_error("Can't open dialog");
        return;
    }
    if (req.cancelled) return;
    // The copies must come before the clearing. With suspended "S" and susp_date_1 "20250314", the
    // record ends with susp_approved "S", susp_date_2 "20250314", suspended "0" and an empty
    // susp_date_1.
    std::memcpy(r.susp_approved, r.suspended, 2);
    std::memcpy(r.susp_date_2, r.susp_date_1, sizeof r.susp_date_2);
    std::memset(r.susp_date_1, 0, sizeof r.susp_date_1);
    std::memcpy(r.suspended, "0", 2);
    if (!FnWriteReadRecord(main, r, kApprovedSuspend)) return;
    // The text must be chosen from susp_approved, because suspended is already "0" here.
    info(3646, r.susp_approved[0] == 'N' ? "re-activate" : "suspend");
    if (FnWriteUserLog(159, comma(r).c_str()) != 0) return;
    // The approval is saved by now, so trouble with the distribution gives a message but does not
    // undo it, and the refresh below still follows.
    if (bkrec::approved(r)->distribute == 1) {
        bke_rel_s* list = FnGetSelected(main);
        if (list == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        } else {
            if (gk_dlg_create_res(GK_MODAL, 102, FnDistributeDlg, reinterpret_cast<long>(list)) == 0)
                gk_dm_error("Can't open distribute dialog");
            BKEFreeRelList(list);
        }
    }
    refresh(main);
}
