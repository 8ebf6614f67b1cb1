// PUT and multiple PUT: a message into one queue as a new row, as a copy of a
// held row, or as the held row itself moved; and into every queue of a list in
// one unit of work. A row gets a fresh queue time whenever it enters a queue,
// and the time stamps strictly increase, so the walks by queue time see each
// row once.
#include <cstring>
#include <string>
#include <string_view>

#include "fnctrace/fnctrace.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstore_select.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/sqlcode.h"

using namespace qstore;

namespace {

constexpr const char kPut[] = "q_put";
constexpr const char kMput[] = "q_mput";

// The values of the row being written (module-level: one call at a time).
QMGTMSGREC g_row;

template <size_t N>
void setField(char (&field)[N], std::string_view value) {
    size_t n = value.size() < N - 1 ? value.size() : N - 1;
    std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, N - n);
}

void report(int32_t rc, int32_t reason, int32_t code, const char* text, QMGTCA* ca, int line) {
    fill_if_error(static_cast<uint16_t>(rc), reason, 0, code, 0, kModule, kPut, text, ca, __FILE__, line);
}

// An SQL failure of the put: 8 or 12, reason 133.
int32_t sqlFailure(int32_t code, const char* text, QMGTCA* ca, int line) {
    int32_t rc = rcForSqlCode(code);
    report(rc, QMGT_RS_SQL_ERROR, code, text, ca, line);
    return rc;
}

int32_t tooLong(const char* text, QMGTCA* ca, int line) {
    report(QMGT_RC_ERROR, QMGT_RS_TEXT_TOO_LONG, 0, text, ca, line);
    return QMGT_RC_ERROR;
}

// Clears the in-use mark of the row id: the SQL code.
int32_t releaseRow(const char* id) {
    static rdx::Statement release(
        "UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL WHERE PRIM_KEY = ?");
    release.bindVarchar(1, std::string_view(id, fieldLength(id, QMGT_ID_LENGTH + 1)));
    return executeRepeated(release, kPut);
}

// "SPEC_KEY1 = ?, SPEC_KEY2 = ?, ..., CRC_TEXT = ?" of the 29 message columns.
std::string messageAssignments() {
    std::string out;
    std::string_view rest = kMessageColumns;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (!out.empty()) out += ", ";
        out += std::string(name) + " = ?";
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return out;
}

int32_t putNew(QMGTBUF* buf, bool withText) {
    QMGTCA* ca = &buf->qmgtca;
    q_row_from_buffer(*buf, withText, &g_row);
    char created[QMGT_TIMESTAMP_LENGTH + 1];
    if (int32_t rc = queueTime(fieldText(buf->queue), created, ca); rc != QMGT_RC_OK) return rc;
    // The reply carries the new create timestamp, but only for a row that was written.
    char requested[sizeof buf->createtime];
    std::memcpy(requested, buf->createtime, sizeof requested);
    setField(buf->createtime, created);
    int32_t rc = QMGT_RC_OK;
    if (buf->length > QMGT_MAX_TEXT) {
        rc = tooLong("INSERT message to long", ca, __LINE__);
    } else {
        q_message_id(buf->mrn, created, g_row.prim_key);
        setField(g_row.queueentry, created);
        q_row_checksums(*buf, &g_row);
        int32_t code = q_insert_row(g_row);
        if (code != RDX_SQL_OK) rc = sqlFailure(code, "INSERT SQL error", ca, __LINE__);
    }
    if (rc != QMGT_RC_OK) {
        std::memcpy(buf->createtime, requested, sizeof requested);
        return rc;
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

int32_t putMove(QMGTBUF* buf) {
    QMGTCA* ca = &buf->qmgtca;
    char id[QMGT_ID_LENGTH + 1];
    q_message_id(buf->mrn, buf->createtime, id);
    int32_t code = RDX_SQL_OK;
    if (buf->next != 0) {
        // Only the queue changes (no length test: the text stays as stored).
        static rdx::Statement moveQueue(
            "UPDATE QRXQTAB1 SET MSGQUEUE = ?, CRC_QUEUE = ?, QUEUEENTRY = ?, INUSE = 0, INUSE_REQ = '', "
            "INUSE_WS = '', INUSE_TIME = NULL WHERE PRIM_KEY = ?");
        char entered[QMGT_TIMESTAMP_LENGTH + 1];
        if (int32_t rc = queueTime(fieldText(buf->queue), entered, ca); rc != QMGT_RC_OK) return rc;
        moveQueue.bindVarchar(1, fieldText(buf->queue))
            .bindInt16(2, crc_queue(*buf))
            .bindVarchar(3, entered)
            .bindVarchar(4, fieldText(id));
        code = executeRepeated(moveQueue, kPut);
    } else {
        if (buf->length > QMGT_MAX_TEXT) return tooLong("MOVE message to long", ca, __LINE__);
        static rdx::Statement moveWhole("UPDATE QRXQTAB1 SET " + messageAssignments() +
                                        ", QUEUEENTRY = ?, INUSE = 0, INUSE_REQ = '', INUSE_WS = '', "
                                        "INUSE_TIME = NULL WHERE PRIM_KEY = ?");
        q_row_from_buffer(*buf, true, &g_row);
        q_row_checksums(*buf, &g_row);
        if (int32_t rc = queueTime(fieldText(buf->queue), g_row.queueentry, ca); rc != QMGT_RC_OK) return rc;
        int p = bindMessageColumns(moveWhole, g_row, 1);
        moveWhole.bindVarchar(p, fieldText(g_row.queueentry)).bindVarchar(p + 1, fieldText(id));
        code = executeRepeated(moveWhole, kPut);
    }
    // 100 too: the held row is gone.
    if (code != RDX_SQL_OK) return sqlFailure(code, "MOVE SQL error", ca, __LINE__);
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

int32_t putCopy(QMGTBUF* buf, bool withText) {
    QMGTCA* ca = &buf->qmgtca;
    char source[QMGT_ID_LENGTH + 1];
    q_message_id(buf->mrn, buf->createtime, source);
    char created[QMGT_TIMESTAMP_LENGTH + 1];
    if (int32_t rc = queueTime(fieldText(buf->queue), created, ca); rc != QMGT_RC_OK) return rc;
    if (buf->length > QMGT_MAX_TEXT) return tooLong("COPY message to long", ca, __LINE__);

    q_row_from_buffer(*buf, withText, &g_row);
    // The message status checksum covers the copy's own create timestamp.
    char requested[sizeof buf->createtime];
    std::memcpy(requested, buf->createtime, sizeof requested);
    setField(buf->createtime, created);
    q_row_checksums(*buf, &g_row);
    std::memcpy(buf->createtime, requested, sizeof requested);
    q_message_id(buf->mrn, created, g_row.prim_key);
    setField(g_row.queueentry, created);

    int32_t code = q_insert_row(g_row);
    if (code != RDX_SQL_OK) return sqlFailure(code, "COPY SQL error", ca, __LINE__);
    code = releaseRow(source);
    if (code != RDX_SQL_OK) return sqlFailure(code, "COPY SQL error(no free original)", ca, __LINE__);
    setField(buf->createtime, created);
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

}  // namespace

int32_t q_put(const char* /*domain*/, const char* queue, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kPut, __FILE__, __LINE__);
    setField(buf->queue, std::string_view(queue, fieldLength(queue, QMGT_QUEUE_LENGTH + 1)));
    const bool withText = buf->option == QMGT_NULL || buf->option == QMGT_TEXT || buf->option == QMGT_AUTODEL;
    if (buf->createtime[0] == '\0') return putNew(buf, withText);
    if (buf->option == QMGT_AUTODEL) return putMove(buf);
    return putCopy(buf, withText);
}

int32_t get_queue_names(char* list, char (*names)[9], int16_t* count) {
    std::memset(names, 0, QMGT_MAX_TARGETS * sizeof names[0]);
    *count = 0;
    if (list == nullptr || list[0] == '\0') return 0;
    int16_t n = 0;
    char* save = nullptr;
    // strtok_r leaves out the empty pieces of ",," and of a leading or trailing comma.
    for (char* name = strtok_r(list, ",", &save); name != nullptr; name = strtok_r(nullptr, ",", &save)) {
        setField(names[n], std::string_view(name, strnlen(name, QMGT_QUEUE_LENGTH)));
        ++n;
        if (n == QMGT_MAX_TARGETS) {
            *count = n;
            return 4;
        }
    }
    *count = n;
    return 0;
}

int32_t q_mput(const char* domain, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kMput, __FILE__, __LINE__);
    QMGTCA* ca = &buf->qmgtca;
    char list[sizeof buf->queues];
    std::memcpy(list, buf->queues, sizeof list);
    list[sizeof list - 1] = '\0';
    char names[QMGT_MAX_TARGETS][9];
    int16_t count = 0;
    get_queue_names(list, names, &count);

    // A failure stores nothing, so the reply names no row that was not kept.
    char requested[sizeof buf->createtime];
    std::memcpy(requested, buf->createtime, sizeof requested);
    for (int16_t i = 0; i < count; ++i) {
        int32_t rc = q_put(domain, names[i], buf);
        if (rc != QMGT_RC_OK) {
            q_recovery();
            std::memcpy(buf->createtime, requested, sizeof requested);
            return rc;
        }
        // Only the first target receives the held message itself.
        if (buf->option == QMGT_AUTODEL) buf->option = QMGT_NULL;
    }
    if (int32_t rc = commitRequest(kMput, ca); rc != QMGT_RC_OK) {
        std::memcpy(buf->createtime, requested, sizeof requested);
        return rc;
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}
