// The include dialog and its two mask dialogs on the GUI kit. The dialogs
// come from definition tables in code, as the library has no resource text
// of its own (the program's resources hold its own dialog 102). While one of
// them runs, an event hook in front of the program's help hook hands their
// help requests to them, so that F1 shows the library's help file.
#include "includedlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "helpbind/helpbind.h"

namespace {

// --- Control ids -------------------------------------------------------------

enum : int {
    // kHelp and kCancel carry the same numbers in the three dialogs. Handler depends on this for
    // kHelp, which it answers itself before OnControl is asked, so a dialog with another help id
    // would lose its Help button.
    kSet = 1072, kCancel = 2, kHelp = 1082,
    kCorDest = 1029, kOwnDest = 1030, kCorKma = 1031, kOwnKma = 1032,
    kCond1 = 1049, kCond2 = 1050, kCond3 = 1051, kJoin1 = 1052, kJoin2 = 1053,
    kExchange = 1055, kFrom = 1061, kFromDate = 1019, kAll = 1062, kSend = 1069, kReceive = 1070,
    kOverNext = 1065, kDays = 1067, kDaysSpin = 1076, kDaysLabel = 1068, kOldKeys = 1071,
    kPreag = 1054, kApproved = 1056, kAndLabel = 1059, kUnapproved = 1057, kPreagLabel = 1058, kSpecifyPreag = 1015,
    kUserSearch = 1060, kSpecifyUsers = 1016,
};

// Pre-agreement mask dialog.
enum : int {
    kOk = 1, kUniDir = 1012, kBiDir = 1013, kAuto = 1014, kManual = 1017, kOwnBank = 1018, kCorBank = 1020,
    kViaBke = 1021, kViaPaper = 1022,
};

// User search mask dialog: per row the kind list, the user id edit and the
// join word to the next row.
const int kKindIds[5] = {1011, 1025, 1026, 1027, 1028};
// The index is the row: kKindIds[i] and kUserIds[i] belong together, and kJoinIds[i] links row i
// to row i + 1, hence one fewer. The ids are not consecutive (the fifth edit is 1024, the fourth
// join 1009), so loops must go through these arrays. kUserSearchDef repeats the numbers as
// literals, and a change has to be made in both places.
const int kUserIds[5] = {1000, 1001, 1002, 1003, 1024};
const int kJoinIds[4] = {1004, 1005, 1006, 1009};

// The exchange controls that follow check box 1055.
const int kExchangeControls[] = {kFrom, kFromDate, kAll, kSend, kReceive, kOverNext, kDays, kDaysSpin, kDaysLabel,
                                 kOldKeys};

// Controls that depend on a check box start disabled, and OnInitDialog enables them from the saved
// ticks. The condition lists must stay unsorted, because a position in them is used as the index
// into kConditionNames. The join lists may be sorted, as "and" then lands at 0 and "or" at 1, the
// positions joinPosition returns.
const GkCtlDef kIncludeDef[] = {
    {GK_DEF_DIALOG, 102, {0, 0, 640, 444}, "Bilateral Key Exchange - Include ...", 0, 0},
    {GK_CTL_TEXT, 1100, {16, 12, 420, 30}, "Select all correspondent relationships with", 0, 0},
    {GK_CTL_TEXT, 1101, {150, 38, 270, 56}, "Destination", 0, 0},
    {GK_CTL_TEXT, 1102, {290, 38, 410, 56}, "KMA", 0, 0},
    {GK_CTL_TEXT, 1103, {16, 62, 140, 82}, "Correspondent", 0, 0},
    {GK_CTL_EDIT, kCorDest, {150, 60, 270, 82}, "", 0, 0},
    {GK_CTL_EDIT, kCorKma, {290, 60, 410, 82}, "", 0, 0},
    {GK_CTL_TEXT, 1104, {16, 90, 140, 110}, "Own", 0, 0},
    {GK_CTL_EDIT, kOwnDest, {150, 88, 270, 110}, "", 0, 0},
    {GK_CTL_EDIT, kOwnKma, {290, 88, 410, 110}, "", 0, 0},
    {GK_CTL_DROPLIST, kCond1, {16, 124, 330, 148}, "", 0, 0},
    {GK_CTL_DROPLIST, kJoin1, {340, 124, 420, 148}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, kCond2, {16, 156, 330, 180}, "", 0, 0},
    {GK_CTL_DROPLIST, kJoin2, {340, 156, 420, 180}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, kCond3, {16, 188, 330, 212}, "", 0, 0},
    {GK_CTL_BUTTON, kSet, {520, 12, 624, 40}, "&Set", 0, 0},
    {GK_CTL_BUTTON, kCancel, {520, 48, 624, 76}, "&Cancel", 0, 0},
    {GK_CTL_BUTTON, kHelp, {520, 84, 624, 112}, "&Help", 0, 0},
    {GK_CTL_GROUPBOX, 1105, {8, 224, 632, 332}, "", 0, 0},
    {GK_CTL_CHECKBOX, kExchange, {16, 240, 36, 260}, "", 0, 0},
    {GK_CTL_TEXT, kFrom, {40, 240, 84, 260}, "From", GK_F_DISABLED, 0},
    {GK_CTL_DATE, kFromDate, {88, 238, 200, 262}, "", GK_F_DISABLED, 0},
    {GK_CTL_TEXT, kAll, {208, 240, 236, 260}, "all", GK_F_DISABLED, 0},
    {GK_CTL_CHECKBOX, kSend, {240, 240, 330, 260}, "send and", GK_F_DISABLED, 0},
    {GK_CTL_CHECKBOX, kReceive, {334, 240, 600, 260}, "receive keys to be exchanged", GK_F_DISABLED, 0},
    {GK_CTL_TEXT, kOverNext, {40, 272, 140, 292}, "over the next", GK_F_DISABLED, 0},
    {GK_CTL_EDIT, kDays, {144, 270, 194, 294}, "", GK_F_DISABLED, 0},
    {GK_CTL_VSCROLL, kDaysSpin, {196, 270, 214, 294}, "", GK_F_DISABLED, 0},
    {GK_CTL_TEXT, kDaysLabel, {220, 272, 270, 292}, "days", GK_F_DISABLED, 0},
    {GK_CTL_CHECKBOX, kOldKeys, {40, 302, 440, 324}, "with keys to be exchanged before from-date", GK_F_DISABLED, 0},
    {GK_CTL_GROUPBOX, 1106, {8, 338, 632, 390}, "", 0, 0},
    {GK_CTL_CHECKBOX, kPreag, {16, 356, 36, 376}, "", 0, 0},
    {GK_CTL_CHECKBOX, kApproved, {40, 356, 140, 376}, "Approved", GK_F_DISABLED, 0},
    {GK_CTL_TEXT, kAndLabel, {144, 356, 176, 376}, "and", GK_F_DISABLED, 0},
    {GK_CTL_CHECKBOX, kUnapproved, {180, 356, 300, 376}, "Un-approved", GK_F_DISABLED, 0},
    {GK_CTL_TEXT, kPreagLabel, {304, 356, 440, 376}, "pre-agreements", GK_F_DISABLED, 0},
    {GK_CTL_BUTTON, kSpecifyPreag, {520, 352, 624, 380}, "s&pecify", GK_F_DISABLED, 0},
    {GK_CTL_CHECKBOX, kUserSearch, {16, 404, 200, 426}, "User search", 0, 0},
    {GK_CTL_BUTTON, kSpecifyUsers, {520, 400, 624, 428}, "specif&y", GK_F_DISABLED, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// Each row offers two independent check boxes, so both, one or neither can be ticked. The ids from
// 1100 up are plain labels that no code here looks up, which is why they can recur in the other
// tables.
const GkCtlDef kPreagMaskDef[] = {
    {GK_DEF_DIALOG, 103, {0, 0, 420, 246}, "Pre-agreement mask", 0, 0},
    {GK_CTL_TEXT, 1100, {16, 12, 80, 30}, "Keys", 0, 0},
    {GK_CTL_TEXT, 1101, {16, 42, 80, 62}, "are", 0, 0},
    {GK_CTL_CHECKBOX, kUniDir, {90, 40, 250, 62}, "Uni-directional", 0, 0},
    {GK_CTL_TEXT, 1105, {254, 42, 280, 62}, "or", 0, 0},
    {GK_CTL_CHECKBOX, kBiDir, {284, 40, 410, 62}, "Bi-directional", 0, 0},
    {GK_CTL_TEXT, 1102, {16, 77, 80, 97}, "started", 0, 0},
    {GK_CTL_CHECKBOX, kAuto, {90, 75, 250, 97}, "Automatically", 0, 0},
    {GK_CTL_TEXT, 1106, {254, 77, 280, 97}, "or", 0, 0},
    {GK_CTL_CHECKBOX, kManual, {284, 75, 410, 97}, "Manually", 0, 0},
    {GK_CTL_TEXT, 1103, {16, 112, 80, 132}, "by", 0, 0},
    {GK_CTL_CHECKBOX, kOwnBank, {90, 110, 250, 132}, "Own bank", 0, 0},
    {GK_CTL_TEXT, 1107, {254, 112, 280, 132}, "or", 0, 0},
    {GK_CTL_CHECKBOX, kCorBank, {284, 110, 410, 132}, "Correspondent", 0, 0},
    {GK_CTL_TEXT, 1104, {16, 147, 80, 167}, "via", 0, 0},
    {GK_CTL_CHECKBOX, kViaBke, {90, 145, 250, 167}, "Bilateral key exchange", 0, 0},
    {GK_CTL_TEXT, 1108, {254, 147, 280, 167}, "or", 0, 0},
    {GK_CTL_CHECKBOX, kViaPaper, {284, 145, 410, 167}, "Paper based", 0, 0},
    {GK_CTL_BUTTON, kOk, {16, 200, 116, 228}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kCancel, {150, 200, 250, 228}, "&Cancel", 0, 0},
    {GK_CTL_BUTTON, kHelp, {290, 200, 390, 228}, "&Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// The kind lists are left unsorted because their positions serve as indexes into kKindNames. Each
// join combo sits half a row lower than the row it follows: the first spans 66 to 90, between the
// rows starting at 44 and 88.
const GkCtlDef kUserSearchDef[] = {
    {GK_DEF_DIALOG, 130, {0, 0, 600, 276}, "User search mask", 0, 0},
    {GK_CTL_TEXT, 1100, {16, 12, 400, 30}, "Search for correspondent relationships, where", 0, 0},
    {GK_CTL_DROPLIST, 1011, {16, 44, 270, 68}, "", 0, 0},
    {GK_CTL_TEXT, 1101, {278, 46, 302, 66}, "by", 0, 0},
    {GK_CTL_EDIT, 1000, {306, 44, 420, 68}, "", 0, 0},
    {GK_CTL_COMBO, 1004, {430, 66, 510, 90}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, 1025, {16, 88, 270, 112}, "", 0, 0},
    {GK_CTL_TEXT, 1102, {278, 90, 302, 110}, "by", 0, 0},
    {GK_CTL_EDIT, 1001, {306, 88, 420, 112}, "", 0, 0},
    {GK_CTL_COMBO, 1005, {430, 110, 510, 134}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, 1026, {16, 132, 270, 156}, "", 0, 0},
    {GK_CTL_TEXT, 1103, {278, 134, 302, 154}, "by", 0, 0},
    {GK_CTL_EDIT, 1002, {306, 132, 420, 156}, "", 0, 0},
    {GK_CTL_COMBO, 1006, {430, 154, 510, 178}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, 1027, {16, 176, 270, 200}, "", 0, 0},
    {GK_CTL_TEXT, 1104, {278, 178, 302, 198}, "by", 0, 0},
    {GK_CTL_EDIT, 1003, {306, 176, 420, 200}, "", 0, 0},
    {GK_CTL_COMBO, 1009, {430, 198, 510, 222}, "", GK_F_SORTED, 0},
    {GK_CTL_DROPLIST, 1028, {16, 220, 270, 244}, "", 0, 0},
    {GK_CTL_TEXT, 1105, {278, 222, 302, 242}, "by", 0, 0},
    {GK_CTL_EDIT, 1024, {306, 220, 420, 244}, "", 0, 0},
    {GK_CTL_BUTTON, kOk, {520, 44, 590, 72}, "OK", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kCancel, {520, 80, 590, 108}, "Cancel", 0, 0},
    {GK_CTL_BUTTON, kHelp, {520, 116, 590, 144}, "&Help", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// The kind lists show entry 0 under a name of their own.
const char kNoKindSelected[] = "<no value selected>";

// --- The help hook -----------------------------------------------------------

std::vector<GkWin> openDialogs;
// The hook that was installed when the outermost dialog opened. It must not be taken again for a
// nested mask: it would then be includeHook itself, which would call itself without end.
GkEventHook programHook = nullptr;

// Help asked in one of the library's dialogs goes to the dialog itself;
// everything else to the program's hook.
long includeHook(GkWin win, GkEvent* ev) {
    // The search covers the whole list because a mask runs on top of the include dialog, so two
    // windows can be open at once. Handler then turns the event into ShowHelp.
    if (ev->type == GK_E_HELP && std::find(openDialogs.begin(), openDialogs.end(), win) != openDialogs.end())
        return 1;
    return programHook != nullptr ? programHook(win, ev) : 1;
}

// Position of text in the list of names; -1 when it is not there.
int positionOf(const char* const* names, int count, const std::string& text) {
    // The comparison is exact, including case, so a saved name that differs in any character
    // counts as not found.
    for (int i = 0; i < count; ++i)
        if (text == names[i]) return i;
    return -1;
}

// 0 for exactly "and", 1 for exactly "or", else -1.
int joinPosition(const std::string& word) { return word == "and" ? 0 : word == "or" ? 1 : -1; }

}  // namespace

// --- Common part -------------------------------------------------------------

int BkeslctDialog::DoModal() {
    // Preset to cancel, so a dialog that goes away without passing through EndDialog is not
    // mistaken for a confirmed one.
    result_ = BKESLCT_IDCANCEL;
    // openDialogs is still empty here for the include dialog, as the window is added at
    // GK_E_CREATE. For a mask it already holds the include dialog, so the hook is not installed
    // twice.
    if (openDialogs.empty()) programHook = gk_set_event_hook(includeHook);
    // The call comes back after the modal dialog has ended, so result_ is final below. The
    // object's address travels as the window's data, from which Handler recovers it; the object
    // therefore has to outlive the window.
    const GkWin made = gk_dlg_create_def(GK_MODAL, Definition(), Handler, reinterpret_cast<long>(this));
    // GK_E_DESTROY has taken this window off the list by now. An empty list means that the
    // outermost dialog is gone, or that it could not be made and was never added; either way the
    // program gets its own hook back.
    if (openDialogs.empty()) gk_set_event_hook(programHook);
    return made != 0 ? result_ : BKESLCT_IDCANCEL;
}

// The three dialogs share one help topic. helpPath comes from InitInstance, which leaves it empty
// when the path would exceed 255 characters.
void BkeslctDialog::ShowHelp() const { qrx_KVFX_ShowContext(app_->helpPath.c_str(), kIncludeHelpContext); }

// A dialog with input overrides this and reads its controls first, since EndDialog destroys the
// window and nothing can be read from it afterwards.
void BkeslctDialog::OnOK() { EndDialog(BKESLCT_IDOK); }

void BkeslctDialog::EndDialog(int result) {
    // Stored before the window is destroyed, because DoModal returns this value once the modal
    // loop is over.
    result_ = result;
    gk_vobj_destroy(win_);
}

std::string BkeslctDialog::text(int id) const {
    // Starts as an empty string, so the result is empty if the kit writes nothing. Longer texts
    // are limited by the buffer to 511 characters plus the terminator.
    char buf[512] = "";
    gk_vobj_get_title(ctl(id), buf, sizeof buf);
    return buf;
}

long BkeslctDialog::Handler(GkWin win, GkEvent* ev) {
    auto* self = reinterpret_cast<BkeslctDialog*>(gk_vobj_get_data(win));
    // Without an object there is nobody to pass the event to, so it is ignored.
    if (self == nullptr) return 0;
    switch (ev->type) {
        case GK_E_CREATE:
            // The window is recorded before OnInitDialog runs, because that method already fills
            // and ticks the controls of this window.
            self->win_ = win;
            openDialogs.push_back(win);
            self->OnInitDialog();
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == kHelp) self->ShowHelp();
            else self->OnControl(*ev);
            break;
        case GK_E_HELP: self->ShowHelp(); break;
        // Closing the window by its frame counts as Cancel, so nothing entered is taken over.
        case GK_E_CLOSE: self->EndDialog(BKESLCT_IDCANCEL); break;
        case GK_E_DESTROY:
            // This must happen before DoModal looks at the list again, or the program's hook would
            // not be restored. It also keeps includeHook from matching a window that no longer
            // exists.
            openDialogs.erase(std::remove(openDialogs.begin(), openDialogs.end(), win), openDialogs.end());
            self->win_ = 0;
            break;
        default: break;
    }
    return 0;
}

// --- Pre-agreement mask ----------------------------------------------------

const GkCtlDef* CPreagMaskDlg::Definition() const { return kPreagMaskDef; }

// Each line sets the member and the check box from the same saved value. The dialog works on its
// own copies, so cancelling leaves the application object untouched.
void CPreagMaskDlg::OnInitDialog() {
    tick(kUniDir, uniDir = app_->uniDir);
    tick(kBiDir, biDir = app_->biDir);
    tick(kAuto, automatically = app_->automatically);
    tick(kManual, manually = app_->manually);
    tick(kOwnBank, ownBank = app_->ownBank);
    tick(kCorBank, corBank = app_->corBank);
    tick(kViaBke, viaBke = app_->viaBke);
    tick(kViaPaper, viaPaper = app_->viaPaper);
}

void CPreagMaskDlg::OnControl(const GkEvent& ev) {
    switch (ev.ctlId) {
        case kOk: OnOK(); break;
        case kCancel: EndDialog(BKESLCT_IDCANCEL); break;
        case kUniDir:
        case kBiDir:
        case kAuto:
        case kManual:
        case kOwnBank:
        case kCorBank:
        case kViaBke:
        // The tick is flipped by code on each click. The members are not updated here but read
        // together in OnOK.
        case kViaPaper: toggle(ev.ctlId); break;
        default: break;
    }
}

// Reads the eight ticks while the window still exists; the base method then destroys it.
// OnSpecifyPreag picks the members up after DoModal has returned OK.
void CPreagMaskDlg::OnOK() {
    uniDir = ticked(kUniDir);
    biDir = ticked(kBiDir);
    automatically = ticked(kAuto);
    manually = ticked(kManual);
    ownBank = ticked(kOwnBank);
    corBank = ticked(kCorBank);
    viaBke = ticked(kViaBke);
    viaPaper = ticked(kViaPaper);
    BkeslctDialog::OnOK();
}

// --- User search mask --------------------------------------------------------

CUserSearchMaskDlg::CUserSearchMaskDlg(const CIncludeDialog2App* app) : BkeslctDialog(app) {
    // Just the user ids are copied here. The saved kinds and join words are looked up in
    // OnInitDialog, when there are lists to select them in.
    for (int i = 0; i < 5; ++i) userId_[i] = app->userId[i];
}

const GkCtlDef* CUserSearchMaskDlg::Definition() const { return kUserSearchDef; }

void CUserSearchMaskDlg::OnInitDialog() {
    for (int i = 0; i < 5; ++i) {
        setText(kUserIds[i], userId_[i]);
        GkWin kinds = ctl(kKindIds[i]);
        xvt_list_add(kinds, -1, kNoKindSelected);
        // Starts at 1 because entry 0 was added above under its own label. List position k thus
        // still means kKindNames[k], which TakeDialogValues relies on.
        for (int k = 1; k < CIncludeDialog2App::kKinds; ++k) xvt_list_add(kinds, -1, CIncludeDialog2App::kKindNames[k]);
        select(kKindIds[i], 0);
    }
    for (int i = 0; i < 4; ++i) {
        for (const char* word : CIncludeDialog2App::kJoinWords) xvt_list_add(ctl(kJoinIds[i]), -1, word);
        select(kJoinIds[i], 0);
        const int at = joinPosition(app_->userJoin[i]);
        // An empty or unknown saved word gives -1 and leaves the first entry selected.
        if (at >= 0) select(kJoinIds[i], at);
    }
    for (int i = 0; i < 5; ++i) {
        const int at = positionOf(CIncludeDialog2App::kKindNames, CIncludeDialog2App::kKinds, app_->kindName[i]);
        // Position 0 is already selected and -1 means the saved kind is unknown, so both leave the
        // row at "<no value selected>".
        if (at > 0) select(kKindIds[i], at);
    }
}

void CUserSearchMaskDlg::OnControl(const GkEvent& ev) {
    if (ev.ctlId == kOk) OnOK();
    else if (ev.ctlId == kCancel) EndDialog(BKESLCT_IDCANCEL);
}

void CUserSearchMaskDlg::OnOK() {
    for (int i = 0; i < 5; ++i) {
        // Positions are stored unchecked here; TakeDialogValues brings them into range before
        // using them as indexes.
        kindSel[i] = selection(kKindIds[i]);
        userId_[i] = text(kUserIds[i]);
    }
    for (int i = 0; i < 4; ++i) joinSel[i] = selection(kJoinIds[i]);
    BkeslctDialog::OnOK();
}

// --- Include dialog ----------------------------------------------------------

CIncludeDialog2Dlg::CIncludeDialog2Dlg(const CIncludeDialog2App* app)
    : BkeslctDialog(app),
      fromDateText(app->fromDateText),
      corDestMask(app->corDestMask),
      ownDestMask(app->ownDestMask),
      corKmaMask(app->corKmaMask),
      ownKmaMask(app->ownKmaMask),
      dayCountText("0"),
      fromDate(app->fromDate) {}

const GkCtlDef* CIncludeDialog2Dlg::Definition() const { return kIncludeDef; }

// With toMembers set, the controls are read into the members; otherwise the members are shown in
// the controls. The order of lists fixes the layout of listSel: conditions at 0 to 2, join words
// at 3 and 4, as TakeDialogValues expects.
void CIncludeDialog2Dlg::DoDataExchange(bool toMembers) {
    const int lists[5] = {kCond1, kCond2, kCond3, kJoin1, kJoin2};
    if (toMembers) {
        corDestMask = text(kCorDest);
        ownDestMask = text(kOwnDest);
        corKmaMask = text(kCorKma);
        ownKmaMask = text(kOwnKma);
        for (int i = 0; i < 5; ++i) listSel[i] = selection(lists[i]);
        dayCountText = text(kDays);
        // The picked day, at the time of day the from-date had.
        int day = 0, month = 0, year = 0;
        gk_date_get(ctl(kFromDate), &day, &month, &year);
        struct tm t;
        // Filling t from the old from-date first keeps its hour, minute and second; just the
        // calendar day is replaced below.
        localtime_r(&fromDate, &t);
        t.tm_mday = day;
        // struct tm counts months from 0 and years from 1900: March 2024 becomes tm_mon 2 and
        // tm_year 124. The write direction below adds the same offsets back.
        t.tm_mon = month - 1;
        t.tm_year = year - 1900;
        // Lets mktime work out whether summer time applies on the picked day. Keeping the old
        // date's setting could shift the time by an hour when the two days lie on different sides
        // of a clock change.
        t.tm_isdst = -1;
        const time_t picked = mktime(&t);
        // mktime reports a date it cannot represent as -1; the previous from-date then stays.
        if (picked != static_cast<time_t>(-1)) fromDate = picked;
        return;
    }
    setText(kCorDest, corDestMask);
    setText(kOwnDest, ownDestMask);
    setText(kCorKma, corKmaMask);
    setText(kOwnKma, ownKmaMask);
    for (int i = 0; i < 5; ++i)
        if (listSel[i] >= 0) select(lists[i], listSel[i]);
    setText(kDays, dayCountText);
    struct tm t;
    localtime_r(&fromDate, &t);
    gk_date_set(ctl(kFromDate), t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

// The order matters: the lists are filled before anything is selected in them, defaults are set
// before saved choices replace them, and each group's check box is ticked before the method that
// enables its dependent controls runs.
void CIncludeDialog2Dlg::OnInitDialog() {
    for (int id : {kCond1, kCond2, kCond3})
        for (const char* name : CIncludeDialog2App::kConditionNames) xvt_list_add(ctl(id), -1, name);
    for (int id : {kJoin1, kJoin2})
        for (const char* word : CIncludeDialog2App::kJoinWords) xvt_list_add(ctl(id), -1, word);
    DoDataExchange(false);
    // Gives each list a valid selection, which remains when the saved name or join word is not
    // recognised further down.
    for (int id : {kCond1, kCond2, kCond3, kJoin1, kJoin2}) select(id, 0);

    // Must come before the two pre-agreement boxes: OnApprovedCheck and OnUnapprovedCheck return
    // early while kPreag is not ticked and would not take over their values.
    tick(kPreag, app_->preagOn);
    OnPreagCheck();
    tick(kApproved, app_->approved);
    OnApprovedCheck();
    tick(kUnapproved, app_->unapproved);
    OnUnapprovedCheck();
    tick(kUserSearch, app_->userSearchOn);
    OnUserSearchCheck();
    tick(kExchange, exchangeOn = app_->exchangeOn);
    tick(kSend, send = app_->send);
    tick(kReceive, receive = app_->receive);
    tick(kOldKeys, oldKeys = app_->oldKeys);

    dayCountText = app_->dayCountText;
    // With no saved count the control shows 30 while dayCountText stays empty. OnOK reads the
    // control again, so confirming without a change stores "30".
    setText(kDays, dayCountText.empty() ? "30" : dayCountText);

    const int joins[2] = {kJoin1, kJoin2};
    for (int i = 0; i < 2; ++i) {
        const int at = joinPosition(app_->joinWord[i]);
        if (at >= 0) select(joins[i], at);
    }
    const int conds[3] = {kCond1, kCond2, kCond3};
    for (int i = 0; i < 3; ++i) {
        const int at = CIncludeDialog2App::FindCondition(app_->condName[i]);
        // FindCondition works on the name rather than a stored number. A result of 0 needs no
        // action, as entry 0 is selected already.
        if (at > 0) select(conds[i], at);
    }
    // Comes last to bring the whole exchange group into line with the tick set above.
    OnExchangeCheck();
}

void CIncludeDialog2Dlg::OnControl(const GkEvent& ev) {
    switch (ev.ctlId) {
        case kSet: OnOK(); break;
        case kCancel: EndDialog(BKESLCT_IDCANCEL); break;
        case kSpecifyPreag: OnSpecifyPreag(); break;
        case kSpecifyUsers: OnSpecifyUsers(); break;
        // The box is flipped first, because the check method reads the new state back from the
        // control.
        case kPreag: toggle(kPreag); OnPreagCheck(); break;
        case kUserSearch: toggle(kUserSearch); OnUserSearchCheck(); break;
        case kExchange: toggle(kExchange); OnExchangeCheck(); break;
        case kApproved: toggle(kApproved); OnApprovedCheck(); break;
        case kUnapproved: toggle(kUnapproved); OnUnapprovedCheck(); break;
        case kSend: toggle(kSend); send = ticked(kSend); break;
        case kReceive: toggle(kReceive); receive = ticked(kReceive); break;
        case kOldKeys: toggle(kOldKeys); oldKeys = ticked(kOldKeys); break;
        case kFromDate:
            // Other notifications from the date control are ignored, so fromDateText changes on an
            // actual change of the date.
            if (ev.action == GK_CA_CHANGE) OnFromDateChange();
            break;
        case kDays:
            if (ev.action == GK_CA_CHANGE) OnDaysTyped();
            break;
        case kDaysSpin: OnDaysSpin(ev.action); break;
        default: break;
    }
}

void CIncludeDialog2Dlg::OnOK() {
    // Has to run before the base method, which destroys the controls being read.
    DoDataExchange(true);
    BkeslctDialog::OnOK();
}

void CIncludeDialog2Dlg::OnPreagCheck() {
    preagOn = ticked(kPreag);
    if (preagOn) {
        // The specify button is left out on purpose: switching the group on is not enough for it.
        // The two calls at the end decide it from the approved and un-approved ticks.
        for (int id : {kApproved, kUnapproved, kAndLabel, kPreagLabel}) enable(id, true);
    } else {
        for (int id : {kSpecifyPreag, kApproved, kUnapproved, kAndLabel, kPreagLabel}) enable(id, false);
    }
    OnApprovedCheck();
    OnUnapprovedCheck();
}

// Together with OnUnapprovedCheck this keeps one rule: the specify button is enabled while the
// group is on and at least one of the two boxes is ticked. With the group off it returns before
// touching approved, so the member keeps its value.
void CIncludeDialog2Dlg::OnApprovedCheck() {
    if (!ticked(kPreag)) {
        enable(kSpecifyPreag, false);
        return;
    }
    approved = ticked(kApproved);
    // Unticking this box disables the button just when the other one is clear too. With
    // un-approved still ticked, the button stays as it is.
    if (approved) enable(kSpecifyPreag, true);
    else if (!ticked(kUnapproved)) enable(kSpecifyPreag, false);
}

void CIncludeDialog2Dlg::OnUnapprovedCheck() {
    if (!ticked(kPreag)) {
        enable(kSpecifyPreag, false);
        return;
    }
    // The mirror image of OnApprovedCheck; a change to the enabling rule has to be made in both.
    unapproved = ticked(kUnapproved);
    if (unapproved) enable(kSpecifyPreag, true);
    else if (!ticked(kApproved)) enable(kSpecifyPreag, false);
}

void CIncludeDialog2Dlg::OnUserSearchCheck() {
    userSearchOn = ticked(kUserSearch);
    enable(kSpecifyUsers, userSearchOn);
}

void CIncludeDialog2Dlg::OnExchangeCheck() {
    exchangeOn = ticked(kExchange);
    // The exchange check box itself is not in the list, so the group can be switched on again.
    for (int id : kExchangeControls) enable(id, exchangeOn);
}

// Keeps the date as shown text, apart from the time value fromDate, which is computed when the
// dialog is confirmed. Without a change the text stays the one loaded from the profile.
void CIncludeDialog2Dlg::OnFromDateChange() { fromDateText = text(kFromDate); }

// Up (a negative change of the up-down control) counts up, down counts down;
// both wrap between 0 and 99 and read only the first two characters.
void CIncludeDialog2Dlg::OnDaysSpin(int action) {
    // Page and thumb actions of the scroll control have no meaning for the count and are ignored.
    if (action != GK_CA_LINE_UP && action != GK_CA_LINE_DOWN) return;
    // Two characters keep the number within 99: a typed "120" is read as 12, so one step up shows
    // 13. An empty field reads as 0, from which up gives 1 and down gives 99.
    const std::string shown = text(kDays).substr(0, 2);
    int n = std::atoi(shown.c_str());
    if (action == GK_CA_LINE_DOWN) n = n == 0 ? 99 : n - 1;
    else n = n == 99 ? 0 : n + 1;
    dayCount = n;
    dayCountText = std::to_string(n);
    setText(kDays, dayCountText);
}

// The day count takes digits only: anything else typed is dropped again.
void CIncludeDialog2Dlg::OnDaysTyped() {
    const std::string typed = text(kDays);
    std::string digits;
    for (char c : typed)
        if (c >= '0' && c <= '9') digits += c;
    // For example "3a0" beeps and becomes "30". Text that is already digits is not written back,
    // so a change event caused by the correction ends here.
    if (digits != typed) {
        gk_beep();
        setText(kDays, digits);
    }
}

void CIncludeDialog2Dlg::OnSpecifyPreag() {
    CPreagMaskDlg mask(app_);
    // Cancelling returns before anything is copied, so values confirmed in an earlier run of the
    // mask stay in force.
    if (mask.DoModal() != BKESLCT_IDOK) return;
    viaPaper = mask.viaPaper;
    viaBke = mask.viaBke;
    ownBank = mask.ownBank;
    corBank = mask.corBank;
    manually = mask.manually;
    automatically = mask.automatically;
    uniDir = mask.uniDir;
    biDir = mask.biDir;
    // Tells TakeDialogValues to use the eight values above. They sit in the include dialog until
    // then, so cancelling that dialog discards them as well.
    preagMaskTaken = true;
}

void CIncludeDialog2Dlg::OnSpecifyUsers() {
    // Kept as a member because TakeDialogValues fetches the user ids from this object after both
    // dialogs have closed. Opening the mask again replaces the earlier object and its entries.
    userSearchDlg = std::make_unique<CUserSearchMaskDlg>(app_);
    if (userSearchDlg->DoModal() != BKESLCT_IDOK) {
        // The earlier mask object is gone at this point, so its rows can no longer be used; the
        // application object keeps those from the profile.
        userMaskTaken = false;
        return;
    }
    for (int i = 0; i < 4; ++i) userJoinSel[i] = userSearchDlg->joinSel[i];
    for (int i = 0; i < 5; ++i) userKindSel[i] = userSearchDlg->kindSel[i];
    userSearchOn = true;
    userMaskTaken = true;
}

// --- The application's side ----------------------------------------------------

void CIncludeDialog2App::TakeDialogValues(const CIncludeDialog2Dlg& dlg) {
    corDestMask = dlg.corDestMask;
    ownDestMask = dlg.ownDestMask;
    corKmaMask = dlg.corKmaMask;
    ownKmaMask = dlg.ownKmaMask;
    for (int i = 0; i < 3; ++i) {
        // A list without a selection gives -1, which becomes 0. With 23 conditions the index stays
        // within 0 to 22, so the name lookup below cannot leave the table.
        condIndex[i] = std::clamp(dlg.listSel[i], 0, kConditions - 1);
        condName[i] = kConditionNames[condIndex[i]];
    }
    for (int i = 0; i < 2; ++i) {
        // The join lists follow the three conditions in listSel. Anything but position 1,
        // including no selection, counts as the first join word.
        joinIndex[i] = dlg.listSel[3 + i] == 1 ? 1 : 0;
        joinWord[i] = kJoinWords[joinIndex[i]];
    }
    userSearchOn = dlg.userSearchOn;
    // Rows are replaced when the mask was confirmed; otherwise the kinds, ids and join words
    // loaded from the profile remain and go into the statement.
    if (dlg.userMaskTaken && dlg.userSearchDlg) {
        const std::string ids[5] = {dlg.userSearchDlg->GetUser1(), dlg.userSearchDlg->GetUser2(),
                                    dlg.userSearchDlg->GetUser3(), dlg.userSearchDlg->GetUser4(),
                                    dlg.userSearchDlg->GetUser5()};
        for (int i = 0; i < 5; ++i) {
            kindName[i] = kKindNames[std::clamp(dlg.userKindSel[i], 0, kKinds - 1)];
            userId[i] = ids[i];
        }
        for (int i = 0; i < 4; ++i) userJoin[i] = kJoinWords[dlg.userJoinSel[i] == 1 ? 1 : 0];
    }
    preagOn = dlg.preagOn;
    // Without a confirmed mask the dialog's copies were not filled, so the loaded values are left
    // alone.
    if (dlg.preagMaskTaken) {
        viaPaper = dlg.viaPaper;
        viaBke = dlg.viaBke;
        ownBank = dlg.ownBank;
        corBank = dlg.corBank;
        manually = dlg.manually;
        automatically = dlg.automatically;
        uniDir = dlg.uniDir;
        biDir = dlg.biDir;
    }
    approved = dlg.approved;
    unapproved = dlg.unapproved;
    exchangeOn = dlg.exchangeOn;
    if (exchangeOn) {
        fromDate = dlg.fromDate;
        fromDateText = dlg.fromDateText;
        dayCountText = dlg.dayCountText;
        receive = dlg.receive;
        send = dlg.send;
        oldKeys = dlg.oldKeys;
    } else {
        // Switching the group off clears the date text and the three ticks but leaves fromDate and
        // dayCountText as loaded, so the saved day count is offered again next time.
        fromDateText.clear();
        receive = send = oldKeys = false;
    }
}

int CIncludeDialog2App::StartDialog() {
    // Has to precede the dialog, whose constructor copies the masks and the from-date out of this
    // object.
    LoadProfile();
    CIncludeDialog2Dlg dlg(this);
    includeDialog = &dlg;
    const int result = dlg.DoModal();
    if (result == BKESLCT_IDOK) {
        TakeDialogValues(dlg);
        // Built after the dialog's values are in the fields it is made from, and before
        // SaveProfile, as the statement is one of the saved values.
        statement = BuildIncludeStmt();
        SaveProfile();
        // Set whether or not the profile could be written: the result of SaveProfile is not looked
        // at, and the caller still gets the statement just confirmed.
        if (resultFlag != nullptr) *resultFlag = 1;
    } else {
        // Cancelled: the statement of the saved choices, the flag as it was.
        const unsigned char before = resultFlag != nullptr ? *resultFlag : 0;
        // Reads the profile again and sets the flag to 1 as a side effect, so the value remembered
        // above is put back afterwards.
        RebuildStmt();
        if (resultFlag != nullptr) *resultFlag = before;
    }
    // dlg lives on this stack frame, so the pointer must not outlast the call.
    includeDialog = nullptr;
    return 0;
}
