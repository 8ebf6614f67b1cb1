// SQL codes of the database layer, its SQL communication area and the message
// formatter. Callers branch only on these codes, never on a backend's own
// results, so that a second backend can sit behind the same interface.
#pragma once

#include <cstdint>
#include <string_view>

enum RdxSqlCode : int32_t {
    RDX_SQL_OK = 0,
    RDX_SQL_NOT_FOUND = 100,            // no row; end of a cursor; UPDATE/DELETE touched none
    RDX_SQL_IMPORT_WARNINGS = 3107,     // an import rejected rows (see its message file)

    RDX_SQL_SYNTAX_ERROR = -104,
    RDX_SQL_UNDEFINED_NAME = -204,      // missing table
    RDX_SQL_UNDEFINED_COLUMN = -206,
    RDX_SQL_VALUE_TOO_LONG = -302,      // value longer than its column or host variable
    RDX_SQL_OUT_OF_RANGE = -304,        // value does not fit or convert into the host variable
    RDX_SQL_NULL_NO_INDICATOR = -305,   // NULL fetched without an indicator
    RDX_SQL_NULL_NOT_ALLOWED = -407,
    RDX_SQL_CURSOR_NOT_OPEN = -501,     // fetch or close of a closed cursor
    RDX_SQL_CURSOR_ALREADY_OPEN = -502,
    RDX_SQL_FOREIGN_KEY = -530,
    RDX_SQL_CHECK_VIOLATION = -545,
    RDX_SQL_NO_PRIVILEGE = -551,
    RDX_SQL_DUPLICATE_KEY = -803,
    RDX_SQL_NO_CONNECTION = -900,       // statement on a connection that is gone
    RDX_SQL_ERROR = -901,               // any other error
    RDX_SQL_SYSTEM_ERROR = -902,        // I/O error or a damaged database
    RDX_SQL_DEADLOCK_OR_TIMEOUT = -911, // busy time-out; the unit of work is kept
    RDX_SQL_DISK_FULL = -968,
    RDX_SQL_INVALID_ALIAS = -1001,
    RDX_SQL_CANNOT_OPEN = -1013,        // database (or import file) not found or cannot be opened
    RDX_SQL_RESTART_NEEDED = -1015,
    RDX_SQL_NOT_CONNECTED = -1024,      // no connection (disconnect, switch, query)
    RDX_SQL_MANAGER_ACTIVE = -1026,     // the database manager runs already
    RDX_SQL_MANAGER_NOT_STARTED = -1032,
    RDX_SQL_ALREADY_CONNECTED = -1098,
    RDX_SQL_SETTINGS_LOCKED = -1246,    // client settings changed while connections exist
    RDX_SQL_INSTANCE_NOT_SET = -1390,   // RDXINSTANCE missing or not a valid name
};

// The SQL communication area: the outcome of the last call of the layer.
struct sqlca {
    int32_t sqlcode = 0;
    char sqlstate[6] = {};  // five characters and a NUL; empty where no state applies
    int16_t sqlerrml = 0;   // length of sqlerrmc
    char sqlerrmc[71] = {}; // the backend's detail (a name, a constraint), NUL-terminated
    int64_t rowCount = 0;   // rows changed by the last INSERT, UPDATE or DELETE
};

// The SQLSTATE of a code ("" where none applies); never null.
const char* rdxSqlState(int32_t code);

// Sets code, its SQLSTATE and the detail (cut to 70 bytes) into ca.
void rdxSetSqlca(sqlca* ca, int32_t code, std::string_view detail = {});

// Results of rdxFormatMessage below 1.
enum RdxFormatResult : int {
    RDX_FMT_NO_MEMORY = -1,
    RDX_FMT_NO_ERROR = -2,       // the area holds SQL code 0
    RDX_FMT_NO_MESSAGE_FILE = -3,
    RDX_FMT_BAD_WIDTH = -4,      // line width below 0
    RDX_FMT_BAD_ARGUMENT = -5,   // null area or buffer, or a buffer of less than 2 bytes
};

// Formats the layer's message text for the area's SQL code into buffer:
// "RDX<code><severity>  <text> (<detail>)  SQLSTATE=<state>". With lineWidth 0
// the text is one line; otherwise it is broken at blanks into lines of at most
// lineWidth characters. Every line ends with "\n". The text is cut to fit
// bufferSize - 1 bytes and NUL-terminated. Returns the number of bytes written
// (without the NUL), or one of RdxFormatResult. The texts are built in, so no
// message file can be missing.
int rdxFormatMessage(char* buffer, int bufferSize, const sqlca* ca, int lineWidth);

namespace rdx {

// The area of the calling thread's last call into the layer (every call that
// returns an SQL code sets it), as embedded SQL keeps its SQLCA.
const sqlca& lastSqlca();
// Makes ca the thread's last area and returns its code (for the layer's own
// utility library, which reports through the same area).
int32_t reportSqlca(const sqlca& ca);

// Whether the process's writes fail for a full disk: true from any result
// -968 until a unit of work that wrote commits again (so that a report of the
// condition can say when it is over).
bool writesFailForDiskFull();

}  // namespace rdx
