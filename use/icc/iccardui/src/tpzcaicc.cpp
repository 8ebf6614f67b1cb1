// The card list window 101 of the chip card maintenance and the dispatch of
// its commands.
#include "tpzcaicc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardcolumns.h"
#include "cardedit.h"
#include "cardprint.h"
#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "guikit/slist.h"
#include "icccommon/iccreader.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"

namespace {

const char kSource[] = "tpzcaicc";
constexpr int kList = 1;
constexpr int kHeading = 2, kHeading2 = 3;
constexpr long kSelected = 1001;
constexpr long kPrintList = 1004;
enum : long { kUnblock = 4711, kPinChange = 4712, kWhitelist = 4714, kLtAccess = 4715 };

const IccReaderChoice kReaderChoice = {105, 10, 11, 3350, 17030, "tpzcaicc"};

GkWin listWin = 0;
// The array belongs to this file and is replaced by each FnFillLB. Pointers from FnGetICCData and
// iccCardAt end with it, so they must not be kept across a refresh.
IccCardEntry* cards = nullptr;
int cardCount = 0;

void showFillResult(int rc) {
    if (rc != 0) FnPostCatMsg(CAT_MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000, nullptr);
}

void userEvent(GkWin win, long id) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(win, &ev);
}

// Unblock (4711) or PIN change (4712), repeated on "Yes" to its error question.
void readerCommand(GkWin win, long id) {
    // Set when the operator declined; the command then ends without the repeat question. After a
    // real failure "Yes" dispatches the same user event again, which starts the operation from its
    // first step.
    int cancel = 0;
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    gk_vobj_set_enabled(win, false);
    const short rc = id == kUnblock ? FnUnblockICC(win, &cancel, errorText) : FnInitPinChange(win, &cancel, errorText);
    gk_vobj_set_enabled(win, true);
    if (rc == 0) {
        gk_set_focus(gk_win_get_ctl(win, kList));
        return;
    }
    if (cancel) return;
    char text[352] = {};
    FnGetCatMsg(id == kUnblock ? 3374 : 3376, text, errorText);
    if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0) userEvent(win, id);
}

// The whitelist flag (4714): repeated after each failure until the operator
// answers "No" to question 3378.
void whitelistCommand(GkWin win) {
    WhiteContext* context = cardNewWhiteContext();
    if (context == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    if (!cardAsk(3378, nullptr)) {
        cardFreeWhiteContext(context);
        return;
    }
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    gk_vobj_set_enabled(win, false);
    const short rc = FnWhitelist(win, context, errorText);
    gk_vobj_set_enabled(win, true);
    if (rc != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3379, errorText);
        // Freed before the event is dispatched again, because the repeat allocates a context of
        // its own. Its opening question 3378 is the way out of the loop.
        cardFreeWhiteContext(context);
        userEvent(win, kWhitelist);
        return;
    }
    // Hands the context over: cardOpenWhitelistDialog frees it, so it must not be used after this
    // call.
    cardOpenWhitelistDialog(win, context);
}

// The LT access rights (4715), repeated in the same way.
void ltAccessCommand(GkWin win) {
    if (!cardAsk(3378, nullptr)) return;
    LtContext* context = cardNewLtContext();
    if (context == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    gk_vobj_set_enabled(win, false);
    const short rc = FnGetLTAccess(win, context, errorText);
    gk_vobj_set_enabled(win, true);
    if (rc != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3379, errorText);
        cardFreeLtContext(context);
        userEvent(win, kLtAccess);
        return;
    }
    cardOpenLtDialog(win, context);
}

}  // namespace

void cardTraceSql(const char* function, long sql, const char* call) {
    char insert[80];
    std::snprintf(insert, sizeof insert, "%ld from function %s", sql, call);
    FnLogCatMsg(4005, 1, kSource, function, 12, static_cast<short>(sql), insert);
}

void FnFreeCards() {
    if (cards != nullptr) gk_mem_free(cards);
    cards = nullptr;
    cardCount = 0;
}

// Counts the cards, fetches that many at most into a new array, adds each set's status and builds
// the lines. A failure after the clearing leaves the list window empty. The selected position
// survives, not the selected card.
int FnFillLB(GkWin win) {
    QRXFuncTrace ft("", "FnFillLB", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    // Read before the list is cleared, since clearing loses the selection.
    const int remembered = gk_list_get_first_sel(list);
    if (!xvt_list_clear(list)) return 12;
    FnFreeCards();
    short total = 0;
    if (const long sql = get_icc_total_card_count(&total); sql != 0) {
        cardTraceSql("FnFillLB", sql, "get_icc_total_card_count");
        return 4;
    }
    if (total <= 0) {
        gk_menu_set_enabled(win, kPrintList, false);
        gk_menu_set_enabled(win, kSelected, false);
        gk_menu_update(win);
        return 0;
    }
    cards = static_cast<IccCardEntry*>(gk_mem_zalloc(sizeof(IccCardEntry) * static_cast<size_t>(total)));
    if (cards == nullptr) {
        FnLogCatMsg(4002, 1, kSource, "FnFillLB", 12, 12, nullptr);
        return 8;
    }
    gk_menu_set_enabled(win, kPrintList, true);
    gk_menu_set_enabled(win, kSelected, true);
    gk_menu_update(win);
    if (const long sql = open_icc_total_card_cursor(); sql != 0) {
        cardTraceSql("FnFillLB", sql, "open_icc_total_card_cursor");
        return 4;
    }
    // The array holds the cards counted: cards added between the count and
    // the walk are listed at the next refresh.
    while (cardCount < total) {
        // Each row is fetched straight into the next free slot. cardCount grows only after a good
        // fetch, so a half-filled slot is never counted. Fewer rows than counted end the walk
        // normally.
        IccCardEntry& e = cards[cardCount];
        const long sql =
            fetch_icc_total_card_record(e.setId, e.destination, e.number, e.type, e.user, e.status, e.lastChange);
        if (sql == RDX_SQL_NOT_FOUND) break;
        if (sql != 0) {
            cardTraceSql("FnFillLB", sql, "fetch_icc_total_card_record");
            close_icc_total_card_cursor();
            return 4;
        }
        ++cardCount;
    }
    close_icc_total_card_cursor();
    // One set read per run of cards of the same set and destination; the
    // lines go into the list at once.
    GkSList* lines = xvt_slist_create();
    // The start value matches no real set id, so the first card leads to a read of its set. Cards
    // of one set standing together share that read; scattered ones would cost more reads but still
    // get the right status.
    std::string lastSet = "\x01", lastDest;
    char status[16] = {};
    for (int i = 0; i < cardCount; ++i) {
        IccCardEntry& e = cards[i];
        if (e.setId != lastSet || e.destination != lastDest) {
            READSETRECORD r{};
            std::snprintf(r.set_id, sizeof r.set_id, "%s", e.setId);
            std::snprintf(r.destination, sizeof r.destination, "%s", e.destination);
            const long sql = read_set(&r);
            // A card whose set row is missing shows no status, not its neighbour's.
            if (sql != 0) {
                cardTraceSql("FnFillLB", sql, "read_set");
                status[0] = '\0';
            } else {
                std::snprintf(status, sizeof status, "%s", r.status);
            }
            lastSet = e.setId;
            lastDest = e.destination;
        }
        // Copies all 16 bytes with the terminator; status must keep the size of setStatus.
        std::memcpy(e.setStatus, status, sizeof e.setStatus);
        char line[160];
        std::snprintf(line, sizeof line, CARD_LINE_FORMAT, e.setId,
                      e.destination, e.setStatus, e.number, e.type, e.user, e.status);
        xvt_slist_add_at_elt(lines, nullptr, line, 0);
    }
    const bool added = xvt_list_add(list, -1, lines);
    xvt_slist_destroy(lines);
    if (!added) return 12;
    if (cardCount > 0) gk_list_set_sel(list, remembered >= 0 && remembered < cardCount ? remembered : 0, true);
    return FnSetMenuItems(win) != 0 ? 0 : 12;
}

int iccCardCount() { return cardCount; }

// An index outside the list gives null, also after FnFreeCards, when the count is 0.
const IccCardEntry* iccCardAt(int index) { return index >= 0 && index < cardCount ? &cards[index] : nullptr; }

// Finds the card through the text of the selected line, not through its index. The number column
// starts at 2+3+8+3+14+3 = 33 and is 19 wide, so a usable line has at least 52 characters. A
// change of the widths in CARD_LINE_FORMAT must be followed here.
IccCardEntry* FnGetICCData(GkWin win) {
    QRXFuncTrace ft("", "FnGetICCData", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    char line[256] = {};
    const int sel = gk_list_get_first_sel(list);
    if (sel >= 0 && gk_list_get_elt(list, sel, line, 251) != nullptr && std::strlen(line) >= 52)
        for (int i = 0; i < cardCount; ++i)
            if (std::strncmp(cards[i].number, line + 33, 19) == 0) return &cards[i];
    FnLogCatMsg(4000, 1, kSource, "FnGetICCData", 12, 12, nullptr);
    return nullptr;
}

// Returns 0 without touching the menu when no card is selected, else 1.
int FnSetMenuItems(GkWin win) {
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) return 0;
    gk_menu_set_enabled(win, kSelected, true);
    gk_menu_set_enabled(win, kPrintList, true);
    const bool reader = iccReaderChosen();
    // Compared by prefix, so blanks that pad the column do not matter.
    const bool outOfUse = std::strncmp(e->status, "OUT_OF_USE", 10) == 0;
    const bool inUse = std::strncmp(e->status, "IN_USE", 6) == 0;
    const bool user = std::strncmp(e->type, "USER", 4) == 0, ukmo = std::strncmp(e->type, "UKMO", 4) == 0;
    // Reader operations need a chosen reader and a card not out of use. Blacklisting (1010) works
    // without a reader but needs a UKMO card in use; 1011 needs a USER card in use.
    for (long item : {1006L, 1007L, 1008L}) gk_menu_set_enabled(win, item, reader && !outOfUse);
    gk_menu_set_enabled(win, 1009, reader && !outOfUse && user);
    gk_menu_set_enabled(win, 1010, ukmo && inUse);
    gk_menu_set_enabled(win, 1011, reader && inUse && user);
    for (long item : {1012L, 1013L, 1014L}) gk_menu_set_enabled(win, item, true);
    gk_menu_update(win);
    return 1;
}

// Works on listWin and ignores the window passed; after the list window is destroyed commands do
// nothing. Cases that end in break put the focus back on the list, those that return do not.
void FnDoCommand(GkWin, long command) {
    QRXFuncTrace ft("", "FnDoCommand", kSource, __LINE__);
    GkWin win = listWin;
    if (win == 0) return;
    switch (command) {
        case 1003: {
            cardOpenAddDialog(win);
            const int rc = FnFillLB(win);
            if (rc == 0) gk_set_focus(gk_win_get_ctl(win, kList));
            showFillResult(rc);
            return;
        }
        case 1005: showFillResult(FnFillLB(win)); return;
        case 1010: cardBlacklistCommand(win); return;
        case 1013: cardOpenViewDialog(win); break;
        case 1014: cardDeleteCommand(win); return;
        case 1006: userEvent(win, kUnblock); break;
        case 1007: userEvent(win, kPinChange); break;
        case 1008: cardOpenPinDialog(win); break;
        case 1009: userEvent(win, kLtAccess); break;
        case 1011: userEvent(win, kWhitelist); break;
        case 1004: cardOpenPrintDialog(win, 1); break;
        case 1012: cardOpenPrintDialog(win, 0); break;
        default: return;
    }
    gk_set_focus(gk_win_get_ctl(win, kList));
}

long FnMainWinEvent(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            listWin = win;
            zov_main_window_create(win, 17000, "ICC Cards - Help", "iccardui.hlp");
            // The headings stand over the fields of the card lines.
            gk_list_set_heading(gk_win_get_ctl(win, kList), gk_win_get_ctl(win, kHeading), nullptr, CARD_LINE_FORMAT, 0,
                                CARD_HEADING_WORDS, std::size(CARD_HEADING_WORDS));
            gk_list_set_heading(gk_win_get_ctl(win, kList), gk_win_get_ctl(win, kHeading2), nullptr, CARD_LINE_FORMAT,
                                CARD_HEADING2_FIRST_FIELD, CARD_HEADING2_WORDS, std::size(CARD_HEADING2_WORDS));
            // Without a reader choice, or when the first fill fails, the program ends; later
            // failures of the fill are only reported.
            if (!iccChooseReader(kReaderChoice)) {
                gk_app_destroy();
                return 0;
            }
            if (gk_app_ending()) return 0;
            if (const int rc = FnFillLB(win); rc != 0) {
                showFillResult(rc);
                gk_app_destroy();
            }
            return 0;
        }
        case GK_E_DESTROY: listWin = 0; break;
        case GK_E_USER:
            if (ev->userId == kUnblock || ev->userId == kPinChange) readerCommand(win, ev->userId);
            else if (ev->userId == kWhitelist) whitelistCommand(win);
            else if (ev->userId == kLtAccess) ltAccessCommand(win);
            return 0;
        case GK_E_FOCUS:
            if (ev->active) gk_set_focus(gk_win_get_ctl(win, kList));
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kList && (ev->action == GK_CA_SELECT || ev->action == GK_CA_DBLCLICK)) {
                // A double click opens the view only when the line leads to a card; otherwise
                // error 4000 is shown, as for a selection event with no line selected.
                if (FnSetMenuItems(win) == 0) FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                else if (ev->action == GK_CA_DBLCLICK) FnDoCommand(win, 1013);
            }
            return 0;
        default: break;
    }
    zov_main_window_event(win, ev, kList);
    return 0;
}
