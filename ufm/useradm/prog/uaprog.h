// The user administration program's shared state and its operations: the
// context of the main window, the rights of the administrator, taking and
// releasing a user, and the dialogs of the update, the approval, the
// templates, the details and the password.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"
#include "ufmclnt/ufmclnt.h"
#include "useradm/details.h"
#include "useradm/report.h"
#include "useradm/userdata.h"

// Rights flags of the administrator.
enum : unsigned {
    UA_MAY_APPROVE = 1,   // right 502
    UA_MAY_UPDATE = 2,    // right 501
    UA_MAY_PASSWORD = 4,  // right 505
    UA_MAY_REVOKE = 8,    // right 504
    UA_MAY_OWN = 16,      // right 503: approve a change one saved oneself
};

// Choices of UtHandleUserListBox.
enum : int { UA_CHOOSE_BY_STATUS = 0, UA_CHOOSE_UPDATE = 1, UA_CHOOSE_APPROVE = 2 };

// User events of the main window.
enum : long { UA_EVENT_REFRESH = 5000, UA_EVENT_TERMINATE = 15 };

struct AdminContext {
    GkWin mainWin = 0;
    GkWin listBox = 0;
    GkWin countText = 0;
    GkWin focusWin = 0;
    GkSList* entries = nullptr;
    unsigned rights = 0;
    int saved = 0;
    int rightsChanged = 0;
    int ltChanged = 0;
    char ownUserId[9] = "";
    char templateId[9] = "";
    UserListEntry current{};
    UFMUserData ufm{};
    RightEntry* catalogue = nullptr;
    long catalogueCount = 0;
    bool signedOn = false, connected = false, semaOpen = false, registered = false, terminated = false;
    // The user of the open update or approve dialog and its right lists.
    UserDetailRecord detail{};
    GkSList* available = nullptr;
    GkSList* currentRights = nullptr;
    bool inCurrent[4096] = {};
    RightEntry* detailsRight = nullptr;
    APPLLIST* shadow = nullptr;
    int mtChanged = 0;
    bool ltTyped = false;
    // The choice of the Print Options dialog.
    PrintOptions print{};
};

extern AdminContext ua;

// A catalogue message of msgcatmain (or plug) as text with the inserts.
const char* UaMessage(int number, const char* insert = "", const char* insert2 = "");
const char* UaPlugMessage(int number, const char* insert = "", const char* insert2 = "");

long stUtCheckUserRights(GkWin win);
long UtHandleUserListBox(GkWin win, int choice);
long UtGetSelectedUser(GkWin listBox, GkSList* entries, UserListEntry* entry);
long stUtMenuDelete(GkWin win);
long stUtMenuRevoke(GkWin win);
long stUtMenuPassword(GkWin win);
long UtUserEvent(GkWin win);
int UtCheckSequentialAccess(const char* userId, const char* approver, const char* lastUpdater);
int UtCheckLTSize(const char* lt);
long UtGetRightsForTemplateUserid(const char* templateId, char* lt);
void dspl_crc_message(long code);
// Releases the user taken by the running command (held-by-me flag).
void UaReleaseCurrent();

// Dialog handlers.
long UaUpdateDialog(GkWin dlg, GkEvent* ev);
long UaApproveDialog(GkWin dlg, GkEvent* ev);
long UaTemplateDialog(GkWin dlg, GkEvent* ev);
long UaQueueDetailsDialog(GkWin dlg, GkEvent* ev);
long UaDetailsDialog(GkWin dlg, GkEvent* ev);
long UaPasswordDialog(GkWin dlg, GkEvent* ev);
long UaPrintOptionsDialog(GkWin dlg, GkEvent* ev);

// Print: dialog 116 with (1003) or without (1007, needs a selected user) the overview.
long UtMenuPrint(GkWin win, int overviewAllowed);
// The check boxes of dialog 116 into the options, stored with save.
void stUtReadPrtOptions(GkWin dlg, int save);
// Runs the report to the printer (0) or a file (1): 0, 4 when the file dialog was cancelled, else an error.
long stUtPrint(GkWin dlg, int toFile);
