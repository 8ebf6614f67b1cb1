// The template objects shared by the server, its stop tool and the readers:
// name resolution, the request queue, and the reader protocol with the
// registry through which the server finds readers that ended inside.
#include "tmplsrvr/tptshare.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "osfacet/process.h"

namespace {

// The registry words are read and changed by several processes, so this file reaches them through
// an atomic view instead of plain loads and stores.
std::atomic_ref<int32_t> slot(int32_t& word) { return std::atomic_ref<int32_t>(word); }

int32_t ownPid() {
    long pid = 0;
    OsGetPid(&pid);
    return static_cast<int32_t>(pid);
}

bool processRuns(int32_t pid) {
    QRXProcess probe;
    return probe.isRunning(pid) == 0;
}

// A short pause between two tries of a reader that stepped out for a change.
void pauseBriefly() {
    struct timespec t = {0, 1000000};
    nanosleep(&t, nullptr);
}

}  // namespace

void TptLog(const char* module, long severity, long reason, const char* function, const char* format, ...) {
    // Longer messages are cut at 1023 characters. The finished text is later passed under "%s", so
    // a percent sign in it is not taken as a format again.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int flags = QRX_LOG_TRACE;
    int level = 3;
    // Severity 0 goes to the trace alone at level 3; 1 to 7 also reach the system diagnosis at
    // level 4, and 8 or more, such as 12, at level 1.
    if (severity > 0) {
        flags |= QRX_LOG_DIAG_SYS;
        level = severity < 8 ? 4 : 1;
    }
    QRXLog("ZUSYS", severity, reason, nullptr, 0, flags, level, module, function, "", __FILE__, __LINE__, "%s", text);
}

int TptDaemonFailed(const char* module, unsigned short rc, const char* called) {
    std::printf(" %s %d \n", ucaQRXDErrorMessage, qrxdapi_reason);
    std::fflush(stdout);
    CmdSayDaemonFailure(module);
    TptLog(module, 12, qrxdapi_reason, "main", "%s failed: %s (rc=%d)", called, ucaQRXDErrorMessage, rc);
    return -1;
}

unsigned short TptGetRealName(const char* alias, char* realName) {
    realName[0] = '\0';
    return QRXDGetName(alias, realName, TPT_NAME_FLAGS, "");
}

long TptGetMQHandle(const char* module, const char* user, QRXDOSMessageQueue& queue) {
    char name[QRXD_RETURN_STRING_SIZE];
    if (TptGetRealName(TPT_ALIAS_MSG_QUEUE, name) != 0) {
        TptLog(module, 12, qrxdapi_reason, "TptGetMQHandle", "User: %s. Unable to get real name of the template message queue %s",
               user, TPT_ALIAS_MSG_QUEUE);
        return TPT_RC_QUEUE_FAILED;
    }
    if (queue.msgget(name, MSGQ_IPC_CREAT) != 0) {
        TptLog(module, 12, queue.getLastError(), "TptGetMQHandle",
               "User: %s. Unable to get Last Error of template message queue %s.", user, name);
        return TPT_RC_QUEUE_FAILED;
    }
    return TPT_RC_OK;
}

TptRequestFields TptDecodeRequest(const void* data, long length) {
    TptRequest raw{};
    // A negative length copies nothing and a longer message is cut at the structure's size. A
    // shorter one leaves the remaining fields zero.
    std::memcpy(&raw, data, length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof raw));
    TptRequestFields f{};
    f.request_id = raw.request_id;
    // Copying at most one byte less than the zeroed target keeps a terminator even when the sender
    // set none: ABCDEFGHIJK arrives as ABCDEFGH.
    std::memcpy(f.user_id, raw.user_id, strnlen(raw.user_id, sizeof f.user_id - 1));
    std::memcpy(f.template_id, raw.template_id, strnlen(raw.template_id, sizeof f.template_id - 1));
    return f;
}

long TptOpenForReading(TptObjects& o) {
    char name[QRXD_RETURN_STRING_SIZE];
    if (TptGetRealName(TPT_ALIAS_SHARED_MEM, name) != 0) return TPT_RC_NOT_OPEN;
    // The area is set before the semaphores are opened, so after a later failure it is not null
    // although the objects are incomplete. Go by the result, and let TptCloseObjects release what
    // was opened.
    o.area = o.shm.open(name);
    if (!o.area) return TPT_RC_NOT_OPEN;
    if (TptGetRealName(TPT_ALIAS_READ_SEM, name) != 0 || o.readSem.open(name) != 0) return TPT_RC_NOT_OPEN;
    if (TptGetRealName(TPT_ALIAS_WRITE_SEM, name) != 0 || o.writeSem.open(name) != 0) return TPT_RC_NOT_OPEN;
    if (TptGetRealName(TPT_ALIAS_RCOUNT_SEM, name) != 0 || o.countSem.open(name) != 0) return TPT_RC_NOT_OPEN;
    if (TptGetRealName(TPT_ALIAS_PROTECTCOUNT_SEM, name) != 0 || o.protectSem.open(name) != 0)
        return TPT_RC_NOT_OPEN;
    return TPT_RC_OK;
}

void TptCloseObjects(TptObjects& o) {
    if (o.area) o.shm.freeMem();
    o.area = nullptr;
    o.readSem.close();
    o.writeSem.close();
    o.countSem.close();
    o.protectSem.close();
}

// Counting out, under the protect-count semaphore held by the caller.
static long countOut(TptObjects& o, int32_t pid) {
    TptReaderRegistry* reg = TptRegistry(o.area);
    // Frees one slot per call. Finding none is no error: TptEnterRead also comes here when it was
    // counted but got no slot.
    for (int32_t& r : reg->reader_pid) {
        int32_t mine = pid;
        if (slot(r).compare_exchange_strong(mine, 0)) break;
    }
    if (o.countSem.request(0) != 0) return TPT_RC_SEM_FAILED;
    // The last reader out gives back the read semaphore, whichever process took it. If A enters, B
    // enters and A leaves, the count is 1 and the semaphore stays held until B leaves.
    if (o.countSem.getCount() == 0 && o.readSem.clear() != 0) return TPT_RC_SEM_FAILED;
    return TPT_RC_OK;
}

long TptEnterRead(TptObjects& o) {
    if (!o.area) return TPT_RC_NOT_OPEN;
    const int32_t pid = ownPid();
    TptReaderRegistry* reg = TptRegistry(o.area);
    while (true) {
        // This wait comes before the protect-count semaphore is taken, so a reader held back here
        // does not stop those inside from leaving.
        if (o.writeSem.wait(-1) != 0) return TPT_RC_SEM_FAILED;
        if (o.protectSem.request(-1) != 0) return TPT_RC_SEM_FAILED;
        // Here clear() adds one to the count and request(0) takes one off.
        if (o.countSem.clear() != 0) {
            o.protectSem.clear();
            return TPT_RC_SEM_FAILED;
        }
        // At the maximum, clear() still returns 0 and only the last error tells. Nothing was added
        // then, so nothing is counted out.
        if (o.countSem.getLastError() == QRX_OS_RELEASE_BEYOND_MAX) {
            o.protectSem.clear();
            return TPT_RC_READERS_FULL;
        }
        // The first reader in takes the read semaphore for the whole group. It may wait without
        // limit while holding the protect-count semaphore, which is why waitMs matters in
        // TptReclaimReaders.
        if (o.countSem.getCount() == 1 && o.readSem.request(-1) != 0) {
            o.countSem.request(0);
            o.protectSem.clear();
            return TPT_RC_SEM_FAILED;
        }
        bool registered = false;
        for (int32_t& r : reg->reader_pid) {
            int32_t free = 0;
            if (slot(r).compare_exchange_strong(free, pid)) {
                registered = true;
                break;
            }
        }
        if (!registered) {
            countOut(o, pid);
            o.protectSem.clear();
            return TPT_RC_READERS_FULL;
        }
        o.protectSem.clear();
        // The registration is visible before the writer's mark is read, and the
        // writer marks before it reads the registrations: one of the two sees
        // the other.
        if (slot(reg->writer_pid).load() == 0) return TPT_RC_OK;
        // A writer has announced itself: step out completely so that it need not wait for this
        // reader, then start again from the write semaphore.
        if (TptLeaveRead(o) != TPT_RC_OK) return TPT_RC_SEM_FAILED;
        pauseBriefly();
    }
}

long TptLeaveRead(TptObjects& o) {
    if (!o.area) return TPT_RC_NOT_OPEN;
    if (o.protectSem.request(-1) != 0) return TPT_RC_SEM_FAILED;
    // The result is kept until the protect-count semaphore is released, so a failure in counting
    // out does not leave it held.
    long rc = countOut(o, ownPid());
    if (o.protectSem.clear() != 0) return TPT_RC_SEM_FAILED;
    return rc;
}

// Takes no semaphore, so the number is a snapshot. Dead readers are skipped but keep their slots
// until TptReclaimReaders runs. The area must be open.
long TptLiveReaders(TptObjects& o) {
    long live = 0;
    for (int32_t& r : TptRegistry(o.area)->reader_pid) {
        int32_t pid = slot(r).load();
        if (pid != 0 && processRuns(pid)) ++live;
    }
    return live;
}

// Returns the number of living readers inside, or -1 with nothing changed when the protect-count
// semaphore is not obtained within waitMs. Example: the first of two readers is killed and the
// second leaves, so the count is 1 with a dead registration; the slot is freed, the count drops to
// 0 and the result is 0.
long TptReclaimReaders(TptObjects& o, bool writerHoldsReadSem, long waitMs) {
    if (o.protectSem.request(waitMs) != 0) return -1;
    long live = 0;
    for (int32_t& r : TptRegistry(o.area)->reader_pid) {
        int32_t pid = slot(r).load();
        if (pid == 0) continue;
        if (processRuns(pid))
            ++live;
        else
            slot(r).compare_exchange_strong(pid, 0);
    }
    // A reader that ended between counting itself in and registering is in the
    // count only; the registrations are the readers inside.
    while (o.countSem.getCount() > live && o.countSem.request(0) == 0) {
    }
    // With nobody left inside, the unit held for the group is given back. When the writer already
    // holds it, releasing it here would let a new reader in during the change.
    if (live == 0 && !writerHoldsReadSem) o.readSem.clear();
    o.protectSem.clear();
    return live;
}
