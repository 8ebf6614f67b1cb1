// The card reader steps of the card program (the card in the reader, the
// same-set and same-card checks, the USOF key), and the two operations that
// need no dialog: unblocking a card and initiating its PIN change.
#include <cstdio>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "icccommon/iccreader.h"
#include "icctabls/icctabls.h"
#include "loglibry/zaru.h"
#include "cardsteps.h"
#include "tpzcaicc.h"
#include "usereqs/readercmds.h"

namespace {

const char kSource[] = "tpzcaicc";
const char kOtherSetUnblock[] = "The card in the card reader does not belong to the same set as the selcted card";

}  // namespace

const char kCardOtherSet[] = "The card in the card reader does not belong to the same set as the selected card";
const char kCardOtherCard[] = "The card in the card reader does not match the selected card";
const char kCardDatabaseError[] = "Database access error";
const char kCardNoMemory[] = "Memory allocation error";

// Returns 12 whatever the text, so a caller can fail in one statement. Callers reporting a
// database error ignore that value and return the SQL code instead. Longer texts are cut to
// CR_ERROR_TEXT_SIZE.
short cardFail(char* errorText, const char* text) {
    std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "%s", text);
    return 12;
}

// The offset counts bytes from the start of the reply, and nothing checks it against the reply's
// size.
const char* cardReplyAt(const void* reply, int offset) { return static_cast<const char*>(reply) + offset; }

// The reader's number is first brought to the form of the card list. Exactly 19 characters of
// selected are read whatever they contain, so it must point to at least that many.
bool cardSameCard(const resp11_s& r, const char* selected) {
    return reader_card_number(r.number) == std::string(selected, 19);
}

// Clearing first keeps the data of a previously read card from surviving a failed request, which
// matters because callers use the same reply for two cards in turn.
short cardReadInReader(resp11_s* reply, char* errorText) {
    std::memset(reply, 0, sizeof *reply);
    return iccReaderRequest([reply](uint16_t port, char* t) { return req_icc_inf(reply, port, 0, t); }, reply,
                            errorText);
}

short cardLoadKey(char* errorText) {
    // Being static, the reply can be used in the lambda without a capture. It is shared by all
    // calls and therefore cleared at the start of each.
    static resp30_s reply;
    std::memset(&reply, 0, sizeof reply);
    return iccReaderRequest([](uint16_t port, char* t) { return load_usof_key(&reply, port, 0, t); }, &reply,
                            errorText);
}

// The reader must be open, and it stays open. The outcome is dropped, so a caller that is already
// failing keeps its own error text.
void cardEraseKeyOpen() {
    resp31_s reply{};
    char ignored[CR_ERROR_TEXT_SIZE];
    erase_usof_key(&reply, static_cast<uint16_t>(iccChosenReader.com_port), 0, ignored);
}

// True only for the first button, "Yes". The message goes in as an argument of "%s", so a percent
// sign in it is not taken for a format.
bool cardAsk(int number, const char* insert) {
    char text[352] = {};
    FnGetCatMsg(number, text, const_cast<char*>(insert));
    return qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0;
}

void cardUserLog(int kind, const char* function, const std::string& text) {
    userlog(kind, "ICCARDUI", function, zov_user_id(), text.c_str());
}

// Handles two cards in turn: the card in the reader must belong to the selected card's set and
// supplies the key, then the second reading must find the selected card itself. On 0 the reply
// describes the selected card, *entry is set, and the caller has to erase the key. On failure
// *entry is untouched and no key is left to erase.
short cardPrepareUsof(GkWin win, resp11_s* reply, const IccCardEntry** entry, char* errorText) {
    gk_set_busy();
    if (const short rc = cardReadInReader(reply, errorText); rc != 0) return rc;
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) return cardFail(errorText, "Internal error");
    // Checked before the key is loaded, so a card of another set is refused with nothing to undo.
    if (!iccSameSet(*reply, e->number)) return cardFail(errorText, kCardOtherSet);
    if (const short rc = cardLoadKey(errorText); rc != 0) return rc;
    // The note names the selected card, and the reading after it expects that card in place of the
    // one that supplied the key.
    FnPostCatMsg(CAT_MSG_NOTE, 3380, const_cast<char*>(e->number));
    gk_set_busy();
    char ignored[CR_ERROR_TEXT_SIZE];
    if (const short rc = cardReadInReader(reply, errorText); rc != 0) {
        FnEraseUsofKey(ignored);
        return rc;
    }
    if (!cardSameCard(*reply, e->number)) {
        FnEraseUsofKey(ignored);
        return cardFail(errorText, kCardOtherCard);
    }
    *entry = e;
    return 0;
}

// Starts an update from the row as read, so a caller changes single fields and writes the others
// back as they were. The sizes are those of the target, so each field of the row must be at least
// as long.
UPDATECARDRECORD cardUpdateOf(const READCARDRECORD& row) {
    UPDATECARDRECORD u{};
    std::memcpy(u.card_number, row.card_number, sizeof u.card_number);
    std::memcpy(u.card_kind, row.card_kind, sizeof u.card_kind);
    std::memcpy(u.card_state, row.card_state, sizeof u.card_state);
    std::memcpy(u.holder_name, row.holder_name, sizeof u.holder_name);
    std::memcpy(u.holder_text2, row.holder_text2, sizeof u.holder_text2);
    std::memcpy(u.card_info1, row.card_info1, sizeof u.card_info1);
    std::memcpy(u.card_info2, row.card_info2, sizeof u.card_info2);
    std::memcpy(u.card_info3, row.card_info3, sizeof u.card_info3);
    std::memcpy(u.card_info4, row.card_info4, sizeof u.card_info4);
    std::memcpy(u.card_info5, row.card_info5, sizeof u.card_info5);
    std::memcpy(u.card_info6, row.card_info6, sizeof u.card_info6);
    std::memcpy(u.card_info7, row.card_info7, sizeof u.card_info7);
    std::memcpy(u.card_info8, row.card_info8, sizeof u.card_info8);
    std::memcpy(u.white_list, row.white_list, sizeof u.white_list);
    std::memcpy(u.last_change, row.last_change, sizeof u.last_change);
    return u;
}

// Opens and closes the reader itself, so it is for callers that do not hold it open; the others
// use cardEraseKeyOpen. If the reader can't be opened, errorText has the reason and no erase
// request is sent.
void FnEraseUsofKey(char* errorText) {
    if (iccOpenReader(errorText) != 0) return;
    cardEraseKeyOpen();
    iccCloseReader();
}

// Answering No gives 12 with *cancel set and an empty errorText, which tells it apart from a
// failure. Otherwise the USOF card supplies the key, the selected card is unblocked, and the card
// is read once more to confirm the result.
short FnUnblockICC(GkWin win, int* cancel, char* errorText) {
    QRXFuncTrace ft("", "FnUnblockICC", kSource, __LINE__);
    *cancel = 0;
    errorText[0] = '\0';
    if (!cardAsk(3378, nullptr)) {
        *cancel = 1;
        return 12;
    }
    gk_set_busy();
    resp11_s usof{};
    if (const short rc = cardReadInReader(&usof, errorText); rc != 0) return rc;
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) return cardFail(errorText, "Internal error");
    if (!iccSameSet(usof, e->number)) return cardFail(errorText, kOtherSetUnblock);
    if (const short rc = cardLoadKey(errorText); rc != 0) return rc;
    FnPostCatMsg(CAT_MSG_NOTE, 3380, const_cast<char*>(e->number));
    gk_set_busy();
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    resp11_s card{};
    // The identity check and the unblocking run over the same open connection, and each step is
    // taken only if the one before it returned 0.
    short rc = iccRequestOpen([&card](uint16_t port, char* t) { return req_icc_inf(&card, port, 0, t); }, &card,
                              errorText);
    // Only the selected card is ever unblocked.
    if (rc == 0 && !cardSameCard(card, e->number)) rc = cardFail(errorText, kCardOtherCard);
    if (rc == 0) {
        resp35_s reply{};
        rc = iccRequestOpen([&reply](uint16_t port, char* t) { return unblock_icc(&reply, port, 0, t); }, &reply,
                            errorText);
    }
    if (rc != 0) {
        cardEraseKeyOpen();
        iccCloseReader();
        return rc;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3375, nullptr);
    iccCloseReader();
    // Logged as soon as the card has accepted the request, so the record exists even if the
    // confirming read below fails.
    cardUserLog(115, "unblock_icc", "Unblocked ICC " + reader_card_number(card.number));
    if (const short opened = iccOpenReader(errorText); opened != 0) return opened;
    resp11_s after{};
    const int16_t read = req_icc_inf(&after, static_cast<uint16_t>(iccChosenReader.com_port), 0, errorText);
    // The key is erased before the result of the reading is looked at, so success and failure both
    // pass through it. The status in the reply is evaluated only if the call itself returned 0.
    cardEraseKeyOpen();
    rc = read;
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&after), 0, errorText);
    iccCloseReader();
    if (rc != 0) return rc;
    // The reason is given by note 3381 here, not through errorText.
    if (!cardSameCard(after, e->number)) {
        FnPostCatMsg(CAT_MSG_NOTE, 3381, nullptr);
        return 12;
    }
    return 0;
}

// Works without the USOF key, so no exit has a key to erase. The selected card must be in the
// reader before the change is requested.
short FnInitPinChange(GkWin win, int* cancel, char* errorText) {
    QRXFuncTrace ft("", "FnInitPinChange", kSource, __LINE__);
    *cancel = 0;
    errorText[0] = '\0';
    gk_set_busy();
    const IccCardEntry* e = FnGetICCData(win);
    if (e == nullptr) return cardFail(errorText, "Internal error");
    if (!cardAsk(3382, e->number)) {
        *cancel = 1;
        return 12;
    }
    gk_set_busy();
    resp11_s card{};
    if (const short rc = cardReadInReader(&card, errorText); rc != 0) return rc;
    if (!cardSameCard(card, e->number)) return cardFail(errorText, kCardOtherCard);
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    resp11_s again{};
    short rc = iccRequestOpen([&again](uint16_t port, char* t) { return req_icc_inf(&again, port, 0, t); }, &again,
                              errorText);
    if (rc == 0) {
        resp37_s reply{};
        rc = iccRequestOpen([&reply](uint16_t port, char* t) { return change_icc_pin(&reply, port, 0, t); }, &reply,
                            errorText);
    }
    iccCloseReader();
    if (rc != 0) return rc;
    cardUserLog(113, "change_icc_pin", "PIN change for ICC " + reader_card_number(card.number) + " requested");
    FnPostCatMsg(CAT_MSG_NOTE, 3377, nullptr);
    // The card is read afresh after the change, because the row below records the count it reports
    // now.
    resp11_s last{};
    if (const short read = cardReadInReader(&last, errorText); read != 0) return read;
    READCARDRECORD row{};
    std::snprintf(row.card_number, sizeof row.card_number, "%s", e->number);
    // From here on database errors are traced but not returned: the card has already accepted the
    // request, and the result stays 0.
    if (const long sql = read_card(&row); sql != 0) cardTraceSql("FnInitPinChange", sql, "read_card");
    UPDATECARDRECORD u = cardUpdateOf(row);
    // The PIN updates the card has left, as it reports them now.
    std::memcpy(u.card_info6, last.pin_updates, sizeof last.pin_updates);
    // The reply's field has no terminator of its own, so the text is ended after its two
    // characters.
    u.card_info6[2] = '\0';
    if (const long sql = update_card(&u); sql != 0) cardTraceSql("FnInitPinChange", sql, "update_card");
    return 0;
}
