// The key lines of a bilateral key record: one line per used key slot with
// its direction, validity, status text and BK-ID, a send key and a receive
// key of a bi-directional exchange that are the same key shown as one
// "Snd/Rcv" line. The bilateral keys dialog shows them in its list; the print
// of a relationship builds them without a window. No line ever holds the
// value of a key from the key exchange: only a manual key that the operator
// types or asks to see is held in clear, and only until the dialog closes.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"
#include "keyrec/auth_sxxx.h"
#include "usetabls/zovrecs.h"

// One key line (heap).
struct bk_line_s {
    bk_line_s* link;       // null in a line; chains the copies that FnAddKeyLine keeps
    bk_line_s* copy;       // the copy FnAddKeyLine keeps for the list box, or null
    int32_t id;            // 0 to 2 send lines, 3 to 5 receive lines
    char direction[10];    // "Send", "Receive" or "Snd/Rcv"
    char valid_from[10];   // YYMMDD
    char valid_to[10];     // YYMMDD, or empty
    char status[40];
    int32_t state;         // the slot's state code
    char bk_id[18];        // origin, exchange code, valid-from, a blank and the check value when there is one
    char key_value[33];    // a manual key in upper-case hexadecimal, only while the operator works on it
    char fixed[8];         // "QRXBKE"
    int32_t pair;          // id of the joined line, or -1
    int32_t list_index;    // line number in the dialog's list box
    int32_t discontinue;   // 1: marked for discontinuation
    int32_t slot;          // the record slot the line was built from (0 to 5), -1 for a new key
};

// The manual key exchange area between the bilateral keys dialog and the
// manual key dialog (108).
struct bk_manual_s {
    int32_t view_only;
    char key_type[11];     // "Send", "Receive" or "Snd/Rcv"
    char key_value[33];
    int32_t cancelled;
    char relation[18];     // "%8.8s,%8.8s" of correspondent and own destination
};

// The work area of the bilateral keys dialog; the print of a relationship
// uses its record and its six line positions.
struct bk_work_s {
    int32_t size;
    auth_sxxx record;
    bk_manual_s manual;
    int32_t selected;      // line position, -1 when "New" is offered
    bk_line_s* lines[6];   // 0 to 2 send lines, 3 to 5 receive lines, each filled from its first position
};

// What initKeyData counted (zeroed by the caller).
struct bk_keysum_s {
    int32_t lines;
    int32_t send;
    int32_t receive;
    int32_t future;
    use_tab1_s* tab1;      // the ZOV parameters of the caller, not read here
};

// Builds the lines of the record's used slots into work->lines, counting them
// in sum; with a dialog window also adds them to its list box 17 (a joined
// receive line shares its send line's entry). today is YYMMDD (UTC). Without a
// window, with the setting that hides it on, the last receive line of a
// uni-directional exchange gets a blank valid-to date. The number of lines.
int16_t initKeyData(bk_work_s* work, bk_keysum_s* sum, const char* today, GkWin dlg);
// Keeps a send line joined with its receive twin only while both have the
// same dates, status and check value; splits the others.
void FnPairKeyLines(bk_work_s* work, int32_t sendLines, GkWin dlg, const char* today);
// Makes the receive line at position (3 to 5) a line of its own: "Receive",
// ending where the next receive line starts.
void FnSplitKeyLine(bk_work_s* work, int32_t position, GkWin dlg, const char* today);
// Rewrites the line's list box entry, keeping the selection. 1.
int16_t FnUpdKeyLine(GkWin dlg, bk_line_s* line);
// 1 when a line of state 4, 6, 7 or 13 starts after date, or has another
// state than 0 and those; else 0.
int16_t FnKeyLineStateOrder(const bk_line_s* line, const char* date);
// 1 when both lines carry the same check value (both none counts as same).
int16_t FnSameKcv(const bk_line_s* send, const bk_line_s* receive);
// The list box text of a line: "%-7.7s   %-6.6s   %-6.6s   %-31.31s   %-17.17s"
// of direction, valid from, valid to (blank for a "Receive" line while the
// setting hides the end date), status and BK-ID.
void FnKeyLineText(const bk_line_s* line, char* text, int size);
// Frees the six lines of the work area, wiping any key value they hold.
void FnFreeWorkLines(bk_work_s* work);
