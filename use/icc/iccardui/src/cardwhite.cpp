// The whitelist flag of a USER card (user event 4714 of the card list and
// dialog 108 "ICC Cards - Update Whitelist Flag"): under the USOF key of the
// card's set the stored flag is first brought in line with the card's, then
// the next value is proposed, sent to the card and stored. The key is erased
// on every way out of the dialog.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccreader.h"

// Carries one whitelist operation from FnWhitelist, which fills row, setValue and keyLoaded, to
// the dialog, which adds the values of its fields. It comes zeroed from gk_mem_zalloc and no
// constructor runs on it, so it must keep to plain members.
struct WhiteContext {
    GkWin list;
    // Owned by the context and freed with it. FnWhitelist stores it here right after allocating
    // it, so its later error returns have no row to release.
    READCARDRECORD* row;
    char newValue[3], cardValue[3], setValue[3];
    // True while the dialog answers for the key in the reader. The paths that erase the key clear
    // it, so that GK_E_DESTROY does not send a second erase.
    bool keyLoaded;
    char lastValid[3];  // of field 19
};

namespace {

const char kSource[] = "tpzcaicc";
enum : int { kNumber = 5, kType = 7, kUser1 = 10, kUser2Label = 11, kUser2 = 12, kCard = 15, kSet = 17, kNew = 19 };



// Field 19: at most two digits, a value of at most 30.
bool validFlag(const char* text) {
    // Empty text passes, having no digit to refuse and the value 0, so the field can be cleared
    // before retyping. "30" passes, "31" fails on the value and "x" on the digit test.
    const size_t n = std::strlen(text);
    if (n > 2) return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return std::atoi(text) <= 30;
}

}  // namespace

WhiteContext* cardNewWhiteContext() { return static_cast<WhiteContext*>(gk_mem_zalloc(sizeof(WhiteContext))); }

void cardFreeWhiteContext(WhiteContext* context) {
    if (context == nullptr) return;
    if (context->row != nullptr) gk_mem_free(context->row);
    gk_mem_free(context);
}

// Returns 0 with the USOF key still in the reader, ready for the dialog's command. Once
// cardPrepareUsof has succeeded, a failure erases the key before returning. The context stays the
// caller's to free either way.
short FnWhitelist(GkWin win, WhiteContext* context, char* errorText) {
    QRXFuncTrace ft("", "FnWhitelist", kSource, __LINE__);
    errorText[0] = '\0';
    resp11_s reply{};
    const IccCardEntry* e = nullptr;
    if (const short rc = cardPrepareUsof(win, &reply, &e, errorText); rc != 0) return rc;
    // Takes the text of the erase, so that errorText keeps the message of the step that failed.
    char ignored[CR_ERROR_TEXT_SIZE];
    auto* row = static_cast<READCARDRECORD*>(gk_mem_zalloc(sizeof(READCARDRECORD)));
    if (row == nullptr) {
        FnEraseUsofKey(ignored);
        return cardFail(errorText, kCardNoMemory);
    }
    context->row = row;
    std::snprintf(row->card_number, sizeof row->card_number, "%s", e->number);
    if (const long sql = read_card(row); sql != 0) {
        cardTraceSql("FnWhitelist", sql, "read_card");
        FnEraseUsofKey(ignored);
        cardFail(errorText, kCardDatabaseError);
        return static_cast<short>(sql);
    }
    char lt[10] = {};
    // Destination padded to eight characters, then "A": "ABCDEFGH" gives "ABCDEFGHA", nine
    // characters that fill lt with the terminator.
    std::snprintf(lt, sizeof lt, "%-8.8sA", row->destination);
    resp13_s white{};
    if (const short rc = iccReaderRequest(
            [&lt, &white](uint16_t port, char* t) { return retrieve_white(lt, &white, port, 0, t); }, &white, errorText);
        rc != 0) {
        FnEraseUsofKey(ignored);
        return rc;
    }
    // The flag is two characters inside the reply with further fields behind them and no
    // terminator, hence the comparison and the copy of exactly two.
    const char* flag = cardReplyAt(&white, 32);
    if (std::strncmp(flag, row->white_list, 2) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3385, nullptr);
        gk_set_busy();
        std::memcpy(row->white_list, flag, 2);
        row->white_list[2] = '\0';
        // Built after the card's flag is in the row, so the update carries the new value. With
        // "05" stored and "07" on the card, "07" is written and later shown.
        UPDATECARDRECORD u = cardUpdateOf(*row);
        if (const long sql = update_card(&u); sql != 0) {
            cardTraceSql("FnWhitelist", sql, "update_card");
            FnEraseUsofKey(ignored);
            cardFail(errorText, kCardDatabaseError);
            return static_cast<short>(sql);
        }
        cardUserLog(114, "update_card", std::string("Updated Whitelistflag on ICC ") + row->card_number);
    }
    READSETRECORD set{};
    std::snprintf(set.set_id, sizeof set.set_id, "%s", e->setId);
    std::snprintf(set.destination, sizeof set.destination, "%s", e->destination);
    if (const long sql = read_set(&set); sql != 0) {
        cardTraceSql("FnWhitelist", sql, "read_set");
        FnEraseUsofKey(ignored);
        cardFail(errorText, kCardDatabaseError);
        return static_cast<short>(sql);
    }
    std::snprintf(context->setValue, sizeof context->setValue, "%.2s", set.current_mark);
    // Set as the last step: the failures above have erased the key themselves, and from here on
    // the dialog must do it.
    context->keyLoaded = true;
    return 0;
}

// Writes the card first and the database second, so the table does not get a value the card
// refused. A failure returns with the dialog enabled and the key still loaded, which lets the
// operator press OK again or leave.
short FnSetWhiteFlag(GkWin dlg, WhiteContext* context, char* errorText) {
    QRXFuncTrace ft("", "FnSetWhiteFlag", kSource, __LINE__);
    errorText[0] = '\0';
    gk_set_busy();
    gk_vobj_set_enabled(dlg, false);
    if (std::strcmp(context->newValue, context->cardValue) != 0) {
        resp33_s reply{};
        const short rc = iccReaderRequest(
            [context, &reply](uint16_t port, char* t) { return icc_white_list(&reply, context->newValue, port, 0, t); },
            &reply, errorText);
        // Code 4 is a warning: its text is shown and the value is stored all the same. Other codes
        // end the attempt before the database is touched.
        if (rc == 4) {
            FnPostCatMsg(CAT_MSG_ERROR, 3351, errorText);
        } else if (rc != 0) {
            gk_vobj_set_enabled(dlg, true);
            return rc;
        }
        if (const long sql = whitelist_card(context->row->card_number, context->newValue); sql != 0) {
            cardTraceSql("FnSetWhiteFlag", sql, "whitelist_card");
            cardFail(errorText, kCardDatabaseError);
            gk_vobj_set_enabled(dlg, true);
            return static_cast<short>(sql);
        }
    }
    char ignored[CR_ERROR_TEXT_SIZE];
    FnEraseUsofKey(ignored);
    context->keyLoaded = false;
    gk_vobj_set_enabled(dlg, true);
    return 0;
}

long FnWhitelistDlg(GkWin dlg, GkEvent* ev) {
    auto* c = reinterpret_cast<WhiteContext*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 17060, true);
            const READCARDRECORD& row = *c->row;
            cardSetText(dlg, kUser1, row.holder_name);
            cardSetText(dlg, kNumber, row.card_number);
            cardSetText(dlg, kType, "USER");
            const bool single = row.card_info4[0] == 'S';
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kUser2Label), !single);
            cardSetText(dlg, kUser2, single ? "" : row.holder_text2);
            // A blank flag reads as 0, so the card field shows "00" and "01" is proposed.
            const int f = std::atoi(row.white_list);
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), f != 30);
            char text[16];
            std::snprintf(text, sizeof text, "%2.2d", f);
            cardSetText(dlg, kCard, text);
            cardSetText(dlg, kSet, c->setValue);
            // One step up, held at the limit: 7 gives "08", 30 stays "30", and OK is disabled for
            // it because no higher value exists.
            std::snprintf(text, sizeof text, "%2.2d", f == 30 ? 30 : f + 1);
            std::snprintf(c->lastValid, sizeof c->lastValid, "%.2s", text);
            cardSetText(dlg, kNew, c->lastValid);
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                if (ev->ctlId != kNew && ev->ctlId != kUser1 && ev->ctlId != kUser2) break;
                char text[64] = {};
                gk_vobj_get_title(ev->ctl, text, sizeof text);
                if (ev->ctlId == kNew) {
                    if (validFlag(text)) {
                        std::snprintf(c->lastValid, sizeof c->lastValid, "%s", text);
                    } else {
                        gk_beep();
                        qrx_xvt_vobj_set_title(ev->ctl, c->lastValid);
                    }
                } else if (std::strlen(text) > 30) {
                    gk_beep();
                    text[30] = '\0';
                    qrx_xvt_vobj_set_title(ev->ctl, text);
                }
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                // Taken from the field, not from the row, so that a blank flag compares in its
                // two-digit form "00".
                std::snprintf(c->cardValue, sizeof c->cardValue, "%s", cardText(dlg, kCard, 2).c_str());
                std::snprintf(c->newValue, sizeof c->newValue, "%s", cardText(dlg, kNew, 2).c_str());
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnSetWhiteFlag(dlg, c, errorText) != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 3351, errorText);
                    break;
                }
                FnPostCatMsg(CAT_MSG_NOTE, 3352, nullptr);
                // The card is already written here, so a failing refresh is reported and the
                // dialog closes all the same.
                if (const int filled = FnFillLB(c->list); filled != 0)
                    FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                c->keyLoaded = false;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        // Needs no erase of its own: destroying the dialog leads to GK_E_DESTROY, which looks at
        // keyLoaded.
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // No way out leaves the security officer's key in the reader.
            if (c->keyLoaded) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                c->keyLoaded = false;
            }
            break;
        default: break;
    }
    return 0;
}

// Takes over the context. The dialog is modal, so its events are over when gk_dlg_create_res
// returns and the context can be freed here. If it could not be opened, the key is erased here
// instead.
void cardOpenWhitelistDialog(GkWin win, WhiteContext* context) {
    context->list = win;
    if (gk_dlg_create_res(GK_MODAL, 108, FnWhitelistDlg, reinterpret_cast<long>(context)) == 0) {
        gk_dm_error("Can't open dialog");
        char ignored[CR_ERROR_TEXT_SIZE];
        FnEraseUsofKey(ignored);
    }
    cardFreeWhiteContext(context);
}
