// The logging library's calls into the daemon API and the control tables (see
// daemonlink.h).
//
// The control table library links the logging library, so the logging library
// reaches it at run time instead: the copy the program already has, else
// $QRX_PATH/lib/libctltabls.so, loaded once by the operating-system layer's loader.
#include "daemonlink.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "ctltabls/btrecords.h"
#include "daemnapi/daemnapi.h"
#include "osfacet/kernelobj.h"
#include "osfacet/library.h"
#include "osfacet/msgqueue.h"

namespace loglibry {

namespace {

std::mutex groupMutex;
std::string userGroup;  // set once the daemon has answered

}  // namespace

// The daemon API keeps one exchange at a time per process; the library's own
// calls (from whichever thread logs) go one at a time too.
std::mutex daemonMutex;

bool daemonLogDirectory(std::string& dir) {
    std::lock_guard<std::mutex> guard(daemonMutex);
    const char* answer = QRXDQueryText(QRXD_QU_LOG_DIRECTORY);
    if (qrxdapi_reason != 0 || answer == nullptr || answer[0] == '\0') return false;
    dir = answer;
    return true;
}

bool daemonUserGroup(std::string& group) {
    std::lock_guard<std::mutex> guard(groupMutex);
    if (userGroup.empty()) {
        std::lock_guard<std::mutex> daemon(daemonMutex);
        const char* answer = QRXDQueryText(QRXD_QU_USERGROUP);
        if (qrxdapi_reason == 0 && answer != nullptr) userGroup = answer;
    }
    if (userGroup.empty()) return false;
    group = userGroup;
    return true;
}

int daemonResolveAlias(const char* alias, unsigned short flags, std::string& name) {
    std::lock_guard<std::mutex> guard(daemonMutex);
    char realName[QRXD_RETURN_STRING_SIZE] = "";
    unsigned short rc = QRXDGetName(alias, realName, flags, nullptr);
    if (rc != 0) return rc;
    name = realName;
    return 0;
}

void daemonSignalInstances(const char* processName, int signal) {
    std::lock_guard<std::mutex> guard(daemonMutex);
    QRXDSigToInstances(processName, signal);
}

int controlTableLogLevel(int& level, int& detail) {
    // The call's own type: a call through a pointer of another type is undefined.
    typedef uint16_t (*LevelPointersFn)(BTU16** logLevel, BTU16** routingTrace, BTU16** queueTrace,
                                        BTU16** logPeriod, RCODES* rc);
    static std::once_flag once;
    static LevelPointersFn levelPointers = nullptr;
    // Kept loaded for the life of the process (held here, so that a leak check
    // sees it as reachable).
    static QRXOSLibrary* lib = nullptr;
    std::call_once(once, [] {
        lib = new QRXOSLibrary;
        if (lib->loadLibrary("ctltabls") == 0)
            levelPointers = reinterpret_cast<LevelPointersFn>(lib->getProcAddress("BTGetLogLevelPointers"));
    });
    detail = 0;
    if (levelPointers == nullptr) return 12;
    BTU16 *logLevel = nullptr, *routing = nullptr, *queue = nullptr, *period = nullptr;
    RCODES rc{};
    uint16_t result = levelPointers(&logLevel, &routing, &queue, &period, &rc);
    detail = rc.code;
    if (result != 0 || logLevel == nullptr) return result != 0 ? result : 12;
    uint16_t word;
    memcpy(&word, logLevel, sizeof(word));
    level = word;
    return 0;
}

long createInstanceSema(QRXOSResourceSema& sema, const char* name) {
    std::string group;
    if (!daemonUserGroup(group)) return QRX_OS_NO_DAEMON;
    long rc = sema.create(name, group.c_str());
    return rc == 0 ? 0 : sema.getLastError() != 0 ? sema.getLastError() : rc;
}

long createInstanceQueue(QRXOSMessageQueue& queue, const char* name) {
    std::string group;
    if (!daemonUserGroup(group)) return MSGQ_RC_CREATE_FAILED;
    return queue.msgget(name, MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group.c_str());
}

}  // namespace loglibry
