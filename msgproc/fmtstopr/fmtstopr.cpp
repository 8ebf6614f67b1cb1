// fmtstopr: ends the format process by writing the shutdown request into its
// pipe "FMSGINPUT". It does not wait for the format process to end.
#include <unistd.h>

#include <cstdio>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "mpfrmttr/fmtpipe.h"
#include "msgpipes/msgpipes.h"
#include "osfacet/msgcat.h"
#include "ufmsrvr/syspwd.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kProgram[] = "fmtstopr";
enum : int { MSG_NO_USERLOG = 4007, MSG_WRITE_FAILED = 4101, MSG_OPEN_FAILED = 4102, MSG_STARTED = 4304,
             MSG_ENDED = 4305 };
enum : int { ACTION_START = 68, ACTION_END = 69, EXIT_NO_DAEMON = 8 };

// Both macros log a ready-made text: the catalogue is null and the number 0, so the variable
// arguments are a printf format and its values. Records that need a catalogue number call QRXLog
// directly.
#define STOP_TRACE(rc, ...)                                                                                    \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_TRACE, 1, kProgram, "main", "", __FILE__, __LINE__, \
           __VA_ARGS__)
#define STOP_DIAG(rc, ...) \
    QRXLog(kComponent, (rc), 0, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__, __LINE__, __VA_ARGS__)

// Filled once by main before the first record is written. traceAndUserLog and the closing trace
// record read it, and it stays an empty string if no login name is stored.
char user[16] = "";

// Takes one catalogue text and sends it to both the trace and the user log. The result is that of
// userlog alone, which main uses to decide whether the shutdown request may go out.
int traceAndUserLog(int number, int action) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage("msgcatplug", text, number, kProgram);
    STOP_TRACE(0, "%s", text);
    return userlog(action, kProgram, kProgram, user, text);
}

// Opens "FMSGINPUT" and writes the shutdown request: 0 or the pipe's code.
long sendShutdown() {
    char name[] = "FMSGINPUT";
    void* pipe = nullptr;
    long rc = open_msg_pipe(name, &pipe);
    if (rc != 0) {
        QRXLog(kComponent, rc, pipelib_reason, "msgcatplug", MSG_OPEN_FAILED, QRX_LOG_TRACE, 1, kProgram, "main", "",
               __FILE__, __LINE__, nullptr, static_cast<int>(rc));
    } else {
        // The braces clear the whole area, and the request relies on it: its 9 counted bytes are
        // the length word (4), the format id (4) and the first byte of message, which has to be
        // zero.
        FmtRequest shutdown{};
        shutdown.type = static_cast<int32_t>(getpid());
        shutdown.length = FMT_SHUTDOWN_LENGTH;
        shutdown.formatId = FMT_ID_SHUTDOWN;
        rc = write_msg_pipe(reinterpret_cast<Mesg*>(&shutdown), &pipe);
        if (rc != 0)
            QRXLog(kComponent, rc, pipelib_reason, "msgcatplug", MSG_WRITE_FAILED, QRX_LOG_TRACE, 1, kProgram, "main",
                   "", __FILE__, __LINE__, nullptr, static_cast<int>(rc));
    }
    // Reached after a failed write as well, so an opened handle is released on both paths. The
    // result of closing is not looked at; the caller gets the code of the open or the write.
    if (pipe) close_msg_pipe(&pipe);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: fmtstopr\n"
        "Ends the format process of the instance: writes the shutdown request into its pipe\n"
        "FMSGINPUT and ends without waiting for it. Exit code 0; 8 when the daemon cannot be\n"
        "reached; 2 for any argument, which stops nothing; else the result of the sign-off.\n";
    // Help and stray arguments are dealt with before the daemon is contacted, so neither can stop
    // the format process.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments(kProgram, argc, argv, kUsage)) return CMD_EXIT_USAGE;
    QRXFuncTrace ft(kComponent, "main", __FILE__, __LINE__);
    unsigned short rc = QRXDOpen();
    if (rc != 0) {
        STOP_DIAG(rc, "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(kProgram);
        return EXIT_NO_DAEMON;
    }
    // Only result 8 ends the tool here, with the same exit code as a failed open. Any other
    // nonzero result, say 4, is traced and skips the whole request block, but still runs through
    // to the sign-off.
    rc = QRXDSignon(kProgram);
    if (rc == 8) {
        STOP_DIAG(rc, "%s", ucaQRXDErrorMessage);
        CmdSayDaemonFailure(kProgram);
        return EXIT_NO_DAEMON;
    }
    const bool signedOn = rc == 0;
    if (!signedOn) STOP_TRACE(rc, "ERROR: QRXDSignon() returned %d; no shutdown request is sent", static_cast<int>(rc));

    char* buffer = user;
    long pid = 0;
    get_userlogin_name(&buffer, &pid);

    if (signedOn) {
        // The start record acts as a gate: when the user log cannot take it, no shutdown request
        // is sent. The end record below is attempted in either case.
        if (traceAndUserLog(MSG_STARTED, ACTION_START) != 0) {
            QRXLog(kComponent, 12, 0, "msgcatmain", MSG_NO_USERLOG, QRX_LOG_DIAG, 1, kProgram, "main", "", __FILE__,
                   __LINE__, nullptr);
        } else {
            long sent = sendShutdown();
            if (sent != 0)
                STOP_TRACE(sent, "ERROR: QRXSendMessage() returned %ld", sent);
            else
                QRXLog(kComponent, 0, 0, nullptr, 0, QRX_LOG_TRACE, 1, kProgram, "main", "", __FILE__, __LINE__,
                       "Info: fmtprocs successfully terminated by user %s", user);
        }
        traceAndUserLog(MSG_ENDED, ACTION_END);
    }
    // The exit code from here on is the sign-off's. A failed write to the pipe shows only in the
    // trace: if sendShutdown gives 8 and the sign-off gives 0, the tool ends with 0.
    rc = QRXDSignoff();
    if (rc != 0) STOP_DIAG(rc, "%s", ucaQRXDErrorMessage);
    return rc;
}
