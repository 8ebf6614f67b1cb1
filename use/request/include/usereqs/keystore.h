// The bilateral key record of a correspondent in the keyed record store: the
// record valid today for an own destination and a correspondent (with the
// wildcards "**" and "****" for location and country), for sending and for
// receiving; rewrites that keep a concurrent change of other fields; and the
// initial values of a new record.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"

enum : int32_t {
    TPZ_KEY_FOUND = 0,
    TPZ_KEY_NO_RECORD = 4,
    TPZ_KEY_SUSPENDED = 5,
    TPZ_KEY_EXCLUDED = 6,
    TPZ_KEY_READ_FAILED = 16,
};

// The SQL code of the last store access (quoted by the key exchange messages).
extern int32_t tpz_sql_code;

// The caller sets own_dest and cor_dest; the record found for sending
// (tpz_get_key_i) or receiving (tpz_get_key_o) is left in it. One of the codes
// above; after TPZ_KEY_NO_RECORD the record holds what the last read left.
int32_t tpz_get_key_i(auth_sxxx* record);
int32_t tpz_get_key_o(auth_sxxx* record);

// Rewrites the record. When the stored record changed since it was read, it is
// read again and the caller's counters, time stamps, transaction references
// and key slots from a key exchange ("B") are put into it, and it is written
// once more. The result of the last write or read (0 done, 25 failed).
int16_t tpz_put_key(auth_sxxx* record);
// The same, keeping only the caller's approved pre-agreement on a change.
int16_t tpz_put_preag(auth_sxxx* record);

// The initial values of a new record, in place (before it is added).
void tpz_fresh_record(auth_sxxx* record);
