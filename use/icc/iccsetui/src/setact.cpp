// Dialog 108 "ICC Sets - Activation": the set is put into force from a date
// and time (UTC) with its USOF card, optionally with the activation request.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icctabls/icctabls.h"
#include "setdlgs.h"
#include "tpzceset.h"
#include "usereqs/netmsgs.h"

namespace {

enum : int { kYear = 5, kMonth = 6, kDay = 7, kHour = 9, kMinute = 10, kSecond = 11, kUsof = 13, kDest = 18 };

// Control id, greatest length and last accepted text. Ids 13 to 16 are the four groups of the USOF
// card number. Static, so it is emptied each time the dialog is created.
DigitField fields[] = {{kYear, 4, ""},  {kMonth, 2, ""}, {kDay, 2, ""}, {kHour, 2, ""}, {kMinute, 2, ""},
                       {kSecond, 2, ""}, {13, 6, ""},     {14, 5, ""},   {15, 4, ""},    {16, 1, ""}};
constexpr int kFields = sizeof fields / sizeof fields[0];

// The context that both tests below get back through setFindCard's untyped pointer. isSetsUsof
// compares setId and isThisUsof compares number, so a caller fills the member its test needs.
struct UsofOf {
    std::string destination, setId, number;
};
// Finds a set's USOF card when its number is not known: the two characters at offset 13 are the
// set number, so "01" fits a card whose third group is 0112.
bool isSetsUsof(const SetCard& c, const void* context) {
    const auto* u = static_cast<const UsofOf*>(context);
    return c.destination == u->destination && c.kind == "USOF" && c.number.compare(13, 2, u->setId) == 0;
}
// Confirms a number that was typed: the whole text has to match, blanks included.
bool isThisUsof(const SetCard& c, const void* context) {
    const auto* u = static_cast<const UsofOf*>(context);
    return c.destination == u->destination && c.kind == "USOF" && c.number == u->number;
}

// A text that does not have the full 19 characters empties all four fields, so no part of a number
// is ever shown.
void showUsof(GkWin dlg, const std::string& n) {
    const bool whole = n.size() == 19;
    setDigitText(dlg, fields, kFields, 13, whole ? n.substr(0, 6) : "");
    setDigitText(dlg, fields, kFields, 14, whole ? n.substr(7, 5) : "");
    setDigitText(dlg, fields, kFields, 15, whole ? n.substr(13, 4) : "");
    setDigitText(dlg, fields, kFields, 16, whole ? n.substr(18, 1) : "");
}

// Checks the card, then date and time, then offers the network request and last updates the set's
// status. The request goes out before the table is written, the reverse of the acknowledgement
// dialog.
void onOk(GkWin dlg, SetDlgData* data) {
    const IccSetEntry* set = FnGetSetData(data->list);
    if (set == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    const std::string digits = setText(dlg, 13, 6) + setText(dlg, 14, 5) + setText(dlg, 15, 4);
    const std::string check = setText(dlg, 16, 1);
    // One length test covers three fields: setText cuts them to 6, 5 and 4 characters, so 15 is
    // reached only when all are full. It stands before luhn_code and check[0], which need complete
    // input.
    if (digits.size() != 15 || check.size() != 1 || luhn_code(digits.c_str()) != check[0]) {
        FnPostCatMsg(CAT_MSG_NOTE, 3412, nullptr);
        return;
    }
    // Puts the blanks back, because isThisUsof compares with the number as the card table holds
    // it.
    const std::string number = digits.substr(0, 6) + " " + digits.substr(6, 5) + " " + digits.substr(11, 4) + " " + check;
    // In the digits without blanks the set number is at offset 11, not 13: 893201123450112 gives
    // "01".
    UsofOf wanted{setText(dlg, kDest, 8), digits.substr(11, 2), number};
    SetCard found;
    // The card must exist as a USOF card of the destination shown in the dialog; otherwise 3441
    // names that destination.
    if (!setFindCard(wanted.setId, isThisUsof, &wanted, &found, "FnActivateDlg")) {
        FnPostCatMsg(CAT_MSG_NOTE, 3441, wanted.destination.data());
        return;
    }
    char year[8], month[4], day[4], hour[4], minute[4], second[4];
    std::snprintf(year, sizeof year, "%s", setText(dlg, kYear, 4).c_str());
    std::snprintf(month, sizeof month, "%s", setText(dlg, kMonth, 2).c_str());
    std::snprintf(day, sizeof day, "%s", setText(dlg, kDay, 2).c_str());
    std::snprintf(hour, sizeof hour, "%s", setText(dlg, kHour, 2).c_str());
    std::snprintf(minute, sizeof minute, "%s", setText(dlg, kMinute, 2).c_str());
    std::snprintf(second, sizeof second, "%s", setText(dlg, kSecond, 2).c_str());
    if (FnCheckDate(year, month, day, 2) != 0 || FnCheckTime(hour, minute, second) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3409, nullptr);
        return;
    }
    SETUPDATERECORD status{};
    std::snprintf(status.set_id, sizeof status.set_id, "%s", set->setId);
    std::snprintf(status.destination, sizeof status.destination, "%s", set->destination);
    std::strcpy(status.status, "PENDING ACTIVE");
    // The tables get the date month first and the time without separators: 15 March 2024, 14:05:30
    // becomes "03-15-24" and "140530".
    std::snprintf(status.activation_date, sizeof status.activation_date, "%.2s-%.2s-%.2s", month, day, year + 2);
    std::snprintf(status.activation_time, sizeof status.activation_time, "%.2s%.2s%.2s", hour, minute, second);
    char text[352] = {};
    FnGetCatMsg(3442, text, nullptr);
    // The answer decides only about the request; with No the set is still put to PENDING ACTIVE
    // below.
    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0) {
        gk_vobj_set_enabled(dlg, false);
        gk_set_busy();
        char date[16], time[16], errorText[CR_ERROR_TEXT_SIZE] = {};
        // The request uses other forms than the table: day first with slashes, and hours and
        // minutes only. The same moment is sent as "15/03/24" and "14:05".
        std::snprintf(date, sizeof date, "%.2s/%.2s/%.2s", day, month, year + 2);
        std::snprintf(time, sizeof time, "%.2s:%.2s", hour, minute);
        // The request takes the card as 16 digits without blanks.
        const std::string usof = digits + check;
        // The database records the activation also when the request fails.
        if (msg_act_icc_set(date, time, usof.c_str(), set->destination, errorText) != 0)
            FnPostCatMsg(CAT_MSG_ERROR, 3413, errorText);
        gk_vobj_set_enabled(dlg, true);
    }
    if (update_set_status(&status) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3440, nullptr);
    // Put together before the refresh, since it reads the entry of the list window; set is not
    // used after FnFillLB.
    const std::string log = std::string("Activated ICC Set ") + set->setId + " (destination: " + set->destination + ")";
    const int filled = FnFillLB(data->list);
    if (filled != 0) FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
    setUserLog(105, "update_set_status", log);
    gk_vobj_destroy(dlg);
}

}  // namespace

long FnActivateDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SetDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18060, true);
            const IccSetEntry* set = FnGetSetData(data->list);
            // Without a selected set there is nothing to activate, so the dialog closes itself at
            // once.
            if (set == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            for (DigitField& f : fields) f.text[0] = '\0';
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            gmtime_r(&now, &t);
            char v[16];
            std::snprintf(v, sizeof v, "%04d", t.tm_year + 1900);
            setDigitText(dlg, fields, kFields, kYear, v);
            // Paired by index with ids below. tm_mon counts from 0, hence the + 1.
            const int values[5] = {t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
            const int ids[5] = {kMonth, kDay, kHour, kMinute, kSecond};
            for (int i = 0; i < 5; ++i) {
                std::snprintf(v, sizeof v, "%02d", values[i] % 100);
                setDigitText(dlg, fields, kFields, ids[i], v);
            }
            gk_vobj_set_title(gk_win_get_ctl(dlg, kDest), set->destination);
            std::string usof = set->usofCard;
            // Accepts the entry's text only if its first six characters are there and free of
            // blanks. "893201 12345 0112" has its first blank at 6 and passes; an empty or
            // blank-filled text is looked up instead. A text with no blank at all passes too, as
            // find then returns npos.
            if (usof.size() < 6 || usof.find(' ') < 6) {
                // A set read from its cards: its USOF card is in the card table.
                UsofOf wanted{set->destination, set->setId, ""};
                SetCard found;
                // No hit gives an empty text, which showUsof turns into four empty fields for the
                // operator to fill.
                usof = setFindCard(set->setId, isSetsUsof, &wanted, &found, "FnActivateDlg") ? found.number : "";
            }
            showUsof(dlg, usof);
            break;
        }
        case GK_E_CONTROL:
            // A change in a digit field is finished here; other control events go on to the
            // buttons.
            if (ev->action == GK_CA_CHANGE && setDigitChange(dlg, fields, kFields, ev->ctlId)) break;
            if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) onOk(dlg, data);
            else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
