// What the dialog and its sub-windows share inside the library.
#pragma once

#include <string>

#include "preagdlg/preagdlg.h"

// The two destinations the relationship check lists the relationships of.
struct RelCheckRequest {
    char ownDest[9];
    char corDest[9];
};

// The text of a control.
std::string fieldText(GkWin win, int id);
// The address window (modeless; data->mode carries the search flag).
void preag_open_address_window(RelationDlgData* data);
// The approved pre-agreement view and the relationship check (modal).
void preag_open_view(RelationDlgData* data);
void preag_open_relcheck(RelCheckRequest* request);
// Closes the sub-windows that are still open (the dialog ends).
void preag_close_sub_windows();
// Shows a sub-window's chosen value in the dialog's correspondent
// destination (kma false) or correspondent KMA field.
void preag_set_dialog_field(GkWin dlg, bool kma, const char* value);
