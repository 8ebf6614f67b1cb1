// alrmstop: the stop tool of the alarm command server. It attaches to the
// alarm command ring and queues STOP_SHELL, after which the server ends; it
// does not detach, its handles end with the process. "/s" writes its log and
// trace to the screen, "/t" switches the trace off.
#include <strings.h>

#include <cstdio>

#include "alarmapi/quor.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"

namespace {

constexpr char kProgram[] = "alrmstop";
constexpr int kFunction = 129;
// Logged with the attach's reason whatever its outcome, and once more when STOP_SHELL ends in
// error class.
constexpr int kAttachLogged = 1598;
constexpr int kStopFailed = 1599;
constexpr int kDaemonFailure = 8;
constexpr char kUsage[] =
    "Usage: alrmstop [/s] [/t]\n"
    "Ends the alarm command server of the instance (STOP_SHELL through the alarm command\n"
    "ring). /s writes the log and trace to the screen, /t switches the trace off.\n"
    "Exit code: the result of the daemon sign-off (0 normally); 8 when the daemon cannot\n"
    "be reached; 2 for a wrong command line, which stops nothing.\n";

// Reports to the operator and to the log. Both the reason and the text come from the daemon
// interface's globals, so call it right after the failing call, before another daemon call can
// change them.
void daemonFailure(const char* function) {
    CmdSayDaemonFailure(kProgram);
    QRXLog("ZUSYS", kDaemonFailure, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, function, "", __FILE__,
           __LINE__, "%s", ucaQRXDErrorMessage);
}

// The format must hold exactly one %s, as insert is its only argument. Text beyond 159 characters
// is cut off.
void trace(const char* format, const char* insert) {
    if (query_or_set_mode(QUOR_QUERY_TRACE) != QUOR_TRACE_ON) return;
    char text[160];
    std::snprintf(text, sizeof text, format, insert);
    trace_log(kProgram, kFunction, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments(kProgram, argc, argv, kUsage, {"/s", "/t"})) return CMD_EXIT_USAGE;
    // Runs before the first trace call, so that /t silences the start line too. Case does not
    // matter: /T works like /t.
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "/s") == 0) query_or_set_mode(QUOR_OUTPUT_SCREEN);
        if (strcasecmp(argv[i], "/t") == 0) query_or_set_mode(QUOR_TRACE_OFF);
    }
    trace("%s started, Issuing ATTACH command to ALRMSRVR", kProgram);
    if (QRXDOpen() != 0) {
        daemonFailure("QRXDOpen");
        return kDaemonFailure;
    }
    if (QRXDSignon(kProgram) != 0) {
        daemonFailure("QRXDSignon");
        return kDaemonFailure;
    }

    quor_command command;
    quor_reason reason{};
    quor_attach(&command);
    // Only error class or above skips the stop; a warning from the attach still lets STOP_SHELL go
    // out. Either way the sign-off below runs.
    const int16_t attached = quor(&command, &reason);
    log_reason(kProgram, kAttachLogged, &reason);
    if (attached < QUOR_ERROR) {
        trace("%s : Issuing STOP_SHELL command to ALRMSRVR", "");
        quor_stop_shell(&command);
        const int16_t klass = quor(&command, &reason);
        // The same reason block served the attach, which is why that was logged before this call.
        // A warning here gives one entry, 1599; an error gives 1599 and then 1598.
        if (klass != 0) log_reason(kProgram, kStopFailed, &reason);
        if (klass >= QUOR_ERROR) log_reason(kProgram, kAttachLogged, &reason);
    }

    const int rc = QRXDSignoff();
    if (rc != 0) daemonFailure("QRXDSignoff");
    if (query_or_set_mode(QUOR_QUERY_TRACE) == QUOR_TRACE_ON) {
        char text[64];
        std::snprintf(text, sizeof text, "%s exit code %d", kProgram, rc);
        trace_log(kProgram, kFunction, text);
    }
    // Only the sign-off decides this status: after a failed attach or stop it is still 0 if the
    // sign-off succeeds.
    return rc;
}
