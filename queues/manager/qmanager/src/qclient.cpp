// The queue client API: attach (pipetable entry, pipe and pipe semaphore, the
// attach command to the supervisor and the handshake with the request
// processor it starts), the requests over the requester's pipe, detach and
// terminate. Each call writes its time to the program trace at level 2 and its
// outcome to the queue trace.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "fnctrace/fnctrace.h"
#include "osfacet/serverproof.h"
#include "osfacet/signals.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmanager.h"
#include "qmanager/qpipetab.h"

namespace {

using qmanager::kComponent;
using qmanager::kModuleChecks;

constexpr const char* kSupervisorQueue = "Q_Name";
constexpr const char* kRequestBlock = "Q_Sem_Req_Block";
constexpr long kRequestBlockWait = 90000;
constexpr int kAttachRounds = 80;
constexpr long kAttachRoundWait = 90000;
constexpr long kPipeSemWait = 45000;
constexpr long kDetachWait = 180000;
constexpr long kShutdownWait = 180000;
constexpr long kReplyPoll = 1000;  // between two tests that the request processor lives
constexpr int kStartPolls = 30;    // a just spawned processor may take this long to make its alive mark

// The round of the attach wait; QRX_QMGT_ATTACH_ROUND_MS shortens it for tests.
long attachRoundWait() {
    return SettingMs("QRX_QMGT_ATTACH_ROUND_MS", 1, kAttachRoundWait, kAttachRoundWait);
}

class Stopwatch {
public:
    long ms() const {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void error(uint16_t rc, int32_t reason, int32_t code, const char* function, const std::string& text, QMGTCA* ca,
           int line) {
    fill_if_error(rc, reason, code, 0, 0, kModuleChecks, function, text.c_str(), ca, __FILE__, line);
}

// The end of every call: a result above 0 goes into a still empty rc.
int32_t finish(int32_t result, QMGTCA* ca) {
    if (ca != nullptr && result > 0 && ca->rc == 0) ca->rc = result;
    return result;
}

bool emptyName(const QMGTCA& ca) { return ca.requester[0] == '\0'; }

// True unless the process is known to be gone (its alive semaphore is absent).
// A pid of 0 or less names no process: nothing there will ever answer.
bool lives(int32_t pid) {
    if (pid <= 0) return false;
    if (localSignals == nullptr) return true;
    return localSignals->kill(pid, QRX_SIG_ALIVE) == 0;
}

// Reads the reply of type 8 from the pipe. The pipe belongs to this process,
// so an ended request processor is not reported by the queue: between waits
// the processor of entry index is tested, and a gone one gives length 0.
// A processor spawned just now has no alive mark until its start-up has run,
// which can take seconds on a loaded machine: with startPolls above 0 it is
// taken as gone only once it was seen alive, or after that many polls.
// processor is the processor the caller knows from the entry (0: none yet):
// it is tested when the table can no longer be read or the entry is no longer
// this process's (a new server made its own table), so that the end of a
// server's processors is seen also by a client that is not signed on.
long readReply(QRXDOSMessageQueue* pipe, void* buffer, long size, long index, long* length, int startPolls = 0,
               int32_t processor = 0) {
    *length = 0;
    bool seenAlive = false;
    for (int polls = 0;; ++polls) {
        long type = QMGT_REPLY_MSG_TYPE;
        long n = pipe->msgrcv(buffer, size, type, 0, kReplyPoll);
        if (n >= 0) {
            *length = n;
            return 0;
        }
        if (n != MSGQ_RCV_TIMEOUT) {
            *length = n;
            return n;
        }
        _pipe_tab_elt* table = nullptr;
        void* lock = nullptr;
        int32_t pid = processor;
        if (q_lock_and_get_pipetable(&table, &lock) == 0 && index >= 0 && index < QMGT_PIPETABLE_ENTRIES &&
            table[index].client_pid == static_cast<int32_t>(getpid()) && table[index].processor_pid > 0)
            pid = processor = table[index].processor_pid;
        q_unlock_pipetable(&lock);
        if (lives(pid)) {
            seenAlive = true;
        } else if (seenAlive || polls + 1 >= startPolls) {
            return 0;
        }
    }
}

// The bytes that travel on a requester's pipe: the entry's size, which any
// process of the instance can write, never beyond the buffer.
long pipeSize(const _pipe_tab_elt& entry) {
    return entry.size > 0 && entry.size < QMGT_BUFFER_SIZE ? entry.size : static_cast<long>(QMGT_BUFFER_SIZE);
}

// The QMGTCA inside a reply buffer.
void copyReplyCa(const QMGTBUF& reply, QMGTCA* ca) { std::memcpy(ca, &reply.qmgtca, sizeof *ca); }

// Proves the sender of a supervisor command to the gate beside its queue: 0
// or the errno of the failure, traced.
int proveCommand(const QMGTSUPCMD& cmd, const char* function) {
    const std::string gate = q_supervisor_gate_name();
    // The supervisor makes its gate before its queue: a sender that could open
    // the queue finds the gate, and one that comes at its end waits for nothing.
    const int err = gate.empty() ? ENOENT : QrxdSendRecordProof(gate, &cmd, sizeof cmd, 0);
    if (err != 0)
        QMGT_TRACE(QMGT_RC_WARNING, err, kModuleChecks, function, "QrxdSendRecordProof",
                   "cannot prove the sender of the command to the gate of %s, errno=%d", kSupervisorQueue, err);
    return err;
}

// A requester that ended without detaching (killed) holds its entry until its
// request processor sees it gone, at its next look (half a second apart), and
// ends: an attach of the same name meanwhile waits for that end instead of
// being refused. True when the entry's holder is gone and its processor ended
// within the bound.
bool awaitEndedHoldersProcessor(const char* requester) {
    constexpr int kProcessorEndMs = 5000;
    long index = 0;
    _pipe_tab_elt e{};
    if (q_search_pipe(requester, &index, &e) != 0 || e.state != QMGT_PIPE_ATTACHED || e.processor_pid <= 0 ||
        !q_process_gone(e.client_pid))
        return false;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, e.processor_pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    int rc;
    do rc = poll(&ended, 1, kProcessorEndMs);
    while (rc < 0 && errno == EINTR);
    close(fd);
    return rc > 0;
}

// Sends one supervisor command (with the proof of its sender when asked): 0
// or 12 after the trace into ca.
int32_t sendCommand(const QMGTSUPCMD& cmd, const char* function, QMGTCA* ca, bool prove = false) {
    QRXDOSMessageQueue queue;
    if (long rc = q_open_queue(0, &queue, kSupervisorQueue); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), function,
              std::string("cannot open the queue ") + kSupervisorQueue, ca, __LINE__);
        return QMGT_RC_SEVERE;
    }
    // Only to the supervisor of the services' account: a queue that another
    // account made under its name gets no command.
    if (QRXOSProveOwner(static_cast<uid_t>(queue.ownerUid()), kSupervisorQueue) != 0) {
        q_close_queue(&queue);
        error(QMGT_RC_SEVERE, QMGT_RS_NOT_RUNNING, EPERM, function,
              std::string("the queue ") + kSupervisorQueue + " is not the supervisor's", ca, __LINE__);
        return QMGT_RC_SEVERE;
    }
    // The supervisor refuses a command it cannot prove without a word to its
    // sender, who would wait out the whole wait for the answer: the command
    // fails here instead.
    if (prove) {
        if (const int err = proveCommand(cmd, function); err != 0) {
            q_close_queue(&queue);
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, err, function,
                  std::string("cannot prove the sender of the command to the gate of ") + kSupervisorQueue, ca,
                  __LINE__);
            return QMGT_RC_SEVERE;
        }
    }
    long rc = q_write_queue(&queue, QMGT_SUP_MSG_TYPE, sizeof cmd, &cmd, 0);
    q_close_queue(&queue);
    if (rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), function,
              std::string("cannot write in the queue ") + kSupervisorQueue, ca, __LINE__);
        return QMGT_RC_SEVERE;
    }
    return 0;
}

template <size_t N>
void setText(char (&field)[N], const char* value) {
    std::memset(field, 0, N);
    std::memcpy(field, value, strnlen(value, N - 1));
}

// The attaching side of one requester while qmgt_attach runs.
struct Attach {
    QMGTCA* ca;
    long index = QMGT_PIPETABLE_ENTRIES;
    int paused = 0;
    long size = QMGT_BUFFER_SIZE;
    void* pipeSem = nullptr;
    char appendix[4] = "";
    char pipeName[QMGT_OBJ_NAME_SIZE] = "";
    char semName[QMGT_OBJ_NAME_SIZE] = "";
    QRXDOSMessageQueue* pipe = nullptr;

    // The request processor serves only the account the kernel proves: the
    // proof goes to the gate beside the pipe before the pipe semaphore lets
    // the processor go on. A processor just started may not have made its
    // gate yet (it is waited for while the processor lives); a paused one has
    // it. Without the proof the processor refuses the attach, so a failed
    // send is only traced here.
    void proveAccount(bool started) {
        const std::string proof = q_attach_proof_record(pipeName, ca->requester);
        int err = 0;
        bool seenAlive = false;  // a processor spawned just now has no alive mark yet
        for (int round = 0; round < (started ? kStartPolls : 1); ++round) {
            // The supervisor notes the processor in the entry before it wakes the attach.
            _pipe_tab_elt* table = nullptr;
            void* lock = nullptr;
            int32_t pid = 0;
            if (q_lock_and_get_pipetable(&table, &lock) == 0 && index >= 0 && index < QMGT_PIPETABLE_ENTRIES)
                pid = table[index].processor_pid;
            q_unlock_pipetable(&lock);
            err = QrxdSendRecordProof(q_attach_gate_name(pipeName, pid), proof.data(), proof.size(),
                                      started ? kReplyPoll : 0);
            if (err != ENOENT && err != ECONNREFUSED && err != EACCES) break;
            const bool alive = lives(pid);
            if (seenAlive && !alive) break;
            seenAlive = seenAlive || alive;
        }
        if (err != 0)
            QMGT_TRACE(QMGT_RC_WARNING, err, kModuleChecks, "qmgt_attach", "QrxdSendRecordProof",
                       "cannot prove the requester's account to the gate of %s, errno=%d", pipeName, err);
    }

    // Releases the pipe semaphore, reads the first reply and takes its codes;
    // started tells that the request processor was spawned for this attach.
    int32_t firstReply(bool started) {
        proveAccount(started);
        if (int rc = q_clear_sem(pipeSem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, "qmgt_attach", std::string("cannot clear the semaphore ") + semName,
                  ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        std::unique_ptr<QMGTBUF> reply(new (std::nothrow) QMGTBUF());
        if (!reply) {
            error(QMGT_RC_SEVERE, QMGT_RS_NO_MEMORY, 0, "qmgt_attach", "cannot allocate the pipe buffer", ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        long length = 0;
        long rc = readReply(pipe, reply.get(), sizeof *reply, index, &length, started ? kStartPolls : 0);
        if (rc != 0 || length <= 0) {
            error(QMGT_RC_SEVERE, rc != 0 ? QMGT_RS_OS_ERROR : QMGT_RS_PIPE_LOST, static_cast<int32_t>(rc),
                  "qmgt_attach", std::string("cannot read the pipe ") + pipeName, ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        q_pipe_zero_rest(reply.get(), length, sizeof *reply);
        copyReplyCa(*reply, ca);
        return ca->rc;
    }

    // The start handshake of a new entry (the pipe semaphore is held).
    int32_t start() {
        constexpr const char* kFunction = "qmgt_attach";
        char name[QMGT_OBJ_NAME_SIZE] = "";
        if (q_get_name("Q_Sem_Attach", appendix, QMGT_NAME_CREATE, name) != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, qrxdapi_reason, kFunction,
                  "cannot find attach sem. name in the ALIAS table", ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        void* sem = nullptr;
        if (int rc = q_create_sem(name, &sem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot create the semaphore ") + name,
                  ca, __LINE__);
            QRXDFreeResource("Q_Sem_Attach", appendix);
            return QMGT_RC_SEVERE;
        }
        int32_t result = 0;
        if (int rc = q_sem_request(sem, 0); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot request the semaphore ") + name,
                  ca, __LINE__);
            q_sem_close(&sem);
            QRXDFreeResource("Q_Sem_Attach", appendix);
            return QMGT_RC_SEVERE;
        }

        QMGTSUPCMD cmd{};
        cmd.command = QMGT_ATTACH;
        cmd.index = static_cast<int32_t>(std::atoi(appendix) - 1);
        std::snprintf(cmd.size, sizeof cmd.size, "%ld", size);
        setText(cmd.pipe_name, pipeName);
        setText(cmd.requester, ca->requester);
        setText(cmd.sem_name, name);
        result = sendCommand(cmd, kFunction, ca, true);

        // The supervisor releases the semaphore once the request processor runs.
        if (result == 0) {
            const long round = attachRoundWait();
            result = -1;
            for (int i = 0; i < kAttachRounds && result < 0; ++i) {
                int rc = q_sem_request(sem, round);
                if (rc == 0) {
                    result = 0;
                } else if (rc != QRX_OS_TIMEOUT) {
                    error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction,
                          std::string("cannot request semaphore (wait) ") + name, ca, __LINE__);
                    result = QMGT_RC_SEVERE;
                } else if (q_qmgt_not_run() != 0) {
                    error(QMGT_RC_SEVERE, QMGT_RS_NOT_RUNNING, rc, kFunction,
                          std::string("stop waiting on ") + name + " QMGT not running", ca, __LINE__);
                    result = QMGT_RC_SEVERE;
                }
            }
            // No request processor after all rounds: the attach fails and is undone.
            if (result < 0) {
                error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, QRX_OS_TIMEOUT, kFunction,
                      std::string("stop waiting on ") + name + " no request process started", ca, __LINE__);
                result = QMGT_RC_SEVERE;
            }
        }

        if (int rc = q_clear_sem(sem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot clear the semaphore ") + name,
                  ca, __LINE__);
            result = QMGT_RC_SEVERE;
        }
        QRXDFreeResource("Q_Sem_Attach", appendix);
        if (int rc = q_sem_close(&sem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot close the semaphore ") + name,
                  ca, __LINE__);
            result = QMGT_RC_SEVERE;
        }
        return result == 0 ? firstReply(true) : result;
    }

    // Resumes a paused request processor: the pipe and pipe semaphore are made
    // again under the names of the entry's index (the paused processor opens
    // them by name), then the pause semaphore is released.
    int32_t resume() {
        constexpr const char* kFunction = "qmgt_attach";
        if (q_gen_pipe_name(static_cast<int>(index + 1), appendix, pipeName, semName) != 0) return QMGT_RC_SEVERE;
        if (q_init_pipe_sem(semName, &pipeSem) != 0) return QMGT_RC_SEVERE;
        pipe = new (std::nothrow) QRXDOSMessageQueue();
        if (pipe == nullptr) {
            error(QMGT_RC_SEVERE, QMGT_RS_NO_MEMORY, 0, kFunction, "cannot allocate the pipe", ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        if (long rc = q_create_pipe(pipeName, pipe); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), kFunction,
                  std::string("cannot create the pipe ") + pipeName, ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        int32_t processor = 0;
        {
            _pipe_tab_elt* table = nullptr;
            void* lock = nullptr;
            int rc = q_lock_and_get_pipetable(&table, &lock);
            if (rc == 0) {
                table[index].pipe = q_handle_id(pipe);
                table[index].pipe_sem = q_handle_id(pipeSem);
                table[index].client_pid = static_cast<int32_t>(getpid());
                processor = table[index].processor_pid;
            }
            q_unlock_pipetable(&lock);
            if (rc != 0) {
                error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, "unable to access pipetable", ca, __LINE__);
                return QMGT_RC_SEVERE;
            }
        }
        // A paused request processor that has gone meanwhile would never answer.
        if (!lives(processor)) {
            error(QMGT_RC_SEVERE, QMGT_RS_PIPE_LOST, 0, kFunction, "paused request process no longer running", ca,
                  __LINE__);
            return QMGT_RC_SEVERE;
        }
        char name[QMGT_OBJ_NAME_SIZE] = "";
        if (q_get_name("Q_Sem_Pause", appendix, QMGT_NAME_OPEN, name) != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, qrxdapi_reason, kFunction,
                  "cannot find pause sem. name in the ALIAS table", ca, __LINE__);
            return QMGT_RC_SEVERE;
        }
        void* sem = nullptr;
        if (int rc = q_open_sem(&sem, name); rc != 0) {
            // The paused processor holds its pause semaphore while it waits; the
            // semaphore can be gone with it before its alive mark is.
            if (rc == QRX_OS_NOT_FOUND) {
                error(QMGT_RC_SEVERE, QMGT_RS_PIPE_LOST, 0, kFunction, "paused request process no longer running", ca,
                      __LINE__);
                return QMGT_RC_SEVERE;
            }
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot open the semaphore ") + name, ca,
                  __LINE__);
            return QMGT_RC_SEVERE;
        }
        int32_t result = 0;
        if (int rc = q_clear_sem(sem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot clear the semaphore ") + name,
                  ca, __LINE__);
            result = QMGT_RC_SEVERE;
        }
        if (int rc = q_sem_close(&sem); rc != 0) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot close the semaphore ") + name,
                  ca, __LINE__);
            result = QMGT_RC_SEVERE;
        }
        return result == 0 ? firstReply(false) : result;
    }

    // Takes back everything of a failed attach: pipe, pipe semaphore, names, entry.
    void undo() {
        if (pipe != nullptr) {
            q_close_pipe(pipe);
            delete pipe;
            pipe = nullptr;
        }
        if (pipeSem != nullptr) {
            q_clear_sem(pipeSem);
            q_sem_close(&pipeSem);
        }
        QRXDClearResource("Q_Pipe_Memory", appendix);
        QRXDClearResource("Q_Sem_Pipe", appendix);
        _pipe_tab_elt entry{};
        long at = 0;
        if (q_search_pipe(ca->requester, &at, &entry) == 0) {
            q_forget_handle(entry.pipe);
            q_forget_handle(entry.pipe_sem);
        }
        q_delete_pipetable_entry(ca->requester, index);
    }
};

// A refusal for the caller's account is said on standard error as well as in
// the diagnosis log, which the refused program's user may not read.
void sayRefusal(const QMGTCA& ca, int32_t result, const char* what) {
    if (result <= QMGT_RC_WARNING || ca.reason != QMGT_RS_NOT_AUTHORIZED) return;
    std::fprintf(stderr, "queue management refused the %s of requester %.8s (reason %d) for user id %u: %s\n", what,
                 ca.requester, static_cast<int>(ca.reason), static_cast<unsigned>(getuid()),
                 std::strcmp(what, "attach") == 0
                     ? "the account is neither the services' nor a user's of the product in an operator "
                             "program, and the program proved no user with his password"
                     : "the user has no right for that queue");
    std::fflush(stderr);
}

}  // namespace

int32_t qmgt_attach(QMGTCA* ca) {
    QRXFuncTrace trace(kComponent, "qmgt_attach", __FILE__, __LINE__);
    constexpr const char* kFunction = "qmgt_attach";
    Stopwatch clock;
    if (ca == nullptr) {
        error(QMGT_RC_ERROR, QMGT_RS_INVALID_POINTER, 0, kFunction, "invalid QMGTCA pointer", nullptr, __LINE__);
        return QMGT_RC_ERROR;
    }
    QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "processing attach for requestor: %.8s (%ld)", ca->requester,
                  static_cast<long>(ca->pid));
    Attach a{ca};
    int32_t result = 0;
    if (emptyName(*ca)) {
        error(QMGT_RC_ERROR, QMGT_RS_NO_REQUESTER, 0, kFunction, "no requester name in qmgtca", ca, __LINE__);
        result = QMGT_RC_ERROR;
    } else if (q_qmgt_not_run() != 0) {
        ca->reason = QMGT_RS_NOT_RUNNING;
        result = QMGT_RC_SEVERE;
    } else {
        // While the server starts, "Q_Sem_Req_Block" is set and attaches wait.
        void* block = nullptr;
        int rc = q_open_event_sem(&block, kRequestBlock);
        if (rc == 0) {
            if (int w = q_wait_event_sem(block, kRequestBlockWait); w != 0) {
                error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, w, kFunction,
                      std::string("error by waiting on semaphore ") + kRequestBlock, ca, __LINE__);
                result = QMGT_RC_SEVERE;
            }
            q_close_event_sem(&block);
        } else if (rc != QRX_OS_NOT_FOUND) {
            error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot open the semaphore ") + kRequestBlock,
                  ca, __LINE__);
            result = QMGT_RC_SEVERE;
        }
        if (result == 0)
            result = q_add_pipetable_entry(ca, &a.index, &a.paused, &a.size, &a.pipeSem, a.appendix, a.pipeName,
                                           a.semName, &a.pipe);
        if (result == QMGT_RC_SEVERE && ca->reason == QMGT_RS_ENTRY_EXISTS &&
            awaitEndedHoldersProcessor(ca->requester)) {
            fill_if_no_error(ca);
            result = q_add_pipetable_entry(ca, &a.index, &a.paused, &a.size, &a.pipeSem, a.appendix, a.pipeName,
                                           a.semName, &a.pipe);
        }
        if (result == 0) {
            result = a.paused ? a.resume() : a.start();
            if (result <= QMGT_RC_WARNING) q_hold_shrseg();  // the table stays mapped while attached
            if (result == 0) {
                fill_if_no_error(ca);
            } else if (result > QMGT_RC_WARNING) {
                a.undo();
                a.index = QMGT_PIPETABLE_ENTRIES;
            }
        }
    }
    finish(result, ca);
    sayRefusal(*ca, result, "attach");
    write_attach_trace(QMGT_NULL, a.size, kModuleChecks, ca, a.index);
    QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "time for attach: %ld ms", clock.ms());
    return result;
}

int32_t qmgt(QMGTBUF* buf) {
    QRXFuncTrace trace(kComponent, "qmgt", __FILE__, __LINE__);
    constexpr const char* kFunction = "qmgt";
    Stopwatch clock;
    if (buf == nullptr) {
        error(QMGT_RC_ERROR, QMGT_RS_INVALID_POINTER, 0, kFunction, "invalid QMGTBUF pointer", nullptr, __LINE__);
        return QMGT_RC_ERROR;
    }
    QMGTCA* ca = &buf->qmgtca;
    const uint16_t request = buf->request;
    char source[sizeof buf->queue] = "";
    int32_t result = 0;
    if (emptyName(*ca)) {
        error(QMGT_RC_ERROR, QMGT_RS_NO_REQUESTER, 0, kFunction, "no requester name in qmgtca", ca, __LINE__);
        result = QMGT_RC_ERROR;
    } else if ((result = q_chk_req_id(request, ca)) != 0) {
    } else if (q_qmgt_not_run() != 0) {
        ca->reason = QMGT_RS_NOT_RUNNING;
        result = QMGT_RC_SEVERE;
    } else if ((result = q_chk_key(buf)) != 0 || (result = q_chk_qid(buf)) != 0 ||
               (result = q_chk_options(request, buf->option, buf->next, ca)) != 0 ||
               (result = q_chk_text_length(buf)) != 0) {
    } else {
        if (request == QMGT_ROUTE) std::memcpy(source, buf->queue, sizeof source - 1);
        long index = 0;
        _pipe_tab_elt entry{};
        result = q_search_pipe(ca->requester, &index, &entry);
        if (result == 0 && entry.state == QMGT_PIPE_PAUSED) {
            error(QMGT_RC_ERROR, QMGT_RS_PAUSED, 0, kFunction, "request process in PAUSED state", ca, __LINE__);
            result = QMGT_RC_ERROR;
        }
        auto* pipe = result == 0 ? static_cast<QRXDOSMessageQueue*>(q_handle_of(entry.pipe)) : nullptr;
        if (result == 0 && (entry.client_pid != static_cast<int32_t>(getpid()) || pipe == nullptr)) {
            // The pipe of an entry is an object of the attaching process only.
            error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, 0, kFunction, "attach using given name done by another process",
                  ca, __LINE__);
            result = QMGT_RC_ERROR;
        }
        if (result == 0) {
            long length = 0;
            const long size = pipeSize(entry);
            long rc = q_write_pipe(pipe, buf, q_pipe_length(buf, size), QMGT_REQUEST_MSG_TYPE);
            if (rc == 0) rc = readReply(pipe, buf, size, index, &length, 0, entry.processor_pid);
            if (rc == 0 && length > 0) q_pipe_zero_rest(buf, length, size);
            if (rc != 0) {
                error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), kFunction,
                      "incorrect transmission over the pipe", ca, __LINE__);
                result = QMGT_RC_ERROR;
            } else if (length <= 0) {
                error(QMGT_RC_ERROR, QMGT_RS_PIPE_LOST, 0, kFunction, "lost pipe connection (QREQUEST.EXE died ?)", ca,
                      __LINE__);
                result = QMGT_RC_ERROR;
            } else {
                result = ca->rc;
                if (result == 0) fill_if_no_error(ca);
            }
        }
    }
    finish(result, ca);
    sayRefusal(*ca, result, "request");
    queue_trace(kModuleChecks, buf, source);
    QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "time for request %ld: %ld ms", static_cast<long>(request),
                  clock.ms());
    return result;
}

int32_t qmgt_detach(uint16_t option, QMGTCA* ca) {
    QRXFuncTrace trace(kComponent, "qmgt_detach", __FILE__, __LINE__);
    constexpr const char* kFunction = "qmgt_detach";
    Stopwatch clock;
    if (ca == nullptr) {
        error(QMGT_RC_ERROR, QMGT_RS_INVALID_POINTER, 0, kFunction, "invalid QMGTCA pointer", nullptr, __LINE__);
        return QMGT_RC_ERROR;
    }
    QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "processing detach for requestor: %.8s (%ld), option: %ld",
                  ca->requester, static_cast<long>(ca->pid), static_cast<long>(option));
    auto done = [&](int32_t result, bool traced = true) {
        finish(result, ca);
        if (traced) write_detach_trace(option, kModuleChecks, ca);
        QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "time for detach: %ld ms", clock.ms());
        return result;
    };
    if (emptyName(*ca)) {
        error(QMGT_RC_ERROR, QMGT_RS_NO_REQUESTER, 0, kFunction, "no requester name in qmgtca", ca, __LINE__);
        return done(QMGT_RC_ERROR);
    }
    if (q_qmgt_not_run() != 0) {
        // The server is gone, and with it the request processor: what this
        // process made for its attach (pipe, pipe semaphore, their names, the
        // entry) is let go of, so that neither its next attach nor another
        // requester's meets it in the table a new server takes over.
        long index = 0;
        _pipe_tab_elt entry{};
        if (q_search_pipe(ca->requester, &index, &entry) == 0 && entry.client_pid == static_cast<int32_t>(getpid())) {
            Attach own{ca};
            own.index = index;
            own.pipe = static_cast<QRXDOSMessageQueue*>(q_handle_of(entry.pipe));
            own.pipeSem = q_handle_of(entry.pipe_sem);
            std::snprintf(own.appendix, sizeof own.appendix, "%03u", static_cast<unsigned>(index + 1) % 1000u);
            own.undo();
            q_release_shrseg();
        }
        ca->reason = QMGT_RS_NOT_RUNNING;
        return done(QMGT_RC_SEVERE);
    }
    if (q_chk_options(QMGT_DETACH, option, 0, ca) != 0) return done(QMGT_RC_ERROR);
    long index = 0;
    _pipe_tab_elt entry{};
    if (int32_t rc = q_search_pipe(ca->requester, &index, &entry); rc != 0) return done(rc);
    char appendix[4];
    std::snprintf(appendix, sizeof appendix, "%03u", static_cast<unsigned>(index + 1) % 1000u);
    if (entry.state == QMGT_PIPE_PAUSED) {
        error(QMGT_RC_ERROR, QMGT_RS_PAUSED, 0, kFunction, "request process in PAUSED state", ca, __LINE__);
        return done(QMGT_RC_ERROR, false);
    }

    auto* pipe = static_cast<QRXDOSMessageQueue*>(q_handle_of(entry.pipe));
    void* pipeSem = q_handle_of(entry.pipe_sem);
    if (entry.client_pid != static_cast<int32_t>(getpid()) || pipe == nullptr || pipeSem == nullptr) {
        error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, 0, kFunction, "attach using given name done by another process", ca,
              __LINE__);
        return done(QMGT_RC_ERROR);
    }
    std::unique_ptr<QMGTBUF> buf(new (std::nothrow) QMGTBUF());
    if (!buf) {
        error(QMGT_RC_SEVERE, QMGT_RS_NO_MEMORY, 0, kFunction, "cannot allocate the pipe buffer", ca, __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    buf->request = QMGT_DETACH;
    buf->option = option;
    std::memcpy(&buf->qmgtca, ca, sizeof *ca);
    if (long rc = q_write_pipe(pipe, buf.get(), q_pipe_length(buf.get(), pipeSize(entry)), QMGT_REQUEST_MSG_TYPE);
        rc != 0) {
        error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), kFunction,
              "attach using given name done by another process", ca, __LINE__);
        return done(QMGT_RC_ERROR);
    }
    // The request processor gives the pipe semaphore back after its reply.
    if (int rc = q_sem_request(pipeSem, kPipeSemWait); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_PROCESSOR_ALIVE, rc, kFunction, "q_sem_request request process still alive", ca,
              __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    long length = 0;
    if (long rc = readReply(pipe, buf.get(), pipeSize(entry), index, &length, 0, entry.processor_pid);
        rc == 0 && length > 0) {
        q_pipe_zero_rest(buf.get(), length, pipeSize(entry));
        copyReplyCa(*buf, ca);
    } else {
        error(QMGT_RC_WARNING, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), kFunction, "cannot read the pipe", ca,
              __LINE__);
    }

    q_forget_handle(entry.pipe);
    q_forget_handle(entry.pipe_sem);
    long closed = q_close_pipe(pipe);
    delete pipe;
    if (closed != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_PIPE_CLOSE, static_cast<int32_t>(closed), kFunction, "cannot close the pipe", ca,
              __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    if (QRXDClearResource("Q_Pipe_Memory", appendix) != 0)
        QMGT_TRACE_AT(3, QMGT_RC_WARNING, qrxdapi_reason, kModuleChecks, kFunction, "QRXDClearResource",
                      "could not clear Q_Pipe_Memory");
    if (int rc = q_clear_sem(pipeSem); rc != 0) {
        q_sem_close(&pipeSem);
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, "cannot clear the pipe semaphore", ca, __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_sem_close(&pipeSem); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, "cannot close the pipe semaphore", ca, __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    if (QRXDClearResource("Q_Sem_Pipe", appendix) != 0) {
        QMGT_TRACE_AT(3, QMGT_RC_WARNING, qrxdapi_reason, kModuleChecks, kFunction, "QRXDClearResource",
                      "could not clear Q_SEM_PIPE");
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, qrxdapi_reason, kFunction, "cannot access to queue shared segment", ca,
              __LINE__);
        return done(QMGT_RC_SEVERE);
    }

    char name[QMGT_OBJ_NAME_SIZE] = "";
    if (q_get_name("Q_Sem_Detach", appendix, QMGT_NAME_CREATE, name) != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "%s: %s, %s; rs=%ld", "cannot find detach sem. name in the ALIAS table",
                      "Q_Sem_Detach", appendix, static_cast<long>(qrxdapi_reason));
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, qrxdapi_reason, kFunction, text, ca, __LINE__);
        return done(QMGT_RC_SEVERE);
    }
    void* sem = nullptr;
    if (int rc = q_create_sem(name, &sem); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot create the semaphore ") + name, ca,
              __LINE__);
        QRXDClearResource("Q_Sem_Detach", appendix);
        return done(QMGT_RC_SEVERE);
    }
    auto dropSem = [&] {
        q_clear_sem(sem);
        q_sem_close(&sem);
        QRXDClearResource("Q_Sem_Detach", appendix);
    };
    if (int rc = q_sem_request(sem, 0); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot request the semaphore ") + name, ca,
              __LINE__);
        dropSem();
        return done(QMGT_RC_SEVERE);
    }
    QMGTSUPCMD cmd{};
    cmd.command = QMGT_DETACH;
    cmd.option = option;
    cmd.index = static_cast<int32_t>(index);
    setText(cmd.requester, ca->requester);
    setText(cmd.sem_name, name);
    // A failed send is recorded in ca by sendCommand.
    if (sendCommand(cmd, kFunction, ca, true) != 0) {
        dropSem();
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_sem_request(sem, kDetachWait); rc != 0) {
        error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot request semaphore (wait) ") + name,
              ca, __LINE__);
        dropSem();
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_clear_sem(sem); rc != 0)
        error(QMGT_RC_WARNING, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot clear the semaphore ") + name, ca,
              __LINE__);
    if (int rc = q_sem_close(&sem); rc != 0)
        error(QMGT_RC_WARNING, QMGT_RS_OS_ERROR, rc, kFunction, std::string("cannot close the semaphore ") + name, ca,
              __LINE__);
    if (QRXDClearResource("Q_Sem_Detach", appendix) != 0)
        QMGT_TRACE_AT(3, QMGT_RC_WARNING, qrxdapi_reason, kModuleChecks, kFunction, "QRXDClearResource",
                      "could not clear Q_SEM_DETACH");
    // Detached, the process no longer holds the server's table mapped.
    q_release_shrseg();
    if (ca->rc >= 1 && ca->rc <= QMGT_RC_WARNING) return done(QMGT_RC_WARNING);
    fill_if_no_error(ca);
    return done(QMGT_RC_OK);
}

int32_t qmgt_terminate() {
    QRXFuncTrace trace(kComponent, "qmgt_terminate", __FILE__, __LINE__);
    constexpr const char* kFunction = "qmgt_terminate";
    Stopwatch clock;
    auto done = [&](int32_t result) {
        QMGT_TRACE_AT(2, 0, 0, kModuleChecks, kFunction, "", "time for terminate: %ld ms", clock.ms());
        return result;
    };
    // Without a server the running test is all that the call leaves in the trace.
    if (q_qmgt_not_run() != 0) return QMGT_RC_SEVERE;

    // Every request processor of the table, not only the first rows of a list.
    std::vector<_table_req> rows(QMGT_PIPETABLE_ENTRIES);
    const int n = q_list_table(rows.data(), QMGT_PIPETABLE_ENTRIES);
    int32_t result = n >= 0 ? QMGT_RC_WARNING : QMGT_RC_OK;
    if (n == 0)
        QMGT_TRACE(QMGT_RC_OK, QMGT_RS_NO_PROCESSOR, kModuleChecks, kFunction, "", "no request process running");
    for (int i = 0; i < n; ++i) {
        const _table_req& r = rows[i];
        // Pid 0 would let the daemon kill any request processor: an entry
        // whose processor is not yet recorded is left to the table's zeroing.
        if (r.processor_pid <= 0) continue;
        if (QRXDKillProcess("qrequest", r.processor_pid) == 0)
            QMGT_TRACE_AT(3, QMGT_RC_WARNING, 0, kModuleChecks, kFunction, "QRXDKillProcess",
                          "process %s pid %ld state %ld %s", "qrequest", static_cast<long>(r.processor_pid),
                          static_cast<long>(r.state), "killed");
        else
            QMGT_TRACE(QMGT_RC_ERROR, qrxdapi_reason, kModuleChecks, kFunction, "QRXDKillProcess",
                       "process %s pid %ld state %ld %s (reas: %ld)", "qrequest", static_cast<long>(r.processor_pid),
                       static_cast<long>(r.state), "could not be killed", static_cast<long>(qrxdapi_reason));
    }

    QRXDOSMessageQueue queue;
    if (long rc = q_open_queue(0, &queue, kSupervisorQueue); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleChecks, kFunction, "q_open_queue", "cannot open the queue");
        return done(QMGT_RC_SEVERE);
    }
    void* sem = nullptr;
    if (int rc = q_create_sem("Q_Sem_Shutdown", &sem); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleChecks, kFunction, "q_create_sem", "cannot create the semaphore %s",
                   "Q_Sem_Shutdown");
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_sem_request(sem, 0); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleChecks, kFunction, "q_sem_request", "cannot request the semaphore %s",
                   "Q_Sem_Shutdown");
        q_sem_close(&sem);
        return done(QMGT_RC_SEVERE);
    }
    QMGTSUPCMD cmd{};
    cmd.command = QMGT_TERMINATE;
    cmd.index = -1;
    setText(cmd.requester, "qtermcmd");
    setText(cmd.sem_name, "Q_Sem_Shutdown");
    if (proveCommand(cmd, kFunction) != 0) {
        q_close_queue(&queue);
        q_clear_sem(sem);
        q_sem_close(&sem);
        return done(QMGT_RC_SEVERE);
    }
    long sent = q_write_queue(&queue, QMGT_SUP_MSG_TYPE, sizeof cmd, &cmd, 0);
    q_close_queue(&queue);
    if (sent != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, sent, kModuleChecks, kFunction, "q_write_queue", "cannot write in the queue");
        q_clear_sem(sem);
        q_sem_close(&sem);
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_sem_request(sem, kShutdownWait); rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, kModuleChecks, kFunction, "q_sem_request", "cannot request semaphore (wait) %s",
                   "Q_Sem_Shutdown");
        q_clear_sem(sem);
        q_sem_close(&sem);
        return done(QMGT_RC_SEVERE);
    }
    if (int rc = q_clear_sem(sem); rc != 0) {
        QMGT_TRACE(QMGT_RC_WARNING, rc, kModuleChecks, kFunction, "q_clear_sem", "cannot clear the semaphore %s",
                   "Q_Sem_Shutdown");
        result = QMGT_RC_WARNING;
    }
    if (int rc = q_sem_close(&sem); rc != 0) {
        QMGT_TRACE(QMGT_RC_WARNING, rc, kModuleChecks, kFunction, "q_sem_close", "cannot close the semaphore %s",
                   "Q_Sem_Shutdown");
        result = QMGT_RC_WARNING;
    }
    return done(result);
}
