// The MT 999 key reports to the host: the report of a bilateral key record
// ("KEY-UPDATE", with its keys as the record stores them, enciphered under the
// secure transmission key, in the layout the host reads) and the deletion
// report ("DEL-RECORD"); the key update that the host sends back in the same
// layout; and the ZOV queue names of the work table.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"

constexpr int MT999K_SIZE = 1371;

// The key report work area.
struct fjkmt999k_s {
    char text[MT999K_SIZE];
};

// The key report of the record into area (filled with blanks first), with the
// 8-character check value of the secure transmission key ("MANUAL  " when it
// begins with a blank or 0xF0). Slots that are not reported get key length 0
// in record. 0.
int16_t gen_mt999k(fjkmt999k_s* area, auth_sxxx* record, const char* stkKcv);
// The deletion report of the record into area (filled with NUL first). 0.
int16_t gen_mt999del(fjkmt999k_s* area, const auth_sxxx* record);
// The length of a report in area: up to its "-}" included.
int tpz_mt999_length(const fjkmt999k_s* area);

// The key update of the host: the length characters of an MT 999 "AUTH KEYS
// UPDATE" text adds, rewrites or deletes a key record (the key store opened by
// the caller). stkKcv is this system's check value of the secure transmission
// key. 0 done (also for a deletion of a missing record, 9135); 16 with the
// record unchanged for a wrong check value (9185) or a text that does not
// follow the layout (9184). Nothing is read past the text.
int16_t tpz_host_key_update(const char* text, int length, const char* stkKcv);

// The ZOV queue names; the receive ones come from the work table.
extern char queue_rcv_m[9];
extern char queue_rcv_e[9];
extern char queue_rcv_p[9];
extern char queue_rcv_c[9];
extern char queue_snd_m[9];
extern char queue_snd_c[9];

// Takes the four receive queues from the first work table row above the
// 8-character key: the SQL code of the read.
int16_t tpz_get_queues(const char* key);
