// The ZOV configuration tables of the ZOV tables library: the work table (the
// queues of each ZOV process configuration), the ZOV definitions (the
// network's administrative destinations and certificate limits) and the ZOV
// parameters (the secure transmission key with its check value, the last
// certificate blacklist distribution, the ZOV batch process's state).
#pragma once

#include "usetabls/zovrecs.h"

extern "C" {

// The library's own codes (negative and outside the database's SQL codes).
enum : long {
    // The stored secure transmission key is not 32 upper-case hexadecimal
    // digits: no key can be read from it (the record is left unchanged).
    USE_STK_INVALID = -97,
};

// The walk over the work table rows whose key sorts after entry 0's text (up
// to its first zero byte; empty: all rows), in key order. A null column gives
// its entry length 0 and eight zero bytes; a shorter text (trailing blanks do
// not count) leaves the rest of its eight bytes as they were.
long get_wrk_GT(use_wrk_s* record);
long getnext_wrk(use_wrk_s* record);
long term_wrk(void);

// The single row of the ZOV definitions. A null column keeps its default
// (destinations "SWHQBECAACKC", "SWHQBECAACMC", "SWHQNLNAAXXX"; expiry 5, BKE
// time-out 7, certificate time-out 7, BKE start 5) and a shorter destination
// overwrites only the start of its default. 100: no row, the record unchanged.
long get_tab0(use_tab0_s* record);

// The single row of the ZOV parameters; 100 when there is none. The key
// column reads into stk as 16 bytes (a null one changes none of them);
// USE_STK_INVALID when it is not 32 upper-case hexadecimal digits.
long get_tab1_1(use_tab1_s* record);
// The update read of the ZOV parameters, its rewrite of all eleven columns
// (commit, or roll back on failure) and its end. stk is stored as 32
// upper-case hexadecimal characters; a variable field's length is limited to
// its room (288, 256).
long get_upd_tab1(use_tab1_s* record);
long upd_tab1(use_tab1_s* record);
long term_upd_tab1(void);
// Inserts the row, as upd_tab1 writes it; commit, or roll back on failure.
long insert_tab1(use_tab1_s* record);

}  // extern "C"
