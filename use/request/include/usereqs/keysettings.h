// The installation's key settings: the storage key of the secure transmission
// key and the login and select key tables of the LTs (600 keys of 8
// hexadecimal digits each). They are installation data in a file of the
// instance ("qrxzovky" in $RDX_HOME/$RDXINSTANCE) that only the instance's
// group can read; while it is missing the built-in tables serve, with a warning.
// The storage key has no built-in value: it is the file's or, while there is no
// file, the setting QRX_ZOV_STORAGE_KEY (16 hexadecimal digits) of the process.
// The values never appear in a log or trace.
#pragma once

#include <cstdio>

enum : int {
    TPZ_KEYS_OK = 0,
    TPZ_KEYS_EXISTS = 1,        // the file was there already and is kept
    TPZ_KEYS_BAD_VALUE = 8,     // the storage key given is not 16 hexadecimal digits
    TPZ_KEYS_NO_INSTANCE = 12,  // RDXINSTANCE not set
    TPZ_KEYS_WRITE_FAILED = 16,
    TPZ_KEYS_NO_STORAGE_KEY = 20,  // no storage key: no key may be enciphered or deciphered
};

// The number of keys in each of the login and select tables.
constexpr int TPZ_KEY_TABLE_SIZE = 600;

// Makes the file once: the storage key from storageKeyHex (16 hexadecimal
// digits), the login and select tables from the seeds loginSeedHex and
// selectSeedHex (8 hexadecimal digits each), the key transform operand from
// operandHex (32 hexadecimal digits), the key file protection key from
// keyFileKeyHex (16 hexadecimal digits); each of the last four null or empty:
// the built-in value; no storage key: TPZ_KEYS_NO_STORAGE_KEY.
// Mode 0440 with the group of the instance directory, put in place whole. An
// existing file is kept: the keys stored since depend on it.
int tpz_make_key_settings(const char* storageKeyHex, const char* loginSeedHex = nullptr,
                          const char* selectSeedHex = nullptr, const char* operandHex = nullptr,
                          const char* keyFileKeyHex = nullptr);

// The storage key of the secure transmission key into key (8 bytes). 0, or
// TPZ_KEYS_NO_STORAGE_KEY when the installation has none (key is then zeros,
// and the caller must not encipher or decipher with it).
int tpz_storage_key(unsigned char* key);

// The key file protection key into key (8 bytes): the fixed key under which key
// backup files carry the secure transmission key in their header and under
// which manually entered keys are protected (with the STK), at rest and in the
// files. Its built-in value is 5A5A5A5A5A5A5A5A, the one of every installation
// that names no other, so that a file restores in any of them; installations
// that exchange files must name the same value. 0.
int tpz_keyfile_key(unsigned char* key);
// For a program that enciphers or deciphers keys, before it does anything: 0
// when the storage key is there; else writes the one line that names the
// setting to out (standard error unless the program reports on standard
// output) and returns TPZ_KEYS_NO_STORAGE_KEY.
int tpz_require_storage_key(std::FILE* out = stderr);

// The first operand of the key transform (16 bytes) under which the operating
// GUI hands session keys to the message process with fjkst1 and the storage
// key. 0.
int tpz_key_transform_operand(unsigned char* operand);

// Key n (0 to 599) of the login or the select table: its first 4 digits into
// first, its last 4 into second. 0; 4 for another n (nothing written).
int get_login(int n, char* first, char* second);
int get_select(int n, char* first, char* second);

// Forgets what was read, so the next use reads the file again (for tests).
void tpz_reset_key_settings();
