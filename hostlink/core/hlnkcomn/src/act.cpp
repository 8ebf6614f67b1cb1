// The application control table: its creation from the definitions, its
// attachment, lookup and release, and the save of its status back into the
// definitions.
#include "hlnkcomn/act.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "evlogwrt/evlogwrt.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/textsec.h"
#include "hlnksvc/hlnksvc.h"
#include "osfacet/serverproof.h"
#include "qstoredb/qqueues.h"
#include "rdx/sqlcode.h"

namespace {

// The alias that resolveName turns into the segment's actual name. CreateACT and AttachACT both go
// through it, so the creating process and the attaching ones meet in the same segment; it also
// names the resource that CreateACT clears after a failed fill.
constexpr const char* kAlias = "OZWACTSHM";
// AttachACT accepts a table by this text in its name field. FreeACT puts the first letter in lower
// case, and "oZWACT" no longer compares equal, which is how a process that is still attached
// learns that the table was given up.
constexpr const char* kEyeCatcher = "OZWACT";
constexpr const char* kDatabase = "QRXCNTRL";
// One byte is kept back for the terminating zero that copyText writes.
constexpr size_t kTraceDirectoryRoom = sizeof(ACT_HEADER::traceDirectory) - 1;
// The ownerOnly argument of OsAllocNamedSharedMem: the creating account and
// its effective group alone, not the instance's user group.
constexpr bool kServicesOnly = true;

// The process's one segment: its handle, its resolved name and mapping.
void* segmentHandle = nullptr;
// Kept after resolveName has filled it: CreateACT may allocate with it a second time, and the
// failure messages quote it.
char segmentName[120] = "";
ACT_HEADER* mapped = nullptr;

// The format string must be the first argument after rc. The function argument is a label for the
// log and need not be the C++ name: setTraceDirectory and fillNodes both log as "FillACT".
#define ACT_FAIL(function, rc, ...) WritePlogf(1, function, 8050, rc, __VA_ARGS__)

// A failure is logged here, so the callers just return. CreateACT asks with flags 3, AttachACT
// with 0.
int32_t resolveName(const char* function, unsigned short flags) {
    unsigned short rc = QRXDGetName(kAlias, segmentName, flags, "");
    if (rc != 0) ACT_FAIL(function, rc, "QRXDGetName(), rc=%ld; Alias=%s", static_cast<long>(rc), kAlias);
    return rc;
}

// Forgets the handle and the mapping even when the free fails, unlike DetachACT and FreeACT, which
// keep both in that case. After it the next allocation or attachment starts from a null handle.
void release() {
    if (segmentHandle != nullptr) OsFreeNamedSharedMem(&segmentHandle);
    segmentHandle = nullptr;
    mapped = nullptr;
}

// Fills the whole field, so no old bytes stay behind the text, and cuts what does not fit: with a
// width of 9, "ABCDEFGHIJ" becomes "ABCDEFGH" and a zero. The width must be at least 1, because
// width - 1 would wrap at 0.
void copyText(char* out, size_t width, const char* in) {
    std::memset(out, 0, width);
    std::memcpy(out, in, strnlen(in, width - 1));
}

// The trace directory of the inbound programs: the definition's when it has 1
// to 32 characters, else the daemon's log directory; it ends with "/". A
// directory that does not fit the field is left empty (traced) rather than cut
// into another directory's name.
void setTraceDirectory(ACT_HEADER* act, const char* defined) {
    std::string dir = defined;
    if (dir.empty() || dir.size() > 32) {
        const char* logDir = QRXDQueryText(QRXD_QU_LOG_DIRECTORY);
        dir = logDir != nullptr ? logDir : "";
    }
    // The slash is added before the length test, so it counts: a path of exactly
    // kTraceDirectoryRoom characters without a closing slash grows by one and is refused.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (dir.size() > kTraceDirectoryRoom) {
        ACT_FAIL("FillACT", 0, "trace directory %s is longer than %zu characters; no trace directory", dir.c_str(),
                 kTraceDirectoryRoom);
        dir.clear();
    }
    copyText(act->traceDirectory, sizeof act->traceDirectory, dir.c_str());
}

// The last delivered and last confirmed numbers of the ASP's control files,
// where the files exist and are valid.
void takeControlRecords(ACT_ASP_ENTRY* e) {
    // This call and the one at the end form a pair, so a return between them would leave the
    // setting off. A failed read is no error for the table: the number keeps its value and the
    // second file is still tried.
    OZWFileSetOffPleaseLog();
    ctlrec_server* srv = nullptr;
    int32_t rc = InitSrvCtrlRec(e->localAsp, &srv, O_RDWR);
    if (rc == 0) e->lastDelivered = static_cast<uint16_t>(srv->lastDelivered);
    // The close is left out for -8 alone; after other failures it still has to be made.
    if (rc != -8) CloseCtlrecServer();
    ctlrec_requestor* req = nullptr;
    rc = InitReqCtrlRec(e->localAsp, &req, O_RDWR);
    if (rc == 0) e->lastConfirmed = static_cast<uint16_t>(req->lastConfirmed);
    if (rc != -8) CloseCtlrecRequestor();
    OZWFileSetOnPleaseLog();
}

// The node definitions into the ISC section. They are read into memory of
// this process, and only their scrambled form enters the segment.
int32_t fillNodes(ACT_HEADER* act, int32_t count) {
    // One element more than the count, so that data() points to real storage even when no node is
    // defined.
    std::vector<ACT_ISC_ENTRY> nodes(static_cast<size_t>(count > 0 ? count : 0) + 1);
    int32_t sqlcode = 0;
    int32_t rc = GetListofNodes(nodes.data(), &sqlcode);
    // Code 4 is logged at a lower level and the copy goes on, with entries that the vector has set
    // to zero where none were read. Other codes end the fill, after a wipe because some passwords
    // may already have been read.
    if (rc == 4) {
        WritePlogf(4, "FillACT", 8002, 4, "GetListofNodes(), rc=%ld", static_cast<long>(rc));
    } else if (rc != 0) {
        ACT_FAIL("FillACT", rc, "GetListofNodes(), rc=%ld; sqlcode=%ld", static_cast<long>(rc),
                 static_cast<long>(sqlcode));
        explicit_bzero(nodes.data(), nodes.size() * sizeof(ACT_ISC_ENTRY));
        return sqlcode != 0 ? sqlcode : rc;
    }
    for (int32_t i = 0; i < count; ++i) {
        ACT_ISC_ENTRY& from = nodes[static_cast<size_t>(i)];
        ACT_ISC_ENTRY* to = ozwIscAt(act, i);
        char clear[9] = {};
        // The ninth byte of clear stays zero and ends a password that fills all eight bytes. The
        // slot and its state are blanked next, so that the copy into the segment carries no
        // readable password.
        std::memcpy(clear, from.csi[0].password, 8);
        const unsigned char state = from.csi[0].state;
        std::memset(from.csi[0].password, 0, 8);
        from.csi[0].state = OZW_CSI_STATE_NONE;
        std::memcpy(to, &from, sizeof from);
        // The entry must already stand in the table, because the scrambled form is keyed by its
        // place there. Scrambled in the vector and copied afterwards, it could not be decoded by
        // ozwAdec.
        if (state != OZW_CSI_STATE_NONE) ozwAenc(act, to, clear, 1);
        explicit_bzero(clear, sizeof clear);
    }
    explicit_bzero(nodes.data(), nodes.size() * sizeof(ACT_ISC_ENTRY));
    return 0;
}

// Expects a zeroed block of the size that CalculateSizeofACT gave. The order matters: ozwAspAt
// needs aspOffset, the ISC section starts where the ASP entries end, and ozwIscAt needs iscOffset.
// RDX_SQL_NOT_FOUND as the result makes CreateACT answer 4 in place of 8.
int32_t fillACT(ACT_HEADER* act) {
    s_localdef def{};
    int32_t rc = GetLocalDef(&def);
    // A missing local definition is no failure: the table is built with the node name "empty" and
    // both intervals at 600.
    if (rc == RDX_SQL_NOT_FOUND) {
        def = s_localdef{};
        std::strcpy(def.nodeName, "empty");
        def.sleepInterval = 600;
        def.retryInterval = 600;
    } else if (rc != 0) {
        ACT_FAIL("FillACT", rc, "GetLocalDef(), rc=%ld", static_cast<long>(rc));
        return rc;
    }
    act->createTime = static_cast<uint32_t>(std::time(nullptr));
    copyText(act->localNode, sizeof act->localNode, def.nodeName);
    setTraceDirectory(act, def.traceDirectory);
    copyText(act->msgAccessList, sizeof act->msgAccessList, def.msgAccessList);
    copyText(act->cmdAccessList, sizeof act->cmdAccessList, def.cmdAccessList);
    act->tpiTraceLevel = def.tpiTraceLevel;
    act->tciTraceLevel = def.tciTraceLevel;
    act->sleepInterval = static_cast<uint16_t>(def.sleepInterval);
    act->retryInterval = static_cast<uint16_t>(def.retryInterval);
    act->tpiTraceIndex = 0;
    act->tciTraceIndex = 0;

    act->aspOffset = OZW_ACT_HEADER_SIZE;
    if ((rc = GetListofASPs(reinterpret_cast<char*>(act) + act->aspOffset)) != 0) {
        ACT_FAIL("FillACT", rc, "GetListofASPs(), rc=%ld", static_cast<long>(rc));
        return rc;
    }
    int32_t asps = 0;
    if ((rc = CountASPDefs(&asps)) != 0) {
        ACT_FAIL("FillACT", rc, "CountASPDefs(), rc=%ld", static_cast<long>(rc));
        return rc;
    }
    act->aspCount = static_cast<uint16_t>(asps);
    for (int i = 0; i < asps; ++i) takeControlRecords(ozwAspAt(act, i));

    // With three ASPs the ISC section begins three entry sizes behind the header, directly after
    // the last ASP entry.
    act->iscOffset = OZW_ACT_HEADER_SIZE + OZW_ACT_ENTRY_SIZE * static_cast<uint32_t>(asps);
    int32_t nodes = 0;
    if ((rc = CountNodeDefs(&nodes)) != 0) {
        ACT_FAIL("FillACT", rc, "CountNodeDefs(), rc=%ld", static_cast<long>(rc));
        return rc;
    }
    if ((rc = fillNodes(act, nodes)) != 0) return rc;
    act->iscCount = static_cast<uint16_t>(nodes);
    // A customization without any host link definitions yet gives the no-row
    // code: the daemon retries until an ASP or a node is defined.
    if (asps == 0 && nodes == 0) return RDX_SQL_NOT_FOUND;

    for (int i = 0; i < asps; ++i) {
        const char* asp = ozwAspAt(act, i)->localAsp;
        rc = CreateCtlfileSema(asp);
        // Codes up to 4 are tolerated, and the second call then replaces the first code. A 4
        // followed by a 0 leaves no message; an 8 from the first call skips the second, is logged
        // and ends the fill.
        if (rc <= 4) rc = CreateRunInvSema(asp);
        if (rc != 0) ACT_FAIL("CreateSemasForZlinkSenderProcess", rc, "Create.....Sema(), rc=%ld, lASP=%s",
                              static_cast<long>(rc), asp);
        if (rc > 4) return rc;
    }
    return 0;
}

// Byte 458 of every ASP entry: 1 when one of its send queues holds messages.
void markWaitingMessages(ACT_HEADER* act) {
    // The list is fetched once and then searched for each named send queue. A failure is logged
    // but does not fail CreateACT; entries not reached keep their value. The list is given back on
    // each way out.
    _QINFO* list = nullptr;
    int32_t rc = QMGTQueryMessageInQueue(&list);
    if (rc != 0) {
        ACT_FAIL("CreateACT", rc, "QMGTQueryMessageInQueue(), rc=%ld", static_cast<long>(rc));
        QMGTFreeQueueInfoList(list);
        return;
    }
    for (int i = 0; i < act->aspCount; ++i) {
        ACT_ASP_ENTRY* e = ozwAspAt(act, i);
        unsigned char waiting = 0;
        for (const auto& queue : e->sendQueue) {
            if (queue[0] == '\0') continue;
            // Starts as "absent", so a queue counts as waiting only when the check itself sets 0.
            int16_t absent = 1;
            rc = QMGTCheckMessageInQueue(list, queue, &absent);
            if (rc != 0) {
                ACT_FAIL("CreateACT", rc, "QMGTCheckMessageInQueue(), rc=%ld, QueueName=%s", static_cast<long>(rc),
                         queue);
                ACT_FAIL("CreateACT", rc, "QMGTCheckMessageInQueue(), rc=%ld", static_cast<long>(rc));
                QMGTFreeQueueInfoList(list);
                return;
            }
            if (absent == 0) waiting = 1;
        }
        e->newMessage = waiting;
    }
    QMGTFreeQueueInfoList(list);
}

// Saves the local definition, the ASPs and the nodes as one unit of work: the first real error
// stops the loops through their rc == 0 condition, and the rollback then takes back the rows
// already written.
int32_t saveActStatusToDB(ACT_HEADER* act) {
    int32_t rc = start_using_db(kDatabase);
    if (rc != 0) {
        ACT_FAIL("SaveActStatusToDB", rc, "start_using_db(), rc=%ld", static_cast<long>(rc));
        return rc;
    }
    s_localdef def{};
    copyText(def.nodeName, sizeof def.nodeName, act->localNode);
    copyText(def.traceDirectory, sizeof def.traceDirectory, act->traceDirectory);
    copyText(def.msgAccessList, sizeof def.msgAccessList, act->msgAccessList);
    copyText(def.cmdAccessList, sizeof def.cmdAccessList, act->cmdAccessList);
    def.tpiTraceLevel = act->tpiTraceLevel;
    def.tciTraceLevel = act->tciTraceLevel;
    def.sleepInterval = act->sleepInterval;
    def.retryInterval = act->retryInterval;
    // A node without a definition of its own ("empty") has no row to update.
    rc = SaveInboundTrace(&def);
    if (rc == RDX_SQL_NOT_FOUND) rc = 0;
    if (rc != 0) ACT_FAIL("SaveActStatusToDB", rc, "SaveInboundTrace(), rc=%ld", static_cast<long>(rc));
    for (int i = 0; rc == 0 && i < act->aspCount; ++i) {
        rc = SaveASPStatus(ozwAspAt(act, i));
        if (rc == RDX_SQL_NOT_FOUND) rc = 0;  // removed from the customization meanwhile
        if (rc != 0) ACT_FAIL("SaveActStatusToDB", rc, "SaveAspStatusToDB(), rc=%ld", static_cast<long>(rc));
    }
    for (int i = 0; rc == 0 && i < act->iscCount; ++i) {
        rc = SaveNodeStatus(ozwIscAt(act, i));
        if (rc == RDX_SQL_NOT_FOUND) rc = 0;
        if (rc != 0) ACT_FAIL("SaveActStatusToDB", rc, "SaveNodeStatus(), rc=%ld", static_cast<long>(rc));
    }
    if (rc == 0) rc = commit_db();
    else rollback_db();
    stop_using_db(kDatabase);
    return rc;
}

void eventLog(const char* text) {
    QRXEventLog log;
    if (log.elfInit("ZIBOL Link CSC") != 0) {
        std::fputs("\nHLTCIN Initializing the EventLog failed.\n", stdout);
        return;
    }
    log.elfEvent(QRX_EVT_ERROR, text);
}

}  // namespace

// The table holds offsets and not addresses, so it can be read wherever a process has it mapped.
// The step is OZW_ACT_ENTRY_SIZE, not the size of the structure. The index is not checked; it must
// be below aspCount.
ACT_ASP_ENTRY* ozwAspAt(ACT_HEADER* act, int index) {
    return reinterpret_cast<ACT_ASP_ENTRY*>(reinterpret_cast<char*>(act) + act->aspOffset +
                                            OZW_ACT_ENTRY_SIZE * static_cast<uint32_t>(index));
}

ACT_ISC_ENTRY* ozwIscAt(ACT_HEADER* act, int index) {
    return reinterpret_cast<ACT_ISC_ENTRY*>(reinterpret_cast<char*>(act) + act->iscOffset +
                                            OZW_ACT_ENTRY_SIZE * static_cast<uint32_t>(index));
}

// Stores the caller's own process id, so the sending process has to make this call itself. Marking
// inactive clears both fields without comparing the id.
void ozwMarkSending(ACT_ASP_ENTRY* asp, bool active) {
    asp->sendPid = active ? static_cast<uint32_t>(getpid()) : 0;
    asp->sendActive = active ? 1 : 0;
}

void ozwMarkReceiving(ACT_ASP_ENTRY* asp, bool active) {
    asp->recvPid = active ? static_cast<uint32_t>(getpid()) : 0;
    asp->recvActive = active ? 1 : 0;
}

// Returns 0 with the table, 4 when fillACT reports RDX_SQL_NOT_FOUND, and 8 for other failures; a
// failed name lookup passes on the daemon's code. *act stays null unless the result is 0.
int32_t CreateACT(ACT_HEADER** act) {
    *act = nullptr;
    int32_t rc = resolveName("CreateACT", 3);
    if (rc != 0) return rc;
    if ((rc = start_using_db(kDatabase)) != 0) {
        ACT_FAIL("CreateACT", rc, "start_using_db(), rc=%ld", static_cast<long>(rc));
        return 8;
    }
    int32_t result = 8;
    int32_t sqlcode = 0;
    const int32_t size = CalculateSizeofACT(&sqlcode);
    void* address = nullptr;
    if (size < 0) {
        ACT_FAIL("CreateACT", sqlcode, "CalculateSizeofACT(), rc=%ld", static_cast<long>(sqlcode));
    } else {
        // The ACT holds the partners' hosts, access lists and conversation
        // passwords: only the services' account and group may map it (the
        // operator programs that read it are installed setgid to that group).
        int arc = OsAllocNamedSharedMem(segmentName, &address, size, &segmentHandle, kServicesOnly);
        if (arc != 0) {
            const int reason = OsNamedSharedMemLastError();
            ACT_FAIL("CreateACT", arc, "OsAllocNamedSharedMem(), rc=%ld, reason=%ld; Path=%s", static_cast<long>(arc),
                     static_cast<long>(reason), segmentName);
            // For this one reason the handle is dropped and the allocation tried once more; a
            // second failure is final.
            if (reason == 503) {
                release();
                arc = OsAllocNamedSharedMem(segmentName, &address, size, &segmentHandle, kServicesOnly);
                if (arc != 0)
                    ACT_FAIL("CreateACT", arc, "OsAllocNamedSharedMem(), rc=%ld, reason=%ld; Path=%s",
                             static_cast<long>(arc), static_cast<long>(OsNamedSharedMemLastError()), segmentName);
            }
        }
        if (arc == 0) {
            auto* header = static_cast<ACT_HEADER*>(address);
            std::memset(header, 0, static_cast<size_t>(size));
            rc = fillACT(header);
            if (rc == 0) {
                mapped = header;
                result = 0;
            } else {
                result = rc == RDX_SQL_NOT_FOUND ? 4 : 8;
                ACT_FAIL("CreateACT", result, "FillACT(), rc=%ld", static_cast<long>(rc));
                // The half-filled table must not stay behind: the name is cleared at the daemon
                // and the segment released, so that a later call starts afresh.
                QRXDClearResource(kAlias, "");
                release();
            }
        }
    }
    stop_using_db(kDatabase);
    if (result == 0) {
        markWaitingMessages(mapped);
        *act = mapped;
    }
    QRXDSendReady();
    return result;
}

// Returns 0 with the table, 4 when the segment's name field does not hold the eye catcher, and 8
// when it cannot be resolved, mapped or proved. The mapping is remembered only after these checks,
// and later calls in the process reuse it.
int32_t AttachACT(ACT_HEADER** act) {
    *act = nullptr;
    if (mapped != nullptr) {
        if (std::strcmp(mapped->name, kEyeCatcher) == 0) {
            *act = mapped;
            return 0;
        }
        // The remembered table has lost its eye catcher, as after FreeACT in another process. It
        // is dropped, and the name is resolved again to find a successor.
        release();
    }
    if (resolveName("AttachACT", 0) != 0) return 8;
    void* address = nullptr;
    if (OsGetNamedSharedMem(segmentName, &address, &segmentHandle) != 0) {
        const int reason = OsNamedSharedMemLastError();
        ACT_FAIL("AttachACT", 8, "OsGetNamedSharedMem(), rc=%ld, reason=%ld; Name=%s", -1L, static_cast<long>(reason),
                 segmentName);
        segmentHandle = nullptr;
        return 8;
    }
    // Only the host link daemon's: a segment that another account made under
    // its name is no partner's configuration.
    if (QRXOSProveOwner(static_cast<uid_t>(OsNamedSharedMemOwner(segmentHandle)), segmentName) != 0) {
        OsFreeNamedSharedMem(&segmentHandle);
        segmentHandle = nullptr;
        return 8;
    }
    auto* header = static_cast<ACT_HEADER*>(address);
    if (std::strncmp(header->name, kEyeCatcher, sizeof header->name) != 0) {
        OsFreeNamedSharedMem(&segmentHandle);
        segmentHandle = nullptr;
        return 4;
    }
    mapped = header;
    *act = header;
    return 0;
}

// Works on the process's one segment and ignores its argument. Without a segment it returns 0, so
// a second call does no harm. Pointers to entries are invalid afterwards.
int32_t DetachACT(ACT_HEADER*) {
    if (segmentHandle == nullptr) return 0;
    int rc = OsFreeNamedSharedMem(&segmentHandle);
    if (rc != 0) {
        ACT_FAIL("DetachACT", 8, "OsFreeNamedSharedMem(), rc=%ld, reason=%ld", static_cast<long>(rc),
                 static_cast<long>(OsNamedSharedMemLastError()));
        return 8;
    }
    segmentHandle = nullptr;
    mapped = nullptr;
    return 0;
}

// The status is saved first, while the table is still mapped. A failed save is logged and the
// release goes on, so the return code speaks of the release alone.
int32_t FreeACT(ACT_HEADER* act) {
    if (segmentHandle == nullptr || act == nullptr) {
        ACT_FAIL("FreeACT", 8, "%s", "Error: ACT is not loaded");
        return 8;
    }
    int32_t rc = saveActStatusToDB(act);
    if (rc != 0) ACT_FAIL("FreeACT", rc, "SaveActStatusToDB(), rc=%ld", static_cast<long>(rc));
    // Has to come before the free, which ends this process's access to the table.
    act->name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(act->name[0])));
    rc = OsFreeNamedSharedMem(&segmentHandle);
    if (rc != 0) {
        ACT_FAIL("FreeACT", 8, "OsFreeNamedSharedMem(), rc=%ld, reason=%ld; Name=%s", static_cast<long>(rc),
                 static_cast<long>(OsNamedSharedMemLastError()), segmentName);
        return 8;
    }
    segmentHandle = nullptr;
    mapped = nullptr;
    return 0;
}

// Opens the daemon interface, signs on and attaches, in that order. These failures also go to the
// event log. When the open or the signon fails, *act is not written, so the caller must look at
// the return code first.
int32_t ozwAact(ACT_HEADER** act, const char* processName) {
    char text[200];
    unsigned short rc = QRXDOpen();
    if (rc != 0) {
        std::snprintf(text, sizeof text, "ZIBOL Link ozwAact(): QRXDOpen() returned %d", rc);
        eventLog(text);
        return rc;
    }
    rc = QRXDSignon(processName);
    if (rc != 0) {
        std::snprintf(text, sizeof text, "ZIBOL Link ozwAact(): QRXDSignon() returned %d. Process name is %s", rc,
                      processName);
        eventLog(text);
        return rc;
    }
    int32_t arc = AttachACT(act);
    if (arc != 0) {
        std::snprintf(text, sizeof text, "ZIBOL Link ozwAact(): AttachACT() returned %d.", static_cast<int>(arc));
        eventLog(text);
    }
    return arc;
}

// After a failed AttachACT the pointer is null: the detach is skipped, but the signon made by
// ozwAact is still undone.
int32_t ozwDact(ACT_HEADER* act) {
    if (act != nullptr) DetachACT(act);
    return QRXDSignoff();
}

// Returns the first match or null. The entry lies in the shared segment itself, so changes made
// through the pointer reach the other processes, and it ends with the mapping.
ACT_ASP_ENTRY* ozwlae(const char* asp, ACT_HEADER* act) {
    if (act == nullptr || asp == nullptr) return nullptr;
    for (int i = 0; i < act->aspCount; ++i) {
        ACT_ASP_ENTRY* e = ozwAspAt(act, i);
        if (std::strncmp(e->localAsp, asp, sizeof e->localAsp) == 0) return e;
    }
    return nullptr;
}

ACT_ISC_ENTRY* ozwlce(const char* node, ACT_HEADER* act) {
    if (act == nullptr || node == nullptr) return nullptr;
    for (int i = 0; i < act->iscCount; ++i) {
        ACT_ISC_ENTRY* e = ozwIscAt(act, i);
        if (std::strncmp(e->partnerNode, node, sizeof e->partnerNode) == 0) return e;
    }
    return nullptr;
}

// Sets RDXINSTANCE first, because OzwRestoreIscCsi opens the database right away.
int32_t SaveCSI(ACT_HEADER* act, ACT_ISC_ENTRY* isc) {
    const char* instance = QRXDQueryText(QRXD_QU_DB_INSTANCE);
    if (instance == nullptr || setenv("RDXINSTANCE", instance, 1) != 0) {
        ACT_FAIL("SaveCSI", 8, "%s", "QRXDQuery(6) gave no database instance");
        return 8;
    }
    return OzwRestoreIscCsi(act, isc) == 0 ? 0 : 8;
}

int32_t OzwRestoreIscCsi(ACT_HEADER* act, ACT_ISC_ENTRY* isc) {
    // The ACT form is keyed by the entry's place in the table: decode it in
    // place (the slot is left as it was) and work on a copy.
    char clear[9] = {};
    if (isc->csi[0].state == OZW_CSI_STATE_SCRAMBLED) {
        // The slot is put back after decoding, so the shared table keeps its scrambled password.
        const ACT_CSI_SLOT saved = isc->csi[0];
        ozwAdec(act, isc, clear, 1);
        isc->csi[0] = saved;
    }
    ACT_ISC_ENTRY work;
    std::memcpy(&work, isc, sizeof work);
    std::memset(work.csi[0].password, 0, 8);
    std::memcpy(work.csi[0].password, clear, strnlen(clear, 8));
    // Without a password the method is set to 0 too; this also covers a slot that was not in the
    // scrambled state.
    if (clear[0] == '\0') work.pwMethod = 0;
    explicit_bzero(clear, sizeof clear);

    int32_t rc = start_using_db(kDatabase);
    if (rc != 0) {
        ACT_FAIL("OzwRestoreIscCsi", rc, "start_using_db(), rc=%ld", static_cast<long>(rc));
        explicit_bzero(&work, sizeof work);
        return 8;
    }
    rc = UpdateNodeDefForCsi(&work);
    // Wiped before the result is looked at, so the readable password is gone on both paths.
    explicit_bzero(&work, sizeof work);
    if (rc != 0) {
        ACT_FAIL("OzwRestoreIscCsi", rc, "UpdateNodeDefForCsi(), rc=%ld", static_cast<long>(rc));
        rollback_db();
        stop_using_db(kDatabase);
        return 8;
    }
    if (commit_db() != 0) {
        rollback_db();
        rc = 8;
    }
    stop_using_db(kDatabase);
    return rc == 0 ? 0 : 8;
}
