// The key slots of a bilateral key record: the send or receive slot that a new
// key takes, a slot found by its status, and the status reset after an error
// report on an exchange. None of them writes the record to the store; the
// caller does.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"

// Slot status values.
enum : int16_t {
    BK_ACTIVE = 0,
    BK_AWAIT_961 = 1,
    BK_AWAIT_962 = 2,
    BK_AWAIT_963 = 3,
    BK_AWAIT_967 = 4,
    BK_DISCONTINUED = 6,
    BK_TIMEOUT_967 = 7,
    BK_TIMEOUT_961 = 8,
    BK_TIMEOUT_962 = 9,
    BK_TIMEOUT_963 = 10,
    BK_ERROR_OWN = 11,
    BK_ERROR_CORRESPONDENT = 12,
    BK_DISCONTINUATION_ERROR = 13,
};

// The send (receive) slot for a new key, today being the UTC date: 1 when the
// chosen slot holds a completed key, else 0. When all three slots hold keys
// and the last is effective and completed, the slots move down one (slot 0
// is dropped, slot 2 is freed) and slot 2 is chosen.
int16_t look_for_key(auth_sxxx* record, int16_t* slot);
int16_t look_for_key_rcv(auth_sxxx* record, int16_t* slot);

// 0 and the first send (receive) slot in status; else 8 and the last slot in
// status 1, 2 or 3, or 9 when there is none.
int16_t look_for_key_c(int16_t status, auth_sxxx* record, int16_t* slot);
int16_t look_for_key_rcv_c(int16_t status, auth_sxxx* record, int16_t* slot);

// Resets the slot statuses of the exchange whose 16-character reference is
// given (the one this side started, or the one it answered), for the slots
// whose key id (16 characters) equals keyId, or, with a keyId whose first
// byte is zero, for every slot of the exchange still in progress. 0 done, 4
// when a matched answered key was active, 16 when nothing matched (the record
// is then unchanged).
int16_t reset_key_status(const char* keyId, const char* reference, auth_sxxx* record);
