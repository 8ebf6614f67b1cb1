// The names of the card readers for the reader choice lists of the ZOV
// programs: the table walked in ascending serial numbers, each name (its
// trailing blanks removed) put at the top of the list.
#pragma once

#include "guikit/guikit.h"

// The trace of a failed call of the walk: the call's name and its SQL code.
typedef void (*ZovReaderTrace)(const char* call, long code);

// Fills list with the readers (only those of type "SCR" when scrOnly) and
// selects its top line: 0, 4 none, 8 a database error (traced). lastSerial
// (7 bytes, or null) receives the serial number of the last row read.
short zov_fill_reader_names(GkWin list, bool scrOnly, ZovReaderTrace trace, char* lastSerial = nullptr);
