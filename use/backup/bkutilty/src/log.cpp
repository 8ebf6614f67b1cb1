// The run's log: one file per run and the caller's log callback, numbered
// lines from the message catalogue; and the user log entries of the runs.
#include "bkutilty/bklog.h"

#include "authkydb/authkydb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bkutilty/bkfiles.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "private.h"

namespace {

// Lines reach the log through fLogWrite, which hands them to the callback and appends them to the
// open file; the message, time and default-value writers build their text first and end there. The
// descriptor, callback, catalogue name and user id are file-scope state, so a process has one log
// at a time. fLogSetCtl, fLogOpen and fSetULogUserId fill that state and should run before the
// writers that depend on it.
int logFile = -1;
BACK_LOG_FN logCallback = nullptr;
std::string catalogueName;
bool catalogueSet = false;
std::string userId;

constexpr size_t kUserIdLength = 15;
constexpr size_t kFunctionLength = 15;
constexpr size_t kUserTextLength = 240;

// "YY-MM-DD HH:MM:SS " of the local time; false when the clock cannot be read.
bool timeStamp(char* out, size_t size) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &t)) return false;
    char year[8];
    // tm_year counts from 1900, so 2025 is 125 and the remainder prints as 25.
    std::snprintf(year, sizeof year, "%02d", t.tm_year % 100);
    std::snprintf(out, size, "%s-%02d-%02d %02d:%02d:%02d ", year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return true;
}

// A catalogue text that begins with its message id "TPZnnnnS: " or
// "QRXnnnnS: "; the log writes its own id in its place.
bool withId(const char* text) {
    // The length check keeps the reads of text[8] and text[9], and the caller's skip of ten
    // characters, inside the string; "TPZ6021I: File" leaves "File".
    if (std::strlen(text) < 10 || (std::strncmp(text, "TPZ", 3) != 0 && std::strncmp(text, "QRX", 3) != 0)) return false;
    for (int i = 3; i < 7; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text[8] == ':' && text[9] == ' ';
}

const char* yesNo(int32_t flag) { return flag == 1 ? "Yes" : "No"; }

}  // namespace

void fLogSetCtl(const char* catalogue) {
    // A null or empty name turns the catalogue off, and fLogWriteMsg then writes its fallback
    // line.
    catalogueSet = catalogue && *catalogue;
    catalogueName = catalogueSet ? catalogue : "";
}

int32_t fLogOpen(const char* path, BACK_LOG_FN callback) {
    // The callback is stored before the path is checked, so it still receives lines when no file
    // can be opened.
    logCallback = callback;
    fLogClose();
    if (!path || !*path) return BK_LOG_FAILED;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return BK_LOG_FAILED;
    // The mode given to open counts only for a file it creates; an existing one keeps its old mode
    // until this call.
    privateFile(fd);
    logFile = fd;
    return 0;
}

// The callback gets the whole line, the file at most BK_LOG_FILE_LINE characters plus CR LF.
// Without an open file the result is 0.
int32_t fLogWrite(const char* line, BACK_RESP_FN resp) {
    if (logCallback) logCallback(line);
    if (logFile < 0) return 0;
    char out[BK_LOG_FILE_LINE + 2];
    size_t n = std::strlen(line);
    if (n > BK_LOG_FILE_LINE) n = BK_LOG_FILE_LINE;
    std::memcpy(out, line, n);
    out[n] = '\r';
    out[n + 1] = '\n';
    ssize_t written;
    do written = ::write(logFile, out, n + 2);
    while (written < 0 && (errno == EINTR || errno == EAGAIN));
    // A partial write counts as a failure, just like an error return.
    if (written == static_cast<ssize_t>(n + 2)) return 0;
    // Closed before resp is asked, so later lines go to the callback alone and return 0.
    fLogClose();
    if (resp && resp(BK_LOG_FAILED, 0) == BK_ANS_CANCEL) fStop = 1;
    return BK_LOG_FAILED;
}

int32_t fLogWriteMsg(BACK_RESP_FN resp, uint32_t number, BACK_SEVERITY severity, int32_t withTime,
                     const char* prefix, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    // With no catalogue set this value stands and leads to the fallback line.
    int rc = QRX_MSG_EMPTY;
    // Saved first, because the catalogue call may change errno before the fallback line prints it.
    const int error = errno;
    if (catalogueSet) {
        va_list inserts;
        va_start(inserts, prefix);
        rc = QRXGetMessageArg(catalogueName.c_str(), text, static_cast<int>(number), inserts);
        va_end(inserts);
    }
    char line[BK_LOG_LINE_SIZE];
    if (rc == QRX_MSG_EMPTY || rc == QRX_MSG_CAT_NOT_LOADED) {
        std::snprintf(line, sizeof line, "Error TPZ6000: DOS Error %d while retrieving msg TPZ%u", error, number);
        fLogWrite(line, resp);
        return BK_LOG_FAILED;
    }
    const char* body = withId(text) ? text + 10 : text;
    int32_t result = 0;
    char start[64] = "";
    if (withTime == 1) {
        if (!timeStamp(start, sizeof start)) result = BK_NO_CLOCK;
    }
    // The time replaces the prefix: with withTime 1 the prefix is not written.
    const char* lead = withTime == 1 ? start : (prefix ? prefix : "");
    const char* kind = severity == BACK_ERROR ? "Error " : severity == BACK_WARNING ? "Warning " : "";
    const char* separator = severity == BACK_INFO ? "I: " : ": ";
    // Number 6032 as BACK_INFO with prefix "A " gives "A TPZ6032I: ..."; as BACK_ERROR it gives "A
    // Error TPZ6032: ...".
    std::snprintf(line, sizeof line, "%s%sTPZ%04u%s%s", lead, kind, number, separator, body);
    const int32_t written = fLogWrite(line, resp);
    // A failed write outranks an unreadable clock, which does not keep the line from being
    // written.
    return written != 0 ? written : result;
}

int32_t fLogWriteTime(const char* text, BACK_RESP_FN resp) {
    char start[64] = "";
    timeStamp(start, sizeof start);
    std::string line = std::string(start) + text;
    // Cut here, so the callback gets the shortened line too, unlike with a direct fLogWrite.
    if (line.size() > BK_LOG_FILE_LINE) line.resize(BK_LOG_FILE_LINE);
    return fLogWrite(line.c_str(), resp);
}

void fLogWriteDefaultValues(const back_rswift_preag_s* d, const char* today, BACK_RESP_FN resp) {
    fLogWriteMsg(resp, 6023, BACK_INFO, 0, nullptr);
    char line[BK_LOG_LINE_SIZE];
    if (d->date_given == 1)
        std::snprintf(line, sizeof line, "  'Key is valid from' date        : %.8s", d->valid_from);
    else
        std::snprintf(line, sizeof line, "  'Key is valid from ' is today   : %s", today);
    fLogWrite(line, resp);
    std::snprintf(line, sizeof line, "  Add pre-agreement to MT 960     : %s", yesNo(d->add_mt960));
    fLogWrite(line, resp);
    std::snprintf(line, sizeof line, "  Distribute Keys                 : %s", yesNo(d->distribute));
    fLogWrite(line, resp);
    std::snprintf(line, sizeof line, "  Create pre-agreement approved   : %s", yesNo(d->approved));
    fLogWrite(line, resp);
}

void fLogWriteRenewalDefaults(int16_t ownPeriod, int16_t corPeriod, char keyDirection, BACK_RESP_FN resp) {
    char line[BK_LOG_LINE_SIZE];
    std::snprintf(line, sizeof line, "  Own Key Renewal Period          : %u", static_cast<unsigned>(ownPeriod));
    fLogWrite(line, resp);
    std::snprintf(line, sizeof line, "  Corr Key Renewal Period         : %u", static_cast<unsigned>(corPeriod));
    fLogWrite(line, resp);
    const char* direction = keyDirection == '1'   ? "uni-directional"
                            : keyDirection == '3' ? "bi-directional, correspondent"
                                                  : "bi-directional, own";
    std::snprintf(line, sizeof line, "  Key Direction in pre-agreement  : %s", direction);
    fLogWrite(line, resp);
}

int32_t fLogClose() {
    if (logFile >= 0) ::close(logFile);
    logFile = -1;
    return 0;
}

void fSetULogUserId(const char* user) { userId = std::string(user ? user : "").substr(0, kUserIdLength); }

int32_t fUserLog(uint8_t code, const char* function, const char* text1, const char* text2, const char* text3,
                 BACK_RESP_FN resp) {
    // A missing text still leaves its blank: "a", null, "b" becomes "a", two blanks, "b". The
    // joined text is then cut to kUserTextLength.
    std::string joined = std::string(text1 ? text1 : "") + " " + (text2 ? text2 : "") + " " + (text3 ? text3 : "");
    if (joined.size() > kUserTextLength) joined.resize(kUserTextLength);
    const std::string name = std::string(function ? function : "").substr(0, kFunctionLength);
    if (userlog(code, "TPZBPRTE", name.c_str(), userId.c_str(), joined.c_str()) == 0) return 0;
    if (resp) resp(BK_USER_LOG_FAILED, 0);
    fLogWriteMsg(resp, 6069, BACK_ERROR, 1, nullptr);
    return BK_USER_LOG_FAILED;
}

// resp is called without a null check, so the caller must pass one. One of the two counters rises
// for a stored record; a failed store changes neither.
int32_t fLogStoredRecord(BACK_RESP_FN resp, const char* prefix, const auth_sxxx& record, int32_t stored, bool exists,
                         uint32_t* added, uint32_t* updated) {
    if (stored != 0) {
        resp(BK_SQL_FAILED, static_cast<uintptr_t>(stored));
        fLogWriteMsg(resp, 6008, BACK_ERROR, 0, prefix, stored, vsqlerr);
        return BK_SQL_FAILED;
    }
    char pair[24];
    std::snprintf(pair, sizeof pair, "%.8s -> %.8s", record.own_dest, record.cor_dest);
    // pair is a local buffer, so the callback must copy the text if it wants to keep it.
    resp(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair));
    if (exists) {
        ++*updated;
        fLogWriteMsg(resp, 6032, BACK_INFO, 0, prefix);
    } else {
        ++*added;
        fLogWriteMsg(resp, 6031, BACK_INFO, 0, prefix);
    }
    return 0;
}
