// The fill's log file, its traces, file names under SMIPATH and the connect and
// release rules it shares between the two databases.
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fill.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"

namespace fill {

FILE* logFile = nullptr;

void logLine(const char* function, int rc, int reason, const char* message) {
    if (!logFile) return;
    std::fprintf(logFile, "FCN=%s, rc=%d, rs=%d, msg=%s\n", function, rc, reason, message);
    std::fflush(logFile);
}

void trace(int level, const char* function, int rc, int reason, const char* file, int line, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace("     ", level, kModule, function, "", rc, reason, file, line, text);
}

bool buildPath(const std::string& prefix, const std::string& name, std::string* path) {
    if (prefix.size() + name.size() > kMaxFileName) return false;
    *path = prefix + name;
    return true;
}

namespace {

// A new installation has no databases yet: make one and give it the
// installation's schema ($QRX_PATH/samples/schema/<alias>.sql, lower case).
// A database that did not get its schema is removed again: left empty, it
// would make every later fill fail on its first table.
int32_t createWithSchema(const char* alias) {
    const char* qrxPath = std::getenv("QRX_PATH");
    std::string script = std::string(qrxPath ? qrxPath : ".") + "/samples/schema/";
    for (const char* c = alias; *c; ++c) script += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    script += ".sql";
    if (access(script.c_str(), R_OK) != 0) {
        std::printf("\nThe schema file %s of the database %s cannot be read (is QRX_PATH the installation "
                    "directory?) !", script.c_str(), alias);
        return RDX_SQL_CANNOT_OPEN;
    }
    int32_t code = rdx::createDatabase(alias);
    if (code != RDX_SQL_OK) return code;
    std::string location;
    rdx::queryDatabaseConfig(alias, &location);
    rdx::Connection db;
    code = rdx::Connection::open(alias, &db);
    if (code == RDX_SQL_OK) {
        code = db.runScriptFile(script);
        db.close();
    }
    if (code != RDX_SQL_OK && !location.empty()) std::remove(location.c_str());
    return code;
}

}  // namespace

int32_t ensureDatabase(const char* alias) {
    rdx::Connection db;
    int32_t code = rdx::Connection::open(alias, &db);
    if (code == RDX_SQL_OK) {
        db.close();
        return RDX_SQL_OK;
    }
    // Any other answer (a restart needed, the manager down) is the connect's to handle.
    return code == RDX_SQL_CANNOT_OPEN ? createWithSchema(alias) : RDX_SQL_OK;
}

int32_t startUsingDatabase(const char* alias) {
    int32_t code = ensureDatabase(alias);
    if (code != RDX_SQL_OK) return code;
    code = rdx::connect(alias);
    if (code == RDX_SQL_ALREADY_CONNECTED) return RDX_SQL_OK;
    if (code == RDX_SQL_RESTART_NEEDED) code = rdx::restartDatabase(alias);
    return code;
}

int32_t stopUsingDatabase(const char* alias) {
    int32_t code = rdx::disconnect(alias);
    return code == RDX_SQL_NOT_CONNECTED ? RDX_SQL_OK : code;
}

}  // namespace fill
