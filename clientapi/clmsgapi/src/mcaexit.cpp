// The client user exits: a run of exit calls on the databases of the process,
// and each call of an exit, whose library is loaded for the call and released
// after it. A client names the library and the exit, so only a bare library
// name that the installation's allow list lists with that exit is loaded,
// and only from the installation's library folder.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "loglibry/loglibry.h"
#include "mcalog.h"
#include "osfacet/library.h"
#include "profilib/environ.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr const char* kServerModule = "qrxclsrv";
constexpr const char* kFunction = "MCAExecUserExit";
// Returned for whatever stops the call before the exit runs. An exit may return the same value
// itself, and then only the log tells the two apart.
constexpr int32_t kRefused = 8;

using UserExit = int32_t (*)(const char* input, char** output);

void serverFailure(int32_t rc, const char* function, const char* step, const char* text) {
    QRXLog(mca::kComponent, mca::kError, rc, nullptr, 0, QRX_LOG_TRACE_LEVEL1, 1, kServerModule, function, step,
           __FILE__, __LINE__, "%s", text);
}

// The text can hold names given by the client, so it is passed as an argument of "%s" and a
// percent sign in it is not taken as a format.
void exitFailure(long reason, const char* step, const std::string& text) {
    QRXLog(mca::kComponent, mca::kError, reason, nullptr, 0, QRX_LOG_TRACE_LEVEL1, 1, kServerModule, kFunction, step,
           __FILE__, __LINE__, "%s", text.c_str());
}

// A name the loader takes from the library folder alone.
bool bareName(const char* name) {
    // "myexits" passes; "sub/myexits", "..\myexits" and "my..exits" do not, and neither does a
    // null or empty name.
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// The list is read anew for each question, so a change to it counts from the next call. If it
// cannot be opened, nothing is allowed. A null exit asks about the library alone.
bool listed(const char* library, const char* exit) {
    const char* root = std::getenv("QRX_PATH");
    std::ifstream in(std::string(root ? root : ".") + "/lib/userexits.allow", std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return mcaExitAllowed(text.data(), text.size(), library, exit);
}

// Keeps long client data out of the trace. The dots also follow a text of exactly the given width,
// since nothing behind it is looked at.
std::string head(const char* text, size_t width) {
    if (!text) return "";
    const size_t n = strnlen(text, width);
    return std::string(text, n) + (n >= width ? "..." : "");
}

}  // namespace

// Each line names a library and then its exits. With the line "mylib exitA exitB", mylib with a
// null exit or with exitB is allowed, while exitC is not unless a later line for mylib lists it.
// The text needs no NUL, as its size bounds the scan; an empty exit name is refused, unlike a null
// one.
bool mcaExitAllowed(const char* text, size_t size, const char* library, const char* exit) {
    if (!text || !library || !*library || (exit && !*exit)) return false;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        const std::string line(text + at, end - at);
        // Steps over the line feed; behind a last line without one this passes the size and ends
        // the loop.
        at = end + 1;
        // The words of the line: the library, then its exits.
        size_t pos = line.find_first_not_of(" \t\r");
        // Blank lines and those beginning with # allow nothing. The carriage return counts as a
        // separator, so lines ending in CR LF read the same.
        if (pos == std::string::npos || line[pos] == '#') continue;
        bool first = true, rightLibrary = false;
        while (pos != std::string::npos) {
            const size_t stop = line.find_first_of(" \t\r", pos);
            const std::string word = line.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos);
            if (first) {
                // Whole words are compared, with case: "mylib" does not match "mylib2" or "MyLib".
                rightLibrary = word == library;
                if (!rightLibrary) break;
                if (!exit) return true;
                first = false;
            } else if (word == exit) {
                return true;
            }
            pos = stop == std::string::npos ? stop : line.find_first_not_of(" \t\r", stop);
        }
    }
    return false;
}

// The environment is set first, and the databases are connected only when that gave 0. The code of
// the step that failed is returned.
extern "C" int32_t MCABeginUserExitExecution() {
    mca::trace("MCABeginUserExitExecution", "Param: none");
    int32_t rc = qrx_Environment();
    if (rc != 0) {
        serverFailure(rc, "MCABeginUserExitExecution", "qrx_Environment", "Can't set ZIBOL Environment");
    } else if ((rc = static_cast<int32_t>(SqlConnectToDBs("QRXCNTRL", "QRXQMSGC"))) != 0) {
        serverFailure(rc, "MCABeginUserExitExecution", "SqlConnectToDBs", "Cannot connect to databases");
    }
    mca::trace("MCABeginUserExitExecution", "Return: lRc = %ld", static_cast<long>(rc));
    return rc;
}

extern "C" int32_t MCAEndUserExitExecution() {
    if (SqlDisconnectFromDBs("QRXCNTRL", "QRXQMSGC") != 0)
        serverFailure(kRefused, "MCAEndUserExitExecution", "SqlDisconnectFromDBs", "Cannot disconnect from databases");
    // A failed disconnect is logged but not reported to the caller.
    return MCA_RC_OK;
}

// The conditions form a chain in which each branch relies on the ones before it: names are checked
// against the list before anything is loaded, and the exit is looked up only in a loaded library.
// The result of the exit goes back unchanged.
extern "C" int32_t MCAExecUserExit(const char* pszUserLib, const char* pszUserExitID, const char* pszInputData,
                                   char** pszOutputData) {
    mca::trace(kFunction, "Param: pszUserLib = %s, pszUserExitID = %s, pszInputData = %s",
               pszUserLib ? pszUserLib : "(null)", pszUserExitID ? pszUserExitID : "(null)",
               head(pszInputData, 100).c_str());
    int32_t rc = MCA_RC_OK;
    {
        QRXOSLibrary loader;
        UserExit exit = nullptr;
        // Nothing the installation did not allow is loaded.
        if (!pszOutputData || !bareName(pszUserLib) || !listed(pszUserLib, nullptr)) {
            exitFailure(kRefused, "QRXOSLibrary::loadLibrary",
                        "Cannot load User Exit Library " + std::string(pszUserLib ? pszUserLib : "(null)"));
            rc = kRefused;
        } else if (!pszUserExitID || !listed(pszUserLib, pszUserExitID)) {
            // Worded like the failed lookup below, so the log entry reads the same whether the
            // exit is not listed or not found in the library.
            exitFailure(kRefused, "UserExitEntry",
                        "function " + std::string(pszUserExitID ? pszUserExitID : "(null)") + " not found");
            rc = kRefused;
        } else if (loader.loadLibrary(pszUserLib) != 0) {
            // The loader's own error goes into the log, while the client gets kRefused.
            exitFailure(loader.getLastError(), "QRXOSLibrary::loadLibrary",
                        "Cannot load User Exit Library " + std::string(pszUserLib));
            rc = kRefused;
        } else if (!(exit = reinterpret_cast<UserExit>(loader.getProcAddress(pszUserExitID)))) {
            exitFailure(kRefused, "UserExitEntry", "function " + std::string(pszUserExitID) + " not found");
            rc = kRefused;
        } else if ((rc = exit(pszInputData, pszOutputData)) != 0) {
            QRXLog(mca::kComponent, mca::kError, rc, nullptr, 0, QRX_LOG_TRACE_LEVEL1, 3, kServerModule, kFunction, "",
                   __FILE__, __LINE__, "process function %s", pszUserExitID);
        } else {
            mca::trace(kFunction, "process userexit %s successfully", pszUserExitID);
        }
    }  // the library is released here; the answer lives on the heap
    // The answer is read after the library is gone, so an exit must not return memory that belongs
    // to its library. The pointer is also read after a refusal, so the caller has to set it to
    // null or to a valid string before the call.
    mca::trace(kFunction, "Return: lRc = %ld, pszOutputData = %s", static_cast<long>(rc),
               pszOutputData && *pszOutputData ? std::string(*pszOutputData, strnlen(*pszOutputData, 50)).c_str() : "");
    return rc;
}
