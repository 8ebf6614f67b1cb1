// Helpers of the GUI programs beyond the GUI kit: a per-position character
// mask for edit fields, password fields that keep the typed text, caret
// positions, control styles (password, read-only, default button), list box
// positions, Enter and Escape keys for lists and Cancel buttons, and a
// formatted question box whose text is kept for the help on messages.
// GUI thread only.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"

// Check data of an edit field, attached as the control's kit data (null or -1:
// none) from InitEntryField to FreeEntryField.
struct EntryFieldData {
    int32_t maskLength;  // characters of the mask; also the longest text allowed
    char mask[81];       // up to 80 mask letters
    char text[83];       // the initial text; in password fields the text typed so far
};

// Results of the mask check.
enum : long {
    ENTRY_OK = 0,          // text accepted (capitals applied)
    ENTRY_REJECTED = 8,    // a character was removed, or the mask holds a letter outside the table
    ENTRY_TOO_LONG = -1,   // the text lost its last character (or the control has no check data)
};

// The mask check on a text, without a control: out (at least 81 bytes)
// receives the checked text; *position the position reported (see
// EntryFieldCheckProc). Mask letters: 9 digit; A letter or digit; B 0 or 1;
// G letter, upper; L any, upper; U letter or digit, upper; X any but blank,
// upper; a letter, digit, punctuation or white space; b letter, digit or _;
// l any; n letter, digit, #, $ or @, upper; u letter, digit or _, upper; x any
// but blank. Control characters pass every letter.
long EntryFieldCheckText(const char* mask, const char* text, char* out, long* position);

// Replaces earlier check data, sets the control's text, attaches new data and
// checks the text once.
void InitEntryField(long control, char* mask, char* initialText);
void FreeEntryField(long control);
// Checks the control's text against its mask: 0; 8 with the rejected
// character removed (position and caret one after it) or for an unknown mask
// letter (position at it, text kept); -1 when the text was longer than the
// mask and lost its last character, or when there is no check data. Beeps on 8.
long EntryFieldCheckProc(long control, long* position);
// Password field: 1 when the shown text was stored; 0 when it was cut to the
// mask length (with a beep) or there is no check data.
int PSWFieldCheckProc(long control);
// The stored text of a password field; "" without check data.
char* PSWGetEntry(long control);
// 1 when both texts are equal byte for byte, else 0.
int CheckPSWEntryfields(char* first, char* second);

void SetCursorPosition(long control, long position);
// The end of the selection (the caret) of an edit field or combination box; 0 else.
long GetCursorPosition(long control);
long SetPasswordStyle(long control);
long SetReadonlyStyle(long control);
long SetDefaultPushbuttonStyle(long control);
// Sets the text of a window or control keeping the caret.
void qrx_xvt_vobj_set_title(long object, char* text);

// Enter (13) in window with a selected line in list listId acts as a double
// click on that list; Escape (27) acts as a click on control id.
void qrx_lbox_ret(long window, GkEvent* event, int listId);
void qrx_escape(long window, GkEvent* event, int id);

// First visible line of a list box (0 without one); makes a line the first
// visible one.
long GetListboxTopPosition(long listBox);
void SetListboxTopPosition(long listBox, long index);

// A question box with two or three buttons (b3 may be null) and a formatted
// text cut after 200 characters, which is also kept for the help on messages:
// 0, 1 or 2 by the button, -1 when closed.
int qrx_xvt_dm_post_ask(const char* b1, const char* b2, const char* b3, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Does nothing: 0.
long qrx_xvt_Icon(long window, char* label, unsigned long width, unsigned long height, char* data);
