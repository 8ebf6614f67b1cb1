// The ZOV definitions of the installation in the control database QRXCNTRL: the
// single definitions row (four timeouts and three SWIFT destinations) of
// QRXUSEDEF, the queues of the ZOV background process per workstation
// (QRXUSEPROCESS) and the message header defaults per destination
// (TPZDESTTAB1). Every function runs on the caller's current connection and in
// its unit of work, never commits, and returns the SQL code of its last
// statement (0 done, 100 no row or end of the rows, negative an error).
#pragma once

#include <cstdint>

// The four numbers of the definitions row.
struct USEDEF {
    int16_t certTimeout;  // timeout of the certificate functions, days
    int16_t bkeTimeout;   // timeout of a bilateral key exchange, days
    int16_t certExpiry;   // certificates expire after, months
    int16_t bkeStart;     // automatic key exchange for keys expiring within, days
};

// The three destinations of the definitions row (BICs with branch, 12 characters).
struct DEST {
    char keyCertCenter[13];
    char cardMgmtCenter[13];
    char supportCenter[13];
};

// One workstation's queues of the ZOV background process.
struct WKSTQUEUES {
    char workstation[9];  // key
    char rcvMsgQueue[9];  // received messages
    char nakMsgQueue[9];  // negatively acknowledged messages
    char rcvCmdQueue[9];  // received commands
};

// The message header defaults of the ZOV messages to one destination; texts
// trimmed of trailing blanks.
struct MSGHEADER {
    char destination[9];     // key, 8 characters
    char delivMonitoring[2]; // "1" non-delivery warning, "2" delivery notification, "3" both, " " none
    char emittingLT[13];     // the sending logical terminal, 12 characters
    char priority[2];        // one character
    char obsolescence[10];   // up to three digits, without leading zeros
};
static_assert(sizeof(MSGHEADER) == 36);

// SqlReadAllMsgHeader stopped at the caller's capacity while rows remain.
constexpr int32_t USEDF_MORE_ROWS = 1;

extern "C" {

// The four numbers; *def is set only when the row exists (0). A NULL number reads as 0.
int32_t SqlReadDefinitions(USEDEF* def);
// Writes the four numbers; without a row one is inserted (destinations NULL).
int32_t SqlUpdateDefinitions(const USEDEF* def);
// The three destinations as stored, blank-padded to 12; a NULL one reads empty.
int32_t SqlReadDestination(DEST* dest);
// Writes the three destinations; without a row one is inserted (numbers NULL).
int32_t SqlUpdateDestination(const DEST* dest);

// The three queue names of ws->workstation, blank-padded to 8 as stored.
int32_t SqlReadWorkstation(WKSTQUEUES* ws);
// Updates the workstation's queues; without a row one is inserted.
int32_t SqlUpdateWorkstation(const WKSTQUEUES* ws);
int32_t SqlDeleteWorkstation(const WKSTQUEUES* ws);

// Number of message header rows, set when the count was read.
int32_t SqlGetDestinationCount(int16_t* count);
// Reads the message header rows, ordered by destination, into consecutive
// records of headers, at most capacity of them. 100 after the last row (also
// for none, with nothing written); USEDF_MORE_ROWS when the array is full and
// rows remain (rows added since the count); negative on an error. A delivery
// monitoring of one blank stays one blank.
int32_t SqlReadAllMsgHeader(MSGHEADER* headers, int16_t capacity);
// The header of header->destination; every text trimmed (one blank reads empty).
int32_t SqlReadMsgHeader(MSGHEADER* header);
// Updates emitting LT, delivery monitoring, priority and obsolescence period.
int32_t SqlUpdateMsgHeader(const MSGHEADER* header);
int32_t SqlInsertMsgHeader(const MSGHEADER* header);
int32_t SqlDeleteMsgHeader(const MSGHEADER* header);

}  // extern "C"
