// Default rows of the ZOV tables and new bilateral key records: the reader,
// destination and LT definition that a freshly installed system works with,
// and the key record with default terms that a correspondent gets before its
// first exchange.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"
#include "usetabls/zovrecs.h"

// The default reader "READERA " from the answers of the reader on COM port 1
// (opened by the caller): kind "BCR" or "SCR", its information and its
// certificate identifications. 0 when the certificate list holds the own KMA
// (8 characters); 16 when it does not (the row is inserted all the same) or a
// reader command failed (its text in message, CR_ERROR_TEXT_SIZE bytes); else
// the non-zero result of the insert.
int32_t gen_default_rdr(const char* ownKma, rdr_tab1_s* row, uint16_t spare, char* message);

// The default destination row of the destination (12 characters: its first 8
// are the key, all 12 the sending LT address). The result of the insert.
long gen_default_dest(const char* destination, dest_tab1_s* row);

// The default LT row of the LT named in row: 16 when the insert fails, else
// the result of reading the row back for update (the update cursor is open).
long gen_default_lt(lt_tab1_s* row);

// A new key record of the two destinations (8 characters each) with default
// terms, added to the key store (opened by the caller) and read back into
// record. 0, also when the add failed (record then holds the defaults).
int16_t gen_bke_rec(const char* own, const char* correspondent, auth_sxxx* record);

// Stamps the record's last update: component "TPZCUSE ", local date and time. 0.
int16_t upd_bke_rec(auth_sxxx* record);
