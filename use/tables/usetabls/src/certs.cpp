// The certificate family. The certificate data travels up to its first zero
// byte within the 288 bytes of the record (all 288 when it has none) and
// reads back without a terminator when it fills the field.
#include <cstring>
#include <string>

#include "columns.h"
#include "family.h"
#include "rdx/connection.h"
#include "rdx/timestamp.h"
#include "usetabls/certs.h"

namespace {

using usetabls::CommitRule;
using usetabls::Cursor;
using usetabls::fieldText;
using usetabls::numberOr;
using usetabls::putField;

constexpr const char* kCvSelect =
    "SELECT ROWSTAMP, CVDEST, CVID1, CVID2, CVREQREF, CVRDRNO, CVDATA8, CVSTATUS, CVSTATUSTEXT, CVDATE, CVDATA "
    "FROM QRXUSECV ";
using CvRow = usetabls::Row<11>;

int32_t readCv(const rdx::Statement& st, CvRow* row) { return usetabls::readColumns(st, row); }

void putCv(const CvRow& row, cv_tab2_s* r) {
    const auto& c = row.columns;
    putField(r->row_stamp, sizeof r->row_stamp, c[0]);
    putField(r->cv_dest, sizeof r->cv_dest, c[1]);
    putField(r->cv_id_1, sizeof r->cv_id_1, c[2]);
    putField(r->cv_id_2, sizeof r->cv_id_2, c[3]);
    putField(r->cv_req_ref, sizeof r->cv_req_ref, c[4]);
    putField(r->cv_rdr_no, sizeof r->cv_rdr_no, c[5]);
    putField(r->cv_data_8, sizeof r->cv_data_8, c[6]);
    r->cv_status = numberOr(c[7], 0);
    putField(r->cv_status_text, sizeof r->cv_status_text - 1, c[8]);
    r->cv_status_text[sizeof r->cv_status_text - 1] = '\0';
    putField(r->cv_date, sizeof r->cv_date, c[9]);
    putField(r->cv_data, sizeof r->cv_data, c[10]);
}

Cursor<CvRow, cv_tab2_s>& ofDest() {
    static Cursor<CvRow, cv_tab2_s> cursor((std::string(kCvSelect) + "WHERE CVDEST = ? ORDER BY CVID1, CVID2").c_str(),
                                           readCv, putCv);
    return cursor;
}
Cursor<CvRow, cv_tab2_s>& fromDest() {
    static Cursor<CvRow, cv_tab2_s> cursor(
        (std::string(kCvSelect) + "WHERE CVDEST > ? ORDER BY CVDEST, CVID1, CVID2").c_str(), readCv, putCv);
    return cursor;
}
Cursor<CvRow, cv_tab2_s>& all() {
    static Cursor<CvRow, cv_tab2_s> cursor((std::string(kCvSelect) + "ORDER BY CVDEST, CVID1, CVID2").c_str(), readCv,
                                           putCv);
    return cursor;
}
Cursor<CvRow, cv_tab2_s>& forUpdate() {
    static Cursor<CvRow, cv_tab2_s> cursor(
        (std::string(kCvSelect) + "WHERE CVDEST = ? AND CVID1 = ? AND CVID2 = ?").c_str(), readCv, putCv);
    return cursor;
}
// The key of the row the update cursor stands on.
std::string updDest, updId1, updId2;

void bindKey(rdx::Statement& st, int first, const cv_tab2_s& r) {
    st.bindChar(first, fieldText(r.cv_dest, 8), 8)
        .bindChar(first + 1, fieldText(r.cv_id_1, 4), 4)
        .bindChar(first + 2, fieldText(r.cv_id_2, 4), 4);
}

std::string_view statusText(const cv_tab2_s& r) { return fieldText(r.cv_status_text, 49); }
std::string_view data(const cv_tab2_s& r) { return fieldText(r.cv_data, sizeof r.cv_data); }

// Inside a unit of work (begin_cv_unit) the changes neither commit nor roll
// back: end_cv_unit does, for all of them at once.
bool inUnit = false;

long ended(int32_t code) { return inUnit ? code : usetabls::endChange(code, CommitRule::CommitOrRollback); }

long change(rdx::Statement& st) { return ended(st.execute()); }

}  // namespace

long get_cv(cv_tab2_s* record) {
    auto& cursor = ofDest();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->cv_dest, 8), 8);
    return cursor.openOrContinue(record);
}

long get_cv_GT(cv_tab2_s* record) {
    auto& cursor = fromDest();
    if (!cursor.openFlag()) cursor.query().bindChar(1, fieldText(record->cv_dest, 8), 8);
    return cursor.openOrContinue(record);
}

long get_cv_ALL(cv_tab2_s* record) { return all().openOrContinue(record); }

long getnext_cv(cv_tab2_s* record) {
    for (auto* cursor : {&ofDest(), &fromDest(), &all()})
        if (cursor->openFlag()) return cursor->fetch(record);
    return RDX_SQL_OK;
}

long getnext_cv_ALL(cv_tab2_s* record) { return getnext_cv(record); }

long term_cv(void) {
    long code = rdx::lastSqlca().sqlcode;
    for (auto* cursor : {&ofDest(), &fromDest(), &all()})
        if (cursor->openFlag()) code = cursor->close();
    return code;
}

long get_cv_1(cv_tab2_s* record) {
    rdx::Statement st(std::string(kCvSelect) + "WHERE CVDEST = ? AND CVID1 = ? AND CVID2 = ?");
    bindKey(st, 1, *record);
    int32_t code = st.selectRow();
    CvRow row;
    if (code == RDX_SQL_OK) code = readCv(st, &row);
    if (code == RDX_SQL_OK) putCv(row, record);
    return code;
}

long get_upd_cv(cv_tab2_s* record) {
    auto& cursor = forUpdate();
    if (!cursor.openFlag()) bindKey(cursor.query(), 1, *record);
    int32_t code = cursor.openOrContinue(record);
    if (code == RDX_SQL_OK) {
        updDest = fieldText(record->cv_dest, 8);
        updId1 = fieldText(record->cv_id_1, 4);
        updId2 = fieldText(record->cv_id_2, 4);
    }
    return code;
}

long upd_cv(cv_tab2_s* record) {
    if (!forUpdate().openFlag()) return RDX_SQL_CURSOR_NOT_OPEN;
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp("QRXCNTRL", stamp);
    if (code != RDX_SQL_OK) return ended(code);
    rdx::Statement st(
        "UPDATE QRXUSECV SET CVID2 = ?, CVDATA8 = ?, CVSTATUS = ?, CVSTATUSTEXT = ?, CVDATE = ?, ROWSTAMP = ? "
        "WHERE CVDEST = ? AND CVID1 = ? AND CVID2 = ?");
    st.bindChar(1, fieldText(record->cv_id_2, 4), 4)
        .bindChar(2, fieldText(record->cv_data_8, 8), 8)
        .bindInt16(3, record->cv_status)
        .bindVarchar(4, statusText(*record))
        .bindChar(5, fieldText(record->cv_date, 6), 6)
        .bindChar(6, std::string_view(stamp, 26), 26)
        .bindChar(7, updDest, 8)
        .bindChar(8, updId1, 4)
        .bindChar(9, updId2, 4);
    return change(st);
}

long term_upd_cv(void) { return forUpdate().close(); }

namespace {

// Inserts the row into the open unit of work: the statement's code.
int32_t insertRow(const cv_tab2_s& record) {
    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp("QRXCNTRL", stamp);
    if (code != RDX_SQL_OK) return code;
    rdx::Statement st(
        "INSERT INTO QRXUSECV (CVDEST, CVID1, CVID2, CVREQREF, CVRDRNO, CVDATA8, CVSTATUS, CVSTATUSTEXT, CVDATE, "
        "CVDATA, ROWSTAMP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindKey(st, 1, record);
    st.bindChar(4, fieldText(record.cv_req_ref, 6), 6)
        .bindChar(5, fieldText(record.cv_rdr_no, 6), 6)
        .bindChar(6, fieldText(record.cv_data_8, 8), 8)
        .bindInt16(7, record.cv_status)
        .bindVarchar(8, statusText(record))
        .bindChar(9, fieldText(record.cv_date, 6), 6)
        .bindVarchar(10, data(record))
        .bindChar(11, std::string_view(stamp, 26), 26);
    return st.execute();
}

}  // namespace

long insert_cv(cv_tab2_s* record) { return ended(insertRow(*record)); }

long delete_cv(cv_tab2_s* record) {
    rdx::Statement st("DELETE FROM QRXUSECV WHERE CVDEST = ? AND CVID1 = ? AND CVID2 = ?");
    bindKey(st, 1, *record);
    return change(st);
}

long del_cv_all(cv_tab2_s* record) {
    rdx::Statement st("DELETE FROM QRXUSECV WHERE CVRDRNO = ?");
    st.bindChar(1, fieldText(record->cv_rdr_no, 6), 6);
    return change(st);
}

long begin_cv_unit(void) {
    inUnit = true;
    return RDX_SQL_OK;
}

long end_cv_unit(int commit) {
    inUnit = false;
    rdx::Connection connection = rdx::current();
    if (commit) return connection.commit();
    connection.rollback();
    return RDX_SQL_OK;
}

long get_cv_count(short* count) { return usetabls::countRows("SELECT COUNT(*) FROM QRXUSECV", count); }

short SqlInvalidateCVs(char* reader_number, short status, char* status_text) {
    rdx::Statement st("UPDATE QRXUSECV SET CVSTATUS = ?, CVSTATUSTEXT = ? WHERE CVRDRNO = ?");
    st.bindInt16(1, status)
        .bindVarchar(2, fieldText(status_text, 49))
        .bindChar(3, fieldText(reader_number, 6), 6);
    int32_t code = st.execute();
    if (code != RDX_SQL_OK) return static_cast<short>(code);  // the commit rule: no roll back
    return static_cast<short>(rdx::current().commit());
}

long SqlReplaceReaderCVs(const char* reader_number, const cv_tab2_s* rows, short count) {
    rdx::Connection connection = rdx::current();
    const auto failed = [&](int32_t code) {
        connection.rollback();
        return static_cast<long>(code);
    };
    rdx::Statement drop("DELETE FROM QRXUSECV WHERE CVRDRNO = ? AND CVSTATUS NOT IN (7, 8)");
    drop.bindChar(1, fieldText(reader_number, 6), 6);
    int32_t code = drop.execute();
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return failed(code);
    for (short i = 0; i < count; ++i) {
        // A certificate that waits for its MT 087 or MT 094 keeps its row.
        rdx::Statement pending("SELECT COUNT(*) FROM QRXUSECV WHERE CVDEST = ? AND CVID1 = ? AND CVID2 = ? "
                               "AND CVSTATUS IN (7, 8)");
        bindKey(pending, 1, rows[i]);
        int32_t waiting = 0;
        code = pending.selectRow();
        if (code == RDX_SQL_OK) code = pending.column(1, &waiting);
        if (code != RDX_SQL_OK) return failed(code);
        if (waiting > 0) continue;
        if ((code = insertRow(rows[i])) != RDX_SQL_OK) return failed(code);
    }
    return connection.commit();
}
