// The "Refresh Interval" dialog of the log viewers: a read-only field with the
// interval in seconds and a scroll bar used as spin buttons.
#pragma once

#include "guikit/guikit.h"

// Control ids of the dialog.
enum : int { IVL_OK = 1, IVL_CANCEL = 2, IVL_LABEL = 3, IVL_FIELD = 4, IVL_SPIN = 5 };

// One spin step: up adds 1 below 60 and goes to the next multiple of 10 from
// there, past 990 to 0; down subtracts 1 below 61 and goes to the multiple of
// 10 below from there, under 0 to 990.
unsigned long fncNextInterval(unsigned long value, bool up);

// The dialog's data (its kit data): the interval shown and taken by OK.
struct IntervalDialog {
    unsigned long interval;
    bool focusToSpin;  // the field passes the focus it gets on to the scroll bar
    bool taken;        // OK was pressed
};
// The dialog's handler; the dialog's help topic is set by the caller.
long intervalDialogHandler(GkWin dialog, GkEvent* event);
