// Dialog 102 and the runs it shows: the distribution of relationships to the
// host system, and the two steps of a delete (marked by one user, approved by
// another) with the undelete. Each run is synchronous inside the dialog's
// creation and reports each relationship with user event 4711 (a text for
// the distribution, a null pointer or a "OWN/COR" text for the deletes).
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
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkequeue.h"
#include "usereqs/dates.h"

// Relationships are handled one at a time: each is read afresh from the key record store by its
// two names, changed or passed on, and answered with a user event to the dialog. The loops run
// inside the create branch of FnDistributeDlg and FnDeleteDlg, so these events re-enter the same
// handler, which counts the successes and writes the closing line when the end event arrives. The
// caption of the dialog's button is part of the state: "Cancel" means a click closes the dialog.
// During deletes any other caption makes a click set the stop flag below, which the loops look at
// before each record. Distribution does not look at that flag.
bool BkeDelStopRequested = false;

namespace {

enum : int { kButton = 1, kHidden = 2, kTitle = 3, kComment1 = 5, kComment2 = 6, kComment3 = 7, kInfo1 = 8, kInfo2 = 9 };

// The logging calls take non-const pointers; this lets literals through, so nothing may be written
// through the result.
char* label(const char* text) { return const_cast<char*>(text); }

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

void show(GkWin dlg, int id, const char* text) {
    gk_vobj_set_title(ctl(dlg, id), text);
    gk_vobj_set_visible(ctl(dlg, id), true);
}

// The data pointer is handed on as it is. Callers pass the text of a local string, so a handler
// must use it during the dispatch and not keep it.
void report(GkWin dlg, const void* data) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_RESULT;
    ev.userData = const_cast<void*>(data);
    gk_dispatch_event(dlg, &ev);
}

// The two texts put the names in opposite order: own AAAA and correspondent BBBB give "AAAA/BBBB"
// for the dialog and "BBBB,AAAA" for the user log.
std::string slash(const auth_sxxx& r) { return std::string(r.own_dest) + "/" + r.cor_dest; }
std::string comma(const auth_sxxx& r) { return std::string(r.cor_dest) + "," + r.own_dest; }

// Clears the whole record, puts in the two names as the key and reads for an exact match. A
// nonzero result needs vsqlerr as well: callers use it to tell a failed integrity check, whose
// record they may still process, from other failures.
int32_t readRecord(const bke_rel_s* n, auth_sxxx* r) {
    std::memset(r, 0, sizeof *r);
    std::snprintf(r->own_dest, sizeof r->own_dest, "%s", n->own_dest);
    std::snprintf(r->cor_dest, sizeof r->cor_dest, "%s", n->cor_dest);
    return dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(r), 1, DBM_EQUAL);
}

// A store failure of one relationship: trace and box of message 4005 of the
// second catalogue.
void storeFailure(const char* function, const char* call, int32_t rc, bool withSql) {
    // withSql changes the wording only; the log call below gets vsqlerr in either case.
    char text[96], insert[48];
    if (withSql) {
        std::snprintf(text, sizeof text, "%d from function %s, vsqlerr=%d", rc, call, static_cast<int>(vsqlerr));
        std::snprintf(insert, sizeof insert, "%d, vsqlerr=%d", rc, static_cast<int>(vsqlerr));
    } else {
        std::snprintf(text, sizeof text, "%d from function %s", rc, call);
        std::snprintf(insert, sizeof insert, "%d ", rc);
    }
    FnPLogMessage(4005, 1, label("bkedelete"), label(function), static_cast<short>(rc),
                  static_cast<short>(vsqlerr), text);
    FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
}

void stamp(auth_sxxx& r) {
    // Clearing first leaves no bytes of a longer earlier user name behind the new one.
    std::memset(r.upd_user, 0, sizeof r.upd_user);
    std::strcpy(r.upd_user, "TPZBKE");
    fGetUpdDateTime(r.upd_date, r.upd_time);
}

// The mark a record that failed its integrity check gets when it is marked
// for deletion, in its approved-delete user: it may be removed, never brought
// back. The store keeps that text field only up to its first zero byte, so
// the mark's character 31 also stands first.
void setDamagedMark(auth_sxxx& r) {
    // The field becomes 31, 0, 31 and then zeros. Cut at its first zero byte by the store, it
    // comes back as a single 31, which hasDamagedMark still recognises.
    std::memset(r.user_ids[bkrec::kApprovedDelete], 0, sizeof r.user_ids[bkrec::kApprovedDelete]);
    r.user_ids[bkrec::kApprovedDelete][0] = 31;
    r.user_ids[bkrec::kApprovedDelete][2] = 31;
}
bool hasDamagedMark(const auth_sxxx& r) {
    // Two forms count as the mark: 31 in the first byte, or 0, 0, 31 with the mark in the third
    // byte alone.
    const char* u = r.user_ids[bkrec::kApprovedDelete];
    return u[0] == 31 || (u[0] == 0 && u[1] == 0 && u[2] == 31);
}

// Marks or unmarks one relationship: false when the run must end.
bool markOne(GkWin dlg, bke_del_req_s* job, const bke_rel_s* n, bool all) {
    auth_sxxx r;
    // The result code and vsqlerr are judged together from here on, so no other store call may
    // come between this read and the tests below.
    const int32_t rc = readRecord(n, &r);
    const bool damaged = rc != 0 && vsqlerr == DBM_AUTK_CHECK_FAILED;
    // Marking accepts a good record and one that failed its integrity check, so that a damaged one
    // can still be removed. Unmarking needs a good read and no damaged mark, because marking and
    // storing a damaged record may let it read without error afterwards.
    const bool usable =
        (rc == 0 && !(job->mode == BKE_DEL_UNMARK && hasDamagedMark(r))) || (damaged && job->mode == BKE_DEL_MARK);
    if (!usable) {
        // A relationship that is gone since the list was built is passed over without a message.
        // The test uses the result code for selected records and vsqlerr for a run over all.
        if ((!all && rc == DBM_RC_NOT_FOUND) || (all && vsqlerr == RDX_SQL_NOT_FOUND)) return true;
        if (rc == 0) vsqlerr = DBM_AUTK_CHECK_FAILED;  // marked as damaged: refused as its read was
        storeFailure(all ? "FnDeleteAll" : "FnDelSelected", "dbm_read", rc == 0 ? DBM_RC_READ_FAILED : rc, true);
        job->errors = true;
        // True means go on with the next relationship; the failure is kept in job->errors for the
        // closing line.
        return true;
    }
    if (job->mode == BKE_DEL_MARK) {
        // An already marked record is left untouched and not reported, so it is not counted and
        // the user who marked it first stays on record for the approval check.
        if (r.deleted[0] == 'D') return true;
        // Two bytes are copied: the letter and its terminating zero.
        std::memcpy(r.deleted, "D", 2);
        if (damaged) setDamagedMark(r);
    } else {
        if (r.deleted[0] == 'N') return true;
        std::memcpy(r.deleted, "N", 2);
    }
    // Records who made the change; approve compares user_ids[2] with the signed-on user to keep
    // the two steps in different hands.
    bkrec::setUser(r, static_cast<bkrec::UserField>(2), zov_user_id());
    stamp(r);
    const int32_t put = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, 1);
    if (put != 0) {
        storeFailure(all ? "FnDeleteAll" : "FnDelSelected", "dbm_put", put, true);
        job->errors = true;
        return true;
    }
    const std::string done = slash(r);
    report(dlg, done.c_str());
    // The user log is written after the store accepted the change and the dialog was told. A
    // failed log write ends the run.
    return FnWriteUserLog(job->mode == BKE_DEL_MARK ? 155 : 156, comma(r).c_str()) == 0;
}

void mark(GkWin dlg, bke_del_req_s* job, bke_rel_s* list, bool all) {
    BkeDelStopRequested = false;
    for (const bke_rel_s* n = list; n != nullptr && !BkeDelStopRequested; n = n->next) {
        // This exit skips the null report, so the dialog gets no closing line. A requested stop
        // leaves through the loop condition instead and does get one, with the count so far.
        if (!markOne(dlg, job, n, all) || gk_app_ending()) return;
        // Lets a click on the button reach FnDeleteDlg between two records; without it the stop
        // flag could not change during the run.
        gk_app_process_pending_events();
    }
    report(dlg, nullptr);
}

void approve(GkWin dlg, bke_del_req_s* job, bke_rel_s* list, bool all) {
    // Here it matters only whether the value is zero, which selects the delete mode further down.
    const int keep = FnGetKeepDel();
    const char* function = all ? "ThrdApprDelete" : "FnApprDelSelected";
    BkeDelStopRequested = false;
    bool allPending = true;
    for (const bke_rel_s* n = list; n != nullptr && !BkeDelStopRequested; n = n->next) {
        auth_sxxx r;
        const int32_t rc = readRecord(n, &r);
        // A record that failed its integrity check passes on to the approval, as it may have been
        // marked for exactly that reason.
        if (rc != 0 && vsqlerr != DBM_AUTK_CHECK_FAILED) {
            if (rc == DBM_RC_NOT_FOUND) continue;
            job->errors = true;
            // A run over selected records traces the failure and ends; a run over all shows it and
            // goes on with the next.
            if (!all) {
                QRXProgTrace("     ", 1, "bkedelete", function, "dbm_read", rc, static_cast<int>(vsqlerr), __FILE__,
                             __LINE__, "Error read rec");
                break;
            }
            storeFailure(function, "dbm_read", rc, true);
            continue;
        }
        // Only records marked in the first step may be deleted. One unmarked record among those
        // selected also keeps menu item 1001 of the main window as it is.
        if (r.deleted[0] != 'D') {
            allPending = false;
            continue;
        }
        // Without right 1404 a user may not approve a delete they marked themselves. The names are
        // compared over eight characters at most.
        if (!zov_right_held(1404) && std::strncmp(r.user_ids[2], zov_user_id(), 8) == 0) {
            char insert[24], text[TPZ_MSG_TEXT_SIZE];
            std::snprintf(insert, sizeof insert, "%8s, %8s", r.own_dest, r.cor_dest);
            FnGetMessage(3654, text, insert);
            QRXDiagLog("bkedelete", function, text, "tpzbke", 46, 46);
            job->errors = true;
            continue;
        }
        // The correspondent deletion request goes out while the record still exists. If it fails,
        // message 3637 is shown and the delete continues; if its user log entry fails, the loop
        // ends before the record is deleted.
        if (bkrec::approved(r)->distribute == 1) {
            const int16_t d = tpz_del_cor(&r);
            if (d != 0) {
                QRXProgTrace("     ", 1, "bkedelete", function, "tpz_del_cor", d, 0, __FILE__, __LINE__,
                             "Error dist del req.");
                FnPopupMsg(TPZ_MSG_ERROR, 3637, nullptr);
            } else if (FnWriteUserLog(146, comma(r).c_str()) != 0) {
                break;
            }
        }
        // Mode 2 is used when QRX_KEEP_DEL is 0. Any other value, including the default 30, stores
        // the first eight characters of the current date in the record and uses mode 1.
        int mode = 2;
        if (keep != 0) {
            char today[16] = {};
            get_gm_date14(today);
            std::snprintf(r.del_date_ext, sizeof r.del_date_ext, "%.8s", today);
            mode = 1;
        }
        const int del = dbm_delete(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), mode);
        if (del == DBM_RC_DELETE_FAILED) continue;
        if (del != 0) {
            storeFailure(function, "dbm_delete", del, all);
            job->errors = true;
            if (!all) break;
            continue;
        }
        const std::string done = slash(r);
        report(dlg, done.c_str());
        if (FnWriteUserLog(136, comma(r).c_str()) != 0 || gk_app_ending()) return;
        gk_app_process_pending_events();
    }
    tpz_detach_q();
    // For selected records only: the item is greyed when no record read was found unmarked. A
    // request without a main window skips this.
    if (!all && allPending && job->main != 0) gk_menu_set_enabled(job->main, 1001, false);
    report(dlg, nullptr);
}

}  // namespace

void FnSetProgressText(GkWin dlg, int kind, const char* text) {
    // Everything is hidden first, and each kind then shows what it needs, so no line of an earlier
    // stage remains.
    gk_vobj_set_visible(ctl(dlg, kTitle), false);
    if (text != nullptr)
        show(dlg, kInfo1, text);
    else
        gk_vobj_set_visible(ctl(dlg, kInfo1), false);
    for (int id : {kInfo2, kComment1, kComment2, kComment3}) gk_vobj_set_visible(ctl(dlg, id), false);
    // Sets the window's title and shows the heading control; kinds that do not call it leave the
    // heading hidden.
    auto titled = [&](const char* window, const char* title) {
        gk_vobj_set_title(dlg, window);
        show(dlg, kTitle, title);
    };
    switch (kind) {
        case BKE_PROGRESS_DIST:
            titled("Distributing BKE records", "Distributing BKE records");
            // Replaces a text given by the caller, as both use the same control.
            show(dlg, kInfo1, "Generating distribution data");
            show(dlg, kInfo2, "Please wait...");
            break;
        // Both dialog handlers compare the button with this exact word before they close on a
        // click, so changing the caption here means changing buttonReads' callers too.
        case BKE_PROGRESS_DIST_END: gk_vobj_set_title(ctl(dlg, kButton), "Cancel"); break;
        case BKE_PROGRESS_PRINT:
        case BKE_PROGRESS_PRINT_END:
            titled("BKE - Print", "Print all BKE records");
            gk_vobj_set_title(ctl(dlg, kButton), kind == BKE_PROGRESS_PRINT ? "Stop" : "Cancel");
            break;
        // The caption stays as it was, so a click during the run can ask for a stop. The heading
        // is the same for all modes; the caller's text names an undelete or approval.
        case BKE_PROGRESS_DELETE: titled("BKE - Delete", "Deleting BKE records from database"); break;
        case BKE_PROGRESS_DELETE_END:
            titled("BKE - Delete", "Deleting BKE records from database");
            gk_vobj_set_title(ctl(dlg, kButton), "Cancel");
            show(dlg, kComment1, "Note, that the status of the record(s) has been set");
            show(dlg, kComment2, "to delete pending. This status has to be approved,");
            show(dlg, kComment3, "before the record(s) is/are physically deleted.");
            break;
        case BKE_PROGRESS_UNDELETE_END:
            titled("BKE - Delete", "Un-deleting BKE records from database");
            gk_vobj_set_title(ctl(dlg, kButton), "Cancel");
            break;
        case BKE_PROGRESS_APPROVE_END:
            titled("BKE - Delete", "Approving pending deletes of BKE records");
            gk_vobj_set_title(ctl(dlg, kButton), "Cancel");
            break;
        default: break;
    }
}

// --- Distribution ---

namespace {
// The dialog's own data slot holds the relationship list, so the job is kept here from creation to
// destruction. Null means there is none, and result events are then ignored.
bke_dist_job_s* distJob = nullptr;

bool buttonReads(GkWin dlg, const char* text) {
    // A caption over 15 characters cannot fit and so would not match.
    char title[16] = {};
    gk_vobj_get_title(ctl(dlg, kButton), title, sizeof title);
    return std::strcmp(title, text) == 0;
}
}  // namespace

void FnDistribute(bke_dist_job_s* job, GkWin dlg) {
    // A relationship that fails is skipped without an event. The dialog notices failures by
    // comparing the number of events with the length of the list.
    for (const bke_rel_s* n = job->list; n != nullptr; n = n->next) {
        auth_sxxx r;
        const int32_t rc = readRecord(n, &r);
        if (rc != 0) {
            char text[48];
            std::snprintf(text, sizeof text, "%d from function FnDistribute", rc);
            FnPLogMessage(4005, 1, label("bkedelete"), label("FnDistribute"), static_cast<short>(rc), 0, text);
            if (rc == DBM_RC_NOT_FOUND) {
                FnPopupMsg(TPZ_MSG_ERROR, 3657, nullptr);
            } else {
                std::snprintf(text, sizeof text, "%d ", rc);
                FnPopupMsg2(TPZ_MSG_ERROR, 4005, text);
            }
            continue;
        }
        // Without an own period in the approved pre-agreement there is nothing valid to send; this
        // goes to the diagnosis log without a message box.
        if (bkrec::approved(r)->ownPeriod == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Error can not distribute %s,%s ; no valid preagreement", r.cor_dest,
                          r.own_dest);
            QRXDiagLog("bkedelete", "ThrdDistibute", text, "tpzbke", 46, 46);
            continue;
        }
        const int16_t d = tpz_dist_bk(&r);
        if (d != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Own destination:%s, Correspondent: %s", r.own_dest, r.cor_dest);
            FnPLogMessage(3201, 1, label("bkedelete"), label("FnDistribute"), d, 0, text);
            continue;
        }
        const std::string done = slash(r);
        report(dlg, done.c_str());
        // Unlike a return, this still detaches the queue and sends the closing event.
        if (FnWriteUserLog(146, comma(r).c_str()) != 0) break;
    }
    tpz_detach_q();
    // The empty text is the end mark; the handler treats it like a null pointer.
    if (!gk_app_ending()) report(dlg, "");
}

long FnDistributeDlg(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19510, false);
            FnSetProgressText(dlg, BKE_PROGRESS_DIST, nullptr);
            gk_set_busy();
            distJob = static_cast<bke_dist_job_s*>(std::calloc(1, sizeof(bke_dist_job_s)));
            if (distJob == nullptr) {
                FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
                FnLogMessage(4002, 1, label("bkedelete"), label("FnDistributeDlg"), 8, 0, nullptr);
                return 0;
            }
            // The list is borrowed: the main window frees it after the modal dialog ends, so the
            // destroy branch frees the job alone.
            distJob->list = reinterpret_cast<bke_rel_s*>(gk_vobj_get_data(dlg));
            distJob->dlg = dlg;
            // Counted before the run starts, because the closing event arrives while FnDistribute
            // is still running and needs the total.
            for (const bke_rel_s* n = distJob->list; n != nullptr; n = n->next) ++distJob->count;
            FnDistribute(distJob, dlg);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_RESULT && distJob != nullptr) {
                const char* text = static_cast<const char*>(ev->userData);
                if (text != nullptr && text[0] != '\0') {
                    ++distJob->distributed;
                    gk_set_busy();
                } else {
                    char line[80];
                    // With five relationships listed and three sent, the line reads "3 record(s)
                    // distributed, errors occured".
                    std::snprintf(line, sizeof line, "%d record(s) distributed%s", distJob->distributed,
                                  distJob->distributed != distJob->count ? ", errors occured" : "");
                    FnSetProgressText(dlg, BKE_PROGRESS_DIST_END, line);
                }
            }
            return 0;
        case GK_E_CONTROL:
            // Clicks before the closing text has set the caption have no effect; the hidden
            // control closes the dialog whatever the caption says.
            if (ev->ctlId == kButton && buttonReads(dlg, "Cancel")) gk_vobj_destroy(dlg);
            if (ev->ctlId == kHidden) gk_vobj_destroy(dlg);
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY:
            std::free(distJob);
            distJob = nullptr;
            return 0;
        default: return 0;
    }
}

// --- Delete, undelete, approve delete ---

int FnGetKeepDel() {
    const char* v = std::getenv("QRX_KEEP_DEL");
    if (v == nullptr || v[0] == '\0') return 30;
    int value = 0;
    // At most three characters are read: "7" gives 7, "045" gives 45, "12a" falls back to 30 and
    // "0" gives 0, which makes approve use delete mode 2.
    for (int i = 0; i < 3 && v[i] != '\0'; ++i) {
        // The cast matters because isdigit is undefined for negative char values other than EOF.
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return 30;
        value = value * 10 + (v[i] - '0');
    }
    return value;
}

// Serves undelete as well, since markOne goes by job->mode. The list stays with the caller, unlike
// in the run over all.
void FnDelSelected(GkWin dlg, bke_del_req_s* job) { mark(dlg, job, job->list, false); }
void FnDeleteAll(GkWin dlg, bke_del_req_s* job) {
    mark(dlg, job, job->list, true);
    BKEFreeRelList(job->list);
    // The main window frees job->list again after the dialog; null keeps it from the nodes
    // released here.
    job->list = nullptr;
}
void FnApprDelSelected(GkWin dlg, bke_del_req_s* job) { approve(dlg, job, job->list, false); }
void FnApprDelAll(GkWin dlg, bke_del_req_s* job) {
    approve(dlg, job, job->list, true);
    BKEFreeRelList(job->list);
    // Cleared for the same later free as in FnDeleteAll.
    job->list = nullptr;
}

long FnDeleteDlg(GkWin dlg, GkEvent* ev) {
    // The job belongs to the main window, which frees it once the modal dialog has returned, so
    // there is no destroy branch here.
    auto* job = reinterpret_cast<bke_del_req_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 19510, false);
            for (int id : {kButton, kHidden, kTitle, kInfo1}) gk_help_set_assoc(ctl(dlg, id), 19510);
            job->dlg = dlg;
            job->count = 0;
            job->errors = false;
            const char* text = job->mode == BKE_DEL_APPROVE  ? "Approving pending deletes of BKE records"
                               : job->mode == BKE_DEL_UNMARK ? "Un-deleting BKE records from database"
                                                             : "Deleting BKE records from database";
            // A given list means the selected relationships; without one, all those of job->lt are
            // read first.
            if (job->list != nullptr) {
                FnSetProgressText(dlg, BKE_PROGRESS_DELETE, text);
                gk_set_busy();
                if (job->mode == BKE_DEL_APPROVE)
                    FnApprDelSelected(dlg, job);
                else
                    FnDelSelected(dlg, job);
            } else {
                bke_rel_holder_s holder{};
                const int32_t rc = RelAllList(&holder, job->lt);
                if (rc == BKE_RC_NO_MEMORY_REL) {
                    // Releases what was collected before memory ran out. job->list is still null
                    // here, so the main window has nothing to free.
                    BKEFreeRelList(holder.first);
                    FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
                    FnLogMessage(4002, 1, label("bkedelete"), label("bke_del"), 8, 0, nullptr);
                    return 0;
                }
                // For marking, the heading already carries this text, so the line below it stays
                // hidden.
                FnSetProgressText(dlg, BKE_PROGRESS_DELETE, job->mode == BKE_DEL_MARK ? nullptr : text);
                gk_set_busy();
                // The "all" runs free the list they were given.
                job->list = holder.first;
                if (job->mode == BKE_DEL_APPROVE)
                    FnApprDelAll(dlg, job);
                else
                    FnDeleteAll(dlg, job);
            }
            gk_set_focus(dlg);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_RESULT) {
                // A non-null pointer stands for one finished relationship; its text is not looked
                // at. Null falls through to the closing line.
                if (ev->userData != nullptr) {
                    ++job->count;
                    gk_set_busy();
                    return 0;
                }
                const char* what = job->mode == BKE_DEL_APPROVE  ? " record(s) del. approved"
                                   : job->mode == BKE_DEL_UNMARK ? " record(s) undeleted"
                                                                 : " record(s) del. pending flag set";
                char line[96];
                // Four records marked with one failure give "4 record(s) del. pending flag set,
                // errors occured".
                std::snprintf(line, sizeof line, "%d%s%s", job->count, what, job->errors ? ", errors occured" : "");
                FnSetProgressText(dlg,
                                  job->mode == BKE_DEL_APPROVE  ? BKE_PROGRESS_APPROVE_END
                                  : job->mode == BKE_DEL_UNMARK ? BKE_PROGRESS_UNDELETE_END
                                                                : BKE_PROGRESS_DELETE_END,
                                  line);
            }
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kButton) {
                // While the run is on, the click sets the flag; the record in hand is finished and
                // the loop ends before the next. After the closing text the same button closes the
                // dialog.
                if (buttonReads(dlg, "Cancel"))
                    gk_vobj_destroy(dlg);
                else
                    BkeDelStopRequested = true;
            } else if (ev->ctlId == kHidden) {
                gk_vobj_destroy(dlg);
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        default: return 0;
    }
}
