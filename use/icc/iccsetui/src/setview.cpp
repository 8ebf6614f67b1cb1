// Dialog 109 "ICC Sets - View/Change", the repair path of a set row: every
// field of the set, its state included, may be changed and saved; and the
// deletion of a set with, after a delivery, the deletion request.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "setdlgs.h"
#include "setpers.h"
#include "tpzceset.h"
#include "usereqs/netmsgs.h"

namespace {

// Each date is named by its year field. showDate and readDate reach the month as id + 1 and the
// day as id + 2, so 18, 19 and 20 are the order date; the three ids of a date must stay
// consecutive.
enum : int {
    kSetId = 5, kReceipt = 7, kStatus = 9, kDestination = 11, kLtCodes = 13, kFlag = 15, kOrderYear = 18,
    kDeliveryYear = 22, kActivationYear = 26, kUserCards = 31, kUsofCards = 33, kUkmoCards = 35,
};

// Id, width and current text of each digit field; the widths agree with those given to setText
// when the fields are read. The table is one static for the module, so texts of an earlier opening
// stay in it until fill clears them.
DigitField viewFields[] = {{kSetId, 2, ""},   {kReceipt, 6, ""},       {kLtCodes, 2, ""},  {kFlag, 2, ""},
                           {18, 4, ""},       {19, 2, ""},             {20, 2, ""},        {22, 4, ""},
                           {23, 2, ""},       {24, 2, ""},             {26, 4, ""},        {27, 2, ""},
                           {28, 2, ""},       {kUserCards, 2, ""},     {kUsofCards, 2, ""}, {kUkmoCards, 2, ""}};
constexpr int kViewFields = sizeof viewFields / sizeof viewFields[0];

// Null means that the control is no digit field; onChange relies on that to ignore changes of
// other controls.
DigitField* viewField(int id) {
    for (DigitField& f : viewFields)
        if (f.id == id) return &f;
    return nullptr;
}

// A stored date MM-DD-YY in the three fields from yearId on; none leaves them empty.
void showDate(GkWin dlg, int yearId, const char* stored) {
    std::string year, month, day;
    // An empty date is stored as blanks.
    if (std::strlen(stored) == 8 && std::isdigit(static_cast<unsigned char>(stored[0]))) {
        // The year starts at offset 6, behind both dashes: from "03-15-24" atoi sees 24, the month
        // is "03" and the day "15". iccYear turns the two digits into the year shown.
        year = std::to_string(iccYear(std::atoi(stored + 6)));
        month = std::string(stored, 2);
        day = std::string(stored + 3, 2);
    }
    // The fields are written for a blank date too, then with empty strings, so that no date of
    // another set remains and readDate finds three empty fields.
    setDigitText(dlg, viewFields, kViewFields, yearId, year);
    setDigitText(dlg, viewFields, kViewFields, yearId + 1, month);
    setDigitText(dlg, viewFields, kViewFields, yearId + 2, day);
}

// The date of the three fields as MM-DD-YY into out (9 bytes): false when it
// is no valid date. Three empty fields are no date when empty is allowed.
bool readDate(GkWin dlg, int yearId, bool emptyAllowed, char* out) {
    // Copied into buffers because FnCheckDate takes the parts as separate strings.
    char year[8], month[4], day[4];
    std::snprintf(year, sizeof year, "%s", setText(dlg, yearId, 4).c_str());
    std::snprintf(month, sizeof month, "%s", setText(dlg, yearId + 1, 2).c_str());
    std::snprintf(day, sizeof day, "%s", setText(dlg, yearId + 2, 2).c_str());
    // Only three empty fields together count as no date; a partly filled date goes on to
    // FnCheckDate.
    if (emptyAllowed && year[0] == '\0' && month[0] == '\0' && day[0] == '\0') {
        out[0] = '\0';
        return true;
    }
    // On this path out is left as it was, so a caller must not use it after false.
    if (FnCheckDate(year, month, day, 2) != 0) return false;
    // year + 2 skips the century: "2024", "03", "15" become "03-15-24", eight characters and the
    // terminator, which is why out needs 9 bytes.
    std::snprintf(out, 9, "%.2s-%.2s-%.2s", month, day, year + 2);
    return true;
}

// A whitelist flag of 30 forces the state "OBSOLETE": false when that state
// is not in the list (after message 4000, the dialog closes).
bool forceObsolete(GkWin dlg) {
    // An empty flag field gives 0 here and so forces nothing. True means that the dialog still
    // exists, whether or not the state had to be changed.
    if (std::atoi(setText(dlg, kFlag, 2).c_str()) != 30) return true;
    GkWin states = gk_win_get_ctl(dlg, kStatus);
    if (setChoice(dlg, kStatus) == "OBSOLETE") return true;
    if (gk_list_set_sel_text(states, "OBSOLETE", 0) >= 0) return true;
    FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
    // After false the window is being destroyed, so callers must do nothing more with dlg; both
    // call this as their last step.
    gk_vobj_destroy(dlg);
    return false;
}

// Checks a typed digit field at each change and takes back a value outside its range. Other
// controls pass through untouched.
void onChange(GkWin dlg, int id) {
    DigitField* f = viewField(id);
    if (f == nullptr) return;
    // The old text has to be saved before setDigitChange, because f->text is read as the new value
    // after it.
    char before[8];
    std::memcpy(before, f->text, sizeof before);
    setDigitChange(dlg, viewFields, kViewFields, id);
    const bool empty = f->text[0] == '\0';
    const int value = std::atoi(f->text);
    // The numbers of USER and USOF cards are at least 1; the flag at most 30.
    if (((id == kUserCards || id == kUsofCards) && (empty || value == 0)) || (id == kFlag && value > 30)) {
        // Both the table and the control get the old text back, otherwise they would differ at the
        // next change. With flag "3", typing a 5 to make "35" beeps and leaves "3"; a card count
        // of "0" is refused in the same way.
        gk_beep();
        std::memcpy(f->text, before, sizeof before);
        qrx_xvt_vobj_set_title(gk_win_get_ctl(dlg, id), before);
        return;
    }
    // Reached only with an accepted flag. 30 passes the range check above and then switches the
    // state.
    if (id == kFlag) forceObsolete(dlg);
}

// Collects the fields into one record and has viewchng_set store it. Each failure before or in
// that call leaves the dialog open with the entries of the operator; only a stored set closes it.
void onSave(GkWin dlg, SetDlgData* data) {
    if (!setAsk(3439, nullptr)) return;
    // The entry is needed just for its change stamp. It points into the array of the list window,
    // which FnFillLB frees.
    const IccSetEntry* set = FnGetSetData(data->list);
    if (set == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    // Zeroed, so what is not filled below stays an empty string, such as current_mark when the
    // flag field is empty.
    VIEWCHNGSETRECORD r{};
    std::snprintf(r.set_id, sizeof r.set_id, "%s", setText(dlg, kSetId, 2).c_str());
    std::snprintf(r.status, sizeof r.status, "%s", setChoice(dlg, kStatus).c_str());
    std::snprintf(r.destination, sizeof r.destination, "%s", setChoice(dlg, kDestination).c_str());
    std::snprintf(r.receipt_value, sizeof r.receipt_value, "%s", setText(dlg, kReceipt, 6).c_str());
    std::snprintf(r.cards_kind1, sizeof r.cards_kind1, "%s", setText(dlg, kUserCards, 2).c_str());
    std::snprintf(r.cards_kind0, sizeof r.cards_kind0, "%s", setText(dlg, kUsofCards, 2).c_str());
    std::snprintf(r.cards_kind2, sizeof r.cards_kind2, "%s", setText(dlg, kUkmoCards, 2).c_str());
    r.order_number = static_cast<int16_t>(std::atoi(setText(dlg, kLtCodes, 2).c_str()));
    // A flag is stored with two digits, 7 as "07"; the remainder by 100 keeps the number within
    // two digits. The empty field is tested apart, since atoi would make it "00".
    const std::string flag = setText(dlg, kFlag, 2);
    if (!flag.empty()) std::snprintf(r.current_mark, sizeof r.current_mark, "%02u",
                                       static_cast<unsigned>(std::atoi(flag.c_str())) % 100u);
    // The stamp goes along as it was read with the list, so that the update can notice a set
    // changed in between.
    std::memcpy(r.last_change, set->lastChange, sizeof r.last_change);
    // A set never delivered or activated keeps its empty dates.
    if (!readDate(dlg, kOrderYear, false, r.order_date) || !readDate(dlg, kDeliveryYear, true, r.receipt_date) ||
        !readDate(dlg, kActivationYear, true, r.activation_date)) {
        // The checks stop at the first invalid date, before anything has been stored.
        FnPostCatMsg(CAT_MSG_NOTE, 3430, nullptr);
        return;
    }
    const long rc = viewchng_set(&r);
    // Result 1 is no database failure for the trace: the operator gets a note and is put on the
    // set number to correct it.
    if (rc == 1) {
        FnPostCatMsg(CAT_MSG_NOTE, 3446, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, kSetId));
        return;
    }
    if (rc != 0) {
        // -1: another program changed the set since the list was read.
        setTraceSql("FnViewChangeDlg", rc, "viewchng_set");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3440, nullptr);
    // The text is built from r and not from set, whose entry no longer exists once the list has
    // been filled again.
    setUserLog(108, "viewchng_set",
               std::string("Updated ICC Set ") + r.set_id + " (destination: " + r.destination + ")");
    // The set is already stored here, so a failed refill is only reported and the dialog closes
    // all the same.
    if (const int filled = FnFillLB(data->list); filled != 0)
        FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
    gk_vobj_destroy(dlg);
}

// Loads the set into the controls. False means that its state or destination could not be selected
// in the lists; a message has then been shown and the caller has to close the dialog.
bool fill(GkWin dlg, const IccSetEntry* set) {
    for (DigitField& f : viewFields) f.text[0] = '\0';
    setDigitText(dlg, viewFields, kViewFields, kSetId, set->setId);
    // strspn equals strlen when the text consists of blanks alone or is empty; either way the
    // field is shown empty, not with blanks in a digit field.
    setDigitText(dlg, viewFields, kViewFields, kReceipt,
                 std::strspn(set->receipt, " ") == std::strlen(set->receipt) ? "" : set->receipt);
    char v[16];
    std::snprintf(v, sizeof v, "%02d", set->ltCodes % 100);
    setDigitText(dlg, viewFields, kViewFields, kLtCodes, v);
    setDigitText(dlg, viewFields, kViewFields, kFlag,
                 std::strspn(set->mark, " ") == std::strlen(set->mark) ? "" : set->mark);
    showDate(dlg, kOrderYear, set->orderDate);
    showDate(dlg, kDeliveryYear, set->receiptDate);
    showDate(dlg, kActivationYear, set->activationDate);
    setDigitText(dlg, viewFields, kViewFields, kUserCards, set->user);
    setDigitText(dlg, viewFields, kViewFields, kUsofCards, set->usof);
    setDigitText(dlg, viewFields, kViewFields, kUkmoCards, set->ukmo);
    GkWin states = gk_win_get_ctl(dlg, kStatus);
    // -1 stands for no match; 0 is a real list position.
    int chosen = -1;
    // The states are used from index 1 on while list positions start at 0, hence i - 1: a set
    // matching kIccSetStates[3] selects position 2. Seven characters are enough for the
    // comparison, so longer state names must differ within them.
    for (int i = 1; i <= 7; ++i) {
        xvt_list_add(states, -1, kIccSetStates[i]);
        if (std::strncmp(kIccSetStates[i], set->status, 7) == 0) chosen = i - 1;
    }
    if (chosen < 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return false;
    }
    gk_list_set_sel(states, chosen, true);
    // A message here does not end the filling; whether the dialog can stay open is decided by the
    // selection of the destination below.
    if (const int message = setFillDestinations(dlg, kDestination); message != 0)
        FnPostCatMsg(message == 3414 ? CAT_MSG_NOTE : CAT_MSG_ERROR, message, nullptr);
    char destination[9];
    // Limits the destination to 8 characters before it is searched in the list.
    std::snprintf(destination, sizeof destination, "%s", set->destination);
    if (gk_list_set_sel_text(gk_win_get_ctl(dlg, kDestination), destination, 0) < 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return false;
    }
    return true;
}

}  // namespace

// Window procedure of the dialog. The data belongs to the caller and gives the list window, from
// whose selection the set is taken at creation and again at saving.
long FnViewChangeDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SetDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18070, true);
            const IccSetEntry* set = FnGetSetData(data->list);
            if (set == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            // fill has already told the operator why, so no second message is needed.
            if (!fill(dlg, set)) gk_vobj_destroy(dlg);
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                onChange(dlg, ev->ctlId);
                break;
            }
            // With a flag of 30 another state cannot be kept: choosing one puts "OBSOLETE" back.
            if (ev->ctlId == kStatus && ev->action == GK_CA_SELECT) {
                forceObsolete(dlg);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            // Button 1 saves, 2 leaves without saving and 3 shows the help.
            if (ev->ctlId == 1) onSave(dlg, data);
            else if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// Deletes the set selected in the list window. The order is question, database, refill, request to
// the network; the request comes last because it concerns a set that is already deleted here.
void FnDeleteSet(GkWin win) {
    QRXFuncTrace ft("", "FnDeleteSet", "tpzceset", __LINE__);
    char text[352] = {};
    FnGetCatMsg(3425, text, nullptr);
    // "No" comes first and is the default.
    if (qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text) != 1) return;
    // Looked up after the question, so that the pointer is taken from the entries as they are now.
    const IccSetEntry* set = FnGetSetData(win);
    if (set == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    // Copies, because FnFillLB below frees the array that set points into, while status,
    // destination and card number are still needed after it.
    const std::string status = set->status, setId = set->setId, destination = set->destination;
    const std::string card = set->usofCard;
    // A number of 19 characters holds groups of 6, 5, 4 and 1 digits with separators at offsets 6,
    // 12 and 17. Leaving those out gives 6 + 5 + 4 + 1 = 16 digits; a text of another length is
    // passed on unchanged.
    const std::string usof = card.size() == 19 ? card.substr(0, 6) + card.substr(7, 5) + card.substr(13, 4) + card.substr(18, 1) : card;
    char lastChange[27];
    std::memcpy(lastChange, set->lastChange, sizeof lastChange);
    // delete_set gets nothing but the change stamp, so the stamp alone has to identify the row.
    if (const long sql = delete_set(lastChange); sql != 0) {
        setTraceSql("FnDeleteSet", sql, "delete_set");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    setUserLog(107, "delete_set", "Deleted ICC Set " + setId + " (destination: " + destination + ")");
    FnPostCatMsg(CAT_MSG_NOTE, 3426, nullptr);
    if (const int rc = FnFillLB(win); rc != 0)
        FnPostCatMsg(CAT_MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000, nullptr);
    // Nothing was delivered of an ordered set.
    if (status.compare(0, 7, "ORDERED") == 0) return;
    // "No" ends the command with the set deleted but without a request to the network.
    if (!setAsk(3427, nullptr)) return;
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    // A refused request is reported with its error text; the deletion is not taken back.
    if (msg_del_icc_set(usof.c_str(), destination.c_str(), errorText) != 0)
        FnPostCatMsg(CAT_MSG_NOTE, 3413, errorText);
}
