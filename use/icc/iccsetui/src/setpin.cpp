// Dialog 113 "ICC Sets - Personalization - PIN Parameters": the holder names,
// the PIN control and the PIN parameters of a card that was unblocked in the
// reader; OK writes what changed to the card (after question 3423) and the
// card row as "IN_USE", then opens the LT access rights of a USER card.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "setdlgs.h"
#include "setpers.h"

namespace {

// Takes an unblocked card through an edit, the reader and the card table, in that order. The
// PersCardContext passed as dialog data is the shared state: FnPinParmDlg fills the controls from
// its reply and row and keeps the last valid entry texts in it. OK leads through onOk to
// FnUpdatePinParms, which compares the entries with the reply, sends the reader commands that are
// needed and then updates the row. A failed reader command returns before the table is touched.
// For card type '1' the LT access table then changes owner and goes on to dialog 114.
const char kSource[] = "tpzceset";
enum : int {
    kNumber = 5, kType = 7, kHolder1 = 10, kLabel2 = 11, kHolder2 = 12, kSingle = 15, kDual = 16,
    kUsage = 18, kTime = 20, kSkLabel = 21, kSk = 22, kParmUpdates = 25, kPinUpdates = 27, kPinEntries = 29,
    kSkNumbers = 31,
};


// A character field of the card information reply, up to a zero byte.
template <size_t N>
std::string field(const char (&f)[N]) {
    // The reply's fields may fill their whole array without a terminator, so strnlen bounds the
    // read at N characters.
    return std::string(f, strnlen(f, N));
}
std::string field(char c) { return c == '\0' ? std::string() : std::string(1, c); }

void show(GkWin dlg, int id, const std::string& text) { gk_vobj_set_title(gk_win_get_ctl(dlg, id), text.c_str()); }

// A holder name of at most 30 characters.
void nameChange(GkWin dlg, int id, char* last) {
    char text[64] = {};
    GkWin ctl = gk_win_get_ctl(dlg, id);
    // The limit lies above the 30 permitted characters, so that a name that is too long arrives
    // with at least 31 and can be told from one that just fits.
    gk_vobj_get_title(ctl, text, kHolderNameMax + 2);
    if (const size_t n = std::strlen(text); n <= static_cast<size_t>(kHolderNameMax)) {
        // A valid text, the empty one included, becomes the new fallback; n + 1 takes the
        // terminator along.
        std::memcpy(last, text, n + 1);
        return;
    }
    gk_beep();
    // Puts the last accepted name back. A change event raised by this finds a valid text and
    // merely stores the same name again.
    qrx_xvt_vobj_set_title(ctl, last);
}

// Keeps the two buttons exclusive and opens the second holder for dual control. The second name is
// disabled but not cleared, so it is still there when the operator switches back.
void bearer(GkWin dlg, bool single) {
    gk_ctl_set_checked(gk_win_get_ctl(dlg, kSingle), single);
    gk_ctl_set_checked(gk_win_get_ctl(dlg, kDual), !single);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, kHolder2), !single);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, kLabel2), !single);
}

// A digit entry of width characters, shorter ones padded with leading zeros.
std::string digits(GkWin dlg, int id, int width) {
    std::string s = setText(dlg, id, width);
    // The result is compared with the reply's text, so both need the same width: with width 3, "7"
    // becomes "007" and an empty entry "000". The min keeps the unsigned subtraction from wrapping
    // if the text is longer than width.
    return std::string(static_cast<size_t>(width) - std::min<size_t>(s.size(), static_cast<size_t>(width)), '0') + s;
}

// Ties the disabled state of the dialog to a scope, because FnUpdatePinParms has many returns and
// each of them must leave the dialog usable again.
struct Busy {
    GkWin dlg;
    explicit Busy(GkWin d) : dlg(d) {
        gk_vobj_set_enabled(dlg, false);
        gk_set_busy();
    }
    ~Busy() { gk_vobj_set_enabled(dlg, true); }
};

void onOk(GkWin dlg, PersCardContext* context) {
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    // On failure the dialog stays open with its entries, so the operator can press OK again.
    if (FnUpdatePinParms(dlg, context, errorText) != 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3418, errorText);
        return;
    }
    if (context->reply->card_type == '1') {
        auto* rights = static_cast<LTRightsContext*>(std::calloc(1, sizeof(LTRightsContext)));
        if (rights == nullptr) {
            FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
            return;
        }
        rights->reply = context->reply;
        std::snprintf(rights->holder1, sizeof rights->holder1, "%s", context->card->holder_name);
        std::snprintf(rights->holder2, sizeof rights->holder2, "%s", context->card->holder_text2);
        rights->table = context->table;
        rights->rows = context->rows;
        std::snprintf(rights->destination, sizeof rights->destination, "%s", context->card->destination);
        // From here on the LT access table is the rights dialog's.
        context->table = nullptr;
        context->rows = 0;
        // The dialog is modal, so rights can be freed right after the call. When the result is 0
        // no dialog 114 exists to free the table, so it is freed here. Dialog 113 closes in both
        // cases, since the card and its row are already written.
        if (gk_dlg_create_res(GK_MODAL, 114, FnLTAccessDlg, reinterpret_cast<long>(rights)) == 0) {
            gk_dm_error("Can't open dialog");
            std::free(rights->table);
        }
        std::free(rights);
    }
    gk_vobj_destroy(dlg);
}

}  // namespace

short FnUpdatePinParms(GkWin dlg, PersCardContext* context, char* errorText) {
    QRXFuncTrace ft("", "FnUpdatePinParms", kSource, __LINE__);
    Busy busy(dlg);
    errorText[0] = '\0';
    const resp11_s* reply = context->reply;
    const bool single = gk_ctl_is_checked(gk_win_get_ctl(dlg, kSingle));
    std::string usage = digits(dlg, kUsage, 3), time = digits(dlg, kTime, 4), sk = digits(dlg, kSk, 4);
    const bool cardSingle = reply->pin_control == '1';
    const bool controlChanged = single != cardSingle;
    const bool parmsChanged =
        usage != field(reply->pin_usage) || time != field(reply->pin_time) || sk != field(reply->sk_number);
    char control = single ? 'S' : 'D';
    if (controlChanged || parmsChanged) {
        char text[352] = {};
        FnGetCatMsg(3423, text, nullptr);
        if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0) {
            // Parameters and PIN control are separate reader commands, and each is sent just when
            // its own part changed. A failing one returns its code at once, and the card row keeps
            // its old contents.
            if (parmsChanged) {
                resp34_s r{};
                if (const short rc = iccReaderRequest(
                        [&](uint16_t port, char* t) {
                            return upd_pin_parm(&r, usage.c_str(), time.c_str(), sk.c_str(), port, 0, t);
                        },
                        &r, errorText);
                    rc != 0)
                    return rc;
            }
            if (controlChanged) {
                resp36_s r{};
                if (const short rc = iccReaderRequest(
                        [&](uint16_t port, char* t) { return change_pin_ctl(&r, port, 0, t); }, &r, errorText);
                    rc != 0)
                    return rc;
            }
        } else {
            // The card keeps its values, and so does its row: table and card agree.
            usage = field(reply->pin_usage);
            time = field(reply->pin_time);
            sk = field(reply->sk_number);
            control = iccPinControl(reply->pin_control);
        }
    }
    // Reached after No and with unchanged parameters too, because the holder names and the state
    // still have to be stored. The zeroed memory terminates card_info4, where a single character
    // is set, if the field has room for more.
    auto* record = static_cast<UPDATECARDRECORD*>(std::calloc(1, sizeof(UPDATECARDRECORD)));
    if (record == nullptr) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Memory allocation error");
        return 12;
    }
    const READCARDRECORD& card = *context->card;
    // The control was filled from the card row when the dialog was created, so it holds the
    // 19-character number of the row.
    std::snprintf(record->card_number, sizeof record->card_number, "%s", setText(dlg, kNumber, 19).c_str());
    std::strcpy(record->card_state, "IN_USE");
    std::snprintf(record->holder_name, sizeof record->holder_name, "%s", setText(dlg, kHolder1, kHolderNameMax).c_str());
    std::snprintf(record->holder_text2, sizeof record->holder_text2, "%s", setText(dlg, kHolder2, kHolderNameMax).c_str());
    std::snprintf(record->card_info1, sizeof record->card_info1, "%s", usage.c_str());
    std::snprintf(record->card_info2, sizeof record->card_info2, "%s", time.c_str());
    std::snprintf(record->card_info3, sizeof record->card_info3, "%s", sk.c_str());
    record->card_info4[0] = control;
    std::snprintf(record->card_info5, sizeof record->card_info5, "%s", setText(dlg, kParmUpdates, 1).c_str());
    std::snprintf(record->card_info6, sizeof record->card_info6, "%s", setText(dlg, kPinUpdates, 2).c_str());
    std::snprintf(record->card_info7, sizeof record->card_info7, "%s", setText(dlg, kPinEntries, 3).c_str());
    std::snprintf(record->card_info8, sizeof record->card_info8, "%s", setText(dlg, kSkNumbers, 4).c_str());
    // These three values cannot be edited here; they are carried over from the row read earlier so
    // that the update record is complete.
    std::memcpy(record->card_kind, card.card_kind, sizeof record->card_kind);
    std::memcpy(record->white_list, card.white_list, sizeof record->white_list);
    std::memcpy(record->last_change, card.last_change, sizeof record->last_change);
    const long sql = update_card(record);
    std::free(record);
    if (sql != 0) {
        setTraceSql("FnUpdatePinParms", sql, "update_card");
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "database access error");
        return static_cast<short>(sql);
    }
    // The PIN settings and holders of a card are an operator's change like any other.
    setUserLog(112, "update_card", "Maintained user data for ICC " + setText(dlg, kNumber, 19));
    return 0;
}

// The context belongs to the opener, and this procedure does not free it. Cancel and close leave
// the LT table in the context, while OK on a card of type '1' moves it out.
long FnPinParmDlg(GkWin dlg, GkEvent* ev) {
    auto* context = reinterpret_cast<PersCardContext*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 18110, true);
            PinEntries& e = context->entries;
            // Stays set until the last control is filled, so that change events raised by the
            // titles below do not run the entry checks on a half-filled dialog.
            e.filling = true;
            const resp11_s* r = context->reply;
            const READCARDRECORD& card = *context->card;
            std::snprintf(e.holder1, sizeof e.holder1, "%s", card.holder_name);
            std::snprintf(e.holder2, sizeof e.holder2, "%s", card.holder_text2);
            show(dlg, kHolder1, e.holder1);
            show(dlg, kHolder2, e.holder2);
            // The number may take up all 19 characters without a terminator, hence the bounded
            // length.
            show(dlg, kNumber, std::string(card.card_number, strnlen(card.card_number, 19)));
            show(dlg, kType, iccCardTypeOfReader(r->card_type));
            show(dlg, kParmUpdates, field(r->parm_updates));
            show(dlg, kPinUpdates, field(r->pin_updates));
            show(dlg, kPinEntries, field(r->pin_entries));
            show(dlg, kSkNumbers, field(r->sk_available));
            std::snprintf(e.usage, sizeof e.usage, "%s", field(r->pin_usage).c_str());
            std::snprintf(e.time, sizeof e.time, "%s", field(r->pin_time).c_str());
            std::snprintf(e.sk, sizeof e.sk, "%s", field(r->sk_number).c_str());
            show(dlg, kUsage, e.usage);
            show(dlg, kTime, e.time);
            show(dlg, kSk, e.sk);
            const bool user = r->card_type == '1';
            // The SK number can be edited on cards of type '1'. On other cards the control still
            // shows the card's value, and FnUpdatePinParms reads it back like the others.
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kSk), user);
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kSkLabel), user);
            bearer(dlg, r->pin_control == '1');
            e.filling = false;
            gk_set_focus(gk_win_get_ctl(dlg, kHolder1));
            break;
        }
        case GK_E_CONTROL:
            if (ev->action == GK_CA_CHANGE) {
                PinEntries& e = context->entries;
                if (e.filling) break;
                // Each entry has its own fallback text in the context. The widths 3, 4 and 4 are
                // the ones that FnUpdatePinParms pads to and must stay equal to them.
                if (ev->ctlId == kHolder1) nameChange(dlg, kHolder1, e.holder1);
                else if (ev->ctlId == kHolder2) nameChange(dlg, kHolder2, e.holder2);
                else if (ev->ctlId == kUsage) FnDigitField(gk_win_get_ctl(dlg, kUsage), 3, e.usage);
                else if (ev->ctlId == kTime) FnDigitField(gk_win_get_ctl(dlg, kTime), 4, e.time);
                else if (ev->ctlId == kSk) FnDigitField(gk_win_get_ctl(dlg, kSk), 4, e.sk);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            // The two buttons change the dialog alone; the card sees the new control when OK
            // compares it with the reply.
            if (ev->ctlId == kSingle) bearer(dlg, true);
            else if (ev->ctlId == kDual) bearer(dlg, false);
            else if (ev->ctlId == 1) onOk(dlg, context);
            else if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
