// Error filling: the codes of a queue operation into the caller's QMGTCA, the
// diagnosis records of the database conditions an operator must see, and the
// program trace entry of "QMGT_" with the database's own text for the SQL code.
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "basetool/settingms.h"
#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "rdx/sqlcode.h"

namespace {

constexpr int kSqlTextWidth = 78;
constexpr int kSqlTextSize = 500;
constexpr char kDiskFull[] = "QRX2251S Error adding data to database, DISK FULL !";

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

// The diagnosis text for the SQL code, or empty when the code needs none.
std::string diagnosisText(int32_t sqlCode, const char* function, const char* text) {
    const int16_t low = static_cast<int16_t>(static_cast<uint32_t>(sqlCode) & 0xFFFFu);
    if (low == -1040) return "QRX2252S Maximum number of applications already connected to database";
    if (low == RDX_SQL_DISK_FULL) return kDiskFull;
    if (function != nullptr && std::strcmp(function, "SqlConnectToDBs") == 0)
        return printed("QRX2253S database error:   %s      SQL code=%ld", text ? text : "", static_cast<long>(sqlCode));
    return "";
}

// The DISK FULL records while a disk stays full: every failing write reports
// the condition, and a record for each would flood the log that the operator
// needs. So at most one record is written per interval, with the count of the
// reports since the last record, and when writes succeed again a record says
// so with the count of the spell (when the spell was told at all).
class DiskFullRecords {
public:
    static DiskFullRecords& get() {
        static DiskFullRecords r;
        return r;
    }
    void reported(const char* module, const char* function) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        ++spell_;
        ++since_;
        active_ = true;
        if (written_ && now - last_ < interval()) return;
        std::string text = kDiskFull;
        if (since_ > 1) text += printed(" (%lu reports since the last record)", since_);
        write(module, function, text);
        told_ = true;
        since_ = 0;
    }
    // Called at every report: ends the spell once the database stores again.
    void watch(const char* module, const char* function) {
        std::lock_guard lock(mutex_);
        if (!active_ || rdx::writesFailForDiskFull()) return;
        if (told_)
            write(module, function,
                  printed("QRX2251I Writes to the database succeed again after DISK FULL (%lu reports)", spell_));
        active_ = false;
        told_ = false;
        spell_ = 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr long kIntervalMs = 5000;

    // QRX_QMGT_DISKFULL_RECORD_MS shortens the interval for tests; read once.
    static std::chrono::milliseconds interval() {
        static const long ms = SettingMs("QRX_QMGT_DISKFULL_RECORD_MS", 1, kIntervalMs, kIntervalMs);
        return std::chrono::milliseconds(ms);
    }

    void write(const char* module, const char* function, const std::string& text) {
        QRXDiagLog(module, function, text.c_str(), "ZUSYS", 'R', 'F');
        written_ = true;
        last_ = Clock::now();
    }

    std::mutex mutex_;
    bool active_ = false;   // writes fail for a full disk
    bool told_ = false;     // a record of this spell was written
    bool written_ = false;  // any record was written
    Clock::time_point last_;
    unsigned long spell_ = 0;  // reports since the spell began
    unsigned long since_ = 0;  // reports since the last record
};

}  // namespace

int q_sql_msg_text(int32_t sql_code, char* buffer, int size) {
    sqlca ca;
    rdxSetSqlca(&ca, sql_code);
    return rdxFormatMessage(buffer, size, &ca, kSqlTextWidth);
}

void fill_if_error(uint16_t rc, int32_t reason, int32_t dos_rc, int32_t sql_code, int32_t quorvel_rc,
                   const char* module, const char* function, const char* text, QMGTCA* ca, const char* file,
                   int32_t line) {
    QRXFuncTrace functionTrace(qmanager::kComponent, "fill_if_error", __FILE__, __LINE__);
    if (ca != nullptr) {
        ca->rc = rc;
        ca->dos_rc = dos_rc;
        ca->sql_code = sql_code;
        ca->reason = reason;
        ca->quorvel_rc = quorvel_rc;
    }

    DiskFullRecords::get().watch(module, function);
    std::string diag = diagnosisText(sql_code, function, text);
    if (diag == kDiskFull)
        DiskFullRecords::get().reported(module, function);
    else if (!diag.empty())
        QRXDiagLog(module, function, diag.c_str(), "ZUSYS", 'R', 'F');

    std::string trace;
    if (ca != nullptr) {
        // The requester field may lack its terminator in a buffer from outside.
        char requester[sizeof ca->requester];
        std::memcpy(requester, ca->requester, sizeof requester - 1);
        requester[sizeof requester - 1] = '\0';
        trace = printed("%5ld %5ld %5ld %8s %s", static_cast<long>(dos_rc), static_cast<long>(sql_code),
                        static_cast<long>(quorvel_rc), requester, text ? text : "");
    } else {
        trace = printed("%5ld %5ld %5ld     %s", static_cast<long>(dos_rc), static_cast<long>(sql_code),
                        static_cast<long>(quorvel_rc), text ? text : "");
    }
    if (sql_code != 0) {
        char message[kSqlTextSize];
        int n = q_sql_msg_text(sql_code, message, sizeof message);
        // The text goes in without its line end. (The last three characters of
        // the database client's text were its line end; the text of ours ends
        // with one LF, and cutting three would cut the code and SQLSTATE.)
        size_t length = n > 0 ? static_cast<size_t>(n) : 0;
        while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' || message[length - 1] == ' '))
            --length;
        if (length > 0) {
            trace += "\r\n";
            trace.append(message, length);
        }
    }

    int level = reason == QMGT_RS_NO_MORE_MESSAGES ? 4 : (rc <= QMGT_RC_WARNING ? 3 : 1);
    QRXProgTrace(qmanager::kComponent, level, module, function, "", rc, reason, file, line, trace.c_str());
}

void fill_if_no_error(QMGTCA* ca) {
    DiskFullRecords::get().watch(qmanager::kComponent, "fill_if_no_error");
    if (ca == nullptr) return;
    ca->rc = 0;
    ca->dos_rc = 0;
    ca->sql_code = 0;
    ca->reason = 0;
    ca->router_rc = 0;
    ca->quorvel_rc = 0;
    ca->bt_rc = 0;
}
