// What both forms of the message functions share: a message text shown in a
// note or error box, whole to the help binding, cut in the box.
#pragma once

#include <cstddef>

// Hands text whole to qrx_SetMessageBuffer and shows at most boxChars of it,
// literally, in a note box (note) or an error box.
void zov_show_box(bool note, const char* text, size_t boxChars);

// Opens the catalogue name into *handle and makes sure that its file can be
// read, so that a missing catalogue fails the program's start instead of
// every later message: false (and *handle null) when it cannot.
bool zov_open_catalog(const char* name, char** handle);
