// The control database of the keyed record store: its connection (the store's
// own, or the process's after dbm_init) and table 1, the authentication key
// records, read by key or walked in key order in both directions, added,
// rewritten and deleted with their key slot date rows.
//
// The three cursors of the walks are kept as positions, not as open reads of
// the database: each fetch asks for the one row after the last one the cursor
// gave (a re-query from its position). So a cursor stays open across the commit
// that ends each read and across the rewrites a scan makes in between, as a
// held cursor does, without a read that would keep a change from committing.
#include <cstdio>
#include <cstring>

#include "authkydb/authkydb.h"
#include "crcsum16/crcsum16.h"
#include "fnctrace/fnctrace.h"
#include "keyrec/keyrec.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/timestamp.h"

namespace {

using keyrec::Key;

constexpr const char* kDatabase = "QRXCNTRL";
constexpr const char* kComponent = "     ";

// One walk in key order from a bound key.
struct Walk {
    Walk(const char* name, bool down, bool active) : label(name), descending(down), activeOnly(active) {}
    const char* label;
    bool descending;
    bool activeOnly;  // skips the records whose deletion is approved
    bool open = false;
    bool started = false;  // a row was given: the next one lies beyond pos
    bool ended = false;
    Key pos;
};

struct Store {
    int openState = 0;
    rdx::Connection own;  // after dbm_open; else the process's connection
    bool hasCurrent = false;
    Key current;
    Key search;
    Walk ascending{"ACO_AUTK_SADD", false, true};
    Walk ascendingAll{"ACO_RD_AUTK_SADD", false, false};
    Walk descending{"DCO_AUTK_SADD", true, false};
    // The read by full key, kept prepared on the connection it was made for:
    // a list reads one record per line.
    rdx::Statement keyRead;
    rdx::Connection keyReadOn;
};

Store store;

rdx::Connection connection() { return store.own.valid() ? store.own : rdx::connection(kDatabase); }

rdx::Statement& keyRead() {
    const rdx::Connection c = connection();
    if (!store.keyReadOn.valid() || !(store.keyReadOn == c)) {
        store.keyRead = rdx::Statement(c, keyrec::selectByKeyStatement());
        store.keyReadOn = c;
    }
    return store.keyRead;
}

// Before the connection it was made on is closed or replaced.
void dropKeyRead() {
    store.keyRead = rdx::Statement();
    store.keyReadOn = rdx::Connection();
}

// One program trace entry per failing statement.
void traceSql(const char* function, const char* label, int32_t code, int level) {
    char text[96];
    std::snprintf(text, sizeof text, "Error by function %s, rc=%ld", label, static_cast<long>(code));
    QRXProgTrace(kComponent, level, "DBHCNTRL", function, label, code, 0, __FILE__, __LINE__, text);
}

void resetModule() {
    store.hasCurrent = false;
    store.current = Key{};
    store.search = Key{};
    for (Walk* w : {&store.ascending, &store.ascendingAll, &store.descending}) *w = Walk(w->label, w->descending, w->activeOnly);
}

void closeWalk(Walk& w) {
    w.open = false;
    w.started = false;
    w.ended = false;
}

void closeAscending() {
    closeWalk(store.ascending);
    closeWalk(store.ascendingAll);
}

void closeAll() {
    QRXFuncTrace trace(kComponent, "close_autk_cursors()", __FILE__, __LINE__);
    closeAscending();
    closeWalk(store.descending);
}

void openWalk(Walk& w, const Key& at) {
    w.open = true;
    w.started = false;
    w.ended = false;
    w.pos = at;
}

const std::string& walkStatement(const Walk& w, bool beyond) {
    // Both halves bind as texts; a bound's 0xFF bytes stay raw bytes, so rows
    // compare with it by byte value.
    static const std::string base = "SELECT " + keyrec::columnList() + " FROM QRXXAUTK WHERE ";
    static const std::string ascendingFrom =
        base + "(BK_USER_SPEC_USR > ? OR (BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR >= ?))";
    static const std::string ascendingBeyond =
        base + "(BK_USER_SPEC_USR > ? OR (BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR > ?))";
    static const std::string descendingFrom =
        base + "(BK_USER_SPEC_USR < ? OR (BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR <= ?))";
    static const std::string descendingBeyond =
        base + "(BK_USER_SPEC_USR < ? OR (BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR < ?))";
    static const std::string active = " AND (F_DEL_APPR IS NULL OR F_DEL_APPR <> 'D')";
    static const std::string up = " ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR LIMIT 1";
    static const std::string down = " ORDER BY BK_USER_SPEC_USR DESC, BK_USER_SPEC_COR DESC LIMIT 1";
    static const std::string texts[2][2][2] = {
        {{ascendingFrom + up, ascendingFrom + active + up}, {ascendingBeyond + up, ascendingBeyond + active + up}},
        {{descendingFrom + down, descendingFrom + active + down},
         {descendingBeyond + down, descendingBeyond + active + down}},
    };
    return texts[w.descending][beyond][w.activeOnly];
}

Key keyOfRow(const keyrec::Row& row) {
    Key k;
    for (int h = 0; h < 2; ++h) std::memcpy(k.half[h], row[h].bytes.data(), row[h].bytes.size() < 8 ? row[h].bytes.size() : 8);
    return k;
}

// The next row of a walk: 0 with the row, 100 at the end, or the SQL code.
int32_t fetchWalk(Walk& w, keyrec::Row* row) {
    QRXFuncTrace trace(kComponent, "fetch_autk_rec()", __FILE__, __LINE__);
    int32_t code = RDX_SQL_NOT_FOUND;
    if (!w.ended) {
        rdx::Statement st(connection(), walkStatement(w, w.started));
        st.bindVarchar(1, w.pos.text(0)).bindVarchar(2, w.pos.text(0)).bindVarchar(3, w.pos.text(1));
        code = st.selectRow();
        if (code == RDX_SQL_OK) code = keyrec::fetch(st, 1, row);
        if (code == RDX_SQL_OK) {
            w.pos = keyOfRow(*row);
            w.started = true;
        } else if (code == RDX_SQL_NOT_FOUND) {
            w.ended = true;
        }
    }
    if (code != RDX_SQL_OK) traceSql("fetch_autk_rec()", "FETCH ", code, 1);
    return code;
}

// Opens a walk at key (when not open) and fetches; with skipEqual a first row
// whose key is key itself is passed over.
int32_t openAndFetch(Walk& w, const Key& at, bool skipEqual, keyrec::Row* row) {
    openWalk(w, at);
    int32_t code = fetchWalk(w, row);
    if (code == RDX_SQL_OK && skipEqual && keyOfRow(*row) == at) code = fetchWalk(w, row);
    return code;
}

// A row that was read: its key becomes the current key, the record gets its
// fields, and the record check decides.
int32_t takeRow(const keyrec::Row& row, auth_sxxx* rec) {
    store.current = keyOfRow(row);
    store.hasCurrent = true;
    keyrec::decode(row, rec);
    return keyrec::testRecordCheck(rec) ? 0 : DBM_AUTK_CHECK_FAILED;
}

void commitRead() {
    if (store.openState == 1) connection().commit();
}

// One step of a previous or next scan from the current key.
int32_t stepScan(bool forward, int access, keyrec::Row* row) {
    if (!forward) {
        closeAscending();
        Walk& w = store.descending;
        return w.open ? fetchWalk(w, row) : openAndFetch(w, store.current, true, row);
    }
    closeWalk(store.descending);
    Walk& mine = access == 2 ? store.ascendingAll : store.ascending;
    Walk& other = access == 2 ? store.ascending : store.ascendingAll;
    if (other.open) return DBM_AUTK_BAD_CALL;
    return mine.open ? fetchWalk(mine, row) : openAndFetch(mine, store.current, true, row);
}

int32_t find(auth_sxxx* rec, int access, int function, int fourth) {
    keyrec::stripNineByteFields(rec);
    if (fourth == 0) return DBM_AUTK_BAD_CALL;
    if (store.openState == 0) return DBM_AUTK_READ_NOT_OPEN;
    const int kind = (function >> 8) & 0xFF;
    const int n = function & 0xFF;
    if ((function & ~0xFFFF) != 0 || n > 16 || kind < 1 || kind > 7) return DBM_AUTK_BAD_CALL;

    const Key recordKey = Key::of(*rec);
    keyrec::Row row;
    int32_t code = RDX_SQL_OK;
    bool forward = true;
    const Key* reference = &store.search;

    if (kind == 4) {
        if (n != 0) return DBM_AUTK_LENGTH_WITH_FULL_KEY;
        closeAll();
        store.search = recordKey;
        std::memset(rec, 0, sizeof *rec);
        rdx::Statement& st = keyRead();
        code = st.bindVarchar(1, recordKey.text(0)).bindVarchar(2, recordKey.text(1)).selectRow();
        if (code == RDX_SQL_OK) code = keyrec::fetch(st, 1, &row);
        if (code != RDX_SQL_OK) {
            traceSql("dbm_find_dbcntrl_autk_sadd()", "SELECT DBM_EQUAL", code, code == RDX_SQL_NOT_FOUND ? 3 : 1);
        } else {
            code = takeRow(row, rec);
            if (code == 0 && access != 2 && keyrec::deletionIs(*rec, 'D')) code = DBM_AUTK_NO_MATCH;
        }
        commitRead();
        return code;
    }

    switch (kind) {
    case 1:  // first matching
        closeAll();
        store.search = recordKey.bound(n, 0x00);
        std::memset(rec, 0, sizeof *rec);
        code = openAndFetch(access == 2 ? store.ascendingAll : store.ascending, store.search, false, &row);
        break;
    case 2:  // last matching
        closeAll();
        store.search = recordKey.bound(n, 0xFF);
        std::memset(rec, 0, sizeof *rec);
        code = openAndFetch(store.descending, store.search, false, &row);
        forward = false;
        break;
    case 3:  // previous
    case 5:  // next
        forward = kind == 5;
        if (!store.hasCurrent) {
            store.current = recordKey;
            store.hasCurrent = true;
        }
        std::memset(rec, 0, sizeof *rec);
        reference = &store.current;
        code = stepScan(forward, access, &row);
        break;
    case 6:  // at or before the full key
        closeAll();
        store.search = recordKey;
        std::memset(rec, 0, sizeof *rec);
        code = openAndFetch(store.descending, store.search, false, &row);
        forward = false;
        break;
    case 7:  // at or after the full key, whatever the access
        closeAll();
        store.search = recordKey;
        std::memset(rec, 0, sizeof *rec);
        code = openAndFetch(store.ascending, store.search, false, &row);
        break;
    }

    // A record whose deletion is approved is passed over in the scan's own
    // direction unless all records were asked for.
    for (;;) {
        if (code != RDX_SQL_OK) break;
        if (!keyOfRow(row).matches(*reference, n)) {
            code = DBM_AUTK_NO_MATCH;
            break;
        }
        code = takeRow(row, rec);
        if (code != 0 || access == 2 || !keyrec::deletionIs(*rec, 'D')) break;
        std::memset(rec, 0, sizeof *rec);
        reference = &store.current;
        code = stepScan(forward, access, &row);
    }
    commitRead();
    return code;
}

// Reads the new time stamp of key into the record.
int32_t readBackStamp(const Key& key, auth_sxxx* rec) {
    rdx::Statement st(connection(), keyrec::selectStampStatement());
    int32_t code = st.bindVarchar(1, key.text(0)).bindVarchar(2, key.text(1)).selectRow();
    if (code == RDX_SQL_OK) {
        std::memset(rec->row_stamp, 0, sizeof rec->row_stamp);
        code = st.columnText(1, rec->row_stamp, sizeof rec->row_stamp);
    }
    return code;
}

// Version flag, stripped fields, and the record check over the record as a
// read will give it back.
void prepareWrite(auth_sxxx* rec) {
    rec->version_flag = 1;
    keyrec::normalize(rec);
    keyrec::setRecordCheck(rec);
}

int32_t put(auth_sxxx* rec, int options, int flag) {
    if (store.openState == 0) return DBM_AUTK_PUT_NOT_OPEN;
    if (flag == 0) return DBM_AUTK_BAD_CALL;
    rdx::Connection conn = connection();
    const Key old = store.current;
    prepareWrite(rec);

    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp(kDatabase, stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(conn, keyrec::rewriteStatement());
        keyrec::bind(st, 1, keyrec::encode(*rec, stamp));
        st.bindVarchar(keyrec::kColumns + 1, old.text(0)).bindVarchar(keyrec::kColumns + 2, old.text(1));
        st.bindChar(keyrec::kColumns + 3, std::string_view(rec->row_stamp, strnlen(rec->row_stamp, 26)), 26);
        code = st.execute();
    }
    if (code == RDX_SQL_OK) {
        code = keyrec::deleteSlotRows(conn, old);
        if (code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND) {
            // For a record that is not active the delete's result stands, so
            // a record without slot date rows fails the rewrite with 100.
            if (keyrec::deletionIs(*rec, 'N')) code = keyrec::insertSlotRows(conn, *rec);
        }
    }
    if (code != RDX_SQL_OK) {
        traceSql("dbm_put_dbcntrl_autk_sadd()", "UPDATE", code, 1);
        conn.rollback();
        return code;
    }
    store.current = Key::of(*rec);
    store.hasCurrent = true;
    if (options & 2) {
        code = readBackStamp(store.current, rec);
        // The rewrite stands: it is committed, and the read-back's failure told.
        if (code != RDX_SQL_OK) {
            traceSql("dbm_put_dbcntrl_autk_sadd()", "SELECT ROW_STAMP", code, 1);
            conn.commit();
            return code;
        }
    }
    return conn.commit();
}

}  // namespace

int dbm_open_dbcntrl(unsigned mode, int state) {
    QRXFuncTrace trace(kComponent, "dbm_open_dbcntrl()", __FILE__, __LINE__);
    crc_tab_init();
    store.openState = state;
    dropKeyRead();
    rdx::Connection conn;
    int32_t code = mode == 'S' ? rdx::Connection::open(kDatabase, &conn) : rdx::Connection::openExclusive(kDatabase, &conn);
    if (code == RDX_SQL_RESTART_NEEDED) {
        // The restart connects the process; the store then opens its own.
        int32_t restart = rdx::restartDatabase(kDatabase);
        if (restart != RDX_SQL_OK && restart != RDX_SQL_ALREADY_CONNECTED) {
            traceSql("dbm_open_dbcntrl()", "sqlerstd", restart, 1);
            return restart;
        }
        if (restart == RDX_SQL_OK) rdx::disconnect(kDatabase);
        code = mode == 'S' ? rdx::Connection::open(kDatabase, &conn) : rdx::Connection::openExclusive(kDatabase, &conn);
    }
    if (code != RDX_SQL_OK) {
        traceSql("dbm_open_dbcntrl()", "CONNECT TO", code, 1);
        return code;
    }
    store.own = conn;
    resetModule();
    return 0;
}

int dbm_init_dbcntrl(void) {
    QRXFuncTrace trace(kComponent, "dbm_init_dbcntrl()", __FILE__, __LINE__);
    crc_tab_init();
    store.openState = 1;
    dropKeyRead();
    store.own = rdx::Connection();
    resetModule();
    return 0;
}

int dbm_close_dbcntrl(void) {
    QRXFuncTrace trace(kComponent, "dbm_close_dbcntrl()", __FILE__, __LINE__);
    closeAll();
    dropKeyRead();
    int32_t code = store.own.valid() ? store.own.close() : rdx::disconnect(kDatabase);
    if (code != RDX_SQL_OK) traceSql("dbm_close_dbcntrl()", "CONNECT RESET", code, 1);
    store.own = rdx::Connection();
    return code;
}

int dbm_find_dbcntrl_autk_sadd(char* record, int access, int function, int fourth) {
    QRXFuncTrace trace(kComponent, "dbm_find_dbcntrl_autk_sadd()", __FILE__, __LINE__);
    return find(reinterpret_cast<auth_sxxx*>(record), access, function, fourth);
}

int dbm_add_dbcntrl_autk(char* record, int options) {
    QRXFuncTrace trace(kComponent, "dbm_add_dbcntrl_autk()", __FILE__, __LINE__);
    auto* rec = reinterpret_cast<auth_sxxx*>(record);
    auth_sxxx copy;
    std::memcpy(&copy, rec, sizeof copy);
    int32_t found = find(&copy, 2, DBM_EQUAL, 1);
    if (found == DBM_AUTK_CHECK_FAILED) return found;
    const bool replace = found == 0 && keyrec::deletionIs(copy, 'D');

    closeAll();
    rdx::Connection conn = connection();
    const Key key = Key::of(*rec);
    store.current = key;
    store.hasCurrent = true;
    prepareWrite(rec);

    int32_t code = RDX_SQL_OK;
    if (replace) {
        rdx::Statement del(conn, keyrec::deleteStatement());
        code = del.bindVarchar(1, key.text(0)).bindVarchar(2, key.text(1)).execute();
        if (code == RDX_SQL_OK) {
            code = keyrec::deleteSlotRows(conn, key);
            if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;
        }
    }
    char stamp[rdx::kTimestampLength + 1];
    if (code == RDX_SQL_OK) code = rdx::nextTimestamp(kDatabase, stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement ins(conn, keyrec::insertStatement());
        keyrec::bind(ins, 1, keyrec::encode(*rec, stamp));
        code = ins.execute();
    }
    if (code == RDX_SQL_OK) code = keyrec::insertSlotRows(conn, *rec);
    if (code != RDX_SQL_OK) {
        traceSql("dbm_add_dbcntrl_autk()", "INSERT", code, 1);
        conn.rollback();
        return code;
    }
    if (options & 2) {
        code = readBackStamp(key, rec);
        if (code != RDX_SQL_OK) traceSql("dbm_add_dbcntrl_autk()", "SELECT ROW_STAMP", code, 1);
    }
    if (store.openState == 1) {
        int32_t committed = conn.commit();
        if (code == RDX_SQL_OK) code = committed;
    }
    return code;
}

int dbm_put_dbcntrl_autk_sadd(char* record, int options, int flag) {
    QRXFuncTrace trace(kComponent, "dbm_put_dbcntrl_autk_sadd()", __FILE__, __LINE__);
    return put(reinterpret_cast<auth_sxxx*>(record), options, flag);
}

int dbm_delete_dbcntrl_autk_sadd(char* record, int mode) {
    QRXFuncTrace trace(kComponent, "dbm_delete_dbcntrl_autk_sadd()", __FILE__, __LINE__);
    auto* rec = reinterpret_cast<auth_sxxx*>(record);
    closeAll();
    store.search = Key::of(*rec);
    if (mode == 1) {
        std::memcpy(rec->del_approved, "D", 2);
        return put(rec, 1, 1);
    }
    rdx::Connection conn = connection();
    rdx::Statement del(conn, keyrec::deleteStatement());
    int32_t code = del.bindVarchar(1, store.search.text(0)).bindVarchar(2, store.search.text(1)).execute();
    if (code != RDX_SQL_OK) traceSql("dbm_delete_dbcntrl_autk_sadd()", "DELETE", code, 1);
    keyrec::deleteSlotRows(conn, store.search);
    if (store.openState == 1) conn.commit();
    return code;
}

// Table 1 has no import, export or update of its own.
int dbm_import_dbcntrl_autk(char*, int) { return DBM_AUTK_BAD_CALL; }
int dbm_export_dbcntrl_autk(char*, int) { return DBM_AUTK_BAD_CALL; }
int dbm_update_dbcntrl_autk_sadd(char*, int) { return DBM_AUTK_BAD_CALL; }
