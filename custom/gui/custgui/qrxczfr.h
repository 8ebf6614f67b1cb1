// The routing table of the customizer: table 6 of its second control-table
// area, changed in place by the names and routing dialogs and written to the
// database by the save. Record 0 is the header (the last group number given,
// and the number of routing records as decimal text in the source field);
// records 1 to n are the routing records, each group a definition record
// (operator 68 in its first condition) followed by its condition records.
// Every routine runs on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "ctltabls/rtrtexts.h"

// Routing records a table may hold after its header.
constexpr int RTR_MAX_RECORDS = 4096;
// The operator code that marks a definition record.
constexpr uint16_t RTR_DEFINITION = 68;
// A readable form never grows beyond this many characters.
constexpr std::size_t RTR_TEXT_MAX = 199;

using RTR_ROUTE_STRU = BTRouteRec;

// Code tables: 15-character slots, slot 0 holding the number of codes as text
// (RTR_Operators and RTR_Connectors).
using RTR_CODE_TABLE = const char (*)[15];

// The table the routines work on (the area's table 6, taken at start).
void RTR_SetTable(RTR_ROUTE_STRU* table);
// The number of routing records (the header's count).
int RTR_Count();

int RTR_FindDefinition(const char* queue);
uint16_t RTR_GetGroup(const char* queue);
// The index of the new definition record (default target "ZBMERROR"), or -1
// when the table holds RTR_MAX_RECORDS routing records.
int RTR_AddDefinition(const char* queue);
void RTR_RemoveQueue(const char* queue);
// Removes a condition record; a definition record stays. Always 1.
int RTR_RemoveRecord(int index);
// Inserts count condition records after the position-th condition of the queue
// (0: right after its definition record). The caller has set their group and
// checked the limit.
void RTR_InsertRecords(int position, int count, const RTR_ROUTE_STRU* records, const char* queue);
// Orders the records by group number; the records of a group keep their order.
void RTR_SortTable();
// The source queues whose routing uses name: the count as text, then one
// name per queue; empty when none does.
std::vector<std::string> RTR_CheckNameUse(const char* name);
// The text of a code; a single blank outside the table.
const char* RTR_CodeText(int code, RTR_CODE_TABLE table);
// The code of a text, or -1.
int RTR_TextCode(const char* text, RTR_CODE_TABLE table);
// Appends the readable form of record index, routed out of queue, to text,
// which never passes RTR_TEXT_MAX characters.
void RTR_BuildText(int index, std::string* text, const char* queue);
