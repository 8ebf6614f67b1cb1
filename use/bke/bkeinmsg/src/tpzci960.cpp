// The queue client of bkeinmsg: reading the messages without taking them,
// the main window's list, and taking, routing and freeing one message.
#include "tpzci960.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "authkydb/authkydb.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "inmsgtext.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"
#include "ufmclnt/ufmclnt.h"

// Lists the messages of the user's queues and later takes and routes one of them, with one shared
// work buffer for every queue request. The buffer must be allocated before attach_q, which zeroes
// it and settles the requester name that later requests write again. FnFillLB reads each queue
// with getnext_q, and FnFormatRecord adds the pre-agreement state from the database and stores an
// entry for each listed message. FnGetMsgData turns a list row back into its entry, and
// FnRouteMessages takes that message, routes it, or gives it back if the routing fails. As each
// request overwrites fields of the buffer, whatever is needed longer has to be copied out first.
QMGTBUF* tpzQueueBuffer = nullptr;
int32_t (*tpz_qmgt_attach)(QMGTCA* ca) = qmgt_attach;

namespace {

const char kSource[] = "tpzci960";
constexpr int32_t kQueueRight = 1501;
// The last requester number whose name fits the 8 characters of the field.
constexpr int kLastRequester = 999;

// The number behind the current name, 1 to 999 once attach_q has succeeded and 0 before that or
// after a failed attach.
int requester = 0;
// Grows by realloc with each listed message and is freed at the next fill, so a pointer into it
// must not be kept across FnFillLB.
InMsgEntry* entries = nullptr;
uint16_t entryCount = 0;

// Number 7 gives "TPZIN007", exactly 8 characters, copied without a terminator into the zeroed
// field.
void setRequester() {
    // The number stays at 999 or below, so the name keeps its 8 characters.
    char name[24];
    std::snprintf(name, sizeof name, "TPZIN%03d", requester % 1000);
    std::memset(tpzQueueBuffer->qmgtca.requester, 0, sizeof tpzQueueBuffer->qmgtca.requester);
    std::memcpy(tpzQueueBuffer->qmgtca.requester, name, 8);
}

// Reads the requester name out of the buffer, so setRequester has to run first. The line comes
// from the caller, so that the trace shows the place of the request.
void queueTrace(const char* request, int line) {
    QRXProgTrace("     ", 4, "TPZINxxx", request, "", 0, requester, kSource, line, tpzQueueBuffer->qmgtca.requester);
}

// A second-catalogue trace of the client with a number as its insert.
void clientTrace(int number, const char* function, long reason, long insert) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", insert);
    FnPLogMessage(number, 1, const_cast<char*>(kSource), const_cast<char*>(function), 12, static_cast<short>(reason),
                  text);
}

void clientTrace(int number, const char* function, long reason, const char* insert) {
    FnPLogMessage(number, 1, const_cast<char*>(kSource), const_cast<char*>(function), 12, static_cast<short>(reason),
                  const_cast<char*>(insert));
}

// Zeroes the whole list first, so the request names this one queue and nothing is left of an
// earlier one.
void setQueueList(const char* queue) {
    std::memset(tpzQueueBuffer->queues, 0, sizeof tpzQueueBuffer->queues);
    std::memcpy(tpzQueueBuffer->queues, queue, strnlen(queue, 8));
}

// Keeps size - 1 characters and zeroes the rest, so the target is terminated: a field of 9 holds a
// name of 8.
void copyField(char* to, size_t size, const char* from) {
    std::memset(to, 0, size);
    std::memcpy(to, from, strnlen(from, size - 1));
}

}  // namespace

int tpz_requester_number() { return requester; }

// Returns 0 when attached and 1 when refused. With TPZIN001 and TPZIN002 held by other programs it
// ends up as TPZIN003.
int attach_q() {
    QRXFuncTrace ft("", "attach_q", kSource, __LINE__);
    std::memset(tpzQueueBuffer, 0, sizeof *tpzQueueBuffer);
    QMGTCA& ca = tpzQueueBuffer->qmgtca;
    std::memcpy(ca.id, "QMGTCA", 6);
    ca.ca_length = QMGT_CA_LENGTH;
    ca.pid = static_cast<int32_t>(getpid());
    // The loop counts in the file's own number because setRequester and queueTrace read it from
    // there.
    for (requester = 1;; ++requester) {
        setRequester();
        // Cleared for each try, so that the refusal of the last name is not taken for the answer
        // to this one.
        ca.rc = 0;
        ca.reason = 0;
        queueTrace("attach_q trying", __LINE__);
        tpz_qmgt_attach(&ca);
        // An rc up to 4 counts as attached; only a higher one is a refusal.
        if (ca.rc <= 4) {
            queueTrace("attach_q success", __LINE__);
            return 0;
        }
        // A name attached by another program: the next one of the series, as
        // long as the name fits its field.
        if (ca.reason != QMGT_RS_ENTRY_EXISTS || requester == kLastRequester) break;
    }
    const int32_t rc = ca.rc;
    // Back to 0, so that tpz_requester_number does not report the last name tried as attached.
    requester = 0;
    clientTrace(3002, "attach_q", rc, rc);
    return 1;
}

int shutdown_q() {
    QRXFuncTrace ft("", "shutdown_q", kSource, __LINE__);
    QMGTCA& ca = tpzQueueBuffer->qmgtca;
    std::memcpy(ca.id, "QMGTCA  ", 8);
    ca.ca_length = QMGT_CA_LENGTH;
    tpzQueueBuffer->option = 0;
    // Builds the name again from the number attach_q left, so the detach names the same requester.
    setRequester();
    ca.rc = 0;
    queueTrace("shutdown_q", __LINE__);
    qmgt_detach(0, &ca);
    if (ca.rc != 0) {
        clientTrace(3003, "shutdown_q", ca.rc, ca.rc);
        return 1;
    }
    return 0;
}

// Returns 0 for a message in the buffer, 100 at the end of the queue, and otherwise the rc. The
// first read of a queue passes true, the following ones false.
int getnext_q(const char* queue, bool first) {
    QRXFuncTrace ft("", "getnext_q", kSource, __LINE__);
    QMGTBUF* b = tpzQueueBuffer;
    b->request = QMGT_READNEXT;
    b->option = 0;
    b->next = first ? QMGT_RESET : 0;
    setQueueList(queue);
    setRequester();
    b->qmgtca.rc = 0;
    b->qmgtca.reason = 0;
    queueTrace("getnext_q", __LINE__);
    qmgt(b);
    const int32_t rc = b->qmgtca.rc, reason = b->qmgtca.reason;
    if (rc == 0) return 0;
    // A message in use still counts as read, so it is listed like the others.
    if (rc == 4 && reason == QMGT_RS_IN_USE) return 0;
    if (rc == 4 && (reason == QMGT_RS_NOT_FOUND || reason == QMGT_RS_NO_MORE_MESSAGES)) return 100;
    // These two go back to the caller without a trace; any other rc is traced with its reason.
    if (rc == RDX_SQL_NOT_FOUND || rc == 215) return rc;
    clientTrace(3004, "getnext_q", reason, rc);
    return rc;
}

// Does not set the message number: the caller puts mrn and queue into the buffer first, as
// FnRouteMessages does.
int get_q(const char* queue) {
    QRXFuncTrace ft("", "get_q", kSource, __LINE__);
    QMGTBUF* b = tpzQueueBuffer;
    b->request = QMGT_GET;
    b->option = 0;
    b->next = QMGT_NEXT_RES;
    b->key_kind = QMGT_MRNQ;
    setQueueList(queue);
    setRequester();
    b->qmgtca.rc = 0;
    b->qmgtca.reason = 0;
    queueTrace("get_q", __LINE__);
    qmgt(b);
    int32_t result = b->qmgtca.rc;
    // With rc 4 the reason decides: reason 0 counts as taken, any other becomes the result and so
    // a failure.
    if (result == 4) result = b->qmgtca.reason;
    if (result != 0) clientTrace(3006, "get_q", result, result);
    return result;
}

// Works on the message get_q has just taken, whose number is still in the buffer. Returns 0 up to
// rc 4, otherwise 1.
int route_q(const char* queue, int kind, const char* type) {
    QRXFuncTrace ft("", "route_q", kSource, __LINE__);
    QMGTBUF* b = tpzQueueBuffer;
    b->option = QMGT_AUTODEL;
    setQueueList(queue);
    copyField(b->queue, sizeof b->queue, queue);
    std::memset(b->route, 0, sizeof b->route);
    std::memcpy(b->route, "TPZIN960", 8);
    setRequester();
    queueTrace("route_q", __LINE__);
    b->key_kind = QMGT_MRNQ;
    b->next = 0;
    // Only a 960 gets an answer word, "OK" for kind 2 and "CANCEL" for any other kind. For a 966
    // ack and ok stay as they are in the buffer.
    if (std::strcmp(type, "960") == 0) {
        std::memset(b->ack, 0, sizeof b->ack);
        std::memset(b->ok, 0, sizeof b->ok);
        std::strcpy(b->ok, kind == 2 ? "OK" : "CANCEL");
    }
    b->request = QMGT_ROUTE;
    b->qmgtca.rc = 0;
    b->qmgtca.reason = 0;
    qmgt(b);
    if (b->qmgtca.rc <= 4) return 0;
    clientTrace(3005, "route_q", b->qmgtca.rc, b->qmgtca.rc);
    return 1;
}

// The message meant is the one whose number the caller has put into the buffer.
void free_q() {
    QRXFuncTrace ft("", "free_q", kSource, __LINE__);
    QMGTBUF* b = tpzQueueBuffer;
    b->request = QMGT_FREE;
    b->option = 0;
    b->next = 0;
    b->key_kind = 0;
    setQueueList(" ");
    setRequester();
    b->qmgtca.rc = 0;
    qmgt(b);
}

// Resetting pointer and count allows a second call and lets the next realloc start from null as a
// first allocation.
void tpz_free_entries() {
    std::free(entries);
    entries = nullptr;
    entryCount = 0;
}

// Returns 0 when filled or when the user has no queue, 4002 without memory, 4000 when the queue
// names can't be had, or the 8 of FnFormatRecord. Old entries and rows go together, as an entry is
// found by its row number.
int FnFillLB(GkWin win) {
    QRXFuncTrace ft("", "FnFillLB", kSource, __LINE__);
    tpz_free_entries();
    GkWin list = gk_win_get_ctl(win, kInMsgList);
    xvt_list_clear(list);
    gk_menu_set_enabled(win, 1022, false);
    int32_t size = 360;
    // The spare zero byte keeps the last name terminated even when the names fill the whole size.
    char* names = static_cast<char*>(std::calloc(1, static_cast<size_t>(size) + 1));
    if (names == nullptr) {
        clientTrace(4002, "FnFillLB", 8, "queue names");
        return 4002;
    }
    int32_t count = 0;
    int32_t answer = UFMGetQueueList(kQueueRight, names, &size, &count, zov_user());
    // On this answer size is taken as the length needed, and the names are asked for once more
    // with a buffer of that length. A second refusal is handled as an error.
    if (answer == -203) {
        std::free(names);
        names = static_cast<char*>(std::calloc(1, static_cast<size_t>(size) + 1));
        if (names == nullptr) {
            clientTrace(4002, "FnFillLB", 8, "queue names");
            return 4002;
        }
        answer = UFMGetQueueList(kQueueRight, names, &size, &count, zov_user());
    }
    if (answer != 0) {
        std::free(names);
        clientTrace(3000, "FnFillLB", answer, answer);
        return 4000;
    }
    if (count == 0) {
        std::free(names);
        FnPopupMsg(TPZ_MSG_NOTE, 3000, const_cast<char*>(zov_user_id()));
        return 0;
    }
    // The text is copied out of the buffer, whose next read replaces it.
    char* text = static_cast<char*>(std::malloc(QMGT_MAX_TEXT));
    if (text == nullptr) {
        std::free(names);
        clientTrace(4002, "FnFillLB", 8, "message text");
        return 4002;
    }
    // From here on no path returns before gk_list_resume and the two frees; a failure travels in
    // result instead.
    gk_list_suspend(list);
    int result = 0;
    const char* name = names;
    // The names lie one behind the other, each ended by a zero, so the step is the name's length
    // plus 1. The loop stops at the count, at the end of the names or at the first failure.
    for (int32_t q = 0; q < count && name < names + size && result == 0; ++q, name += std::strlen(name) + 1) {
        char queue[9] = {};
        std::memcpy(queue, name, strnlen(name, 8));
        // Collected for the whole queue, so the user gets one note however many such messages it
        // holds.
        bool otherType = false;
        // Any answer other than 0 ends this queue only; the next queue is still read.
        for (int rc = getnext_q(queue, true); rc == 0; rc = getnext_q(queue, false)) {
            // Limited to the size of the copy allocated above, whatever length the buffer states.
            const uint16_t length = tpzQueueBuffer->length > QMGT_MAX_TEXT ? static_cast<uint16_t>(QMGT_MAX_TEXT) : tpzQueueBuffer->length;
            std::memcpy(text, tpzQueueBuffer->text, length);
            char mrn[17] = {};
            std::memcpy(mrn, tpzQueueBuffer->mrn, 16);
            InMsgFields fields;
            const InMsgScan scan = in_msg_scan(text, length, &fields);
            if (scan == IN_MSG_NO_BLOCK2) continue;
            if (scan == IN_MSG_OTHER_TYPE) {
                otherType = true;
                continue;
            }
            // Also gets the messages without "RCV/" or "ORG/", which it deals with itself and
            // answers with 0.
            result = FnFormatRecord(text, length, mrn, queue, fields.type, list);
            if (result != 0) break;
        }
        if (otherType) {
            FnPLogMessage(3013, 1, const_cast<char*>(kSource), const_cast<char*>("FnFillLB"), 0, 0, queue);
            FnPopupMsg(TPZ_MSG_NOTE, 3012, queue);
        }
    }
    gk_list_resume(list);
    std::free(text);
    std::free(names);
    // After a failure the rows added so far stay in the list, with their entries.
    if (result != 0) return result;
    gk_set_focus(list);
    gk_menu_update(win);
    return 0;
}

// Returns 0 when the message was listed or passed over, and 8 to stop the whole fill.
int FnFormatRecord(const char* text, uint16_t length, const char* mrn, const char* queue, const char* type,
                   GkWin list) {
    QRXFuncTrace ft("", "FnFormatRecord", kSource, __LINE__);
    InMsgFields fields;
    const InMsgScan scan = in_msg_scan(text, length, &fields);
    if (scan == IN_MSG_NO_RCV) {
        FnPopupMsg(TPZ_MSG_ERROR, 3080, const_cast<char*>(mrn));
        return 0;
    }
    if (scan != IN_MSG_LISTED) return 0;
    // The state is read into a local entry first, so a failed database read leaves the array as it
    // was.
    InMsgEntry found{};
    if (FnReadPreAgFromDB(&found, fields.receiver, fields.originator) != 0) return 8;
    // Kept apart from entries, because a failed realloc leaves the old array valid and it must
    // still be freed later.
    auto* grown = static_cast<InMsgEntry*>(std::realloc(entries, sizeof(InMsgEntry) * (entryCount + 1u)));
    if (grown == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
        clientTrace(4002, "FnFormatRecord", 8, "list entry");
        return 8;
    }
    entries = grown;
    // The new last slot. It counts only once FnAddListRow has raised entryCount.
    InMsgEntry* e = &entries[entryCount];
    *e = found;
    copyField(e->originator, sizeof e->originator, fields.originator);
    copyField(e->receiver, sizeof e->receiver, fields.receiver);
    copyField(e->mrn, sizeof e->mrn, mrn);
    copyField(e->queue, sizeof e->queue, queue);
    copyField(e->type, sizeof e->type, type);
    FnAddListRow(e, list);
    return 0;
}

int FnReadPreAgFromDB(InMsgEntry* entry, const char* own, const char* correspondent) {
    QRXFuncTrace ft("", "FnReadPreAgFromDB", kSource, __LINE__);
    auth_sxxx record{};
    // Both names are padded with '*' to 8 characters for the key: "BANK" is looked up as
    // "BANK****".
    std::memset(record.own_dest, '*', 8);
    std::memset(record.cor_dest, '*', 8);
    std::memcpy(record.own_dest, own, strnlen(own, 8));
    std::memcpy(record.cor_dest, correspondent, strnlen(correspondent, 8));
    const int reason = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 1, 1024);
    auto set = [&](const char* exists, const char* status) {
        copyField(entry->preagExists, sizeof entry->preagExists, exists);
        copyField(entry->preagStatus, sizeof entry->preagStatus, status);
    };
    // A pair without a record is a normal case, shown as "no" and "-", and not an error.
    if (reason == DBM_RC_NOT_FOUND) {
        set("no", "-");
        return 0;
    }
    if (reason != 0) {
        char insert[48];
        std::snprintf(insert, sizeof insert, "%d from function dbm_read", reason);
        clientTrace(4005, "FnReadPreAgFromDB", reason, insert);
        std::snprintf(insert, sizeof insert, "%d ", reason);
        FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
        return 8;
    }
    // A block is there when the first character of its date is neither a
    // blank nor zero.
    constexpr int kBlockDate = 3;
    auto present = [](const unsigned char* block) { return block[kBlockDate] != ' ' && block[kBlockDate] != '\0'; };
    // Checked before new_pr, so a pair that has both blocks shows as approved.
    if (present(record.val_pr))
        set("yes", "approved");
    else if (present(record.new_pr))
        set("yes", "not approved");
    else
        set("no", "-");
    return 0;
}

// Fixed column widths give a row of 62 characters, or 66 when the status is "-", which is moved in
// by four blanks.
void tpz_row_text(const InMsgEntry* e, char* text, size_t size) {
    std::snprintf(text, size, "%-8.8s     %-8.8s     %-3.3s        %-3.3s          %s%-12.12s", e->originator,
                  e->receiver, e->type, e->preagExists, e->preagStatus[0] == '-' ? "    " : "", e->preagStatus);
}

// The entry must already stand at entries[entryCount]. That number becomes its row, the first
// being 0, and the count goes up last, so row and array position agree.
void FnAddListRow(InMsgEntry* entry, GkWin list) {
    QRXFuncTrace ft("", "FnAddListRow", kSource, __LINE__);
    char text[96];
    tpz_row_text(entry, text, sizeof text);
    xvt_list_add(list, entryCount, text);
    entry->listIndex = entryCount;
    ++entryCount;
}

// Returns null for an empty list, with a trace, and for a row no entry has, without one. The
// pointer leads into the array and ends with the next fill.
InMsgEntry* FnGetMsgData(int row) {
    QRXFuncTrace ft("", "FnGetMsgData", kSource, __LINE__);
    if (entryCount == 0) {
        clientTrace(3010, "FnGetMsgData", 12, row);
        return nullptr;
    }
    for (uint16_t i = 0; i < entryCount; ++i)
        if (entries[i].listIndex == row) return &entries[i];
    return nullptr;
}

// Returns 0 when routed, otherwise 1. The entry and its row stay until the list is filled again.
int FnRouteMessages(InMsgEntry* entry) {
    QRXFuncTrace ft("", "FnRouteMessages", kSource, __LINE__);
    QMGTBUF* b = tpzQueueBuffer;
    // Queue and number go into the buffer before get_q, which finds the message by them.
    copyField(b->queue, sizeof b->queue, entry->queue);
    copyField(b->mrn, sizeof b->mrn, entry->mrn);
    b->request = 0;
    b->option = 0;
    if (get_q(entry->queue) != 0) return 1;
    if (route_q(entry->queue, 2, entry->type) != 0) {
        // Taken but not routed: give it back, so that it can be taken again.
        copyField(b->mrn, sizeof b->mrn, entry->mrn);
        free_q();
        return 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s%s   %s", entry->mrn, entry->originator, entry->type);
    // Reached only after a successful route, so the user log holds no failed attempts.
    userlog(48, "TPZIN960", "FnRouteMessages", zov_user_id(), text);
    return 0;
}
