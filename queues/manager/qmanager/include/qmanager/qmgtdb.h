// The database functions of the queue management library itself, beside the
// queue store: the connection to the message database QRXQMSGC, the start-up
// check that releases the in-use marks of the domain, the reset of all marks,
// the list of queues that have an alarm definition in the control database
// QRXCNTRL, and the current message reference number. Each runs in the
// caller's thread; none writes a trace or a QMGTCA: an SQL failure comes back
// as its SQL code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Connects to database (SqlConnectToDBs, no second database): 0, or 8 (the
// helper logs the SQL code).
int32_t q_open_db(const char* database);
// Disconnects from "QRXQMSGC" (SqlDisconnectFromDBs): 0 or 8.
int32_t q_close_db();

// Connects to database, releases the in-use marks of every message of the
// domain (the messages whose reference number begins with the 8-character
// domain id), committing after every 201 rows and at the end, and disconnects.
// 0; the SQL code of a failed statement (what was released since the last
// commit is rolled back); 8 when the connection fails (nothing is checked).
int32_t q_check_db(const char* database, const char* domain);

// Removes the in-use marks of all messages with one statement on the current
// connection: its SQL code (0, 100 when none was marked, or negative). The
// caller commits or rolls back.
int32_t QmgtResetInuseAll();

// The queues that have an alarm definition (control database, current
// connection): *list receives a new list of 9-byte slots, each a queue name
// of at most 8 characters without trailing blanks and a zero, ended by the
// first empty slot; the caller frees it with std::free. Room is made for the
// names counted first; names added between the count and the fetch are not
// stored. 0; the SQL code of a failed count (*list null) or of a failed fetch
// (the list then holds the names read so far); 8 when no list could be
// allocated (*list null).
int32_t QmgtGetQueueAlarms(char** list);

// What a requester that runs for a user may reach (control database, current
// connection): *isUser tells whether userId is a user who may log on (a user
// row of status 0, 1 or 2, not revoked), and *queues receives the queues of
// all his rights, each once, without trailing blanks. 0 or the SQL code.
int32_t QmgtGetUserQueues(const char* userId, bool* isUser, std::vector<std::string>* queues);

// The current message reference number of the domain into mrn (17 bytes): the
// domain id followed by the counter of QRXQTAB4 in 8 zero-padded digits
// (ABXXXXXX and 4711 give ABXXXXXX00004711). Reads on a connection of its own,
// so the caller's connections stay as they are. 0; 8 when the database cannot
// be reached or the connection not ended; 12 when the domain id cannot be
// determined; the SQL code when the counter cannot be read. mrn is empty on
// every failure.
int32_t QmgtQueryMrn(char* mrn);
