// The database connection helper of the programs that work on the relational
// databases (the message database QRXQMSGC and the control database QRXCNTRL):
// connecting, switching and dropping connections, ending units of work, and
// logging SQL errors with the database's own message text. Every failure is
// logged here as a diagnosis entry (module "SQLCONCT", function "sql") with a
// message of msgcatmain; the functions return 0 or 8, the caller decides.
//
// Connections belong to the process and to the one thread that uses them.
#pragma once

#include "rdx/sqlcode.h"

extern "C" {

// Connects to database1 and, when given, to database2 (aliases of at most 8
// characters), allowing several databases in one unit of work. A database that
// needs a restart after an abnormal end is restarted once. 0; 8 after message
// 4070 with the database and the SQL code.
long SqlConnectToDBs(const char* database1, const char* database2);

// Ends the connection to database1, then to database2 when given. 0; 8 after
// message 4071 with the database and the SQL code.
long SqlDisconnectFromDBs(const char* database1, const char* database2);

// The alias of the current connection into name (at least 9 bytes). 0; 8 with
// name empty after message 4070 with "default" when there is no connection.
long SqlGetConnection(char* name);

// Makes the connection to name current. 0; 8 after message 4070 with "default".
long SqlSetConnection(const char* name);

// Nothing when name is the current connection (0); else SqlConnectToDBs(name).
long SqlVerifyConnection(const char* name);

// Commits / rolls back the unit of work. 0; 8 after message 4004 with the code.
long SqlCommitWork(void);
long SqlRollbackWork(void);

// Logs the outcome of the caller's own statement, under the caller's component,
// function, file and line: nothing for 0 and 100; otherwise return code 8
// (negative code) or 4 (positive), with message 4101 and the database's text,
// or 4102, 4103, 4104 when the text cannot be had.
void SqlCheckError(const char* component, const char* function, const char* file, long line, const sqlca* area);

}  // extern "C"
