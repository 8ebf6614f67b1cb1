// The user side of a backup or restore run: the response callback that turns
// each code of a run into a progress line, a dialog or a box; the modeless
// progress window "Backup/Restore Information" with its Stop button; the
// password and volume dialogs. Everything runs in the GUI thread; Backup and
// Restore are called from a menu command and the callback lets pending events
// run, so Stop and redraws are handled during the run.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"
#include "guikit/guikit.h"

// User events of the progress window.
enum : long {
    BK_EV_END = 4712,     // end notice, userData: the run's result
    BK_EV_CLOSE = 4713,   // close notice
    BK_EV_LINES = 4717,   // line update, userData: a BkLines
};

// The ids of the three windows (as a script names them).
enum : int { BK_PROGRESS_ID = 4000, BK_PASSWORD_ID = 4700, BK_VOLUME_ID = 4800 };

enum : int16_t { BK_MODE_BACKUP = 1, BK_MODE_RESTORE = 2 };

// Three texts of a line update; an empty text leaves its line.
struct BkLines {
    char text[3][51];
};

// The response callback of a run (a BACK_RESP_FN).
uint32_t fncBackRestResponse(uint32_t code, uintptr_t data);
// Shows the code's message (with the inserts, which may be null) in the box
// the code table names and returns the answer (101 to 104).
uint32_t fncGetUserResp(uint32_t code, const char* insert1, const char* insert2);

// Opens the progress window for mode over caller (whose File menu 1022 is
// disabled while it lives and whose control listId gets the focus at its end):
// the window, or 0.
GkWin bkProgressOpen(int16_t mode, GkWin caller, int listId);
// The progress window, or 0.
GkWin bkProgressWindow();
// Clears the counters of the progress lines (the row of dots).
void bkProgressClear();
// Sends the end notice with the result and gives "Close" the focus.
void bkProgressEnd(uint32_t result);

// The record of the password dialog.
struct BkPassword {
    int32_t ok;           // 1 when confirmed
    char password[12];    // 8 characters, blank-padded, upper case
    int16_t mode;         // 1 specify with verification, 2 enter
};
enum : int16_t { BK_PW_SPECIFY = 1, BK_PW_ENTER = 2 };
// Runs the password dialog on the record (ok set by it).
void bkPasswordDialog(BkPassword* record);

// The record of the volume dialog.
struct BkVolume {
    int16_t wrongVolume;
    int32_t ok;
    char file[BK_VOLUME_FILE_SIZE];
    int32_t volume;
};
void bkVolumeDialog(BkVolume* record);

// Set by the Cancel of the password dialog (and of the caller's option
// dialogs); cleared by the caller before a run.
extern bool bkCancelled;

// Joins directory and name with "/" (none added when dir ends with one) into
// out of size n.
void bkJoinPath(const char* dir, const char* name, char* out, int n);
