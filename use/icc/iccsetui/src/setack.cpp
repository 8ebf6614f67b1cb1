// Dialog 106 "ICC Sets - Acknowledgement": the delivery of an ordered set
// with the numbers of its cards; the set row and its card rows are recorded
// in one unit of work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "setdlgs.h"
#include "tpzceset.h"
#include "usereqs/netmsgs.h"

namespace {

const char kSource[] = "tpzceset";
enum : int { kRef = 5, kYear = 7, kMonth = 8, kDay = 9 };

// A card type's group of controls: the four number fields, Add, Delete, list.
struct CardGroup {
    // The control ids of a group are consecutive. For USOF with first = 11 the number fields are
    // 11 to 14, Add is 15, Delete 16 and the list 17.
    int first;  // the first number field; Add, Delete and the list follow the fourth
    const char* type;
    int add() const { return first + 4; }
    int del() const { return first + 5; }
    int list() const { return first + 6; }
};
// The order is relied on: onOk takes index 0, 1 and 2 as USOF, UKMO and USER. The first ids are
// repeated in fields and as the literals 11, 19 and 27 in FnAckDlg, so a renumbered group has to
// change in all three places.
const CardGroup kGroups[3] = {{11, "USOF"}, {19, "UKMO"}, {27, "USER"}};
// Six, five and four digits make the 15 that the check digit is computed from; the last field is
// that check digit. Written with three blanks between the groups the number has 19 characters,
// with the groups at offsets 0, 7, 13 and 18.
const int kWidths[4] = {6, 5, 4, 1};

// Each row is control id, greatest length and last accepted text. The table is static and outlives
// the dialog, which is why GK_E_CREATE empties the texts before it fills anything.
DigitField fields[] = {{kRef, 6, ""},  {kYear, 4, ""}, {kMonth, 2, ""}, {kDay, 2, ""}, {11, 6, ""}, {12, 5, ""},
                       {13, 4, ""},    {14, 1, ""},    {19, 6, ""},     {20, 5, ""},   {21, 4, ""}, {22, 1, ""},
                       {27, 6, ""},    {28, 5, ""},    {29, 4, ""},     {30, 1, ""}};
constexpr int kFields = sizeof fields / sizeof fields[0];

// While the dialog itself fills fields, their changes move no focus and fill
// no other group.
bool filling = false;

// The flag is up only while setDigitText runs, so it works for change events that arrive during
// that call. Setting a field by another way would move the focus and, for a USOF field, overwrite
// the other groups.
void fill(GkWin dlg, int id, const std::string& text) {
    filling = true;
    setDigitText(dlg, fields, kFields, id, text);
    filling = false;
}

std::vector<std::string> lines(GkWin dlg, int id) {
    std::vector<std::string> out;
    GkWin list = gk_win_get_ctl(dlg, id);
    for (int i = 0; i < gk_list_count(list); ++i) {
        char line[32] = {};
        gk_list_get_elt(list, i, line, sizeof line);
        out.push_back(line);
    }
    return out;
}

// 0 when the 19-character number is new, 8 (after note 3417) when it is in
// the card table or in a list.
short FnCheckNewCard(GkWin dlg, const std::string& number) {
    // Room for the 19 characters and the terminator.
    char n[20] = {};
    std::snprintf(n, sizeof n, "%s", number.c_str());
    // Here 0 means that the card was found, the reverse of this function's own result.
    bool known = search_card(n) == 0;
    // All three lists are searched, so a number cannot be entered twice even under different card
    // types. The comparison is by exact text and needs the same spacing on both sides.
    for (int g : {0, 2, 1})
        for (const std::string& l : lines(dlg, kGroups[g].list())) known = known || l == number;
    if (!known) return 0;
    FnPostCatMsg(CAT_MSG_NOTE, 3417, nullptr);
    return 8;
}

// Checks the widths, then the check digit, then the card table and the lists. Until all have
// passed, nothing in the dialog is changed, so the operator can correct the input in place.
void addCard(GkWin dlg, const CardGroup& g) {
    std::string parts[4];
    for (int i = 0; i < 4; ++i) {
        parts[i] = setText(dlg, g.first + i, 8);
        // The exact widths also guarantee that parts[3][0] below is a real character and that
        // digits has 15 places.
        if (static_cast<int>(parts[i].size()) != kWidths[i]) {
            FnPostCatMsg(CAT_MSG_NOTE, 3434, nullptr);
            return;
        }
    }
    const std::string digits = parts[0] + parts[1] + parts[2];
    if (luhn_code(digits.c_str()) != parts[3][0]) {
        FnPostCatMsg(CAT_MSG_NOTE, 3412, nullptr);
        return;
    }
    const std::string number = iccCardNumber(digits + parts[3]);
    if (FnCheckNewCard(dlg, number) != 0) return;
    xvt_list_add(gk_win_get_ctl(dlg, g.list()), -1, number.c_str());
    // Leaves the fields ready for the next card of the same set: the check digit is emptied and
    // the third group is cut to its first two digits, the set number. After a card with 0112 the
    // field shows 01, and only two digits and a new check digit have to be typed.
    fill(dlg, g.first + 3, "");
    fill(dlg, g.first + 2, parts[2].substr(0, 2));
}

// Adds the cards and records the delivery: 0, or 8 with the text.
short FnDoAckRecp(SETUPDATERECORD* update, const std::vector<ADDCARDRECORD>& cards, char* errorText) {
    QRXFuncTrace ft("", "FnDoAckRecp", kSource, __LINE__);
    const long sql = ack_set(update, cards.data(), static_cast<short>(cards.size()));
    if (sql != 0) {
        // Writes up to 128 bytes, so the caller's buffer must be at least that large.
        std::snprintf(errorText, 128, "%s",
                      sql == RDX_SQL_DUPLICATE_KEY ? "Card is already in Database"
                                  : sql == ICC_SET_HELD ? "The set number is the destination's already"
                                                        : "Database access error");
        FnLogCatMsg(4005, 1, kSource, "FnDoAckRecp", 12, static_cast<short>(sql), errorText);
        return 8;
    }
    // Logged only after the tables were changed. The set number is read from offset 13 of the last
    // card, so cards must not be empty.
    setUserLog(110, "msg_delivery_icc",
               "Confirm delivery of ICC Set " + std::string(cards.back().card_number + 13, 2) + " for destination " +
                   update->destination);
    return 0;
}

// Validates everything first, then asks, records, informs the network and refreshes the list
// window. Each return before the end leaves the dialog open with its input.
void onOk(GkWin dlg, SetDlgData* data) {
    const IccSetEntry* set = FnGetSetData(data->list);
    if (set == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    const std::string ref = setText(dlg, kRef, 6);
    if (ref.size() != 6) {
        FnPostCatMsg(CAT_MSG_NOTE, 3428, nullptr);
        return;
    }
    const std::vector<std::string> usof = lines(dlg, kGroups[0].list()), ukmo = lines(dlg, kGroups[1].list()),
                                   user = lines(dlg, kGroups[2].list());
    // Each list must hold exactly the number ordered, which the entry keeps as text. With "1", "3"
    // and "10" ordered, lists of 1, 3 and 9 cards are refused with 3429.
    if (static_cast<int>(usof.size()) != std::atoi(set->usof) || static_cast<int>(ukmo.size()) != std::atoi(set->ukmo) ||
        static_cast<int>(user.size()) != std::atoi(set->user)) {
        FnPostCatMsg(CAT_MSG_NOTE, 3429, nullptr);
        return;
    }
    char year[8], month[4], day[4];
    std::snprintf(year, sizeof year, "%s", setText(dlg, kYear, 4).c_str());
    std::snprintf(month, sizeof month, "%s", setText(dlg, kMonth, 2).c_str());
    std::snprintf(day, sizeof day, "%s", setText(dlg, kDay, 2).c_str());
    if (FnCheckDate(year, month, day, 2) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3430, nullptr);
        return;
    }
    SETUPDATERECORD update{};
    // The set number is the first two digits of the third group: "01" when that group is 0112.
    std::snprintf(update.set_id, sizeof update.set_id, "%s", usof[0].substr(13, 2).c_str());
    std::snprintf(update.destination, sizeof update.destination, "%s", set->destination);
    // Month first and without the century, since year + 2 skips two digits: 2024, 03 and 15 give
    // "03-15-24".
    std::snprintf(update.receipt_date, sizeof update.receipt_date, "%.2s-%.2s-%.2s", month, day, year + 2);
    std::snprintf(update.receipt_value, sizeof update.receipt_value, "%s", ref.c_str());
    std::snprintf(update.usof_card, sizeof update.usof_card, "%s", usof[0].c_str());
    std::snprintf(update.last_change, sizeof update.last_change, "%s", set->lastChange);
    std::vector<ADDCARDRECORD> cards;
    std::string array;
    // Builds the card rows and the text for the network in the same order, USOF, UKMO, USER. The
    // numbers are joined without a separator, so number i starts at 19 * i and the card count has
    // to be sent along.
    for (int g = 0; g < 3; ++g)
        for (const std::string& n : g == 0 ? usof : g == 1 ? ukmo : user) {
            ADDCARDRECORD c{};
            std::snprintf(c.destination, sizeof c.destination, "%s", set->destination);
            std::snprintf(c.card_number, sizeof c.card_number, "%s", n.c_str());
            std::snprintf(c.card_kind, sizeof c.card_kind, "%s", kGroups[g].type);
            cards.push_back(c);
            array += n;
        }
    char text[352] = {};
    FnGetCatMsg(3431, text, nullptr);
    // Answering No does not cancel the acknowledgement: the delivery is recorded all the same and
    // only the network message is left out.
    const bool confirm = qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0;
    // The set row and its cards together, before the network hears of the
    // delivery: a failure leaves both as they were and sends nothing, so the
    // acknowledgement can be made again and is confirmed once.
    char errorText[128] = {};
    // Disabled during the call so that OK cannot be pressed again meanwhile; it is enabled again
    // before the result is looked at, so a failure does not leave a dead dialog.
    gk_vobj_set_enabled(dlg, false);
    const short rc = FnDoAckRecp(&update, cards, errorText);
    gk_vobj_set_enabled(dlg, true);
    if (rc != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    // Starts as true so that the closing note 3433 also appears when no message was wanted; only a
    // failed send suppresses it.
    bool sent = true;
    if (confirm) {
        gk_vobj_set_enabled(dlg, false);
        char sendError[CR_ERROR_TEXT_SIZE] = {};
        sent = msg_delivery_icc(ref.c_str(), array.c_str(), static_cast<int16_t>(cards.size()), set->destination,
                                sendError) == 0;
        gk_vobj_set_enabled(dlg, true);
        // The delivery stays recorded; the operator learns that the network
        // was not told.
        if (!sent) FnPostCatMsg(CAT_MSG_ERROR, 3413, sendError);
    }
    if (sent) FnPostCatMsg(CAT_MSG_NOTE, 3433, nullptr);
    // A failed refresh is reported but the dialog still closes, because the delivery is already
    // recorded. Result 4 shows message 4003, 8 shows 4002 and any other 4000.
    const int filled = FnFillLB(data->list);
    if (filled != 0) FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
    gk_vobj_destroy(dlg);
}

}  // namespace

long FnAckDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<SetDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18040, true);
            // The dialog stays open here without a set; onOk looks the set up again and refuses if
            // there is none.
            if (FnGetSetData(data->list) == nullptr) FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
            for (DigitField& f : fields) f.text[0] = '\0';
            std::string y, m, d;
            setToday(&y, &m, &d);
            fill(dlg, kYear, y);
            fill(dlg, kMonth, m);
            fill(dlg, kDay, d);
            for (const CardGroup& g : kGroups) {
                fill(dlg, g.first, "893201");
                xvt_list_clear(gk_win_get_ctl(dlg, g.list()));
                gk_vobj_set_enabled(gk_win_get_ctl(dlg, g.del()), false);
            }
            gk_set_focus(gk_win_get_ctl(dlg, kRef));
            break;
        }
        case GK_E_CONTROL: {
            // The digit rule comes before the test of filling, so it also runs for texts the
            // dialog sets itself; only the copying and the focus moves below are skipped for
            // those.
            if (ev->action == GK_CA_CHANGE && setDigitChange(dlg, fields, kFields, ev->ctlId)) {
                const int id = ev->ctlId;
                if (filling) break;
                for (const CardGroup& g : kGroups) {
                    // Covers the first three fields of a group. The check digit is left out, so it
                    // is neither copied nor does it move the focus on.
                    if (id < g.first || id > g.first + 2) continue;
                    const int part = id - g.first;
                    const std::string text = setText(dlg, id, 8);
                    // The groups all cards of the set share are typed once, for the USOF card.
                    if (g.first == 11)
                        for (int other : {19, 27}) fill(dlg, other + part, text);
                    // A full field passes the focus to the next id: five digits in field 12 lead
                    // to 13, four digits there to the check digit in 14.
                    if (static_cast<int>(text.size()) == kWidths[part]) gk_set_focus(gk_win_get_ctl(dlg, id + 1));
                }
                break;
            }
            for (const CardGroup& g : kGroups) {
                if (ev->ctlId == g.add() && ev->action == GK_CA_CLICK) {
                    addCard(dlg, g);
                } else if (ev->ctlId == g.list() && ev->action == GK_CA_SELECT) {
                    char line[32] = {};
                    GkWin list = gk_win_get_ctl(dlg, g.list());
                    const int sel = gk_list_get_first_sel(list);
                    // This break leaves the loop over the groups, not the switch; the button tests
                    // after the loop still run and do not match a list id.
                    if (sel < 0 || gk_list_get_elt(list, sel, line, sizeof line) == nullptr) break;
                    const std::string n = line;
                    // The offsets step over the blanks of the 19-character number. Going through
                    // fill keeps a selected USOF number from being copied into the other groups.
                    fill(dlg, g.first, n.substr(0, 6));
                    fill(dlg, g.first + 1, n.substr(7, 5));
                    fill(dlg, g.first + 2, n.substr(13, 4));
                    fill(dlg, g.first + 3, n.substr(18, 1));
                    gk_vobj_set_enabled(gk_win_get_ctl(dlg, g.del()), true);
                } else if (ev->ctlId == g.del() && ev->action == GK_CA_CLICK) {
                    GkWin list = gk_win_get_ctl(dlg, g.list());
                    const int sel = gk_list_get_first_sel(list);
                    if (sel >= 0) gk_list_rem(list, sel);
                    // Delete is enabled only by a selection, and the selected line has just gone.
                    gk_vobj_set_enabled(ev->ctl, false);
                }
            }
            // onOk may have destroyed the dialog when it returns, so nothing after this may use
            // dlg.
            if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) onOk(dlg, data);
            else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
