// Settings of the running instance copied from the daemon into the process:
// the database and message-catalogue environment, and a server's standard
// output and error redirected into files.
#pragma once

// The daemon gave no answer.
enum : int { QRX_ENV_NO_DAEMON_VALUE = 800 };

// Puts "RDXINSTANCE=<the instance's database instance>" into the environment
// and checks that the database client takes it. 0; -1 when the environment
// cannot be changed; 800 without the daemon's answer or when the database
// client refuses the instance (diagnosis log entry with the client's text).
int qrx_Environment();
// Puts "ZBLNLS=<the instance's message-catalogue directory>" into the
// environment: 0; -1; 800 without the daemon's answer.
int qrx_SetNlsPath();
// Reopens standard output and standard error, emptied, on name + ".OUT" and
// name + ".ERR" (relative to the current directory unless name holds a path),
// or without a name on "QrxSTD.OUT" and "QrxSTD.ERR" in the instance's log
// directory (the daemon's, else QRX_LOG_DIR). Without such a directory, or
// for a path longer than 203 characters, the streams stay as they are.
void QrxRedirectStdout(char* name);
