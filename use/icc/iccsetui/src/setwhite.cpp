// Dialog 110 "ICC Sets - Update Whitelist flag": a new whitelist flag of the
// current set, requested from the network for its USOF card and stored with
// its activation date and time (UTC); then dialog 112 "ICC Sets - Update
// Whitelist Flag for User Cards" writes the flag to each USER card of the set
// on the card reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccreader.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "setdlgs.h"
#include "setpers.h"
#include "usereqs/netmsgs.h"

namespace {

const char kSource[] = "tpzceset";

// ---- Dialog 110 ----

enum : int {
    // 13 and 22 are absent from flagFields below, since the current flag and the destination are
    // only shown, by their titles, and never typed.
    kYear = 5, kMonth = 6, kDay = 7, kHour = 9, kMinute = 10, kSecond = 11, kCurrentFlag = 13, kNewFlag = 15,
    kGroup1 = 17, kGroup2 = 18, kGroup3 = 19, kCheck = 20, kDestination = 22,
};

// The USOF card number is spread over four fields of 6, 5, 4 and 1 digits. As a static table it
// keeps its texts between two openings, so the dialog clears it at creation.
DigitField flagFields[] = {{kYear, 4, ""},    {kMonth, 2, ""},  {kDay, 2, ""},    {kHour, 2, ""},
                           {kMinute, 2, ""},  {kSecond, 2, ""}, {kNewFlag, 2, ""}, {kGroup1, 6, ""},
                           {kGroup2, 5, ""},  {kGroup3, 4, ""}, {kCheck, 1, ""}};
constexpr int kFlagFields = sizeof flagFields / sizeof flagFields[0];

// Checks the entries, asks for the network request, sends it and then stores the flag. A failure
// at one of these steps leaves the dialog open and data->stop unchanged, so that dialog 112 does
// not follow.
void onFlagOk(GkWin dlg, WhiteDlgData* data) {
    const IccSetEntry* set = FnGetSetData(data->list);
    if (set == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        return;
    }
    // The record is on the heap and zeroed; each return below has to free it.
    auto* record = static_cast<SETUPDATERECORD*>(std::calloc(1, sizeof(SETUPDATERECORD)));
    if (record == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    std::snprintf(record->set_id, sizeof record->set_id, "%s", set->setId);
    std::snprintf(record->destination, sizeof record->destination, "%s", set->destination);
    // The normal state of a set with a new flag; a flag of 30 replaces it further down.
    std::strcpy(record->status, "CURRENT");
    const std::string flagText = setText(dlg, kNewFlag, 2);
    const int flag = std::atoi(flagText.c_str());
    // The empty text needs its own test because atoi gives 0 for it, and 0 is an accepted flag. 30
    // is the highest one.
    if (flagText.empty() || flag > 30) {
        FnPostCatMsg(CAT_MSG_NOTE, 3408, nullptr);
        std::free(record);
        return;
    }
    // 30 is the last flag, with which the set ends its use; forceObsolete in dialog 109 keeps the
    // same rule.
    if (flag == 30) std::strcpy(record->status, "OBSOLETE");
    std::snprintf(record->current_mark, sizeof record->current_mark, "%02u", static_cast<unsigned>(flag) % 100u);
    char year[8], month[4], day[4], hour[4], minute[4], second[4];
    std::snprintf(year, sizeof year, "%s", setText(dlg, kYear, 4).c_str());
    std::snprintf(month, sizeof month, "%s", setText(dlg, kMonth, 2).c_str());
    std::snprintf(day, sizeof day, "%s", setText(dlg, kDay, 2).c_str());
    // The parts must have passed this check before they are cut to two characters each below.
    if (FnCheckDate(year, month, day, 2) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3409, nullptr);
        std::free(record);
        return;
    }
    std::snprintf(record->activation_date, sizeof record->activation_date, "%.2s-%.2s-%.2s", month, day, year + 2);
    std::snprintf(hour, sizeof hour, "%s", setText(dlg, kHour, 2).c_str());
    std::snprintf(minute, sizeof minute, "%s", setText(dlg, kMinute, 2).c_str());
    std::snprintf(second, sizeof second, "%s", setText(dlg, kSecond, 2).c_str());
    if (FnCheckTime(hour, minute, second) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3409, nullptr);
        std::free(record);
        return;
    }
    // Stored without separators: 08, 30 and 05 become "083005".
    std::snprintf(record->activation_time, sizeof record->activation_time, "%.2s%.2s%.2s", hour, minute, second);
    // "No" skips only the request and the checks of the card number, which serve the request; the
    // flag is stored in either case.
    if (setAsk(3410, nullptr)) {
        char date[16], time[16], errorText[128] = {};
        // The request wants day/month/year with slashes and the time without seconds, the table
        // month-day-year with dashes. 9 May 2024 is "09/05/24" here and "05-09-24" in the record.
        std::snprintf(date, sizeof date, "%.2s/%.2s/%.2s", day, month, year + 2);
        std::snprintf(time, sizeof time, "%.2s:%.2s", hour, minute);
        // Four full fields give 6 + 5 + 4 + 1 = 16 digits; a shorter one shows in the total
        // length.
        const std::string usof =
            setText(dlg, kGroup1, 6) + setText(dlg, kGroup2, 5) + setText(dlg, kGroup3, 4) + setText(dlg, kCheck, 1);
        if (usof.size() != 16) {
            FnPostCatMsg(CAT_MSG_NOTE, 3411, nullptr);
            std::free(record);
            return;
        }
        // The last digit must be the check digit of the 15 before it, compared as a character. The
        // length test above has to come first, as it makes index 15 valid.
        if (usof[15] != luhn_code(usof.substr(0, 15).c_str())) {
            FnPostCatMsg(CAT_MSG_NOTE, 3412, nullptr);
            std::free(record);
            return;
        }
        // The dialog takes no input while the request runs, so the button cannot start a second
        // one. It is enabled again before a message is shown.
        gk_vobj_set_enabled(dlg, false);
        gk_set_busy();
        const int16_t sent = msg_white_flag(date, time, record->current_mark, usof.c_str(), set->destination, errorText);
        gk_vobj_set_enabled(dlg, true);
        // A refused request ends here, before the table is touched, so the stored flag does not
        // run ahead of the network.
        if (sent != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 3413, errorText);
            std::free(record);
            return;
        }
    }
    if (const long sql = update_set_status(record); sql != 0) {
        setTraceSql("FnWhiteFlagDlg", sql, "update_set_status");
        std::free(record);
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    // This must precede FnFillLB, which frees the entry that set points to.
    setUserLog(109, "update_set_status",
               std::string("Increased Whitelist Flag for ICC Set ") + set->setId + " (destination: " +
                   std::string(set->destination, strnlen(set->destination, 8)) + ")");
    std::free(record);
    if (const int rc = FnFillLB(data->list); rc != 0)
        FnPostCatMsg(CAT_MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000, nullptr);
    // Tells FnDoCommand to go on with the USER cards. It had preset 1, so only a stored flag gets
    // this far. The refill above does not alter this, even if it failed.
    data->stop = 0;
    gk_vobj_destroy(dlg);
}

// The groups of the USOF card number: a full group moves on to the next.
void groupChange(GkWin dlg, int id) {
    // The chain of fields ends at the check digit, for which next is 0 and the focus stays.
    const int next = id == kGroup1 ? kGroup2 : id == kGroup2 ? kGroup3 : id == kGroup3 ? kCheck : 0;
    const int width = id == kGroup1 ? 6 : id == kGroup2 ? 5 : 4;
    // The sixth digit of the first group moves the focus to the second; fewer digits leave it
    // where it is.
    if (next != 0 && setText(dlg, id, width).size() == static_cast<size_t>(width))
        gk_set_focus(gk_win_get_ctl(dlg, next));
}

// ---- Dialog 112 ----

enum : int { kSetNumber = 5, kSetFlag = 7, kUserList = 10, kWhitelist = 11 };
// User events that the dialog sends to itself through dispatch and handles in FnWhiteCardsDlg.
constexpr long kLoadKeyEvent = 4712, kWhitelistEvent = 4714;

const char kNotOfSet[] = "The card in the card reader does not belong to the selected set";
const char kNotSelected[] = "The card in the card reader is not the selected card";
const char kDatabase[] = "Database access error";

void dispatch(GkWin dlg, long id) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(dlg, &ev);
}

// User event 4712: question 3402 (and 3407 after "No") before each attempt.
void loadWhiteKey(GkWin dlg, const WhiteDlgData* data) {
    for (;;) {
        // Leaving takes two answers: "No" to 3402 and then "Yes" to 3407. "No" to both goes on
        // with the attempt, since the operator did not confirm leaving.
        if (!setAsk(3402, nullptr) && setAsk(3407, nullptr)) {
            gk_vobj_destroy(dlg);
            return;
        }
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        // Apart from leaving above, success is the only way out of the loop; a failure shows its
        // text and asks again.
        if (FnLoadWhiteUSOFKey(dlg, data->set, errorText) == 0) return;
        FnPostCatMsg(CAT_MSG_ERROR, 3403, errorText);
    }
}

// User event 4714: after a failure the operator decides whether to try again.
void whitelistSelected(GkWin dlg) {
    for (;;) {
        // Both are set up anew for each attempt, so that no old error text or stop carries over.
        int stop = 0;
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        // stop means that the operator declined the card, which is no failure: neither the error
        // message nor the question for another try follows.
        if (FnWhitelistUserCard(dlg, &stop, errorText) == 0 || stop != 0) return;
        FnPostCatMsg(CAT_MSG_ERROR, 3403, errorText);
        if (!setAsk(3448, nullptr)) return;
    }
}

}  // namespace

// Window procedure of dialog 110. It passes its result to FnDoCommand in data->stop, which also
// decides whether dialog 112 opens on the same data.
long FnWhiteFlagDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<WhiteDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18080, true);
            const IccSetEntry* set = FnGetSetData(data->list);
            if (set == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            for (DigitField& f : flagFields) f.text[0] = '\0';
            // Set while the fields are filled here: a change event then still runs setDigitChange,
            // but does not let groupChange move the focus from group to group.
            data->presetting = true;
            // The activation is given in UTC, as the network takes it.
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            gmtime_r(&now, &t);
            char v[16];
            std::snprintf(v, sizeof v, "%04d", t.tm_year + 1900);
            setDigitText(dlg, flagFields, kFlagFields, kYear, v);
            // tm_mon counts from 0, so January needs the + 1; likewise tm_year above counts from
            // 1900.
            const int values[5] = {t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
            const int ids[5] = {kMonth, kDay, kHour, kMinute, kSecond};
            for (int i = 0; i < 5; ++i) {
                std::snprintf(v, sizeof v, "%02d", values[i] % 100);
                setDigitText(dlg, flagFields, kFlagFields, ids[i], v);
            }
            gk_vobj_set_title(gk_win_get_ctl(dlg, kDestination), set->destination);
            const std::string usof = set->usofCard;
            // Only a number of 19 characters can be cut at the separators, at offsets 6, 12 and
            // 17. Otherwise the four fields stay empty and the operator has to type the number, as
            // onFlagOk wants 16 digits for a request.
            const bool whole = usof.size() == 19;
            setDigitText(dlg, flagFields, kFlagFields, kGroup1, whole ? usof.substr(0, 6) : "");
            setDigitText(dlg, flagFields, kFlagFields, kGroup2, whole ? usof.substr(7, 5) : "");
            setDigitText(dlg, flagFields, kFlagFields, kGroup3, whole ? usof.substr(13, 4) : "");
            setDigitText(dlg, flagFields, kFlagFields, kCheck, whole ? usof.substr(18, 1) : "");
            const int flag = std::atoi(set->mark);
            std::snprintf(v, sizeof v, "%2.2d", flag);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kCurrentFlag), v);
            // The next flag is proposed: mark "07" shows "07" as current and "08" as new, and a
            // blank mark gives "00" and "01". After 30 the proposal would be 31, which onFlagOk
            // refuses.
            std::snprintf(v, sizeof v, "%2.2d", flag + 1);
            setDigitText(dlg, flagFields, kFlagFields, kNewFlag, v);
            data->presetting = false;
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                if (setDigitChange(dlg, flagFields, kFlagFields, ev->ctlId) && !data->presetting) groupChange(dlg, ev->ctlId);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                onFlagOk(dlg, data);
            } else if (ev->ctlId == 2) {
                // Cancelling keeps FnDoCommand from opening dialog 112. Closing by the window
                // frame has the same effect, because stop is preset to 1.
                data->stop = 1;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// Lists the USER cards of the set and selects the first. Returns 0, also for a set without cards,
// or 8 for a failure, after which the list may be partly filled.
short FnFillUSERCardLB(GkWin list, const IccSetEntry* set) {
    QRXFuncTrace ft("", "FnFillUSERCardLB", kSource, __LINE__);
    xvt_list_clear(list);
    char setId[3] = {}, destination[9] = {};
    std::snprintf(setId, sizeof setId, "%s", set->setId);
    std::snprintf(destination, sizeof destination, "%s", set->destination);
    short cards = 0;
    // The count limits the walk below; cards added after it are left out until the list is filled
    // again.
    if (get_icc_user_count(setId, destination, &cards) != 0) return 8;
    if (open_icc_user_cursor(setId, destination) != 0) return 8;
    struct UserRow {
        char number[20], holder[31], white[3], last[27];
    };
    auto* row = static_cast<UserRow*>(std::calloc(1, sizeof(UserRow)));
    if (row == nullptr) {
        // From here on the cursor is open, and each way out has to close it.
        close_icc_user_cursor();
        return 8;
    }
    for (short i = 0; i < cards; ++i) {
        const long sql = fetch_icc_user_record(row->number, row->holder, row->white, row->last);
        if (sql == RDX_SQL_NOT_FOUND) break;  // cards removed since the count
        if (sql != 0) {
            char insert[80];
            std::snprintf(insert, sizeof insert, "%ld from function fetch_icc_user_record", sql);
            FnLogCatMsg(4000, 1, kSource, "FnFillUSERCardLB", 12, static_cast<short>(sql), insert);
            close_icc_user_cursor();
            std::free(row);
            return 8;
        }
        char line[64];
        // The card number must stay in the first 19 columns, since FnWhitelistUserCard cuts it
        // from the selected line. The line has 19 + 4 + 15 + 4 + 2 = 44 characters.
        std::snprintf(line, sizeof line, "%19.19s    %15.15s    %2.2s", row->number, row->holder, row->white);
        xvt_list_add(list, -1, line);
    }
    std::free(row);
    close_icc_user_cursor();
    if (gk_list_count(list) > 0) gk_list_set_sel(list, 0, true);
    return 0;
}

// Loads the key for the set through setLoadUsofKey. Reply, card and key serve only that call and
// are given up here; the caller gets the return code and the error text.
short FnLoadWhiteUSOFKey(GkWin dlg, const IccSetEntry* set, char* errorText) {
    QRXFuncTrace ft("", "FnLoadWhiteUSOFKey", kSource, __LINE__);
    auto* reply = static_cast<resp11_s*>(std::calloc(1, sizeof(resp11_s)));
    if (reply == nullptr) return setFail(errorText, "Memory allocation error", 12);
    READCARDRECORD* card = nullptr;
    resp30_s key{};
    const short rc = setLoadUsofKey(dlg, set, reply, &card, &key, errorText);
    // The card is handed back through the pointer, so it is released whatever the return code is.
    gk_mem_free(card);
    std::free(reply);
    return rc;
}

// Writes the flag to the selected USER card. It makes sure of the key in the reader, asks for the
// card, checks that it is the selected one, writes it, records it and takes it off the list.
// Returns 0 on success; stop is set only when the operator declines.
short FnWhitelistUserCard(GkWin dlg, int* stop, char* errorText) {
    QRXFuncTrace ft("", "FnWhitelistUserCard", kSource, __LINE__);
    *stop = 0;
    SetBusy busy(dlg);
    errorText[0] = '\0';
    GkWin list = gk_win_get_ctl(dlg, kUserList);
    char selected[64] = {};
    const int sel = gk_list_get_first_sel(list);
    // A line shorter than 19 characters cannot hold a card number, and the copy below takes
    // exactly 19.
    if (sel < 0 || gk_list_get_elt(list, sel, selected, 60) == nullptr || std::strlen(selected) < 19)
        return setFail(errorText, kNotSelected, 12);
    char number[20] = {};
    std::memcpy(number, selected, 19);
    const std::string flag = setText(dlg, kSetFlag, 2);

    resp10_s info{};
    if (const short rc = setReaderInfo(&info, errorText); rc != 0) return rc;
    // With '0' in this byte of the reader's answer the key is loaded again before going on.
    if (reinterpret_cast<const char*>(&info)[22] == '0') {
        FnPostCatMsg(CAT_MSG_NOTE, 3419, nullptr);
        resp11_s other{};
        if (const short rc = setReadCard(&other, errorText); rc != 0) return rc;
        // The card used for reloading the key must belong to the same set as the selected USER
        // card; this is checked before its key is taken.
        if (!iccSameSet(other, number)) return setFail(errorText, kNotOfSet, 12);
        resp30_s key{};
        if (const short rc = setLoadKey(&key, errorText); rc != 0) return rc;
    }
    if (!setAsk(3420, number)) {
        *stop = 1;
        gk_set_focus(list);
        return 12;
    }
    gk_set_busy();
    // Read anew after the question, as the card now in the reader need not be the one of the key
    // step above.
    resp11_s reply{};
    if (const short rc = setReadCard(&reply, errorText); rc != 0) return rc;
    READCARDRECORD card{};
    setReplyCard(&reply, card.card_number);
    // A card that is not in the table is reported as foreign to the set; other SQL results are
    // database errors.
    if (const long sql = read_card(&card); sql != 0)
        return sql == RDX_SQL_NOT_FOUND ? setFail(errorText, kNotOfSet, 100) : setFail(errorText, kDatabase, static_cast<short>(sql));
    // A known card is not enough: all 19 characters must agree with the selected line, or the flag
    // would go to another card than the one listed.
    if (std::strncmp(card.card_number, number, 19) != 0) return setFail(errorText, kNotSelected, 12);
    char value[3] = {};
    std::snprintf(value, sizeof value, "%s", flag.c_str());
    resp33_s white{};
    // The card is written before the table, so whitelist_card records only a flag that the reader
    // has accepted.
    if (const short rc = iccReaderRequest(
            [&](uint16_t port, char* t) { return icc_white_list(&white, value, port, 0, t); }, &white, errorText);
        rc != 0)
        return rc;
    if (const long sql = whitelist_card(number, value); sql != 0) {
        setTraceSql("FnWhitelistUserCard", sql, "whitelist_card");
        return setFail(errorText, kDatabase, static_cast<short>(sql));
    }
    // Done only after both card and table have the flag; the cards left in the list are thus those
    // still to do.
    gk_list_rem(list, sel);
    // The button is disabled in the enabled dialog, where it stays disabled.
    gk_vobj_set_enabled(dlg, true);
    // With the last card gone there is nothing to select, and the button would have no card to
    // work on.
    if (gk_list_count(list) == 0) gk_vobj_set_enabled(gk_win_get_ctl(dlg, kWhitelist), false);
    else gk_list_set_sel(list, 0, true);
    gk_set_focus(list);
    return 0;
}

// Window procedure of dialog 112. Creation selects the set, lists its cards and starts the loading
// of the key; destruction clears the key again.
long FnWhiteCardsDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<WhiteDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18100, true);
            GkWin button = gk_win_get_ctl(dlg, kWhitelist);
            gk_vobj_set_enabled(button, true);
            // Taken anew, because FnFillLB at the end of dialog 110 has replaced the entries. The
            // pointer holds until the list is next filled.
            data->set = FnGetSetData(data->list);
            if (data->set == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            gk_vobj_set_title(gk_win_get_ctl(dlg, kSetNumber), data->set->setId);
            gk_vobj_set_title(gk_win_get_ctl(dlg, kSetFlag), data->set->mark);
            GkWin list = gk_win_get_ctl(dlg, kUserList);
            if (FnFillUSERCardLB(list, data->set) != 0) {
                FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            if (gk_list_count(list) == 0) gk_vobj_set_enabled(button, false);
            // Must come last: loadWhiteKey needs data->set, and it may destroy the dialog when the
            // operator gives up.
            dispatch(dlg, kLoadKeyEvent);
            break;
        }
        case GK_E_USER:
            if (ev->userId == kLoadKeyEvent) loadWhiteKey(dlg, data);
            else if (ev->userId == kWhitelistEvent) whitelistSelected(dlg);
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kWhitelist) {
                dispatch(dlg, kWhitelistEvent);
            } else if (ev->ctlId == 1) {
                // Button 1 asks before leaving cards without the new flag; an empty list closes at
                // once. Button 2 closes without this question.
                if (gk_list_count(gk_win_get_ctl(dlg, kUserList)) > 0 && !setAsk(3407, nullptr)) break;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        // Each way of closing ends here, a failed creation included, which is why data->set may be
        // null and is not used.
        case GK_E_DESTROY: {
            gk_set_busy();
            if (data != nullptr && data->list != 0) gk_win_invalidate(data->list);
            // However the dialog ends, the key leaves the reader.
            FnEraseUSOFKey();
            // The entry may be freed by the next refill, so the pointer is not kept beyond the
            // dialog.
            if (data != nullptr) data->set = nullptr;
            break;
        }
        default: break;
    }
    return 0;
}
