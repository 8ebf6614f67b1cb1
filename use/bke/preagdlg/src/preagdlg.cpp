// The dialog "New Partner Relationship": its definition table, the filling of
// its controls by mode, the rules of its fields, radio buttons and check
// boxes, and the checks of Save. The key record is written by the caller.
#include "preagdlg/preagdlg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "bkemaint/bkequery.h"
#include "bkutilty/fields.h"
#include "corrlkup/corrlkup.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "helpbind/helpbind.h"
#include "preagintern.h"

// Save and FnEnableRelOK ask through this pointer; a result other than 0 means that the pair of
// destinations already has a relationship.
int (*preag_rel_exists)(const char* own, const char* cor) = RelExists;
// Save goes on only when this returns 0; another result shows message 3653 and leaves the dialog
// open.
int32_t (*preag_check_tt)(const char*, const char*, const char*, const char*) = fCheckTTDest;

namespace {

const char kSource[] = "preagdlg";

// Control ids.
enum : int {
    // Some of these ids are used in arithmetic and must stay in a row: the radio pairs 17/18 and
    // 19/20, the start date 50 to 52 and the end date 53 to 55. The valid-from date is not in a
    // row (year 32, month 31, day 34), so the code names its fields one by one.
    kSave = 1, kCancel = 2, kCorDestText = 3, kOwnDestText = 4, kCorKmaText = 5, kOwnKmaText = 6, kFind = 7,
    kAddress = 8, kBy = 16, kUni = 17, kBi = 18, kOwnBank = 19, kCorrespondent = 20, kAuto = 21, kBke = 24,
    kMt960 = 25, kDistribute = 26, kDateLabel = 27, kOwnMonths = 29, kTimeLabel = 30, kMonth = 31, kYear = 32,
    kOwnRenewal = 33, kDay = 34, kHour = 35, kMinute = 36, kSecond = 37, kOwnSpin = 38, kHelp = 40,
    kViewApproved = 41, kCorDest = 42, kOwnDest = 43, kCorKma = 44, kOwnKma = 45, kDateText = 46, kTimeText = 47,
    kOwnRenewalText = 48, kStatus = 49, kStartYear = 50, kStartMonth = 51, kStartDay = 52, kEndYear = 53,
    kEndMonth = 54, kEndDay = 55, kUseStart = 56, kUseEnd = 57, kCorRenewal = 58, kList = 59, kCorLabel = 60,
    kCorMonths = 61, kStartText = 62, kEndText = 63, kOwnLabel = 67, kCorSpin = 68, kCorRenewalText = 71,
    kStartLabel = 65, kEndLabel = 66, kExclude = 1141,
};

// Several edit fields share their place with a read-only text, such as kCorDest with kCorDestText,
// and the init functions show one of the two. kOwnRenewalText also covers the place of the
// "months" label, which is why initApprove hides that label together with the edit field.
const GkCtlDef kDefinition[PREAG_DLG_ENTRIES + 1] = {
    {GK_DEF_DIALOG, PREAG_DLG_ID, {202, 106, 977, 801}, "New Partner Relationship", 0, 0},
    {GK_CTL_GROUPBOX, 13, {16, 12, 760, 157}, "", 0, 0},
    {GK_CTL_TEXT, 9, {40, 76, 180, 93}, "Correspondent", 0, 0},
    {GK_CTL_TEXT, 10, {40, 112, 160, 129}, "Own", 0, 0},
    {GK_CTL_TEXT, 11, {200, 36, 336, 53}, "Destination", 0, 0},
    {GK_CTL_TEXT, 12, {472, 36, 632, 53}, "KMA", 0, 0},
    {GK_CTL_EDIT, kCorDest, {200, 69, 336, 97}, "", 0, 0},
    {GK_CTL_TEXT, kCorDestText, {200, 72, 336, 88}, "", 0, 0},
    {GK_CTL_BUTTON, kFind, {344, 72, 432, 94}, "Find", 0, 0},
    {GK_CTL_EDIT, kCorKma, {472, 69, 632, 97}, "", 0, 0},
    {GK_CTL_TEXT, kCorKmaText, {472, 72, 632, 88}, "", 0, 0},
    {GK_CTL_BUTTON, kAddress, {640, 72, 744, 94}, "Address", 0, 0},
    {GK_CTL_EDIT, kOwnDest, {200, 106, 336, 134}, "", 0, 0},
    {GK_CTL_TEXT, kOwnDestText, {200, 108, 336, 124}, "", 0, 0},
    {GK_CTL_EDIT, kOwnKma, {472, 106, 632, 134}, "", 0, 0},
    {GK_CTL_TEXT, kOwnKmaText, {472, 108, 632, 124}, "", 0, 0},
    {GK_CTL_GROUPBOX, 22, {16, 169, 760, 314}, "", 0, 0},
    {GK_CTL_TEXT, 64, {40, 195, 512, 212}, "List existing relationships with same institution", 0, 0},
    {GK_CTL_BUTTON, kList, {632, 193, 736, 215}, "List", 0, 0},
    {GK_CTL_CHECKBOX, kUseStart, {40, 225, 328, 248}, "Use record start date", 0, 0},
    {GK_CTL_CHECKBOX, kUseEnd, {408, 225, 696, 248}, "Use record end date", 0, 0},
    {GK_CTL_TEXT, kStartLabel, {40, 269, 200, 288}, "Record Start Date:", 0, 0},
    {GK_CTL_TEXT, kEndLabel, {408, 269, 562, 288}, "Record End Date:", 0, 0},
    {GK_CTL_EDIT, kStartYear, {208, 265, 280, 292}, "", 0, 0},
    {GK_CTL_EDIT, kStartMonth, {288, 265, 328, 292}, "", 0, 0},
    {GK_CTL_EDIT, kStartDay, {336, 265, 376, 292}, "", 0, 0},
    {GK_CTL_EDIT, kEndYear, {568, 265, 640, 292}, "", 0, 0},
    {GK_CTL_EDIT, kEndMonth, {648, 265, 688, 292}, "", 0, 0},
    {GK_CTL_EDIT, kEndDay, {696, 265, 736, 292}, "", 0, 0},
    {GK_CTL_TEXT, kStartText, {212, 269, 380, 288}, "", 0, 0},
    {GK_CTL_TEXT, kEndText, {568, 269, 736, 288}, "", 0, 0},
    {GK_CTL_GROUPBOX, 23, {16, 326, 312, 493}, "", 0, 0},
    {GK_CTL_TEXT, 14, {40, 345, 128, 361}, "Key is", 0, 0},
    {GK_CTL_RADIO, kUni, {128, 345, 290, 363}, "Uni-directional", 0, 0},
    {GK_CTL_RADIO, kBi, {128, 367, 290, 385}, "Bi-directional", 0, 0},
    {GK_CTL_TEXT, 1116, {40, 399, 120, 416}, "started", 0, 0},
    {GK_CTL_CHECKBOX, kAuto, {128, 399, 290, 418}, "Automatically", 0, 0},
    {GK_CTL_TEXT, kBy, {40, 432, 120, 449}, "by", 0, 0},
    {GK_CTL_RADIO, kOwnBank, {128, 432, 290, 451}, "Own bank", 0, 0},
    {GK_CTL_RADIO, kCorrespondent, {128, 454, 290, 473}, "Correspondent", 0, 0},
    {GK_CTL_GROUPBOX, 39, {328, 326, 760, 493}, "", 0, 0},
    {GK_CTL_CHECKBOX, kBke, {352, 348, 696, 367}, "Bilateral key exchange", 0, 0},
    {GK_CTL_CHECKBOX, kMt960, {352, 379, 696, 398}, "Add pre-agreement to MT 960", 0, 0},
    {GK_CTL_CHECKBOX, kDistribute, {352, 408, 696, 426}, "Distribute keys", 0, 0},
    {GK_CTL_CHECKBOX, kExclude, {352, 437, 696, 455}, "Exclude relationship", 0, 0},
    {GK_CTL_TEXT, kStatus, {352, 467, 696, 486}, "", 0, 0},
    {GK_CTL_GROUPBOX, 70, {16, 505, 312, 621}, "Key is valid from", 0, 0},
    {GK_CTL_TEXT, kDateLabel, {40, 546, 96, 563}, "Date:", 0, 0},
    {GK_CTL_EDIT, kYear, {112, 539, 184, 567}, "", 0, 0},
    {GK_CTL_EDIT, kMonth, {192, 539, 232, 567}, "", 0, 0},
    {GK_CTL_EDIT, kDay, {240, 539, 280, 567}, "", 0, 0},
    {GK_CTL_TEXT, kTimeLabel, {40, 583, 96, 599}, "Time:", 0, 0},
    {GK_CTL_EDIT, kHour, {144, 576, 184, 604}, "", 0, 0},
    {GK_CTL_EDIT, kMinute, {194, 576, 234, 604}, "", 0, 0},
    {GK_CTL_EDIT, kSecond, {240, 576, 280, 604}, "", 0, 0},
    {GK_CTL_TEXT, kDateText, {40, 546, 280, 563}, "", 0, 0},
    {GK_CTL_TEXT, kTimeText, {40, 579, 280, 596}, "", 0, 0},
    {GK_CTL_GROUPBOX, 69, {328, 505, 760, 621}, "Renewal period", 0, 0},
    {GK_CTL_TEXT, kOwnLabel, {352, 546, 480, 563}, "Own:", 0, 0},
    {GK_CTL_EDIT, kOwnRenewal, {504, 539, 544, 567}, "", 0, 0},
    {GK_CTL_VSCROLL, kOwnSpin, {544, 539, 564, 567}, "", 0, 0},
    {GK_CTL_TEXT, kOwnMonths, {572, 546, 650, 563}, "months", 0, 0},
    {GK_CTL_TEXT, kCorLabel, {352, 583, 480, 599}, "Correspondent:", 0, 0},
    {GK_CTL_EDIT, kCorRenewal, {504, 576, 544, 604}, "", 0, 0},
    {GK_CTL_VSCROLL, kCorSpin, {544, 576, 564, 604}, "", 0, 0},
    {GK_CTL_TEXT, kCorMonths, {572, 583, 650, 599}, "months", 0, 0},
    {GK_CTL_TEXT, kOwnRenewalText, {514, 546, 628, 563}, "", 0, 0},
    {GK_CTL_TEXT, kCorRenewalText, {514, 583, 628, 599}, "", 0, 0},
    {GK_CTL_BUTTON, kSave, {16, 637, 112, 669}, "Save", GK_F_DEFAULT, 0},
    {GK_CTL_BUTTON, kCancel, {136, 637, 232, 669}, "Cancel", 0, 0},
    {GK_CTL_BUTTON, kHelp, {256, 637, 352, 669}, "Help", 0, 0},
    {GK_CTL_BUTTON, kViewApproved, {616, 637, 756, 669}, "View approved", 0, 0},
    {GK_DEF_END, 0, {}, "", 0, 0},
};

// The edit fields, and those of them that take digits only.
const int kEdits[] = {kCorDest, kOwnDest, kCorKma, kOwnKma, kYear, kMonth, kDay, kHour, kMinute, kSecond,
                      kStartYear, kStartMonth, kStartDay, kEndYear, kEndMonth, kEndDay, kOwnRenewal, kCorRenewal};
// fieldChanged checks these fields at each change. An empty text passes there, so that a field can
// be cleared while typing; FnCheckDate and FnCheckTime refuse it at Save.
const int kDigitFields[] = {kMonth, kYear, kDay, kHour, kMinute, kSecond, kStartYear, kStartMonth,
                            kStartDay, kEndYear, kEndMonth, kEndDay};
// The choices that initApprove locks. A new radio button or check box belongs here too, or it
// would look changeable in approve mode.
const int kBoxes[] = {kUni, kBi, kOwnBank, kCorrespondent, kAuto, kBke, kMt960, kDistribute, kExclude,
                      kUseStart, kUseEnd};

// The open dialog: its record and the last valid text of each edit field.
RelationDlgData* openData = nullptr;
// A field without an entry is ignored by fieldChanged, so the entries also decide from when on a
// field is checked. The map is shared by the whole process and therefore serves one open dialog at
// a time.
std::map<int, std::string> lastValid;
// Set while the dialog itself changes a field, so that the change is not
// checked again.
bool settingField = false;

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

// Code that sets an edit field goes through here and not through the kit directly: the flag keeps
// fieldChanged from checking the new text, and the entry in lastValid makes it the text that a
// later refused input falls back to.
void setField(GkWin dlg, int id, const std::string& text) {
    settingField = true;
    gk_vobj_set_title(ctl(dlg, id), text.c_str());
    settingField = false;
    lastValid[id] = text;
}

void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(ctl(dlg, id), on); }
void show(GkWin dlg, int id, bool on) { gk_vobj_set_visible(ctl(dlg, id), on); }
void check(GkWin dlg, int id, bool on) { gk_ctl_set_checked(ctl(dlg, id), on); }
bool checked(GkWin dlg, int id) { return gk_ctl_is_checked(ctl(dlg, id)); }

// Checks one button and clears its partner. The group is worked out from the ids: for
// kCorrespondent (20) first is kOwnBank (19) and the group is 19 and 20.
void radio(GkWin dlg, int id) {
    const int first = id == kUni || id == kBi ? kUni : kOwnBank;
    const GkWin group[] = {ctl(dlg, first), ctl(dlg, first + 1)};
    gk_ctl_check_radio(ctl(dlg, id), group, 2);
}

int mode(const RelationDlgData* data) { return data->mode & PREAG_MODE_MASK; }

// Clears the whole field first and copies at most size - 1 characters, so the result is terminated
// and a longer text is cut: nine characters into corDest[9] leave eight. size must be at least 1.
void copy(char* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// The renewal rows of the two sides.
void ownRow(GkWin dlg, bool on) {
    for (int id : {kOwnRenewal, kOwnSpin, kOwnLabel, kOwnMonths}) enable(dlg, id, on);
}
void corRow(GkWin dlg, bool on) {
    for (int id : {kCorRenewal, kCorLabel, kCorMonths, kCorSpin}) enable(dlg, id, on);
}

// Gives the year (0), month (1) or day (2) of the current date in UTC, not in local time. No other
// value of which may be passed.
std::string todayPart(int which) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    if (which == 0) std::snprintf(text, sizeof text, "%04d", tm.tm_year + 1900);
    if (which == 1) std::snprintf(text, sizeof text, "%02d", tm.tm_mon + 1);
    if (which == 2) std::snprintf(text, sizeof text, "%02d", tm.tm_mday);
    return text;
}

// The year, month and day fields of a date: the valid-from date (32, 31,
// 34) or a record date (three ids in a row).
void dateFields(GkWin dlg, int yearId, const char* yyyymmdd) {
    const std::string d = yyyymmdd;
    // A text that is not exactly eight characters long counts as no date, and the fields then show
    // today. "20240315" gives 2024, 03 and 15; initNew passes an empty text on purpose to get
    // today's date.
    const bool stored = d.size() == 8;
    // Only the valid-from date needs its month and day by name; for the record dates they are the
    // next two ids, such as 51 and 52 after kStartYear (50).
    const int monthId = yearId == kYear ? kMonth : yearId + 1, dayId = yearId == kYear ? kDay : yearId + 2;
    setField(dlg, yearId, stored ? d.substr(0, 4) : todayPart(0));
    setField(dlg, monthId, stored ? d.substr(4, 2) : todayPart(1));
    setField(dlg, dayId, stored ? d.substr(6, 2) : todayPart(2));
}

std::string shownDate(const char* yyyymmdd) {
    // A date that is not used stays an empty text in approve mode; "20240315" becomes
    // "2024-03-15".
    if (std::strlen(yyyymmdd) != 8) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%4.4s-%2.2s-%2.2s", yyyymmdd, yyyymmdd + 4, yyyymmdd + 6);
    return text;
}

std::string months(int n) {
    char text[24];
    std::snprintf(text, sizeof text, "%d months", n);
    return text;
}

void showTopic(GkWin win, long topic) {
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = win;
    ev.helpTopic = topic;
    qrx_KVFX_DisplayTopic(win, &ev);
}

// Used for the help association as well as for the Help button, so both open the same topic.
// Whatever is neither new nor approve counts as change.
long dialogTopic(const RelationDlgData* data) {
    return mode(data) == PREAG_MODE_NEW ? 6800 : mode(data) == PREAG_MODE_APPROVE ? 6900 : 7000;
}

// The dialog and its buttons get the topic of the mode, the fields and choices a topic of their
// own. Controls of one date share one topic, so the help is the same wherever the cursor stands in
// it.
void FnSetPreagHelp(GkWin dlg, const RelationDlgData* data) {
    const long topic = dialogTopic(data);
    gk_help_set_assoc(dlg, topic);
    for (int id : {kFind, kAddress, kHelp, kSave, kCancel, kViewApproved}) gk_help_set_assoc(ctl(dlg, id), topic);
    const struct {
        int id;
        long topic;
    } topics[] = {{kCorDest, 1401},   {kOwnDest, 1402},   {kOwnKma, 1403},     {kCorKma, 1400},    {kUseStart, 4014},
                  {kStartYear, 4014}, {kStartMonth, 4014}, {kStartDay, 4014},  {kStartLabel, 4014}, {kUseEnd, 4017},
                  {kEndYear, 4017},   {kEndMonth, 4017},  {kEndDay, 4017},     {kEndLabel, 4017},  {kList, 5020},
                  {kUni, 1501},       {kBi, 1502},        {kAuto, 1406},       {kOwnBank, 1408},   {kCorrespondent, 1407},
                  {kBke, 1409},       {kMt960, 1410},     {kDistribute, 1411}, {kExclude, 1414},   {kYear, 4001},
                  {kMonth, 4001},     {kDay, 4001},       {kHour, 4001},       {kMinute, 4001},    {kSecond, 4001},
                  {kOwnSpin, 1100}};
    for (const auto& t : topics) gk_help_set_assoc(ctl(dlg, t.id), t.topic);
}

// The radio buttons, check boxes and renewal fields of a stored relationship.
void storedChoices(GkWin dlg, const RelationDlgData* data) {
    // A uni-directional key is shown as started by the own bank, with that choice locked, and both
    // sides have a renewal period of their own. In the bi-directional case only the side that
    // starts the exchange has an open renewal row.
    if (data->direction == PREAG_DIR_UNI) {
        radio(dlg, kUni);
        radio(dlg, kOwnBank);
        enable(dlg, kOwnBank, false);
        enable(dlg, kCorrespondent, false);
        setField(dlg, kOwnRenewal, std::to_string(data->ownRenewal));
        setField(dlg, kCorRenewal, std::to_string(data->corRenewal));
    } else {
        radio(dlg, kBi);
        if (data->kind & PREAG_KIND_BY_CORR) radio(dlg, kCorrespondent);
        // If kind held both bits, this later line would win, in agreement with own below, which
        // looks at the same bit.
        if (data->kind & PREAG_KIND_BY_OWN) radio(dlg, kOwnBank);
        const bool own = (data->kind & PREAG_KIND_BY_OWN) != 0;
        ownRow(dlg, own);
        corRow(dlg, !own);
        setField(dlg, kOwnRenewal, std::to_string(data->ownRenewal));
        // Both fields get ownRenewal here, because save stores the single period of a
        // bi-directional key there whichever side starts it. The operator therefore sees the same
        // number after switching the side.
        setField(dlg, kCorRenewal, std::to_string(data->ownRenewal));
    }
    check(dlg, kAuto, data->kind & PREAG_KIND_AUTO);
    check(dlg, kBke, data->options & PREAG_OPT_BKE);
    check(dlg, kMt960, data->options & PREAG_OPT_MT960);
    check(dlg, kDistribute, data->options & PREAG_OPT_DISTRIBUTE);
    check(dlg, kExclude, data->options & PREAG_OPT_EXCLUDE);
}

// Shared by change and approve mode. It fills the edit fields even for approve mode, where
// initApprove hides them afterwards and shows texts in their place.
void storedValues(GkWin dlg, RelationDlgData* data) {
    setField(dlg, kCorDest, data->corDest);
    setField(dlg, kOwnDest, data->ownDest);
    setField(dlg, kCorKma, data->corKma);
    setField(dlg, kOwnKma, data->ownKma);
    // A two-digit year below 50 lies in this century.
    const std::string d = data->validDate, t = data->validTime;
    // "490101" is shown as the year 2049 and "500101" as 1950. A date that is not six characters
    // long leaves the three fields as they are.
    if (d.size() == 6) {
        const int yy = std::atoi(d.substr(0, 2).c_str());
        setField(dlg, kYear, std::to_string(yy < 50 ? 2000 + yy : 1900 + yy));
        setField(dlg, kMonth, d.substr(2, 2));
        setField(dlg, kDay, d.substr(4, 2));
    }
    // The record keeps hours and minutes only, so "0930" is shown as 09, 30 and the fixed second
    // 00. A missing part leaves its field empty, and Save then asks for a valid time.
    setField(dlg, kHour, t.size() >= 2 ? t.substr(0, 2) : "");
    setField(dlg, kMinute, t.size() >= 4 ? t.substr(2, 2) : "");
    setField(dlg, kSecond, "00");
    for (int which : {0, 1}) {
        const char* date = which == 0 ? data->startDate : data->endDate;
        const bool used = std::strlen(date) == 8;
        // The fields of an unused date are filled with today's date although they are disabled, so
        // the operator finds a usable date as soon as the box is ticked.
        dateFields(dlg, which == 0 ? kStartYear : kEndYear, date);
        check(dlg, which == 0 ? kUseStart : kUseEnd, used);
        const int first = which == 0 ? kStartYear : kEndYear;
        for (int id = first; id < first + 3; ++id) enable(dlg, id, used);
        enable(dlg, which == 0 ? kStartLabel : kEndLabel, used);
    }
    gk_vobj_set_title(ctl(dlg, kStatus), data->approved ? "Pre-agreement approved" : "Pre-agreement not approved");
    show(dlg, kViewApproved, data->approvedPreag.ownRenewal != 0);
}

// Dialog flag 4: the destinations shown read-only.
void givenDestinations(GkWin dlg, const RelationDlgData* data) {
    // The edit fields are only hidden. Whoever needs the destinations has to know which control
    // counts: corDestination, ownDestination and FnEnableRelOK read the texts when this flag is
    // set.
    show(dlg, kOwnDest, false);
    show(dlg, kCorDest, false);
    // The edit fields keep the destinations too, for the checks that read them.
    setField(dlg, kOwnDest, data->ownDest);
    setField(dlg, kCorDest, data->corDest);
    gk_vobj_set_title(ctl(dlg, kOwnDestText), data->ownDest);
    gk_vobj_set_title(ctl(dlg, kCorDestText), data->corDest);
    show(dlg, kOwnDestText, true);
    show(dlg, kCorDestText, true);
}

// Sets the defaults twice, in the controls and in the record. Both must agree, because
// choiceClicked changes direction, kind and options step by step from the values found in the
// record.
void initNew(GkWin dlg, RelationDlgData* data) {
    for (int id : {kCorDest, kOwnDest, kCorKma, kOwnKma}) setField(dlg, id, "");
    enable(dlg, kFind, false);
    enable(dlg, kAddress, false);
    gk_set_focus(ctl(dlg, kCorDest));
    // The key is valid from one minute past midnight by default. FnCheckTime pads the single "0",
    // so Save stores the time as "0001".
    setField(dlg, kHour, "0");
    setField(dlg, kMinute, "01");
    setField(dlg, kSecond, "00");
    if (data->dlgFlags & PREAG_FLAG_OWN_KMA) setField(dlg, kOwnKma, data->ownKma);
    if (data->dlgFlags & PREAG_FLAG_DESTS) {
        givenDestinations(dlg, data);
        setField(dlg, kOwnKma, data->ownKma);
        setField(dlg, kCorKma, data->corKma);
        // Save's state set here is not the final one: the create event calls FnEnableRelOK after
        // the filling, and that decides again from all four addresses, including whether the
        // relationship already exists.
        if (std::strlen(data->ownKma) == 8 && std::strlen(data->corKma) == 8) {
            enable(dlg, kSave, true);
            enable(dlg, kAddress, true);
            gk_set_focus(ctl(dlg, kCorKma));
        }
    }
    radio(dlg, kUni);
    data->direction = PREAG_DIR_UNI;
    radio(dlg, kOwnBank);
    enable(dlg, kOwnBank, false);
    enable(dlg, kCorrespondent, false);
    check(dlg, kAuto, true);
    // Gives 5 (1 + 4), which matches the two choices checked above: started automatically, by the
    // own bank.
    data->kind = PREAG_KIND_AUTO | PREAG_KIND_BY_OWN;
    check(dlg, kBke, true);
    for (int id : {kMt960, kDistribute, kExclude}) check(dlg, id, false);
    data->options = PREAG_OPT_BKE;
    data->ownRenewal = data->corRenewal = 6;
    setField(dlg, kOwnRenewal, "6");
    setField(dlg, kCorRenewal, "6");
    ownRow(dlg, true);
    corRow(dlg, true);
    dateFields(dlg, kYear, "");
    dateFields(dlg, kStartYear, "");
    dateFields(dlg, kEndYear, "");
    // The empty texts mean that no record dates are used. The fields filled with today's date
    // above stay without effect until their box is ticked.
    data->startDate[0] = data->endDate[0] = '\0';
    show(dlg, kViewApproved, false);
}

// Fills the dialog as for change mode first and then turns it into a read-only view, so the steps
// below must come after the two calls: they overwrite the status text and hide fields that were
// just filled.
void initApprove(GkWin dlg, RelationDlgData* data) {
    storedValues(dlg, data);
    storedChoices(dlg, data);
    for (int id : {kCorDest, kOwnDest, kCorKma, kOwnKma, kYear, kMonth, kDay, kHour, kMinute, kSecond, kStartYear,
                   kStartMonth, kStartDay, kEndYear, kEndMonth, kEndDay, kOwnRenewal, kCorRenewal, kOwnSpin, kCorSpin,
                   kDateLabel, kTimeLabel, kOwnMonths, kCorMonths})
        show(dlg, id, false);
    const struct {
        int id;
        std::string text;
    } shown[] = {{kCorDestText, data->corDest},
                 {kOwnDestText, data->ownDest},
                 {kCorKmaText, data->corKma},
                 {kOwnKmaText, data->ownKma},
                 {kStartText, shownDate(data->startDate)},
                 {kEndText, shownDate(data->endDate)},
                 {kOwnRenewalText, months(data->ownRenewal)},
                 {kCorRenewalText, months(data->corRenewal)}};
    for (const auto& s : shown) {
        gk_vobj_set_title(ctl(dlg, s.id), s.text.c_str());
        show(dlg, s.id, true);
    }
    char text[40];
    const char* d = data->validDate;
    // "240315" becomes "24-03-15". The length tests keep the pointers inside the text when the
    // date is shorter than expected; the missing parts are then empty.
    std::snprintf(text, sizeof text, "Date:  %.2s-%.2s-%.2s", d, std::strlen(d) > 2 ? d + 2 : "",
                  std::strlen(d) > 4 ? d + 4 : "");
    gk_vobj_set_title(ctl(dlg, kDateText), text);
    const char* t = data->validTime;
    std::snprintf(text, sizeof text, "Time:  %.2s:%.2s", t, std::strlen(t) > 2 ? t + 2 : "");
    gk_vobj_set_title(ctl(dlg, kTimeText), text);
    show(dlg, kDateText, true);
    show(dlg, kTimeText, true);
    gk_vobj_set_title(ctl(dlg, kSave), "Approve");
    // This stays in force, since the create event leaves out FnEnableRelOK in approve mode.
    enable(dlg, kSave, true);
    gk_vobj_set_title(ctl(dlg, kStatus), "Pre-agreement not approved");
    gk_vobj_set_title(ctl(dlg, kFind), "~View");
    // The choices remain visible but cannot be clicked; controlEvent ignores their events in this
    // mode as well.
    for (int id : kBoxes) enable(dlg, id, false);
    gk_set_focus(ctl(dlg, kCancel));
}

// Destinations: letters and digits, '*' only from the fifth character on
// and only as the text's end.
bool validDestination(const std::string& t) {
    // The check runs while the operator types, so every beginning of a destination must pass, even
    // an empty text. The full length is asked for by FnEnableRelOK.
    if (t.size() > 8) return false;
    const size_t star = t.find('*');
    for (size_t i = 0; i < t.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(t[i])) && t[i] != '*') return false;
    if (star == std::string::npos) return true;
    // star counts from 0: "BANK*" has it at 4 and passes, "BAN*" has it at 3 and fails. "BANK**"
    // passes too, while "BANK*X" fails because something follows the wildcard.
    if (star < 4 || t.back() != '*') return false;
    return t.find_first_not_of('*', star) == std::string::npos;
}

// Accepts any length up to 11, since the text is still being typed; that it must be 8 or 11
// characters is decided where Save is enabled.
bool validKma(const std::string& t) {
    if (t.size() > 11) return false;
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// An empty text passes, so a caller that needs a number has to test for emptiness itself, as
// FnCheckDate and FnCheckTime do.
bool digits(const std::string& t) { return t.find_first_not_of("0123456789") == std::string::npos; }

std::string upper(std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

bool isDigitField(int id) {
    for (int d : kDigitFields)
        if (d == id) return true;
    return false;
}

// Null tells FnEnableRelOK that the own KMA is free and has not to be compared.
const char* ownKmaReference(const RelationDlgData* data) {
    return (data->dlgFlags & PREAG_FLAG_OWN_KMA) ? data->ownKma : nullptr;
}

// Runs at every change of an edit field. A refused text is replaced by the last valid one; an
// accepted one is put in capitals, remembered, and used to decide which buttons are open.
void fieldChanged(GkWin dlg, RelationDlgData* data, int id) {
    // Leaves out changes made by the dialog itself, which would otherwise come back here from
    // setField, and fields that were not filled yet while the dialog is being created.
    if (settingField || !lastValid.count(id)) return;
    const std::string text = fieldText(dlg, id);
    bool ok = true;
    if (id == kCorDest || id == kOwnDest)
        ok = validDestination(text);
    else if (id == kCorKma || id == kOwnKma)
        ok = validKma(text);
    else if (isDigitField(id))
        ok = digits(text);
    // The field gets its former text back and the buttons keep their state, which still belongs to
    // that text.
    if (!ok) {
        gk_beep();
        setField(dlg, id, lastValid[id]);
        return;
    }
    const bool address = id == kCorDest || id == kOwnDest || id == kCorKma || id == kOwnKma;
    // The field is set again only if something changes. setField keeps this from starting a second
    // check.
    if (address && upper(text) != text) setField(dlg, id, upper(text));
    // Needed for the fields that are not addresses: setField was not called for them, so their
    // entry would stay at an older text.
    lastValid[id] = upper(text);
    if (id == kCorDest) enable(dlg, kFind, !text.empty());
    if (id == kCorKma) enable(dlg, kAddress, !text.empty());
    if (address) FnEnableRelOK(dlg, data->mode, data->dlgFlags, ownKmaReference(data));
}

// The spin's position back in the middle; the kit reports that move too, and
// it is no step of the operator's.
void centreSpin(GkWin dlg, int id) {
    settingField = true;
    // 5 is the middle of the range 0 to 10 set in the create event. From there a step in either
    // direction is possible, however often the operator clicks.
    gk_sbar_set_pos(ctl(dlg, id), 5);
    settingField = false;
}

// The spin control serves only to report steps; the number itself is kept in the edit field beside
// it.
void spin(GkWin dlg, int field, int action) {
    if (settingField || (action != GK_CA_LINE_UP && action != GK_CA_LINE_DOWN)) return;
    centreSpin(dlg, field == kOwnRenewal ? kOwnSpin : kCorSpin);
    int n = std::atoi(fieldText(dlg, field).c_str());
    // The value runs in a circle from 1 to 99: up from 99 gives 1, down from 1 gives 99. An empty
    // field counts as 0, so up gives 1 and down gives 99.
    if (action == GK_CA_LINE_UP) n = n >= 99 ? 1 : n + 1;
    if (action == GK_CA_LINE_DOWN) n = n <= 1 ? 99 : n - 1;
    setField(dlg, field, std::to_string(n));
}

// Keeps the record in step with the controls at each click. kind is changed by adding and
// subtracting its bits (1 automatic, 2 by the correspondent, 4 by the own bank), which is right
// only while exactly one of the bits 2 and 4 is set.
void choiceClicked(GkWin dlg, RelationDlgData* data, int id) {
    switch (id) {
        case kUni:
            radio(dlg, kUni);
            // kind is left alone here, even if the correspondent was chosen before; save moves it
            // to the own bank for a uni-directional key.
            data->direction = PREAG_DIR_UNI;
            enable(dlg, kOwnBank, false);
            enable(dlg, kCorrespondent, false);
            corRow(dlg, true);
            ownRow(dlg, true);
            break;
        case kBi: {
            radio(dlg, kBi);
            data->direction = PREAG_DIR_BI;
            enable(dlg, kOwnBank, true);
            enable(dlg, kCorrespondent, true);
            // Below 2 neither side is set as the starting one, so the own bank is taken: 1 becomes
            // 5.
            if (data->kind < 2) data->kind += 4;
            const bool own = checked(dlg, kOwnBank);
            corRow(dlg, !own);
            ownRow(dlg, own);
            break;
        }
        case kOwnBank:
            radio(dlg, kOwnBank);
            // Moves the start from the correspondent to the own bank: 3 becomes 5 and 2 becomes 4.
            // The test keeps a second click on the same button from adding again.
            if (data->kind < 4) data->kind += 2;
            corRow(dlg, false);
            ownRow(dlg, true);
            break;
        case kCorrespondent:
            radio(dlg, kCorrespondent);
            // The way back: 5 becomes 3 and 4 becomes 2, and the automatic bit is kept.
            if (data->kind > 3) data->kind -= 2;
            corRow(dlg, true);
            ownRow(dlg, false);
            break;
        case kAuto:
            check(dlg, kAuto, !checked(dlg, kAuto));
            // The box has been flipped already, so its new state tells the direction. This needs
            // box and bit to agree beforehand, which the init functions see to.
            data->kind += checked(dlg, kAuto) ? 1 : -1;
            break;
        case kBke:
        case kMt960:
        case kDistribute:
        case kExclude: {
            const int16_t bit = id == kBke ? PREAG_OPT_BKE : id == kMt960 ? PREAG_OPT_MT960
                                : id == kDistribute ? PREAG_OPT_DISTRIBUTE : PREAG_OPT_EXCLUDE;
            check(dlg, id, !checked(dlg, id));
            // Adds or takes away the bit of the clicked box; as with kind, this relies on the box
            // having matched the record before the click.
            data->options = static_cast<int16_t>(data->options + (checked(dlg, id) ? bit : -bit));
            break;
        }
        case kUseStart:
        case kUseEnd: {
            check(dlg, id, !checked(dlg, id));
            // Only the controls change. startDate and endDate of the record are written at the end
            // of save, when all the checks have passed.
            const bool on = checked(dlg, id);
            const int first = id == kUseStart ? kStartYear : kEndYear;
            for (int f = first; f < first + 3; ++f) enable(dlg, f, on);
            enable(dlg, id == kUseStart ? kStartLabel : kEndLabel, on);
            break;
        }
        default: break;
    }
}

// The destination texts of the dialog: read-only ones with dialog flag 4.
std::string corDestination(GkWin dlg, const RelationDlgData* data) {
    // Approve mode reads the text as well, because the edit fields are hidden there and the text
    // is what the operator sees.
    return fieldText(dlg, (data->dlgFlags & PREAG_FLAG_DESTS) || mode(data) == PREAG_MODE_APPROVE ? kCorDestText : kCorDest);
}
std::string ownDestination(GkWin dlg, const RelationDlgData* data) {
    return fieldText(dlg, (data->dlgFlags & PREAG_FLAG_DESTS) || mode(data) == PREAG_MODE_APPROVE ? kOwnDestText : kOwnDest);
}

void openCorrSearch(GkWin dlg, RelationDlgData* data) {
    // The fields are locked while the search window is open, so that the operator cannot change
    // the value it is looking for.
    FnEnablePreagFields(dlg, false);
    std::string dest = fieldText(dlg, mode(data) == PREAG_MODE_APPROVE ? kCorDestText : kCorDest);
    // A wildcard in the fifth or seventh character ends the search text.
    if (dest.size() > 4 && dest[4] == '*') dest.resize(4);
    else if (dest.size() > 6 && dest[6] == '*') dest.resize(6);
    // The record carries the search text to the sub-window: "BANK*" arrives as "BANK" and
    // "BANKDE**" as "BANKDE".
    copy(data->corDest, sizeof data->corDest, dest);
    // The flag lies above the low byte, so mode() still gives the dialog's mode while the window
    // is open.
    data->mode |= PREAG_SEARCH_CORR;
    data->dialog = dlg;
    preag_open_address_window(data);
}

void openKmaAddress(GkWin dlg, RelationDlgData* data) {
    FnEnablePreagFields(dlg, false);
    const std::string kma = fieldText(dlg, mode(data) == PREAG_MODE_APPROVE ? kCorKmaText : kCorKma);
    // The address text belongs to the KMA held in the record, so it is dropped when the operator
    // has typed another one. The comparison must come before the copy below, which overwrites the
    // old KMA.
    if (mode(data) != PREAG_MODE_APPROVE && kma != data->corKma) {
        std::free(data->kmaAddress);
        data->kmaAddress = nullptr;
    }
    copy(data->corKma, sizeof data->corKma, kma);
    if (data->dlgFlags & PREAG_FLAG_DESTS) {
        copy(data->ownKma, sizeof data->ownKma, fieldText(dlg, kOwnKma));
        copy(data->ownDest, sizeof data->ownDest, fieldText(dlg, kOwnDestText));
        copy(data->corDest, sizeof data->corDest, fieldText(dlg, kCorDestText));
    }
    data->mode |= PREAG_SEARCH_KMA;
    data->dialog = dlg;
    preag_open_address_window(data);
}

// The dialog's end: the parent gets the record back.
void endDialog(GkWin dlg) { gk_vobj_destroy(dlg); }

// True only for the first button, "Yes"; any other result of the box counts as a no. insert may be
// null for a message without a variable part.
bool ask(int number, const char* insert) {
    char text[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(number, text, const_cast<char*>(insert));
    return gk_dm_ask("Yes", "No", nullptr, text) == 0;
}

// What Save changes in the record before its checks, to be put back when one fails.
struct Kept {
    // The sizes must equal those of the same fields in RelationDlgData, because save and restore
    // copy whole arrays by these sizes.
    char corDest[9], ownDest[9], ownKma[12], corKma[12];
};

void restore(RelationDlgData* data, const Kept& k) {
    std::memcpy(data->corDest, k.corDest, sizeof k.corDest);
    std::memcpy(data->ownDest, k.ownDest, sizeof k.ownDest);
    std::memcpy(data->ownKma, k.ownKma, sizeof k.ownKma);
    std::memcpy(data->corKma, k.corKma, sizeof k.corKma);
}

// The correspondent's institution name as the address text: false when the
// dialog stays open.
bool correspondentAddress(RelationDlgData* data) {
    // Splits the destination into its parts: "BANKDEFF" is looked up as bank BANK, country DE and
    // location FF. The rest of the search record stays zero, and one hit is enough.
    corr_search_s search{};
    std::memcpy(search.bank_code, data->corDest, 4);
    std::memcpy(search.country_code, data->corDest + 4, 2);
    std::memcpy(search.location_code, data->corDest + 6, 2);
    char* list = nullptr;
    int32_t matching = 0, returned = 0;
    const int16_t rc = QRXFindFirstBIC(&search, &list, &matching, &returned, 1);
    // CORR_RC_NO_MORE is no failure: whether something was found is told by the list and the
    // returned count below. Any other code is logged and shown, and the dialog stays open.
    if (rc != 0 && rc != CORR_RC_NO_MORE) {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%d from function QRXFindFirstBIC", rc);
        FnPLogMessage(4005, 1, const_cast<char*>(kSource), const_cast<char*>("FnPreagDlgEvent"), 12, rc, insert);
        std::snprintf(insert, sizeof insert, "%d  ", rc);
        FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
        std::free(list);
        return false;
    }
    if (list != nullptr && returned > 0) {
        corr_record_s record{};
        // The address is taken out of the list before the list is freed.
        copy(record.sadd, sizeof record.sadd, list);
        std::free(list);
        if (SqlReadBIC(&record) != 0) {
            FnPopupMsg(TPZ_MSG_ERROR, 3631, record.sadd);
            return false;
        }
        // The record owns this heap text from now on, and FnFreeRelationDlgData frees it. save
        // calls this function only while corAddress is null, so no earlier text is lost.
        data->corAddress = strdup(record.fin_inst);
        return true;
    }
    std::free(list);
    // Nothing was found. With the flag the operator decides whether to go on, without it Save
    // simply continues; in both cases corAddress stays null.
    if (data->dlgFlags & PREAG_FLAG_ASK_CORR) return ask(3601, data->corDest);
    return true;
}

// Puts the addresses into the record, runs the checks from the cheap to the costly ones, and
// writes the remaining values only when all have passed. A failed check puts the four addresses
// back and leaves the dialog open, so a later Save or Cancel starts from the former record.
void save(GkWin dlg, RelationDlgData* data) {
    QRXFuncTrace ft("", "FnPreagDlgEvent", kSource, __LINE__);
    // Approving reads nothing from the controls; the record goes back as it came, with cancelled
    // set to 0.
    if (mode(data) == PREAG_MODE_APPROVE) {
        data->cancelled = 0;
        endDialog(dlg);
        return;
    }
    const std::string cor = corDestination(dlg, data), own = ownDestination(dlg, data);
    int16_t result = 0;
    // The record still holds the former pair here, so the comparison has to come before the copies
    // below. A return from this block needs no restore, as nothing has been written yet.
    if (mode(data) == PREAG_MODE_CHANGE && (cor != data->corDest || own != data->ownDest)) {
        if (!ask(3616, nullptr)) return;
        if (preag_rel_exists(own.c_str(), cor.c_str())) {
            FnPopupMsg(TPZ_MSG_NOTE, 3610, nullptr);
            return;
        }
        // Kept in a local variable until the end, so that a Save that fails later does not mark
        // the record.
        result = PREAG_RESULT_NEW_PAIR;
    }
    Kept kept;
    std::memcpy(kept.corDest, data->corDest, sizeof kept.corDest);
    std::memcpy(kept.ownDest, data->ownDest, sizeof kept.ownDest);
    std::memcpy(kept.ownKma, data->ownKma, sizeof kept.ownKma);
    std::memcpy(kept.corKma, data->corKma, sizeof kept.corKma);
    // The checks below read the addresses from the record and not from the controls, so they are
    // stored before they are known to be right.
    copy(data->corDest, sizeof data->corDest, cor);
    copy(data->ownDest, sizeof data->ownDest, own);
    copy(data->corKma, sizeof data->corKma, fieldText(dlg, kCorKma));
    copy(data->ownKma, sizeof data->ownKma, fieldText(dlg, kOwnKma));
    // Only the first eight characters are fixed: with "BANKDEFF" given, "BANKDEFFXXX" is accepted.
    if ((data->dlgFlags & PREAG_FLAG_OWN_KMA) && std::strncmp(data->ownKma, kept.ownKma, 8) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3638, nullptr);
        setField(dlg, kOwnKma, kept.ownKma);
        restore(data, kept);
        return;
    }
    const char* field = nullptr;
    int control = 0;
    if (const int rc = FnCheckRelAddresses(data, &field, &control); rc != 0) {
        // The two codes need different texts: 9515 names the field that is wrong, 9529 names the
        // side whose destination and KMA do not belong together.
        FnPopupMsg(TPZ_MSG_ERROR, rc == 9515 ? 3615 : 3629, const_cast<char*>(field));
        gk_set_focus(ctl(dlg, kCorDest));
        restore(data, kept);
        return;
    }
    // This check returns 0 for refused, the other way round from FnCheckRelAddresses, and has
    // already shown its message.
    if (FnCheckPreagSameKma(data, dlg) == 0) {
        restore(data, kept);
        return;
    }
    if (preag_check_tt(data->ownDest, data->corDest, data->ownKma, data->corKma) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3653, nullptr);
        restore(data, kept);
        return;
    }
    char year[8], month[8], day[8];
    // Reads three fields into the shared buffers and checks them; on success FnCheckDate has
    // padded month and day to two digits there. The buffers are used again for the record dates.
    auto readDate = [&](int first) {
        copy(year, sizeof year, fieldText(dlg, first));
        copy(month, sizeof month, fieldText(dlg, first == kYear ? kMonth : first + 1));
        copy(day, sizeof day, fieldText(dlg, first == kYear ? kDay : first + 2));
        return FnCheckDate(year, month, day);
    };
    if (!readDate(kYear)) {
        FnPopupMsg(TPZ_MSG_NOTE, 3608, const_cast<char*>("date"));
        restore(data, kept);
        return;
    }
    char validDate[7];
    // Built at once, because the next readDate overwrites the buffers. The century is skipped:
    // 2024, 03 and 15 give "240315".
    std::snprintf(validDate, sizeof validDate, "%.2s%.2s%.2s", year + 2, month, day);
    char hour[8], minute[8], second[8];
    copy(hour, sizeof hour, fieldText(dlg, kHour));
    copy(minute, sizeof minute, fieldText(dlg, kMinute));
    copy(second, sizeof second, fieldText(dlg, kSecond));
    if (!FnCheckTime(hour, minute, second)) {
        FnPopupMsg(TPZ_MSG_NOTE, 3608, const_cast<char*>("time"));
        restore(data, kept);
        return;
    }
    char dates[2][9] = {};
    for (int which : {0, 1}) {
        // A box that is not ticked leaves its text empty, which means "not used" in the record,
        // whatever its disabled fields show.
        if (!checked(dlg, which == 0 ? kUseStart : kUseEnd)) continue;
        if (!readDate(which == 0 ? kStartYear : kEndYear)) {
            FnPopupMsg(TPZ_MSG_NOTE, 3608, const_cast<char*>(which == 0 ? "start date" : "end date"));
            restore(data, kept);
            return;
        }
        std::snprintf(dates[which], sizeof dates[which], "%.4s%.2s%.2s", year, month, day);
    }
    // The order of the two dates is checked only if one of them differs from the record, so a
    // stored pair that was not touched does not block Save.
    const bool changed = std::strcmp(dates[0], data->startDate) != 0 || std::strcmp(dates[1], data->endDate) != 0;
    // Both texts have the form YYYYMMDD, so comparing them as texts compares the dates. Equal
    // dates are allowed.
    if (changed && dates[0][0] && dates[1][0] && std::strcmp(dates[1], dates[0]) < 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3651, nullptr);
        restore(data, kept);
        return;
    }
    // Comes last because it may query the correspondent table and ask the operator, and because it
    // sets corAddress, which restore does not put back.
    if (data->corAddress == nullptr && !correspondentAddress(data)) {
        restore(data, kept);
        return;
    }
    // Everything checked: the record takes the values.
    std::memcpy(data->validDate, validDate, sizeof validDate);
    // The seconds are checked but not stored; the record has room for HHMM only.
    std::snprintf(data->validTime, sizeof data->validTime, "%.2s%.2s", hour, minute);
    std::memcpy(data->startDate, dates[0], sizeof dates[0]);
    std::memcpy(data->endDate, dates[1], sizeof dates[1]);
    const int ownMonths = std::atoi(fieldText(dlg, kOwnRenewal).c_str());
    const int corMonths = std::atoi(fieldText(dlg, kCorRenewal).c_str());
    if (data->direction == PREAG_DIR_UNI) {
        // A uni-directional key counts as started by the own bank. If the correspondent was chosen
        // before the switch, kind 3 becomes 5 here.
        if (data->kind < 4) data->kind += 2;
        data->ownRenewal = static_cast<int16_t>(ownMonths);
        data->corRenewal = static_cast<int16_t>(corMonths);
    } else {
        // A bi-directional key has one period, taken from the open row: with 9 months in the
        // correspondent's row and the correspondent starting, ownRenewal becomes 9. storedChoices
        // relies on finding it there.
        data->ownRenewal = static_cast<int16_t>((data->kind & PREAG_KIND_BY_OWN) ? ownMonths : corMonths);
        data->corRenewal = 6;
    }
    data->result = result;
    data->cancelled = 0;
    // The destroy event hands the record to the parent, which may free it. data must not be used
    // after this call, so everything the parent reads is set before.
    endDialog(dlg);
}

// Sorts by the type of control first; only the buttons get as far as the switch on the id.
void controlEvent(GkWin dlg, RelationDlgData* data, const GkEvent* ev) {
    const int id = ev->ctlId;
    if (ev->ctlType == GK_CTL_EDIT) {
        if (ev->action == GK_CA_CHANGE) fieldChanged(dlg, data, id);
        return;
    }
    if (ev->ctlType == GK_CTL_VSCROLL) {
        spin(dlg, id == kOwnSpin ? kOwnRenewal : kCorRenewal, ev->action);
        return;
    }
    if (ev->ctlType == GK_CTL_RADIO || ev->ctlType == GK_CTL_CHECKBOX) {
        if (mode(data) != PREAG_MODE_APPROVE) choiceClicked(dlg, data, id);
        return;
    }
    switch (id) {
        case kSave: save(dlg, data); break;
        case kCancel:
            // The receiver has to look at cancelled before it uses the record: clicks on radio
            // buttons and boxes have changed direction, kind and options already, and they are not
            // put back.
            data->cancelled = 1;
            endDialog(dlg);
            break;
        case kFind: openCorrSearch(dlg, data); break;
        case kAddress: openKmaAddress(dlg, data); break;
        case kList: {
            // The request lives only until preag_open_relcheck returns; it is freed right after
            // the call.
            RelCheckRequest* request = static_cast<RelCheckRequest*>(gk_mem_zalloc(sizeof(RelCheckRequest)));
            if (request == nullptr) break;
            copy(request->ownDest, sizeof request->ownDest, ownDestination(dlg, data));
            copy(request->corDest, sizeof request->corDest, corDestination(dlg, data));
            preag_open_relcheck(request);
            gk_mem_free(request);
            break;
        }
        case kViewApproved: preag_open_view(data); break;
        case kHelp: showTopic(dlg, dialogTopic(data)); break;
        default: break;
    }
}

}  // namespace

// Reads a control's text, cut at 255 characters. The buffer starts out zeroed, so the result is
// empty if nothing is written to it.
std::string fieldText(GkWin win, int id) {
    char text[256] = {};
    gk_vobj_get_title(gk_win_get_ctl(win, id), text, sizeof text);
    return text;
}

void FnDefPreagDlg(GkCtlDef* table) { std::memcpy(table, kDefinition, sizeof kDefinition); }

// Called from the create event when the controls are in their starting state. New and approve mode
// have fillings of their own; any other mode is treated as change.
void FnInitPreagDlg(GkWin dlg, RelationDlgData* data) {
    QRXFuncTrace ft("", "FnInitPreagDlg", kSource, __LINE__);
    if (mode(data) == PREAG_MODE_NEW) {
        initNew(dlg, data);
        return;
    }
    if (mode(data) == PREAG_MODE_APPROVE) {
        initApprove(dlg, data);
        return;
    }
    storedValues(dlg, data);
    storedChoices(dlg, data);
    if (data->dlgFlags & PREAG_FLAG_DESTS) givenDestinations(dlg, data);
    enable(dlg, kFind, data->corDest[0] != '\0');
    enable(dlg, kAddress, data->corKma[0] != '\0');
}

// Creating fills the dialog, control events change it, and destroying is the common end of Save,
// Cancel and closing, which hands the record back. Events that come while no record is attached
// are ignored.
long FnPreagDlgEvent(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<RelationDlgData*>(gk_vobj_get_data(dlg));
    if (data == nullptr) return 0;
    switch (ev->type) {
        case GK_E_CREATE: {
            openData = data;
            // Starts empty so that nothing is left from an earlier dialog; setField adds the
            // entries while the fields are filled.
            lastValid.clear();
            FnSetPreagHelp(dlg, data);
            gk_set_busy();
            for (int id : {kOwnSpin, kCorSpin}) {
                enable(dlg, id, true);
                // The flag is set for the range as well, so that an event reported while it is
                // changed is not taken for a step by the operator.
                settingField = true;
                gk_sbar_set_range(ctl(dlg, id), 0, 10);
                settingField = false;
                centreSpin(dlg, id);
            }
            enable(dlg, kSave, false);
            // The read-only texts start hidden, and the init functions show those the mode needs.
            // This must therefore come before FnInitPreagDlg.
            for (int id : {kOwnDestText, kOwnKmaText, kCorKmaText, kCorDestText, kDateText, kTimeText, kOwnRenewalText,
                           kCorRenewalText, kStartText, kEndText})
                show(dlg, id, false);
            for (int id : {kStartYear, kStartMonth, kStartDay, kStartLabel, kEndYear, kEndMonth, kEndDay, kEndLabel})
                enable(dlg, id, false);
            gk_vobj_set_title(ctl(dlg, kStatus), "");
            FnInitPreagDlg(dlg, data);
            // Needs the filled fields, so it follows the init. Approve mode is left out, since
            // initApprove has enabled Save and the addresses cannot be edited.
            if (mode(data) != PREAG_MODE_APPROVE) FnEnableRelOK(dlg, data->mode, data->dlgFlags, ownKmaReference(data));
            // Gives an entry also to fields the init did not set, such as the valid-from date when
            // the record holds none; without it fieldChanged would never check them.
            for (int id : kEdits) lastValid[id] = fieldText(dlg, id);
            if (data->title[0] != '\0') gk_vobj_set_title(dlg, data->title);
            return 0;
        }
        case GK_E_CONTROL: controlEvent(dlg, data, ev); return 0;
        case GK_E_CLOSE:
            // Closing the window counts as Cancel.
            data->cancelled = 1;
            endDialog(dlg);
            return 0;
        case GK_E_DESTROY: {
            // The sub-windows go first, while the record is still there; after the event below it
            // belongs to the parent.
            preag_close_sub_windows();
            openData = nullptr;
            lastValid.clear();
            GkWin parent = data->parent;
            data->dialog = 0;
            // Without a living parent no closing event is sent.
            if (parent != 0 && gk_vobj_exists(parent)) {
                gk_vobj_set_enabled(parent, true);
                gk_set_focus(parent);
                GkEvent done;
                done.type = GK_E_USER;
                // mode() leaves out the search flags, which may still be set if a sub-window was
                // open.
                done.userId = mode(data) == PREAG_MODE_NEW ? PREAG_EV_NEW
                              : mode(data) == PREAG_MODE_APPROVE ? PREAG_EV_APPROVE : PREAG_EV_CHANGE;
                done.userData = data;
                // The last use of data: the receiver of this event frees the record.
                gk_dispatch_event(parent, &done);
            }
            return 0;
        }
        default: return 0;
    }
}

// After false the record still belongs to the caller, who has to free it. After true it must wait
// for the closing event.
bool FnOpenPreagDlg(RelationDlgData* data) {
    GkCtlDef table[PREAG_DLG_ENTRIES + 1];
    FnDefPreagDlg(table);
    return gk_dlg_create_def(GK_MODAL, table, FnPreagDlgEvent, reinterpret_cast<long>(data)) != 0;
}

// Uses free throughout, so the record and both texts must come from malloc, calloc or strdup. Null
// is accepted, for the record as well as for the texts.
void FnFreeRelationDlgData(RelationDlgData* data) {
    if (data == nullptr) return;
    std::free(data->kmaAddress);
    std::free(data->corAddress);
    std::free(data);
}

// n (0 to 99) as two digits into a field of at least 3 bytes.
static void twoDigits(char* field, int n) {
    // 7 becomes "07" and 31 stays "31"; a number above 99 would not give digits.
    field[0] = static_cast<char>('0' + n / 10);
    field[1] = static_cast<char>('0' + n % 10);
    field[2] = '\0';
}

// Returns 1 for a date that exists and then rewrites month and day with two digits, so "3" becomes
// "03"; both buffers need at least 3 bytes. After a refusal the texts are unchanged.
int FnCheckDate(char* year, char* month, char* day) {
    if (std::strlen(year) != 4 || !digits(year) || !digits(month) || !digits(day) || !month[0] || !day[0] ||
        std::strlen(month) > 2 || std::strlen(day) > 2)
        return 0;
    const int y = std::atoi(year), m = std::atoi(month), d = std::atoi(day);
    if (m < 1 || m > 12) return 0;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 2023 and 1900 are not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int last = m == 2 && leap ? 29 : lengths[m - 1];
    if (d < 1 || d > last) return 0;
    twoDigits(month, m);
    twoDigits(day, d);
    return 1;
}

// Like FnCheckDate it returns 1 and pads all three texts on success: "0", "1" and "0" become "00",
// "01" and "00". Each needs a buffer of at least 3 bytes.
int FnCheckTime(char* hour, char* minute, char* second) {
    for (char* t : {hour, minute, second})
        if (!t[0] || std::strlen(t) > 2 || !digits(t)) return 0;
    const int h = std::atoi(hour), m = std::atoi(minute), s = std::atoi(second);
    // No test for negative numbers is needed, as only digits get this far. 24:00 is refused;
    // midnight is 00:00.
    if (h > 23 || m > 59 || s > 59) return 0;
    twoDigits(hour, h);
    twoDigits(minute, m);
    twoDigits(second, s);
    return 1;
}

// Looks at the form of all four addresses first and then at how they belong together, and reports
// the first failure only. field and control are set only when the result is not 0.
int FnCheckRelAddresses(RelationDlgData* data, const char** field, int* control) {
    if (!fCheckDestAddr(data->ownDest)) {
        *field = "Own destination";
        *control = kOwnDest;
        return 9515;
    }
    if (!fCheckDestAddr(data->corDest)) {
        *field = "Correspondent destination";
        *control = kCorDest;
        return 9515;
    }
    if (!fCheckKMA(data->corKma)) {
        *field = "Correspondent KMA";
        *control = kCorKma;
        return 9515;
    }
    if (!fCheckKMA(data->ownKma)) {
        *field = "Own KMA";
        *control = kOwnKma;
        return 9515;
    }
    // The destination and the KMA of one side must share the bank code, the first four characters;
    // the rest may differ, so "BANKDEFF" goes with "BANKGB22".
    if (std::strncmp(data->ownDest, data->ownKma, 4) != 0) {
        *field = "Own";
        *control = kOwnKma;
        return 9529;
    }
    if (std::strncmp(data->corDest, data->corKma, 4) != 0) {
        *field = "Correspondent";
        *control = kCorKma;
        return 9529;
    }
    return 0;
}

int FnCheckPreagSameKma(RelationDlgData* data, GkWin dlg) {
    // KMAs that agree in the first eight characters are a matter only for the bilateral key
    // exchange; without that option the check passes. 1 means accepted.
    if (std::strncmp(data->ownKma, data->corKma, 8) != 0 || !(data->options & PREAG_OPT_BKE)) return 1;
    // With the same KMA on both sides, the one arrangement allowed is a bi-directional key started
    // by the own bank. The choice is read from the radio buttons, the option above from the
    // record.
    if (checked(dlg, kBi) && checked(dlg, kOwnBank)) return 1;
    FnPopupMsg(TPZ_MSG_ERROR, 3634, nullptr);
    return 0;
}

// Decides whether Save is open, from what the fields show now. It runs after each accepted change
// of an address and once after the dialog has been filled.
void FnEnableRelOK(GkWin dlg, int32_t dialogMode, int16_t dlgFlags, const char* ownKmaRef) {
    const bool given = (dlgFlags & PREAG_FLAG_DESTS) != 0;
    const std::string own = fieldText(dlg, given ? kOwnDestText : kOwnDest);
    const std::string cor = fieldText(dlg, given ? kCorDestText : kCorDest);
    std::string ownKma = fieldText(dlg, kOwnKma);
    const std::string corKma = fieldText(dlg, kCorKma);
    if ((dlgFlags & PREAG_FLAG_OWN_KMA) && ownKmaRef != nullptr && std::strncmp(ownKma.c_str(), ownKmaRef, 8) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3638, nullptr);
        // The given KMA replaces the typed one. setField keeps this from coming back through
        // fieldChanged, and the checks below go on with the replaced value.
        setField(dlg, kOwnKma, ownKmaRef);
        ownKma = ownKmaRef;
    }
    // The test for '*' is needed although validKma refuses it while typing, because values set
    // through setField have not passed that check.
    auto kmaOk = [](const std::string& k) { return (k.size() == 8 || k.size() == 11) && k.find('*') == std::string::npos; };
    bool ok = own.size() == 8 && cor.size() == 8 && kmaOk(ownKma) && kmaOk(corKma);
    // The query runs only when all four addresses are complete, not at each key. It is limited to
    // new relationships: in change mode the pair exists already, and save asks when the operator
    // changes it.
    if (ok && (dialogMode & PREAG_MODE_MASK) == PREAG_MODE_NEW && preag_rel_exists(own.c_str(), cor.c_str())) {
        FnPopupMsg(TPZ_MSG_NOTE, 3610, nullptr);
        ok = false;
    }
    enable(dlg, kSave, ok);
}

// Locks the dialog while a sub-window is open and releases it afterwards. Releasing does not
// simply enable everything: Find, Address and Save are worked out again from the fields.
void FnEnablePreagFields(GkWin dlg, bool on) {
    for (int id : {kCorDest, kOwnDest, kCorKma, kOwnKma, kAddress, kFind, kSave, kCancel, kHelp}) enable(dlg, id, on);
    // When locking, or when no dialog is open, the one state for all nine controls is the end of
    // it.
    if (!on || openData == nullptr) return;
    const bool approve = mode(openData) == PREAG_MODE_APPROVE;
    // In approve mode the destinations come from the record and cannot be edited, so they count as
    // given.
    const bool given = (openData->dlgFlags & PREAG_FLAG_DESTS) != 0 || approve;
    enable(dlg, kFind, !fieldText(dlg, approve ? kCorDestText : kCorDest).empty());
    enable(dlg, kAddress, approve || !fieldText(dlg, kCorKma).empty());
    const std::string ownKma = fieldText(dlg, kOwnKma), corKma = fieldText(dlg, kCorKma);
    auto kmaOk = [](const std::string& k) { return k.size() == 8 || k.size() == 11; };
    const bool dests = given || (fieldText(dlg, kOwnDest).size() == 8 && fieldText(dlg, kCorDest).size() == 8);
    // Approve mode needs no complete fields, since nothing is read from them when it is saved.
    enable(dlg, kSave, approve || (kmaOk(ownKma) && kmaOk(corKma) && dests));
}

// The dialog's field for a sub-window's chosen value.
void preag_set_dialog_field(GkWin dlg, bool kma, const char* value) {
    // setField bypasses fieldChanged, so the chosen value is neither checked nor put in capitals,
    // and the button that depends on the field has to be set here.
    setField(dlg, kma ? kCorKma : kCorDest, value);
    if (kma) enable(dlg, kAddress, value[0] != '\0');
    else enable(dlg, kFind, value[0] != '\0');
}
