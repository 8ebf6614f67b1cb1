// The bilateral key records of the ZOV tables library: reading a key record for
// update and rewriting it with its key slot date rows, and the walks over the
// key slot date table and the key record overview. Every stored key record
// carries the record check; a read whose record fails it answers 42.
#pragma once

#include "keyrec/auth_sxxx.h"

extern "C" {

// Reason of get_upd_autk: the stored record fails its record check.
enum { USE_AUTK_CHECK_FAILED = 42 };

// Reads the key record of the own and correspondent destination in the record
// (bytes 50 and 59) for update: 0 with the record filled and its check held;
// 42 the stored record fails its check (the record holds the row as read); 100
// no such record; else the SQL code. The caller follows with upd_autk or
// term_autk. A second call without either continues the old read (100).
long get_upd_autk(auth_sxxx* record);

// Rewrites the key record of the record's key, provided the row still carries
// the time stamp the record was read with, rewrites its key slot date rows,
// commits and ends the update (term_autk). 0; on failure the SQL code of the
// failing step after a rollback (100: the row was changed by another process
// since it was read, or is gone).
long upd_autk(auth_sxxx* record);

// Ends an update read without a rewrite and commits.
void term_autk(void);

// Replaces the key slot date rows of own and cor (zero-terminated) by those of
// the record. A result of the delete other than 0 and 100 is returned at once;
// for a record whose deletion-approved field is not "N" the delete's result
// (0 rows were deleted, 100 there were none); else 0 or the first failing
// insert's code. Commits nothing.
int update_tobrins_tables(auth_sxxx* record, const char* own, const char* cor);

// Writes the key slot date rows of the record without removing old ones: 0 when
// its deletion-approved field is not "N", else 0 or the first failing insert's
// code. Commits nothing.
int add_to_tobrins_tables(auth_sxxx* record);

// Cuts the trailing blanks of the record's nine-byte fields (the eight dates at
// 693, 632, 702, 641, 527, 744, 753, 731 and the eight user ids from 1028).
void strip_blanks(auth_sxxx* record);

// Walks over the key slot date table. Unlike the other families, each get_
// call opens its cursor (a second one without the term function gives -502);
// the getnext_ calls fetch.
// get_bk: the rows of the slot pair number and sending status in the record
// whose sending end date lies within the record's sending effective and end
// dates (an empty date leaves that side open); all nine columns.
long get_bk(bk_dat_s* record);
long getnext_bk(bk_dat_s* record);
long term_bk(void);
// get_bk2: each pair of destinations once that has a sending key ending within
// the two dates at bytes 20 and 30 ("YYYY-MM-DD"); the pair goes to bytes 2-17
// and the earliest such end date to bytes 20-29, the rest of the record stays.
long get_bk2(bk_dat_s* record);
long getnext_bk2(bk_dat_s* record);
long term_bk2(void);

// Walks over the key record overview: the pairs of destinations (bytes 0-15).
// get_autx: the records with an exchange still open (initiator, responder or
// discontinuation time stamp set) that began before the matching date of the
// record (bytes 16, 22 and 28, YYMMDD; an empty date selects nothing on its
// side). get_autx2: the records whose approved end date (YYYYMMDD) lies before
// the 8-character key text. The term functions return 0.
long get_autx(bk_autx_s* record);
long getnext_autx(bk_autx_s* record);
long term_autx(void);
long get_autx2(bk_autx_s* record, const char* key);
long getnext_autx2(bk_autx_s* record);
long term_autx2(void);

}  // extern "C"
