// Discontinuation of bilateral keys: the MT 966 that asks the correspondent to
// stop using keys, and the flag and check functions that mark the keys it
// names (status 4, await MT 967) or, for an MT 966 of the correspondent, find
// the key that protects it and set the named keys to discontinued (6).
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"
#include "usereqs/csmbuild.h"

// Flags the keys (count 0: all keys) in the record of the two destinations
// (8 characters, a "*" ending a shorter one), stores it and routes the MT 966
// with its narratives and the DSM from queue_snd_m: the route result (0 or
// 16); 12 or 16 when the record, the secure transmission key or the
// destination row cannot be read or the record written; 32 without queue
// buffer or attachment.
int16_t tpz_discontinue_key(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count);

// The discontinuation that a command of the host asks for: the listed keys,
// the messages through the buffer the batch process lent, the MT 966 without
// narrative, the destination row of the own destination (else of the own KMA).
int16_t tpz_discontinue_key_host(const char* own, const char* correspondent, const bk_id_s* keyIds,
                                 int16_t count);

// Flags every slot (send, then receive, pairs 1 to 3) in status 0 or 4 with a
// key from an exchange: status 4; the last one flagged is copied to
// lastKeyId and lastKey (16 bytes, enciphered as stored). 0.
int16_t tpz_set_all_disc(auth_sxxx* record, bk_id_s* lastKeyId, unsigned char* lastKey);
// Flags the slots whose key id (16 characters) is listed: status 4. 0.
int16_t tpz_set_disc(auth_sxxx* record, const bk_id_s* keyIds, int16_t count, bk_id_s* lastKeyId,
                     unsigned char* lastKey);
// The key (enciphered) whose date and check value are those of the
// authenticating key id into key, and the listed keys set to 6: 0 when the key
// was found and every listed key was set, else 8 (what was set stays).
int16_t tpz_chk_disc(auth_sxxx* record, const bk_id_s* keyIds, int16_t count, const bk_id_s* authenticatingKeyId,
                     unsigned char* key);
// The same for all keys: 8 with nothing changed when the authenticating key is
// not found; else every active key set to 6 and key holding the last receive
// key set. 0.
int16_t tpz_chk_all_disc(auth_sxxx* record, const bk_id_s* authenticatingKeyId, unsigned char* key);
