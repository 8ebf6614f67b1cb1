// Error filling: the codes of a queue operation into the caller's QMGTCA, the
// diagnosis records of the database conditions an operator must see, and the
// program trace entry of "QMGT_" with the database's own text for the SQL code.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "rdx/sqlcode.h"

namespace {

constexpr int kSqlTextWidth = 78;
constexpr int kSqlTextSize = 500;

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
    if (low == -968) return "QRX2251S Error adding data to database, DISK FULL !";
    if (function != nullptr && std::strcmp(function, "SqlConnectToDBs") == 0)
        return printed("QRX2253S database error:   %s      SQL code=%ld", text ? text : "", static_cast<long>(sqlCode));
    return "";
}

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

    std::string diag = diagnosisText(sql_code, function, text);
    if (!diag.empty()) QRXDiagLog(module, function, diag.c_str(), "ZUSYS", 'R', 'F');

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
    if (ca == nullptr) return;
    ca->rc = 0;
    ca->dos_rc = 0;
    ca->sql_code = 0;
    ca->reason = 0;
    ca->router_rc = 0;
    ca->quorvel_rc = 0;
    ca->bt_rc = 0;
}
