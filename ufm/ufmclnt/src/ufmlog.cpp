// The logging helpers of user and function management: catalogue messages of
// the plug-in catalogue as program trace records, of the main catalogue as
// diagnosis records, and the database's text of an SQL code. Texts longer
// than 400 characters are not written; a fixed text says so in their place.
#include "ufmclnt/ufmlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"

namespace {

const char* const kBlanks = "     ";
const char* const kDefaultProgram = "qrxculog";

char loggingText[UFM_MAX_MESSAGE + 1];
char ownUserId[9];
char* plugCatalog = nullptr;
char* mainCatalog = nullptr;

void defaultProgramName() {
    if (!ProgramName || !*ProgramName) ProgramName = kDefaultProgram;
}

// pLoggingBuf := text.
void keep(const char* text) { std::snprintf(pLoggingBuf, UFM_MAX_MESSAGE + 1, "%s", text); }

// A program trace record of pLoggingBuf.
unsigned short trace(int level, const char* module, const char* function, int rc, int reason) {
    return QRXProgTrace(kBlanks, level, module, function, "", rc, reason, __FILE__, __LINE__, pLoggingBuf);
}

// Formats the message into pLoggingBuf: 0; 4 when it has no text or more than
// 400 characters (then the fixed text).
int format(const char* catalogue, int number, va_list inserts) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    int length = QRXGetMessageArg(catalogue, text, number, inserts);
    if (length > UFM_MAX_MESSAGE) {
        std::snprintf(pLoggingBuf, UFM_MAX_MESSAGE + 1, "ERROR Msg <%d> seems longer than limit <%d>", number,
                      UFM_MAX_MESSAGE);
        return 4;
    }
    keep(text);
    return length > 0 ? 0 : 4;
}

}  // namespace

const char* ProgramName = "";
char* pLoggingBuf = loggingText;
char* Userid = ownUserId;

int OpenZibolCatalogs() {
    if (plugCatalog) return 0;
    int rc = QRXOpenMessageCat("msgcatplug.dll", &plugCatalog);
    if (rc != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "ERROR open Message Catalog (PLOG), errno=%ld", static_cast<long>(errno));
        keep(text);
        trace(1, kDefaultProgram, "OpenZibolCatalogs", rc, errno);
        logenv();
    }
    return rc;
}

int CloseZibolCatalogs() {
    char text[80];
    if (plugCatalog && QRXCloseMessageCat(&plugCatalog) != 0) {
        std::snprintf(text, sizeof text, "ERROR close Message Catalog (PLOG), errno=%ld", static_cast<long>(errno));
        keep(text);
        trace(1, kDefaultProgram, "CloseZibolCatalogs", 8, errno);
    }
    int rc = mainCatalog ? QRXCloseMessageCat(&mainCatalog) : 0;
    if (rc != 0) {
        std::snprintf(text, sizeof text, "ERROR close Message Catalog (DLOG), errno=%ld", static_cast<long>(errno));
        keep(text);
        trace(1, kDefaultProgram, "CloseZibolCatalogs", rc, errno);
    }
    return rc;
}

void logenv() {
    const char* path = std::getenv("NLSPATH");
    char text[UFM_MAX_MESSAGE + 1];
    std::snprintf(text, sizeof text, "NLSPATH=%s", path ? path : "");
    QRXProgTrace(kBlanks, 1, kDefaultProgram, "logenv()", "", 0, 0, __FILE__, __LINE__, text);
}

int WriteZIBOLLogs(int level, const char* function, int number, long code, ...) {
    defaultProgramName();
    if (int rc = OpenZibolCatalogs()) return rc;
    va_list inserts;
    va_start(inserts, code);
    int result = format(plugCatalog, number, inserts);
    va_end(inserts);
    if (trace(level, ProgramName, function, 0, static_cast<int>(code)) != 0) return 12;
    return result;
}

int WriteDlog(const char* function, int number, char recordCode, char severity, ...) {
    defaultProgramName();
    if (!mainCatalog && QRXOpenMessageCat("msgcatmain.dll", &mainCatalog) != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "ERROR open Message Catalog, errno=%ld", static_cast<long>(errno));
        keep(text);
        trace(1, ProgramName, "WriteDlog", 8, errno);
        logenv();
        return 8;
    }
    va_list inserts;
    va_start(inserts, severity);
    int result = format(mainCatalog, number, inserts);
    va_end(inserts);
    const char* component = "ZUSYS";
    if (recordCode == 0) {
        component = kBlanks;
        recordCode = '.';
    }
    if (QRXDiagLog(ProgramName, function, pLoggingBuf, component, recordCode, severity) != 0) return 12;
    return result;
}

int WriteSQLMsg(int level, const sqlca* ca, const char* function, long code) {
    defaultProgramName();
    pLoggingBuf[0] = '\0';
    if (!ca || ca->sqlcode == 0) return 0;
    std::snprintf(pLoggingBuf, UFM_MAX_MESSAGE + 1, "SQL error inside function: %s, sqlrc=%d", function ? function : "",
                  static_cast<int>(ca->sqlcode));
    if (trace(level, ProgramName, function, static_cast<int>(code), ca->sqlcode) != 0) return 12;
    char text[UFM_MAX_MESSAGE] = "";
    rdxFormatMessage(text, sizeof text, ca, 45);
    keep(text);
    unsigned short rc = level <= 0 ? QRXDiagLog(ProgramName, function, pLoggingBuf, "ZUSYS", ' ', 'E')
                                   : trace(level, ProgramName, function, static_cast<int>(code), ca->sqlcode);
    return rc != 0 ? 12 : 0;
}
