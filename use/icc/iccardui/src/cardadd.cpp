// Dialog 102 "ICC Cards - Add Card": one more card of an existing set, by its
// card number, type, destination and shipment reference; on request the ICC
// delivery message for it goes to the network.
#include <cstdio>
#include <cstring>
#include <string>

#include "cardedit.h"
#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccdests.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "usereqs/netmsgs.h"

namespace {

const char kSource[] = "tpzcaicc";
// Control numbers in dialog 102; they must agree with its resource.
enum : int { kSetId = 9, kDest = 10, kGroup1 = 11, kGroup2 = 12, kGroup3 = 13, kCheck = 14, kType = 15, kShipment = 16 };

// The last valid texts of the edit fields 11 to 14 and 16.
struct AddDialog {
    // Each array holds its field's digits and a terminator, the maxChars + 1 bytes that
    // FnDigitField may write.
    char group1[7], group2[6], group3[5], check[2], shipment[7];
};

// Ties a digit field to its limit and to the place of its last accepted text. The place is found
// by a function, because the AddDialog exists only while the dialog is open.
struct AddField {
    int id, max;
    char* (*last)(AddDialog*);
    int next;  // the field that gets the focus when this one is full, or 0
};
// Each limit must stay one below the size of its AddDialog array, for example 6 for group1[7]. A
// full group passes the focus on to the next, up to the check digit.
const AddField kFields[] = {
    {kGroup1, 6, [](AddDialog* d) { return d->group1; }, kGroup2},
    {kGroup2, 5, [](AddDialog* d) { return d->group2; }, kGroup3},
    {kGroup3, 4, [](AddDialog* d) { return d->group3; }, kCheck},
    {kCheck, 1, [](AddDialog* d) { return d->check; }, 0},
    {kShipment, 6, [](AddDialog* d) { return d->shipment; }, 0},
};

// Points to the state in cardOpenAddDialog's frame, so it is valid only while that function runs
// the dialog.
AddDialog* addDialog = nullptr;



// Checks the entries from cheap to costly (all filled, set present, check digit) before anything
// is stored. Each refusal returns with the dialog still open, so the operator can correct the
// entry.
void add(GkWin dlg) {
    QRXFuncTrace ft("", "FnAddCardDlg", kSource, __LINE__);
    const std::string dest = cardChoice(dlg, kDest, 8), g1 = cardText(dlg, kGroup1, 6), g2 = cardText(dlg, kGroup2, 5),
                      g3 = cardText(dlg, kGroup3, 4), check = cardText(dlg, kCheck, 1), setId = cardText(dlg, kSetId, 2),
                      shipment = cardText(dlg, kShipment, 6), type = cardChoice(dlg, kType, 4);
    // A card without a type would be offered no command that fits it.
    if (dest.size() != 8 || g1.size() != 6 || g2.size() != 5 || g3.size() != 4 || check.size() != 1 ||
        shipment.size() != 6 || type.empty()) {
        FnPostCatMsg(CAT_MSG_NOTE, 3368, nullptr);
        return;
    }
    // The card can only join a set that exists for this destination, looked up by the set ID taken
    // from the third group.
    READSETRECORD set{};
    std::snprintf(set.set_id, sizeof set.set_id, "%s", setId.c_str());
    std::snprintf(set.destination, sizeof set.destination, "%s", dest.c_str());
    if (read_set(&set) != 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3369, nullptr);
        return;
    }
    // The check digit is computed over 6 + 5 + 4 = 15 digits, without the blanks of the stored
    // form.
    const std::string fifteen = g1 + g2 + g3;
    if (luhn_code(fifteen.c_str()) != check[0]) {
        FnPostCatMsg(CAT_MSG_NOTE, 3358, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, kCheck));
        return;
    }
    ADDCARDRECORD card{};
    std::snprintf(card.destination, sizeof card.destination, "%s", dest.c_str());
    // Stored in the 19-character form with blanks, such as "893201 00001 0100" followed by a blank
    // and the check digit.
    std::snprintf(card.card_number, sizeof card.card_number, "%s %s %s %s", g1.c_str(), g2.c_str(), g3.c_str(),
                  check.c_str());
    std::snprintf(card.card_kind, sizeof card.card_kind, "%s", type.c_str());
    gk_set_busy();
    // The dialog takes no input while the card is being added, so a second click cannot add it
    // twice. It is enabled again before the result is looked at, because some of the paths below
    // leave it open.
    gk_vobj_set_enabled(dlg, false);
    const long sql = add_card(&card);
    gk_vobj_set_enabled(dlg, true);
    // A card number already in the table is an operator's mistake and gets a note; other codes are
    // traced as errors.
    if (sql == RDX_SQL_DUPLICATE_KEY) {
        FnPostCatMsg(CAT_MSG_NOTE, 3373, nullptr);
        return;
    }
    if (sql != 0) {
        cardTraceSql("FnAddCardDlg", sql, "add_card");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        return;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3370, nullptr);
    // Logged only after the card was stored.
    cardUserLog(142, "add_card", std::string("Added ICC ") + card.card_number);
    // The delivery message is optional and comes after the card is stored. If it fails, the error
    // is shown, but the card stays and the dialog closes all the same.
    if (cardAsk(3371, nullptr)) {
        gk_set_busy();
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        if (msg_delivery_icc(shipment.c_str(), card.card_number, 1, card.destination, errorText) != 0)
            FnPostCatMsg(CAT_MSG_ERROR, 3372, errorText);
    }
    gk_vobj_destroy(dlg);
}

}  // namespace

// Handles the dialog's events. Changes in the digit fields go through kFields, which keeps the
// accepted texts, the set ID and the focus in step; button 1 runs add.
long FnAddCardDlg(GkWin dlg, GkEvent* ev) {
    AddDialog* d = addDialog;
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 17010, true);
            *d = AddDialog{};
            // The accepted text has to match the title set below; otherwise the first refused key
            // would replace the preset group with an empty one.
            std::snprintf(d->group1, sizeof d->group1, "893201");
            gk_vobj_set_title(gk_win_get_ctl(dlg, kSetId), "");
            gk_vobj_set_title(gk_win_get_ctl(dlg, kGroup1), "893201");
            GkWin types = gk_win_get_ctl(dlg, kType);
            for (const char* t : {"USER", "USOF", "UKMO"}) xvt_list_add(types, -1, t);
            // Without destinations no card can be added, so the dialog closes again: with a note
            // when the table is empty, with an error and a trace when the read failed.
            if (const long rc = iccFillDestinations(gk_win_get_ctl(dlg, kDest)); rc != 0) {
                if (rc != RDX_SQL_NOT_FOUND) cardTraceSql("FnAddCardDlg", rc, "get_dest_GT");
                FnPostCatMsg(rc == RDX_SQL_NOT_FOUND ? CAT_MSG_NOTE : CAT_MSG_ERROR, rc == RDX_SQL_NOT_FOUND ? 3367 : 4003, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            // The first group is already filled in, so typing starts at the second.
            gk_set_focus(gk_win_get_ctl(dlg, kGroup2));
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                for (const AddField& f : kFields) {
                    if (f.id != ev->ctlId) continue;
                    // After a refused change the old text is back in the field, so neither the set
                    // ID nor the focus may move.
                    if (!FnDigitField(ev->ctl, f.max, f.last(d))) break;
                    // The set ID is the first two digits of the third group: "0100" shows "01". It
                    // follows each accepted change, so it is incomplete while the group is.
                    if (f.id == kGroup3)
                        gk_vobj_set_title(gk_win_get_ctl(dlg, kSetId), std::string(f.last(d)).substr(0, 2).c_str());
                    // The focus moves on only when the field is full, for example at the sixth
                    // digit of the first group.
                    if (f.next != 0 && static_cast<int>(std::strlen(f.last(d))) == f.max)
                        gk_set_focus(gk_win_get_ctl(dlg, f.next));
                }
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) add(dlg);
            else if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

void cardOpenAddDialog(GkWin) {
    AddDialog d{};
    // Set before the dialog is created, because its create event already writes through the
    // pointer. It is cleared afterwards, as d ends with this function; the dialog must therefore
    // be modal.
    addDialog = &d;
    if (gk_dlg_create_res(GK_MODAL, 102, FnAddCardDlg, 0) == 0) gk_dm_error("Can't open dialog");
    addDialog = nullptr;
}
