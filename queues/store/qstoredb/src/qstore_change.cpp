// Changes of a message that its requester holds in use (update of one field
// group, delete, free) and the status of a queue. Each ends its own unit of
// work: commit on success, rollback on failure.
#include <cstring>
#include <string_view>

#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/sqlcode.h"

using namespace qstore;

namespace {

void report(int32_t rc, int32_t reason, int32_t sqlCode, const char* function, const char* text, QMGTCA* ca,
            int line) {
    fill_if_error(rc, reason, 0, sqlCode, 0, kModule, function, text, ca, __FILE__, line);
}

// The end of a change statement: 100 is a message that is gone (4/117), a code
// of 0 or above is committed as success, a negative one is an SQL error.
int32_t finishChange(int32_t code, const char* function, QMGTCA* ca) {
    if (code == RDX_SQL_NOT_FOUND) {
        report(QMGT_RC_WARNING, QMGT_RS_NOT_FOUND, code, function, "Message not found in the queue", ca, __LINE__);
        rollbackUnit();
        return QMGT_RC_WARNING;
    }
    if (code >= 0) code = commitUnit();
    if (code < 0) {
        report(rcForSqlCode(code), QMGT_RS_SQL_ERROR, code, function, "SQL error", ca, __LINE__);
        rollbackUnit();
        return rcForSqlCode(code);
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

// Binds values in order from position 1.
struct Binder {
    rdx::Statement& st;
    int position = 1;
    template <size_t N>
    Binder& text(const char (&field)[N]) {
        bindField(st, position++, field);
        return *this;
    }
    Binder& number(int16_t value) {
        st.bindInt16(position++, value);
        return *this;
    }
    Binder& blob(const QMGTMSGREC& row) {
        st.bindBlob(position++, row.msgtextlg, row.msgtextlg_length);
        return *this;
    }
    Binder& traceGroup(const QMGTMSGREC& row) {
        return text(row.msgtruid).text(row.msgtrfun).text(row.msgtrerr).text(row.msgtrdat).text(row.msgtrtim);
    }
    Binder& controlGroup(const QMGTMSGREC& row) {
        return text(row.msgok)
            .text(row.msgack)
            .text(row.msgroute)
            .text(row.msgtxt1)
            .text(row.msgtxt2)
            .text(row.msgtxt3)
            .text(row.msgtxt4)
            .text(row.msgtxt5)
            .text(row.msgcomm);
    }
    Binder& keysGroup(const QMGTMSGREC& row) {
        return text(row.spec_key1).text(row.spec_key2).text(row.spec_key3);
    }
    // Every field of a whole update after the keys, in the statements' order.
    Binder& afterKeys(const QMGTMSGREC& row) {
        return text(row.msgtid)
            .text(row.msgsent)
            .number(row.msgprt)
            .number(row.msgnetw)
            .traceGroup(row)
            .controlGroup(row)
            .blob(row)
            .number(row.crc_queue)
            .number(row.crc_keys)
            .number(row.crc_msgstats)
            .number(row.crc_trace)
            .number(row.crc_control)
            .number(row.crc_text);
    }
};

// The whole update on a database of one writer (SQLite), in one unit: the
// fields but the keys, then each key only where it differs from the stored
// one. SQLite rewrites the entries of every index whose columns an UPDATE
// sets, changed or not, and the updates of a held message (a link's trailer,
// its acknowledgement) change one key at most: the other key indexes are left
// alone. The row is the one the single statement would leave. A server
// compares the values itself and is spared the round trips.
int32_t updateWholeKeepingKeys(const QMGTMSGREC& row, bool unforced) {
    static rdx::Statement rest(
        "UPDATE QRXQTAB1 SET MSGTID = ?, MSGSENT = ?, MSGPRT = ?, "
        "MSGNETW = ?, MSGTRUID = ?, MSGTRFUN = ?, MSGTRERR = ?, MSGTRDAT = ?, MSGTRTIM = ?, MSGOK = ?, MSGACK = ?, "
        "MSGROUTE = ?, MSGTXT1 = ?, MSGTXT2 = ?, MSGTXT3 = ?, MSGTXT4 = ?, MSGTXT5 = ?, MSGCOMM = ?, MSGTEXTLG = ?, "
        "CRC_QUEUE = ?, CRC_KEYS = ?, CRC_MSGSTATS = ?, CRC_TRACE = ?, CRC_CONTROL = ?, CRC_TEXT = ? "
        "WHERE PRIM_KEY = ?");
    static rdx::Statement key1("UPDATE QRXQTAB1 SET SPEC_KEY1 = ? WHERE PRIM_KEY = ? AND SPEC_KEY1 IS NOT ?");
    static rdx::Statement key2("UPDATE QRXQTAB1 SET SPEC_KEY2 = ? WHERE PRIM_KEY = ? AND SPEC_KEY2 IS NOT ?");
    static rdx::Statement key3("UPDATE QRXQTAB1 SET SPEC_KEY3 = ? WHERE PRIM_KEY = ? AND SPEC_KEY3 IS NOT ?");
    Binder{rest}.afterKeys(row).text(row.prim_key);
    Binder{key1}.text(row.spec_key1).text(row.prim_key).text(row.spec_key1);
    Binder{key2}.text(row.spec_key2).text(row.prim_key).text(row.spec_key2);
    Binder{key3}.text(row.spec_key3).text(row.prim_key).text(row.spec_key3);
    if (unforced) rdx::current().nextUnitUnforced();
    int32_t code = beginWriteRepeated("q_update", true);
    if (code >= 0) code = executeRepeated(rest, "q_update");
    for (rdx::Statement* key : {&key1, &key2, &key3}) {
        if (code != RDX_SQL_OK) break;
        const int32_t keyCode = executeRepeated(*key, "q_update");
        if (keyCode < 0) code = keyCode;  // 100: the key was as stored
    }
    // finishChange rolls a failed unit back; after this commit its own finds none.
    if (code != RDX_SQL_OK) return code;
    return unforced ? rdx::current().commitUnforced() : commitUnit();
}

}  // namespace

int32_t q_verify_inuse_for_change(int16_t override, const char* workstation, const char* requester, const char* mrn,
                                  const char* createtime, bool unforced, const char* function, QMGTCA* ca) {
    if (!rdx::current().oneWriter()) return q_verify_inuse(override, workstation, requester, mrn, createtime, ca);
    if (unforced) rdx::current().nextUnitUnforced();
    if (int32_t code = beginWriteRepeated(function, true); code < 0) return finishChange(code, function, ca);
    const int32_t rc = q_verify_inuse(override, workstation, requester, mrn, createtime, ca);
    if (rc != QMGT_RC_OK) rollbackUnit();
    return rc;
}

int32_t q_update(QMGTBUF* buf) {
    static rdx::Statement whole(
        "UPDATE QRXQTAB1 SET SPEC_KEY1 = ?, SPEC_KEY2 = ?, SPEC_KEY3 = ?, MSGTID = ?, MSGSENT = ?, MSGPRT = ?, "
        "MSGNETW = ?, MSGTRUID = ?, MSGTRFUN = ?, MSGTRERR = ?, MSGTRDAT = ?, MSGTRTIM = ?, MSGOK = ?, MSGACK = ?, "
        "MSGROUTE = ?, MSGTXT1 = ?, MSGTXT2 = ?, MSGTXT3 = ?, MSGTXT4 = ?, MSGTXT5 = ?, MSGCOMM = ?, MSGTEXTLG = ?, "
        "CRC_QUEUE = ?, CRC_KEYS = ?, CRC_MSGSTATS = ?, CRC_TRACE = ?, CRC_CONTROL = ?, CRC_TEXT = ? "
        "WHERE PRIM_KEY = ?");
    static rdx::Statement textOnly("UPDATE QRXQTAB1 SET MSGTEXTLG = ?, CRC_TEXT = ? WHERE PRIM_KEY = ?");
    static rdx::Statement traceOnly(
        "UPDATE QRXQTAB1 SET CRC_TRACE = ?, MSGTRUID = ?, MSGTRFUN = ?, MSGTRERR = ?, MSGTRDAT = ?, MSGTRTIM = ? "
        "WHERE PRIM_KEY = ?");
    static rdx::Statement controlAndTrace(
        "UPDATE QRXQTAB1 SET MSGNETW = ?, MSGTRUID = ?, MSGTRFUN = ?, MSGTRERR = ?, MSGTRDAT = ?, MSGTRTIM = ?, "
        "MSGOK = ?, MSGACK = ?, MSGROUTE = ?, MSGTXT1 = ?, MSGTXT2 = ?, MSGTXT3 = ?, MSGTXT4 = ?, MSGTXT5 = ?, "
        "MSGCOMM = ?, CRC_TRACE = ?, CRC_CONTROL = ? WHERE PRIM_KEY = ?");
    static rdx::Statement keysAndStatus(
        "UPDATE QRXQTAB1 SET SPEC_KEY1 = ?, SPEC_KEY2 = ?, SPEC_KEY3 = ?, MSGTID = ?, MSGSENT = ?, MSGPRT = ?, "
        "CRC_KEYS = ?, CRC_MSGSTATS = ? WHERE PRIM_KEY = ?");

    const uint16_t option = buf->option;
    const bool withText = option == QMGT_NULL || option == QMGT_TEXT || option == QMGT_AUTODEL;
    static QMGTMSGREC row;  // 33 KB: kept off the stack, one call at a time
    q_row_from_buffer(*buf, withText, &row);

    if ((option == QMGT_NULL || option == QMGT_TEXT) && buf->length > QMGT_MAX_TEXT) {
        report(QMGT_RC_ERROR, QMGT_RS_TEXT_TOO_LONG, 0, "q_update", "Message text to long", &buf->qmgtca, __LINE__);
        rollbackUnit();
        return QMGT_RC_ERROR;
    }
    q_row_checksums(*buf, &row);

    rdx::Statement* st = nullptr;
    const bool unforced = buf->next == QMGT_UNFORCED;
    switch (option) {
    case QMGT_NULL:
        if (rdx::current().oneWriter())
            return finishChange(updateWholeKeepingKeys(row, unforced), "q_update", &buf->qmgtca);
        st = &whole;
        Binder{whole}.keysGroup(row).afterKeys(row).text(row.prim_key);
        break;
    case QMGT_TEXT:
        st = &textOnly;
        Binder{textOnly}.blob(row).number(row.crc_text).text(row.prim_key);
        break;
    case QMGT_TRACE:
        st = &traceOnly;
        Binder{traceOnly}.number(row.crc_trace).traceGroup(row).text(row.prim_key);
        break;
    case QMGT_C_TRACE:
        st = &controlAndTrace;
        Binder{controlAndTrace}
            .number(row.msgnetw)
            .traceGroup(row)
            .controlGroup(row)
            .number(row.crc_trace)
            .number(row.crc_control)
            .text(row.prim_key);
        break;
    case QMGT_KEYS:
        st = &keysAndStatus;
        Binder{keysAndStatus}
            .keysGroup(row)
            .text(row.msgtid)
            .text(row.msgsent)
            .number(row.msgprt)
            .number(row.crc_keys)
            .number(row.crc_msgstats)
            .text(row.prim_key);
        break;
    default:
        return finishChange(RDX_SQL_OK, "q_update", &buf->qmgtca);
    }
    return finishChange(executeInRowUnit(*st, "q_update", unforced), "q_update", &buf->qmgtca);
}

int32_t q_delete(const char* mrn, const char* createtime, QMGTCA* ca) {
    static rdx::Statement st("DELETE FROM QRXQTAB1 WHERE PRIM_KEY = ?");
    char id[QMGT_ID_LENGTH + 1];
    q_message_id(mrn, createtime, id);
    st.bindVarchar(1, id);
    return finishChange(executeInRowUnit(st, "q_delete"), "q_delete", ca);
}

int32_t q_free(const char* mrn, const char* createtime, QMGTCA* ca) {
    static rdx::Statement st(
        "UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL WHERE PRIM_KEY = ?");
    char id[QMGT_ID_LENGTH + 1];
    q_message_id(mrn, createtime, id);
    st.bindVarchar(1, id);
    // Commits unforced: a power cut that takes the release leaves the mark,
    // which the queue manager's start releases with every other mark of its
    // domain; the next change that waits for the disk takes it along.
    return finishChange(st.executeAsUnit(true), "q_free", ca);
}

int32_t q_status(const char* queue, QMGTSTAT* stat, QMGTCA* ca) {
    static rdx::Statement all("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    static rdx::Statement held("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ? AND INUSE = 1");
    stat->messages = 0;
    stat->in_use = 0;
    // Messages are stored under the first 8 characters of their queue's name.
    std::string_view name(queue ? queue : "", queue ? strnlen(queue, QMGT_QUEUE_LENGTH) : 0);

    all.bindVarchar(1, name);
    int32_t code = all.selectRow();
    // The counts are fields of the packed record: read into aligned words first.
    int32_t messages = 0, inUse = 0;
    if (code == RDX_SQL_OK) code = all.column(1, &messages);
    if (code == RDX_SQL_OK) {
        stat->messages = messages;
        held.bindVarchar(1, name);
        code = held.selectRow();
        if (code == RDX_SQL_OK) code = held.column(1, &inUse);
        if (code == RDX_SQL_OK) stat->in_use = inUse;
    }
    if (code == RDX_SQL_OK) {
        std::memset(stat->queue, 0, sizeof stat->queue);
        std::memcpy(stat->queue, name.data(), name.size());
        stat->reserved = 0;
        code = commitUnit();
    }
    if (code != RDX_SQL_OK) {
        report(rcForSqlCode(code), QMGT_RS_SQL_ERROR, code, "q_status", "SQL error", ca, __LINE__);
        rollbackUnit();
        return rcForSqlCode(code);
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}
