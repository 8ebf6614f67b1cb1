// The destinations of the destination table, offered in a choice of the chip
// card dialogs.
#pragma once

#include "guikit/guikit.h"

// Adds the destination (8 characters) of every row in order to the list of
// combo: 0; 100 when the table has none; else the failing read's code.
long iccFillDestinations(GkWin combo);
