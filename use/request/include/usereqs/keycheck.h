// Check values of keys given as hexadecimal text, the secure transmission key
// from two key parts, the key check value of a bilateral key, the MAC of an
// ASCII text, the 14-character counter of the key exchange messages, and the
// pregenerated session keys of an LT.
#pragma once

#include <cstdint>

struct lt_tab2_s;

// The 2-byte check value of a 16-byte key (exclusive or of its odd and of its
// even bytes) as 4 hexadecimal characters: gen_chk of a 32-character key text,
// gen_chk2 of the key itself. 0.
int16_t gen_chk(const char* keyText, char* checkValue);
int16_t gen_chk2(const unsigned char* key, char* checkValue);
// 0 when the 4 characters of checkValue are the check value of the key text,
// else 8.
int16_t chk_stk(const char* keyText, const char* checkValue);
// 0 when checkValue matches the key text; the 1-based position of a character
// that is not hexadecimal (in the key text, else in the check value); 8 when it
// does not match. The check value "0000" is taken without looking at the key
// only while the setting QRX_ZOV_KEYS_WITHOUT_CV is "Y" (off by default); each
// such use is logged.
int16_t check_sessionkey(const char* keyText, const char* checkValue);

// The secure transmission key (16 bytes) as the exclusive or of two
// 32-character key parts, and its 8-character key check value. 0.
int16_t gen_stk(const char* part1, const char* part2, unsigned char* key, char* keyCheckValue);
// The 8-character key check value of a bilateral key given as length
// hexadecimal characters. 0.
int16_t gen_bk_kcv(const char* keyText, int16_t length, char* keyCheckValue);
// The MAC (8 characters) of an ASCII text under key; the text is converted to
// EBCDIC and back in place, and is never written beyond its length. 0.
int16_t fjkmaca(const char* key, int keyLength, char* text, int textLength, char* mac);

// The counter as 14 hexadecimal characters: six "0" and 8 digits. 0.
int32_t trans_ctp_to_char(uint32_t counter, char* text);
// The last 8 of 14 hexadecimal characters as the counter. 0.
int32_t trans_ctp_to_bin(const char* text, uint32_t* counter);

// Session keys rest in the LT session key table enciphered under the storage
// key of the secure transmission key, as the secure transmission key itself
// does; the keystream's seed is the row's own key columns, so that no two rows
// share one. Enciphers or deciphers (the same call) the key of row in place:
// every writer calls it before insert_lt2, every reader after the read. 0, or
// TPZ_KEYS_NO_STORAGE_KEY (the key wiped) without the installation's storage key.
int16_t tpz_session_key_at_rest(lt_tab2_s* row);

// The key transform of a session key (16 bytes from in to out, which may be
// the same area): fjkst1 with the key transform operand and the storage key.
// The operating GUI hands a session key to the message process transformed,
// and the message process transforms it back; a pregenerated key is stored
// transformed, so that a login from disk gives the message process the key the
// card reader made. Its own inverse. 0; TPZ_KEYS_NO_STORAGE_KEY without the
// installation's storage key (the transform then runs under zeros, as both
// sides of the command pipe do alike).
int16_t tpz_session_key_transform(const unsigned char* in, unsigned char* out);

// The number of pregenerated session keys left after the last get_key_disk.
extern int16_t sNumLeftSKs;

// The session key (16 bytes) of sequence number of the LT name (9), kind and
// the three selection numbers (decimal texts) from the LT session key table.
// 0 with the number of keys left in sNumLeftSKs (message 9083); 16 when there
// is no such key (9082) or the table cannot be read (9098). The message goes to
// message (CR_ERROR_TEXT_SIZE bytes) and to the diagnosis log. spare is not
// used.
int16_t get_key_disk(const char* ltName, const char* sequence, char kind, const char* first, const char* second,
                     const char* third, unsigned char* key, uint16_t spare, char* message);
