// Dialog 107 "ICC Cards - View/Change": every stored field of a card row and,
// for a USER card, its LT access rows, changed in the database only. The save
// rewrites the row against the time stamp it was read with, together with the
// changed LT access rows, in one unit of work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cardedit.h"
#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "usereqs/netmsgs.h"

namespace {

// Shows one card row for editing and writes it back with its changed LT access rows.
// cardOpenViewDialog owns the ViewDialog record that the handlers share; create fills it from the
// list selection and the database, then raises kShowType. showType reads the LT rows of a USER
// card and raises kShowRights, which sets the right buttons for the chosen code. Edits are checked
// against kRules as they happen, and right choices change the entries in memory. Only save writes
// to the database, using the time stamp and old values kept since reading.
const char kSource[] = "tpzcaicc";
// User events of the dialog itself. The first display and a later choice in a list both raise them
// and so run the same code.
constexpr long kShowType = 4716, kShowRights = 4717;
// kGpaDenied and kFinDenied are each the first of three consecutive buttons, 40 to 42 and 44 to
// 46; code that adds 0 to 2 to them depends on this.
enum : int {
    kGroup1 = 7, kGroup2 = 8, kGroup3 = 9, kCheck = 10, kStatus = 11, kType = 12, kUser1 = 15, kUser2Label = 16,
    kUser2 = 17, kSingle = 20, kDual = 21, kUsage = 23, kTime = 25, kSk = 27, kParmUpdates = 30, kPinUpdates = 32,
    kPinEntries = 34, kSkAvail = 36, kCodes = 38, kGpaDenied = 40, kFinDenied = 44, kWhite = 48
};
const char* const kTypes[3] = {"USER", "USOF", "UKMO"};

// The dialog's data: the list window, the card as read and listed, the last
// valid texts of the edit fields and the card's LT access entries.
struct ViewDialog {
    GkWin list;
    IccCardEntry entry;
    // Its last_change must stay as read, because save passes it on for the comparison with the
    // stored row.
    READCARDRECORD row;
    // Indexed by control id; the highest one used is kWhite, 48, hence 49 elements. A field with a
    // higher id needs a larger array.
    std::string last[49];
    std::vector<LTACCESSRECORD> entries;
    bool haveEntries;
};

struct EditRule {
    int id, max;
    bool digits;
};
// An edit field without a row here is not checked on a change. The lengths equal the maxima with
// which save reads the same fields.
const EditRule kRules[] = {{kGroup1, 6, true},   {kGroup2, 5, true},       {kGroup3, 4, true},
                           {kCheck, 1, true},    {kUser1, 30, false},      {kUser2, 30, false},
                           {kUsage, 3, true},    {kTime, 4, true},         {kSk, 4, true},
                           {kParmUpdates, 1, true}, {kPinUpdates, 2, true}, {kPinEntries, 3, true},
                           {kSkAvail, 4, true},  {kWhite, 2, true}};



// The shown text also becomes the last valid one, so that a rejected first edit falls back to the
// value loaded.
void show(GkWin dlg, ViewDialog* d, int id, const std::string& text) {
    d->last[id] = text;
    gk_vobj_set_title(gk_win_get_ctl(dlg, id), text.c_str());
}

void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(gk_win_get_ctl(dlg, id), on); }

void postUser(GkWin dlg, long id) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(dlg, &ev);
}

// The rule of an edit field on a change of its text.
bool valid(const EditRule& rule, const char* text) {
    const size_t n = std::strlen(text);
    // An empty text passes, so a field can be cleared while typing; save tests the lengths of the
    // number groups again.
    if (n > static_cast<size_t>(rule.max)) return false;
    if (rule.digits)
        for (size_t i = 0; i < n; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
    // At this point the white list text has at most two digits, so atoi can't overflow; empty
    // counts as 0, 30 is accepted and 31 refused.
    return rule.id != kWhite || std::atoi(text) <= 30;
}

// Keeps the radio pair and the second user's field and label in step: they are enabled only for
// dual.
void bearer(GkWin dlg, bool single) {
    const GkWin group[] = {gk_win_get_ctl(dlg, kSingle), gk_win_get_ctl(dlg, kDual)};
    gk_ctl_check_radio(group[single ? 0 : 1], group, 2);
    enable(dlg, kUser2, !single);
    enable(dlg, kUser2Label, !single);
}


// The button of a right (Denied, Authorized, Revoked from first) checked.
void checkRight(GkWin dlg, int first, const char* right) {
    int at = -1;
    // Only the length of the word is compared, so trailing blanks in the column don't matter.
    // "REVOKED  " gives 2, the third button; an unknown word leaves -1 and clears all three.
    if (std::strncmp(right, "DENIED", 6) == 0) at = 0;
    else if (std::strncmp(right, "AUTHORIZED", 10) == 0) at = 1;
    else if (std::strncmp(right, "REVOKED", 7) == 0) at = 2;
    for (int i = 0; i < 3; ++i) gk_ctl_set_checked(gk_win_get_ctl(dlg, first + i), i == at);
}

// The card's LT access rows read again: false (after its error box) when
// they cannot be.
bool readRights(ViewDialog* d) {
    char number[20];
    std::snprintf(number, sizeof number, "%s", d->row.card_number);
    short count = 0;
    if (const long sql = get_lt_access_count(number, &count); sql != 0) {
        cardTraceSql("FnViewChangeDlg", sql, "get_lt_access_count");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return false;
    }
    // Replaces the earlier entries, so rights chosen but not yet saved are dropped when the type
    // is chosen again.
    d->entries.assign(count > 0 ? static_cast<size_t>(count) : 0, LTACCESSRECORD{});
    d->haveEntries = true;
    if (count <= 0) return true;
    if (const long sql = open_lt_access_cursor(number); sql != 0) {
        cardTraceSql("FnViewChangeDlg", sql, "open_lt_access_cursor");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return false;
    }
    size_t n = 0;
    for (LTACCESSRECORD& e : d->entries) {
        std::snprintf(e.set_id, sizeof e.set_id, "%s", d->entry.setId);
        std::snprintf(e.destination, sizeof e.destination, "%s", d->row.destination);
        std::snprintf(e.card_number, sizeof e.card_number, "%s", number);
        // Keeps the number as read; save compares against it to find out whether the card number
        // was changed.
        std::snprintf(e.old_card_number, sizeof e.old_card_number, "%s", number);
        const long sql = fetch_lt_access_record(&e);
        if (sql == RDX_SQL_NOT_FOUND) break;  // a row removed since the count
        if (sql != 0) {
            cardTraceSql("FnViewChangeDlg", sql, "fetch_lt_access_record");
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            // The cursor is open from here on, so this early return has to close it as the normal
            // end does.
            close_lt_access_cursor();
            return false;
        }
        ++n;
    }
    // Drops the elements that got no row: with a count of 5 and "not found" on the third fetch, n
    // is 2 and two entries remain. Rows added after the count are not read.
    d->entries.resize(n);
    close_lt_access_cursor();
    return true;
}

void showType(GkWin dlg, ViewDialog* d) {
    GkWin list = gk_win_get_ctl(dlg, kCodes);
    if (cardChoice(dlg, kType, 4) != "USER") {
        FnEnableUserFields(dlg, false);
        xvt_list_clear(list);
        return;
    }
    FnEnableUserFields(dlg, true);
    if (!readRights(d)) {
        // readRights has already shown the error, so the dialog closes without a second box.
        gk_vobj_destroy(dlg);
        return;
    }
    xvt_list_clear(list);
    if (d->entries.empty()) return;
    for (const LTACCESSRECORD& e : d->entries) {
        char line[16];
        // The destination is padded or cut to 8 characters and followed by a blank, which puts the
        // letter in the 10th character, where cardSelectedLtCode looks for it.
        std::snprintf(line, sizeof line, "%-8.8s %.1s", d->row.destination, e.lt_letter);
        xvt_list_add(list, -1, line);
    }
    // A line must be chosen before kShowRights is raised, since its handler asks for the code of
    // the chosen line.
    gk_list_set_sel(list, 0, true);
    postUser(dlg, kShowRights);
}

// Collects the fields, checks the number, updates, then logs, refills the list and closes. Every
// early return leaves the dialog open with its input, so the user can correct it and save again.
void save(GkWin dlg, ViewDialog* d) {
    QRXFuncTrace ft("", "FnViewChangeDlg", kSource, __LINE__);
    if (!cardAsk(3357, nullptr)) return;
    UPDATECARDRECORD u{};
    const std::string g1 = cardText(dlg, kGroup1, 6), g2 = cardText(dlg, kGroup2, 5), g3 = cardText(dlg, kGroup3, 4),
                      check = cardText(dlg, kCheck, 1);
    // Full groups give 6 + 5 + 4 + 1 digits and three blanks, 19 characters, the same layout that
    // create takes apart.
    std::snprintf(u.card_number, sizeof u.card_number, "%s %s %s %s", g1.c_str(), g2.c_str(), g3.c_str(), check.c_str());
    std::snprintf(u.card_kind, sizeof u.card_kind, "%s", cardChoice(dlg, kType, 4).c_str());
    std::snprintf(u.card_state, sizeof u.card_state, "%s", cardChoice(dlg, kStatus, 15).c_str());
    std::snprintf(u.holder_name, sizeof u.holder_name, "%s", cardText(dlg, kUser1, 30).c_str());
    std::snprintf(u.holder_text2, sizeof u.holder_text2, "%s", cardText(dlg, kUser2, 30).c_str());
    // The record was zeroed, so a single letter is enough here.
    u.card_info4[0] = gk_ctl_is_checked(gk_win_get_ctl(dlg, kSingle)) ? 'S' : 'D';
    std::snprintf(u.card_info1, sizeof u.card_info1, "%s", cardText(dlg, kUsage, 3).c_str());
    std::snprintf(u.card_info2, sizeof u.card_info2, "%s", cardText(dlg, kTime, 4).c_str());
    std::snprintf(u.card_info3, sizeof u.card_info3, "%s", cardText(dlg, kSk, 4).c_str());
    std::snprintf(u.card_info5, sizeof u.card_info5, "%s", cardText(dlg, kParmUpdates, 1).c_str());
    std::snprintf(u.card_info6, sizeof u.card_info6, "%s", cardText(dlg, kPinUpdates, 2).c_str());
    std::snprintf(u.card_info7, sizeof u.card_info7, "%s", cardText(dlg, kPinEntries, 3).c_str());
    std::snprintf(u.card_info8, sizeof u.card_info8, "%s", cardText(dlg, kSkAvail, 4).c_str());
    std::snprintf(u.white_list, sizeof u.white_list, "%s", cardText(dlg, kWhite, 2).c_str());
    std::memcpy(u.last_change, d->row.last_change, sizeof u.last_change);
    const std::string fifteen = g1 + g2 + g3;
    // Fifteen characters are reached only when all three groups are full. The lengths are tested
    // first, so luhn_code gets a complete number and check[0] exists.
    if (fifteen.size() != 15 || check.size() != 1 || luhn_code(fifteen.c_str()) != check[0]) {
        FnPostCatMsg(CAT_MSG_NOTE, 3358, nullptr);
        return;
    }
    // The rows of the changed rights, under the card number as saved.
    std::vector<LTACCESSRECORD> changed;
    for (const LTACCESSRECORD& e : d->entries) {
        // Works on a copy, so a failed update leaves the dialog's entries as they were for the
        // next try.
        LTACCESSRECORD r = e;
        std::memcpy(r.card_number, u.card_number, sizeof r.card_number);
        // A new card number makes every row differ from its old_card_number, so all are sent; with
        // the number unchanged, three entries with one altered right give one row.
        if (std::strcmp(r.card_number, r.old_card_number) != 0 || std::strcmp(r.right1, r.right1_read) != 0 ||
            std::strcmp(r.right2, r.right2_read) != 0)
            changed.push_back(r);
    }
    gk_set_busy();
    // All or nothing: a row changed by another program since it was read (-1)
    // or a failing LT row leaves everything as it was.
    if (const long sql = update_card_lt_access(&u, changed.data(), static_cast<short>(changed.size())); sql != 0) {
        cardTraceSql("FnViewChangeDlg", sql, "update_card_lt_access");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    cardUserLog(112, "update_card", std::string("Maintained user data for ICC ") + u.card_number);
    FnPostCatMsg(CAT_MSG_NOTE, 3359, nullptr);
    // The update is already done here, so a failed refill is only reported and the dialog still
    // closes.
    if (const int filled = FnFillLB(d->list); filled != 0)
        FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
    gk_vobj_destroy(dlg);
}

void create(GkWin dlg, ViewDialog* d) {
    gk_help_set_assoc(dlg, 17050, true);
    const IccCardEntry* e = FnGetICCData(d->list);
    if (e == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        gk_vobj_destroy(dlg);
        return;
    }
    // The dialog works on its own copy; readRights later takes the set id from it.
    d->entry = *e;
    // The number must be in the row before read_card, which finds the card by it.
    std::snprintf(d->row.card_number, sizeof d->row.card_number, "%s", e->number);
    if (const long sql = read_card(&d->row); sql != 0) {
        cardTraceSql("FnViewChangeDlg", sql, "read_card");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        gk_vobj_destroy(dlg);
        return;
    }
    const std::string number = e->number;
    // The offsets skip the blanks of the 19-character form: "123456 78901 2345 6" gives "123456",
    // "78901", "2345" and "6".
    show(dlg, d, kGroup1, number.substr(0, 6));
    show(dlg, d, kGroup2, number.substr(7, 5));
    show(dlg, d, kGroup3, number.substr(13, 4));
    show(dlg, d, kCheck, number.substr(18, 1));
    GkWin types = gk_win_get_ctl(dlg, kType), states = gk_win_get_ctl(dlg, kStatus);
    for (int i = 0; i < 3; ++i) {
        xvt_list_add(types, -1, kTypes[i]);
        // Compares the four letters only, so a blank-padded type still selects its line.
        if (std::strncmp(e->type, kTypes[i], 4) == 0) gk_list_set_sel(types, i, true);
    }
    for (int i = 0; i < 5; ++i) {
        xvt_list_add(states, -1, kIccCardStates[i]);
        if (std::strncmp(e->status, kIccCardStates[i], 10) == 0) gk_list_set_sel(states, i, true);
    }
    const READCARDRECORD& r = d->row;
    show(dlg, d, kUser1, e->user);
    show(dlg, d, kUser2, r.holder_text2);
    show(dlg, d, kUsage, r.card_info1);
    show(dlg, d, kTime, r.card_info2);
    show(dlg, d, kSk, r.card_info3);
    show(dlg, d, kParmUpdates, r.card_info5);
    show(dlg, d, kPinUpdates, r.card_info6);
    show(dlg, d, kPinEntries, r.card_info7);
    show(dlg, d, kSkAvail, r.card_info8);
    show(dlg, d, kWhite, r.white_list);
    // Any letter other than S is shown as dual.
    bearer(dlg, r.card_info4[0] == 'S');
    // Comes last because showType reads the chosen type, which the loop above has just selected.
    postUser(dlg, kShowType);
}

}  // namespace

// Covers the controls that matter for a USER card only: kSk with the control before it, and 35 to
// 48 with the LT list, both groups of right buttons and the white list count.
void FnEnableUserFields(GkWin dlg, bool on) {
    for (int id : {26, 27}) enable(dlg, id, on);
    for (int id = 35; id <= 48; ++id) enable(dlg, id, on);
}

long FnViewChangeDlg(GkWin dlg, GkEvent* ev) {
    auto* d = reinterpret_cast<ViewDialog*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: create(dlg, d); break;
        case GK_E_USER:
            if (ev->userId == kShowType) {
                showType(dlg, d);
            } else if (ev->userId == kShowRights) {
                const char code = cardSelectedLtCode(dlg, kCodes);
                // The loop doesn't stop at a match, so if several entries carry the code, the last
                // one decides the buttons.
                for (const LTACCESSRECORD& e : d->entries) {
                    if (e.lt_letter[0] != code) continue;
                    checkRight(dlg, kGpaDenied, e.right1);
                    checkRight(dlg, kFinDenied, e.right2);
                }
            }
            break;
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (ev->action == GK_CA_CHANGE) {
                for (const EditRule& rule : kRules) {
                    if (rule.id != id) continue;
                    char text[64] = {};
                    gk_vobj_get_title(ev->ctl, text, sizeof text);
                    if (valid(rule, text)) {
                        d->last[id] = text;
                    } else {
                        gk_beep();
                        // Puts the last valid text back: with "12" in the white list field, typing
                        // a third digit beeps and shows "12" again.
                        qrx_xvt_vobj_set_title(ev->ctl, const_cast<char*>(d->last[id].c_str()));
                    }
                }
                break;
            }
            if (id == kType && ev->action == GK_CA_SELECT) {
                postUser(dlg, kShowType);
                break;
            }
            if (id == kCodes && ev->action == GK_CA_SELECT) {
                postUser(dlg, kShowRights);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (id == kSingle || id == kDual) {
                bearer(dlg, id == kSingle);
            } else if ((id >= kGpaDenied && id < kGpaDenied + 3) || (id >= kFinDenied && id < kFinDenied + 3)) {
                // Changes the entries in memory only; save later finds the altered words by
                // comparing them with right1_read and right2_read.
                cardRightChosen(dlg, ev->ctl, id, kGpaDenied, kFinDenied, kCodes, d->entries.data(), d->entries.size());
            } else if (id == 1) {
                save(dlg, d);
            } else if (id == 2) {
                gk_vobj_destroy(dlg);
            } else if (id == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// Owns the record for the whole life of the dialog; the handlers only borrow it through the
// window's data.
void cardOpenViewDialog(GkWin win) {
    auto* d = new (std::nothrow) ViewDialog{};
    if (d == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    d->list = win;
    if (gk_dlg_create_res(GK_MODAL, 107, FnViewChangeDlg, reinterpret_cast<long>(d)) == 0)
        gk_dm_error("Can't open dialog");
    // Relies on the modal call returning only after the dialog has ended, and also frees the
    // record when the dialog couldn't be opened. A non-modal dialog would be left with a dangling
    // pointer.
    delete d;
}
