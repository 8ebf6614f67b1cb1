// The certificate family of the ZOV tables library: one row per certificate
// of the installation's card readers, keyed by destination and the two parts
// of its identification.
#pragma once

#include "usetabls/zovrecs.h"

extern "C" {

long get_cv(cv_tab2_s* record);        // walk: the certificates of cv_dest
long get_cv_GT(cv_tab2_s* record);     // walk: the destinations sorting after cv_dest, in order
long get_cv_ALL(cv_tab2_s* record);    // walk: all certificates
// The next row of the open walk: the destination walk first, then the walk
// from a destination, then the walk over all; 0 and the record unchanged when
// none is open.
long getnext_cv(cv_tab2_s* record);
long getnext_cv_ALL(cv_tab2_s* record);
// Closes every open certificate walk: the last close's code, or the last
// call's code when none was open.
long term_cv(void);
long get_cv_1(cv_tab2_s* record);
long get_upd_cv(cv_tab2_s* record);
// Rewrites cv_id_2, cv_data_8, cv_status, cv_status_text and cv_date of the
// row under the update cursor; commit, or roll back on failure.
long upd_cv(cv_tab2_s* record);
long term_upd_cv(void);
long insert_cv(cv_tab2_s* record);     // -803 when the certificate exists
long delete_cv(cv_tab2_s* record);
long del_cv_all(cv_tab2_s* record);    // every certificate of the reader cv_rdr_no
long get_cv_count(short* count);
// A unit of work over several changes of certificate rows: between the two
// calls upd_cv, insert_cv and delete_cv neither commit nor roll back;
// end_cv_unit commits them all (commit non-zero: the commit's code) or rolls
// them all back (0).
long begin_cv_unit(void);
long end_cv_unit(int commit);
// Sets status and status text of every certificate of the 6-character reader
// number and commits: the update's code when not 0 (100: none; nothing
// committed), else the commit's.
short SqlInvalidateCVs(char* reader_number, short status, char* status_text);
// Replaces the certificates of the 6-character reader number by the count
// rows given, in one unit of work: the reader's rows of status 7 (requested)
// and 8 (revoking) stay, and a given row whose certificate has such a row is
// not inserted. The commit's code; on any failure the whole unit is rolled
// back and the failing code returned.
long SqlReplaceReaderCVs(const char* reader_number, const cv_tab2_s* rows, short count);

}  // extern "C"
