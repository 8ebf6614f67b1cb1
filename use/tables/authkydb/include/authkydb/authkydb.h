// The keyed record store: one small interface of the ZOV programs to keyed
// records. Every call names its target with a record selector (dbm_selector)
// and is dispatched through the descriptor of the database to the function of
// that table and key path. The only database is the control database
// (id 1); its table 1 holds the bilateral key records (auth_sxxx, see
// keyrec/auth_sxxx.h) with one key path, own and correspondent destination.
//
// The generic entries check their arguments in the order listed and answer
// with the reason codes below; the raw result of the descriptor function they
// called stays in vsqlerr. One process uses the store from one thread.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"

extern "C" {

// Bits 0-4 the database id (1), 5-9 the table number (1 to 31), 10-15 the key
// path (0 = none: add, import and export only).
typedef uint32_t dbm_selector;

enum : uint32_t {
    DBM_SEL_AUTK = 1057,        // database 1, table 1, key path 1
    DBM_SEL_AUTK_ADD = 33,      // database 1, table 1, no key path
};

// Reason codes of the generic entries.
enum {
    DBM_RC_OK = 0,
    DBM_RC_BAD_DB_ID = 4,           // open, init, close: database id not 1
    DBM_RC_BAD_MODE = 5,            // open: mode not 'S' or 'X'
    DBM_RC_ALREADY_OPEN = 6,
    DBM_RC_CONNECT_FAILED = 8,      // vsqlerr holds the SQL code
    DBM_RC_ONLY_QRXCNTRL = 10,      // selector of another database (message on standard output)
    DBM_RC_BAD_TABLE = 11,
    DBM_RC_NOT_OPEN = 13,
    DBM_RC_DISCONNECT_FAILED = 15,
    DBM_RC_BAD_ARGUMENT = 16,       // options, access or mode not above 0
    DBM_RC_ADD_FAILED = 17,
    DBM_RC_BAD_KEY_PATH = 19,
    DBM_RC_READ_FAILED = 20,        // SQL error, record check failed, bad function
    DBM_RC_PUT_FAILED = 25,
    DBM_RC_DELETE_FAILED = 34,
    DBM_RC_IMPORT_FAILED = 35,
    DBM_RC_EXPORT_FAILED = 36,
    DBM_RC_NOT_FOUND = 39,
    DBM_RC_DUPLICATE = 40,
};

// Reasons of the key record functions (in vsqlerr through the generic entries).
enum {
    DBM_AUTK_BAD_CALL = 21,         // bad function code, fourth value 0, access mixed, flag 0
    DBM_AUTK_PUT_NOT_OPEN = 26,
    DBM_AUTK_READ_NOT_OPEN = 27,
    DBM_AUTK_NO_MATCH = 39,
    DBM_AUTK_LENGTH_WITH_FULL_KEY = 41,
    DBM_AUTK_CHECK_FAILED = 42,
};

// Read function codes: kind in the high byte, key length (0 to 16) in the low byte.
enum {
    DBM_FIRST = 0x0100,             // first record matching the record's key over n characters
    DBM_LAST = 0x0200,              // last such record
    DBM_PREVIOUS = 0x0300,          // previous record before the current key, matching it
    DBM_EQUAL = 0x0400,             // by full key; n must be 0
    DBM_NEXT = 0x0500,              // next record after the current key, matching it
    DBM_AT_OR_BEFORE = 0x0600,      // last record at or before the record's full key
    DBM_AT_OR_AFTER = 0x0700,       // first record at or after the record's full key
};

// The raw result of the last descriptor function a generic entry called.
extern int32_t vsqlerr;

// Opens database 1 in mode 'S' (share) or 'X' (exclusive) with state 1 (open,
// every change committed at once).
int dbm_open(unsigned database, unsigned mode, int state);
// Prepares the functions for a process connected to the control database by
// other means; does not record the database as open.
int dbm_init(unsigned database);
int dbm_close(unsigned database);

// options above 0; bit value 2: the new time stamp read back into the record.
int dbm_add(unsigned selector, char* record, int options);
// access 2: all records; another value above 0: those whose deletion is not approved.
int dbm_read(unsigned selector, char* record, int access, int function);
// Rewrites the record read last (the current key); flag must be nonzero.
int dbm_put(unsigned selector, char* record, int options, int flag);
// mode 1: logical delete (deletion approved "D"); another value above 0: physical.
int dbm_delete(unsigned selector, char* record, int mode);
int dbm_import(unsigned selector, char* data, int n);
int dbm_export(unsigned selector, char* data, int n);

// The functions of the control database's descriptor. They return 0, the SQL
// code, or a reason of their own.
int dbm_open_dbcntrl(unsigned mode, int state);
int dbm_close_dbcntrl(void);
int dbm_init_dbcntrl(void);
int dbm_add_dbcntrl_autk(char* record, int options);
int dbm_import_dbcntrl_autk(char* data, int n);
int dbm_export_dbcntrl_autk(char* data, int n);
int dbm_find_dbcntrl_autk_sadd(char* record, int access, int function, int fourth);
int dbm_delete_dbcntrl_autk_sadd(char* record, int mode);
int dbm_put_dbcntrl_autk_sadd(char* record, int options, int flag);
int dbm_update_dbcntrl_autk_sadd(char* record, int n);

}  // extern "C"
