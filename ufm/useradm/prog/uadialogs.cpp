// The dialogs of the user administration program: the update (103) with its
// two right lists, templates (109) and details (117 queues, 112 queues and
// message types), the approval (104) and the password (114). Every dialog
// works on the program's copy of the user and writes only through the data
// layer when it is saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"
#include "uaprog.h"
#include "ufmclnt/cryptpw.h"
#include "usrclss/mtypes.h"

#include <openssl/crypto.h>

namespace {

// Runs the modal dialogs that change, approve and set the password of one user, each as an event
// handler driven by create, control, close and destroy events. They share the global ua. The
// create event reads the user into ua.detail and marks in ua.inCurrent, parallel to ua.catalogue,
// which rights he holds; clicks change only these marks and the flags in the catalogue's entries.
// The two string lists are rebuilt from the marks whenever they are shown or saved, and only the
// save buttons call the data layer's writing functions. The details dialogs find their right in
// ua.detailsRight, and the template dialog hands its choice back in ua.templateId.
constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "useradm";
char kLtMask[] = "GGGGGGUUUUUU";
char kPasswordMask[] = "xxxxxxxx";
char kEmpty[] = "";

// The default covers UA_STATUS_UNDEFINED as well as values outside the enum, so the result is
// never null.
const char* statusText(int status) {
    switch (status) {
        case UA_STATUS_APPROVED: return "Approved";
        case UA_STATUS_UPDATED: return "Updated";
        case UA_STATUS_DELETE: return "Marked for deletion";
        case UA_STATUS_ADDED: return "Added";
        default: return "Not defined";
    }
}

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

void setText(GkWin dlg, int id, const char* text) { gk_vobj_set_title(ctl(dlg, id), text); }

// Walks the rights list read by readUser, so the answer is about the stored rights and not about
// moves made in the dialog since.
bool held(int16_t right) {
    for (const UserRightNode* n = ua.detail.rights; n; n = n->next)
        if (n->right == right) return true;
    return false;
}

// The two string lists from the catalogue in right order, by ua.inCurrent.
void buildLists() {
    // Destroying the lists leaves the right entries alone: each line's data is only a pointer into
    // ua.catalogue. Pointers to the old lists are invalid after this, so callers fetch
    // ua.available and ua.currentRights anew.
    xvt_slist_destroy(ua.available);
    xvt_slist_destroy(ua.currentRights);
    ua.available = xvt_slist_create();
    ua.currentRights = xvt_slist_create();
    // Each catalogue entry lands in exactly one of the two lists. The entry's address travels as a
    // long, which moveSelected and selectedRight cast back to RightEntry.
    for (long i = 0; i < ua.catalogueCount; ++i)
        xvt_slist_add_at_elt(ua.inCurrent[i] ? ua.currentRights : ua.available, nullptr, ua.catalogue[i].text,
                             reinterpret_cast<long>(&ua.catalogue[i]));
}

// Refills a list box but keeps its scroll position: the top line is read before the clear and set
// again once the new lines are in.
void showList(GkWin list, GkSList* lines) {
    long top = GetListboxTopPosition(list);
    xvt_list_clear(list);
    if (xvt_slist_count(lines) > 0) xvt_list_add(list, -1, lines);
    SetListboxTopPosition(list, top);
    // Moving the first visible line must not select it.
    gk_list_set_sel(list, -1, false);
}

void showLists(GkWin dlg) {
    buildLists();
    showList(ctl(dlg, 14), ua.available);
    showList(ctl(dlg, 15), ua.currentRights);
}

// The position of an entry in the catalogue, which is also its index in ua.inCurrent: for the
// address of ua.catalogue[3] the result is 3. It is valid only for pointers into the catalogue, as
// the lists' data are.
long indexOf(const RightEntry* r) { return static_cast<long>(r - ua.catalogue); }

// The rights of the user read into the catalogue's entries (stUtFillSlists).
long fillSlists(const char* userId) {
    // The catalogue outlives a dialog, so every entry is first cleared of the edits, queue lists
    // and selections of the user handled before. Without this they would show up for, or be saved
    // to, the next user.
    for (long i = 0; i < ua.catalogueCount; ++i) {
        RightEntry& r = ua.catalogue[i];
        r.isNew = held(r.right) ? 0 : 1;
        r.queuesChanged = r.msgTypesChanged = r.readOnly = 0;
        xvt_slist_destroy(r.editedQueues);
        r.editedQueues = nullptr;
        xvt_slist_destroy(r.userQueues);
        r.userQueues = nullptr;
        if (r.applList) FreeSelections(r.applList);
        ua.inCurrent[i] = !r.isNew;
        // Queue lists are read only for rights the user holds and whose kind has details; for the
        // others userQueues stays null.
        if (ua.inCurrent[i] && (r.kind == UA_KIND_QUEUES || r.kind == UA_KIND_MSGTYPES)) {
            r.userQueues = xvt_slist_create();
            SqlAddUserQueueList(r.right, userId, r.userQueues);
        }
    }
    // Checks the opposite direction: a right of the user that the catalogue lacks would appear in
    // neither list. The function then returns 8, and both callers block saving or approving.
    for (const UserRightNode* n = ua.detail.rights; n; n = n->next) {
        bool found = false;
        for (long i = 0; i < ua.catalogueCount && !found; ++i) found = ua.catalogue[i].right == n->right;
        if (!found) {
            QRXLog(kComponent, 8, 0, nullptr, 0, QRX_LOG_TRACE, 1, kModule, "stUtFillSlists", "", __FILE__, __LINE__,
                   "No element found");
            return UA_RC_ERROR;
        }
    }
    return 0;
}

// Moves the selected lines of from (true: the available list), or the line
// double-clicked (line 0 or more), to the other list.
void moveSelected(GkWin dlg, bool fromAvailable, int clicked = -1) {
    GkWin list = ctl(dlg, fromAvailable ? 14 : 15);
    GkSList* lines = fromAvailable ? ua.available : ua.currentRights;
    for (int i = 0; i < gk_list_count(list); ++i) {
        if (clicked >= 0 ? i != clicked : !gk_list_is_sel(list, i)) continue;
        long data = 0;
        xvt_slist_get_elt(lines, i, &data);
        auto* r = reinterpret_cast<RightEntry*>(data);
        if (!r) continue;
        // Only the mark changes inside the loop. The string list and the list box keep their lines
        // until showLists, so index i means the same line in both throughout.
        ua.inCurrent[indexOf(r)] = fromAvailable;
        // A move in either direction drops the change flags, so details edited before the move are
        // no longer marked for writing.
        r->queuesChanged = r->msgTypesChanged = 0;
        ua.rightsChanged = 1;
    }
    showLists(dlg);
    // The refilled list has no selected line, so there is no right whose details could be opened.
    gk_vobj_set_enabled(ctl(dlg, 18), false);
}

// The right of the one selected line of a list box (UtGetRightStructure).
RightEntry* selectedRight(GkWin list, GkSList* lines) {
    // Null unless exactly one line is selected. Callers pass the result on unchecked or test it
    // first, as openDetails accepts null.
    int line = gk_list_get_first_sel(list);
    if (line < 0 || gk_list_get_sel_count(list) != 1) return nullptr;
    long data = 0;
    xvt_slist_get_elt(lines, line, &data);
    if (!data) QRXProgTrace(kComponent, 1, kModule, "UtGetRightStructure", "", 8, 0, __FILE__, __LINE__,
                            "No right was selected");
    return reinterpret_cast<RightEntry*>(data);
}

void openDetails(RightEntry* r, bool readOnly) {
    if (!r) return;
    r->readOnly = readOnly ? 1 : 0;
    // Must be set before the dialog is created, because both details handlers read ua.detailsRight
    // at the start of every event, the create event included.
    ua.detailsRight = r;
    // Kind 1 opens dialog 117 and kind 2 dialog 112. A plain right gives 0, for which nothing is
    // opened.
    int id = r->kind == UA_KIND_QUEUES ? 117 : r->kind == UA_KIND_MSGTYPES ? 112 : 0;
    if (id && !gk_dlg_create_res(GK_MODAL, id, id == 117 ? UaQueueDetailsDialog : UaDetailsDialog, 0))
        gk_dm_error("Can't open dialog");
}

// Reads the user into ua.detail and fills the common fields of dialogs 103 and 104.
long readUser(GkWin dlg, int idUser, int idName) {
    // The rights block has to be freed before the memset, which would otherwise wipe the only
    // pointer to it.
    FreeUserRights(&ua.detail);
    std::memset(&ua.detail, 0, sizeof ua.detail);
    std::snprintf(ua.detail.userId, sizeof ua.detail.userId, "%s", ua.current.userId);
    setText(dlg, idUser, ua.current.userId);
    char name[50] = "";
    stAsyGetUserName(ua.current.userId, name);
    setText(dlg, idName, name);
    long rc = SqlGetUserRecord(&ua.detail);
    // Codes 13 to 16 report a check value that does not match. The message is shown here, but the
    // code is still returned, and both callers go on with the data.
    if (rc >= UA_RC_USER_CRC && rc <= UA_RC_MSGTYPE_CRC) dspl_crc_message(rc);
    return rc;
}

void showInfo(GkWin dlg, int updBy, int updDate, int apprBy, int apprDate, int status) {
    setText(dlg, updBy, ua.detail.updateBy);
    setText(dlg, updDate, ua.detail.updateDate);
    setText(dlg, apprBy, ua.detail.approveBy);
    setText(dlg, apprDate, ua.detail.approveDate);
    setText(dlg, status, statusText(ua.detail.status));
}

// Resets ua.focusWin before the window goes, so it does not point to a destroyed dialog.
void closeDialog(GkWin dlg) {
    ua.focusWin = ua.mainWin;
    gk_vobj_destroy(dlg);
}

std::string ltField(GkWin dlg) {
    char text[40] = "";
    gk_vobj_get_title(ctl(dlg, 10), text, sizeof text);
    return text;
}

}  // namespace

// Marks the template's rights in ua.inCurrent and prepares their details as pending edits; nothing
// is written to the database. If the rights of a named template cannot be read, it returns before
// touching the catalogue. A later failure for one right does not stop the loop: the last error is
// returned and the other rights are still set.
long UtGetRightsForTemplateUserid(const char* templateId, char* lt) {
    lt[0] = '\0';
    std::string t = templateId;
    bool none = t == "*none*", all = t == "*all*", allI = t == "*all+i*";
    UserRightNode* rights = nullptr;
    long count = 0;
    // The three starred names are not users, so no rights are read and lt stays empty, which makes
    // the update dialog keep the LT already in its field.
    if (!none && !all && !allI) {
        long rc = SqlGetUserRights(templateId, &rights, &count);
        if (rc != 0) return rc;
        SqlGetTemplateUserLT(templateId, lt);
    }
    long result = 0;
    for (long i = 0; i < ua.catalogueCount; ++i) {
        RightEntry& r = ua.catalogue[i];
        bool inTemplate = all || allI;
        // For *all* and *all+i* the value starts true and the rights list is null; for *none* it
        // starts false and stays so.
        for (const UserRightNode* n = rights; n; n = n->next) inTemplate = inTemplate || n->right == r.right;
        ua.inCurrent[i] = inTemplate;
        r.queuesChanged = r.msgTypesChanged = 0;
        bool details = r.kind == UA_KIND_QUEUES || r.kind == UA_KIND_MSGTYPES;
        if (!inTemplate) {
            // A message-type right outside the template is deselected and still flagged as
            // changed, so that the cleared selection counts as an edit to be saved.
            if (r.kind == UA_KIND_MSGTYPES) {
                if (r.applList) DeselectAllMTs(r.applList);
                r.msgTypesChanged = 1;
            }
            continue;
        }
        if (details) {
            // The edited list is replaced, not extended, so queues picked earlier in the details
            // dialog do not mix with those of the template.
            xvt_slist_destroy(r.editedQueues);
            r.editedQueues = xvt_slist_create();
            if (all || allI) {
                for (int q = 0; q < xvt_slist_count(r.rightQueues); ++q)
                    xvt_slist_add_sorted(r.editedQueues, xvt_slist_get_elt(r.rightQueues, q, nullptr), 0, true, true);
            } else {
                SqlAddUserQueueList(r.right, templateId, r.editedQueues);
            }
            r.queuesChanged = 1;
        }
        if (r.kind == UA_KIND_MSGTYPES) {
            long rc = 0;
            if (all) {
                rc = UtSelectAllMTDetails(&r);
            } else if (allI) {
                rc = UtSelectAllMTDetailsI(&r);
            } else {
                // The application list is loaded once per right and then reused, so selections
                // left from before are freed ahead of reading the template's.
                if (!r.applList) rc = QueryAllMT(&r.applList);
                if (rc == 0 && r.applList) {
                    FreeSelections(r.applList);
                    rc = UtGetSelectedMsgTypes(templateId, r.applList);
                }
            }
            if (rc != 0) result = rc;
            r.msgTypesChanged = 1;
        }
    }
    std::free(rights);
    return result;
}

// The choice is returned through ua.templateId. It is emptied at creation and filled only by
// button 1, so after Cancel or closing the window the caller finds it empty.
long UaTemplateDialog(GkWin dlg, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        ua.templateId[0] = '\0';
        if (SqlFillTemplateList(ctl(dlg, 4), ua.current.userId) != 0) gk_dm_error("Can not fill user listbox");
        gk_set_focus(ctl(dlg, 4));
    } else if (ev->type == GK_E_CONTROL && ev->ctlId == 1) {
        GkWin list = ctl(dlg, 4);
        int line = gk_list_get_first_sel(list);
        if (line < 0) {
            gk_dm_error("No user is selected");
            return 0;
        }
        char text[16] = "";
        if (!gk_list_get_elt(list, line, text, sizeof text)) {
            gk_dm_error("Can not retrieve string of user");
            return 0;
        }
        // Cut to 8 characters, the length of a user id; the longest special entry, *all+i*, has 7
        // and fits.
        std::snprintf(ua.templateId, sizeof ua.templateId, "%.8s", text);
        gk_vobj_destroy(dlg);
    } else if ((ev->type == GK_E_CONTROL && ev->ctlId == 2) || ev->type == GK_E_CLOSE) {
        gk_vobj_destroy(dlg);
    } else if (ev->type == GK_E_CONTROL && ev->ctlId == 3) {
        qrx_KVFX_DisplayTopic(dlg, ev);
    }
    return 0;
}

// Creation loads the user and resets the change flags, the controls edit the marks and the LT, and
// button 1 writes everything in one call. ua.saved becomes 1 only when that call returns 0.
long UaUpdateDialog(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            ua.focusWin = dlg;
            gk_help_set_assoc(dlg, 9010, true);
            gk_vobj_set_enabled(ctl(dlg, 18), false);
            long rc = readUser(dlg, 6, 8);
            // SQL code 100 is accepted because a user without a row can be given his first rights
            // here. A check value mismatch is accepted too; any other code disables the save
            // button.
            bool ok = rc == 0 || rc == RDX_SQL_NOT_FOUND || (rc >= UA_RC_USER_CRC && rc <= UA_RC_MSGTYPE_CRC);
            if (!ok) {
                gk_dm_error("Unexpected system error");
                gk_vobj_set_enabled(ctl(dlg, 1), false);
            }
            if (FillEntryFieldSelectBox(ctl(dlg, 10)) != 0) gk_dm_error("Unexpected system error");
            showInfo(dlg, 23, 28, 24, 29, 26);
            if (ok && fillSlists(ua.detail.userId) != 0) {
                gk_dm_error("Can't fill list box");
                gk_vobj_set_enabled(ctl(dlg, 1), false);
            }
            showLists(dlg);
            InitEntryField(ctl(dlg, 10), kLtMask, ua.detail.lt);
            gk_set_focus(ctl(dlg, 10));
            // Cleared after the fields are filled, so that a change event raised by the filling
            // itself would not count as the administrator's edit.
            ua.rightsChanged = ua.ltChanged = 0;
            ua.ltTyped = false;
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case 1: {
                    std::string lt = ltField(dlg);
                    // The length is tested again at saving, since the test on leaving the field
                    // runs only once after typing and does not force a correction.
                    if (!UtCheckLTSize(lt.c_str())) {
                        gk_set_focus(ctl(dlg, 10));
                        return 0;
                    }
                    std::snprintf(ua.detail.lt, sizeof ua.detail.lt, "%s", lt.c_str());
                    // Brings the lists in line with ua.inCurrent before they are passed on: the
                    // current rights are the ones to keep or add, the available ones those to
                    // remove.
                    buildLists();
                    if (SqlUpdateUserRecord(&ua.detail, ua.ownUserId, ua.currentRights, ua.available) == 0)
                        ua.saved = 1;
                    else
                        gk_dm_error("Unable to save user record!");
                    closeDialog(dlg);
                    return 0;
                }
                case 2:
                    // The question comes only when something was changed. Any answer other than 0,
                    // the first button, keeps the dialog open.
                    if ((ua.rightsChanged || ua.ltChanged) &&
                        qrx_xvt_dm_post_ask("Yes", "No", nullptr, "Throw away changes") != 0)
                        return 0;
                    closeDialog(dlg);
                    return 0;
                case 3: {
                    // The template dialog is modal, so ua.templateId already holds the outcome
                    // when this call returns.
                    gk_dlg_create_res(GK_MODAL, 109, UaTemplateDialog, 0);
                    if (!ua.templateId[0]) return 0;
                    char lt[13] = "";
                    if (UtGetRightsForTemplateUserid(ua.templateId, lt) != 0) {
                        std::string text = std::string("Can't retrieve data for: ") + ua.templateId;
                        gk_dm_error(text.c_str());
                    }
                    if (lt[0]) gk_vobj_set_title(ctl(dlg, 10), lt);
                    // Set even after an error, because the template may have replaced part of the
                    // marks and edits by then.
                    ua.rightsChanged = 1;
                    showLists(dlg);
                    gk_vobj_set_enabled(ctl(dlg, 18), false);
                    return 0;
                }
                case 4:
                    qrx_KVFX_DisplayTopic(dlg, ev);
                    return 0;
                case 10:
                    // A change only notes that something was typed; the length is not tested until
                    // the focus leaves, as a half-typed LT would fail on every key.
                    if (ev->action == GK_CA_CHANGE) {
                        long position = 0;
                        EntryFieldCheckProc(ctl(dlg, 10), &position);
                        ua.ltChanged = 1;
                        ua.ltTyped = true;
                    } else if (ev->action == GK_CA_FOCUS_OUT && ua.ltTyped) {
                        // Cleared before the test, so an LT of wrong length pulls the focus back
                        // once and leaving again without typing is not held up.
                        ua.ltTyped = false;
                        if (!UtCheckLTSize(ltField(dlg).c_str())) gk_set_focus(ctl(dlg, 10));
                    }
                    return 0;
                case 14:
                    if (ev->action == GK_CA_DBLCLICK) {
                        moveSelected(dlg, true, ev->position);
                    } else {
                        // A selection exists in only one of the two lists at a time. Details
                        // belong to rights the user already has in the right-hand list, so a click
                        // here also disables button 18.
                        gk_list_set_sel(ctl(dlg, 15), -1, false);
                        gk_vobj_set_enabled(ctl(dlg, 18), false);
                    }
                    return 0;
                case 15:
                    if (ev->action == GK_CA_DBLCLICK) {
                        moveSelected(dlg, false, ev->position);
                    } else {
                        gk_list_set_sel(ctl(dlg, 14), -1, false);
                        RightEntry* r = selectedRight(ctl(dlg, 15), ua.currentRights);
                        // Enabled only for a single selected right that has queues or message
                        // types; with several lines selected selectedRight returns null.
                        gk_vobj_set_enabled(ctl(dlg, 18), r && r->kind != UA_KIND_PLAIN);
                    }
                    return 0;
                case 17:
                case 19:
                    moveSelected(dlg, ev->ctlId == 17);
                    gk_set_focus(ctl(dlg, 1));
                    return 0;
                case 18:
                    openDetails(selectedRight(ctl(dlg, 15), ua.currentRights), false);
                    ua.focusWin = dlg;
                    return 0;
                default:
                    return 0;
            }
        case GK_E_CLOSE:
            closeDialog(dlg);
            return 0;
        case GK_E_DESTROY:
            // Releases what InitEntryField set up at creation. It is done on destroy, so it
            // happens on whichever way the dialog was left.
            FreeEntryField(ctl(dlg, 10));
            ua.focusWin = ua.mainWin;
            return 0;
        default:
            return 0;
    }
}

// The second administrator's view: rights and details are shown but cannot be edited, and button 1
// approves.
long UaApproveDialog(GkWin dlg, GkEvent* ev) {
    // Static because it is set by the create event and tested in later control events, which are
    // separate calls of this handler.
    static bool readable = false;
    switch (ev->type) {
        case GK_E_CREATE: {
            ua.focusWin = dlg;
            gk_help_set_assoc(dlg, 9030, true);
            gk_vobj_set_enabled(ctl(dlg, 12), false);
            long rc = readUser(dlg, 5, 7);
            // Unlike the update, a user without a row is refused here: code 100 is not accepted
            // and the dialog closes at once.
            readable = rc == 0 || (rc >= UA_RC_USER_CRC && rc <= UA_RC_MSGTYPE_CRC);
            if (!readable) {
                gk_dm_error(rc == RDX_SQL_NOT_FOUND && ua.detail.status == UA_STATUS_UNDEFINED
                                ? "You can't approve user record"
                                : "Unexpected system error");
                closeDialog(dlg);
                return 0;
            }
            setText(dlg, 9, ua.detail.lt);
            showInfo(dlg, 15, 23, 16, 24, 18);
            if (fillSlists(ua.detail.userId) != 0) readable = false;
            buildLists();
            showList(ctl(dlg, 11), ua.currentRights);
            return 0;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 1 && readable) {
                // SqlApproveUserRecord leaves the check of the approver to its caller, so this has
                // to come first. It compares with the last updater read at creation, and a refusal
                // keeps the dialog open.
                if (!UtCheckSequentialAccess(ua.detail.userId, ua.ownUserId, ua.detail.updateBy)) return 0;
                // Besides real errors, status 0 or 4 gives result 4 with nothing written; this too
                // ends in the message branch and leaves the dialog open.
                if (SqlApproveUserRecord(ua.detail.userId, ua.ownUserId, ua.detail.status) == 0) {
                    ua.saved = 1;
                    closeDialog(dlg);
                } else {
                    gk_dm_error(QRXLogGetLastMsg(1));
                }
            } else if (ev->ctlId == 2) {
                closeDialog(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            } else if (ev->ctlId == 11) {
                RightEntry* r = selectedRight(ctl(dlg, 11), ua.currentRights);
                gk_vobj_set_enabled(ctl(dlg, 12), r && r->kind != UA_KIND_PLAIN);
            } else if (ev->ctlId == 12) {
                openDetails(selectedRight(ctl(dlg, 11), ua.currentRights), true);
                ua.focusWin = dlg;
            }
            return 0;
        case GK_E_CLOSE:
            closeDialog(dlg);
            return 0;
        case GK_E_DESTROY:
            ua.focusWin = ua.mainWin;
            return 0;
        default:
            return 0;
    }
}

// The choice lives only in the list box until button 1 copies it into the right by DetSaveQueues.
// Cancel and close therefore just destroy the window and have nothing to undo.
long UaQueueDetailsDialog(GkWin dlg, GkEvent* ev) {
    RightEntry* r = ua.detailsRight;
    GkWin list = ctl(dlg, UA_QDET_QUEUES);
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 9014, true);
            DetSetQueueListBox(list, r);
            // Read-only mode disables OK and the two select-all buttons, and the focus goes to
            // Cancel because button 1 cannot take it.
            for (int id : {1, 7, 8}) gk_vobj_set_enabled(ctl(dlg, id), !r->readOnly);
            gk_set_focus(ctl(dlg, r->readOnly ? 2 : 1));
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == 1) {
                r->queuesChanged = 1;
                if (DetSaveQueues(list, r) != 0) gk_dm_error("Unable to build list of selecetd Queues");
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            } else if (ev->ctlId == 7) {
                DetSelectAllQueues(list);
            } else if (ev->ctlId == 8) {
                DetDeselectAllQueues(list);
            } else if (ev->ctlId == UA_QDET_QUEUES && r->readOnly) {
                DetSetQueueListBox(list, r);  // a read-only list undoes the click
            }
            return 0;
        case GK_E_CLOSE:
            gk_vobj_destroy(dlg);
            return 0;
        default:
            return 0;
    }
}

// Message-type changes go straight into the right's application list with each click, so that
// switching the application or category keeps them. Cancel therefore has to copy the selections
// back from ua.shadow, while the queues stay in their list box until OK.
long UaDetailsDialog(GkWin dlg, GkEvent* ev) {
    RightEntry* r = ua.detailsRight;
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 9016, true);
            ua.mtChanged = 0;
            ua.shadow = nullptr;
            long rc = DetSetQueueListBox(ctl(dlg, UA_DET_QUEUES), r);
            if (rc == 0) rc = DetInitMsgTypes(r, ua.detail.userId);
            if (rc == 0) rc = DetSetMsgTypes(dlg, r);
            // The copy is taken after DetInitMsgTypes has put the selections to show into the
            // list, since this is the state Cancel must bring back. The first step that fails
            // skips the rest.
            if (rc == 0) rc = MakeShadowList(r->applList, &ua.shadow);
            if (rc != 0) {
                gk_dm_error("Unable to initialize dialog");
                gk_vobj_destroy(dlg);
                return 0;
            }
            if (r->readOnly) {
                // The braces turn the enum constant into an int, because a braced list in a range
                // loop needs elements of one type.
                for (int id : {1, 3, 4, int{UA_DET_FILTER}}) gk_vobj_set_enabled(ctl(dlg, id), false);
                gk_set_focus(ctl(dlg, 2));
            }
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case 1:
                    r->queuesChanged = 1;
                    if (DetSaveQueues(ctl(dlg, UA_DET_QUEUES), r) != 0)
                        gk_dm_error("Unable to build list of selecetd Queues");
                    // Queues are flagged on every OK, the message types only if an action on them
                    // succeeded, so an untouched selection is not written again.
                    if (ua.mtChanged) r->msgTypesChanged = 1;
                    gk_vobj_destroy(dlg);
                    return 0;
                case 2:
                    CopyShadowSelections(ua.shadow, r->applList);
                    gk_vobj_destroy(dlg);
                    return 0;
                case 3:
                    if (DetSelectAll(dlg, r) == 0) ua.mtChanged = 1;
                    return 0;
                case 4:
                    if (DetDeselectAll(dlg, r) == 0) ua.mtChanged = 1;
                    return 0;
                case 5:
                    qrx_KVFX_DisplayTopic(dlg, ev);
                    return 0;
                case UA_DET_QUEUES:
                    if (r->readOnly) DetSetQueueListBox(ctl(dlg, UA_DET_QUEUES), r);
                    return 0;
                case UA_DET_APPLS:
                    // Applications and categories react in read-only mode too, since they only
                    // choose which message types are shown.
                    DetSyncApplChange(dlg, r);
                    return 0;
                case UA_DET_CATS:
                    DetSyncCatChange(dlg, r);
                    return 0;
                case UA_DET_MTYPES:
                    if (r->readOnly) {
                        // Fills the box again from the stored selections, which undoes the click.
                        DetFillMTListBox(dlg, r->curCat);
                    } else if (DetSaveMsgTypes(dlg, r) == 0) {
                        ua.mtChanged = 1;
                    }
                    return 0;
                case UA_DET_FILTER:
                    // The order matters: a filter that DetCheckFilter rejects, such as one too
                    // long (result 20), must not reach DetSetFilterMsgTypes and does not count as
                    // a change.
                    if (ev->action == GK_CA_CHANGE && !r->readOnly && DetCheckFilter(dlg) == 0 &&
                        DetSetFilterMsgTypes(dlg, r) == 0)
                        ua.mtChanged = 1;
                    return 0;
                case UA_DET_APPLY: {
                    GkWin box = ctl(dlg, UA_DET_APPLY);
                    // The handler flips the check mark itself, and does it before DetSaveFilter,
                    // which is handed only the dialog and the right and so has to find the new
                    // state in the box.
                    gk_ctl_set_checked(box, !gk_ctl_is_checked(box));
                    long rc = DetSaveFilter(dlg, r);
                    if (rc == 0) {
                        ua.mtChanged = 1;
                    } else {
                        char text[64];
                        std::snprintf(text, sizeof text, "DetSaveFilter returned rc = <%ld>", rc);
                        QRXProgTrace(kComponent, 1, kModule, "UaDetailsDialog", "DetSaveFilter",
                                     static_cast<int>(rc), 0, __FILE__, __LINE__, text);
                    }
                    return 0;
                }
                default:
                    return 0;
            }
        case GK_E_CLOSE:
            CopyShadowSelections(ua.shadow, r->applList);
            gk_vobj_destroy(dlg);
            return 0;
        case GK_E_DESTROY:
            // The selections hang on the nodes of the shadow list, so they go before the list
            // itself. The pointer is then reset, so that no later event uses freed memory.
            FreeSelections(ua.shadow);
            FreeShadowList(ua.shadow);
            ua.shadow = nullptr;
            return 0;
        default:
            return 0;
    }
}

namespace {

// Empties both fields and sets them up again, at creation and after two entries that did not pass
// the check. With both empty there is nothing to save, so button 1 is disabled.
void passwordFields(GkWin dlg) {
    for (int id : {10, 13}) {
        InitEntryField(ctl(dlg, id), kPasswordMask, kEmpty);
        SetPasswordStyle(ctl(dlg, id));
    }
    gk_set_focus(ctl(dlg, 10));
    gk_vobj_set_enabled(ctl(dlg, 1), false);
}

// Saves the password of the open dialog: 0 or 8.
long dp_pb_PSW_SAVE(GkWin dlg) {
    std::string first = PSWGetEntry(ctl(dlg, 10)), second = PSWGetEntry(ctl(dlg, 13));
    long result = 0;
    // When the two entries do not pass the check, both are emptied and nothing is computed or
    // stored; the administrator has to type both again.
    if (!CheckPSWEntryfields(first.data(), second.data())) {
        const char* text = UaMessage(310);
        QRXLog(kComponent, 8, 0, nullptr, 310, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, "dp_pb_PSW_SAVE", "",
               __FILE__, __LINE__, nullptr);
        gk_dm_error(text);
        passwordFields(dlg);
        result = UA_RC_ERROR;
    } else {
        // The whole 16-byte digest is stored, never one cut at a zero byte.
        unsigned char digest[UFM_DIGEST_LENGTH];
        int rc = CryptZibolPasswordDigest(ua.current.userId, first.c_str(), digest);
        // The digest is passed on only if it was computed, as the second call is skipped after an
        // error. Its length goes along explicitly because a digest may contain zero bytes.
        if (rc != UFM_PW_OK || SqlStorePasswordKey(ua.current.userId, digest, sizeof digest) != 0) {
            QRXLog(kComponent, 8, 0, nullptr, 311, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule,
                   "dp_pb_PSW_SAVE", "", __FILE__, __LINE__, nullptr, ua.current.userId);
            gk_dm_error(QRXLogGetLastMsg(1));
            result = UA_RC_ERROR;
        } else {
            QRXLog(kComponent, 0, 0, "msgcatplug", 316, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule,
                   "dp_pb_PSW_SAVE", "", __FILE__, __LINE__, nullptr, ua.current.userId, "NULL");
            // Must stay between the two log calls: QRXLogGetLastMsg returns the latest message,
            // and after the next QRXLog that would be 312 instead of 316.
            userlog(84, "useradm", "SetPassword", ua.ownUserId, QRXLogGetLastMsg(1));
            QRXLog(kComponent, 0, 0, nullptr, 312, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule,
                   "dp_pb_PSW_SAVE", "", __FILE__, __LINE__, nullptr, ua.current.userId);
        }
        // Done inside this block because the digest goes out of scope at its end. OPENSSL_cleanse
        // is used since a plain memset on memory not read again may be optimized away.
        OPENSSL_cleanse(digest, sizeof digest);
    }
    // Reached on success and failure alike, as no branch returns early; a new return above would
    // leave the two plain-text copies in memory.
    OPENSSL_cleanse(first.data(), first.size());
    OPENSSL_cleanse(second.data(), second.size());
    return result;
}

}  // namespace

long UaPasswordDialog(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            ua.focusWin = dlg;
            gk_help_set_assoc(dlg, 9040, true);
            setText(dlg, 5, ua.current.userId);
            char name[50] = "";
            stAsyGetUserName(ua.current.userId, name);
            setText(dlg, 7, name);
            passwordFields(dlg);
            ua.saved = 0;
            return 0;
        }
        case GK_E_CONTROL:
            if ((ev->ctlId == 10 || ev->ctlId == 13) && ev->action == GK_CA_CHANGE) {
                PSWFieldCheckProc(ctl(dlg, ev->ctlId));
                // Saving needs at least one character in both fields; whether they match is tested
                // only when button 1 is pressed.
                gk_vobj_set_enabled(ctl(dlg, 1), PSWGetEntry(ctl(dlg, 10))[0] && PSWGetEntry(ctl(dlg, 13))[0]);
            } else if (ev->ctlId == 1) {
                if (dp_pb_PSW_SAVE(dlg) == 0) {
                    ua.saved = 1;
                    gk_vobj_destroy(dlg);
                } else {
                    // After a failure the button stays disabled until the next change in a field
                    // evaluates both entries again.
                    gk_vobj_set_enabled(ctl(dlg, 1), false);
                }
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            return 0;
        case GK_E_CLOSE:
            gk_vobj_destroy(dlg);
            return 0;
        case GK_E_DESTROY:
            FreeEntryField(ctl(dlg, 10));
            FreeEntryField(ctl(dlg, 13));
            ua.focusWin = ua.mainWin;
            return 0;
        default:
            return 0;
    }
}
