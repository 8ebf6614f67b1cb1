// qrequest: the request processor of one requester. The queue management
// server starts one for every requester that attaches, with the arguments
//   <pipe name> <workstation> <domain id> <buffer size> <requester> [DEBUG]
// It reads the requester's queue requests from its pipe, carries each out on
// the queue store (asking the router for the targets of a ROUTE and sending an
// alarm command for every message that lands in a queue with an alarm), and
// writes the changed buffer back as the reply. A detach ends it; a detach with
// pause keeps it waiting for the next attach of the same requester. It ends
// with the server that started it.
//
// The processor serves the account that the kernel proves for the requester
// (a proof on the gate beside the pipe, sent before the requester lets the
// processor go on): the services' own account and root without limits; a
// program installed setgid for the instance (its effective group is the
// services' group) only for a user of the product, and then only on the
// queues of that user's rights; an application program of an account in the
// user group (who alone may reach the gate) likewise for the user it proved
// with his password to user and function management. Any other attach is
// refused.
#include <poll.h>
#include <pwd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alarmapi/quor.h"
#include "basetool/cmdargs.h"
#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/sendergate.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qmgtdb.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"
#include "qreqtake.h"
#include "qrouter/router.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstore.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"
#include "ufmclnt/ufmclnt.h"

namespace {

constexpr char kProgram[] = "qrequest";
constexpr char kBlankComponent[] = "     ";
constexpr long kPipeSemWait = 45000;
constexpr long kPauseWait = 5000;
constexpr int kSemTimeout = 121;

// The wait of a pause between its looks whether queue management still runs;
// QRX_QMGT_PAUSE_WAIT_MS shortens it for tests.
long pauseWait() {
    return SettingMs("QRX_QMGT_PAUSE_WAIT_MS", 1, kPauseWait, kPauseWait);
}
constexpr long kPartnerGone = -5;
constexpr int kExitFailed = 12;

void printUsage() {
    std::printf(
        "usage: qrequest <pipe name> <workstation> <domain id> <buffer size> <requester> [DEBUG]\n"
        "  Serves the queue requests of one requester on its pipe; started by the queue\n"
        "  management server for every attach.\n");
}

size_t textLength(const char* field, size_t width) { return strnlen(field, width); }

template <size_t N>
void setText(char (&field)[N], const char* value) {
    std::memset(field, 0, N);
    std::memcpy(field, value, strnlen(value, N - 1));
}

// Records a result through fill_if_error under this program's name.
void record(uint16_t rc, int32_t reason, int32_t dos, int32_t sql, int32_t quorvel, const char* function,
            const char* text, QMGTCA* ca, int line) {
    fill_if_error(rc, reason, dos, sql, quorvel, kProgram, function, text, ca, __FILE__, line);
}

// The account name of uid, empty when it has none.
std::string accountName(uint32_t uid) {
    struct passwd pw {}, *found = nullptr;
    char scratch[1024];
    if (getpwuid_r(static_cast<uid_t>(uid), &pw, scratch, sizeof scratch, &found) != 0 || !found) return "";
    return found->pw_name;
}

// The queue name of a field as the store takes it: at most 8 characters, up
// to the first blank.
std::string queueOf(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && n < 8 && field[n] != '\0' && field[n] != ' ') ++n;
    return std::string(field, n);
}

// The SQL code of the database call that failed last.
int32_t lastSqlCode() { return rdx::lastSqlca().sqlcode; }

class Processor {
public:
    int run(int argc, char** argv);

private:
    // Start-up.
    bool takeArguments(char** argv);
    int startUp();
    // Serving.
    [[noreturn]] void serve();
    int32_t dispatch();
    int32_t put();
    int32_t multiplePut();
    int32_t route();
    int32_t update();
    int32_t remove();
    int32_t freeMessage();
    int32_t verifyInUse();
    int32_t verifyInUseForChange(bool unforced, const char* function);
    // Who is served.
    bool openGate();
    bool takeProof(QrxdProvenSender* who);
    int32_t admitCaller();
    std::string provenApplicationUser();
    void refuse(const char* function, const std::string& text);
    int32_t mayUseQueues();
    bool mayUse(const std::string& queue) const;
    int32_t refuseQueue(const std::string& queue);
    int32_t keepToOwnQueues(int32_t rc);
    int32_t dropStoredMark();
    void detach();
    void pause();
    // Alarms.
    bool hasAlarm(const char* queue) const;
    int16_t sendAlarm(const char* queue, quor_reason* reason);
    int32_t alarmHook(const char* queue, int32_t rc);
    // Ending.
    void closeSemaphores();
    [[noreturn]] void end(int code);
    [[noreturn]] void endWithoutRequester();

    QMGTBUF* b() { return buf_.get(); }
    QMGTCA* ca() { return &buf_->qmgtca; }

    char pipeName_[QMGT_OBJ_NAME_SIZE] = {};
    char appendix_[4] = {};
    char workstation_[QMGT_WORKSTATION_CHARS + 1] = {};
    char domain_[QMGT_DOMAIN_CHARS + 1] = {};
    char requester_[9] = {};
    long size_ = 0;       // bytes of each request and reply
    size_t block_ = 0;    // bytes of the request buffer

    std::unique_ptr<QMGTBUF, void (*)(void*)> buf_{nullptr, std::free};
    QRXDOSMessageQueue* pipe_ = nullptr;
    void* pipeSem_ = nullptr;
    void* pauseSem_ = nullptr;
    char pipeSemName_[QMGT_OBJ_NAME_SIZE] = {};
    char pauseSemName_[QMGT_OBJ_NAME_SIZE] = {};
    bool inUse_ = false;
    _rg_tab readTab_{};
    _rg_tab getTab_{};
    _listnp_elt readNp_{};
    _listnp_elt getNp_{};
    char* alarmQueues_ = nullptr;
    quor_command command_{};
    quor_reason reason_{};
    // The requester's account as the kernel proved it at the attach.
    QrxdSenderGate gate_;
    bool proven_ = false;
    QrxdProvenSender caller_{};
    // Set for a user's program: only the queues of the user's rights.
    bool restricted_ = false;
    std::string user_;
    std::set<std::string> queues_;
};

// Frees the elements that a position chain appended to its head and zeroes it.
void resetChain(_listnp_elt* head) {
    for (_listnp_elt* e = head->next_elt; e != nullptr;) {
        _listnp_elt* next = e->next_elt;
        delete e;
        e = next;
    }
    *head = _listnp_elt{};
}

// A request processor serves the table of the server that started it. Once
// that server has ended no new server knows the processor: it would wait for
// ever on its requester, who may live on, and hold the alarm ring that a new
// alarm server must make again. So it ends with its server, as at a forced
// stop (the layer's signal 15 to itself); a request under way is then
// answered by no one, and its requester hears that its processor is gone.
void endWithServer() {
    const pid_t server = getppid();
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
    if (fd < 0) return;
    auto end = [] {
        QRXProgTrace(kBlankComponent, 1, kProgram, "main", "", kExitFailed, 0, __FILE__, __LINE__,
                     "the queue management server has ended");
        if (localSignals) localSignals->raise(QRX_SIG_TERM);
    };
    // Ended before the watch began: this process has another parent now.
    if (getppid() != server) {
        close(fd);
        end();
        return;
    }
    // The thread takes no signal: they stay with the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread([fd, end] {
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            close(fd);
            end();
        }).detach();
    } catch (...) {
        close(fd);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool Processor::takeArguments(char** argv) {
    std::strncpy(pipeName_, argv[1], sizeof pipeName_ - 1);
    if (const char* dot = std::strrchr(pipeName_, '.')) std::strncpy(appendix_, dot + 1, sizeof appendix_ - 1);
    std::strncpy(workstation_, argv[2], QMGT_WORKSTATION_CHARS);
    std::strncpy(domain_, argv[3], QMGT_DOMAIN_CHARS);
    size_ = std::strtol(argv[4], nullptr, 10) & 0xFFFF;
    std::strncpy(requester_, argv[5], sizeof requester_ - 1);
    // The store works on whole request buffers: the block is never smaller
    // than one, whatever size the pipe was agreed with.
    block_ = static_cast<size_t>(size_) > sizeof(QMGTBUF) ? static_cast<size_t>(size_) : sizeof(QMGTBUF);
    buf_.reset(static_cast<QMGTBUF*>(std::calloc(1, block_)));
    return buf_ != nullptr;
}

int Processor::run(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        printUsage();
        return 0;
    }
    if (CmdRefusesOptions(kProgram, argc, argv, nullptr, {"DEBUG"})) return CMD_EXIT_USAGE;
    if (argc < 6) {
        std::fprintf(stderr, "%s: expected <pipe name> <workstation> <domain id> <buffer size> <requester>, "
                     "as the queue management server starts it\n", kProgram);
        char count[40];
        std::snprintf(count, sizeof count, "nb of arguments %u", static_cast<unsigned>(argc - 1));
        QRXProgTrace(kBlankComponent, 1, kProgram, "main", "", kExitFailed, 0, __FILE__, __LINE__,
                     "not enough arguments");
        QRXProgTrace(kBlankComponent, 1, kProgram, "main", "", kExitFailed, 0, __FILE__, __LINE__, count);
        return kExitFailed;
    }
    endWithServer();
    int result = 0;
    if (int rc = QRXDOpen(); rc != 0) {
        QRXProgTrace(kBlankComponent, 1, "QRXOQMGT", "MAIN", "", kExitFailed, rc, __FILE__, __LINE__,
                     ucaQRXDErrorMessage);
        result = kExitFailed;
    } else if (int signon = QRXDSignon(kProgram); signon != 0) {
        QRXProgTrace(kBlankComponent, 1, kProgram, "MAIN", "", kExitFailed, signon, __FILE__, __LINE__,
                     ucaQRXDErrorMessage);
        result = kExitFailed;
    }
    if (!takeArguments(argv)) {
        record(QMGT_RC_SEVERE, QMGT_RS_NO_MEMORY, 0, 0, 0, "q_alloc_seg", "allocate pipe buffer fails", nullptr,
               __LINE__);
        return kExitFailed;
    }
    qmgt_init_ca(*ca(), requester_);
    // The start-up result: the last step that failed, or 0.
    int started = startUp();
    if (started < 0) end(kExitFailed);
    if (started != 0) result = started;

    // The attach reply.
    ca()->rc = result;
    if (long w = q_write_pipe(pipe_, b(), q_pipe_length(b(), size_), QMGT_REPLY_MSG_TYPE); w != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(w), 0, 0, "q_write_pipe",
               "Write pipe error for attach", ca(), __LINE__);
        if (w == kPartnerGone) endWithoutRequester();
        q_close_db();
        end(kExitFailed);
    }
    int cleared = q_clear_sem(pipeSem_);
    if (cleared != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, cleared, 0, 0, "q_clear_sem", "error by clearing pipe semaphore",
               ca(), __LINE__);
    if (cleared != 0 || result > QMGT_RC_WARNING) {
        q_close_db();
        end(kExitFailed);
    }
    serve();
}

// Start-up steps 4 to 10: -1 when the process has to end at once (after the
// step's record), otherwise the worst code of the steps that go on.
int Processor::startUp() {
    std::memset(&readTab_, 0, sizeof readTab_);
    std::memset(&getTab_, 0, sizeof getTab_);
    resetChain(&readNp_);
    resetChain(&getNp_);

    // The gate first: the requester waits for it before it lets this process go on.
    if (!openGate()) return -1;
    // The pipe semaphore belongs to the requester's side: opened and waited for.
    if (int rc = q_get_name("Q_Sem_Pipe", appendix_, QMGT_NAME_OPEN, pipeSemName_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "QRXDGetName", "Q_Sem_Pipe", nullptr, __LINE__);
        return -1;
    }
    if (int rc = q_open_sem(&pipeSem_, pipeSemName_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_open_sem", "Open semaphore error", nullptr, __LINE__);
        return -1;
    }
    if (int rc = q_sem_request(pipeSem_, kPipeSemWait); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_request", "Request semaphore error", nullptr,
               __LINE__);
        if (int c = q_sem_close(&pipeSem_); c != 0)
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, c, 0, 0, "q_sem_close", "Close semaphore error", nullptr,
                   __LINE__);
        return -1;
    }
    // The requester sent its proof before it released the semaphore.
    proven_ = takeProof(&caller_);

    // The pause semaphore is this process's own and held from now on.
    if (int rc = q_get_name("Q_Sem_Pause", appendix_, QMGT_NAME_CREATE, pauseSemName_); rc != 0) {
        char text[300];
        std::snprintf(text, sizeof text, "alias name <%s>, ext <%s> (q <%s>, req <%s>", "Q_Sem_Pause", appendix_,
                      pipeName_, requester_);
        record(QMGT_RC_ERROR, rc, qrxdapi_reason, 0, 0, "QRXDGetName", text, nullptr, __LINE__);
        q_clear_sem(pipeSem_);
        q_sem_close(&pipeSem_);
        return -1;
    }
    if (int rc = q_create_sem(pauseSemName_, &pauseSem_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_create_sem", "create pause semaphore", nullptr,
               __LINE__);
        q_clear_sem(pipeSem_);
        q_sem_close(&pipeSem_);
        return -1;
    }
    if (int rc = q_sem_request(pauseSem_, 0); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_request", "Request Pause semaphore error", nullptr,
               __LINE__);
        if (int c = q_sem_close(&pauseSem_); c != 0)
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, c, 0, 0, "q_sem_close", "Close pause semaphore error", nullptr,
                   __LINE__);
        q_clear_sem(pipeSem_);
        q_sem_close(&pipeSem_);
        return -1;
    }

    pipe_ = new QRXDOSMessageQueue();
    if (long rc = q_open_pipe(pipeName_, pipe_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), 0, 0, "q_open_pipe", "Open pipe error",
               nullptr, __LINE__);
        closeSemaphores();
        return -1;
    }

    init_crc();

    // A refused attach changes nothing: no alarm attach, no release of the
    // requester name's in-use marks.
    if (int32_t refused = admitCaller(); refused != 0) return refused;

    int result = 0;
    quor_attach(&command_);
    if (int16_t rc = quor(&command_, &reason_); rc != 0) {
        const bool warning = rc <= QUOR_WARNING;
        record(QMGT_RC_WARNING, warning ? QMGT_RS_QUORVEL_WARNING : QMGT_RS_QUORVEL_ERROR, 0, 0, reason_.code,
               "quor-attach", warning ? "warning by Quorvel" : "error by Quorvel", ca(), __LINE__);
        result = QMGT_RC_WARNING;
    }

    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) {
        record(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, lastSqlCode(), 0, "SqlConnectToDBs",
               "Connect to QRXCNTRL failed", ca(), __LINE__);
        result = QMGT_RC_SEVERE;
    } else {
        if (int32_t rc = QmgtGetQueueAlarms(&alarmQueues_); rc != 0) {
            record(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, rc, 0, "QmgtGetQueueAlarms", "Open: QRXCNTRL fails", ca(),
                   __LINE__);
            result = QMGT_RC_SEVERE;
        }
        SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    }

    if (SqlConnectToDBs("QRXQMSGC", nullptr) != 0) {
        record(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, lastSqlCode(), 0, "SqlConnectToDBs",
               "Connect to QRXQMSGC failed", ca(), __LINE__);
        result = QMGT_RC_SEVERE;
    } else if (int32_t rc = q_reset_inuse(workstation_, requester_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_SQL_ERROR, 0, rc, 0, "q_reset_inuse", "cannot free messages", ca(), __LINE__);
        result = QMGT_RC_ERROR;
    }
    return result;
}

void Processor::serve() {
    for (;;) {
        long length = 0;
        long r = q_read_pipe(pipe_, b(), size_, &length, QMGT_REQUEST_MSG_TYPE);
        // The writer sends its buffer up to the last byte that is not zero:
        // the rest of the block is zero, as it was in the writer's buffer.
        q_pipe_zero_rest(b(), r == 0 ? length : 0, static_cast<long>(block_));
        if (r != 0) {
            setText(ca()->requester, requester_);
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(r), 0, 0, "q_read_pipe", "read pipe error",
                   ca(), __LINE__);
            if (r == kPartnerGone) {
                QRXLog("QMGT_", r, 0, nullptr, 0, QRX_LOG_TRACE_LEVEL1 | QRX_LOG_DIAG, 1, kProgram, "main", "",
                       __FILE__, __LINE__, "requestor <%s> terminated before sending QMGT_DETACH", requester_);
                endWithoutRequester();
            }
            q_close_db();
            QRXDFreeResource("Q_Sem_Pause", appendix_);
            end(kExitFailed);
        }
        q_take_request(b(), requester_);
        const uint16_t request = b()->request;
        if (request == QMGT_DETACH) {
            detach();  // writes its own reply
            continue;
        }
        if (request == QMGT_TERMINATE) {
            QRXProgTrace(kBlankComponent, 1, kProgram, "main", "", kExitFailed, 0, __FILE__, __LINE__,
                         "TERMINATE or detach QMGT8");
            continue;
        }
        ca()->rc = dispatch();
        if (long w = q_write_pipe(pipe_, b(), q_pipe_length(b(), size_), QMGT_REPLY_MSG_TYPE); w != 0) {
            setText(ca()->requester, requester_);
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(w), 0, 0, "q_write_pipe",
                   "Write pipe error", ca(), __LINE__);
            if (w == kPartnerGone) endWithoutRequester();
            q_close_db();
            end(kExitFailed);
        }
    }
}

int32_t Processor::dispatch() {
    const uint16_t request = b()->request;
    // The text length is checked here as well as in the client library: the
    // buffer may not have come through it.
    if (q_request_stores_text(request))
        if (int32_t rc = q_chk_text_length(b()); rc != 0) return rc;
    if (restricted_) {
        if (int32_t rc = mayUseQueues(); rc != 0) return rc;
        // Only the services' own programs, the links, vouch in tid for the
        // terminal over which a message was received: what a user's program
        // writes carries none.
        if (q_request_stores_text(request)) std::memset(b()->tid, 0, sizeof b()->tid);
    }
    switch (request) {
    case QMGT_READ:
        return keepToOwnQueues(q_read(workstation_, &readTab_, b()));
    case QMGT_READNEXT:
    case QMGT_READPREVIOUS:
        return static_cast<int32_t>(q_read_np(&readNp_, b()));
    case QMGT_GET:
        inUse_ = true;
        return keepToOwnQueues(q_get(workstation_, &getTab_, b()));
    case QMGT_GETNEXT:
    case QMGT_GETPREVIOUS:
        inUse_ = true;
        return static_cast<int32_t>(q_get_np(workstation_, &getNp_, b()));
    case QMGT_PUT:
        inUse_ = true;
        return put();
    case QMGT_MPUT:
        inUse_ = true;
        return multiplePut();
    case QMGT_ROUTE:
        return route();
    case QMGT_UPDATE:
        inUse_ = true;
        return update();
    case QMGT_DELETE:
        return remove();
    case QMGT_FREE:
        return freeMessage();
    case QMGT_STATUS:
        return q_status(b()->queues, &b()->qmgtstat, ca());
    case QMGT_GETMRN:
        return q_getmrn(domain_, b()->mrn, ca());
    default:
        return QMGT_RC_OK;
    }
}

// The gate of this processor beside the pipe, which the user group may write to.
bool Processor::openGate() {
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    const std::string groupName = group ? group : "";
    if (int rc = gate_.create(q_attach_gate_name(pipeName_, getpid()), groupName.c_str()); rc != 0) {
        record(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, 0, 0, "QrxdSenderGate", "cannot create the gate of the pipe",
               nullptr, __LINE__);
        return false;
    }
    return true;
}

bool Processor::takeProof(QrxdProvenSender* who) {
    const std::string proof = q_attach_proof_record(pipeName_, requester_);
    return gate_.confirmRecord(proof.data(), proof.size(), who);
}

// The refusal's trace and code in the reply's QMGTCA, and a line in the
// diagnosis log for the operators.
void Processor::refuse(const char* function, const std::string& text) {
    record(QMGT_RC_ERROR, QMGT_RS_NOT_AUTHORIZED, 0, 0, 0, function, text.c_str(), ca(), __LINE__);
    QRXDiagLog(kProgram, function, text.c_str(), "QMGT_", 32, 32);
}

// 0 when the proven account may attach (restricted_ set for a user's
// program), else 8 after the refusal's record.
int32_t Processor::admitCaller() {
    char text[240];
    if (!proven_) {
        std::snprintf(text, sizeof text, "attach of requester %s refused: the kernel does not confirm its account",
                      requester_);
        refuse("attach", text);
        return QMGT_RC_ERROR;
    }
    // The services' own account, and root.
    if (caller_.uid == 0 || caller_.uid == static_cast<uint32_t>(geteuid())) return 0;
    // Anything else must be a program installed for the instance, run for a
    // user of the product, or an application program that proved a user.
    if (caller_.gid == static_cast<uint32_t>(getegid())) {
        user_ = accountName(caller_.uid);
    } else {
        user_ = provenApplicationUser();
        if (user_.empty()) {
            std::snprintf(text, sizeof text,
                          "attach of requester %s refused: PID=%d (user id %u) is not a program of the instance "
                          "and proved no user of the product with his password",
                          requester_, static_cast<int>(caller_.pid), static_cast<unsigned>(caller_.uid));
            refuse("attach", text);
            return QMGT_RC_ERROR;
        }
    }
    bool isUser = false;
    std::vector<std::string> queues;
    if (!user_.empty() && user_.size() <= 8) {
        if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) {
            record(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, lastSqlCode(), 0, "SqlConnectToDBs",
                   "Connect to QRXCNTRL failed", ca(), __LINE__);
            return QMGT_RC_SEVERE;
        }
        const int32_t code = QmgtGetUserQueues(user_.c_str(), &isUser, &queues);
        SqlDisconnectFromDBs("QRXCNTRL", nullptr);
        if (code != 0) {
            record(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, code, 0, "QmgtGetUserQueues", "cannot read the user's queues",
                   ca(), __LINE__);
            return QMGT_RC_SEVERE;
        }
    }
    if (!isUser) {
        std::snprintf(text, sizeof text, "attach of requester %s refused: user id %u (%s) is not a user of the product",
                      requester_, static_cast<unsigned>(caller_.uid), user_.empty() ? "no account name" : user_.c_str());
        refuse("attach", text);
        return QMGT_RC_ERROR;
    }
    restricted_ = true;
    queues_.clear();
    queues_.insert(queues.begin(), queues.end());
    return 0;
}

// The user whom the caller's process proved with his password to user and
// function management (the application interface's attach does), empty when
// none: the kernel told both sides who the process is.
std::string Processor::provenApplicationUser() {
    char user[UFM_USERID_SIZE] = "";
    const int32_t rc = UFMQueryProvenUser(caller_.pid, caller_.uid, user);
    if (rc != UFM_RC_OK && rc != UFM_RC_NOT_LOGGED_ON)
        record(QMGT_RC_WARNING, QMGT_RS_NOT_AUTHORIZED, rc, 0, 0, "UFMQueryProvenUser",
               "user and function management cannot tell the caller's user", ca(), __LINE__);
    return rc == UFM_RC_OK ? user : "";
}

bool Processor::mayUse(const std::string& queue) const { return queues_.count(queue) != 0; }

int32_t Processor::refuseQueue(const std::string& queue) {
    char text[200];
    std::snprintf(text, sizeof text, "request %u of requester %s refused: user %s has no right for queue %s",
                  static_cast<unsigned>(b()->request), requester_, user_.c_str(), queue.c_str());
    record(QMGT_RC_ERROR, QMGT_RS_NOT_AUTHORIZED, 0, 0, 0, "dispatch", text, ca(), __LINE__);
    return QMGT_RC_ERROR;
}

// For a user's program, before the request: every queue it names must be one
// of the user's rights. A change by reference number (update, delete, free)
// reaches only a message this requester holds in use, which only a get from
// such a queue gives it.
int32_t Processor::mayUseQueues() {
    QMGTBUF* q = b();
    switch (q->request) {
    case QMGT_READ:
    case QMGT_GET:
        // A key that names no queue is checked on the message found.
        if (q->key_kind == QMGT_MRN || q->key_kind == QMGT_KEY1 || q->key_kind == QMGT_KEY2 ||
            q->key_kind == QMGT_KEY3)
            return 0;
        [[fallthrough]];
    case QMGT_READNEXT:
    case QMGT_READPREVIOUS:
    case QMGT_GETNEXT:
    case QMGT_GETPREVIOUS:
    case QMGT_PUT:
        if (const std::string queue = queueOf(q->queues, sizeof q->queues); !mayUse(queue)) return refuseQueue(queue);
        return 0;
    case QMGT_MPUT: {
        char list[sizeof q->queues];
        std::memcpy(list, q->queues, sizeof list);
        list[sizeof list - 1] = '\0';
        char names[QMGT_MAX_TARGETS][9];
        int16_t count = 0;
        get_queue_names(list, names, &count);
        for (int16_t i = 0; i < count; ++i)
            if (!mayUse(names[i])) return refuseQueue(names[i]);
        return 0;
    }
    case QMGT_ROUTE:
        if (const std::string queue = queueOf(q->queue, sizeof q->queue); !mayUse(queue)) return refuseQueue(queue);
        return 0;
    case QMGT_UPDATE:
    case QMGT_DELETE:
    case QMGT_FREE:
        q->inuse_override = 0;
        return 0;
    default:
        return 0;
    }
}

// For a user's program, after a read or get by a key that names no queue: a
// message found in a queue outside the user's rights is given back (a get's
// in-use mark released) and the request refused.
int32_t Processor::keepToOwnQueues(int32_t rc) {
    if (!restricted_ || rc > QMGT_RC_WARNING || b()->queue[0] == '\0') return rc;
    const std::string queue = queueOf(b()->queue, sizeof b()->queue);
    if (mayUse(queue)) return rc;
    if (b()->request == QMGT_GET) {
        char mrn[sizeof b()->mrn], createtime[sizeof b()->createtime];
        std::memcpy(mrn, b()->mrn, sizeof mrn);
        std::memcpy(createtime, b()->createtime, sizeof createtime);
        QMGTCA scratch = *ca();
        q_free(mrn, createtime, &scratch);
    }
    constexpr size_t kMessageArea = offsetof(QMGTBUF, inuse_override);
    std::memset(reinterpret_cast<char*>(b()) + kMessageArea, 0, block_ - kMessageArea);
    ca()->more_data = 0;
    return refuseQueue(queue);
}

int32_t Processor::verifyInUse() {
    return q_verify_inuse(static_cast<int16_t>(b()->inuse_override), workstation_, ca()->requester, b()->mrn,
                          b()->createtime, ca());
}

int32_t Processor::verifyInUseForChange(bool unforced, const char* function) {
    return q_verify_inuse_for_change(static_cast<int16_t>(b()->inuse_override), workstation_, ca()->requester,
                                     b()->mrn, b()->createtime, unforced, function, ca());
}

int32_t Processor::put() {
    char queue[QMGT_DOMAIN_CHARS + 1] = {};
    std::memcpy(queue, b()->queues, 8);
    if (textLength(b()->createtime, sizeof b()->createtime) > 1) {
        if (int32_t rc = verifyInUse(); rc != 0) {
            q_recovery();
            return rc;
        }
    }
    if (textLength(b()->mrn, sizeof b()->mrn) < 16)
        if (int32_t rc = q_getmrn_for_put(domain_, b()->mrn, ca(), queue); rc != 0) return rc;
    char createtime[sizeof b()->createtime];
    std::memcpy(createtime, b()->createtime, sizeof createtime);
    if (int32_t rc = q_lock_tab1(); rc != 0) {
        q_recovery();
        return rc;
    }
    if (int32_t rc = q_put(domain_, queue, b()); rc != 0) {
        q_recovery();
        return rc;
    }
    // The put is reported only once it is stored: a failed commit is rolled
    // back and answered as a database error.
    if (const int32_t sql = rdx::commitWork(); sql != RDX_SQL_OK) {
        q_recovery();
        std::memcpy(b()->createtime, createtime, sizeof createtime);
        const uint16_t rc = sql == -900 || sql == -902 ? QMGT_RC_SEVERE : QMGT_RC_ERROR;
        record(rc, QMGT_RS_SQL_ERROR, 0, sql, 0, "q_commit_work", "SQL error by commit", ca(), __LINE__);
        return rc;
    }
    return alarmHook(queue, QMGT_RC_OK);
}

int32_t Processor::multiplePut() {
    if (textLength(b()->createtime, sizeof b()->createtime) > 1)
        if (int32_t rc = verifyInUse(); rc != 0) return rc;
    if (textLength(b()->mrn, sizeof b()->mrn) < 16)
        if (int32_t rc = q_getmrn_for_put(domain_, b()->mrn, ca()); rc != 0) return rc;
    if (int32_t rc = q_lock_tab1(); rc != 0) {
        q_recovery();
        return rc;
    }
    if (int32_t rc = q_mput(domain_, b()); rc != 0) return rc;
    char list[sizeof b()->queues];
    std::memcpy(list, b()->queues, sizeof list);
    list[sizeof list - 1] = '\0';
    char names[QMGT_MAX_TARGETS][9];
    int16_t count = 0;
    get_queue_names(list, names, &count);
    int32_t rc = QMGT_RC_OK;
    for (int16_t i = 0; i < count; ++i) rc = alarmHook(names[i], rc);
    return rc;
}

bool Processor::hasAlarm(const char* queue) const {
    if (alarmQueues_ == nullptr || queue[0] == '\0') return false;
    for (const char* slot = alarmQueues_; slot[0] != '\0'; slot += 9)
        if (std::strncmp(slot, queue, 9) == 0) return true;
    return false;
}

int16_t Processor::sendAlarm(const char* queue, quor_reason* reason) {
    quor_command put{};
    quor_queue_put(&put, "", queue, queue);
    return quor(&put, reason);
}

// After a successful put of the message into queue: the QUEUE_PUT command
// for a queue with an alarm. A failure of it leaves the put in place and turns
// the request's code into 4.
int32_t Processor::alarmHook(const char* queue, int32_t rc) {
    if (!hasAlarm(queue)) return rc;
    quor_reason reason{};
    const int16_t q = sendAlarm(queue, &reason);
    if (q == 0) return rc;
    char text[80];
    const bool warning = q <= QUOR_WARNING;
    std::snprintf(text, sizeof text, warning ? "queue %s warning by Quorvel" : "queue %s  error by Quorvel", queue);
    record(QMGT_RC_WARNING, warning ? QMGT_RS_QUORVEL_WARNING : QMGT_RS_QUORVEL_ERROR, 0, 0, reason.code,
           "quor_queue_put", text, ca(), __LINE__);
    return QMGT_RC_WARNING;
}

int32_t Processor::route() {
    char targets[ROUTER_TARGETS_SIZE] = {};
    char source[sizeof b()->queue];
    std::memcpy(source, b()->queue, sizeof source);
    source[sizeof source - 1] = '\0';
    inUse_ = true;
    if (textLength(b()->mrn, sizeof b()->mrn) < 16)
        if (int32_t rc = q_getmrn(domain_, b()->mrn, ca()); rc != 0) return rc;

    bool routerError = false;
    int32_t routerRc = 0, btRc = 0;
    if (Router(b(), targets, ca()) > QMGT_RC_WARNING) {
        routerError = true;
        routerRc = ca()->router_rc;
        btRc = ca()->bt_rc;
        char text[120];
        std::snprintf(text, sizeof text, "Error Router %-6dBtcall %-6dsource %s", routerRc, btRc, source);
        record(QMGT_RC_ERROR, QMGT_RS_ROUTING, 0, 0, 0, "route", text, ca(), __LINE__);
        setText(b()->queue, ROUTER_ERROR_QUEUE);
        if (Router(b(), targets, ca()) > QMGT_RC_WARNING) {
            std::snprintf(text, sizeof text, "Error Router %-6dBtcall %-6dsource %s", ca()->router_rc, ca()->bt_rc,
                          ROUTER_ERROR_QUEUE);
            record(QMGT_RC_ERROR, QMGT_RS_ROUTING, 0, 0, 0, "route", text, nullptr, __LINE__);
            setText(targets, ROUTER_ERROR_QUEUE);
        }
    }
    std::memset(b()->queues, 0, sizeof b()->queues);
    std::memcpy(b()->queues, targets, sizeof b()->queues - 1);

    int32_t rc = q_route(workstation_, domain_, b());
    if (rc != 0) {
        if (rc > QMGT_RC_WARNING) setText(b()->queue, source);
        ca()->router_rc = routerRc;
        ca()->bt_rc = btRc;
        if (routerError && rc <= QMGT_RC_WARNING) {
            ca()->reason = QMGT_RS_ROUTING;
            return QMGT_RC_ERROR;
        }
        return rc;
    }
    if (targets[0] == '\0') return rc;
    char names[QMGT_MAX_TARGETS][9];
    int16_t count = 0;
    get_queue_names(targets, names, &count);
    if (!routerError) {
        for (int16_t i = 0; i < count; ++i) rc = alarmHook(names[i], rc);
        return rc;
    }
    // After a router error the requester gets 8 with the router's codes; an
    // alarm failure is recorded without touching them.
    bool lastAlarmFailed = false;
    for (int16_t i = 0; i < count; ++i) {
        if (hasAlarm(names[i])) {
            quor_reason reason{};
            const int16_t q = sendAlarm(names[i], &reason);
            lastAlarmFailed = q != 0;
            if (q != 0) {
                const bool warning = q <= QUOR_WARNING;
                char text[80];
                std::snprintf(text, sizeof text,
                              warning ? "queue %s warning by Quorvel" : "queue %s  error by Quorvel", names[i]);
                record(QMGT_RC_WARNING, warning ? QMGT_RS_QUORVEL_WARNING : QMGT_RS_QUORVEL_ERROR, 0, 0,
                       reason.code, "quor_queue_put", text, nullptr, __LINE__);
                ca()->reason = warning ? QMGT_RS_ALARM_WARNING : QMGT_RS_ALARM_ERROR;
                ca()->quorvel_rc = reason.code;
            }
        }
        ca()->router_rc = routerRc;
        ca()->bt_rc = btRc;
        rc = QMGT_RC_ERROR;
        if (!lastAlarmFailed) ca()->reason = QMGT_RS_ROUTING;
    }
    return rc;
}

int32_t Processor::update() {
    // A text-only update leaves tid as stored: a text that a user's program
    // changes loses the link's mark first, in units of its own.
    if (restricted_ && b()->option == QMGT_TEXT) {
        if (int32_t rc = verifyInUse(); rc != 0) return rc;
        if (int32_t rc = dropStoredMark(); rc != 0) return rc;
        return q_update(b());
    }
    if (int32_t rc = verifyInUseForChange(b()->next == QMGT_UNFORCED, "q_update"); rc != 0) return rc;
    return q_update(b());
}

// Clears the stored tid of the message of the request (its keys and status
// group rewritten as read): 0, or the failed request's code in the reply.
int32_t Processor::dropStoredMark() {
    static std::unique_ptr<QMGTBUF, void (*)(void*)> row{static_cast<QMGTBUF*>(std::calloc(1, sizeof(QMGTBUF))),
                                                         std::free};
    if (!row) return QMGT_RC_SEVERE;
    // The rows of the reference number, until the one of the creation time.
    _rg_tab position{};
    uint16_t next = 0;
    int32_t rc = QMGT_RC_OK;
    for (;;) {
        std::memset(row.get(), 0, sizeof(QMGTBUF));
        row->qmgtca = *ca();
        row->request = QMGT_READ;
        row->key_kind = QMGT_MRN;
        row->next = next;
        std::memcpy(row->mrn, b()->mrn, sizeof row->mrn);
        rc = q_read(workstation_, &position, row.get());
        if (rc != QMGT_RC_OK && !(rc == QMGT_RC_WARNING && row->qmgtca.reason == QMGT_RS_IN_USE)) break;
        next = QMGT_NEXT;
        if (std::strncmp(row->createtime, b()->createtime, sizeof row->createtime) != 0) continue;
        if (row->tid[0] == '\0') return QMGT_RC_OK;
        std::memset(row->tid, 0, sizeof row->tid);
        row->request = QMGT_UPDATE;
        row->option = QMGT_KEYS;
        rc = q_update(row.get());
        break;
    }
    if (rc == QMGT_RC_OK) return rc;
    *ca() = row->qmgtca;
    return rc;
}

int32_t Processor::remove() {
    if (int32_t rc = verifyInUseForChange(false, "q_delete"); rc != 0) return rc;
    return q_delete(b()->mrn, b()->createtime, ca());
}

int32_t Processor::freeMessage() {
    if (int32_t rc = verifyInUse(); rc != 0) {
        q_commit_work();
        return rc;
    }
    return q_free(b()->mrn, b()->createtime, ca());
}

void Processor::detach() {
    const bool pausing = b()->option == QMGT_PAUSE;
    bool failed = false;
    int32_t keptSql = 0;
    int32_t quorvel = 0;
    if (inUse_) {
        if (int32_t rc = q_reset_inuse(workstation_, requester_); rc != 0) {
            record(QMGT_RC_ERROR, QMGT_RS_SQL_ERROR, 0, rc, 0, "q_reset_inuse", "cannot free messages", ca(),
                   __LINE__);
            keptSql = rc;
            failed = true;
        }
        inUse_ = false;
    }
    if (!pausing) {
        if (int32_t rc = q_close_db(); rc != 0) {
            keptSql = lastSqlCode() != 0 ? lastSqlCode() : rc;
            record(QMGT_RC_ERROR, QMGT_RS_SQL_ERROR, 0, keptSql, 0, "q_close_db", "cannot stop using the database",
                   ca(), __LINE__);
            failed = true;
        }
        quor_detach(&command_);
        if (int16_t rc = quor(&command_, &reason_); rc != 0) {
            quorvel = reason_.code;
            record(QMGT_RC_WARNING, rc <= QUOR_WARNING ? QMGT_RS_QUORVEL_WARNING : QMGT_RS_QUORVEL_ERROR, 0, 0,
                   quorvel, "quor-detach", "error by Quorvel", ca(), __LINE__);
            failed = true;
        }
        if (int rc = q_clear_sem(pauseSem_); rc != 0) {
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_clear_sem", "error by clearing pause semaphore",
                   ca(), __LINE__);
            failed = true;
        }
        QRXDFreeResource("Q_Sem_Pause", appendix_);
        if (int rc = q_sem_close(&pauseSem_); rc != 0) {
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_close", "error by closing pause semaphore",
                   ca(), __LINE__);
            failed = true;
        }
    }
    if (failed) {
        ca()->rc = QMGT_RC_WARNING;
        ca()->reason = QMGT_RS_DETACH_CLEANUP;
        ca()->sql_code = keptSql;
        ca()->quorvel_rc = quorvel;
    } else {
        ca()->rc = QMGT_RC_OK;
    }
    if (long w = q_write_pipe(pipe_, b(), q_pipe_length(b(), size_), QMGT_REPLY_MSG_TYPE); w != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(w), 0, 0, "q_write_pipe",
               "Write pipe error (detach)", ca(), __LINE__);
    if (int rc = q_clear_sem(pipeSem_); rc != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_clear_sem", "error by clearing pipe semaphore", ca(),
               __LINE__);
    if (int rc = q_sem_close(&pipeSem_); rc != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_close", "error by closing pipe semaphore", ca(),
               __LINE__);
    if (pausing) {
        QRXProgTrace(kBlankComponent, 1, kProgram, "main", "", kExitFailed, 0, __FILE__, __LINE__,
                     "TERMINATE or detach QMGT8");
        pause();
        return;
    }
    if (long rc = q_close_pipe(pipe_); rc != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), 0, 0, "q_close_pipe",
               "cannot close the pipe", nullptr, __LINE__);
    delete pipe_;
    pipe_ = nullptr;
    buf_.reset();
    std::free(alarmQueues_);
    alarmQueues_ = nullptr;
    if (QRXDSignoff() != 0)
        QRXProgTrace(kBlankComponent, 1, "QRXOQMGT", "main", "", kExitFailed, 0, __FILE__, __LINE__,
                     "QRXOQMGT Signoff failed");
    std::exit(0);
}

// Waits, after a detach with pause, for the next attach of this requester (it
// releases the pause semaphore), then answers it on the pipe made again.
void Processor::pause() {
    resetChain(&readNp_);
    resetChain(&getNp_);
    // The requester makes its pipe again under the same name for the next
    // attach, which it can only do once this side has let the old one go.
    q_close_pipe(pipe_);
    delete pipe_;
    pipe_ = nullptr;
    for (;;) {
        int rc = q_sem_request(pauseSem_, pauseWait());
        if (rc == 0) break;
        if (rc == kSemTimeout) {
            if (q_qmgt_not_run() == 0) continue;
            record(QMGT_RC_SEVERE, QMGT_RS_NOT_RUNNING, 0, 0, 0, "q_qmgt_not_run",
                   "QMGT no longer running, PAUSE terminated", ca(), __LINE__);
        } else {
            const std::string text = std::string("cannot request the semaphore ") + pauseSemName_;
            record(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_request", text.c_str(), ca(), __LINE__);
        }
        end(kExitFailed);
    }
    if (int rc = q_open_sem(&pipeSem_, pipeSemName_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_open_sem", "Open pipe sem error (after pause)", ca(),
               __LINE__);
        end(kExitFailed);
    }
    if (int rc = q_sem_request(pipeSem_, kPipeSemWait); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_sem_request", "Request semaphore error", ca(),
               __LINE__);
        if (int c = q_sem_close(&pipeSem_); c != 0)
            record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, c, 0, 0, "q_sem_close", "Close semaphore error", ca(), __LINE__);
        end(kExitFailed);
    }
    pipe_ = new QRXDOSMessageQueue();
    if (long rc = q_open_pipe(pipeName_, pipe_); rc != 0) {
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), 0, 0, "q_open_pipe", "Open pipe error",
               ca(), __LINE__);
        end(QMGT_RC_ERROR);
    }
    // A resume is served only for the account that attached.
    QrxdProvenSender who;
    const bool same = takeProof(&who) && proven_ && who.uid == caller_.uid && who.gid == caller_.gid;
    if (!same) {
        char text[200];
        std::snprintf(text, sizeof text, "resume of requester %s refused: not the account that attached (user id %u)",
                      requester_, static_cast<unsigned>(caller_.uid));
        refuse("resume", text);
        q_write_pipe(pipe_, b(), q_pipe_length(b(), size_), QMGT_REPLY_MSG_TYPE);
        q_clear_sem(pipeSem_);
        q_close_db();
        QRXDFreeResource("Q_Sem_Pause", appendix_);
        end(kExitFailed);
    }
    if (long w = q_write_pipe(pipe_, b(), q_pipe_length(b(), size_), QMGT_REPLY_MSG_TYPE); w != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(w), 0, 0, "q_write_pipe", "Write pipe error",
               ca(), __LINE__);
    if (int rc = q_clear_sem(pipeSem_); rc != 0)
        record(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, rc, 0, 0, "q_clear_sem", "error by clearing pipe semaphore", ca(),
               __LINE__);
}

// Gives back and closes both semaphores (those still open).
void Processor::closeSemaphores() {
    if (pauseSem_ != nullptr) q_sem_close(&pauseSem_);
    if (pipeSem_ != nullptr) {
        q_clear_sem(pipeSem_);
        q_sem_close(&pipeSem_);
    }
}

// The requester ended without a detach. The entry is freed last: an attach
// may take its number at once, and the names, semaphores and pipe of that
// number (the pause semaphore's name above all, which a living holder keeps
// from the new processor) must be let go of by then.
void Processor::endWithoutRequester() {
    q_close_db();
    if (pauseSem_ != nullptr) q_clear_sem(pauseSem_);
    QRXDFreeResource("Q_Sem_Pause", appendix_);
    closeSemaphores();
    if (pipe_ != nullptr) {
        q_close_pipe(pipe_);
        delete pipe_;
        pipe_ = nullptr;
    }
    q_delete_pipetable_entry(requester_, 0);
    end(kExitFailed);
}

void Processor::end(int code) {
    closeSemaphores();
    if (pipe_ != nullptr) {
        q_close_pipe(pipe_);
        delete pipe_;
        pipe_ = nullptr;
    }
    buf_.reset();
    std::free(alarmQueues_);
    alarmQueues_ = nullptr;
    std::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    static Processor processor;
    return processor.run(argc, argv);
}
