// The generic entries of the keyed record store and the database descriptor
// they dispatch through. The entries check their arguments in a fixed order
// (the first failing check decides the reason), never trace, and leave the raw
// result of the function they called in vsqlerr.
#include <cstdio>

#include "authkydb/authkydb.h"
#include "rdx/sqlcode.h"

int32_t vsqlerr = 0;

namespace {

using OpenFn = int (*)(unsigned mode, int state);
using PlainFn = int (*)();
using AddFn = int (*)(char* record, int options);
using DataFn = int (*)(char* data, int n);
using ReadFn = int (*)(char* record, int access, int function, int fourth);
using DeleteFn = int (*)(char* record, int mode);
using PutFn = int (*)(char* record, int options, int flag);

struct KeyPath {
    ReadFn read;
    DeleteFn remove;
    PutFn put;
    DataFn update;  // no generic entry calls it
};

struct Table {
    AddFn add;
    DataFn import;
    DataFn exportData;
    int keyPathCount;
    const KeyPath* keyPaths;
};

struct Database {
    const char* name;
    OpenFn open;
    PlainFn close;
    PlainFn init;
    int tableCount;
    Table tables[11];
};

constexpr KeyPath kAutkPaths[] = {
    {dbm_find_dbcntrl_autk_sadd, dbm_delete_dbcntrl_autk_sadd, dbm_put_dbcntrl_autk_sadd,
     dbm_update_dbcntrl_autk_sadd},
};

// Table 1: the authentication key records; tables 2 to 11 are declared and empty.
const Database kControlDatabase = {
    "QRXCNTRL",
    dbm_open_dbcntrl,
    dbm_close_dbcntrl,
    dbm_init_dbcntrl,
    11,
    {{dbm_add_dbcntrl_autk, dbm_import_dbcntrl_autk, dbm_export_dbcntrl_autk, 1, kAutkPaths}},
};

// The id of the open database; 0 when none.
unsigned openDatabase = 0;

const Database* databaseOf(unsigned id) { return id == 1 ? &kControlDatabase : nullptr; }

unsigned databaseId(unsigned selector) { return selector & 0x1F; }
unsigned tableNumber(unsigned selector) { return (selector >> 5) & 0x1F; }
unsigned keyPathNumber(unsigned selector) { return (selector >> 10) & 0x3F; }

// The database of a selector, or none after the message for another one.
const Database* selectedDatabase(unsigned selector) {
    const Database* db = databaseOf(databaseId(selector));
    if (db == nullptr) {
        std::fputs(" Only qrxcntrl db will be supported ", stdout);
        std::fflush(stdout);
    }
    return db;
}

// The table of a selector when its number is within the database's tables.
const Table* selectedTable(const Database& db, unsigned selector) {
    unsigned n = tableNumber(selector);
    if (n == 0 || n > static_cast<unsigned>(db.tableCount)) return nullptr;
    return &db.tables[n - 1];
}

// The key path of a selector when the table has it and it can be read.
const KeyPath* selectedKeyPath(const Table& table, unsigned selector) {
    unsigned n = keyPathNumber(selector);
    if (n == 0 || n > static_cast<unsigned>(table.keyPathCount)) return nullptr;
    const KeyPath* path = &table.keyPaths[n - 1];
    return path->read != nullptr ? path : nullptr;
}

}  // namespace

int dbm_open(unsigned database, unsigned mode, int state) {
    const Database* db = databaseOf(database);
    if (db == nullptr) return DBM_RC_BAD_DB_ID;
    if (mode != 'S' && mode != 'X') return DBM_RC_BAD_MODE;
    if (openDatabase != 0) return DBM_RC_ALREADY_OPEN;
    vsqlerr = db->open(mode, state);
    if (vsqlerr != 0) return DBM_RC_CONNECT_FAILED;
    openDatabase = database;
    return DBM_RC_OK;
}

int dbm_init(unsigned database) {
    const Database* db = databaseOf(database);
    if (db == nullptr) return DBM_RC_BAD_DB_ID;
    vsqlerr = db->init();
    return DBM_RC_OK;
}

int dbm_close(unsigned database) {
    const Database* db = databaseOf(database);
    if (db == nullptr) return DBM_RC_BAD_DB_ID;
    if (openDatabase != database) return DBM_RC_NOT_OPEN;
    vsqlerr = db->close();
    if (vsqlerr != 0) return DBM_RC_DISCONNECT_FAILED;
    openDatabase = 0;
    return DBM_RC_OK;
}

int dbm_add(unsigned selector, char* record, int options) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr || table->add == nullptr) return DBM_RC_BAD_TABLE;
    if (options <= 0) return DBM_RC_BAD_ARGUMENT;
    vsqlerr = table->add(record, options);
    if (vsqlerr == 0) return DBM_RC_OK;
    return vsqlerr == RDX_SQL_DUPLICATE_KEY ? DBM_RC_DUPLICATE : DBM_RC_ADD_FAILED;
}

int dbm_read(unsigned selector, char* record, int access, int function) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr) return DBM_RC_BAD_TABLE;
    const KeyPath* path = selectedKeyPath(*table, selector);
    if (path == nullptr) return DBM_RC_BAD_KEY_PATH;
    if (access <= 0) return DBM_RC_BAD_ARGUMENT;
    vsqlerr = path->read(record, access, function, 1);
    if (vsqlerr == 0) return DBM_RC_OK;
    return vsqlerr == DBM_AUTK_NO_MATCH || vsqlerr == RDX_SQL_NOT_FOUND ? DBM_RC_NOT_FOUND : DBM_RC_READ_FAILED;
}

int dbm_put(unsigned selector, char* record, int options, int flag) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr) return DBM_RC_BAD_TABLE;
    const KeyPath* path = selectedKeyPath(*table, selector);
    if (path == nullptr) return DBM_RC_BAD_KEY_PATH;
    if (options <= 0) return DBM_RC_BAD_ARGUMENT;
    vsqlerr = path->put(record, options, flag);
    return vsqlerr != 0 ? DBM_RC_PUT_FAILED : DBM_RC_OK;
}

int dbm_delete(unsigned selector, char* record, int mode) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr) return DBM_RC_BAD_TABLE;
    const KeyPath* path = selectedKeyPath(*table, selector);
    if (path == nullptr) return DBM_RC_BAD_KEY_PATH;
    if (mode <= 0) return DBM_RC_BAD_ARGUMENT;
    vsqlerr = path->remove(record, mode);
    return vsqlerr != 0 ? DBM_RC_DELETE_FAILED : DBM_RC_OK;
}

int dbm_import(unsigned selector, char* data, int n) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr || table->import == nullptr) return DBM_RC_BAD_TABLE;
    vsqlerr = table->import(data, n);
    return vsqlerr != 0 ? DBM_RC_IMPORT_FAILED : DBM_RC_OK;
}

int dbm_export(unsigned selector, char* data, int n) {
    const Database* db = selectedDatabase(selector);
    if (db == nullptr) return DBM_RC_ONLY_QRXCNTRL;
    const Table* table = selectedTable(*db, selector);
    if (table == nullptr || table->exportData == nullptr) return DBM_RC_BAD_TABLE;
    vsqlerr = table->exportData(data, n);
    return vsqlerr != 0 ? DBM_RC_EXPORT_FAILED : DBM_RC_OK;
}
