// What the set dialogs of iccsetui share: their record, the digit fields
// with their last accepted texts, the destination list, the user log and
// the set's cards in the card table.
#pragma once

#include <string>

#include "guikit/guikit.h"

// The record of the set dialogs: the set list window first.
struct SetDlgData {
    GkWin list;
};

// A digit field of a dialog (the rule of the set dialogs).
struct DigitField {
    int id;
    int max;
    char text[8];
};
// The digit rule on a change of control id: true when id is one of fields.
bool setDigitChange(GkWin dlg, DigitField* fields, int n, int id);
// Sets field id's text and its last accepted text.
void setDigitText(GkWin dlg, DigitField* fields, int n, int id, const std::string& text);
// The text of a control (at most max characters).
std::string setText(GkWin dlg, int id, int max = 64);

// The chosen text of a drop-down list.
std::string setChoice(GkWin dlg, int id);

// The destinations of the destination table into the drop-down list: 0, or
// the message to show (3414 none, 4003 a cursor error).
int setFillDestinations(GkWin dlg, int id);
// User log record of the program (component "ICCSETUI").
void setUserLog(int kind, const char* function, const std::string& text);
// Traces 4005 "<code> from function <call>" under function.
void setTraceSql(const char* function, long sql, const char* call);
// Today (UTC) as year, month and day texts.
void setToday(std::string* year, std::string* month, std::string* day);

// The first card of the card table with set id whose test accepts it: its
// destination, number and kind; false when none (or a table error, after
// trace and message 4003 when report is set).
struct SetCard {
    std::string destination, number, kind;
};
bool setFindCard(const std::string& setId, bool (*accept)(const SetCard&, const void*), const void* context,
                 SetCard* found, const char* function);

long FnOrderDlg(GkWin dlg, GkEvent* ev);
long FnReadSetDlg(GkWin dlg, GkEvent* ev);
long FnAckDlg(GkWin dlg, GkEvent* ev);
long FnActivateDlg(GkWin dlg, GkEvent* ev);
long FnViewChangeDlg(GkWin dlg, GkEvent* ev);
// Deletes the set selected in the list window after question 3425, and asks
// the network to delete a set that was delivered.
void FnDeleteSet(GkWin win);
