// Shared ground of the user administration library's sources: the log calls
// under component "ZUSYS", the SQL check of the statement just run, and the
// widths of the columns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"
#include "useradm/report.h"

namespace useradm {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "useradm";
constexpr char kMainCat[] = "msgcatmain";
constexpr char kPlugCat[] = "msgcatplug";
constexpr std::size_t kUserWidth = 8;
constexpr std::size_t kLtWidth = 12;
constexpr std::size_t kQueueWidth = 8;
constexpr std::size_t kFilterWidth = 8;
constexpr std::size_t kDigestMax = 21;

// Appends text at *position of the print buffer when it fits with a
// terminator; else message 326 (once per run) and false: nothing is written
// past the buffer.
bool printPut(PrintContext* ctx, char** position, const std::string& text);

// One category of a message-type text: application, category, include-new
// flag, filter and the stored message types.
struct MsgTypeCategory {
    std::string application, category, filter, types;
    int flag = 0;
};
// Walks a message-type text of the database (application "(" { category " "
// flag " " filter "(" types ")" } ")" ...), calling onApplication at each
// application and onCategory at each category: 0, the first non-zero answer
// of a call, or 8 for a malformed text (logged under function).
long walkMsgTypeText(const char* text, const char* function,
                     const std::function<long(const std::string&)>& onApplication,
                     const std::function<long(const MsgTypeCategory&)>& onCategory);

// Blank padding of a CHAR column taken off.
inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace useradm

// A diagnosis record and trace line with a printf text.
#define UA_LOG(rc, function, ...)                                                                            \
    QRXLog(useradm::kComponent, (rc), 0, nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, useradm::kModule, \
           (function), "", __FILE__, __LINE__, __VA_ARGS__)
// The same with a catalogue message and its inserts.
#define UA_MSG(rc, function, catalogue, number, ...)                                                        \
    QRXLog(useradm::kComponent, (rc), 0, (catalogue), (number), QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1,      \
           useradm::kModule, (function), "", __FILE__, __LINE__, nullptr __VA_OPT__(, ) __VA_ARGS__)
// The SQL outcome of the statement just run (nothing for 0 and 100).
#define UA_SQLCHECK(function) SqlCheckError(useradm::kComponent, (function), __FILE__, __LINE__, &rdx::lastSqlca())
