// The card reader steps that the card operations of the card list share: the
// card in the reader, the same-set and same-card checks, the USOF key, the
// fixed error texts, and the card row rewritten as read.
#pragma once

#include <string>

#include "icctabls/icctabls.h"
#include "tpzcaicc.h"
#include "usereqs/readercmds.h"

extern const char kCardOtherSet[];
extern const char kCardOtherCard[];
extern const char kCardDatabaseError[];
extern const char kCardNoMemory[];

// Leaves text in errorText: 12.
short cardFail(char* errorText, const char* text);
// The characters of a reply from offset (counted from 0).
const char* cardReplyAt(const void* reply, int offset);
// Whether the card in the reader is the selected card (its 19-character number).
bool cardSameCard(const resp11_s& reply, const char* selected);

// One request each on the chosen reader: the card in the reader, the USOF key
// loaded; the code of the open, the command or get_error.
short cardReadInReader(resp11_s* reply, char* errorText);
short cardLoadKey(char* errorText);
// Erases the USOF key on the open reader; results ignored.
void cardEraseKeyOpen();

// A question with the insert: true for "Yes".
bool cardAsk(int number, const char* insert);
void cardUserLog(int kind, const char* function, const std::string& text);

// The start of the whitelist and LT access operations: the USOF card read and
// checked against the selected card's set, its key loaded, note 3380, the
// selected card read and checked. 0 with the selected card's entry and its
// reply; otherwise the failing step's code and text, the key erased when it
// had been loaded.
short cardPrepareUsof(GkWin win, resp11_s* reply, const IccCardEntry** entry, char* errorText);

// The text of a dialog's field or chosen line (up to max characters), a
// field's text set, and the LT code of the chosen line of an LT list (its
// 10th character; 0 for none).
std::string cardText(GkWin dlg, int id, int max);
std::string cardChoice(GkWin dlg, int id, int max);
void cardSetText(GkWin dlg, int id, const std::string& text);
char cardSelectedLtCode(GkWin dlg, int listId);
// A radio button id of the GPA (from gpaFirst) or FIN (from finFirst) group
// of Denied, Authorized and Revoked chosen: checked in its group, and the
// right to store of every entry of the chosen LT code set to its word.
void cardRightChosen(GkWin dlg, GkWin button, int id, int gpaFirst, int finFirst, int listId, LTACCESSRECORD* entries,
                     size_t count);

// The rewrite of a card row with every value as read.
UPDATECARDRECORD cardUpdateOf(const READCARDRECORD& row);

// The reader command operations of the list window: 0, or the failing step's
// code with its text in errorText.
struct WhiteContext;
struct LtContext;
short FnWhitelist(GkWin win, WhiteContext* context, char* errorText);
short FnGetLTAccess(GkWin win, LtContext* context, char* errorText);
// Opens dialog 108 or 109 for a context of a successful read; the dialog owns
// and frees it.
void cardOpenWhitelistDialog(GkWin win, WhiteContext* context);
void cardOpenLtDialog(GkWin win, LtContext* context);
WhiteContext* cardNewWhiteContext();
LtContext* cardNewLtContext();
void cardFreeWhiteContext(WhiteContext* context);
void cardFreeLtContext(LtContext* context);
// Dialog 106 on the list window.
void cardOpenPinDialog(GkWin win);
