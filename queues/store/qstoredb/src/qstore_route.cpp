// ROUTE: the message into the target queues that the router chose, or, for the
// delete queue alone, out of the system. A held message moves to the first
// target and copies go to the others; a new message is put into every target.
#include <cstring>
#include <string_view>

#include "fnctrace/fnctrace.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstore_select.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstore.h"
#include "rdx/connection.h"

using namespace qstore;

namespace {

constexpr const char kFunction[] = "q_route";

int32_t refuse(int32_t reason, const char* text, QMGTCA* ca, int line) {
    fill_if_error(QMGT_RC_ERROR, reason, 0, 0, 0, kModule, kFunction, text, ca, __FILE__, line);
    return QMGT_RC_ERROR;
}

// Whether any name of the list is the delete queue.
bool namesDeleteQueue(const char (&queues)[108]) {
    char list[sizeof queues];
    std::memcpy(list, queues, sizeof list);
    list[sizeof list - 1] = '\0';
    char names[QMGT_MAX_TARGETS][9];
    int16_t count = 0;
    get_queue_names(list, names, &count);
    for (int16_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], QMGT_DELETE_QUEUE) == 0) return true;
    return false;
}

}  // namespace

int32_t q_route(const char* workstation, const char* domain, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kFunction, __FILE__, __LINE__);
    QMGTCA* ca = &buf->qmgtca;
    const std::string_view targets = fieldText(buf->queues);
    const bool held = buf->createtime[0] != '\0';

    if (targets.empty()) return refuse(QMGT_RS_EMPTY_LIST, "queue name list is empty", ca, __LINE__);

    if (targets == QMGT_DELETE_QUEUE) {
        // Only the holder deletes; for anyone else the route does nothing and
        // succeeds. A new message routed here is simply not stored.
        if (held && q_verify_inuse(static_cast<int16_t>(buf->inuse_override), workstation, ca->requester, buf->mrn,
                                   buf->createtime, ca) == QMGT_RC_OK) {
            if (int32_t rc = q_delete(buf->mrn, buf->createtime, ca); rc != QMGT_RC_OK) return rc;
        }
    } else {
        if (namesDeleteQueue(buf->queues))
            return refuse(QMGT_RS_LIST_AND_DELQUEUE, "queue name list has many names and DELQUEUE", ca, __LINE__);
        if (held) {
            // With one writer the holder is checked under the unit's lock:
            // no read of its own before it.
            const bool checkInUnit = rdx::current().oneWriter();
            if (checkInUnit) {
                if (int32_t rc = lockForRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
            }
            int32_t rc = q_verify_inuse(static_cast<int16_t>(buf->inuse_override), workstation, ca->requester,
                                        buf->mrn, buf->createtime, ca);
            if (rc != QMGT_RC_OK) {
                if (checkInUnit) rollbackUnit();
                return rc;
            }
            if (!checkInUnit && (rc = lockForRequest(kFunction, ca)) != QMGT_RC_OK) return rc;
            buf->option = QMGT_AUTODEL;
        } else {
            if (int32_t rc = lockForRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
            buf->option = QMGT_NULL;
            buf->next = QMGT_NULL;
        }
        if (int32_t rc = q_mput(domain, buf); rc != QMGT_RC_OK) return rc;
    }

    if (int32_t rc = commitRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}
