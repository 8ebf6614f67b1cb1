// Dialog 106 "ICC Cards - Set PIN Parameters": under the USOF key of the
// selected card's set, the card's PIN parameters and counters are read from
// the card reader, and changed parameters and PIN control are sent to the card
// and recorded in its row. The key is erased on every way out of the dialog.
#include <cstdio>
#include <cstring>

#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"

namespace {

const char kSource[] = "tpzcaicc";
// The user event that starts reading the card. The dialog sends it to itself on creation and again
// after each failed attempt.
constexpr long kRead = 4713;
enum : int {
    kNumber = 6, kType = 7, kUser2Label = 9, kUser1 = 10, kUser2 = 11, kSkLabel = 16, kSingle = 17, kDual = 18,
    kUsage = 19, kTime = 20, kSk = 21, kSkAvailLabel = 26, kParmUpdates = 27, kPinUpdates = 28, kPinEntries = 29,
    kSkAvail = 30
};

// Holds one card's data between reading and storing. The reply is the state as read, against which
// FnCollectPinData detects changes. The context owns row and update. keyErased exists because
// FnSetPinParms does not see the dialog record that tracks the key.
struct PinContext {
    resp11_s reply;  // the card in the reader
    READCARDRECORD* row;
    char usage[4], time[5], sk[5];
    int parmsChanged, controlChanged;
    UPDATECARDRECORD* update;
    int keyErased;  // by FnSetPinParms
};

// The dialog's record: the list window, the context, the last valid texts of
// the entry fields and whether the USOF key is still loaded.
struct PinDialog {
    GkWin list;
    // Null until the first read event allocates it, then kept across repeated attempts and freed
    // by the destroy event.
    PinContext* context;
    // Each buffer is one byte longer than the max of its rule in kRules.
    char user1[31], user2[31], usage[4], time[5], sk[5];
    bool keyLoaded;
};

// Ties an entry field to its longest text and to the buffer for its last valid text. The function
// in last must return a buffer of at least max + 1 bytes, since that is the size used for writing
// to it.
struct TextRule {
    int id, max;
    bool digits;
    char* (*last)(PinDialog*);
};
// One table serves both the first filling of the last valid texts and the checking of each change,
// so a new entry field needs a line here and a buffer in PinDialog.
const TextRule kRules[] = {
    {kUser1, 30, false, [](PinDialog* d) { return d->user1; }},
    {kUser2, 30, false, [](PinDialog* d) { return d->user2; }},
    {kUsage, 3, true, [](PinDialog* d) { return d->usage; }},
    {kTime, 4, true, [](PinDialog* d) { return d->time; }},
    {kSk, 4, true, [](PinDialog* d) { return d->sk; }},
};



void enable(GkWin dlg, int id, bool on) { gk_vobj_set_enabled(gk_win_get_ctl(dlg, id), on); }

// A single bearer card has no second user, so that field and its label are disabled. The text in
// the field is not cleared, and FnCollectPinData still stores it.
void checkBearer(GkWin dlg, bool single) {
    const GkWin group[] = {gk_win_get_ctl(dlg, kSingle), gk_win_get_ctl(dlg, kDual)};
    gk_ctl_check_radio(group[single ? 0 : 1], group, 2);
    enable(dlg, kUser2, !single);
    enable(dlg, kUser2Label, !single);
}

// The reply is part of the context and needs no freeing of its own. Null is accepted, for a dialog
// that ends without a context.
void freeContext(PinContext* c) {
    if (c == nullptr) return;
    if (c->row != nullptr) gk_mem_free(c->row);
    if (c->update != nullptr) gk_mem_free(c->update);
    gk_mem_free(c);
}

// Sets the two members that FnPinDlg looks at for a user event.
void dispatchRead(GkWin dlg) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = kRead;
    gk_dispatch_event(dlg, &ev);
}

}  // namespace

// On 0 the context holds the selected card's reply and its row, and the key is loaded. On any
// other result no key is left for the caller to erase and the context's former row is unchanged;
// *cancel tells a No from a failure.
short FnReadPinCard(GkWin win, int* cancel, PinContext* context, char* errorText) {
    QRXFuncTrace ft("", "FnReadPinCard", kSource, __LINE__);
    *cancel = 0;
    errorText[0] = '\0';
    if (!cardAsk(3378, nullptr)) {
        *cancel = 1;
        return 12;
    }
    gk_set_busy();
    resp11_s* reply = &context->reply;
    if (const short rc = cardReadInReader(reply, errorText); rc != 0) return rc;
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) return cardFail(errorText, "Internal error");
    // Up to here nothing has been loaded, so these failures return directly. After cardLoadKey
    // each failing exit erases the key first.
    if (!iccSameSet(*reply, e->number)) return cardFail(errorText, kCardOtherSet);
    if (const short rc = cardLoadKey(errorText); rc != 0) return rc;
    char ignored[CR_ERROR_TEXT_SIZE];
    // The selected card is the USOF card itself: it is in the reader already.
    if (!cardSameCard(*reply, e->number)) {
        if (!cardAsk(3382, e->number)) {
            FnEraseUsofKey(ignored);
            *cancel = 1;
            return 12;
        }
        gk_set_busy();
    }
    // Read again in both cases, so the reply describes the card as it is after loading the key
    // and, after an exchange, no longer the card that supplied it.
    if (const short rc = cardReadInReader(reply, errorText); rc != 0) {
        FnEraseUsofKey(ignored);
        return rc;
    }
    if (!cardSameCard(*reply, e->number)) {
        FnEraseUsofKey(ignored);
        return cardFail(errorText, kCardOtherCard);
    }
    // The row is built aside and handed to the context once read_card has succeeded. On failure it
    // is freed here.
    auto* row = static_cast<READCARDRECORD*>(gk_mem_zalloc(sizeof(READCARDRECORD)));
    if (row == nullptr) {
        FnEraseUsofKey(ignored);
        return cardFail(errorText, kCardNoMemory);
    }
    std::snprintf(row->card_number, sizeof row->card_number, "%s", e->number);
    if (const long sql = read_card(row); sql != 0) {
        cardTraceSql("FnReadPinCard", sql, "read_card");
        FnEraseUsofKey(ignored);
        gk_mem_free(row);
        cardFail(errorText, kCardDatabaseError);
        return static_cast<short>(sql);
    }
    // Frees the row of an earlier call, so reading again does not leak it.
    if (context->row != nullptr) gk_mem_free(context->row);
    context->row = row;
    return 0;
}

// Combines two sources: the number and the user names come from the card's row, the type,
// parameters and counters from the card itself. It needs a context filled by FnReadPinCard, as row
// is used without a test.
void FnShowPinData(GkWin dlg, PinContext* context) {
    const resp11_s& r = context->reply;
    const READCARDRECORD& row = *context->row;
    cardSetText(dlg, kUser1, row.holder_name);
    cardSetText(dlg, kUser2, row.holder_text2);
    cardSetText(dlg, kNumber, row.card_number);
    const char type = r.card_type;
    cardSetText(dlg, kType, iccCardTypeOfReader(type));
    cardSetText(dlg, kParmUpdates, std::string(1, r.parm_updates));
    // The reply's fields have a fixed width and no terminator, so the length is passed along
    // instead of relying on a closing zero.
    cardSetText(dlg, kPinUpdates, std::string(r.pin_updates, sizeof r.pin_updates));
    cardSetText(dlg, kPinEntries, std::string(r.pin_entries, sizeof r.pin_entries));
    cardSetText(dlg, kSkAvail, std::string(r.sk_available, sizeof r.sk_available));
    cardSetText(dlg, kUsage, std::string(r.pin_usage, sizeof r.pin_usage));
    cardSetText(dlg, kTime, std::string(r.pin_time, sizeof r.pin_time));
    cardSetText(dlg, kSk, std::string(r.sk_number, sizeof r.sk_number));
    // Only a USER card has an SK number.
    for (int id : {kSkLabel, kSk, kSkAvailLabel}) enable(dlg, id, type == '1');
    // Disabled for every card type, as the value is for display; only its label follows the type.
    enable(dlg, kSkAvail, false);
    checkBearer(dlg, r.pin_control == '1');
}

// Turns the fields of the dialog into the two change flags and a complete row for update_card.
// Nothing is sent or stored yet; that is left to FnSetPinParms.
void FnCollectPinData(GkWin dlg, PinContext* context) {
    const resp11_s& r = context->reply;
    std::snprintf(context->usage, sizeof context->usage, "%s", cardText(dlg, kUsage, 3).c_str());
    std::snprintf(context->time, sizeof context->time, "%s", cardText(dlg, kTime, 4).c_str());
    std::snprintf(context->sk, sizeof context->sk, "%s", cardText(dlg, kSk, 4).c_str());
    // Compared as text, not as numbers: a time of "0010" on the card and "10" in the field count
    // as a change. One differing value is enough, and all three are then sent together.
    context->parmsChanged = std::strncmp(r.pin_usage, context->usage, sizeof r.pin_usage) != 0 ||
                            std::strncmp(r.pin_time, context->time, sizeof r.pin_time) != 0 ||
                            std::strncmp(r.sk_number, context->sk, sizeof r.sk_number) != 0;
    // Any control but '1' is a dual bearer card: a change is a single bearer
    // card marked dual, or any other marked single.
    const bool single = gk_ctl_is_checked(gk_win_get_ctl(dlg, kSingle));
    // Control '1' with Single checked gives no change, and neither does '2' with Dual checked; '1'
    // with Dual or '2' with Single does.
    context->controlChanged = (r.pin_control == '1') != single;
    // Allocated at the first OK and used again when OK is repeated.
    if (context->update == nullptr)
        context->update = static_cast<UPDATECARDRECORD*>(gk_mem_zalloc(sizeof(UPDATECARDRECORD)));
    // Leaves update null, which FnSetPinParms reports as a memory error before it sends anything.
    if (context->update == nullptr) return;
    const READCARDRECORD& row = *context->row;
    UPDATECARDRECORD& u = *context->update;
    // Cleared because an earlier OK may have filled it, and a shorter text must not keep the end
    // of a longer one.
    u = UPDATECARDRECORD{};
    std::memcpy(u.last_change, row.last_change, sizeof u.last_change);
    std::memcpy(u.card_kind, row.card_kind, sizeof u.card_kind);
    std::memcpy(u.white_list, row.white_list, sizeof u.white_list);
    // Setting the parameters takes a card out of stock: IN_STOCK becomes IN_USE, while any other
    // state is kept.
    std::snprintf(u.card_state, sizeof u.card_state, "%s",
                  std::strncmp(row.card_state, "IN_STOCK", 8) == 0 ? "IN_USE" : row.card_state);
    std::snprintf(u.card_number, sizeof u.card_number, "%s", cardText(dlg, kNumber, 19).c_str());
    std::snprintf(u.holder_name, sizeof u.holder_name, "%s", cardText(dlg, kUser1, 30).c_str());
    std::snprintf(u.holder_text2, sizeof u.holder_text2, "%s", cardText(dlg, kUser2, 30).c_str());
    // These copies take the full size of the target, so card_info1 to card_info3 must not be
    // longer than the context's usage, time and sk buffers.
    std::memcpy(u.card_info1, context->usage, sizeof u.card_info1);
    std::memcpy(u.card_info2, context->time, sizeof u.card_info2);
    std::memcpy(u.card_info3, context->sk, sizeof u.card_info3);
    // 'S' for a single bearer card and 'D' for a dual one; the remainder of the field is zero from
    // the clearing above.
    u.card_info4[0] = single ? 'S' : 'D';
    std::snprintf(u.card_info5, sizeof u.card_info5, "%s", cardText(dlg, kParmUpdates, 1).c_str());
    std::snprintf(u.card_info6, sizeof u.card_info6, "%s", cardText(dlg, kPinUpdates, 2).c_str());
    std::snprintf(u.card_info7, sizeof u.card_info7, "%s", cardText(dlg, kPinEntries, 3).c_str());
    std::snprintf(u.card_info8, sizeof u.card_info8, "%s", cardText(dlg, kSkAvail, 4).c_str());
}

// The card comes first and the row last, so the row is not rewritten when the card refuses a
// change. A reader failure returns with the key still loaded and keyErased at 0. Once the row has
// been tried, the key is erased whether or not the update succeeded.
short FnSetPinParms(PinContext* context, char* errorText) {
    QRXFuncTrace ft("", "FnSetPinParms", kSource, __LINE__);
    errorText[0] = '\0';
    if (context->update == nullptr) return cardFail(errorText, kCardNoMemory);
    if (context->parmsChanged) {
        resp34_s reply{};
        const short rc = iccReaderRequest(
            [context, &reply](uint16_t port, char* t) {
                return upd_pin_parm(&reply, context->usage, context->time, context->sk, port, 0, t);
            },
            &reply, errorText);
        if (rc != 0) return rc;
    }
    // The request carries no new control value, so it must go out only when the choice in the
    // dialog differs from the card.
    if (context->controlChanged) {
        resp36_s reply{};
        const short rc = iccReaderRequest(
            [&reply](uint16_t port, char* t) { return change_pin_ctl(&reply, port, 0, t); }, &reply, errorText);
        if (rc != 0) return rc;
        FnPostCatMsg(CAT_MSG_NOTE, 3384, nullptr);
    }
    char ignored[CR_ERROR_TEXT_SIZE];
    // Written even if neither flag is set, because the user names or the card's state may have
    // changed.
    if (const long sql = update_card(context->update); sql != 0) {
        cardTraceSql("FnSetPinParms", sql, "update_card");
        FnEraseUsofKey(ignored);
        context->keyErased = 1;
        cardFail(errorText, kCardDatabaseError);
        return static_cast<short>(sql);
    }
    FnEraseUsofKey(ignored);
    context->keyErased = 1;
    return 0;
}

// Reading the card is driven by the event kRead, and OK runs FnCollectPinData and then
// FnSetPinParms. The dialog record belongs to cardOpenPinDialog, while the context inside it is
// created and freed here.
long FnPinDlg(GkWin dlg, GkEvent* ev) {
    auto* d = reinterpret_cast<PinDialog*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 17040, true);
            dispatchRead(dlg);
            break;
        case GK_E_USER: {
            if (ev->userId != kRead) break;
            // A repeated attempt finds the context of the previous one and uses it again.
            if (d->context == nullptr) d->context = static_cast<PinContext*>(gk_mem_zalloc(sizeof(PinContext)));
            if (d->context == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            int cancel = 0;
            char errorText[CR_ERROR_TEXT_SIZE] = {};
            if (FnReadPinCard(d->list, &cancel, d->context, errorText) != 0) {
                // A No closes the dialog. Any other failure is shown and the reading starts over,
                // so the user leaves this cycle by a successful read or by answering No.
                if (cancel) {
                    gk_vobj_destroy(dlg);
                } else {
                    FnPostCatMsg(CAT_MSG_ERROR, 3379, errorText);
                    dispatchRead(dlg);
                }
                break;
            }
            // From here the dialog answers for the key; a failed FnReadPinCard leaves none behind.
            d->keyLoaded = true;
            FnShowPinData(dlg, d->context);
            // Gives each field a valid text to fall back on before the first change is typed.
            for (const TextRule& rule : kRules)
                std::snprintf(rule.last(d), static_cast<size_t>(rule.max + 1), "%s", cardText(dlg, rule.id, rule.max).c_str());
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                for (const TextRule& rule : kRules) {
                    if (rule.id != ev->ctlId) continue;
                    if (rule.digits) {
                        // Digit fields hand over their limit and their last valid text, so
                        // FnDigitField has what it needs to check the field.
                        FnDigitField(ev->ctl, rule.max, rule.last(d));
                    } else {
                        // Longer than any max in kRules, so that an overlong text is seen as such:
                        // 31 characters in a name field are read in full and refused.
                        char text[64] = {};
                        gk_vobj_get_title(ev->ctl, text, sizeof text);
                        if (std::strlen(text) <= static_cast<size_t>(rule.max)) {
                            std::snprintf(rule.last(d), static_cast<size_t>(rule.max + 1), "%s", text);
                        } else {
                            gk_beep();
                            // The restored text is within the limit, so a change event caused by
                            // setting it would pass the check above.
                            qrx_xvt_vobj_set_title(ev->ctl, rule.last(d));
                        }
                    }
                }
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kSingle || ev->ctlId == kDual) {
                checkBearer(dlg, ev->ctlId == kSingle);
            } else if (ev->ctlId == 1 && d->context != nullptr && d->context->row != nullptr) {
                // Must precede FnSetPinParms, which works from the flags and the update row
                // collected here.
                FnCollectPinData(dlg, d->context);
                gk_set_busy();
                // Keeps the dialog from taking input, such as a second OK, while the card is being
                // written.
                gk_vobj_set_enabled(dlg, false);
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                const short rc = FnSetPinParms(d->context, errorText);
                gk_vobj_set_enabled(dlg, true);
                // A reader failure leaves the key for another OK; the rewrite erased it.
                if (d->context->keyErased) d->keyLoaded = false;
                if (rc != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 3355, errorText);
                    // The dialog stays open with its entries, so they can be corrected or tried
                    // again.
                    break;
                }
                FnPostCatMsg(CAT_MSG_NOTE, 3356, nullptr);
                // The card and its row are already changed, so a failed refill of the list is
                // shown but the dialog still closes.
                if (const int filled = FnFillLB(d->list); filled != 0)
                    FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                // Cleared so that the destroy event does not erase the key again.
                d->keyLoaded = false;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        // Leaves the key and the context to the destroy event, which destroying the dialog brings
        // about.
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY: {
            // No way out leaves the security officer's key in the reader.
            if (d->keyLoaded) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                d->keyLoaded = false;
            }
            freeContext(d->context);
            d->context = nullptr;
            break;
        }
        default: break;
    }
    return 0;
}

// The zeroed record starts without a context and with keyLoaded false, which the events of the
// dialog rely on. It is freed here after the modal call, so nothing may keep a pointer to it.
void cardOpenPinDialog(GkWin win) {
    auto* d = static_cast<PinDialog*>(gk_mem_zalloc(sizeof(PinDialog)));
    if (d == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    d->list = win;
    gk_vobj_set_enabled(win, false);
    // Needs no key erasing on failure, unlike the LT dialog: here the key is loaded by the
    // dialog's own read event, so none is loaded if the dialog was not created. The list window is
    // enabled again in either case.
    if (gk_dlg_create_res(GK_MODAL, 106, FnPinDlg, reinterpret_cast<long>(d)) == 0) gk_dm_error("Can't open dialog");
    gk_vobj_set_enabled(win, true);
    gk_mem_free(d);
}
