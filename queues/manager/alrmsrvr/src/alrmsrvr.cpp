// alrmsrvr: the alarm command server. It owns the alarm command ring, reads
// one command at a time and carries it out against the alarm definitions of
// the control database, until STOP_SHELL or a severe error. Single-threaded,
// started by the daemon; "/s" writes its log and trace to the screen, "/t"
// switches the trace off.
#include <strings.h>

#include <string>

#include "alrmintern.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"

namespace {

using namespace alrm;

constexpr char kDatabase[] = "QRXCNTRL";
// Serves both as the exit code and as the return code in the log entry, whatever the daemon call
// itself returned; the daemon's own reason is logged beside it.
constexpr int kDaemonFailure = 8;
constexpr char kUsage[] =
    "Usage: alrmsrvr [/s] [/t]\n"
    "The alarm command server of the instance, started by the daemon. /s writes the log\n"
    "and trace to the screen, /t switches the trace off; other words are ignored.\n"
    "Exit code: the class of its last reason record (0 after a normal stop); 8 when the\n"
    "daemon cannot be reached; 2 for an unknown option.\n";

// Reports on the console and in the log. The entry names no message catalogue and number, so its
// text is the daemon's error message, passed through "%s" so that a percent sign in it is not read
// as a format.
void daemonFailure(const char* function) {
    CmdSayDaemonFailure(kProgram);
    QRXLog("ZUSYS", kDaemonFailure, qrxdapi_reason, nullptr, 0, QRX_LOG_DIAG, 1, kProgram, function, "", __FILE__,
           __LINE__, "%s", ucaQRXDErrorMessage);
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions(kProgram, argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    // Both switches must take effect before the first trace call below; they ignore case and may
    // be combined.
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "/s") == 0) query_or_set_mode(QUOR_OUTPUT_SCREEN);
        if (strcasecmp(argv[i], "/t") == 0) query_or_set_mode(QUOR_TRACE_OFF);
    }
    if (QRXDOpen() != 0) {
        daemonFailure("QRXDOpen");
        return kDaemonFailure;
    }
    trace(QUOR_FN_MAIN_LOOP, "%s : QUORVEL starting, log mode (%s)", kProgram, argc > 1 ? argv[1] : "");
    if (QRXDSignon(kProgram) != 0) {
        daemonFailure("QRXDSignon");
        return kDaemonFailure;
    }

    quor_handle ring{};
    quor_location location{};
    quor_reason reason{};
    bool connected = false;
    bool created = false;
    int16_t klass = create_q(&ring, &reason);
    trace(QUOR_FN_MAIN_LOOP, "%s : Creating QUORVEL message queue (create_q), rc = (%d)", kProgram, klass);
    if (klass != 0) log_reason(kProgram, MSG_CREATE_FAILED, &reason);
    // Taken from the handle and not from the class, so that a ring left open by a create_q that
    // reported an error is still closed at the end.
    created = ring.open != 0;
    if (klass <= QUOR_WARNING) {
        const long rc = SqlConnectToDBs(kDatabase, nullptr);
        trace(QUOR_FN_MAIN_LOOP, "%s : Open database %s, (%s), rc = (%d)", kProgram, kDatabase,
              rc == 0 ? "connected" : "not connected", static_cast<int>(rc));
        if (rc != 0) {
            logMain(MSG_CONNECT_FAILED, rc, rdx::lastSqlca().sqlcode, "main", kDatabase);
            // Replaces whatever create_q left in the record, so the closing log entry carries the
            // reason of the failed connect.
            r_set(QUOR_RS_DATABASE, QUOR_ERROR, static_cast<int16_t>(rdx::lastSqlca().sqlcode), QUOR_FN_MAIN_LOOP, 1,
                  &reason);
            klass = QUOR_ERROR;
        } else {
            connected = true;
        }
    }
    // A failed connect has raised the class to QUOR_ERROR by now, so it skips the loop and takes
    // the same shutdown path as a failed create_q.
    if (klass <= QUOR_WARNING) {
        // A failure here is only logged: the class stays as it was and the server goes on to serve
        // commands.
        if (check_lan(&location, &reason) != 0) log_reason(kProgram, MSG_LOCATION_FAILED, &reason);
        trace(QUOR_FN_MAIN_LOOP, "%s : Startup complete", kProgram);

        for (;;) {
            trace(QUOR_FN_MAIN_LOOP, "%s : Waiting for command to enter queue", kProgram);
            quor_command command{};
            klass = read_q(&ring, &command, 0, &reason);
            if (klass != 0) log_reason(kProgram, MSG_READ_FAILED, &reason);
            trace(QUOR_FN_MAIN_LOOP, "%s : Received command (%d), RC (%d), wait time (%ld)s", kProgram,
                  static_cast<int>(command.command), klass, stopwatch());
            // Must come before execute: after a read error the command may not be filled. A mere
            // warning is logged and the command still runs.
            if (klass >= QUOR_ERROR) break;
            trace(QUOR_FN_MAIN_LOOP, "%s : Executing command", kProgram);
            // Clears the reason record, so the read's reason has to be logged before this call.
            // The class of the read is overwritten too.
            klass = execute(command, &reason);
            if (klass != 0) log_reason(kProgram, MSG_COMMAND_FAILED, &reason);
            trace(QUOR_FN_MAIN_LOOP, "%s : Command executed, RC (%d), execute time (%ld)s", kProgram, klass,
                  stopwatch());
            // STOP_SHELL ends the loop whatever its class, and that class becomes the exit code.
            if (klass >= QUOR_ERROR || command.command == QUOR_STOP_SHELL) break;
        }
    }

    trace(QUOR_FN_MAIN_LOOP, "%s : QUORVEL closing down", kProgram);
    if (connected) SqlDisconnectFromDBs(kDatabase, nullptr);
    if (created) {
        // A record of its own keeps the reason that ended the server for the last log entry; a
        // failed close changes neither it nor the exit code.
        quor_reason closing{};
        if (close_q(&ring, &closing) != 0) log_reason(kProgram, MSG_CLOSE_FAILED, &closing);
    }
    trace(QUOR_FN_MAIN_LOOP, "%s : Quorvel terminated, exit code (%d)", kProgram, klass);
    // A warning gives a nonzero exit code but no entry here.
    if (klass > QUOR_WARNING) logMain(MSG_SERVER_ENDS, klass, reason.code, "main", static_cast<int>(klass));
    if (QRXDSignoff() != 0) daemonFailure("QRXDSignoff");
    return klass;
}
