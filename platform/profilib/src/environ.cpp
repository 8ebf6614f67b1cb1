// The database and message-catalogue environment of a program, taken from the
// instance's daemon, and the redirection of a server's standard streams.
#include "profilib/environ.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemnapi/daemnapi.h"
#include "osfacet/osutil.h"
#include "prlog.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"

namespace {

// The entries stay in these buffers, as the environment may keep pointing at them.
char environmentEntry[24];
char nlsEntry[188];

// The daemon's text answer to query id, or null.
const char* daemonText(int id) {
    const char* text = QRXDQueryText(id);
    return qrxdapi_reason == 0 ? text : nullptr;
}

}  // namespace

int qrx_Environment() {
    const char* instance = daemonText(QRXD_QU_DB_INSTANCE);
    if (!instance) return QRX_ENV_NO_DAEMON_VALUE;
    std::snprintf(environmentEntry, sizeof environmentEntry, "%s=%s", "RDXINSTANCE", instance);
    int result = static_cast<int>(OSPutenvEq(environmentEntry));

    std::string current;
    if (int32_t code = rdx::currentInstance(&current)) {
        sqlca ca;
        rdxSetSqlca(&ca, code);
        char text[512];
        if (rdxFormatMessage(text, sizeof text, &ca, 0) < 1) text[0] = '\0';
        PROFILIB_DIAG("qrx_Environment", 8, QRX_ENV_NO_DAEMON_VALUE, "RDX Error getting the RDX-Instance: %s", text);
        result = QRX_ENV_NO_DAEMON_VALUE;
    }
    return result;
}

int qrx_SetNlsPath() {
    const char* directory = daemonText(QRXD_QU_NLS_DIRECTORY);
    if (!directory) return QRX_ENV_NO_DAEMON_VALUE;
    std::snprintf(nlsEntry, sizeof nlsEntry, "ZBLNLS=%s", directory);
    return static_cast<int>(OSPutenvEq(nlsEntry));
}

void QrxRedirectStdout(char* name) {
    std::string out, err;
    if (name) {
        out = std::string(name) + ".OUT";
        err = std::string(name) + ".ERR";
    } else {
        // Without the daemon's log directory the instance's log directory of
        // the environment serves; without either there is no sound place.
        const char* answer = daemonText(QRXD_QU_LOG_DIRECTORY);
        std::string directory = answer && *answer ? answer : "";
        if (directory.empty()) {
            const char* env = std::getenv("QRX_LOG_DIR");
            if (!env || !*env) return;
            directory = env;
        }
        if (directory.back() != '/') directory += '/';
        out = directory + "QrxSTD.OUT";
        err = directory + "QrxSTD.ERR";
    }
    if (out.size() > 203 || err.size() > 203) return;
    // A file that cannot be opened leaves its stream as it was.
    std::fflush(stdout);
    std::fflush(stderr);
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outFd >= 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::close(outFd);
    }
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (errFd >= 0) {
        ::dup2(errFd, STDERR_FILENO);
        ::close(errFd);
    }
}
