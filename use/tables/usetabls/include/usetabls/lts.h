// The logical terminal families of the ZOV tables library: the LT table, the
// pregenerated session keys, and the security officer card of a destination.
// Their changes commit and return 0; a failed change returns its code without
// a roll back.
#pragma once

#include "usetabls/zovrecs.h"

extern "C" {

// LTs, keyed by lt_name. A null lt_num_1 reads 0, null lt_num_2 and lt_num_3 1.
long get_lt(lt_tab1_s* record);       // walk by name (at most one row)
long get_lt_GT(lt_tab1_s* record);    // names sorting after lt_name (empty: all)
// The next row of the walk by name when it is open, else of the walk from a
// name; with neither open 0 and the record unchanged.
long getnext_lt(lt_tab1_s* record);
// Closes the walk by name when open, else the walk from a name; 0 when neither.
long term_lt(void);
long get_lt_1(lt_tab1_s* record);
long get_upd_lt(lt_tab1_s* record);
// Rewrites columns 2 to 10 of the row under the update cursor, closes the
// cursor (also when the rewrite fails: term_upd_lt then gives -501) and
// commits.
long upd_lt(lt_tab1_s* record);
long term_upd_lt(void);
long insert_lt(lt_tab1_s* record);    // -803 when the name exists
long delete_lt(lt_tab1_s* record);
long get_lt_count(short* count);

// Session keys. The walks take the six key columns (LT name, kind, the three
// selection numbers, sequence number) from the record at the opening call.
long get_lt2_GT(lt_tab2_s* record);   // keys from the sequence number upward
long getnext_lt2(lt_tab2_s* record);
long term_lt2(void);
long get_lt2GT(lt_tab2_s* record);    // a second upward walk, own cursor, any whitelist/kernel/ICC set
long term_lt2GT(void);
long get_lt2_LT(lt_tab2_s* record);   // keys below the sequence number, highest first
long term_lt2_LT(void);
long get_lt2_1_LT(lt_tab2_s* record); // the one key of all six key columns
long insert_lt2(lt_tab2_s* record);
// Deletes the keys of the LT name, kind and selection numbers whose sequence
// numbers lie from sk_seq_from to sk_seq_to.
long delete_lt2(lt_tab2_s* record);
long delete_lt2_lt(lt_tab2_s* record);  // all keys of the LT name
long delete_lt2_all(void);

// The security officer (USOF) card number of the current chip card set of the
// 8-character destination into 19 bytes of usof (zero-terminated when
// shorter; 19 zero bytes when the set has none). 100 when the destination has
// no current set; usof is then unchanged.
long get_icc_usof(char* destination, char* usof);

}  // extern "C"
