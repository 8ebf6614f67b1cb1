// The key records of bkemaint's relationships: the key list of the bilateral
// keys dialog (its lines, the views of the six key slots, the buttons), the
// approval of new pre-agreements, the start check, the discontinuation of
// keys, the start of key exchanges and the program's user log.
#pragma once

#include <cstdint>

#include "bkemaint/bkequery.h"
#include "guikit/guikit.h"
#include "keyrec/auth_sxxx.h"
#include "keylines.h"

// Controls of the bilateral keys dialog (105) these functions use.
enum : int {
    BKE_KEY_NEW = 18,      // "New" or "Details"
    BKE_KEY_DISC = 19,     // Discontinue
    BKE_KEY_CHDATE = 20,   // Change date
    BKE_KEY_LIST = 17,
    BKE_KEY_TRN_LIST = 28,
};
// Controls of the approval dialog (110).
enum : int { BKE_APPR_OK = 1, BKE_APPR_CANCEL = 2, BKE_APPR_HELP = 4, BKE_APPR_LIST = 5, BKE_APPR_TEXT = 7 };

// The user event of the progress and result records.
enum : long { BKE_EV_RESULT = 4711 };

// The result of one relationship of an approval (user event 4711).
struct approve_result_s {
    char own_dest[9];
    char cor_dest[9];
    char text[40];
};

// The result of one relationship of a start of key exchanges (user event
// 4711; a null record ends the run).
struct start_stat_s {
    int32_t status;
    int32_t rc;
    char own_dest[9];
    char cor_dest[9];
};
enum : int32_t {
    BKE_START_OK = 0,
    BKE_START_BY_CORR = 2,
    BKE_START_NOT_APPROVED = 3,
    BKE_START_MANUAL = 4,
    BKE_START_DELETED = 5,
    BKE_START_EXCLUDED = 6,
    BKE_START_FAILED = 100,
};

// The key list helpers.
void FnKeyStateText(short state, char* text, int size, const char* validFrom, const char* validTo);
bk_line_s* FnAddKeyLine(GkWin list, bk_line_s* line);
void FnFreeKeyLines();
void FnFreeNodeList(void* first);
bk_line_s* FnFindKeyLine(const char* entry);
// 1 when the node's entry was removed, else 0.
int FnRemoveKeyLine(bk_line_s* node, GkWin list);
int FnShiftKeySlots(bk_work_s* state, GkWin list, int first);
void FnFillTrnList(GkWin dlg, const auth_sxxx* record);
int FnAddTrnLine(GkWin dlg, const char* text, int count);
void FnSetKeyButtons(bk_work_s* state, GkWin dlg, const int32_t* counts);
void FnSetSelKeyButtons(bk_work_s* state, GkWin dlg);
int FnCheckSelDiscontinue(GkWin dlg, bk_work_s* state);
void FnDefaultValidFrom(char* date, bk_work_s* state, int slot);
short fncCheckCorrectKeyState(bk_work_s* state, GkWin dlg);
void FnFillApproveList(GkWin list, const bke_rel_s* first, int count);
// The key line list (for the tests of its helpers): its first node.
bk_line_s* FnKeyLines();

// The record functions.
struct RelationDlgData;
// Adds the key record of a new relationship from the relationship dialog's
// data: 0 or the store's code (reported through fncErrorDatabase).
int FnAddRelationRecord(RelationDlgData* data);
// The pre-agreement of the dialog's data as the record's new one (block,
// new KMAs, new address text, change state bit 0).
void FnFillNewPreag(auth_sxxx& r, const RelationDlgData* data);
// The new pre-agreement becomes the approved one, stamped by the approver.
void FnApprovePreag(auth_sxxx& r);
short FnApprove(GkWin dlg, const bke_rel_s* list);
int FnNeedDistribute(const auth_sxxx* record);
int FnCheckBkeStarter(const auth_sxxx* record);
int fncCheckAndDiscontinue(bk_work_s* state);
// Writes a user-log record of the program; a failure shows 4308, names the
// text in the diagnosis log and ends the program.
short FnWriteUserLog(int kind, const char* text);

// The start of key exchanges for the selected relationships of the main
// window, reporting to dlg; its stop request.
int FnStartBKE(GkWin main, GkWin dlg);
extern bool BkeStopRequested;
// Dialog 107 "Start BKE" (its data the main window).
long FnStartBkeDlg(GkWin dlg, GkEvent* ev);

// Dialog 102: the progress of a distribution, a delete, an undelete or a
// delete approval.
enum : int {
    BKE_PROGRESS_DIST = 1,
    BKE_PROGRESS_DIST_END = 2,
    BKE_PROGRESS_PRINT = 10,
    BKE_PROGRESS_PRINT_END = 12,
    BKE_PROGRESS_DELETE = 40,
    BKE_PROGRESS_DELETE_END = 42,
    BKE_PROGRESS_UNDELETE_END = 22,
    BKE_PROGRESS_APPROVE_END = 32,
};
void FnSetProgressText(GkWin dlg, int kind, const char* text);

// The distribution of the relationships of the dialog's data (a bke_rel_s list).
struct bke_dist_job_s {
    bke_rel_s* list;
    GkWin dlg;
    int32_t distributed;
    int32_t count;
};
long FnDistributeDlg(GkWin dlg, GkEvent* ev);
void FnDistribute(bke_dist_job_s* job, GkWin dlg);

// A delete request of the main window: the selected relationships (null for
// all of the logical terminal), the mode (1 delete, 2 undelete, 3 approve).
enum : int32_t { BKE_DEL_MARK = 1, BKE_DEL_UNMARK = 2, BKE_DEL_APPROVE = 3 };
struct bke_del_req_s {
    bke_rel_s* list;
    GkWin dlg;
    int32_t mode;
    GkWin main;
    char lt[14];
    bool errors;
    int32_t count;
};
long FnDeleteDlg(GkWin dlg, GkEvent* ev);
void FnDelSelected(GkWin dlg, bke_del_req_s* job);
void FnDeleteAll(GkWin dlg, bke_del_req_s* job);
void FnApprDelSelected(GkWin dlg, bke_del_req_s* job);
void FnApprDelAll(GkWin dlg, bke_del_req_s* job);
// QRX_KEEP_DEL: 30 unset, empty or not three digits, else their value.
int FnGetKeepDel();
extern bool BkeDelStopRequested;

// Requests 4716 (approve pre-agreements: dialog 110 for two or more), 4719
// (suspend, re-activate or reset: dialog 113) and 4720 (approve that) of the
// main window; each checks its right again.
void FnApprovePreagRequest(GkWin main);
// The record of the first selected line, or false (message shown).
bool FnReadSelectedRecord(GkWin main, auth_sxxx* r);
// Stamps (the user into userField, none when it is -1) and writes r, read before, unless another
// user wrote it meanwhile (3656 and a refresh): true when written.
bool FnWriteReadRecord(GkWin main, auth_sxxx& r, int userField);

// Commands 1003 (new relationship) and 1008 (open as pre-agreement) and the
// approval of one pre-agreement: the relationship dialog in mode 1, 2 or 4,
// whose closing events 4713, 4714 and 4715 go to FnRelationDlgClosed.
void FnNewRelationRequest(GkWin main, const char* lt);
void FnOpenPreagRequest(GkWin main, const char* lt);
void FnApproveOnePreag(GkWin main, const auth_sxxx& r);
void FnRelationDlgClosed(GkWin main, long id, RelationDlgData* data);
void FnSuspendRequest(GkWin main);
void FnApproveSuspendRequest(GkWin main);
// The request of dialog 110 and its handler.
struct bke_appr_req_s {
    bke_rel_s* list;
    int32_t cancelled;
    int32_t count;
};
long FnApproveDlg(GkWin dlg, GkEvent* ev);
// The request of dialog 113 and its handler.
struct bke_susp_req_s {
    auth_sxxx* record;
    int32_t mode;    // 0 request a change, 1 approve
    int32_t action;  // -1 reset, 0 re-activate, 1 immediate, 2 scheduled suspend
    int32_t cancelled;
};
long FnSuspendDlg(GkWin dlg, GkEvent* ev);

// Dialog 106 "Settings" (its data the main window).
long FnSettingsDlg(GkWin dlg, GkEvent* ev);

// Dialog 104 "Print Options" (its data the program's print options) and the
// commands 1005 (all of the logical terminal lt) and 1010 (the selected).
long FnPrintOptsDlg(GkWin dlg, GkEvent* ev);
void FnOpenPrintOptions(GkWin main, bool all, const char* lt);
