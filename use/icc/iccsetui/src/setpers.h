// The personalisation of a set's cards on the chosen card reader: dialog 107
// (the card list, the USOF key, one card after another), dialog 113 (holder
// names and PIN parameters of a card) and dialog 114 (the LT access rights of
// a USER card), and the loading and erasing of the set's USOF key that the
// whitelisting of the set's cards uses as well.
#pragma once

#include "guikit/guikit.h"
#include "icctabls/records.h"
#include "setdlgs.h"
#include "tpzceset.h"
#include "usereqs/readercmds.h"

// The rows an LT access table of a card holds.
constexpr int kLtRows = 99;

// The longest holder name that dialog 113 takes.
constexpr int kHolderNameMax = 30;

// Dialog 113's own state: the last valid texts of its entry fields, and
// whether it is filling them (their change events are then ignored).
struct PinEntries {
    char holder1[kHolderNameMax + 1], holder2[kHolderNameMax + 1], usage[4], time[5], sk[5];
    bool filling;
};

// What an operation on the card in the reader hands to dialog 113 (kit
// memory): the card information reply, the card's row, and for a USER card
// its LT access table (kLtRows rows, general heap) with the rows used; and
// the dialog's entries.
struct PersCardContext {
    resp11_s* reply;
    READCARDRECORD* card;
    LTACCESSRECORD* table;
    short rows;
    PinEntries entries;
};

// What dialog 113 hands to dialog 114 (general heap); from then on dialog 114
// owns the LT access table and frees it when it is destroyed.
struct LTRightsContext {
    resp11_s* reply;
    char holder1[31];
    char holder2[31];
    LTACCESSRECORD* table;
    short rows;
    char destination[9];
};

// The reader steps both key loads and the card operations share: the open,
// one command, get_error and the close (0, or the code with its text in
// errorText, CR_ERROR_TEXT_SIZE bytes).
short setReaderInfo(resp10_s* reply, char* errorText);
short setReadCard(resp11_s* reply, char* errorText);
short setLoadKey(resp30_s* reply, char* errorText);
// The card number of a card information reply in its 19-character form (20 bytes).
void setReplyCard(const resp11_s* reply, char* out);
// text into errorText; returns code.
short setFail(char* errorText, const char* text, short code);
// A question of the main catalogue with "Yes" and "No": true for "Yes".
bool setAsk(int number, char* insert);
// The dialog disabled under the busy cursor while an operation runs, and
// enabled again on every way out.
struct SetBusy {
    GkWin dlg;
    explicit SetBusy(GkWin d);
    ~SetBusy();
};

// The card list of dialog 107: 0, or 8 when the card table cannot be read.
short FnFillCardLB(GkWin list, const IccSetEntry* set);
// Loads the USOF key of the card in the reader, which must be a card of set,
// and writes the USOF card number the reader reports into set. 0 with
// *context (the card's row, no LT table) made, else the failing code with a
// text in errorText (CR_ERROR_TEXT_SIZE bytes).
short FnLoadSetUSOFKey(GkWin dlg, IccSetEntry* set, resp11_s* reply, PersCardContext** context, char* errorText);
// Steps of both key loads: the card in the reader (its information into
// reply) must be in the card table with the set's number and destination;
// then the USOF key is loaded (its reply into key). 0 with *card (kit memory)
// the card's row, else the failing code with a text in errorText.
short setLoadUsofKey(GkWin dlg, const IccSetEntry* set, resp11_s* reply, READCARDRECORD** card, resp30_s* key,
                     char* errorText);
// Unblocks the card selected in dialog 107's list, which must be the one in
// the reader, and reads its LT access rights when it is a USER card.
short FnPersonalizeCard(GkWin dlg, IccSetEntry* set, resp11_s* reply, PersCardContext** context, char* errorText);
// Erases the USOF key from the reader; every result is ignored.
short FnEraseUSOFKey();
// Frees a context with the card row and, when it still owns one, the LT table.
void setFreeCardContext(PersCardContext* context);

// Dialog 107's data: the list it was opened from, the set it works on and
// whether that set's USOF key is loaded in the reader.
struct PersDlgData {
    SetDlgData opener;
    IccSetEntry* set;
    bool keyLoaded;
};
long FnPersonalizeDlg(GkWin dlg, GkEvent* ev);
long FnPinParmDlg(GkWin dlg, GkEvent* ev);
long FnLTAccessDlg(GkWin dlg, GkEvent* ev);

// Writes the PIN parameters of the card shown in dialog 113 to the card (after
// question 3423) and its row to the card table: 0, or the code with a text.
short FnUpdatePinParms(GkWin dlg, PersCardContext* context, char* errorText);

// What OK of dialog 114 hands to FnUpdateLTRights, which frees it.
struct LTUpdateRequest {
    short rows;
    LTACCESSRECORD* table;
    char destination[9];
};
// Writes each LT whose rights changed to the card and to its LT access row:
// 0, or the code with a text in errorText.
short FnUpdateLTRights(LTUpdateRequest* request, GkWin dlg, char* errorText);

// The record of the whitelist command: the set list window, and stop, which
// the command sets to 1 before dialog 110 and which that dialog clears when it
// stored the new flag, so that dialog 112 follows; then the dialogs' own
// state: whether dialog 110 presets its fields (the USOF groups then move no
// focus), and the set that dialog 112 works on.
struct WhiteDlgData {
    GkWin list;
    int stop;
    bool presetting;
    IccSetEntry* set;
};
long FnWhiteFlagDlg(GkWin dlg, GkEvent* ev);
long FnWhiteCardsDlg(GkWin dlg, GkEvent* ev);
// The USER cards of the set in dialog 112's list: 0, or 8.
short FnFillUSERCardLB(GkWin list, const IccSetEntry* set);
// The set's USOF key into the reader from a card of the set: 0, or the code
// with a text in errorText. The set entry is not changed.
short FnLoadWhiteUSOFKey(GkWin dlg, const IccSetEntry* set, char* errorText);
// Writes the set's flag to the card selected in dialog 112, which must be the
// one in the reader: 0, or the code with a text; *stop is 1 when the
// operator declined.
short FnWhitelistUserCard(GkWin dlg, int* stop, char* errorText);
