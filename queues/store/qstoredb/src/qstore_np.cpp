// Browsing one queue by its queue times: GETNEXT and GETPREVIOUS hand out the
// next free message in either direction under the table lock, READNEXT and
// READPREVIOUS read the next message whatever its in-use state. The place
// reached in each queue is one queue time in the caller's chain of elements;
// queue times are strictly increasing per database (every row gets a new one
// when it enters a queue), so a single time stamp is an exact position and no
// message is skipped or handed out twice.
#include <strings.h>

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "fnctrace/fnctrace.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstore_select.h"
#include "qstoredb/qget.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"

using namespace qstore;
using namespace qstore::select;

namespace {

constexpr const char kGetFunction[] = "q_get_np";
constexpr const char kReadFunction[] = "q_read_np";

// What one browsing request is.
struct Browse {
    const char* function;
    bool forward;  // NEXT: ascending queue times; PREVIOUS: descending
    bool getting;  // GET: free messages only, marked in use
};

bool sameQueue(const _listnp_elt& e, const std::string& queue) {
    const size_t n = strnlen(e.queue, sizeof e.queue - 1);
    return n == queue.size() && strncasecmp(e.queue, queue.data(), n) == 0;
}

// The element of queue in the chain of head: an existing one (made false), or
// the head when it holds no queue yet, or a new one appended at the end (made
// true), set to the creation bound of request. Null when no element can be
// allocated.
_listnp_elt* elementFor(_listnp_elt* head, const std::string& queue, uint16_t request, bool forward, bool* made) {
    *made = false;
    _listnp_elt* last = head;
    for (_listnp_elt* e = head; e != nullptr; e = e->next_elt) {
        if (e->queue[0] != '\0' && sameQueue(*e, queue)) return e;
        last = e;
    }
    _listnp_elt* e = head;
    if (head->queue[0] != '\0') {
        e = new (std::nothrow) _listnp_elt{};
        if (e == nullptr) return nullptr;
        last->next_elt = e;
    }
    copyField(e->queue, sizeof e->queue, queue.c_str(), queue.size() + 1);
    const char* bound = forward ? QMGT_LOWEST_TIMESTAMP : QMGT_HIGHEST_TIMESTAMP;
    copyField(e->queuetime, sizeof e->queuetime, bound, std::strlen(bound) + 1);
    e->request = request;
    e->next_elt = nullptr;
    *made = true;
    return e;
}

// The cursor of (direction, option, free rows only): rows of the queue behind
// the bound in the direction up to the walk's horizon, at most two (the reply
// and the one that tells more_data); with take, the first free row that no
// other unit has locked, locked. Prepared once per process.
rdx::Statement& cursorOf(const Browse& b, uint16_t option, bool take = false) {
    static std::map<std::string, rdx::Statement> cursors;
    std::string sql = "SELECT " + selectColumns(option) + " FROM QRXQTAB1 WHERE MSGQUEUE = ? AND QUEUEENTRY " +
                      (b.forward ? ">" : "<") + " ? AND QUEUEENTRY <= ?" + (b.getting ? " AND INUSE <> 1" : "") +
                      " ORDER BY QUEUEENTRY" + (b.forward ? "" : " DESC") +
                      (take ? " LIMIT 1 FOR UPDATE SKIP LOCKED" : " LIMIT 2");
    auto it = cursors.find(sql);
    if (it == cursors.end()) it = cursors.try_emplace(sql, sql).first;
    return it->second;
}

long refuse(int32_t reason, const char* text, const Browse& b, QMGTCA* ca, int line) {
    const uint16_t rc = reason == QMGT_RS_NO_MEMORY ? QMGT_RC_SEVERE : QMGT_RC_ERROR;
    fill_if_error(rc, reason, 0, 0, 0, kModule, b.function, text, ca, __FILE__, line);
    return rc;
}

long browse(const Browse& b, const char* workstation, _listnp_elt* list, QMGTBUF* buf) {
    QMGTCA* ca = &buf->qmgtca;
    const uint16_t nextRequest = b.getting ? QMGT_GETNEXT : QMGT_READNEXT;
    const uint16_t previousRequest = b.getting ? QMGT_GETPREVIOUS : QMGT_READPREVIOUS;
    if (buf->request != nextRequest && buf->request != previousRequest)
        return refuse(QMGT_RS_INVALID_REQUEST, "invalid request id", b, ca, __LINE__);
    if (!isGroupOption(buf->option)) return refuse(QMGT_RS_INVALID_OPTION, "invalid option", b, ca, __LINE__);
    if (list == nullptr) return refuse(QMGT_RS_INVALID_POINTER, "no position list", b, ca, __LINE__);

    // The element, the bound, the fetch area and the reply's queue.
    char queue[QMGT_QUEUE_LENGTH + 1];
    copyField(queue, sizeof queue, buf->queues, sizeof buf->queues);
    const std::string queueName(queue);
    bool made = false;
    _listnp_elt* element = elementFor(list, queueName, buf->request, b.forward, &made);
    if (element == nullptr) return refuse(QMGT_RS_NO_MEMORY, "cannot allocate a position element", b, ca, __LINE__);
    std::string bound;
    if (made || buf->next == QMGT_RESET)
        bound = b.forward ? QMGT_LOWEST_TIMESTAMP : QMGT_HIGHEST_TIMESTAMP;
    else
        bound = fieldText(element->queuetime);
    QMGTMSGREC& row = fetchArea();
    std::memset(&row, 0, sizeof row);
    copyField(buf->queue, queue);

    std::string horizon;
    if (int32_t rc = walkHorizon(queueName, &horizon, b.function, ca); rc != QMGT_RC_OK) return rc;

    // Without the lock two requesters could mark the same message. It
    // is taken with the choice of the row (with a server, in one exchange and
    // in the same transaction as the mark).
    // A unit that only marks commits unforced, as GET's mark does.
    if (b.getting) {
        rdx::current().nextUnitUnforced();
        if (int32_t rc = lockForRequest(b.function, ca, true); rc != QMGT_RC_OK) return rc;
    }

    // The rows are fetched and the cursor closed before any
    // write (a scan must not run across a write of its own table).
    rdx::Statement& cursor = cursorOf(b, buf->option, b.getting);
    cursor.bindVarchar(1, queueName).bindVarchar(2, bound).bindVarchar(3, horizon);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        if (cursor.isOpen()) cursor.close();
        return failRequest(code, b.function, "SQL error by opening  cursor", ca, __FILE__, __LINE__);
    }
    code = cursor.fetch();
    unsigned damaged = 0;
    if (code == RDX_SQL_OK) code = readRow(cursor, buf->option, &row, &damaged);
    bool another = false;
    if (code == RDX_SQL_OK && !b.getting) another = cursor.fetch() == RDX_SQL_OK;
    if (cursor.isOpen()) cursor.close();
    if (b.getting && lockFailed(code)) return reportLockFailure(code, b.function, ca);

    if (code == RDX_SQL_NOT_FOUND) {
        std::string text =
            std::string(b.getting ? "no more free message in the queue " : "no more message in the queue ") + queueName;
        fill_if_error(QMGT_RC_WARNING, QMGT_RS_NO_MORE_MESSAGES, 0, RDX_SQL_NOT_FOUND, 0, kModule, b.function,
                      text.c_str(), ca, __FILE__, __LINE__);
        if (int32_t rc = commitRequest(b.function, ca); rc != QMGT_RC_OK) return rc;
        return QMGT_RC_WARNING;
    }
    if (code != RDX_SQL_OK)
        return failRequest(code, b.function, ("SQL error by searching in the queue " + queueName).c_str(), ca, __FILE__,
                           __LINE__);

    const std::string id(fieldText(row.prim_key));
    // The in-use mark.
    if (b.getting) {
        char markedAt[QMGT_TIMESTAMP_LENGTH + 1];
        if (int32_t rc = get_timestamp(markedAt, ca); rc != QMGT_RC_OK) {
            rollbackUnit();
            return rc;
        }
        code = markInUse(row, workstation, *ca, markedAt, b.function);
        if (code != RDX_SQL_OK)
            return failRequest(code, b.function, ("SQL error by setting in use the msg " + id).c_str(), ca, __FILE__,
                               __LINE__);
        // More to come: a free row behind the bound besides this one, which
        // the unit now sees in use.
        rdx::Statement& rest = cursorOf(b, buf->option);
        rest.bindVarchar(1, queueName).bindVarchar(2, bound).bindVarchar(3, horizon);
        another = rest.open() == RDX_SQL_OK && rest.fetch() == RDX_SQL_OK;
        if (rest.isOpen()) rest.close();
    }

    // The reply, and the checksums of a row outside ZBCRCERR. A
    // damaged row leaves the queue, so the element stays and the next request
    // goes on with the message behind it.
    rowToQueueBuffer(row, buf->option, buf);
    if (std::strcmp(buf->queue, QMGT_CRC_ERROR_QUEUE) != 0 && checkRow(buf, row, damaged) != QMGT_RC_OK) {
        if (int32_t rc = moveToCrcError(row, b.getting, b.function, ca, " "); rc != QMGT_RC_OK) {
            rollbackUnit();
            return rc;
        }
        if (int32_t rc = commitRequest(b.function, ca); rc != QMGT_RC_OK) return rc;
        return QMGT_RC_ERROR;
    }

    const bool inUse = !b.getting && row.inuse == 1;
    if (inUse)
        fill_if_error(QMGT_RC_WARNING, QMGT_RS_IN_USE, 0, 0, 0, kModule, b.function, "Message in use : changes allowed",
                      ca, __FILE__, __LINE__);
    ca->more_data = another ? QMGT_MORE_DATA : 0;
    // The element moves only with a message that was handed out.
    if (int32_t rc = commitRequest(b.function, ca, b.getting); rc != QMGT_RC_OK) return rc;
    copyField(element->queuetime, row.queueentry);
    if (inUse) return QMGT_RC_WARNING;
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

}  // namespace

long q_get_np(const char* workstation, _listnp_elt* list, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kGetFunction, __FILE__, __LINE__);
    const Browse b{kGetFunction, buf->request != QMGT_GETPREVIOUS, true};
    return browse(b, workstation, list, buf);
}

long q_read_np(_listnp_elt* list, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kReadFunction, __FILE__, __LINE__);
    const Browse b{kReadFunction, buf->request != QMGT_READPREVIOUS, false};
    return browse(b, "", list, buf);
}
