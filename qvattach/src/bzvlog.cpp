// The attachment's log records, their server thread and the exceptions that
// log themselves; see bzvlog.h and bzvexcept.h.
#include "qvattach/bzvlog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basetool/settingms.h"
#include "kobj/kobj.h"
#include "osfacet/osutil.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvkeywords.h"
#include "qvattach/bzvini.h"
#include "qvattach/bzvprofile.h"

namespace {

// Zero means that no level has been set yet; BzvLogPasses then lets nothing through but records
// flagged BZV_LOG_ALWAYS. A set level keeps 1 to 4 in its low three bits, with 8 added for
// extended records.
std::atomic<int> logLevel{0};
std::atomic<bool> serverRunning{false};
// The log file that the clients write to themselves (see BzvLogStraightToFile), or -1.
std::atomic<int> straightFile{-1};
// Guards the opening of straightFile, the numbering of records written straight and the write
// itself. It is not recursive, so a holder must release it before taking it again.
std::mutex straightLock;

unsigned long threadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

// The pointer must have been made from a kobj::Waitable* that belongs to a kobj::Event: the casts
// undo exactly those conversions. Null means that the owner wants no signal.
void setEvent(void* event) {
    if (event) static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->signal();
}

// A field never holds the separator: it would split the record.
std::string clean(const std::string& s, size_t max = std::string::npos) {
    std::string out = s.substr(0, max);
    for (char& c : out)
        if (c == BZV_LOG_SEPARATOR || c == '\0') c = '?';
    return out;
}

std::string upTo(const std::string& s, char c) {
    const size_t at = s.find(c);
    return at == std::string::npos ? s : s.substr(0, at);
}

// Stricter than strtol, which would also take leading blanks, a plus sign or trailing text. The
// limit of 18 characters keeps the value inside a 64-bit long, so overflow needs no check. On
// failure *out is left untouched.
bool parseNumber(const std::string& s, long* out) {
    if (s.empty() || s.size() > 18) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return true;
}

}  // namespace

void BzvSetLogLevel(int level) {
    // Level 12 has low bits 4 and is stored as 12; level 20 is stored as 4, since just four bits
    // are kept. Level 5 is out of range and falls back to 1, or to 9 if the current level has the
    // 8 bit, so a bad value does not switch extended records off.
    const int low = level & 7;
    if (low >= 1 && low <= 4) logLevel.store(level & 15);
    else logLevel.store((logLevel.load() & 8) ? 9 : 1);
}

int BzvGetLogLevel() { return logLevel.load(); }

// The low three bits of the flags rank a record, and a smaller number matters more: at level 3 a
// record of rank 2 passes and one of rank 4 does not. An extended record also needs the extended
// bit in the level.
bool BzvLogPasses(int flags, int level) {
    if (flags & BZV_LOG_ALWAYS) return true;
    const int low = level & 7;
    if (low < 1 || low > 4) return false;
    return (flags & 7) <= low && (!(flags & BZV_LOG_EXTENDED) || (level & BZV_LOG_EXTENDED));
}

bool BzvLogServerRunning() { return serverRunning.load(); }

std::string BzvInstanceText() {
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    std::string s = ipc ? ipc : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> BzvSplitLogRecord(const std::string& text) {
    // Starts with one empty field, so that callers may read element 0 even for empty text. A
    // separator at the end yields a last empty field: with | as the separator, "5|7|" gives "5",
    // "7" and "".
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == BZV_LOG_SEPARATOR) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// Joins eight fixed fields, from flags to thread id, and then the inserts from field 8 on.
// BzvParseLogRecord relies on this order. The function may take 48 characters when there is no
// object, otherwise both are cut to 24.
std::string BzvBuildLogRecord(const BzvLogRecord& r) {
    const std::string sep(1, BZV_LOG_SEPARATOR);
    const bool hasObject = !r.object.empty();
    std::string out = std::to_string(r.flags) + sep + std::to_string(r.number) + sep + std::to_string(r.processType) + sep +
                      clean(r.object, 24) + sep + clean(r.function, hasObject ? 24 : 48) + sep + std::to_string(r.line) +
                      sep + std::to_string(r.pid) + sep + std::to_string(r.tid);
    for (const auto& insert : r.inserts) {
        // An empty insert is dropped without leaving a gap, so later ones move up: "a", "", "b"
        // arrive as two inserts.
        if (insert.empty()) continue;
        // Needed before the subtraction below, which is unsigned and would wrap to a huge limit on
        // a full record. With n characters used, the separator and at most SIZE - 2 - n more are
        // added, so the record ends at SIZE - 1 or less.
        if (out.size() + 1 >= BZV_LOG_RECORD_SIZE) break;
        out += sep + clean(insert, BZV_LOG_RECORD_SIZE - 1 - out.size() - 1);
    }
    return out;
}

// Flags and message number must be present and in range, or the result is false; *r may then be
// reset or partly filled. The later fields are optional, and missing or unreadable ones get
// defaults, so a short record can still be logged.
bool BzvParseLogRecord(const std::string& text, BzvLogRecord* r) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    const std::vector<std::string> f = BzvSplitLogRecord(text);
    long v = 0;
    *r = BzvLogRecord{};
    if (!parseNumber(f[0], &v) || v < 0 || v > 255) return false;
    r->flags = static_cast<int>(v);
    if (f.size() < 2 || !parseNumber(f[1], &v) || v < 0 || v > 65535) return false;
    r->number = static_cast<int>(v);
    // Exactly 2 is kept as 2; a missing, unreadable or different value counts as 1.
    r->processType = f.size() > 2 && parseNumber(f[2], &v) && v == 2 ? 2 : 1;
    r->object = f.size() > 3 ? f[3].substr(0, 24) : "Unknown Object";
    // Uses the same widths as BzvBuildLogRecord: 48 characters if the object field is empty,
    // otherwise 24.
    r->function = f.size() > 4 ? f[4].substr(0, r->object.empty() ? 48 : 24) : "Unknown Function";
    if (f.size() > 5 && parseNumber(f[5], &v)) r->line = v;
    if (f.size() > 6 && parseNumber(f[6], &v) && v >= 0) r->pid = static_cast<unsigned long>(v);
    if (f.size() > 7 && parseNumber(f[7], &v) && v >= 0) r->tid = static_cast<unsigned long>(v);
    for (size_t i = 8; i < f.size() && r->inserts.size() < BZV_MSG_MAX_INSERTS; ++i) r->inserts.push_back(f[i]);
    return true;
}

std::string BzvLogHeader(unsigned long count, int processType, const std::string& object, const std::string& function,
                         const std::string& instance, long, unsigned long pid, unsigned long tid, int number) {
    char date[32], time[16];
    datetime(date, 14);
    QRXStopSwatch(time);
    const std::string inst = instance.empty() ? "" : instance;
    const std::string display = BZVOS::RunningAsService() ? BZVOS::GetServiceDisplayName() : "";
    const bool service = BZVOS::RunningAsService();
    char num[16] = "";
    // Number 37 becomes "=0037"; number 0 leaves the suffix out altogether.
    if (number != 0) std::snprintf(num, sizeof num, "=%04u", static_cast<unsigned>(number));
    // Drops a parameter list, so "send(int)" is shown as "send".
    const std::string func = upTo(function, '(');
    // snprintf cuts a header that does not fit into 511 characters. The format ends in a line feed
    // and a blank, so the message text starts indented on the next line. The place reads like
    // <BzvLogServer-thread=4135>, or holds just the function when the object is empty.
    char out[512];
    if (!object.empty())
        std::snprintf(out, sizeof out, "%c%lu %s %-12.12s [%s%s%s%s%s%sP-%.5s-%lu/%lu] <%.*s-%.*s%.*s>\n ", '*', count, date,
                      time, inst.empty() ? "" : "I-", inst.c_str(), inst.empty() ? "" : ";", service ? "S-" : "",
                      display.c_str(), service ? ";" : "", processType == 2 ? "QV2ZV" : "ZV2QV", pid, tid, 24,
                      object.c_str(), 24, func.c_str(), 5, num);
    else
        std::snprintf(out, sizeof out, "%c%lu %s %-12.12s [%s%s%s%s%s%sP-%.5s-%lu/%lu] <%.*s%.*s>\n ", '*', count, date,
                      time, inst.empty() ? "" : "I-", inst.c_str(), inst.empty() ? "" : ";", service ? "S-" : "",
                      display.c_str(), service ? ";" : "", processType == 2 ? "QV2ZV" : "ZV2QV", pid, tid, 48,
                      func.c_str(), 5, num);
    return out;
}

// Takes the next number from serverRecords on each call, so call it once for a record that really
// goes to the file; an unused result leaves a gap in the numbering.
std::string BzvLogFileLine(const BzvLogRecord& r) {
    std::string text;
    globalMsgCatalog.Text(r.number, r.inserts, &text);
    return BzvLogHeader(++globalMsgCatalog.serverRecords, r.processType, r.object, r.function, BzvInstanceText(), r.line,
                        r.pid, r.tid, r.number) +
           text;
}

// The first successful open holds for the whole process: a later call returns true and keeps the
// first file, whatever path it gives. A failed open stores -1, so clients stay with the mailslot
// and a later call may try again.
bool BzvLogStraightToFile(const std::string& path) {
    std::lock_guard<std::mutex> g(straightLock);
    if (straightFile.load() >= 0) return true;
    // O_APPEND puts each write at the current end of the file, also when other processes write to
    // it. O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    straightFile.store(fd);
    return fd >= 0;
}

// For directory "/var/log/" and profile "/etc/qv/PROD.INI" the result is "/var/log/PROD.LOG". The
// name is cut at its first dot, so "A.B.INI" gives "A.LOG". A directory of just "/" keeps its
// slash.
std::string BzvLogFileName(const std::string& logDir, const std::string& profile) {
    std::string dir = logDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = profile.rfind('/');
    std::string file = slash == std::string::npos ? profile : profile.substr(slash + 1);
    const size_t dot = file.find('.');
    file = dot == std::string::npos ? file + ".LOG" : file.substr(0, dot) + ".LOG";
    return dir + "/" + file;
}

std::string BZVMsgCatalog::BuildLogHeader(int processType, const char* object, const char* function,
                                          const char* instance, bool eventLog, long line, unsigned long pid,
                                          unsigned long tid, int number) {
    // The event log and the log file are numbered independently, each from its own counter in the
    // catalog.
    const unsigned long count = eventLog ? ++eventLogRecords : ++serverRecords;
    return BzvLogHeader(count, processType, object ? object : "", function ? function : "", instance ? instance : "",
                        line, pid, tid, number);
}

// Builds a record without inserts; BzvLogClient::log appends them. The process id is the caller's
// own, which BzvLogServer::handle compares with the sender of the record.
std::string BZVMsgCatalog::BuildLogClientHeader(int flags, int processType, const char* object, const char* function,
                                                long line, int number) {
    BzvLogRecord r;
    r.flags = flags;
    r.number = number;
    r.processType = processType;
    r.object = object ? object : "";
    r.function = function ? function : "";
    r.line = line;
    r.pid = static_cast<unsigned long>(getpid());
    r.tid = threadId();
    return BzvBuildLogRecord(r);
}

// --- BzvLogger -----------------------------------------------------------

BzvLogger::BzvLogger(BZVMsgCatalog* catalog) : catalog_(catalog ? catalog : new BZVMsgCatalog), own_(catalog == nullptr) {
    // At level 0 ordinary records would be discarded, so the first logger raises it to 1. A level
    // that was set earlier is kept.
    if (BzvGetLogLevel() == 0) BzvSetLogLevel(1);
}

// A catalog passed to the constructor stays the caller's and must outlive the logger; one made for
// a null argument is deleted here.
BzvLogger::~BzvLogger() {
    if (own_) delete catalog_;
}

int BzvLogger::log(int flags, int processType, const char* object, const char* function, long line, int number,
                   const std::vector<std::string>& inserts) {
    // Tested before any text is built, so a record that does not pass costs little and takes no
    // number. The caller gets 0, as for success.
    if (!BzvLogPasses(flags, BzvGetLogLevel())) return 0;
    std::string text;
    catalog_->Text(number, inserts, &text);
    const std::string header = catalog_->BuildLogHeader(processType, object, function, instance().c_str(), true, line,
                                                        static_cast<unsigned long>(getpid()), threadId(), number);
    return write(flags, (header + text).c_str());
}

// --- Exceptions ------------------------------------------------------------

BZVQVIA_PrimException::BZVQVIA_PrimException(BzvLogger* logger, int processType, const char* object,
                                             const char* function, long line, int number, long systemError, long value)
    : processType_(processType), object_(object ? object : ""), function_(function ? function : ""), line_(line),
      number_(number), systemError_(systemError), value_(value) {
    lastError_ = static_cast<int32_t>(systemError);
    // Logging happens while the exception is constructed, so whoever throws it needs no separate
    // log call. The logger is used here and not kept, so it may be a local of the throwing
    // function.
    if (logger)
        logger->log(BZV_LOG_ERROR, processType, object, function, line, number,
                    {std::to_string(systemError), std::to_string(value)});
}

// Logs nothing: it suits places that have already logged their own message, such as the profile
// checks in the BzvLogServer constructor.
BZVQVIA_PrimException::BZVQVIA_PrimException(int code, long value) : number_(code), value_(value) { lastError_ = code; }

BZVQVIA_Exception::BZVQVIA_Exception(BzvLogClient* client, int processType, const char* object, const char* function,
                                     long line, int number, const char* text, const std::vector<std::string>& inserts)
    : text_(text ? text : "") {
    processType_ = processType;
    object_ = object ? object : "";
    function_ = function ? function : "";
    line_ = line;
    number_ = number;
    // The record is built from the number and the inserts; the text is just kept in the exception.
    // A null client means that nothing is logged.
    if (client) client->log(BZV_LOG_ERROR, object, function, line, number, inserts);
}

// --- BzvLogClient -----------------------------------------------------------

namespace {
// The event log of a client whose record did not reach the server.
void clientFailure(int error, const std::string& record) {
    BzvLogger logger;
    if (logger.EventLogInit("ZIBOL", BzvInstanceText().c_str()) != 0) {
        globalMsgCatalog.MsgPrintf(4136, {std::to_string(logger.lastError())});
        return;
    }
    std::string shown = record;
    for (char& c : shown)
        if (c == BZV_LOG_SEPARATOR) c = '|';
    logger.log(BZV_LOG_ERROR, 1, "BzvLogClient", "send", __LINE__, 4100, {std::to_string(error)});
    logger.log(BZV_LOG_ERROR, 1, "BzvLogClient", "send", __LINE__, 4107, {shown});
}
}  // namespace

BzvLogClient::BzvLogClient(unsigned long parentPid, int processType, void* errorEvent)
    : errorEvent_(errorEvent), processType_(processType) {
    // Must match the name that the BzvLogServer constructor builds from its own process id, so
    // parentPid is the id of the server's process: 4711 gives "QVIA4711".
    const std::string name = "QVIA" + std::to_string(parentPid);
    if (int err = mailslot_.open(name.c_str())) {
        lastError_ = err;
        BzvLogger logger;
        logger.EventLogInit("ZIBOL", BzvInstanceText().c_str());
        throw BZVQVIA_PrimException(&logger, processType, "BzvLogClient", "BzvLogClient", __LINE__, 4101, err, 0);
    }
}

// Once a straight file is open, it takes the place of the mailslot for all clients in this
// process. Returns 0 if the record was handed over, otherwise 1, after signalling the error event
// and reporting the record through clientFailure.
int BzvLogClient::send(const std::string& record) {
    if (straightFile.load() >= 0) return writeStraight(record);
    if (int err = mailslot_.write(record.data(), static_cast<long>(record.size()))) {
        lastError_ = err;
        setEvent(errorEvent_);
        clientFailure(err, record);
        return 1;
    }
    return 0;
}

int BzvLogClient::writeStraight(const std::string& record) {
    std::string line;
    BzvLogRecord r;
    if (BzvParseLogRecord(record, &r)) {
        // This guard ends with its branch because the same lock is taken again for the write
        // below; holding it until then would deadlock.
        std::lock_guard<std::mutex> g(straightLock);
        line = BzvLogFileLine(r);
    } else if (record.size() > 1 && record[0] == 'C' && record[1] == BZV_LOG_SEPARATOR) {
        // The test above ensures a separator, so element 1 exists even if it is empty. As in the
        // server, just the first text of a console record is written.
        line = BzvSplitLogRecord(record)[1];
    } else {
        return 0;  // the console figures have no one to show them
    }
    // Every write is followed by a new line, as the log server writes them;
    // one write per record keeps it whole beside other writers of the file.
    line += "\n\n";
    std::lock_guard<std::mutex> g(straightLock);
    // A short write counts as a failure too, since the record would stand incomplete in the file.
    if (::write(straightFile.load(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        lastError_ = errno;
        setEvent(errorEvent_);
        clientFailure(lastError_, record);
        return 1;
    }
    return 0;
}

int BzvLogClient::log(int flags, const char* object, const char* function, long line, int number,
                      const std::vector<std::string>& inserts) {
    // Filters by the level of the client's own process; the server applies its level again when
    // the record arrives.
    if (!BzvLogPasses(flags, BzvGetLogLevel())) return 0;
    std::string record = globalMsgCatalog.BuildLogClientHeader(flags, processType_, object, function, line, number);
    for (const auto& insert : inserts) {
        if (insert.empty()) continue;
        // The same limit as in BzvBuildLogRecord: without this test the unsigned length below
        // would wrap on a full record.
        if (record.size() + 1 >= BZV_LOG_RECORD_SIZE) break;
        record += BZV_LOG_SEPARATOR + clean(insert, BZV_LOG_RECORD_SIZE - 1 - record.size() - 1);
    }
    return send(record);
}

// The leading C tells the receiver that this is ready text and not a numbered record. Separators
// inside a text are replaced, so each text stays one field.
int BzvLogClient::raw(const std::vector<std::string>& texts) {
    const std::string sep(1, BZV_LOG_SEPARATOR);
    std::string record = "C";
    for (const auto& t : texts) record += sep + clean(t, BZV_LOG_RECORD_SIZE);
    return send(record + sep);
}

// An S in the second field marks a state; statisticsCounts puts a column number there. The closing
// separator adds an empty last field that handle() does not use.
int BzvLogClient::statisticsState(int processType, char state) {
    const std::string sep(1, BZV_LOG_SEPARATOR);
    return send("S" + sep + "S" + sep + std::to_string(processType) + sep + std::string(1, state) + sep);
}

int BzvLogClient::statisticsCounts(int column, unsigned long received, unsigned long sent) {
    const std::string sep(1, BZV_LOG_SEPARATOR);
    return send("S" + sep + std::to_string(column) + sep + std::to_string(received) + sep + std::to_string(sent) + sep);
}

// --- BzvLogServer -----------------------------------------------------------

BzvLogServer::BzvLogServer(void* errorEvent, BzvLogger* logger, const char* profile)
    : errorEvent_(errorEvent), logger_(logger) {
    const unsigned long pid = static_cast<unsigned long>(getpid());
    auto log = [&](int flags, int number, const std::vector<std::string>& inserts = {}) {
        logger_->log(flags, 1, "BzvLogServer", "BzvLogServer", __LINE__, number, inserts);
    };
    log(BZV_LOG_INFO, 4147);
    log(BZV_LOG_INFO, 4129);
    const std::string name = "QVIA" + std::to_string(pid);
    // Created under this process's id before the log file is opened. Records that arrive before
    // the thread runs wait in the mailslot until its loop reads them.
    if (int err = mailslot_.create(name.c_str(), 0, 1000)) {
        lastError_ = err;
        throw BZVQVIA_PrimException(logger_, 1, "BzvLogServer", "BzvLogServer", __LINE__, 4104, err, 0);
    }
    log(BZV_LOG_INFO, 4130);
    log(BZV_LOG_INFO, 4131);
    // A byte in stopPipe_ wakes the thread from its poll. The thread itself writes to readyPipe_,
    // once when it is ready and once when it has ended.
    if (pipe2(stopPipe_, O_CLOEXEC) != 0 || pipe2(readyPipe_, O_CLOEXEC) != 0) {
        lastError_ = errno;
        throw BZVQVIA_PrimException(logger_, 1, "BzvLogServer", "BzvLogServer", __LINE__, 4105, errno, 0);
    }
    log(BZV_LOG_INFO, 4132);
    log(BZV_LOG_INFO, 4133);

    // The log file, in the profile's LogDir.
    std::string full, dir;
    if (BzvFullProfileName(profile, &full) != 0) {
        log(BZV_LOG_ERROR, 4214, {profile ? profile : ""});
        throw BZVQVIA_PrimException(9, 0);
    }
    BzvIniFile ini;
    std::vector<std::string> common;
    // Checked apart from the item, so that a missing profile or section is reported as 4545 and a
    // missing LogDir as 4505.
    if (!ini.load(full) || !ini.sectionLines(BZV_COMMON_SECTION, &common)) {
        log(BZV_LOG_ERROR, 4545, {full});
        throw BZVQVIA_PrimException(9, 0);
    }
    if (BzvReadCommonItem(full.c_str(), BZV_ITEM_LOGDIR, &dir, 256) != 0) {
        log(BZV_LOG_ERROR, 4505, {full});
        throw BZVQVIA_PrimException(9, 0);
    }
    path_ = BzvLogFileName(dir, full);
    log(BZV_LOG_INFO, 4127, {path_});
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    file_ = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!file_) {
        // Saved first, because close() may change errno.
        lastError_ = errno;
        if (fd >= 0) close(fd);
        log(BZV_LOG_ERROR, 4103, {path_, std::to_string(lastError_)});
        throw BZVQVIA_PrimException(9, 0);
    }
    // Unbuffered, so that each piece goes to the file at once and nothing waits in memory if the
    // process dies.
    setvbuf(file_, nullptr, _IONBF, 0);
    log(BZV_LOG_INFO, 4128, {path_});
    // Each start: three line feeds, then 4137.
    std::fputs("\n\n\n", file_);
    std::string text;
    globalMsgCatalog.Text(4137, {BzvInstanceText()}, &text);
    // The thread does not exist yet, so the constructor can use file_ and the counter here without
    // a lock.
    writeLine(BzvLogHeader(++globalMsgCatalog.serverRecords, 1, "QVIA", "BzvLogServer", BzvInstanceText(), __LINE__,
                           pid, threadId(), 4137) +
              text);
    if (BzvProfileKeyIsDefault()) {
        globalMsgCatalog.Text(4599, {}, &text);
        writeLine(BzvLogHeader(++globalMsgCatalog.serverRecords, 1, "QVIA", "BzvLogServer", BzvInstanceText(), __LINE__,
                               pid, threadId(), 4599) +
                  text);
    }
    // Starts last because the thread uses the mailslot, both pipes and the file from its first
    // steps on.
    try {
        thread_ = std::thread([this] { thread(); });
    } catch (...) {
        throw BZVQVIA_PrimException(logger_, 1, "BzvLogServer", "BzvLogServer", __LINE__, 4106, EAGAIN, 0);
    }
    log(BZV_LOG_INFO, 4134);
}

BzvLogServer::~BzvLogServer() {
    // Comes before the closing because the thread polls stopPipe_ and writes to readyPipe_ until
    // it ends.
    stop();
    for (int* p : {stopPipe_, readyPipe_})
        for (int i = 0; i < 2; ++i)
            if (p[i] >= 0) close(p[i]);
}

// The ready_ flag decides; the pipe merely ends the wait early. The byte is left in the pipe for
// stop() to read. The remaining time is worked out anew in each round, so an interrupted poll does
// not lengthen the timeout.
bool BzvLogServer::waitReady(long timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready_.load()) {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{readyPipe_[0], POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

void BzvLogServer::writeLine(const std::string& line) {
    // Without a file the line goes to the event log through write(), which skips the level test in
    // BzvLogger::log.
    if (!file_) {
        logger_->write(BZV_LOG_INFO, line.c_str());
        return;
    }
    // Every write is followed by a new line: each record line by an empty one.
    if (std::fputs(line.c_str(), file_) < 0 || std::fputs("\n\n", file_) < 0) {
        logger_->log(BZV_LOG_ERROR, 1, "BzvLogServer", "writeLine", __LINE__, 4126, {std::to_string(errno)});
        setEvent(errorEvent_);
    }
}

void BzvLogServer::endRecord(int number) {
    std::string text;
    // The end of the log must be recorded even if the catalog has no text for the number, hence
    // the fixed text.
    if (globalMsgCatalog.Text(number, {}, &text) != 0) text = "Log server terminated abnormally\n";
    writeLine(BzvLogHeader(++globalMsgCatalog.serverRecords, 1, "QVIA", "BzvLogServer", BzvInstanceText(), __LINE__,
                           static_cast<unsigned long>(getpid()), threadId(), number) +
              text);
}

// The first character selects the kind: a digit for a log record, C for ready text, S for
// statistics. Other records are ignored. An int thrown here is caught in thread(), ends its loop
// and becomes the number of the end record.
void BzvLogServer::handle(const std::string& record, long senderPid) {
    if (record.empty()) return;
    const char kind = record[0];
    if (std::isdigit(static_cast<unsigned char>(kind))) {
        BzvLogRecord r;
        if (!BzvParseLogRecord(record, &r)) {
            setEvent(errorEvent_);
            logger_->log(BZV_LOG_ERROR, 1, "BzvLogServer", "thread", __LINE__, 4135, {});
            throw 4149;
        }
        // A record speaks only for the process that sent it.
        if (r.pid != static_cast<unsigned long>(senderPid)) {
            logger_->log(BZV_LOG_WARNING, 1, "BzvLogServer", "thread", __LINE__, 4150,
                         {std::to_string(senderPid), std::to_string(r.pid)});
            return;
        }
        if (!BzvLogPasses(r.flags, BzvGetLogLevel())) return;
        writeLine(BzvLogFileLine(r));
        return;
    }
    const std::vector<std::string> f = BzvSplitLogRecord(record);
    if (kind == 'C' && record.size() > 1 && record[1] == BZV_LOG_SEPARATOR) {
        writeLine(f.size() > 1 ? f[1] : "");
    } else if (kind == 'S' && f.size() >= 4) {
        // The figures are drawn in place on a terminal. Redirected output gets
        // none of them (the final counters are logged at the end of the run),
        // unless a test asks for each record as a line of its own fields.
        if (!BZVOS::StatsOnTerminal()) {
            if (TestSetting("QVATTCH_TEST_STATISTICS") != nullptr)
                BZVOS::StatsWriteLine(("S " + f[1] + " " + f[2] + " " + f[3]).c_str());
            return;
        }
        const int base = BZVOS::StatsBaseRow();
        if (f[1] == "S") {
            // The state is a single character, two rows above the counters: at column 28 for
            // process type 2, otherwise at 56.
            BZVOS::StatsWriteAt(f[2] == "2" ? 28 : 56, base - 2, f[3].substr(0, 1).c_str());
        } else {
            const int column = std::atoi(f[1].c_str());
            // Column numbers outside 0 to 199 are ignored. The received count goes to the base row
            // and the sent count to the row below.
            if (column >= 0 && column < 200) {
                BZVOS::StatsWriteAt(column, base, f[2].c_str());
                BZVOS::StatsWriteAt(column, base + 1, f[3].c_str());
            }
        }
        BZVOS::StatsPark(base + 2);
    }
}

void BzvLogServer::thread() {
    running_.store(true);
    serverRunning.store(true);
    auto log = [&](int flags, int number, const std::vector<std::string>& inserts = {}) {
        logger_->log(flags, 1, "BzvLogServer", "thread", __LINE__, number, inserts);
    };
    log(BZV_LOG_INFO, 4110, {std::to_string(threadId())});
    log(BZV_LOG_INFO, 4115);
    log(BZV_LOG_INFO, 4116);
    log(BZV_LOG_INFO, 4119);
    // Set before the byte is written, so that a waiter woken by the pipe finds the flag already
    // true.
    ready_.store(true);
    ssize_t ignored = ::write(readyPipe_[1], "r", 1);
    int end = 0;
    bool stopping = false;
    std::vector<char> buffer(5000);
    try {
        // Each round empties the mailslot before it looks at the stop request, and polls when
        // there is nothing to read. Records queued before stop() are therefore still written.
        for (;;) {
            long size = 0, count = 0;
            if (mailslot_.info(&size, &count) != 0) {
                setEvent(errorEvent_);
                throw 4149;
            }
            if (count > 0) {
                log(BZV_LOG_TRACE, 4121, {std::to_string(count)});
                // Grows the buffer when info() reports more than fits: a size of 5200 gives 5300
                // bytes. It does not shrink again.
                if (static_cast<size_t>(size) > buffer.size()) buffer.resize(static_cast<size_t>(size) + 100);
                long length = 0, sender = 0;
                if (mailslot_.read(buffer.data(), static_cast<long>(buffer.size()), &length, &sender) == 0)
                    handle(std::string(buffer.data(), static_cast<size_t>(length)), sender);
                continue;
            }
            // Reached with an empty mailslot. The end record is 4148 if the stop flag is set,
            // otherwise 4125.
            if (stopping) {
                end = BZVOS::StopFlag() ? 4148 : 4125;
                break;
            }
            pollfd p[2] = {{mailslot_.descriptor(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // A timeout after two minutes or an interrupted poll is no error: the loop just asks
            // the mailslot again.
            int r = poll(p, 2, 120000);
            if (r > 0 && (p[1].revents & POLLIN)) {
                stopping = true;
                if (mailslot_.info(&size, &count) == 0 && count > 0) log(BZV_LOG_INFO, 4140, {std::to_string(count)});
            }
        }
    } catch (int number) {
        end = number;
    }
    // Written before ended_ is set, because stop() closes the file once it has seen that flag and
    // joined the thread.
    endRecord(end);
    running_.store(false);
    ended_.store(true);
    ignored = ::write(readyPipe_[1], "e", 1);
    (void)ignored;
    serverRunning.store(false);
}

void BzvLogServer::stop() {
    if (thread_.joinable()) {
        // Skipped if the thread has already ended by itself, for example after 4149; it is still
        // joined below.
        if (running_.load()) {
            globalMsgCatalog.MsgPrintf(4138, {});
            logger_->log(BZV_LOG_INFO | BZV_LOG_EXTENDED, 1, "BzvLogServer", "stop", __LINE__, 4138);
        }
        ssize_t ignored = ::write(stopPipe_[1], "s", 1);
        (void)ignored;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10000);
        // The pipe may still hold the ready byte, so the first read can return "r" and the next
        // "e". That is why ended_, and not the arrival of a byte, ends the loop.
        while (!ended_.load() && std::chrono::steady_clock::now() < until) {
            pollfd p{readyPipe_[0], POLLIN, 0};
            if (poll(&p, 1, 10000) == 1) {
                char c;
                ignored = ::read(readyPipe_[0], &c, 1);
            }
        }
        if (ended_.load()) {
            // Waits just for the last few statements after ended_ was set.
            thread_.join();
        } else {
            globalMsgCatalog.MsgPrintf(4139, {"10"});
            logger_->log(BZV_LOG_ERROR, 1, "BzvLogServer", "stop", __LINE__, 4139, {"10"});
            // Destroying a std::thread that is still joinable would terminate the process.
            thread_.detach();
            return;  // the thread still uses the file and the mailslot
        }
    }
    // Reached when the thread was joined or is not joinable, so it no longer writes here. Setting
    // file_ to null keeps a later stop(), such as the destructor's, from closing it twice.
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    mailslot_.close();
}
