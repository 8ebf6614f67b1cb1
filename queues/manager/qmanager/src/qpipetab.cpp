// The pipetable: taking, finding, pausing and freeing the entries of the
// attached requesters in the shared segment "Q_Shrseg_Tab", each operation
// under the lock "Q_Sem_Shared_Tab", and the process-local ids by which an
// entry names the attaching process's pipe and pipe semaphore (an entry has
// 32 bits for each; a pointer does not fit).
#include "qmanager/qpipetab.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "osfacet/signals.h"
#include "qintern.h"
#include "qmanager/qchecks.h"

namespace {

using qmanager::kModuleTable;

constexpr const char* kLockAlias = "Q_Sem_Shared_Tab";
constexpr const char* kTableAlias = "Q_Shrseg_Tab";
constexpr long kLockWait = 45000;

// The registered objects of this process; an id is its slot + 1.
std::mutex handlesMutex;
std::vector<void*> handles;

// The pipetable's lock, opened once per process and kept, as the segment's
// record is (q_get_shrseg): a request then goes down its pipe without asking
// the daemon for the lock's name and without opening its object file.
std::mutex keptLockMutex;
void* keptLock = nullptr;

int openKeptLock(void** handle) {
    std::lock_guard<std::mutex> guard(keptLockMutex);
    if (keptLock == nullptr) {
        if (int rc = q_open_sem(&keptLock, kLockAlias); rc != 0) {
            keptLock = nullptr;
            return rc;
        }
    }
    *handle = keptLock;
    return 0;
}

bool isKeptLock(void* handle) {
    std::lock_guard<std::mutex> guard(keptLockMutex);
    return handle == keptLock;
}

// The requester's name as an entry holds it: at most 8 characters, zero-padded
// over the whole field, so that names compare with their terminator.
void entryName(const char* requester, char (&name)[10]) {
    std::memset(name, 0, sizeof name);
    if (requester != nullptr) std::memcpy(name, requester, strnlen(requester, 8));
}

// The entry's name equals name, its terminator included ("AB" is not "ABC").
bool sameName(const _pipe_tab_elt& e, const char (&name)[10]) {
    const size_t n = strnlen(name, sizeof name);
    return strnlen(e.requester, sizeof e.requester) == n && std::memcmp(e.requester, name, n) == 0;
}

// Runs work on the locked table: work's result, or fallback when the table
// cannot be locked and mapped.
template <typename Work>
auto underLock(const char* function, decltype(std::declval<Work>()(nullptr)) fallback, Work work) {
    _pipe_tab_elt* table = nullptr;
    void* lock = nullptr;
    if (q_lock_and_get_pipetable(&table, &lock) != 0) {
        q_unlock_pipetable(&lock);
        QMGT_TRACE(QMGT_RC_SEVERE, 0, kModuleTable, function, "q_lock_and_get_pipetable", "unable to access pipetable");
        return fallback;
    }
    auto result = work(table);
    q_unlock_pipetable(&lock);
    return result;
}

}  // namespace

uint32_t q_handle_id(void* object) {
    if (object == nullptr) return 0;
    std::lock_guard<std::mutex> guard(handlesMutex);
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] == nullptr) {
            handles[i] = object;
            return static_cast<uint32_t>(i + 1);
        }
    }
    try {
        handles.push_back(object);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<uint32_t>(handles.size());
}

void* q_handle_of(uint32_t id) {
    std::lock_guard<std::mutex> guard(handlesMutex);
    return id == 0 || id > handles.size() ? nullptr : handles[id - 1];
}

void q_forget_handle(uint32_t id) {
    std::lock_guard<std::mutex> guard(handlesMutex);
    if (id != 0 && id <= handles.size()) handles[id - 1] = nullptr;
}

int q_lock_and_get_pipetable(_pipe_tab_elt** table, void** lock) {
    QRXFuncTrace trace(qmanager::kComponent, "q_lock_and_get_pipetable", __FILE__, __LINE__);
    *table = nullptr;
    *lock = nullptr;
    void* handle = nullptr;
    if (int rc = openKeptLock(&handle); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_lock_and_get_pipetable", "q_open_sem",
                   "pipetable lock sem not opened");
        return QMGT_RC_SEVERE;
    }
    if (int rc = q_sem_request(handle, kLockWait); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_lock_and_get_pipetable", "q_sem_request",
                   "pipetable lock sem not requested");
        return QMGT_RC_SEVERE;
    }
    *lock = handle;
    QRX_Q_HSHM h{};
    if (int rc = q_get_shrseg(kTableAlias, &h); rc != 0 || h.address == nullptr) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_lock_and_get_pipetable", "q_get_shrseg",
                   "pipetable shr mem error");
        return QMGT_RC_SEVERE;
    }
    *table = static_cast<_pipe_tab_elt*>(h.address);
    return 0;
}

int q_unlock_pipetable(void** lock) {
    if (lock == nullptr || *lock == nullptr) return 0;
    int result = 0;
    if (int rc = q_clear_sem(*lock); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_unlock_pipetable", "q_clear_sem",
                   "pipetable lock sem not cleared");
        result = QMGT_RC_SEVERE;
    }
    if (isKeptLock(*lock)) {
        // Kept for the process: "closing" it leaves it open.
    } else if (int rc = q_sem_close(lock); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleTable, "q_unlock_pipetable", "q_sem_close",
                   "pipetable lock sem not closed");
        result = QMGT_RC_SEVERE;
    }
    *lock = nullptr;
    return result;
}

void q_forget_pipetable_lock() {
    std::lock_guard<std::mutex> guard(keptLockMutex);
    if (keptLock != nullptr) q_sem_close(&keptLock);
    keptLock = nullptr;
}

bool q_process_gone(int32_t pid) {
    if (pid <= 0 || localSignals == nullptr) return false;
    return localSignals->kill(pid, QRX_SIG_ALIVE) != 0 && localSignals->getLastError() == QRX_OS_PRC_GONE;
}

int q_add_pipetable_entry(QMGTCA* ca, long* index, int* paused, long* size, void** pipe_sem, char* appendix,
                          char* pipeName, char* semName, QRXDOSMessageQueue** pipe) {
    QRXFuncTrace trace(qmanager::kComponent, "q_add_pipetable_entry", __FILE__, __LINE__);
    constexpr const char* kFunction = "q_add_pipetable_entry";
    *paused = 0;
    *index = QMGT_PIPETABLE_ENTRIES;
    *pipe_sem = nullptr;
    *pipe = nullptr;
    char name[10];
    entryName(ca->requester, name);

    return underLock(kFunction, static_cast<int>(QMGT_RC_SEVERE), [&](_pipe_tab_elt* table) {
        int result = -1;
        // A used entry of that name: resumed when paused, refused when attached.
        for (long i = 0; i < QMGT_PIPETABLE_ENTRIES && result < 0; ++i) {
            _pipe_tab_elt& e = table[i];
            if (e.state == QMGT_PIPE_FREE || !sameName(e, name)) continue;
            // A requester killed while it attached, before any processor was
            // started for it, leaves an entry that nobody would ever free: the
            // name could never attach again. Once a processor of it has ended
            // too, the entry is free (a living processor frees it itself).
            if (e.state == QMGT_PIPE_ATTACHED && q_process_gone(e.client_pid) &&
                (e.processor_pid <= 0 || q_process_gone(e.processor_pid))) {
                QMGT_TRACE_AT(2, 0, 0, kModuleTable, kFunction, "",
                              "pipetable entry %ld for %s freed: its requester (%ld) has ended", i, name,
                              static_cast<long>(e.client_pid));
                std::memset(&e, 0, sizeof e);
                continue;
            }
            if (e.state == QMGT_PIPE_PAUSED) {
                e.state = QMGT_PIPE_ATTACHED;
                *size = e.size;
                // The pipe and semaphore of the paused attach are gone; their
                // ids may name objects given out since: the resume makes new ones.
                e.pipe = 0;
                e.pipe_sem = 0;
                *index = i;
                *paused = 1;
                std::snprintf(appendix, 4, "%03ld", i + 1);
                result = 0;
            } else {
                fill_if_error(QMGT_RC_SEVERE, QMGT_RS_ENTRY_EXISTS, 0, 0, 0, kModuleTable, kFunction,
                              "pipetable entry already exists", ca, __FILE__, __LINE__);
                QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_ENTRY_EXISTS, kModuleTable, kFunction, "",
                           "pipetable entry already exists (%ld, %s)", i, name);
                result = QMGT_RC_SEVERE;
            }
        }

        // Otherwise the first free entry whose names, semaphore and pipe can be
        // had: those of an entry that a living process of an ended server's
        // table still holds are passed over.
        long failedAt = -1;
        bool refused = false;
        for (long i = 0; i < QMGT_PIPETABLE_ENTRIES && result < 0; ++i) {
            _pipe_tab_elt& e = table[i];
            if (e.state != QMGT_PIPE_FREE) continue;
            const int number = static_cast<int>(i + 1);
            if (q_gen_pipe_name(number, appendix, pipeName, semName) != 0) {
                // Only a name another living process holds is the entry's own
                // matter; any other refusal of the daemon (the process is not
                // signed on, or no daemon answers) holds for every entry alike,
                // so the attach ends at the first with the daemon's reason.
                if (qrxdapi_reason != QRXD_RC_NAME_REGISTERED) {
                    fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, qrxdapi_reason, 0, 0, kModuleTable, kFunction,
                                  "the daemon gives this process no names: sign on again", ca, __FILE__, __LINE__);
                    refused = true;
                    result = QMGT_RC_ERROR;
                    break;
                }
                QMGT_TRACE(QMGT_RC_ERROR, 0, kModuleTable, kFunction, "q_gen_pipe_name",
                           "could not generate names for pipe/sem: %ld", static_cast<long>(number));
                if (failedAt < 0) failedAt = i;
                continue;
            }
            void* sem = nullptr;
            if (q_init_pipe_sem(semName, &sem) != 0) {
                QMGT_TRACE(QMGT_RC_ERROR, 0, kModuleTable, kFunction, "q_init_pipe_sem",
                           "could not init the pipe sem: %s", semName);
                if (failedAt < 0) failedAt = i;
                continue;
            }
            auto* queue = new (std::nothrow) QRXDOSMessageQueue();
            long created =
                queue == nullptr ? static_cast<long>(QMGT_AREA_ALLOC_FAILED) : q_create_pipe(pipeName, queue);
            uint32_t pipeId = created == 0 ? q_handle_id(queue) : 0;
            uint32_t semId = pipeId != 0 ? q_handle_id(sem) : 0;
            if (semId == 0) {
                QMGT_TRACE_AT(qmanager::traceLevelOf(QMGT_RC_WARNING), QMGT_RC_WARNING, created, kModuleTable,
                              kFunction, "q_create_pipe",
                              "could not create the pipe: %s, trying next free pipe table slot", pipeName);
                q_forget_handle(pipeId);
                q_clear_sem(sem);
                q_sem_close(&sem);
                if (created == 0) q_close_pipe(queue);
                delete queue;
                QRXDClearResource("Q_Pipe_Memory", appendix);
                QRXDClearResource("Q_Sem_Pipe", appendix);
                continue;
            }
            e.state = QMGT_PIPE_ATTACHED;
            std::memcpy(e.requester, name, sizeof name);
            e.client_pid = static_cast<int32_t>(getpid());
            e.processor_pid = 0;
            e.size = static_cast<uint16_t>(*size);
            e.reserved = 0;
            e.pipe = pipeId;
            e.pipe_sem = semId;
            *index = i;
            *pipe = queue;
            *pipe_sem = sem;
            QMGT_TRACE_AT(4, 0, 0, kModuleTable, kFunction, "", "created pipetable entry %ld for %s (%ld), size: %ld",
                          i, name, static_cast<long>(ca->pid), *size);
            result = 0;
        }

        if (result < 0 && failedAt >= 0) result = QMGT_RC_ERROR;
        if (result == QMGT_RC_ERROR && !refused) {
            QMGT_TRACE(QMGT_RC_ERROR, 0, kModuleTable, kFunction, "",
                       "error checking resources for pipe table entry %ld", failedAt);
        } else if (result < 0) {
            fill_if_error(QMGT_RC_SEVERE, QMGT_RS_MAX_PIPES, 0, 0, 0, kModuleTable, kFunction,
                          "max number of pipes reached", ca, __FILE__, __LINE__);
            QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_MAX_PIPES, kModuleTable, kFunction, "",
                       "max number of pipes reached (i=%ld)", static_cast<long>(QMGT_PIPETABLE_ENTRIES));
            result = QMGT_RC_SEVERE;
        }
        return result;
    });
}

int q_search_pipe(const char* requester, long* index, _pipe_tab_elt* entry) {
    QRXFuncTrace trace(qmanager::kComponent, "q_search_pipe", __FILE__, __LINE__);
    char name[10];
    entryName(requester, name);
    // Read under the lock, so that no entry is seen half written.
    int rc = underLock("q_search_pipe", QMGT_RC_SEVERE, [&](_pipe_tab_elt* table) {
        for (long i = 0; i < QMGT_PIPETABLE_ENTRIES; ++i) {
            if (!sameName(table[i], name)) continue;
            *entry = table[i];
            *index = i;
            return 0;
        }
        return static_cast<int>(QMGT_RC_ERROR);
    });
    if (rc == QMGT_RC_ERROR)
        QMGT_TRACE(QMGT_RC_ERROR, QMGT_RS_NO_PIPE, kModuleTable, "q_search_pipe", "",
                   "no pipe for the given requester %s", name);
    return rc;
}

long q_delete_pipetable_entry(const char* requester, long index) {
    QRXFuncTrace trace(qmanager::kComponent, "q_delete_pipetable_entry", __FILE__, __LINE__);
    char name[10];
    entryName(requester, name);
    long found = -1;
    if (index < QMGT_PIPETABLE_ENTRIES) {
        found = underLock("q_delete_pipetable_entry", -1L, [&](_pipe_tab_elt* table) {
            for (long i = index < 0 ? 0 : index; i < QMGT_PIPETABLE_ENTRIES; ++i) {
                _pipe_tab_elt& e = table[i];
                if (e.state == QMGT_PIPE_FREE || !sameName(e, name)) continue;
                QMGT_TRACE_AT(4, 0, 0, kModuleTable, "q_delete_pipetable_entry", "",
                              "deleting pipetable entry %ld for %s (%ld), size: %ld", i, name,
                              static_cast<long>(e.client_pid), static_cast<long>(e.size));
                std::memset(&e, 0, sizeof e);
                return i;
            }
            return -1L;
        });
    }
    if (found < 0)
        QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_ENTRY_NOT_FOUND, kModuleTable, "q_delete_pipetable_entry", "",
                   "pipetable entry for %s not found", name);
    return found;
}

int q_pause_pipetable_entry(long index) {
    if (index < 0 || index >= QMGT_PIPETABLE_ENTRIES) return QMGT_RC_SEVERE;
    return underLock("q_pause_pipetable_entry", static_cast<int>(QMGT_RC_SEVERE), [&](_pipe_tab_elt* table) {
        // The requester has closed its pipe and pipe semaphore and freed their
        // ids, which a later attach may be given: a paused entry holds none.
        table[index].state = QMGT_PIPE_PAUSED;
        table[index].pipe = 0;
        table[index].pipe_sem = 0;
        return 0;
    });
}

int q_delete_pipetable() {
    return underLock("q_delete_pipetable", static_cast<int>(QMGT_RC_SEVERE), [](_pipe_tab_elt* table) {
        std::memset(table, 0, QMGT_PIPETABLE_SIZE);
        return 0;
    });
}

int q_empty_table(_table_req* rows) { return q_list_table(rows, QMGT_TABLE_REQ_ROWS); }

int q_list_table(_table_req* rows, int capacity) {
    QRXFuncTrace trace(qmanager::kComponent, "q_empty_table", __FILE__, __LINE__);
    return underLock("q_empty_table", -1, [&](_pipe_tab_elt* table) {
        int n = 0;
        for (long i = 0; i < QMGT_PIPETABLE_ENTRIES && n < capacity; ++i) {
            const _pipe_tab_elt& e = table[i];
            if (e.state != QMGT_PIPE_ATTACHED && e.state != QMGT_PIPE_PAUSED) continue;
            _table_req& r = rows[n++];
            std::memset(&r, 0, sizeof r);
            std::memcpy(r.requester, e.requester, strnlen(e.requester, sizeof e.requester - 1));
            r.processor_pid = e.processor_pid;
            r.state = e.state;
            r.index = static_cast<uint16_t>(i);
        }
        return n;
    });
}
