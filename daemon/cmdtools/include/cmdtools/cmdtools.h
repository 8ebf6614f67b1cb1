// The steps that the system command tools (sysstrtc, strtcust, sysstopc,
// daemntrm, dmnstats, usercount) share: the help request, opening the daemon of
// the instance in "QRXD_IPC_DIR", printing a failure, and the exit status,
// which scripts test.
#pragma once

#include "basetool/cmdargs.h"

// Opens the daemon: with printDaemonOutput the daemon's console lines during a
// start or stop are printed from now on; with retry a first failure with
// reason 900 (no daemon yet) is retried once after one second, for tools that
// start together with the daemon. On success notes where the diagnosis log
// ends, for CmdPrintDiagnosis. On failure prints message 2159 and the
// daemon API's operator text, with CmdSayDaemonFailure's line on standard
// error, and returns false (qrxdapi_reason tells why).
bool CmdOpenDaemon(bool printDaemonOutput, bool retry);

// Tells the operator in one line on standard error that a call of the daemon
// API failed: "<program>: the daemon cannot be used (reason <r>: <what r
// means>): <text>", with the API's operator text when it has one. The program's log and trace
// records stay as they are.
void CmdSayDaemonFailure(const char* program);

// Prints catalogue message number, then the daemon API's operator text when
// there is one.
void CmdReportFailure(unsigned int number);

// The diagnosis records that the instance's processes wrote since the daemon
// was opened, one line each ("<time> <program> <component> <text>"): what the
// failing process said about its failure, which the daemon's console lines do
// not tell. Nothing when the log did not grow or cannot be read.
void CmdPrintDiagnosis();

// The process exit status of code: its low 8 bits (-1 is 255, 702 - 800 is
// 158). A code outside 0 to 255 is also printed in full on standard error, as
// "<program>: exit status <code>", so that an operator sees what a script sees
// only in 8 bits.
int CmdExitStatus(const char* program, int code);

// Starts the system through the daemon with start (QRXDStart or QRXDConfig):
// 0 after printing startedMessage; 99 when the daemon cannot be reached; when
// the daemon is not idle, 88 if it runs in otherMode ("ZIBOL_CONF" or
// "ZIBOL_RUN") and 108 otherwise; else the daemon API's reason - 800. A
// failure prints failedMessage first, then CmdPrintDiagnosis's lines.
int CmdStartSystem(unsigned short (*start)(), unsigned int failedMessage, unsigned int startedMessage,
                   const char* otherMode);
