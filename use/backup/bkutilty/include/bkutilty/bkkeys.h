// The key part of bilateral key records while they are restored: the three
// entries of a direction ordered with contiguous dates, keys that only take
// effect later moved, the default key direction of a new pre-agreement, the
// KMA of a destination, the installation's secure transmission key (STK),
// keys re-enciphered and checked, and the record scrambler of protected files.
// No key leaves these routines in a log line.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

// fCheckKCV of a check value of blanks only.
enum : int32_t { BK_RC_NOT_HEX = 306 };

// Exchanges two entries.
void fSwapKeys(bk_data_s* a, bk_data_s* b);
// Orders the three entries of a direction (1 send, else receive) and makes
// their dates contiguous; each change is logged with the prefix.
void fCheckKeyDates(const char* prefix, int32_t direction, bk_data_s* e1, bk_data_s* e2, bk_data_s* e3,
                    BACK_RESP_FN resp);
// Moves keys that take effect after today (UTC) forward. 0, or 6328.
int32_t fCheck4FutureKeys(const char* prefix, int32_t direction, bk_data_s* e1, bk_data_s* e2, bk_data_s* e3,
                          BACK_RESP_FN resp);
// The key direction of a new pre-agreement from the default (1 uni, 2 bi by
// the own bank, 3 bi by the correspondent) and the order of the two KMAs.
void fGetDefKeyDirection(int32_t defaultDirection, const char* ownKma, const char* corKma, const char* prefix,
                         bk_preag_s* preag, BACK_RESP_FN resp);
// The KMA of a destination through the translation table into kma (12 bytes).
// 1 found (the destination itself when it has no '*'), 0 not found.
int32_t fGetKMA(int32_t count, const tbl_dest_kma_s* table, const char* destination, char* kma);
// The STK of the installation: in clear, enciphered as key files carry it (under
// the key file protection key) and its check value. 0, or 6329 with zero
// buffers and a blank check value when there is none.
int32_t fGetStkKcv(unsigned char* stk, unsigned char* stkEnciphered, char* kcv);
// The STK of a key file's header deciphered under the key file protection key
// (zero when its check value says there is none). 0.
int32_t fDecipherSTK(const unsigned char* stkEnciphered, const char* kcv, unsigned char* stk);
// True when kcv (8 characters) is the check value of the STK in clear: a file's
// STK deciphered under another key file protection key than its writer's fails.
bool fStkFitsKcv(const unsigned char* stk, const char* kcv);
// The key (16 bytes, in place) through the cipher under the protecting key with
// the modifier of the mode (1: the key file protection key, the modifier of
// manually entered keys; else the key text in EBCDIC). 0.
int32_t fCipherKey(int32_t mode, const unsigned char* protectingKey, const char* keyText, unsigned char* key);
// A single-length key (length 8) extended to 16 bytes. 0.
int32_t fKeyPadding(unsigned char* key, int32_t length);
// 0 for 8 hexadecimal digits or 8 NUL bytes, 306 for 8 blanks, else 6333.
int32_t fCheckKCV(const char* kcv);
// 1 when the enciphered key fits the check value (mode 1: always), else 0.
int32_t fCheckKey(int32_t mode, const unsigned char* protectingKey, const char* kcv, const unsigned char* key);
// The scramble word of an 8-character password.
uint32_t fScramble(const char* text);
// Descrambles (fDecodeRecord) or scrambles (fEncodeRecord) the whole 4-byte
// groups of the first length bytes of buffer in place.
void fDecodeRecord(const char* text, int32_t length, unsigned char* buffer);
void fEncodeRecord(const char* text, int32_t length, unsigned char* buffer);
