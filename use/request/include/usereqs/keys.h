// Small services of the ZOV request library that the RERID Avod processes and
// the authentication share: the secure transmission key, the next login and
// select sequence numbers of an LT kept in the ZOV database, the 6-digit
// sequence counter, starting a child program, zeroed memory blocks, the process
// ids of the link processes, the key store opening and its error report.
#pragma once

#include "usereqs/segments.h"

// The secure transmission key (enciphered) and its check value, as the message
// process read them at its start.
extern unsigned char tpz_stk[16];
extern char tpz_stk_kcv[8];

// Reads the row of ZOV table 1 (creating it, with a check value of 8 blanks,
// when there is none) and copies the key (16 bytes) and its check value (8).
// 0, or 16 after a database error (message 9116 in the diagnosis log).
int get_stk(unsigned char* stk, char* kcv);

// Copies the sequence numbers and selection data of the entry's LT row into the
// entry, creating the default row when the LT has none. 0, or 16 after a
// database error.
int get_nlsn(lttentry_s* entry);
// Writes the entry's sequence numbers and selection data back into its LT row
// (a kernel number 0 as 1). 0 (whatever the rewrite gave), or 16 when the row
// is missing or cannot be read.
int upd_nlsn(lttentry_s* entry);

// The 6-digit text in + 1 into out (6 characters, "999999" wraps to "000000"):
// 0. A text beginning with a blank gives six blanks and 4.
int inc_no(const char* in, char* out);

// Starts the program of the command line as a child process of the instance:
// 0 with its process id, or the start error.
long start_pgm(const char* commandLine, long* pid);

// A zeroed block of size bytes, or null; my_free frees one (or null): 0.
void* my_alloc(long size);
int my_free(void* block);

// The process id that the LT table header records for "SLENGINE" (the first 8
// characters of name), "SLINKGPA" or "QRXX25"; 0 for another name or while the
// LT table is not mapped.
long my_prunning(const char* name);

// Opens the keyed record store of the key records (database 1, shared): 0.
int tpz_open_db();

// The file name of the entry's LT into tpz_lt_filename: the value of "ZIBOL2"
// (without a trailing ";"), the LT name up to its first blank, "." and "NNO",
// or the LT name's 9th character followed by "NO". 0.
int get_filename(const lttentry_s* entry);
extern char tpz_lt_filename[300];

// Writes message 9140 with rc to the diagnosis log under "FJKAUTP": the report
// of a failed key store call.
void tpz_report_store_error(long rc);
