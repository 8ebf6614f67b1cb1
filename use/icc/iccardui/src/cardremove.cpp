// Commands 1010 "&Blacklist" and 1014 "&Delete" of the card list: a UKMO
// card marked blacklisted, on request after the blacklist request went to the
// network, and a card removed with its LT access rows.
#include <cstdio>
#include <cstring>
#include <string>

#include "cardedit.h"
#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "icctabls/icctabls.h"
#include "usereqs/netmsgs.h"

namespace {

const char kSource[] = "tpzcaicc";
constexpr int kList = 1;

void refill(GkWin win) {
    if (const int filled = FnFillLB(win); filled != 0)
        FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
}

}  // namespace

short FnBlacklistICC(GkWin, const IccCardEntry* entry, char* errorText) {
    QRXFuncTrace ft("", "FnBlacklistICC", kSource, __LINE__);
    errorText[0] = '\0';
    gk_set_busy();
    if (cardAsk(3383, nullptr)) {
        gk_set_busy();
        std::string digits;
        for (const char* c = entry->number; *c != '\0'; ++c)
            if (*c != ' ') digits += *c;
        if (const int16_t rc = msg_req_blacklist_ukmo1(entry->destination, digits.c_str(), 1, errorText); rc != 0)
            return rc;
    }
    gk_set_busy();
    char number[20];
    std::snprintf(number, sizeof number, "%s", entry->number);
    if (const long sql = blacklist_card(number); sql != 0) {
        cardTraceSql("FnBlacklistICC", sql, "blacklist_card");
        cardFail(errorText, kCardDatabaseError);
        return static_cast<short>(sql);
    }
    // The blacklisting of a card is a change of the card like any other.
    cardUserLog(112, "blacklist_card", std::string("Blacklisted ICC ") + number);
    return 0;
}

void cardBlacklistCommand(GkWin win) {
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    const IccCardEntry entry = *e;
    if (!cardAsk(3360, entry.number)) return;
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    if (FnBlacklistICC(win, &entry, errorText) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3361, errorText);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3362, nullptr);
    refill(win);
}

void cardDeleteCommand(GkWin win) {
    QRXFuncTrace ft("", "FnDoCommand", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    char line[256] = {};
    const int sel = gk_list_get_first_sel(list);
    if (sel < 0 || gk_list_get_elt(list, sel, line, 251) == nullptr || std::strlen(line) < 52) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    char number[20] = {};
    std::memcpy(number, line + 33, 19);
    char text[352] = {};
    FnGetCatMsg(3363, text, number);
    // "No" is the first button, so that Enter keeps the card.
    if (qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text) != 1) return;
    if (const long sql = delete_card(number); sql != 0) {
        cardTraceSql("FnDoCommand", sql, "delete_card");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3364, nullptr);
    cardUserLog(117, "delete_car", std::string("Deleted ICC ") + number);
    refill(win);
}
