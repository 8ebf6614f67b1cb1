// prtservr: the automatic print server. It publishes the automatic print
// definitions in the shared area "AUTP_SHR_MEMORY", attaches to queue
// management and then works in passes: every started queue that may hold
// messages is emptied message by message into its print file ("autoprt.NNN"
// in the environment directory) or, through a temporary file, onto its
// printer; a printed message is recorded in the user log and routed on, one
// that could not be printed stays in its queue. The alarm command service
// tells the server of new messages by clearing the printer semaphores; the
// stop tool ends it through the stop semaphore.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "autpserver.h"
#include "ctltabls/ctltabls.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "mpfrmttr/fmtpipe.h"
#include "osfacet/osutil.h"
#include "msgfrmts/msgfields.h"
#include "prtlibry/prtlibry.h"
#include "prtservr/autparea.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"
#include "ufmsrvr/syspwd.h"

namespace {

// The numbers down to MSG_BAD_PRINTER_NAME belong to the catalogue msgcatmain and go through
// LOG_MAIN; those from MSG_NO_NAME on belong to msgcatplug and go through LOG_PLUG or INFO_PLUG. A
// number given to the wrong macro would be paired with the wrong catalogue.
enum : int {
    MSG_DETACH_FAILED = 4009,
    MSG_ATTACH_FAILED = 4053,
    MSG_SERVER_ENDS = 3848,
    MSG_NO_DEFINITIONS = 3843,
    MSG_TOO_MANY_PRINTERS = 3825,
    MSG_CHANGED_OUTSIDE = 3821,
    MSG_GET_FAILED = 4201,
    MSG_ROUTE_FAILED = 3817,
    MSG_FREE_FAILED = 3818,
    MSG_FILE_NOT_OPENED = 4046,
    MSG_NO_MEMORY = 4002,
    MSG_PARSE_FAILED = 3830,
    MSG_PARTIAL_FORMAT = 3835,
    MSG_FORMAT_FAILED = 3827,
    MSG_USERLOG_FAILED = 4304,
    MSG_NO_ENV_DIR = 4041,
    MSG_BAD_PRINTER_NAME = 3826,
    // msgcatplug
    MSG_NO_NAME = 4023,
    MSG_AREA_NOT_MADE = 4049,
    MSG_AREA_NOT_FREED = 4040,
    MSG_AREA_FREED = 4050,
    MSG_SEM_CREATE = 4114,
    MSG_SEM_SET = 4115,
    MSG_SEM_OPEN = 4120,
    MSG_SEM_CLEAR = 4119,
    MSG_SEM_REQUEST = 4124,
    MSG_SEM_CLOSE = 4112,
    MSG_SEM_CLEARED = 4118,
    MSG_SEM_CLOSED = 4131,
    MSG_FILE_QUEUE_STARTED = 3829,
    MSG_NOT_DELETED = 230,
};
// MAX_BATCH bounds what one queue may print in a pass, so that a full queue cannot hold up the
// others.
enum : int { QRX_RC_TIMEOUT = 121, ACTION_PRINTED = 22, MAX_BATCH = 50 };
// The most semaphores one wait takes.
constexpr size_t AUTP_MAX_WAIT_SEMS = 64;
// The difference matters to serve(): 4 leaves the server running with one queue stopped, while 8
// ends the whole server.
enum : int { BATCH_OK = 0, BATCH_WARNING = 4, BATCH_FAILED = 8 };

// The "##" before __VA_ARGS__ drops the comma when a message has no parameters, so the macro also
// works without any.
#define LOG_MAIN(number, rc, reason, function, ...)                                                               \
    QRXLog(AUTP_COMPONENT, (rc), (reason), "msgcatmain", (number), QRX_LOG_DIAG, 1, AUTP_PROGRAM, (function), "", \
           __FILE__, __LINE__, nullptr, ##__VA_ARGS__)
#define LOG_PLUG(number, rc, reason, function, ...)                                                               \
    QRXLog(AUTP_COMPONENT, (rc), (reason), "msgcatplug", (number), QRX_LOG_DIAG, 1, AUTP_PROGRAM, (function), "", \
           __FILE__, __LINE__, nullptr, ##__VA_ARGS__)
#define INFO_PLUG(number, function, ...)                                                                     \
    QRXLog(AUTP_COMPONENT, 0, 0, "msgcatplug", (number), QRX_LOG_TRACE, 1, AUTP_PROGRAM, (function), "", \
           __FILE__, __LINE__, nullptr, ##__VA_ARGS__)
#define TRACE(rc, function, ...)                                                                               \
    QRXLog(AUTP_COMPONENT, (rc), 0, nullptr, 0, QRX_LOG_TRACE, 1, AUTP_PROGRAM, (function), "", __FILE__, __LINE__, \
           __VA_ARGS__)

// The state of the one server of this process. area points into memory shared with other programs,
// while the semaphore list, the message buffer and loaded are private. A null areaHandle means
// that there is no area to free, and area may be used only between loadDefinitions and freeArea.
struct Server {
    AutpSharedArea* area = nullptr;
    void* areaHandle = nullptr;
    void* areaSem = nullptr;
    void* stopSem = nullptr;
    std::vector<void*> printerSems;  // by printer slot
    std::string areaName, stopName, areaSemName;
    QMGTCA ca{};
    QMGTBUF buffer{};
    char user[16] = "";
    std::string envDir;
    bool envKnown = false;
    bool failed = false;  // an error ended the server
    // The number of queue entries filled by loadDefinitions. The loops over the queues run to this
    // private value and not to queue_count in the shared area.
    int16_t loaded = 0;

    AutpQueueEntry* queues() { return AutpQueues(area); }
    AutpPrinterEntry& printerOf(const AutpQueueEntry& q) { return area->printers[q.queue_printer]; }
    bool isFileQueue(const AutpQueueEntry& q) {
        return std::strcmp(printerOf(q).printer_name, AUTP_FILE_PRINTER) == 0;
    }
};

Server server;

// Only trailing blanks go, since the database columns are fetched with theirs. Without this a
// printer "QRXFILE   " would not equal AUTP_FILE_PRINTER and would be served as a real printer. A
// text of blanks becomes empty.
std::string trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The object name of alias (appendix may be null): false after message 4023.
bool objectName(const char* alias, unsigned short flags, const char* appendix, std::string* name) {
    char real[120] = "";
    // On failure *name keeps its old value, so callers must test the result before they use it.
    if (QRXDGetName(alias, real, flags, appendix) != 0) {
        LOG_PLUG(MSG_NO_NAME, 8, qrxdapi_reason, "get_name", alias);
        return false;
    }
    *name = real;
    return true;
}

// The environment directory, asked once, ending with "/"; empty after 4041.
const std::string& environmentDirectory() {
    // envKnown is set only after a good answer, so a failed query is repeated at the next call.
    // The "/" is added here because the callers append a file name directly.
    if (!server.envKnown) {
        const char* dir = QRXDQueryText(9);
        if (dir == nullptr || *dir == '\0') {
            LOG_MAIN(MSG_NO_ENV_DIR, 8, qrxdapi_reason, "get_env_dir", static_cast<int>(qrxdapi_reason));
            return server.envDir;
        }
        server.envDir = dir;
        if (server.envDir.back() != '/') server.envDir += '/';
        server.envKnown = true;
    }
    return server.envDir;
}

// File number 1 gives "autoprt.001". The result is empty when the environment directory is not
// known, and callers treat that as a failure.
std::string printFileName(const AutpQueueEntry& q) {
    const std::string& dir = environmentDirectory();
    if (dir.empty()) return "";
    char name[32];
    std::snprintf(name, sizeof name, "autoprt.%03d", q.file_number);
    return dir + name;
}

// ---- start-up ----

// The printer slot of name, a new one when it is not there: -1 when all 999
// are used (message 3825).
int printerSlot(const std::string& name) {
    // Slots are filled from the front without gaps, so the first empty name ends the search and is
    // the place for a new printer. This relies on the area having been zeroed. With two printers
    // known, a third name gets slot 2, and later queues with that name get 2 again.
    for (int i = 0; i < AUTP_MAX_PRINTERS; ++i) {
        AutpPrinterEntry& p = server.area->printers[i];
        if (p.printer_name[0] == '\0') {
            std::snprintf(p.printer_name, sizeof p.printer_name, "%s", name.c_str());
            p.printer_index = static_cast<uint16_t>(i);
            // The printer stays disabled until all definitions are loaded; loadDefinitions enables
            // the printers together at its end.
            p.printer_enabled = 0;
            return i;
        }
        if (name == p.printer_name) return i;
    }
    LOG_MAIN(MSG_TOO_MANY_PRINTERS, 8, 0, "load_definitions", "999");
    return -1;
}

// Counts the definitions, makes an area of that size and fills it in two steps: first the queues
// with their printer slots, then the file numbers and message counters. False ends the start-up;
// the area may exist by then, so the caller has to call freeArea.
bool loadDefinitions() {
    static const char kFunction[] = "load_definitions";
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return false;
    bool ok = false;
    int16_t count = 0;
    int32_t sql = autp_sql_get_queue_count(&count);
    if (sql != 0) {
        SqlCheckError(AUTP_COMPONENT, kFunction, __FILE__, __LINE__, &rdx::lastSqlca());
    } else if (count <= 0) {
        QRXLog(AUTP_COMPONENT, 4, 0, "msgcatmain", MSG_NO_DEFINITIONS, QRX_LOG_DIAG, 1, AUTP_PROGRAM, kFunction, "",
               __FILE__, __LINE__, nullptr);
    } else if (objectName(AUTP_SHR_MEMORY, 3, nullptr, &server.areaName)) {
        void* address = nullptr;
        // The size is fixed by the count before the rows are read: 3 queues need 74927 + 3 * 26 =
        // 75005 bytes. The loop below therefore stops at count even if the cursor should deliver
        // more rows.
        if (OsAllocNamedSharedMem(server.areaName.c_str(), &address, AutpAreaSize(count), &server.areaHandle) != 0) {
            LOG_PLUG(MSG_AREA_NOT_MADE, 8, OsNamedSharedMemLastError(), kFunction, server.areaName.c_str());
            QRXDFreeResource(AUTP_SHR_MEMORY, "");
            server.areaHandle = nullptr;
        } else {
            server.area = static_cast<AutpSharedArea*>(address);
            // Zero bytes are the starting state the later steps build on: empty names mark free
            // printer slots, file number 0 marks a printer queue, and message counters begin at 0.
            std::memset(server.area, 0, AutpAreaSize(count));
            ok = (sql = autp_sql_open_queues()) == 0;
            int16_t n = 0;
            while (ok && n < count) {
                char queue[9] = "", printer[65] = "", flag[13] = "";
                sql = autp_sql_fetch_queue(queue, printer, flag);
                // Fewer rows than counted are no error: ok stays true and the entries left over
                // are not used.
                if (sql == RDX_SQL_NOT_FOUND) break;
                if (sql != 0) {
                    ok = false;
                    break;
                }
                const std::string printerName = trimmed(printer), queueName = trimmed(queue);
                // A printer whose semaphore name could reach other objects is left out.
                if (AutpSemAppendix(printerName.c_str()).empty()) {
                    LOG_MAIN(MSG_BAD_PRINTER_NAME, 8, 0, kFunction, printerName.c_str(), queueName.c_str());
                    // n is not raised, so the next row takes this place and the queue table stays
                    // without gaps.
                    continue;
                }
                const int slot = printerSlot(printerName);
                if (slot < 0) {
                    ok = false;
                    sql = 0;
                    break;
                }
                AutpQueueEntry& e = server.queues()[n++];
                std::snprintf(e.queue_name, sizeof e.queue_name, "%s", queueName.c_str());
                e.queue_printer = static_cast<uint16_t>(slot);
                e.status = flag[0] == '1' ? AUTP_STARTED : AUTP_STOPPED;
                // Each queue is assumed to hold messages at the start, since those that arrived
                // earlier may have left no signal. The first empty read sets the field to 0.
                e.msgs_waiting = 1;
            }
            if (sql != 0 && sql != RDX_SQL_NOT_FOUND)
                SqlCheckError(AUTP_COMPONENT, kFunction, __FILE__, __LINE__, &rdx::lastSqlca());
            autp_sql_close_queues();
            // Until this line the area shows 0 queues, so its count covers entries only once they
            // are filled.
            server.area->queue_count = static_cast<uint16_t>(n);
            server.loaded = n;
        }
    }
    if (ok) {
        uint16_t file = 0;
        for (int i = 0; i < server.loaded; ++i) {
            AutpQueueEntry& e = server.queues()[i];
            if (!server.isFileQueue(e)) continue;
            // File queues are numbered in the order of the cursor, by alarm name and then queue
            // name. If the first and third of three queues print into files, they get autoprt.001
            // and autoprt.002, and the second keeps 0.
            e.file_number = ++file;
            const std::string path = printFileName(e);
            if (path.empty()) {
                ok = false;
                break;
            }
            // The numbering goes on where the print file ends: after a last message #000041 the
            // next one is 42. Printer queues have no such file and start again from 1 in each run.
            e.msg_counter = static_cast<uint32_t>(AutpLastMessageNumber(path.c_str()));
        }
        for (int i = 0; i < AUTP_MAX_PRINTERS && server.area->printers[i].printer_name[0] != '\0'; ++i)
            server.area->printers[i].printer_enabled = 1;
    }
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    return ok;
}

// Does nothing when no area was made, so the failure paths may call it at any stage. It must come
// after closePrinterSems, which still reads the printer names from the area.
void freeArea() {
    if (server.areaHandle == nullptr) return;
    if (int rc = OsFreeNamedSharedMem(&server.areaHandle); rc != 0)
        LOG_PLUG(MSG_AREA_NOT_FREED, 8, rc, "free_area", AUTP_SHR_MEMORY, rc);
    else
        INFO_PLUG(MSG_AREA_FREED, "free_area", AUTP_SHR_MEMORY);
    server.area = nullptr;
}

bool createStopSem() {
    if (!objectName(AUTP_STOP_SEM, 3, nullptr, &server.stopName)) return false;
    if (int rc = OsCreateEventSem(&server.stopSem, server.stopName.c_str()); rc != 0) {
        LOG_PLUG(MSG_SEM_CREATE, 8, rc, "create_stop_sem", server.stopName.c_str(), rc);
        return false;
    }
    // An event semaphore that is set makes its waiters wait, and clearing it releases them. It has
    // to be set here, or the first wait of serve() could take the new semaphore for a stop
    // request.
    if (int rc = OsSetEventSem(server.stopSem); rc != 0) {
        LOG_PLUG(MSG_SEM_SET, 8, rc, "create_stop_sem", server.stopName.c_str(), rc);
        // The caller goes on to FROM_END, which does not close the stop semaphore, so it is closed
        // here.
        OsCloseEventSem(&server.stopSem);
        return false;
    }
    return true;
}

// Also handles a list that createPrinterSems left incomplete. Clearing the list at the end makes a
// second call harmless.
void closePrinterSems() {
    for (size_t i = 0; i < server.printerSems.size(); ++i) {
        if (server.printerSems[i] == nullptr) continue;
        const char* name = server.area->printers[i].printer_name;
        if (int rc = OsCloseEventSem(&server.printerSems[i]); rc != 0)
            LOG_PLUG(MSG_SEM_CLOSE, 8, rc, "close_printer_sems", name, rc);
        else
            INFO_PLUG(MSG_SEM_CLOSED, "close_printer_sems", name);
    }
    server.printerSems.clear();
}

bool createPrinterSems() {
    // One semaphore is made for each used slot in slot order, so the position in printerSems
    // equals the printer's slot. testPrinterSems relies on this when it compares the position with
    // queue_printer.
    for (int i = 0; i < AUTP_MAX_PRINTERS && server.area->printers[i].printer_name[0] != '\0'; ++i) {
        AutpPrinterEntry& p = server.area->printers[i];
        std::string name;
        // The appendix replaces each "\" of the printer name: "\\srv\p1" gives "__srv_p1".
        // loadDefinitions has already left out names without a usable appendix.
        const std::string appendix = AutpSemAppendix(p.printer_name);
        void* sem = nullptr;
        if (!objectName(AUTP_ALARM_SEMA, 3, appendix.c_str(), &name)) return false;
        if (int rc = OsCreateEventSem(&sem, name.c_str()); rc != 0) {
            LOG_PLUG(MSG_SEM_CREATE, 8, rc, "create_printer_sems", name.c_str(), rc);
            return false;
        }
        // Entered in the list before it is set, so that closePrinterSems also closes it when the
        // set fails.
        server.printerSems.push_back(sem);
        if (int rc = OsSetEventSem(sem); rc != 0) {
            LOG_PLUG(MSG_SEM_SET, 8, rc, "create_printer_sems", name.c_str(), rc);
            return false;
        }
        p.alarm_sem = static_cast<uint32_t>(i);
    }
    return true;
}

bool attach() {
    QMGTCA& ca = server.ca;
    std::memset(&ca, 0, sizeof ca);
    std::memcpy(ca.id, "QMGTCA", 6);
    ca.ca_length = QMGT_CA_LENGTH;
    ca.pid = static_cast<int32_t>(getpid());
    char program[256] = "";
    OsGetProgName(program, sizeof program);
    // The requester is the first eight characters of the program name, or "prtservr" when the name
    // cannot be found out.
    std::snprintf(ca.requester, sizeof ca.requester, "%.8s", program[0] != '\0' ? program : AUTP_PROGRAM);
    const int32_t rc = qmgt_attach(&ca);
    // A warning still counts as attached; only a higher code ends the start-up.
    if (rc > QMGT_RC_WARNING) {
        LOG_MAIN(MSG_ATTACH_FAILED, rc, ca.reason, "attach", static_cast<int>(ca.reason));
        return false;
    }
    return true;
}

// ---- serving ----

int32_t request(uint16_t id, uint16_t next, const char* queues) {
    // One buffer serves all requests. Only the request fields are reset here, so the message read
    // by QMGT_GETNEXT stays in place and the FREE or ROUTE that follows refers to it.
    QMGTBUF& b = server.buffer;
    b.request = id;
    b.option = 0;
    b.next = next;
    b.key_kind = 0;
    std::memset(b.queues, 0, sizeof b.queues);
    std::snprintf(b.queues, sizeof b.queues, "%s", queues);
    // The attachment data are copied in before each call. The reason of a request is therefore
    // read from server.buffer.qmgtca and not from server.ca.
    std::memcpy(&b.qmgtca, &server.ca, sizeof server.ca);
    return qmgt(&b);
}

// The field may fill all 16 bytes without a terminating zero, so its length is bounded.
std::string mrnOf(const QMGTBUF& b) { return std::string(b.mrn, strnlen(b.mrn, 16)); }

// Releases the message held in the buffer so that it stays in its queue. A failure is only logged,
// as the caller is already on an error path.
void freeMessage() {
    if (request(QMGT_FREE, 0, " ") > QMGT_RC_WARNING)
        LOG_MAIN(MSG_FREE_FAILED, 8, server.buffer.qmgtca.reason, "print_msg", mrnOf(server.buffer).c_str());
}

uint16_t separatorKind() {
    void* table = nullptr;
    RCODES rc{};
    // Without the system data the messages are still separated, each by a form feed.
    if (BTGetTablePtr(TID_SYSDATA, &table, &rc) != 0 || table == nullptr) return AUTP_SEP_NEW_PAGE;
    return static_cast<const BTSysData*>(table)->printSeparator;
}

// Writes the message in its printed form: false on failure.
bool writeMessage(std::FILE* file, uint16_t category, unsigned long number) {
    QMGTBUF& b = server.buffer;
    const long length = b.length < QMGT_MAX_TEXT ? long{b.length} : long{QMGT_MAX_TEXT};
    // Categories outside this range are not sent to the formatter; their text is printed as it
    // stands and closes with the end line instead of the stamp.
    if (category < QRX_MSG_SWIFT_USER || category > QRX_MSG_USER_OTHER)
        return AutpWriteLines(file, b.text, length, false, number);
    auto* req = static_cast<FmtRequest*>(std::calloc(1, sizeof(FmtRequest)));
    auto* answer = static_cast<FmtAnswer*>(std::calloc(1, sizeof(FmtAnswer)));
    bool ok = false;
    if (req == nullptr || answer == nullptr) {
        LOG_MAIN(MSG_NO_MEMORY, 12, 0, "print_msg");
    } else {
        req->type = static_cast<int32_t>(getpid());
        req->formatId = FMT_ID_FORMATTED;
        std::memcpy(req->message, reinterpret_cast<const char*>(&b) + QMGTQBUF_OFFSET, QMGTQBUF_SIZE);
        answer->result = 0;
        const long rc = HandlePipe(req, answer);
        if (rc == 0) {
            // The length comes from another process, so one outside 0 to FMT_TEXT_MAX is not used
            // as a bound for reading the answer.
            const int32_t n = answer->textLength >= 0 && answer->textLength <= FMT_TEXT_MAX ? answer->textLength : 0;
            ok = AutpWriteLines(file, answer->text, static_cast<long>(strnlen(answer->text, n)), true, number);
        } else if (answer->result != 0) {
            LOG_MAIN(MSG_PARTIAL_FORMAT, 4, answer->result, "print_msg", mrnOf(b).c_str());
            const std::string stars(71, '*');
            const std::string banner = "\r\n" + stars + "\r\n" +
                                       "*      MESSAGETEXT IS INCOMPLETE OR NOT IN CORRECT SWIFT FORMAT!      *\r\n"
                                       "*               THE REST OF THE MESSAGE IS UNFORMATTED!               *\r\n" +
                                       stars + "\r\n";
            ok = std::fwrite(banner.data(), 1, banner.size(), file) == banner.size() &&
                 AutpWriteLines(file, b.text, length, false, number);
        } else {
            // Without any result there is nothing to print, so false lets printBatch free the
            // message and end the batch as failed.
            LOG_MAIN(MSG_FORMAT_FAILED, 8, rc, "print_msg");
        }
    }
    std::free(req);
    std::free(answer);
    return ok;
}

// A timeout of 0 only looks at the semaphore without waiting; 0 means that it was cleared, which
// is the request to stop.
bool stopRequested() { return OsWaitEventSem(server.stopSem, 0) == 0; }

// One batch of a queue: 0, 4 (its printer failed) or 8.
int printBatch(AutpQueueEntry& q) {
    static const char kFunction[] = "print_msg";
    const bool toFile = server.isFileQueue(q);
    const char* printer = server.printerOf(q).printer_name;
    int result = BATCH_OK;
    int counted = 0;
    // Each round handles one message: get it, write it, print it, record it and route it. Routing
    // comes last, so a message leaves its queue only after the steps before it succeeded; a
    // failure on the way frees it instead.
    for (;;) {
        // For a file queue this is the print file itself; for a printer it is only the directory,
        // to which the name of the temporary file is added below.
        std::string path = toFile ? printFileName(q) : environmentDirectory();
        if (path.empty()) return BATCH_FAILED;
        std::memset(&server.buffer, 0, sizeof server.buffer);
        const int32_t got = request(QMGT_GETNEXT, QMGT_RESET, q.queue_name);
        const int32_t reason = server.buffer.qmgtca.reason;
        bool empty = false;
        // Only this pair of code and reason means an empty queue. With msgs_waiting at 0, serve()
        // passes over the queue until testPrinterSems marks it again. A warning with another
        // reason goes on as a message.
        if (got == QMGT_RC_WARNING && reason == QMGT_RS_NO_MORE_MESSAGES) {
            q.msgs_waiting = 0;
            empty = true;
        } else if (got > QMGT_RC_WARNING) {
            if (reason == QMGT_RS_CHANGED_EXTERNALLY)
                LOG_MAIN(MSG_CHANGED_OUTSIDE, 8, reason, kFunction, mrnOf(server.buffer).c_str(), q.queue_name);
            else
                LOG_MAIN(MSG_GET_FAILED, got, reason, kFunction, mrnOf(server.buffer).c_str(), static_cast<int>(got));
            result = BATCH_FAILED;
        } else {
            const uint16_t category = MsgType(&server.buffer);
            std::FILE* file = nullptr;
            if (toFile) {
                // Appending keeps the earlier messages, whose last number is needed at the next
                // start.
                file = std::fopen(path.c_str(), "ab");
            } else {
                path += "qrxp.XXXXXX";
                // mkstemp writes the final name into path, which the printing and the deletion
                // below then use.
                const int fd = mkstemp(path.data());
                file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
                if (fd >= 0 && file == nullptr) ::close(fd);
            }
            if (file == nullptr) {
                LOG_MAIN(MSG_FILE_NOT_OPENED, 8, errno, kFunction, path.c_str(), errno);
                freeMessage();
                result = BATCH_FAILED;
            } else {
                // The number is used up even when printing fails: after 41, a message whose
                // printer fails takes 42 and the next attempt of this queue gets 43.
                const unsigned long number = ++q.msg_counter;
                bool written = std::fwrite(AutpHeaderLine(q.queue_name, number).data(), 1,
                                           AutpHeaderLine(q.queue_name, number).size(), file) > 0 &&
                               writeMessage(file, category, number);
                if (written) {
                    if (server.buffer.prt == 0) server.buffer.prt = 1;
                    const std::string sep = AutpSeparator(separatorKind());
                    written = std::fwrite(sep.data(), 1, sep.size(), file) == sep.size();
                }
                // The file must be closed before it is printed, because part of the text may still
                // lie in the stream's buffer. A write error that shows only then also counts as a
                // failure.
                if (std::fclose(file) != 0) written = false;
                if (!written) {
                    result = BATCH_FAILED;
                } else if (!toFile && p_file_to_CustomizedPrinter(path.c_str(), printer, "r") != 0) {
                    // A failing printer stops only its own queue. The message is freed below and
                    // stays there, and the status has to be set to start pending before the queue
                    // is served again.
                    q.status = AUTP_STOPPED;
                    result = BATCH_WARNING;
                }
                if (result == BATCH_OK) {
                    char destination[128];
                    if (toFile) std::snprintf(destination, sizeof destination, "Sent to file autoprt.%03d", q.file_number);
                    else std::snprintf(destination, sizeof destination, "Sent to print manager queue %s", printer);
                    int32_t parsed = 0;
                    const std::string text =
                        AutpUserLogText(&server.buffer, category, destination, q.queue_name, &parsed);
                    // The message is printed: a summary that parse could not fill
                    // is logged, and the message goes on all the same.
                    if (parsed != 0)
                        QRXLog(AUTP_COMPONENT, parsed, 0, "msgcatmain", MSG_PARSE_FAILED, QRX_LOG_DIAG, 1, AUTP_PROGRAM,
                               kFunction, "", __FILE__, __LINE__, nullptr, mrnOf(server.buffer).c_str(),
                               static_cast<int>(parsed));
                    // The log entry is written before the routing: if it fails, the message is not
                    // routed but freed.
                    if (int rc = userlog(ACTION_PRINTED, AUTP_PROGRAM, kFunction, server.user, text.c_str()); rc != 0) {
                        LOG_MAIN(MSG_USERLOG_FAILED, 8, rc, kFunction, rc);
                        result = BATCH_FAILED;
                    } else if (request(QMGT_ROUTE, 0, " ") > QMGT_RC_WARNING) {
                        const int32_t why = server.buffer.qmgtca.reason;
                        LOG_MAIN(MSG_ROUTE_FAILED, 8, why, kFunction, mrnOf(server.buffer).c_str(),
                                 static_cast<int>(why));
                        // A router error has moved the message to the error queue:
                        // it is gone from this queue like a routed one.
                        if (why != QMGT_RS_ROUTING) result = BATCH_FAILED;
                    }
                }
                if (result != BATCH_OK) {
                    // A file that is already gone is no error. One that cannot be deleted raises a
                    // mere printer failure to BATCH_FAILED, which ends the server.
                    if (!toFile && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
                        LOG_PLUG(MSG_NOT_DELETED, 8, errno, kFunction, path.c_str(), errno);
                        result = BATCH_FAILED;
                    }
                    freeMessage();
                }
                ++counted;
            }
        }
        // The status is read again after each message, because another program may have stopped
        // the queue in the shared area. At the limit msgs_waiting stays 1, so the next pass goes
        // on: 120 messages take passes of 50, 50 and 20, the last one also finding the queue
        // empty.
        if (empty || result != BATCH_OK || q.status != AUTP_STARTED || counted >= MAX_BATCH) break;
        if (stopRequested()) {
            // A stop is returned as a failure to leave the loop over the queues too; serve() asks
            // the stop semaphore again to tell the two apart.
            result = BATCH_FAILED;
            break;
        }
    }
    return result;
}

// Marks the queues of every printer whose semaphore was cleared.
void testPrinterSems() {
    for (size_t i = 0; i < server.printerSems.size(); ++i) {
        if (OsWaitEventSem(server.printerSems[i], 0) != 0) continue;
        // Queues with the same printer share its semaphore, so one signal marks them all; for the
        // print files this means every file queue. A queue marked without need costs one empty
        // read.
        for (int k = 0; k < server.loaded; ++k)
            if (server.queues()[k].queue_printer == i) server.queues()[k].msgs_waiting = 1;
        // Set again before the queues are read, so a signal that comes during printing is kept for
        // the next pass.
        OsSetEventSem(server.printerSems[i]);
    }
}

// The wait between two passes, of one second: false when the stop semaphore
// was cleared (or the wait failed). A printer semaphore that the alarm command
// service clears ends the wait at once, so that a new message does not wait
// for the rest of the second; with more printers than one wait can take, only
// the stop semaphore is waited on.
bool awaitNextPass(int passMs) {
    // The stop semaphore comes first, so index 0 means stop and a higher index means a printer.
    std::vector<void*> sems{server.stopSem};
    sems.insert(sems.end(), server.printerSems.begin(), server.printerSems.end());
    // The stop semaphore takes one of the 64 places, so up to 63 printers can share the wait.
    if (sems.size() > AUTP_MAX_WAIT_SEMS) return OsWaitEventSem(server.stopSem, passMs) == QRX_RC_TIMEOUT;
    int index = 0;
    const int rc = OsWaitEventSemList(sems.data(), static_cast<int>(sems.size()), passMs, &index);
    // The next pass follows a timeout or a printer's signal; other error codes end the server like
    // a stop.
    return rc == QRX_RC_TIMEOUT || (rc == 0 && index > 0);
}

// Runs the passes until a stop or a failure. It waits once before the first pass, so a stop
// requested during the start-up ends the server before it prints.
void serve() {
    const int passMs = AutpPauseSecondMs();
    if (!awaitNextPass(passMs)) return;
    for (;;) {
        testPrinterSems();
        for (int i = 0; i < server.loaded; ++i) {
            AutpQueueEntry& q = server.queues()[i];
            if (server.printerOf(q).printer_enabled != 1) continue;
            // Stopped is the assumption until the area semaphore is held, so a failed request
            // makes this pass skip the queue.
            char status = AUTP_STOPPED;
            if (OsRequestResourceSem(server.areaSem, -1) == 0) {
                // A queue set to start pending becomes started here, under the area semaphore. The
                // semaphore is released before printing, so that a long batch does not block the
                // programs that change the states.
                if (q.status == AUTP_START_PENDING) {
                    q.status = AUTP_STARTED;
                    if (server.isFileQueue(q)) INFO_PLUG(MSG_FILE_QUEUE_STARTED, "serve");
                }
                status = q.status;
                OsClearResourceSem(server.areaSem);
            }
            if (status != AUTP_STARTED || q.msgs_waiting != 1) continue;
            const int result = printBatch(q);
            if (result == BATCH_FAILED) {
                // Only an end without a stop request counts as an error, which shutdown() then
                // reports.
                if (!stopRequested()) server.failed = true;
                // The break leaves only the loop over the queues. With the stop semaphore cleared,
                // the wait after it returns false at once and the server ends.
                OsClearEventSem(server.stopSem);
                break;
            }
        }
        if (!awaitNextPass(passMs)) return;
    }
}

// ---- shutdown, from the step the start-up reached ----

enum Step { FROM_AREA_SEM = 1, FROM_DETACH = 2, FROM_PAUSE = 5, FROM_END = 7 };

// Runs the given step and all later ones, so each failure in main() enters at the first step whose
// resources exist. The order matters: the queue manager is left and the semaphores are closed
// before the area that holds their names is freed.
void shutdown(Step from) {
    if (from <= FROM_AREA_SEM) {
        // Held for good, so that no operating program takes it any more.
        if (int rc = OsRequestResourceSem(server.areaSem, -1); rc != 0)
            LOG_PLUG(MSG_SEM_REQUEST, 8, rc, "shutdown", server.areaSemName.c_str(), rc);
        AutpPause(3);
        OsCloseResourceSem(&server.areaSem);
    }
    if (from <= FROM_DETACH) {
        // Unlike in attach(), even a warning is logged here; the shutdown goes on whatever the
        // result.
        if (int32_t rc = qmgt_detach(0, &server.ca); rc >= QMGT_RC_WARNING)
            LOG_MAIN(MSG_DETACH_FAILED, rc, server.ca.reason, "shutdown", static_cast<int>(rc),
                     static_cast<int>(server.ca.reason));
        std::string name;
        void* answer = nullptr;
        // The server only opens the answer semaphore and does not create it, so a failure to open
        // it is logged and the end goes on. Clearing it comes after the detach, so whoever waits
        // on it knows that the server has left queue management.
        if (objectName(AUTP_ANSWER_SEM, 0, nullptr, &name)) {
            if (int rc = OsOpenEventSem(&answer, name.c_str()); rc != 0) {
                LOG_PLUG(MSG_SEM_OPEN, 8, rc, "shutdown", name.c_str(), rc);
            } else {
                if (int rc2 = OsClearEventSem(answer); rc2 != 0) LOG_PLUG(MSG_SEM_CLEAR, 8, rc2, "shutdown", name.c_str(), rc2);
                else INFO_PLUG(MSG_SEM_CLEARED, "shutdown", name.c_str());
                OsCloseEventSem(&answer);
            }
        }
        closePrinterSems();
    }
    if (from <= FROM_PAUSE) {
        AutpPause(2);
        if (server.stopSem != nullptr) OsCloseEventSem(&server.stopSem);
        freeArea();
    }
    if (server.failed) QRXLog(AUTP_COMPONENT, 8, 0, "msgcatmain", MSG_SERVER_ENDS, QRX_LOG_DIAG, 1, AUTP_PROGRAM,
                              "shutdown", "", __FILE__, __LINE__, nullptr);
    QRXDSignoff();
}

}  // namespace

// Acquires the daemon session, the area, the stop semaphore, the printer semaphores, the queue
// manager and the area semaphore, in this order, and then serves. Once the daemon is reached, the
// exit code is 0 even after a failure, which appears only in the message log.
int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: prtservr\n"
        "The automatic print server of the instance, started by the daemon: prints the\n"
        "messages of the automatic print queues into their print files or on their printers\n"
        "and routes them on. printstp ends it. Exit code 0; 255 (-1) when the daemon cannot\n"
        "be reached.\n"
        "It takes no arguments: any is refused with exit code 2, and nothing is started.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("prtservr", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    QRXFuncTrace ft(AUTP_COMPONENT, "main", __FILE__, __LINE__);
    if (QRXDOpen() != 0) {
        QRXLog(AUTP_COMPONENT, 8, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, AUTP_PROGRAM, "main", "", __FILE__,
               __LINE__, "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(AUTP_PROGRAM);
        return -1;
    }
    if (QRXDSignon(AUTP_PROGRAM) != 0) {
        QRXLog(AUTP_COMPONENT, 8, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, AUTP_PROGRAM, "main", "", __FILE__,
               __LINE__, "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(AUTP_PROGRAM);
        // There is nothing to undo but the session, so only the last step runs, with the message
        // that the server ends.
        server.failed = true;
        shutdown(FROM_END);
        return 0;
    }
    char* buffer = server.user;
    long pid = 0;
    get_userlogin_name(&buffer, &pid);

    // Set before the start-up steps, so that each early return reports the end of the server as an
    // error. It is cleared once everything stands.
    server.failed = true;
    if (!loadDefinitions()) {
        freeArea();
        shutdown(FROM_END);
        return 0;
    }
    if (!createStopSem()) {
        freeArea();
        shutdown(FROM_END);
        return 0;
    }
    // The printer semaphores are closed here because FROM_PAUSE leaves out the detach step that
    // otherwise closes them; the server is not attached at this point.
    if (!createPrinterSems() || !attach()) {
        closePrinterSems();
        shutdown(FROM_PAUSE);
        return 0;
    }
    // From here on the server is attached, so a failure has to go through the detach step. That
    // step also closes the printer semaphores, while the area semaphore does not exist yet and its
    // step is skipped.
    if (!objectName(AUTP_SHR_MEM_SEM, 3, nullptr, &server.areaSemName)) {
        shutdown(FROM_DETACH);
        return 0;
    }
    if (int rc = OsCreateResourceSem(0, &server.areaSem, server.areaSemName.c_str()); rc != 0) {
        LOG_PLUG(MSG_SEM_CREATE, 8, rc, "main", server.areaSemName.c_str(), rc);
        shutdown(FROM_DETACH);
        return 0;
    }
    server.failed = false;
    serve();
    shutdown(FROM_AREA_SEM);
    return 0;
}
