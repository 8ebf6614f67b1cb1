// The shared steps of the system command tools (see cmdtools.h).
#include "cmdtools/cmdtools.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "daemnapi/msgtext.h"
#include "diaglog.h"

enum : unsigned int { CMD_MSG_NO_DAEMON = 2159 };

namespace {

// The diagnosis log of the instance and its size when the daemon was opened:
// what a failing process writes about its failure comes after it.
std::string diagnosisPath;
off_t diagnosisMark = -1;

void markDiagnosis() {
    if (!diagLogPath(diagnosisPath)) return;
    struct stat st;
    diagnosisMark = stat(diagnosisPath.c_str(), &st) == 0 ? st.st_size : 0;
}

// The log's bytes from the mark on (from its start when it has been made anew
// since), read under the writers' semaphore so that no record is half there.
// A semaphore that can be neither opened nor made (an account that may not
// make the instance's objects) leaves the log read without it: a record begun
// meanwhile is not whole and is passed over.
std::string diagnosisSinceMark() {
    std::string bytes;
    if (diagnosisMark < 0) return bytes;
    int fd = -1;
    const long rc = qrx_openDiagLog(&fd, QRXString(diagnosisPath.c_str()));
    const bool held = rc == DIAGLOG_OK;
    if (rc == DIAGLOG_NO_SEMAPHORE) fd = open(diagnosisPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        off_t from = st.st_size >= diagnosisMark ? diagnosisMark : 0;
        char chunk[8192];
        ssize_t n;
        while ((n = pread(fd, chunk, sizeof chunk, from)) > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
            from += n;
        }
    }
    if (held)
        qrx_closeDiagLog(&fd);
    else if (fd >= 0)
        close(fd);
    return bytes;
}

std::string withoutTrailingBlanks(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool CmdOpenDaemon(bool printDaemonOutput, bool retry) {
    if (printDaemonOutput) QRXDPrintDaemonOutput();
    bool open = QRXDOpen() == 0;
    if (!open && retry && qrxdapi_reason == QRXD_RS_NO_DAEMON) {
        sleep(1);
        open = QRXDOpen() == 0;
    }
    if (open) {
        markDiagnosis();
        return true;
    }
    CmdReportFailure(CMD_MSG_NO_DAEMON);
    std::fflush(stdout);
    CmdSayDaemonFailure(program_invocation_short_name);
    return false;
}

void CmdSayDaemonFailure(const char* program) {
    // Without QRX_PATH the operator text is only the catalogue's complaint, cut
    // to the text's length: the cause is said instead.
    const char* root = std::getenv("QRX_PATH");
    std::string text = root && *root ? ucaQRXDErrorMessage : "QRX_PATH is not set, so no message text can be read";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    const int reason = qrxdapi_reason;
    if (text.empty())
        CmdSayFailure(program, "the daemon cannot be used (reason %d: %s)", reason, QRXDReasonText(reason));
    else
        CmdSayFailure(program, "the daemon cannot be used (reason %d: %s): %s", reason, QRXDReasonText(reason),
                      text.c_str());
}

void CmdReportFailure(unsigned int number) {
    const int reason = qrxdapi_reason;
    PrtToScreen(GL(number));
    if (ucaQRXDErrorMessage[0] != '\0') PrtToScreen(ucaQRXDErrorMessage);
    // A steering command that the daemon refused for its sender's account:
    // who may give it.
    if (reason == QRXD_RC_NOT_ACCEPTED) {
        const char* owner = QRXDQueryText(QRXD_QU_INST_OWNER);
        struct passwd pw{}, *found = nullptr;
        char buf[1024];
        const bool named = getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr;
        std::fprintf(stderr,
                     "Only the system operator may start or stop the system or its processes: root, the account "
                     "the daemon runs under, or the instance's owner %s; %s (user id %u) is none of them.\n",
                     owner != nullptr && *owner ? owner : "(none)", named ? pw.pw_name : "this account",
                     static_cast<unsigned>(getuid()));
        std::fflush(stderr);
        qrxdapi_reason = reason;
    }
}

void CmdPrintDiagnosis() {
    const std::string log = diagnosisSinceMark();
    const char* buffer = log.data();
    const long n = static_cast<long>(log.size());
    long pos = 0;
    while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
    while (pos < n) {
        const long length = diagRecordLength(buffer + pos, n - pos);
        if (!diagRecordIsWhole(buffer + pos, length, n - pos)) {
            // A broken record: on to the next that starts.
            ++pos;
            while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
            continue;
        }
        DiagLogEntry* e = diagNewEntry(buffer + pos, length, 'E', '.');
        if (e == nullptr) break;
        diagCleanText(e->text);
        std::printf("%s %s %s %s\n", e->time, withoutTrailingBlanks(e->program).c_str(),
                    withoutTrailingBlanks(e->component).c_str(), withoutTrailingBlanks(e->text).c_str());
        diagFreeEntry(e);
        pos += length;
    }
    std::fflush(stdout);
}

int CmdExitStatus(const char* program, int code) {
    if (code < 0 || code > 255) {
        std::fprintf(stderr, "%s: exit status %d\n", program, code);
        std::fflush(stderr);
    }
    return code & 0xFF;
}

int CmdStartSystem(unsigned short (*start)(), unsigned int failedMessage, unsigned int startedMessage,
                   const char* otherMode) {
    enum : int { EXIT_NO_DAEMON = 99, EXIT_OTHER_MODE = 88, EXIT_NOT_IDLE = 108 };
    if (!CmdOpenDaemon(true, true)) return EXIT_NO_DAEMON;
    if (start() != 0) {
        int reason = qrxdapi_reason;
        CmdReportFailure(failedMessage);
        CmdPrintDiagnosis();
        if (reason == QRXD_RC_WRONG_STATE) {
            const char* mode = QRXDQueryText(QRXD_QU_MODE);
            return mode && std::strcmp(mode, otherMode) == 0 ? EXIT_OTHER_MODE : EXIT_NOT_IDLE;
        }
        return reason - 800;
    }
    PrtToScreen(GL(startedMessage));
    return 0;
}
