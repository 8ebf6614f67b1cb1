// The selection of GET and READ: one statement per key kind, field-group option
// and row choice, the NEXT position, the copy of a row into the buffer and the
// move of a damaged row into ZBCRCERR.
//
// Reference numbers are matched as a range (PRIM_KEY >= mrn AND < mrn "~"),
// never with LIKE: "_" would match any character and SQLite's LIKE ignores
// case, so another message could be handed out. A fresh walk starts below
// every id (the empty id), since ids that begin with a digit or "-" sort below
// "AAAAAAAA...". Walks in a queue go by (QUEUEENTRY, PRIM_KEY), so that rows
// with equal queue times are neither skipped nor handed out twice.
#include "qstore_select.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/sqlcode.h"

namespace qstore::select {

namespace {

// The message columns that a field-group option reads after PRIM_KEY, INUSE,
// QUEUEENTRY and MSGQUEUE.
enum class Col {
    Key1, Key2, Key3, Tid, Sent, Prt, Netw,
    Truid, Trfun, Trerr, Trdat, Trtim,
    Ok, Ack, Route, Txt1, Txt2, Txt3, Txt4, Txt5, Comm, Text,
    CrcQueue, CrcKeys, CrcMsgstats, CrcTrace, CrcControl, CrcText,
};

const char* columnName(Col c) {
    switch (c) {
    case Col::Key1: return "SPEC_KEY1";
    case Col::Key2: return "SPEC_KEY2";
    case Col::Key3: return "SPEC_KEY3";
    case Col::Tid: return "MSGTID";
    case Col::Sent: return "MSGSENT";
    case Col::Prt: return "MSGPRT";
    case Col::Netw: return "MSGNETW";
    case Col::Truid: return "MSGTRUID";
    case Col::Trfun: return "MSGTRFUN";
    case Col::Trerr: return "MSGTRERR";
    case Col::Trdat: return "MSGTRDAT";
    case Col::Trtim: return "MSGTRTIM";
    case Col::Ok: return "MSGOK";
    case Col::Ack: return "MSGACK";
    case Col::Route: return "MSGROUTE";
    case Col::Txt1: return "MSGTXT1";
    case Col::Txt2: return "MSGTXT2";
    case Col::Txt3: return "MSGTXT3";
    case Col::Txt4: return "MSGTXT4";
    case Col::Txt5: return "MSGTXT5";
    case Col::Comm: return "MSGCOMM";
    case Col::Text: return "MSGTEXTLG";
    case Col::CrcQueue: return "CRC_QUEUE";
    case Col::CrcKeys: return "CRC_KEYS";
    case Col::CrcMsgstats: return "CRC_MSGSTATS";
    case Col::CrcTrace: return "CRC_TRACE";
    case Col::CrcControl: return "CRC_CONTROL";
    case Col::CrcText: return "CRC_TEXT";
    }
    return "";
}

// The columns of each option: the text only with 0 and QMGT_TEXT.
const std::vector<Col>& optionColumns(uint16_t option) {
    static const std::vector<Col> whole = {
        Col::Key1, Col::Key2, Col::Key3, Col::Tid, Col::Sent, Col::Prt, Col::Netw,
        Col::Truid, Col::Trfun, Col::Trerr, Col::Trdat, Col::Trtim,
        Col::Ok, Col::Ack, Col::Route, Col::Txt1, Col::Txt2, Col::Txt3, Col::Txt4, Col::Txt5, Col::Comm,
        Col::Text,
        Col::CrcQueue, Col::CrcKeys, Col::CrcMsgstats, Col::CrcTrace, Col::CrcControl, Col::CrcText};
    static const std::vector<Col> text = {Col::Text, Col::CrcText};
    static const std::vector<Col> trace = {Col::Truid, Col::Trfun, Col::Trerr, Col::Trdat, Col::Trtim,
                                           Col::CrcTrace};
    static const std::vector<Col> controlTrace = {
        Col::Netw, Col::Truid, Col::Trfun, Col::Trerr, Col::Trdat, Col::Trtim,
        Col::Ok, Col::Ack, Col::Route, Col::Comm, Col::Txt1, Col::Txt2, Col::Txt3, Col::Txt4, Col::Txt5,
        Col::CrcTrace, Col::CrcControl};
    static const std::vector<Col> keys = {Col::Key1, Col::Key2, Col::Key3, Col::Tid, Col::Sent, Col::Prt,
                                          Col::CrcKeys, Col::CrcMsgstats};
    switch (option) {
    case QMGT_TEXT: return text;
    case QMGT_TRACE: return trace;
    case QMGT_C_TRACE: return controlTrace;
    case QMGT_KEYS: return keys;
    default: return whole;
    }
}

// Index of an option among the five groups, -1 for any other value.
int optionIndex(uint16_t option) {
    switch (option) {
    case QMGT_NULL: return 0;
    case QMGT_TEXT: return 1;
    case QMGT_TRACE: return 2;
    case QMGT_C_TRACE: return 3;
    case QMGT_KEYS: return 4;
    default: return -1;
    }
}

// The key column of kinds 3 to 8 (nullptr for the others).
const char* keyColumn(uint16_t kind) {
    switch (kind) {
    case QMGT_KEY1: case QMGT_KEY1Q: return "SPEC_KEY1";
    case QMGT_KEY2: case QMGT_KEY2Q: return "SPEC_KEY2";
    case QMGT_KEY3: case QMGT_KEY3Q: return "SPEC_KEY3";
    default: return nullptr;
    }
}

// The message column that holds the selecting key, if any, so that the reply
// keeps the key as the caller gave it.
bool isSelectingKey(uint16_t kind, Col c) {
    switch (kind) {
    case QMGT_KEY1: case QMGT_KEY1Q: return c == Col::Key1;
    case QMGT_KEY2: case QMGT_KEY2Q: return c == Col::Key2;
    case QMGT_KEY3: case QMGT_KEY3Q: return c == Col::Key3;
    default: return false;
    }
}

// The SQL text of (kind, option, rows). Only constants go into it.
std::string statementText(uint16_t kind, uint16_t option, Rows rows) {
    std::string sql = "SELECT " + selectColumns(option) + " FROM QRXQTAB1 WHERE ";
    const char* key = keyColumn(kind);
    bool byQueueTime = false;
    switch (kind) {
    case QMGT_MRN:
        sql += "PRIM_KEY > ? AND PRIM_KEY >= ? AND PRIM_KEY < ?";
        break;
    case QMGT_MRNQ:
        // The rows of one reference number are few: they are found by the id
        // range, and the queue is tested on them ("|| ''" keeps the planner from
        // scanning the whole queue through its queue-time index instead).
        sql += "MSGQUEUE || '' = ? AND PRIM_KEY >= ? AND PRIM_KEY < ? "
               "AND QUEUEENTRY >= ? AND (QUEUEENTRY > ? OR PRIM_KEY > ?)";
        byQueueTime = true;
        break;
    case QMGT_KEY1: case QMGT_KEY2: case QMGT_KEY3:
        sql += std::string(key) + " = ? AND PRIM_KEY > ?";
        break;
    case QMGT_KEY1Q: case QMGT_KEY2Q: case QMGT_KEY3Q:
        sql += std::string("MSGQUEUE = ? AND ") + key +
               " = ? AND QUEUEENTRY >= ? AND (QUEUEENTRY > ? OR PRIM_KEY > ?)";
        byQueueTime = true;
        break;
    default:  // QMGT_PRIMKEYQ
        sql += "MSGQUEUE = ? AND PRIM_KEY = ?";
        break;
    }
    if (byQueueTime) sql += " AND QUEUEENTRY <= ?";
    // In use is the value 1 of INUSE: any other value (set from outside) is free.
    if (rows == Rows::Free || rows == Rows::Take) sql += " AND INUSE <> 1";
    if (rows == Rows::LastHeld) sql += " AND INUSE = 1";
    const char* dir = rows == Rows::LastHeld ? " DESC" : "";
    sql += " ORDER BY ";
    if (byQueueTime) sql += std::string("QUEUEENTRY") + dir + ", ";
    sql += std::string("PRIM_KEY") + dir;
    // A row that another unit has locked is being taken or changed by it: the
    // take passes it over as in use rather than wait for that unit's end.
    sql += rows == Rows::LastHeld ? " LIMIT 1" : rows == Rows::Take ? " LIMIT 1 FOR UPDATE SKIP LOCKED" : " LIMIT 2";
    return sql;
}

void bindSelection(rdx::Statement& st, const Selection& sel) {
    const std::string mrnEnd = sel.mrn + "~";  // above every create timestamp
    switch (sel.kind) {
    case QMGT_MRN:
        st.bindVarchar(1, sel.boundId).bindVarchar(2, sel.mrn).bindVarchar(3, mrnEnd);
        break;
    case QMGT_MRNQ:
        st.bindVarchar(1, sel.queue).bindVarchar(2, sel.mrn).bindVarchar(3, mrnEnd);
        st.bindVarchar(4, sel.boundTime).bindVarchar(5, sel.boundTime).bindVarchar(6, sel.boundId);
        st.bindVarchar(7, sel.horizon);
        break;
    case QMGT_KEY1: case QMGT_KEY2: case QMGT_KEY3:
        st.bindVarchar(1, sel.key).bindVarchar(2, sel.boundId);
        break;
    case QMGT_KEY1Q: case QMGT_KEY2Q: case QMGT_KEY3Q:
        st.bindVarchar(1, sel.queue).bindVarchar(2, sel.key);
        st.bindVarchar(3, sel.boundTime).bindVarchar(4, sel.boundTime).bindVarchar(5, sel.boundId);
        st.bindVarchar(6, sel.horizon);
        break;
    default:
        st.bindVarchar(1, sel.queue).bindVarchar(2, sel.id);
        break;
    }
}

// The key of the walk in the request: mrn for kinds 1 and 2, else the key field.
std::string_view requestKey(const QMGTBUF& buf) {
    switch (buf.key_kind) {
    case QMGT_MRN: case QMGT_MRNQ: return fieldText(buf.mrn);
    case QMGT_KEY1: case QMGT_KEY1Q: return fieldText(buf.key1);
    case QMGT_KEY2: case QMGT_KEY2Q: return fieldText(buf.key2);
    case QMGT_KEY3: case QMGT_KEY3Q: return fieldText(buf.key3);
    default: return {};
    }
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <size_t N>
void setField(char (&field)[N], std::string_view value) {
    size_t n = value.size() < N - 1 ? value.size() : N - 1;
    std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, N - n);
}

// The walk starts again: lowest bounds, set up for this request and kind.
void resetPosition(_rg_tab* position, const QMGTBUF& buf) {
    setField(position->queuetime, QMGT_LOWEST_TIMESTAMP);
    setField(position->last_id, "");
    position->request = buf.request;
    position->key_kind = buf.key_kind;
}

// Settles the walk before a get reads; true when it continues behind its last message.
bool settlePosition(_rg_tab* position, const QMGTBUF& buf, std::string_view queue) {
    const uint16_t kind = buf.key_kind;
    if (kind != QMGT_PRIMKEYQ) {
        const std::string_view key = requestKey(buf);
        const bool keyChanged = !sameIgnoringCase(key, fieldText(position->key));
        if (keyChanged) setField(position->key, key);
        if (!isQueueKind(kind)) {
            if (keyChanged) {
                resetPosition(position, buf);
                return false;
            }
        } else {
            // The queue of the walk is the one selected by: the first 8 characters.
            if (!sameIgnoringCase(queue, fieldText(position->queue))) {
                setField(position->queue, queue);
                resetPosition(position, buf);
                return false;
            }
            if (keyChanged) {
                resetPosition(position, buf);
                return false;
            }
        }
    }
    if (position->request != buf.request || position->key_kind != kind || buf.next == QMGT_NEXT_RES) {
        resetPosition(position, buf);
        return false;
    }
    return true;
}

QMGTMSGREC g_fetch;

// Reads a 16-bit column wide: a value put out of range from outside then shows
// as a checksum mismatch instead of failing the fetch. A value that is no
// number at all (the database keeps what an outside tool writes) reads as 0
// and marks the field groups in damage as changed, so that the row is
// reported and moved like any damaged row rather than blocking its queue.
int32_t readInt16(const rdx::Statement& st, int position, int16_t* value, unsigned damage, unsigned* damaged) {
    int64_t wide = 0;
    int16_t indicator = 0;
    int32_t code = st.column(position, &wide, &indicator);
    if (code == RDX_SQL_OUT_OF_RANGE) {
        *value = 0;
        *damaged |= damage;
        return RDX_SQL_OK;
    }
    *value = indicator < 0 ? 0 : static_cast<int16_t>(wide);
    return code;
}

int32_t readColumn(const rdx::Statement& st, int p, Col c, QMGTMSGREC* row, unsigned* damaged) {
    switch (c) {
    case Col::Key1: return columnField(st, p, row->spec_key1);
    case Col::Key2: return columnField(st, p, row->spec_key2);
    case Col::Key3: return columnField(st, p, row->spec_key3);
    case Col::Tid: return columnField(st, p, row->msgtid);
    case Col::Sent: return columnField(st, p, row->msgsent);
    case Col::Prt: return readInt16(st, p, &row->msgprt, kGroupMsgstats, damaged);
    case Col::Netw: return readInt16(st, p, &row->msgnetw, 0, damaged);  // in no group
    case Col::Truid: return columnField(st, p, row->msgtruid);
    case Col::Trfun: return columnField(st, p, row->msgtrfun);
    case Col::Trerr: return columnField(st, p, row->msgtrerr);
    case Col::Trdat: return columnField(st, p, row->msgtrdat);
    case Col::Trtim: return columnField(st, p, row->msgtrtim);
    case Col::Ok: return columnField(st, p, row->msgok);
    case Col::Ack: return columnField(st, p, row->msgack);
    case Col::Route: return columnField(st, p, row->msgroute);
    case Col::Txt1: return columnField(st, p, row->msgtxt1);
    case Col::Txt2: return columnField(st, p, row->msgtxt2);
    case Col::Txt3: return columnField(st, p, row->msgtxt3);
    case Col::Txt4: return columnField(st, p, row->msgtxt4);
    case Col::Txt5: return columnField(st, p, row->msgtxt5);
    case Col::Comm: return columnField(st, p, row->msgcomm);
    case Col::Text: {
        std::string bytes;
        int16_t indicator = 0;
        int32_t code = st.columnBlob(p, &bytes, &indicator);
        // A text made longer from outside is cut; its checksum then shows it.
        size_t n = std::min<size_t>(bytes.size(), QMGT_MAX_TEXT);
        std::memcpy(row->msgtextlg, bytes.data(), n);
        row->msgtextlg[n] = '\0';
        row->msgtextlg_length = static_cast<uint16_t>(n);
        return code;
    }
    case Col::CrcQueue: return readInt16(st, p, &row->crc_queue, kGroupQueue, damaged);
    case Col::CrcKeys: return readInt16(st, p, &row->crc_keys, kGroupKeys, damaged);
    case Col::CrcMsgstats: return readInt16(st, p, &row->crc_msgstats, kGroupMsgstats, damaged);
    case Col::CrcTrace: return readInt16(st, p, &row->crc_trace, kGroupTrace, damaged);
    case Col::CrcControl: return readInt16(st, p, &row->crc_control, kGroupControl, damaged);
    case Col::CrcText: return readInt16(st, p, &row->crc_text, kGroupText, damaged);
    }
    return RDX_SQL_OK;
}

void copyColumn(Col c, const QMGTMSGREC& row, QMGTBUF* buf) {
    switch (c) {
    case Col::Key1: copyField(buf->key1, row.spec_key1); break;
    case Col::Key2: copyField(buf->key2, row.spec_key2); break;
    case Col::Key3: copyField(buf->key3, row.spec_key3); break;
    case Col::Tid: copyField(buf->tid, row.msgtid); break;
    case Col::Sent: copyField(buf->sent, row.msgsent); break;
    case Col::Prt: buf->prt = row.msgprt; break;
    case Col::Netw: buf->netw = row.msgnetw; break;
    case Col::Truid: copyField(buf->truid, row.msgtruid); break;
    case Col::Trfun: copyField(buf->trfun, row.msgtrfun); break;
    case Col::Trerr: copyField(buf->trerr, row.msgtrerr); break;
    case Col::Trdat: copyField(buf->trdat, row.msgtrdat); break;
    case Col::Trtim: copyField(buf->trtim, row.msgtrtim); break;
    case Col::Ok: copyField(buf->ok, row.msgok); break;
    case Col::Ack: copyField(buf->ack, row.msgack); break;
    case Col::Route: copyField(buf->route, row.msgroute); break;
    case Col::Txt1: copyField(buf->txt1, row.msgtxt1); break;
    case Col::Txt2: copyField(buf->txt2, row.msgtxt2); break;
    case Col::Txt3: copyField(buf->txt3, row.msgtxt3); break;
    case Col::Txt4: copyField(buf->txt4, row.msgtxt4); break;
    case Col::Txt5: copyField(buf->txt5, row.msgtxt5); break;
    case Col::Comm: copyField(buf->comment, row.msgcomm); break;
    case Col::Text:
        if (row.msgtextlg_length >= 1 && row.msgtextlg_length <= QMGT_MAX_TEXT) {
            std::memcpy(buf->text, row.msgtextlg, row.msgtextlg_length);
            buf->text[row.msgtextlg_length] = '\0';
            buf->length = row.msgtextlg_length;
        } else {
            buf->length = 0;
        }
        break;
    default:  // the checksums stay in the row
        break;
    }
}

}  // namespace

bool isGroupOption(uint16_t option) { return optionIndex(option) >= 0; }

std::string selectColumns(uint16_t option) {
    std::string list = "PRIM_KEY, INUSE, QUEUEENTRY, MSGQUEUE";
    for (Col c : optionColumns(option)) {
        list += ", ";
        list += columnName(c);
    }
    return list;
}

bool isQueueKind(uint16_t kind) {
    return kind == QMGT_MRNQ || kind == QMGT_KEY1Q || kind == QMGT_KEY2Q || kind == QMGT_KEY3Q ||
           kind == QMGT_PRIMKEYQ;
}

int32_t checkRequest(QMGTBUF* buf, const char* function) {
    if (buf->key_kind < QMGT_MRN || buf->key_kind > QMGT_PRIMKEYQ) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_INVALID_KEY, 0, 0, 0, kModule, function, "invalid key", &buf->qmgtca,
                      __FILE__, __LINE__);
        return QMGT_RC_ERROR;
    }
    // Key kind 9 names one row and is read whole only.
    if (optionIndex(buf->option) < 0 || (buf->key_kind == QMGT_PRIMKEYQ && buf->option != QMGT_NULL)) {
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_INVALID_OPTION, 0, 0, 0, kModule, function, "invalid option",
                      &buf->qmgtca, __FILE__, __LINE__);
        return QMGT_RC_ERROR;
    }
    return QMGT_RC_OK;
}

void prepare(QMGTBUF* buf, _rg_tab* position, Selection* sel) {
    std::memset(&g_fetch, 0, sizeof g_fetch);
    char queue[QMGT_QUEUE_LENGTH + 1];
    copyField(queue, sizeof queue, buf->queues, sizeof buf->queues);
    copyField(buf->queue, queue);

    sel->kind = buf->key_kind;
    sel->option = buf->option;
    sel->queue = queue;
    sel->boundTime = QMGT_LOWEST_TIMESTAMP;
    sel->boundId.clear();
    sel->horizon = QMGT_HIGHEST_TIMESTAMP;
    sel->mrn = std::string(fieldText(buf->mrn));
    if (keyColumn(buf->key_kind) != nullptr) sel->key = std::string(requestKey(*buf));
    if (buf->key_kind == QMGT_PRIMKEYQ) {
        char id[QMGT_ID_LENGTH + 1];
        q_message_id(buf->mrn, buf->createtime, id);
        sel->id = id;
    }

    if (buf->next == QMGT_NEXT || buf->next == QMGT_NEXT_RES) {
        if (settlePosition(position, *buf, sel->queue)) {
            if (isQueueKind(sel->kind)) {
                sel->boundTime = fieldText(position->queuetime);
                sel->boundId = fieldText(position->last_id);
            } else {
                sel->boundId = fieldText(position->last_id);
            }
        }
    }
}

int32_t walkHorizon(const std::string& queue, std::string* horizon, const char* function, QMGTCA* ca) {
    int32_t code = rdx::current().orderedHorizon(queue, horizon);
    if (code != RDX_SQL_OK) {
        horizon->clear();
        return failRequest(code, function, "SQL error", ca, __FILE__, __LINE__);
    }
    if (horizon->empty()) *horizon = QMGT_HIGHEST_TIMESTAMP;
    return QMGT_RC_OK;
}

int32_t settleHorizon(QMGTBUF* buf, Selection* sel, const char* function) {
    sel->horizon = QMGT_HIGHEST_TIMESTAMP;
    const bool walking = buf->next == QMGT_NEXT || buf->next == QMGT_NEXT_RES;
    if (!walking || !isQueueKind(sel->kind) || sel->kind == QMGT_PRIMKEYQ) return QMGT_RC_OK;
    return walkHorizon(sel->queue, &sel->horizon, function, &buf->qmgtca);
}

rdx::Statement& statement(const Selection& sel, Rows rows) {
    static std::map<int, rdx::Statement> statements;
    const int key = (sel.kind * 8 + optionIndex(sel.option)) * 4 + static_cast<int>(rows);
    auto it = statements.find(key);
    if (it == statements.end())
        it = statements.try_emplace(key, statementText(sel.kind, sel.option, rows)).first;
    bindSelection(it->second, sel);
    return it->second;
}

namespace {

// sql with its host variables numbered in order (?1, ?2, ...); count
// receives how many. Only constants and plain "?" are in a selection's text.
std::string numberedValues(const std::string& sql, int* count) {
    std::string out;
    *count = 0;
    for (char c : sql) {
        out += c;
        if (c == '?') out += std::to_string(++*count);
    }
    return out;
}

}  // namespace

rdx::Statement& takeAndMark(const Selection& sel, const char* workstation, const QMGTCA& ca, const char* markedAt) {
    static std::map<int, rdx::Statement> statements;
    static std::map<int, int> selectionValues;
    const int key = sel.kind * 8 + optionIndex(sel.option);
    auto it = statements.find(key);
    if (it == statements.end()) {
        int n = 0;
        const std::string take = numberedValues(statementText(sel.kind, sel.option, Rows::Take), &n);
        selectionValues[key] = n;
        it = statements
                 .try_emplace(key, "UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = ?" + std::to_string(n + 1) +
                                       ", INUSE_WS = ?" + std::to_string(n + 2) + ", INUSE_TIME = ?" +
                                       std::to_string(n + 3) + " FROM (" + take +
                                       ") AS TAKEN WHERE QRXQTAB1.PRIM_KEY = TAKEN.PRIM_KEY RETURNING TAKEN.*")
                 .first;
    }
    const int n = selectionValues[key];
    bindSelection(it->second, sel);
    it->second.bindVarchar(n + 1, fieldText(ca.requester))
        .bindVarchar(n + 2, std::string_view(workstation, fieldLength(workstation, QMGT_QUEUE_LENGTH + 1)))
        .bindVarchar(n + 3, markedAt);
    return it->second;
}

QMGTMSGREC& fetchArea() { return g_fetch; }

int32_t readRow(const rdx::Statement& st, uint16_t option, QMGTMSGREC* row, unsigned* damaged) {
    *damaged = 0;
    int32_t first = columnField(st, 1, row->prim_key);
    auto keep = [&first](int32_t code) {
        if (first == RDX_SQL_OK) first = code;
    };
    // An in-use value that is no number is not 1: the row is free.
    keep(readInt16(st, 2, &row->inuse, 0, damaged));
    keep(columnField(st, 3, row->queueentry));
    keep(columnField(st, 4, row->msgqueue));
    int p = 5;
    for (Col c : optionColumns(option)) keep(readColumn(st, p++, c, row, damaged));
    return first;
}

namespace {

// mrn and createtime from the id, queuetime (or empty) and queue.
void copyIdentity(const QMGTMSGREC& row, bool withQueueTime, QMGTBUF* buf) {
    const size_t idLength = fieldLength(row.prim_key, sizeof row.prim_key);
    const size_t mrnLength = std::min<size_t>(idLength, QMGT_MRN_LENGTH);
    setField(buf->mrn, std::string_view(row.prim_key, mrnLength));
    setField(buf->createtime, std::string_view(row.prim_key + mrnLength, idLength - mrnLength));
    if (withQueueTime)
        copyField(buf->queuetime, row.queueentry);
    else
        setField(buf->queuetime, "");
    copyField(buf->queue, row.msgqueue);
}

}  // namespace

void rowToBuffer(const QMGTMSGREC& row, const Selection& sel, QMGTBUF* buf) {
    copyIdentity(row, isQueueKind(sel.kind), buf);
    for (Col c : optionColumns(sel.option))
        if (!isSelectingKey(sel.kind, c)) copyColumn(c, row, buf);
}

void rowToQueueBuffer(const QMGTMSGREC& row, uint16_t option, QMGTBUF* buf) {
    copyIdentity(row, true, buf);
    for (Col c : optionColumns(option)) copyColumn(c, row, buf);
}

int32_t markInUse(const QMGTMSGREC& row, const char* workstation, const QMGTCA& ca, const char* markedAt,
                  const char* function, rdx::UnitStep* committed) {
    static rdx::Statement mark(
        "UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = ?, INUSE_WS = ?, INUSE_TIME = ? WHERE PRIM_KEY = ?");
    mark.bindVarchar(1, fieldText(ca.requester))
        .bindVarchar(2, std::string_view(workstation, fieldLength(workstation, QMGT_QUEUE_LENGTH + 1)))
        .bindVarchar(3, markedAt)
        .bindVarchar(4, fieldText(row.prim_key));
    // A mark that ends its unit commits unforced: losing it to a power cut
    // only makes the message free again, and the delete or release that
    // follows it waits for the disk and takes the mark with it.
    return committed ? executeUnitRepeated(mark, function, true, committed) : executeRepeated(mark, function);
}

int32_t checkRow(QMGTBUF* buf, const QMGTMSGREC& row, unsigned damaged) {
    int32_t rc = check_crc(buf, row.crc_queue, row.crc_keys, row.crc_msgstats, row.crc_trace, row.crc_control,
                           row.crc_text);
    if (damaged != 0) {
        reportChangedGroups(buf, damaged);
        rc = QMGT_RC_ERROR;
    }
    return rc;
}

int32_t moveToCrcError(const QMGTMSGREC& row, bool releaseMark, const char* function, QMGTCA* ca,
                       const char* separator) {
    static rdx::Statement move(
        "UPDATE QRXQTAB1 SET MSGQUEUE = ?, CRC_QUEUE = ?, QUEUEENTRY = ? WHERE PRIM_KEY = ?");
    static rdx::Statement moveAndRelease(
        "UPDATE QRXQTAB1 SET MSGQUEUE = ?, CRC_QUEUE = ?, QUEUEENTRY = ?, INUSE = 0, INUSE_REQ = '', "
        "INUSE_WS = '', INUSE_TIME = NULL WHERE PRIM_KEY = ?");
    const std::string id(fieldText(row.prim_key));
    auto failed = [&](int32_t code) {
        int32_t rc = rcForSqlCode(code);
        std::string text = std::string("SQL error by update after CRC error") + separator + id;
        fill_if_error(static_cast<uint16_t>(rc), QMGT_RS_SQL_ERROR, 0, code, 0, kModule, function, text.c_str(), ca,
                      __FILE__, __LINE__);
        return rc;
    };
    if (int32_t code = beginWriteRepeated(function); code < 0) return failed(code);
    char entered[QMGT_TIMESTAMP_LENGTH + 1];
    int32_t rc = queueTime(QMGT_CRC_ERROR_QUEUE, entered, ca);
    if (rc != QMGT_RC_OK) return rc;
    rdx::Statement& st = releaseMark ? moveAndRelease : move;
    const uint16_t crc = field_crc(std::strlen(QMGT_CRC_ERROR_QUEUE), QMGT_CRC_ERROR_QUEUE);
    st.bindVarchar(1, QMGT_CRC_ERROR_QUEUE)
        .bindInt16(2, static_cast<int16_t>(crc))
        .bindVarchar(3, entered)
        .bindVarchar(4, id);
    int32_t code = executeRepeated(st, function);
    if (code == RDX_SQL_OK) return QMGT_RC_OK;
    return failed(code);
}

void keepPosition(_rg_tab* position, const Selection& sel, const QMGTMSGREC& row) {
    // The id is kept for the queue kinds as well: it orders rows of equal queue time.
    if (isQueueKind(sel.kind) && sel.kind != QMGT_PRIMKEYQ) copyField(position->queuetime, row.queueentry);
    copyField(position->last_id, row.prim_key);
}

}  // namespace qstore::select

namespace qstore {

int32_t failRequest(int32_t code, const char* function, const char* text, QMGTCA* ca, const char* file, int line) {
    int32_t rc = rcForSqlCode(code);
    fill_if_error(static_cast<uint16_t>(rc), QMGT_RS_SQL_ERROR, 0, code, 0, kModule, function, text, ca, file, line);
    rollbackUnit();
    return rc;
}

int32_t commitRequest(const char* function, QMGTCA* ca, bool unforced) {
    int32_t code = unforced ? rdx::current().commitUnforced() : commitUnit();
    if (code == RDX_SQL_OK) return QMGT_RC_OK;
    int32_t rc = rcForSqlCode(code);
    fill_if_error(static_cast<uint16_t>(rc), QMGT_RS_SQL_ERROR, 0, code, 0, kModule, function, "SQL error by commit",
                  ca, __FILE__, __LINE__);
    rollbackUnit();
    return rc;
}

int32_t lockForRequest(const char* function, QMGTCA* ca, bool withNext) {
    int32_t rc = withNext ? lockTab1WithNext() : q_lock_tab1();
    if (rc == QMGT_RC_OK) return rc;
    fill_if_error(static_cast<uint16_t>(rc), QMGT_RS_SQL_ERROR, 0, rdx::lastSqlca().sqlcode, 0, kModule, function,
                  "SQL error locking table", ca, __FILE__, __LINE__);
    rollbackUnit();
    return rc;
}

// Within its unit the statement itself never waits past the busy time-out (its
// rows are taken with SKIP LOCKED, and with one writer the unit holds the
// lock): a -911 that leaves no unit open is the lock's.
bool lockFailed(int32_t code) { return code == RDX_SQL_DEADLOCK_OR_TIMEOUT && !rdx::current().inWriteUnit(); }

int32_t reportLockFailure(int32_t code, const char* function, QMGTCA* ca) {
    lockTab1Failed(code);
    int32_t rc = rcForSqlCode(code);
    fill_if_error(static_cast<uint16_t>(rc), QMGT_RS_SQL_ERROR, 0, code, 0, kModule, function,
                  "SQL error locking table", ca, __FILE__, __LINE__);
    rollbackUnit();
    return rc;
}

}  // namespace qstore
