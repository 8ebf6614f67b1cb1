// The card reader, destination and user families of the ZOV tables library.
// Card readers are keyed by name (the walks by name give at most one row) and
// walked by number; destinations are keyed by destination; users by user id.
#pragma once

#include "usetabls/zovrecs.h"

extern "C" {

// Card readers. A null column reads as COM port 1, TCP port 0, line speed
// 9600, line settings 8 0 0, or zero bytes; at most 646 bytes of the
// certificate identification data are read into the record.
long get_rdr(rdr_tab1_s* record);            // walk by rdr_name
long getnext_rdr(rdr_tab1_s* record);
long term_rdr(void);
long get_rdr_no_GT(rdr_tab1_s* record);      // readers whose number sorts after rdr_no (empty: all)
long getnext_rdr_no_GT(rdr_tab1_s* record);
long term_rdr_no_GT(void);
long get_rdr_1(rdr_tab1_s* record);          // one reader by name
// One reader by number; any result but 0 writes the program trace "Error
// fetch into rdr_no_1; sqlerr=<code>".
long get_rdr_no_1(rdr_tab1_s* record);
long get_upd_rdr(rdr_tab1_s* record);        // update read by name
long upd_rdr(rdr_tab1_s* record);            // rewrite of all columns but the name; commit or roll back
long term_upd_rdr(void);
long insert_rdr(rdr_tab1_s* record);         // -803 when the name exists
long delete_rdr(rdr_tab1_s* record);         // by name; 100 when none
long get_rdr_count(short* count);

// Destinations. The walks leave dest_ext_10 and dest_ext_3 zero; get_dest_1
// and the update read give them.
long get_dest(dest_tab1_s* record);          // walk by dest
long getnext_dest(dest_tab1_s* record);
long term_dest(void);
long get_dest_GT(dest_tab1_s* record);       // destinations sorting after dest (empty: all)
long getnext_dest_GT(dest_tab1_s* record);
long term_dest_GT(void);
long get_dest_1(dest_tab1_s* record);
long get_upd_dest(dest_tab1_s* record);
long upd_dest(dest_tab1_s* record);          // columns 2 to 9; commit or roll back
long term_upd_dest(void);
long insert_dest(dest_tab1_s* record);       // -803 when the destination exists

// Users. Each text is cut to its room on read and sent up to its first zero
// byte within its room. No function closes the update cursor; term_use_sql
// clears it.
long get_usr(usr_tab1_s* record);
long getnext_usr(usr_tab1_s* record);
long term_usr(void);
long get_usr_1(usr_tab1_s* record);
long get_upd_usr(usr_tab1_s* record);
long upd_usr(usr_tab1_s* record);            // commit, the change's code; roll back on failure
long insert_usr(usr_tab1_s* record);

}  // extern "C"
