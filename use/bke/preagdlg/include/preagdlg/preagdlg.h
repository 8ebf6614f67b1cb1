// The relationship and pre-agreement dialog "New Partner Relationship" of the
// bilateral key exchange programs (bkemaint and bkeinmsg), built from its
// definition table, with its three sub-windows: the correspondent and KMA
// address window, the view of the approved pre-agreement and the list of the
// other relationships of the same institutions. The caller fills a
// RelationDlgData, opens the dialog with it and gets it back in the closing
// user event (4713, 4714 or 4715) at its parent window; the dialog writes no
// key record.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"

// The approved pre-agreement of a key record, as the view shows it.
struct PreagBlock {
    char type;            // '0'/'1' bi-directional, '2'/'3' uni-directional
    int16_t ownRenewal;   // months; 0: no approved pre-agreement
    char date[7];         // YYMMDD
    char time[5];         // HHMM
    char automatic;       // 1 automatically
    char technique;       // '1' bilateral key exchange
    char sendMt960;       // 1 add the pre-agreement to the MT 960
    char distribute;      // 1 distribute the keys
    char exclusion;       // 1 excluded, 2 not
    int16_t corRenewal;
    char startDate[9];    // YYYYMMDD or empty
    char endDate[9];
};

enum : int32_t {
    PREAG_MODE_NEW = 1,
    PREAG_MODE_CHANGE = 2,
    PREAG_MODE_APPROVE = 4,
    PREAG_MODE_MASK = 0xFF,
    PREAG_SEARCH_CORR = 0x4000,  // the correspondent search window is open
    PREAG_SEARCH_KMA = 0x8000,   // the KMA address window is open
};
enum : int16_t {
    PREAG_DIR_UNI = 1,
    PREAG_DIR_BI = 2,
    PREAG_KIND_AUTO = 1,
    PREAG_KIND_BY_CORR = 2,
    PREAG_KIND_BY_OWN = 4,
    PREAG_OPT_BKE = 1,
    PREAG_OPT_MT960 = 2,
    PREAG_OPT_DISTRIBUTE = 4,
    PREAG_OPT_EXCLUDE = 8,
    PREAG_FLAG_OWN_KMA = 1,     // the own KMA is given; its first 8 characters may not change
    PREAG_FLAG_ASK_CORR = 2,    // ask when the correspondent is not in the correspondent table
    PREAG_FLAG_DESTS = 4,       // both destinations are given and shown read-only
    PREAG_RESULT_NEW_PAIR = 4,  // a changed pre-agreement got other destinations
};

// The closing events at the parent window (userData: the RelationDlgData).
enum : long { PREAG_EV_NEW = 4713, PREAG_EV_CHANGE = 4714, PREAG_EV_APPROVE = 4715 };

// The dialog's record, one for both programs (allocated by the caller, freed
// by the receiver of the closing event with FnFreeRelationDlgData).
struct RelationDlgData {
    GkWin parent;
    GkWin dialog;         // set while a sub-window is open
    int32_t mode;         // low byte the mode, and the search flags
    char title[64];
    char corDest[9];
    char corKma[12];
    char ownDest[9];
    char ownKma[12];
    char apprCorKma[12];
    char apprOwnKma[12];
    int16_t direction;
    int16_t kind;
    int16_t options;
    char validDate[7];    // YYMMDD
    char validTime[5];    // HHMM
    int16_t ownRenewal;
    int16_t corRenewal;
    char startDate[9];    // YYYYMMDD, empty when not used
    char endDate[9];
    char* kmaAddress;     // heap text of at most 200 characters, or null
    char* corAddress;     // heap text or null
    PreagBlock approvedPreag;
    int16_t approved;
    int16_t dlgFlags;
    int32_t cancelled;
    int16_t result;
};
// The name the correspondent programs use for it.
typedef RelationDlgData preag_parm_s;

// The ids of the dialog and its sub-windows.
enum : int {
    PREAG_DLG_ID = 1220,
    PREAG_ADDR_WIN_ID = 1221,
    PREAG_VIEW_DLG_ID = 1222,
    PREAG_RELCHECK_DLG_ID = 1223,
    PREAG_DLG_ENTRIES = 72,  // the dialog and its controls, without the end entry
};

// Fills table (PREAG_DLG_ENTRIES + 1 entries) with the dialog's definition.
void FnDefPreagDlg(GkCtlDef* table);
// The event handler of the dialog; its application data is the RelationDlgData.
long FnPreagDlgEvent(GkWin win, GkEvent* ev);
// Fills the controls by mode.
void FnInitPreagDlg(GkWin dlg, RelationDlgData* data);
// Opens the dialog modally with data: false when it cannot be made (then no
// closing event comes).
bool FnOpenPreagDlg(RelationDlgData* data);
// Frees the record and its address texts.
void FnFreeRelationDlgData(RelationDlgData* data);

// The checks of Save.
int FnCheckDate(char* year, char* month, char* day);
int FnCheckTime(char* hour, char* minute, char* second);
// 0, 9515 with the failing field's name or 9529 with "Own" or "Correspondent".
int FnCheckRelAddresses(RelationDlgData* data, const char** field, int* control);
int FnCheckPreagSameKma(RelationDlgData* data, GkWin dlg);
void FnEnableRelOK(GkWin dlg, int32_t mode, int16_t dlgFlags, const char* ownKmaRef);
void FnEnablePreagFields(GkWin dlg, bool on);

// The sub-windows.
long FnBicSearchEvent(GkWin win, GkEvent* ev);
bool FnAddrTextKeyFilter(GkWin ctl, int key);
long FnPreagViewEvent(GkWin win, GkEvent* ev);
long FnRelCheckEvent(GkWin win, GkEvent* ev);
struct bke_inst_s;
void FnFillRelList(GkWin list, const bke_inst_s* first, int count);

// The relationship queries and the test/live check the dialog asks (the key
// records of the process's connection); a test may replace them.
struct bke_inst_holder_s;
extern int (*preag_rel_exists)(const char* own, const char* cor);
extern int32_t (*preag_rel_inst_list)(const char* ownBank, const char* corBank, bke_inst_holder_s* holder);
extern int32_t (*preag_check_tt)(const char* ownDest, const char* corDest, const char* ownKma, const char* corKma);
