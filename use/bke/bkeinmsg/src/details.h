// The details dialogs of bkeinmsg: 103 for an MT 960 (its pre-agreement
// text, the relationship dialog to create, change or approve the
// pre-agreement, process or reject the message) and 104 for an MT 966 (its
// discontinued keys, process the message).
#pragma once

#include "guikit/guikit.h"
#include "tpzci960.h"

// What a details dialog gets from the main window: the main window, the
// selected row, a spare word and the row's entry (freed by the dialog).
struct DetailsRequest {
    GkWin parent;
    int row;
    int spare;
    InMsgEntry* entry;
};

// The user event that reads the pre-agreement state again (at a details
// dialog) and the queues again (at the main window).
constexpr long kDetailsRefresh = 4712;

long DLG_DETAILS_eh(GkWin dlg, GkEvent* ev);
long DLG_DETAILS966_eh(GkWin dlg, GkEvent* ev);

// The relationship dialog for the pair of dialog 103: kind 1 new relationship,
// 2 change, 3 approve. 0 done, 1111 cancelled or already reported, or a
// main-catalogue message number for the caller to show.
int fncHandlePreag(GkWin dlg, int kind);
