// The message row: its id, its values taken from a request buffer and given
// back into one, and the statements that insert and read a whole row.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "qstore_base.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/sqlcode.h"

namespace qstore {

// Translates a message row between three forms: request buffer, host variables and table columns.
// A write runs from the buffer through q_row_from_buffer and q_row_checksums into q_insert_row; a
// read runs from q_select_row through q_row_to_buffer back into a buffer. The column list below,
// bindMessageColumns and readMessageColumns go by position alone, so the three must change
// together and keep one order. The insert and select statements are function statics, built at
// first use and shared by later calls, which is why they serve one thread at a time.
const char kMessageColumns[] =
    "SPEC_KEY1, SPEC_KEY2, SPEC_KEY3, MSGQUEUE, MSGTID, MSGSENT, MSGPRT, MSGNETW, "
    "MSGTRUID, MSGTRFUN, MSGTRERR, MSGTRDAT, MSGTRTIM, "
    "MSGOK, MSGACK, MSGROUTE, MSGTXT1, MSGTXT2, MSGTXT3, MSGTXT4, MSGTXT5, MSGCOMM, MSGTEXTLG, "
    "CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT";

// Binds the 29 columns in the order of kMessageColumns and returns the first position behind them,
// so a caller can go on binding without counting: from first 2 they take 2 to 30 and the result is
// 31. The text is bound with its explicit length because it may contain zero bytes.
int bindMessageColumns(rdx::Statement& st, const QMGTMSGREC& row, int first) {
    int p = first;
    bindField(st, p++, row.spec_key1);
    bindField(st, p++, row.spec_key2);
    bindField(st, p++, row.spec_key3);
    bindField(st, p++, row.msgqueue);
    bindField(st, p++, row.msgtid);
    bindField(st, p++, row.msgsent);
    st.bindInt16(p++, row.msgprt);
    st.bindInt16(p++, row.msgnetw);
    bindField(st, p++, row.msgtruid);
    bindField(st, p++, row.msgtrfun);
    bindField(st, p++, row.msgtrerr);
    bindField(st, p++, row.msgtrdat);
    bindField(st, p++, row.msgtrtim);
    bindField(st, p++, row.msgok);
    bindField(st, p++, row.msgack);
    bindField(st, p++, row.msgroute);
    bindField(st, p++, row.msgtxt1);
    bindField(st, p++, row.msgtxt2);
    bindField(st, p++, row.msgtxt3);
    bindField(st, p++, row.msgtxt4);
    bindField(st, p++, row.msgtxt5);
    bindField(st, p++, row.msgcomm);
    st.bindBlob(p++, row.msgtextlg, row.msgtextlg_length);
    st.bindInt16(p++, row.crc_queue);
    st.bindInt16(p++, row.crc_keys);
    st.bindInt16(p++, row.crc_msgstats);
    st.bindInt16(p++, row.crc_trace);
    st.bindInt16(p++, row.crc_control);
    st.bindInt16(p++, row.crc_text);
    return p;
}

// Counterpart of bindMessageColumns for a fetched row, with first as the result column of
// SPEC_KEY1. A column that reports a code does not stop the reading: the remaining fields are
// still filled, and the caller gets the code of the earliest column that reported one.
int32_t readMessageColumns(const rdx::Statement& st, int first, QMGTMSGREC* row) {
    int32_t result = RDX_SQL_OK;
    // Later codes must not replace the first one, nor may a later success hide it.
    auto keep = [&](int32_t code) {
        if (result == RDX_SQL_OK && code != RDX_SQL_OK) result = code;
    };
    int p = first;
    keep(columnField(st, p++, row->spec_key1));
    keep(columnField(st, p++, row->spec_key2));
    keep(columnField(st, p++, row->spec_key3));
    keep(columnField(st, p++, row->msgqueue));
    keep(columnField(st, p++, row->msgtid));
    keep(columnField(st, p++, row->msgsent));
    keep(st.column(p++, &row->msgprt));
    keep(st.column(p++, &row->msgnetw));
    keep(columnField(st, p++, row->msgtruid));
    keep(columnField(st, p++, row->msgtrfun));
    keep(columnField(st, p++, row->msgtrerr));
    keep(columnField(st, p++, row->msgtrdat));
    keep(columnField(st, p++, row->msgtrtim));
    keep(columnField(st, p++, row->msgok));
    keep(columnField(st, p++, row->msgack));
    keep(columnField(st, p++, row->msgroute));
    keep(columnField(st, p++, row->msgtxt1));
    keep(columnField(st, p++, row->msgtxt2));
    keep(columnField(st, p++, row->msgtxt3));
    keep(columnField(st, p++, row->msgtxt4));
    keep(columnField(st, p++, row->msgtxt5));
    keep(columnField(st, p++, row->msgcomm));
    std::string text;
    int16_t indicator = 0;
    keep(st.columnBlob(p++, &text, &indicator));
    // Cuts an oversized text before the copy; the field has one byte more than QMGT_MAX_TEXT, so
    // the terminator fits even at full length. The stored length is the cut one.
    if (text.size() > QMGT_MAX_TEXT) text.resize(QMGT_MAX_TEXT);
    std::memcpy(row->msgtextlg, text.data(), text.size());
    row->msgtextlg[text.size()] = '\0';
    row->msgtextlg_length = static_cast<uint16_t>(text.size());
    keep(st.column(p++, &row->crc_queue));
    keep(st.column(p++, &row->crc_keys));
    keep(st.column(p++, &row->crc_msgstats));
    keep(st.column(p++, &row->crc_trace));
    keep(st.column(p++, &row->crc_control));
    keep(st.column(p++, &row->crc_text));
    return result;
}

}  // namespace qstore

using qstore::copyField;

// No padding goes between the parts, so the timestamp begins at offset 16 only when mrn has its
// full 16 characters; q_row_to_buffer relies on that offset when it takes the id apart.
void q_message_id(const char* mrn, const char* createtime, char (&id)[QMGT_ID_LENGTH + 1]) {
    size_t m = strnlen(mrn, QMGT_MRN_LENGTH);
    size_t t = strnlen(createtime, QMGT_TIMESTAMP_LENGTH);
    std::memcpy(id, mrn, m);
    std::memcpy(id + m, createtime, t);
    // At full width 16 + 26 = 42 bytes are used and this clears the one left, the terminator; with
    // shorter parts it clears the whole rest.
    std::memset(id + m + t, 0, sizeof id - m - t);
}

// The clearing at the start also leaves queueentry and the checksums empty. Before q_insert_row
// the caller has to set queueentry and run q_row_checksums, since the insert binds both as they
// stand.
void q_row_from_buffer(const QMGTBUF& buf, bool withText, QMGTMSGREC* row) {
    std::memset(row, 0, sizeof *row);
    q_message_id(buf.mrn, buf.createtime, row->prim_key);
    copyField(row->spec_key1, buf.key1);
    copyField(row->spec_key2, buf.key2);
    copyField(row->spec_key3, buf.key3);
    copyField(row->msgqueue, buf.queue);
    copyField(row->msgtid, buf.tid);
    copyField(row->msgsent, buf.sent);
    row->msgprt = buf.prt;
    row->msgnetw = buf.netw;
    copyField(row->msgtruid, buf.truid);
    copyField(row->msgtrfun, buf.trfun);
    copyField(row->msgtrerr, buf.trerr);
    copyField(row->msgtrdat, buf.trdat);
    copyField(row->msgtrtim, buf.trtim);
    copyField(row->msgok, buf.ok);
    copyField(row->msgack, buf.ack);
    copyField(row->msgroute, buf.route);
    copyField(row->msgtxt1, buf.txt1);
    copyField(row->msgtxt2, buf.txt2);
    copyField(row->msgtxt3, buf.txt3);
    copyField(row->msgtxt4, buf.txt4);
    copyField(row->msgtxt5, buf.txt5);
    copyField(row->msgcomm, buf.comment);
    if (withText && buf.length >= 1 && buf.length <= QMGT_MAX_TEXT) {
        std::memcpy(row->msgtextlg, buf.text, buf.length);
        row->msgtextlg_length = buf.length;
    }
}

// Must run after the row's text is settled and again whenever a covered field changes; a new
// create timestamp alone alters the message status sum.
void q_row_checksums(const QMGTBUF& buf, QMGTMSGREC* row) {
    row->crc_queue = crc_queue(buf);
    row->crc_keys = crc_keys(buf);
    row->crc_msgstats = crc_msgstats(buf);
    row->crc_trace = crc_trace(buf);
    row->crc_control = crc_control(buf);
    // Taken from the row and not from buf, so that a text left out by q_row_from_buffer gets the
    // checksum 0 of an empty text. The cast keeps the bit pattern: 40000 is stored as -25536.
    row->crc_text = static_cast<int16_t>(field_crc(row->msgtextlg_length, row->msgtextlg));
}

// The 31 placeholders are the id at 1, the message columns at 2 to 30 and QUEUEENTRY at 31, the
// position that bindMessageColumns returns. A column added to the list needs another placeholder
// here.
int32_t q_insert_row(const QMGTMSGREC& row) {
    static rdx::Statement st(std::string("INSERT INTO QRXQTAB1 (PRIM_KEY, ") + qstore::kMessageColumns +
                             ", QUEUEENTRY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?)");
    qstore::bindField(st, 1, row.prim_key);
    int next = qstore::bindMessageColumns(st, row, 2);
    qstore::bindField(st, next, row.queueentry);
    return qstore::executeRepeated(st, "q_insert_row");
}

int32_t q_select_row(const char* id, QMGTMSGREC* row) {
    static rdx::Statement st(std::string("SELECT PRIM_KEY, ") + qstore::kMessageColumns +
                             ", QUEUEENTRY, INUSE, INUSE_REQ, INUSE_WS, INUSE_TIME FROM QRXQTAB1 WHERE PRIM_KEY = ?");
    // Cleared before the fetch, so when no row is found or the statement fails the caller holds an
    // empty row and not values of an earlier one.
    std::memset(row, 0, sizeof *row);
    st.bindVarchar(1, std::string_view(id, strnlen(id, QMGT_ID_LENGTH)));
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    int32_t result = qstore::columnField(st, 1, row->prim_key);
    int32_t columns = qstore::readMessageColumns(st, 2, row);
    if (result == RDX_SQL_OK) result = columns;
    // First column behind the message columns, QUEUEENTRY; the four in-use columns follow it.
    // kMessageColumnCount has to match the number of names in kMessageColumns, otherwise these
    // fields are read from the wrong columns.
    int p = 2 + qstore::kMessageColumnCount;
    // The braced list is evaluated completely, left to right, before the loop body first runs, so
    // all five fields are read even if one reports a code; the loop only picks the first code.
    for (int32_t c : {qstore::columnField(st, p, row->queueentry), st.column(p + 1, &row->inuse),
                      qstore::columnField(st, p + 2, row->inuse_req), qstore::columnField(st, p + 3, row->inuse_ws),
                      qstore::columnField(st, p + 4, row->inuse_time)}) {
        if (result == RDX_SQL_OK) result = c;
    }
    return result;
}

// Neither the in-use mark nor the stored checksums go into buf; a caller that needs them, as for
// check_crc, takes them from the row.
void q_row_to_buffer(const QMGTMSGREC& row, QMGTBUF* buf) {
    size_t idLength = strnlen(row.prim_key, QMGT_ID_LENGTH);
    // Splits the id at offset 16: 42 characters give 16 for mrn and 26 for createtime, while an id
    // of 16 or fewer leaves createtime empty.
    size_t mrnLength = std::min<size_t>(idLength, QMGT_MRN_LENGTH);
    std::memset(buf->mrn, 0, sizeof buf->mrn);
    std::memcpy(buf->mrn, row.prim_key, mrnLength);
    std::memset(buf->createtime, 0, sizeof buf->createtime);
    std::memcpy(buf->createtime, row.prim_key + mrnLength, idLength - mrnLength);
    copyField(buf->queuetime, row.queueentry);
    copyField(buf->key1, row.spec_key1);
    copyField(buf->key2, row.spec_key2);
    copyField(buf->key3, row.spec_key3);
    copyField(buf->queue, row.msgqueue);
    copyField(buf->tid, row.msgtid);
    copyField(buf->sent, row.msgsent);
    buf->prt = row.msgprt;
    buf->netw = row.msgnetw;
    copyField(buf->truid, row.msgtruid);
    copyField(buf->trfun, row.msgtrfun);
    copyField(buf->trerr, row.msgtrerr);
    copyField(buf->trdat, row.msgtrdat);
    copyField(buf->trtim, row.msgtrtim);
    copyField(buf->ok, row.msgok);
    copyField(buf->ack, row.msgack);
    copyField(buf->route, row.msgroute);
    copyField(buf->txt1, row.msgtxt1);
    copyField(buf->txt2, row.msgtxt2);
    copyField(buf->txt3, row.msgtxt3);
    copyField(buf->txt4, row.msgtxt4);
    copyField(buf->txt5, row.msgtxt5);
    copyField(buf->comment, row.msgcomm);
    // A caller that reuses buf and has to recognise a row without text must set length to 0
    // beforehand, because an empty text changes nothing here.
    if (row.msgtextlg_length >= 1 && row.msgtextlg_length <= QMGT_MAX_TEXT) {
        std::memcpy(buf->text, row.msgtextlg, row.msgtextlg_length);
        buf->text[row.msgtextlg_length] = '\0';
        buf->length = row.msgtextlg_length;
    }
}
