// The database connection helper on the database client (rdxapp): every call
// maps onto one client call, and every failure becomes one diagnosis entry with
// its catalogue message.
#include "sqlconct/sqlconct.h"

#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "rdx/connection.h"

namespace {

const char* const kModule = "SQLCONCT";
const char* const kFunction = "sql";
// Five blanks stand in for a component in the helper's own entries; SqlCheckError passes its
// caller's instead.
const char* const kComponent = "     ";

// Each number fixes the inserts a call must pass last: 4070 and 4071 take a name and an integer
// code, 4004 the code as text, 4101 the message text, 4102 and 4103 an integer code, and 4104
// none.
enum : int {
    MSG_UNIT_FAILED = 4004,
    MSG_CONNECT_FAILED = 4070,
    MSG_DISCONNECT_FAILED = 4071,
    MSG_SQL_TEXT = 4101,
    MSG_SQL_NO_FORMAT = 4102,
    MSG_SQL_NO_TEXT_FILE = 4103,
    MSG_SQL_NO_TEXT = 4104,
};

// Room of the database's message text.
constexpr int kMessageSize = 1024;

// The fourth token of the connection information: the alias.
constexpr int kAliasToken = 3;

enum : long { SQL_HELPER_OK = 0, SQL_HELPER_FAILED = 8 };

// Connects to one database; a database left in need of a restart is restarted
// once and the restart's code taken.
long connectOne(const char* database) {
    int32_t code = rdx::connect(database ? database : "");
    // No second connect follows the restart: its code replaces the first one, and a success counts
    // as being connected.
    if (code == RDX_SQL_RESTART_NEEDED) code = rdx::restartDatabase(database);
    if (code == RDX_SQL_OK) return SQL_HELPER_OK;
    QRXLog(kComponent, SQL_HELPER_FAILED, code, nullptr, MSG_CONNECT_FAILED, QRX_LOG_DIAG, 1, kModule, kFunction,
           "CONNECT", __FILE__, __LINE__, nullptr, database ? database : "", static_cast<int>(code));
    return SQL_HELPER_FAILED;
}

long disconnectOne(const char* database) {
    int32_t code = rdx::disconnect(database ? database : "");
    if (code == RDX_SQL_OK) return SQL_HELPER_OK;
    QRXLog(kComponent, SQL_HELPER_FAILED, code, nullptr, MSG_DISCONNECT_FAILED, QRX_LOG_DIAG, 1, kModule, kFunction,
           "DISCONNECT", __FILE__, __LINE__, nullptr, database ? database : "", static_cast<int>(code));
    return SQL_HELPER_FAILED;
}

// The client call has already run as the argument; this only judges its code. Commit and rollback
// share the logged line number, so the step name tells them apart.
long endUnit(int32_t code, const char* what) {
    if (code == RDX_SQL_OK) return SQL_HELPER_OK;
    // The catalogue takes this code as a text insert.
    std::string text = std::to_string(code);
    QRXLog(kComponent, SQL_HELPER_FAILED, code, nullptr, MSG_UNIT_FAILED, QRX_LOG_DIAG, 1, kModule, kFunction, what,
           __FILE__, __LINE__, nullptr, text.c_str());
    return SQL_HELPER_FAILED;
}

}  // namespace

// Trouble with the settings is only traced and never changes the result, which depends on the
// connects alone.
long SqlConnectToDBs(const char* database1, const char* database2) {
    // Several databases in one unit of work, the client's own connection rules,
    // explicit disconnection, two-phase sync point, 200 NetBIOS connections.
    rdx::ClientSettings settings;
    // The current settings are read first so that the write below changes just the five fields
    // assigned here.
    int32_t code = rdx::queryClientSettings(&settings);
    if (code != RDX_SQL_OK)
        QRXProgTrace(kComponent, 1, kModule, kFunction, "queryClientSettings", SQL_HELPER_FAILED, code, __FILE__,
                     __LINE__, "Query of the client connection settings failed.");
    settings.connectType = 2;
    settings.rules = 1;
    settings.disconnect = 1;
    settings.syncPoint = 1;
    settings.maxNetbiosConnections = 200;
    code = rdx::setClientSettings(settings);
    // Settings cannot change while connections exist; the connect goes on.
    if (code != RDX_SQL_OK && code != RDX_SQL_SETTINGS_LOCKED)
        QRXProgTrace(kComponent, 1, kModule, kFunction, "setClientSettings", SQL_HELPER_FAILED, code, __FILE__,
                     __LINE__, "Setting the client connection settings failed.");

    // A null database1 is still tried, as an empty name, while a null database2 is skipped. If the
    // second connect fails, the first connection stays open and is the caller's to end. After
    // success database2 is the current connection.
    if (connectOne(database1) != SQL_HELPER_OK) return SQL_HELPER_FAILED;
    if (database2 && connectOne(database2) != SQL_HELPER_OK) return SQL_HELPER_FAILED;
    return SQL_HELPER_OK;
}

long SqlDisconnectFromDBs(const char* database1, const char* database2) {
    // A failure here returns before database2 is touched, so that connection remains.
    if (disconnectOne(database1) != SQL_HELPER_OK) return SQL_HELPER_FAILED;
    if (database2 && disconnectOne(database2) != SQL_HELPER_OK) return SQL_HELPER_FAILED;
    return SQL_HELPER_OK;
}

long SqlGetConnection(char* name) {
    // Emptied first, so that each early return leaves a terminated string. The pointer itself must
    // not be null.
    name[0] = '\0';
    std::string info;
    int32_t code = rdx::queryConnection(&info);
    if (code != RDX_SQL_OK) {
        QRXLog(kComponent, SQL_HELPER_FAILED, code, nullptr, MSG_CONNECT_FAILED, QRX_LOG_DIAG, 1, kModule, kFunction,
               "queryConnection", __FILE__, __LINE__, nullptr, "default", static_cast<int>(code));
        return SQL_HELPER_FAILED;
    }
    // Tokens are separated by the byte 0xFF. With a, b, c, QRXCNTRL and d as tokens, start moves
    // from 0 to 2, 4 and 6, where the alias begins; the next separator, at 14, ends it.
    size_t start = 0;
    for (int token = 0; token < kAliasToken; ++token) {
        size_t sep = info.find('\xFF', start);
        if (sep == std::string::npos) return SQL_HELPER_OK;  // fewer than four tokens
        start = sep + 1;
    }
    size_t end = info.find('\xFF', start);
    // The alias may also be the last token, in which case it runs to the end of the string.
    std::string alias = info.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The cut keeps the copy, with its null, within the nine bytes callers must provide.
    if (alias.size() > rdx::kMaxAliasLength) alias.resize(rdx::kMaxAliasLength);
    std::memcpy(name, alias.c_str(), alias.size() + 1);
    return SQL_HELPER_OK;
}

long SqlSetConnection(const char* name) {
    // At most the alias length is read, so a longer name is shortened and a null pointer becomes
    // an empty alias.
    std::string alias(name ? name : "", name ? strnlen(name, rdx::kMaxAliasLength) : 0);
    int32_t code = rdx::setConnection(alias);
    if (code == RDX_SQL_OK) return SQL_HELPER_OK;
    QRXLog(kComponent, SQL_HELPER_FAILED, code, nullptr, MSG_CONNECT_FAILED, QRX_LOG_DIAG, 1, kModule, kFunction,
           "SET CONNECTION", __FILE__, __LINE__, nullptr, "default", static_cast<int>(code));
    return SQL_HELPER_FAILED;
}

long SqlVerifyConnection(const char* name) {
    char current[rdx::kMaxAliasLength + 1];
    // The result is not needed: on failure current is empty, differs from a real name, and the
    // connect below follows. The failed query has by then logged its own 4070 entry.
    SqlGetConnection(current);
    if (std::strcmp(current, name ? name : "") == 0) return SQL_HELPER_OK;
    return SqlConnectToDBs(name, nullptr);
}

long SqlCommitWork(void) { return endUnit(rdx::commitWork(), "COMMIT"); }

long SqlRollbackWork(void) { return endUnit(rdx::rollbackWork(), "ROLLBACK"); }

void SqlCheckError(const char* component, const char* function, const char* file, long line, const sqlca* area) {
    if (!area) return;
    const int32_t code = area->sqlcode;
    if (code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND) return;
    // The sign decides the severity: -803 gives return code 8 at level 1, 162 gives 4 at level 3.
    const long rc = code < 0 ? 8 : 4;
    const int level = code < 0 ? 1 : 3;
    const int lineNumber = static_cast<int>(line);

    char text[kMessageSize];
    // The result is either the length of the text or a status that says why there is none; the
    // branches below choose the message from it.
    int length = rdxFormatMessage(text, sizeof text, area, 0);
    if (length == RDX_FMT_NO_ERROR) return;
    // Line ends are removed from the back and the length is checked first, so a text of nothing
    // else ends up empty: "abc\r\n" shrinks from 5 to 3.
    if (length > 0) {
        // One line: the line end the formatter puts after it is not part of the text.
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
        // The caller's function takes the place that kFunction has in the other entries, and "sql"
        // moves to the step, where those have "CONNECT" or "COMMIT".
        QRXLog(component, rc, code, nullptr, MSG_SQL_TEXT, QRX_LOG_DIAG, level, kModule, function, kFunction, file,
               lineNumber, nullptr, text);
    } else if (length == RDX_FMT_NO_MESSAGE_FILE) {
        // Without a text the SQL code itself becomes the insert.
        QRXLog(component, rc, code, nullptr, MSG_SQL_NO_TEXT_FILE, QRX_LOG_DIAG, level, kModule, function, kFunction,
               file, lineNumber, nullptr, static_cast<int>(code));
    } else if (length == RDX_FMT_NO_MEMORY || length == RDX_FMT_BAD_WIDTH) {
        QRXLog(component, rc, code, nullptr, MSG_SQL_NO_FORMAT, QRX_LOG_DIAG, level, kModule, function, kFunction,
               file, lineNumber, nullptr, static_cast<int>(code));
    } else {
        // This message has no insert, so the SQL code travels only in the record's code argument.
        QRXLog(component, rc, code, nullptr, MSG_SQL_NO_TEXT, QRX_LOG_DIAG, level, kModule, function, kFunction, file,
               lineNumber, nullptr);
    }
}
