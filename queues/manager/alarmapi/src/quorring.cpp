// The ring of alarm commands: creating, attaching, writing, reading and closing
// the segment "QUOR_SM" and its two resource semaphores, and the client entry quor.
//
// Each slot carries a state in its last (reserved) byte: empty, filled, or filled
// with the WRITE semaphore kept for it. A writer that fills the slot before a
// filled one keeps "QUOR_SEM_WRITE" taken (the ring is full) and marks that slot;
// only the reader that empties a slot so marked gives the unit back. So the
// reader never frees the unit while a writer is still writing, and writers stay
// one at a time. A writer that gets the unit and finds its slot still filled got
// it from a writer that ended with the ring full (the platform's semaphores give
// a unit back when its taker has ended): it keeps the unit as that writer did and
// waits again.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "alarmapi/quor.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "quorintern.h"

namespace {

enum : unsigned short { kNameOpen = 0, kNameCreate = 3 };
constexpr size_t kNameSize = 120;

quor_handle g_handle{};
quor_location g_location{};

int16_t failWith(int16_t code, int16_t klass, long subError, int16_t procedure, int16_t instance,
                 quor_reason* reason) {
    r_set(code, klass, static_cast<int16_t>(subError), procedure, instance, reason);
    return klass;
}

// An index read from the segment, which any process of the group can write.
int slotIndex(const int32_t* field) {
    int32_t v = __atomic_load_n(field, __ATOMIC_ACQUIRE);
    return ((v % QUOR_SLOTS) + QUOR_SLOTS) % QUOR_SLOTS;
}

// The state byte of a slot in the segment.
enum : char { kEmpty = 0, kFilled = 1, kKept = 2 };
char* stateOf(quor_command& slot) { return &slot.reserved375; }

// Closes whatever the handle holds and clears it.
struct Released {
    int segment = 0, read = 0, write = 0;
};
Released releaseAll(quor_handle* h) {
    Released r;
    h->open = 0;
    if (h->shm) r.segment = OsFreeNamedSharedMem(&h->shm);
    h->queue = nullptr;
    if (h->read_sem) r.read = OsCloseResourceSem(&h->read_sem);
    if (h->write_sem) r.write = OsCloseResourceSem(&h->write_sem);
    return r;
}

long remainingMs(std::chrono::steady_clock::time_point deadline, long timeout) {
    if (timeout < 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

}  // namespace

int16_t create_q(quor_handle* h, quor_reason* reason) {
    r_clear(reason);
    if (h->open) return failWith(QUOR_RS_ALREADY, QUOR_WARNING, 0, QUOR_FN_CREATE, 1, reason);
    char name[kNameSize];
    auto fail = [&](long subError, int16_t instance) {
        releaseAll(h);
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, subError, QUOR_FN_CREATE, instance, reason);
    };
    unsigned short rc = QRXDGetName(QUOR_SEGMENT_ALIAS, name, kNameCreate, nullptr);
    if (rc != 0) return fail(rc, 2);
    void* address = nullptr;
    int r = OsAllocNamedSharedMem(name, &address, sizeof(quor_queue), &h->shm);
    if (r != 0) return fail(r == -1 ? OsNamedSharedMemLastError() : r, 2);
    h->queue = static_cast<quor_queue*>(address);
    std::memset(h->queue, 0, sizeof(quor_queue));

    if ((rc = QRXDGetName(QUOR_READ_SEM_ALIAS, name, kNameCreate, nullptr)) != 0) return fail(rc, 3);
    if ((r = OsCreateResourceSem(0, &h->read_sem, name)) != 0) return fail(r, 3);
    if ((r = OsRequestResourceSem(h->read_sem, 0)) != 0) return fail(r, 4);
    if ((rc = QRXDGetName(QUOR_WRITE_SEM_ALIAS, name, kNameCreate, nullptr)) != 0) return fail(rc, 5);
    if ((r = OsCreateResourceSem(0, &h->write_sem, name)) != 0) return fail(r, 5);
    // Opened rather than created, it may still be taken: the ring is empty now.
    if ((r = OsClearResourceSem(h->write_sem)) != 0) return fail(r, 5);
    h->open = 1;
    return QUOR_OK;
}

int16_t attach_q(quor_handle* h, quor_reason* reason) {
    r_clear(reason);
    if (h->open) return failWith(QUOR_RS_ALREADY, QUOR_WARNING, 0, QUOR_FN_ATTACH, 1, reason);
    char name[kNameSize];
    auto fail = [&](long subError, int16_t instance) {
        releaseAll(h);
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, subError, QUOR_FN_ATTACH, instance, reason);
    };
    unsigned short rc = QRXDGetName(QUOR_SEGMENT_ALIAS, name, kNameOpen, nullptr);
    if (rc != 0) return fail(rc, 2);
    void* address = nullptr;
    if (OsGetNamedSharedMem(name, &address, &h->shm) != 0) return fail(OsNamedSharedMemLastError(), 2);
    h->queue = static_cast<quor_queue*>(address);
    int r;
    if ((rc = QRXDGetName(QUOR_READ_SEM_ALIAS, name, kNameOpen, nullptr)) != 0) return fail(rc, 3);
    if ((r = OsOpenResourceSem(&h->read_sem, name)) != 0) return fail(r, 3);
    if ((rc = QRXDGetName(QUOR_WRITE_SEM_ALIAS, name, kNameOpen, nullptr)) != 0) return fail(rc, 4);
    if ((r = OsOpenResourceSem(&h->write_sem, name)) != 0) return fail(r, 4);
    h->open = 1;
    return QUOR_OK;
}

int16_t write_q(quor_handle* h, const quor_command* command, long timeout, quor_reason* reason) {
    r_clear(reason);
    if (!h->open) return failWith(QUOR_RS_NOT_CREATED, QUOR_ERROR, 0, QUOR_FN_WRITE, 1, reason);
    quor_queue* q = h->queue;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    int at;
    for (;;) {
        int r = OsRequestResourceSem(h->write_sem, remainingMs(deadline, timeout));
        if (r == QUOR_SUB_TIMEOUT) return failWith(QUOR_RS_OS_CALL, QUOR_WARNING, r, QUOR_FN_WRITE, 2, reason);
        if (r != 0) return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_WRITE, 3, reason);
        at = slotIndex(&q->write_index);
        char* state = stateOf(q->slot[at]);
        char filled = kFilled;
        // Still filled: the ring is full and the unit came from a writer that has
        // ended. Keep it, marked as kept, and wait for the reader.
        if (__atomic_load_n(state, __ATOMIC_ACQUIRE) == kEmpty ||
            (!__atomic_compare_exchange_n(state, &filled, kKept, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) &&
             filled == kEmpty))
            break;
    }
    std::memcpy(&q->slot[at], command, offsetof(quor_command, reserved375));
    __atomic_store_n(stateOf(q->slot[at]), kFilled, __ATOMIC_RELEASE);
    const int next = (at + 1) % QUOR_SLOTS;
    __atomic_store_n(&q->write_index, next, __ATOMIC_RELEASE);
    // The next slot still filled means the ring is full: the unit stays taken
    // until the reader empties that slot.
    char filled = kFilled;
    int r;
    if (!__atomic_compare_exchange_n(stateOf(q->slot[next]), &filled, kKept, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE) &&
        (r = OsClearResourceSem(h->write_sem)) != 0)
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_WRITE, 4, reason);
    if ((r = OsClearResourceSem(h->read_sem)) != 0)
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_WRITE, 5, reason);
    return QUOR_OK;
}

int16_t read_q(quor_handle* h, quor_command* buffer, int /*wait*/, quor_reason* reason) {
    r_clear(reason);
    if (!h->open) return failWith(QUOR_RS_NOT_CREATED, QUOR_WARNING, 0, QUOR_FN_READ, 1, reason);
    quor_queue* q = h->queue;
    const int at = slotIndex(&q->read_index);
    int r;
    // A writer gives the unit after filling its slot; when the reader has taken
    // that slot already on the strength of an earlier unit, the unit finds the
    // ring empty and the reader waits again.
    do {
        r = OsRequestResourceSem(h->read_sem, -1);
        if (r == QUOR_SUB_TIMEOUT) return failWith(QUOR_RS_OS_CALL, QUOR_WARNING, r, QUOR_FN_READ, 2, reason);
        if (r != 0) return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_READ, 3, reason);
    } while (__atomic_load_n(stateOf(q->slot[at]), __ATOMIC_ACQUIRE) == kEmpty);
    std::memcpy(buffer, &q->slot[at], sizeof *buffer);
    buffer->reserved375 = 0;
    const char was = __atomic_exchange_n(stateOf(q->slot[at]), kEmpty, __ATOMIC_ACQ_REL);
    const int next = (at + 1) % QUOR_SLOTS;
    __atomic_store_n(&q->read_index, next, __ATOMIC_RELEASE);
    if (__atomic_load_n(stateOf(q->slot[next]), __ATOMIC_ACQUIRE) != kEmpty &&
        (r = OsClearResourceSem(h->read_sem)) != 0)
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_READ, 4, reason);
    if (was == kKept && (r = OsClearResourceSem(h->write_sem)) != 0)
        return failWith(QUOR_RS_OS_CALL, QUOR_ERROR, r, QUOR_FN_READ, 5, reason);
    return QUOR_OK;
}

namespace {

int16_t closeHandle(quor_handle* h, int16_t procedure, int16_t segmentClass, quor_reason* reason) {
    r_clear(reason);
    if (!h->open) return failWith(QUOR_RS_NOT_CREATED, QUOR_WARNING, 0, procedure, 1, reason);
    Released r = releaseAll(h);
    if (r.segment != 0) {
        failWith(QUOR_RS_OS_CALL, segmentClass, r.segment, procedure, 2, reason);
        log_reason("alarmapi", QUOR_MSG_RELEASE_FAILED, reason);
        return segmentClass;
    }
    if (r.read != 0) return failWith(QUOR_RS_OS_CALL, QUOR_WARNING, r.read, procedure, 3, reason);
    if (r.write != 0) return failWith(QUOR_RS_OS_CALL, QUOR_WARNING, r.write, procedure, 4, reason);
    return QUOR_OK;
}

}  // namespace

int16_t close_q(quor_handle* h, quor_reason* reason) { return closeHandle(h, QUOR_FN_CLOSE, QUOR_ERROR, reason); }

int16_t detach_q(quor_handle* h, quor_reason* reason) {
    return closeHandle(h, QUOR_FN_DETACH, QUOR_WARNING, reason);
}

int16_t quor(const quor_command* command, quor_reason* reason) {
    r_clear(reason);
    if (query_or_set_mode(QUOR_QUERY_TRACE) == QUOR_TRACE_ON) {
        char text[64];
        std::snprintf(text, sizeof text, "%s: API called command (%d)", "", static_cast<int>(command->command));
        trace_log("", QUOR_FN_QUOR, text);
    }
    int16_t klass;
    switch (command->command) {
        case QUOR_ATTACH:
            klass = attach_q(&g_handle, reason);
            if (klass < QUOR_ERROR) klass = check_lan(&g_location, reason);
            break;
        case QUOR_DETACH:
            klass = detach_q(&g_handle, reason);
            std::memset(&g_location, 0, sizeof g_location);
            break;
        default: klass = write_q(&g_handle, command, QUOR_WRITE_TIMEOUT, reason); break;
    }
    if (klass != 0) log_reason("alarmapi", QUOR_MSG_COMMAND_FAILED, reason);
    return klass;
}
