// Dialog 103 "Read existing set": a card in the card reader enters its set
// (or raises the set's count of its type) and becomes a card row.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "setdlgs.h"
#include "usereqs/readercmds.h"

namespace {

// Reads the card in the reader, shows its number and type, and on OK records it in the set and
// card tables. FnReadSetDlg creates a CardInfo, PfnThrdReadICCInfo fills it from the reader's
// reply, and onOk builds the rows from it without asking the reader again. The operator's one
// choice is the destination, which is preset and locked when a related card is already in the
// table. The CardInfo lives as dialog data until the destroy event deletes it.
const char kSource[] = "tpzceset";
enum : int { kSet = 5, kDest = 7, kGroup1 = 9, kGroup2 = 10, kGroup3 = 11, kCheck = 12, kType = 14 };

// What the reader said of the card, or the reader's error text: the dialog's
// data from its creation until it is destroyed.
struct CardInfo {
    char error[128];
    char type;
    // Sixteen digits and a terminator.
    char digits[17];
    char info[8][5];  // the card row's information values, terminated
};

// Reads the card in the chosen reader into info: 0, or the failing step's
// result with its text in info.error.
short PfnThrdReadICCInfo(GkWin dlg, CardInfo* info) {
    QRXFuncTrace ft("", "PfnThrdReadICCInfo", kSource, __LINE__);
    gk_set_busy();
    resp11_s reply{};
    char text[CR_ERROR_TEXT_SIZE] = {};
    const short rc = iccReaderRequest([&reply](uint16_t port, char* t) { return req_icc_inf(&reply, port, 0, t); },
                                      &reply, text);
    if (rc != 0) {
        // The dialog's copy is shorter than the reader's text may be, so it is cut at 127
        // characters and terminated by hand.
        std::memcpy(info->error, text, sizeof info->error - 1);
        info->error[sizeof info->error - 1] = '\0';
        QRXProgTrace("     ", 1, kSource, "PfnThrdReadICCInfo", "", 8, rc, kSource, __LINE__, text);
        return rc;
    }
    info->type = reply.card_type;
    // Copies the whole number as one run of characters from its start, so its digit groups must
    // lie next to each other in the reply.
    std::memcpy(info->digits, &reply.number, sizeof reply.number);
    info->digits[sizeof reply.number] = '\0';
    // Usage, time, SK number, PIN control, PIN and parameter updates, PIN
    // entries and SK numbers available, in the order of the card row.
    const struct {
        const char* field;
        size_t width;
    } values[8] = {{reply.pin_usage, sizeof reply.pin_usage},     {reply.pin_time, sizeof reply.pin_time},
                   {reply.sk_number, sizeof reply.sk_number},     {&reply.pin_control, 1},
                   {&reply.parm_updates, 1},                      {reply.pin_updates, sizeof reply.pin_updates},
                   {reply.pin_entries, sizeof reply.pin_entries}, {reply.sk_available, sizeof reply.sk_available}};
    for (int i = 0; i < 8; ++i) {
        // The reply's fields carry no terminator of their own; clearing the five bytes first
        // supplies one behind at most four characters.
        std::memset(info->info[i], 0, sizeof info->info[i]);
        std::memcpy(info->info[i], values[i].field, values[i].width);
    }
    // Replaces the reader's code with the form the card row uses; it must come after the loop,
    // which stores the raw code.
    info->info[3][0] = iccPinControl(reply.pin_control);
    setUserLog(111, "req_icc_inf()", std::string("Read ICC ") + info->digits);
    // The number splits into 6, 5, 4 and 1 digits, and the set number is the first two digits of
    // the third group. For example, 1234560000107013 shows as 123456, 00001, 0701 and 3, with set
    // 07.
    const std::string d = info->digits;
    gk_vobj_set_title(gk_win_get_ctl(dlg, kGroup1), d.substr(0, 6).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kGroup2), d.substr(6, 5).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kGroup3), d.substr(11, 4).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kCheck), d.substr(15, 1).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kSet), d.substr(11, 2).c_str());
    gk_vobj_set_title(gk_win_get_ctl(dlg, kType), iccCardTypeOfReader(info->type));
    return 0;
}

bool sameSecondGroup(const SetCard& c, const void* digits) {
    // Table numbers have a separator after the first six digits, so the second group starts at 7
    // there and at 6 in the reader's plain digits. The length check keeps compare within the
    // number.
    return c.number.size() >= 12 && c.number.compare(7, 5, static_cast<const char*>(digits) + 6, 5) == 0;
}

// Any type other than '0' and '1' counts as kind 2. Both the raised count and the first counts of
// a new set depend on this mapping.
int kindOf(char type) { return type == '0' ? 0 : type == '1' ? 1 : 2; }

void onOk(GkWin dlg, const CardInfo& card) {
    const std::string setId = setText(dlg, kSet, 2), dest = setChoice(dlg, kDest);
    short sets = 0;
    long sql = get_icc_set_count(&sets);
    // "Not found" is no failure here: sets stays 0, read_set is skipped and the card starts a new
    // set.
    if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    bool exists = false;
    if (sets > 0) {
        READSETRECORD r{};
        std::snprintf(r.set_id, sizeof r.set_id, "%s", setId.c_str());
        std::snprintf(r.destination, sizeof r.destination, "%s", dest.c_str());
        sql = read_set(&r);
        if (sql != 0 && sql != RDX_SQL_NOT_FOUND) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return;
        }
        exists = sql == 0;
    }
    ADDCARDRECORD2 row{};
    std::snprintf(row.destination, sizeof row.destination, "%s", dest.c_str());
    std::snprintf(row.card_number, sizeof row.card_number, "%s", iccCardNumber(card.digits).c_str());
    std::snprintf(row.card_kind, sizeof row.card_kind, "%s", iccCardTypeOfReader(card.type));
    // The row starts zeroed and each value is copied at its column width, not at the five bytes of
    // its slot in CardInfo.
    std::memcpy(row.card_info1, card.info[0], 3);
    std::memcpy(row.card_info2, card.info[1], 4);
    std::memcpy(row.card_info3, card.info[2], 4);
    row.card_info4[0] = card.info[3][0];
    row.card_info5[0] = card.info[4][0];
    std::memcpy(row.card_info6, card.info[5], 2);
    std::memcpy(row.card_info7, card.info[6], 3);
    std::memcpy(row.card_info8, card.info[7], 4);
    if (exists) {
        // The card goes in before the count is raised. Reading the same card twice therefore stops
        // at the duplicate key, with a note, and is not counted again.
        sql = add_card2(&row);
        if (sql != 0) {
            FnPostCatMsg(sql == RDX_SQL_DUPLICATE_KEY ? CAT_MSG_NOTE : CAT_MSG_ERROR, sql == RDX_SQL_DUPLICATE_KEY ? 3417 : 4003, nullptr);
            return;
        }
        SETRECORD s{};
        std::snprintf(s.set_id, sizeof s.set_id, "%s", setId.c_str());
        std::snprintf(s.destination, sizeof s.destination, "%s", dest.c_str());
        s.card_kind = static_cast<int16_t>(kindOf(card.type));
        if (update_set_cards(&s) != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return;
        }
    } else {
        // The new set's row already counts this card, so no update_set_cards follows on this path.
        SETRECORD s{};
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        gmtime_r(&now, &t);
        char date[32];
        // Day and month stay "00" and the year comes from the UTC clock: tm_year 124 gives
        // "00-00-24".
        std::snprintf(date, sizeof date, "00-00-%02d", t.tm_year % 100);
        std::memcpy(s.order_date, date, 8);
        std::snprintf(s.destination, sizeof s.destination, "%s", dest.c_str());
        std::snprintf(s.set_id, sizeof s.set_id, "%s", setId.c_str());
        const int kind = kindOf(card.type);
        // The counts are text, and one of them is "1": a card of type '1' gives "0", "1", "0".
        std::strcpy(s.cards_kind0, kind == 0 ? "1" : "0");
        std::strcpy(s.cards_kind1, kind == 1 ? "1" : "0");
        std::strcpy(s.cards_kind2, kind == 2 ? "1" : "0");
        s.sets_to_order = 1;
        if (add_set2(&s) != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return;
        }
        if (add_card2(&row) != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return;
        }
    }
    // Destroying the dialog ends the life of the CardInfo that card refers to, so card must not be
    // used after this. Each failure above returns earlier and leaves the dialog open.
    gk_vobj_destroy(dlg);
    FnPostCatMsg(CAT_MSG_NOTE, 3416, nullptr);
}

}  // namespace

long FnReadSetDlg(GkWin dlg, GkEvent* ev) {
    auto* card = reinterpret_cast<CardInfo*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18020, true);
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kDest), true);
            if (const int message = setFillDestinations(dlg, kDest); message != 0) {
                FnPostCatMsg(message == 3414 ? CAT_MSG_NOTE : CAT_MSG_ERROR, message, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            // The first destination is the default, and it stays selected unless a related card is
            // found below.
            gk_list_set_sel(gk_win_get_ctl(dlg, kDest), 0, true);
            card = new CardInfo{};
            // Attached before the reader is asked, so that the destroy event also deletes it when
            // reading fails.
            gk_vobj_set_data(dlg, reinterpret_cast<long>(card));
            if (PfnThrdReadICCInfo(dlg, card) != 0) {
                // The message has to come before the destroy, because its text lies in the
                // CardInfo.
                FnPostCatMsg(CAT_MSG_ERROR, 3415, card->error);
                gk_vobj_destroy(dlg);
                break;
            }
            // A card of a set that has cards in the table: that set's destination.
            SetCard other;
            const std::string setId = std::string(card->digits + 11, 2);
            // A match has the same set number and the same second digit group as this card.
            if (setFindCard(setId, sameSecondGroup, card->digits, &other, "FnReadSetDlg")) {
                GkWin combo = gk_win_get_ctl(dlg, kDest);
                // The choice is locked when the other card's destination is in the list. If it is
                // not, the combo stays open with its default.
                if (gk_list_set_sel_text(combo, other.destination.c_str(), 0) >= 0) gk_vobj_set_enabled(combo, false);
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                onOk(dlg, *card);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            delete card;
            // Clears the pointer so that a later event cannot pick up the deleted CardInfo.
            gk_vobj_set_data(dlg, 0);
            break;
        default: break;
    }
    return 0;
}
