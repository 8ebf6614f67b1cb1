// The control table library: every program of an instance reads its customization
// from the shared segment "BaseTableSegment" through these functions. They attach
// the process on first use, copy records out by number or key, change records in
// place, and answer the routing and queue-list questions.
//
// Every function returns 0, 4 (warning), 8 (error) or 12 (severe) and puts the
// detail into the caller's RCODES, which it clears at entry. The functions share
// static buffers and per-process state: call them from one thread at a time.
#pragma once

#include <cstdint>

#include "ctltabls/btrecords.h"

extern "C" {

// Alias of the segment for the following attach and load (initially "BASETABLE").
// 8 when the alias is null, empty or longer than 50 characters (the old one stays).
// "BASETABLE_SECOND" names a segment of the calling process alone (its object
// name carries the process id): each program loads it from the database itself,
// and it ends with the process.
uint16_t BTSetTableAiasName(const char* alias);

// Address of the first byte of table 1..12, or of the directory (255). 12 with 624
// for another id; 12 when the segment cannot be attached.
uint16_t BTGetTablePtr(uint16_t table, void** address, RCODES* rc);

// Record count of table 1..6 from the directory slot carrying its id; 8 with 612
// when no slot does (every purpose table).
uint16_t BTTableSize(uint16_t table, uint16_t* count, RCODES* rc);

// Copies one record into buffer (at least the table's record length), found by
// kind: 0 record number (key points to a u16), else a whole-text key. SYSDATA
// (table 2) is copied whole whatever kind and key.
uint16_t BTAccess(uint16_t table, void* buffer, uint16_t kind, const void* key, RCODES* rc);

// Copies one 730-byte record of the purpose table of purpose: kind 0 by number,
// kind 7 by the 35 bytes of a NUL-padded group name.
uint16_t BTAccessPurpose(const char* purpose, void* buffer, uint16_t kind, const void* key, RCODES* rc);

// Replaces the record of tables 1 to 5 that has the record's key bytes, else
// appends it (619 when there is no room: always so for MENU).
uint16_t BTWrite(uint16_t table, const void* record, RCODES* rc);

// Appends the record after the last one without looking at keys; 619 when full.
uint16_t BTAddEntry(uint16_t table, const void* record, RCODES* rc);

// Removes one record, found as in BTAccess, and closes the gap.
uint16_t BTDelete(uint16_t table, uint16_t kind, const void* key, RCODES* rc);

// Sorts NAMES in place by name (stable).
uint16_t BTSortNames(RCODES* rc);

// Valid queue entries of NAMES, 9 bytes each (8 characters and a NUL); names must
// have room for BTGetQueueCount entries.
uint16_t BTGetQueueNames(uint16_t* count, char* names, RCODES* rc);
uint16_t BTGetQueueCount(uint16_t* count, RCODES* rc);

// As above, only the queues whose group counts them as user queues.
uint16_t BTGetUserQueueNames(uint16_t* count, char* names, RCODES* rc);
uint16_t BTGetUserQueueCount(uint16_t* count, RCODES* rc);

// Sum of the purpose record counts of all PRODUCTS records.
uint16_t BTGetPurposeCount(uint16_t* count, RCODES* rc);

// One 36-byte entry (the 35-byte group name) per purpose record, in PRODUCTS order;
// list must have room for BTGetPurposeCount entries.
uint16_t BTGetPurposeList(char* list, uint16_t* count, RCODES* rc);

// Queues of group number group (from 1) of purpose, 8 bytes into each 9-byte entry
// (the ninth byte stays as the caller set it).
uint16_t BTGetGroupList(const char* purpose, uint16_t group, uint16_t* count, char* names, RCODES* rc);
uint16_t BTGetGroupQCount(const char* purpose, uint16_t group, uint16_t* count, RCODES* rc);
// The same for the group found by its 35-byte NUL-padded name.
uint16_t BTGetGroupByName(const char* purpose, const char* groupName, uint16_t* count, char* names, RCODES* rc);

// Lock word of a NAMES entry: set to 1, set to 0, or read.
uint16_t BTLockName(const char* name, RCODES* rc);
uint16_t BTFreeName(const char* name, RCODES* rc);
uint16_t BTQueryName(const char* name, uint16_t* lock, RCODES* rc);

// Queue list of the SWIFT logical terminal tid (13 bytes): the list of the
// nearest flagged terminal position at or before the terminal's. 4 with 624 when
// the terminal is not configured or no position before it is flagged.
uint16_t BTGetTidQList(const char* tid, bstr_tidq* list, RCODES* rc);

// Writes at most 8 characters of name as the instance name of SYSDATA and the
// workstation name of the first WSTAB record.
uint16_t BTSetWksAndDomain(const char* name, RCODES* rc);

// Sets the log level, queue trace level and routing trace of SYSDATA.
uint16_t BTSetLoglevels(uint16_t logLevel, uint16_t queueTraceLevel, uint16_t routingTrace, RCODES* rc);

// Addresses in the segment of the SYSDATA words log level (31), routing trace
// (1237), queue trace level (33) and log period (35); a null out-argument is
// skipped. Writes only the code word of rc, and only when the attach fails. The
// library's trace is off during the call and on after it.
uint16_t BTGetLogLevelPointers(BTU16** logLevel, BTU16** routingTrace, BTU16** queueTraceLevel,
                               BTU16** logPeriod, RCODES* rc);

// The library's own failure trace (initially on).
void BTEnableLog(void);
void BTDisableLog(void);

// Unmaps the segment from the calling process (0 when not attached).
uint16_t BTDetachShrSeg(void);

// Fills the segment of the calling process from the image files under prefix
// (which ends with the path separator). The load stamp is not written.
uint16_t BTLoadSMIFile(const char* prefix, RCODES* rc);

// Creates the segment of the alias (or opens it when it exists), fills it from
// the control database QRXCNTRL and stamps it "Date:hh:mm:ss". Opens and ends a
// connection of its own: not to be called while the caller is connected to the
// control database. 0, or 12 with 631 to 638 (or 619 for rows beyond a table's
// room) in rc; a failing inner call passes its result on.
uint16_t BTLoadSMI(RCODES* rc);

// Writes the tables of the process's segment into the control database: sorts
// NAMES, then deletes and re-inserts every table, on the caller's current
// connection and in its unit of work (no commit, no rollback). 0, or 12 with 631
// or 632 (619 for a count beyond a table's room); a failing inner call passes its
// result on.
uint16_t BTSaveSMI(RCODES* rc);

// Removes the daemon's registration of the segment of the alias. The mapping
// stays (BTDetachShrSeg or the end of the process ends it). 0, or 8.
uint16_t BTFreeSMI(void);

}  // extern "C"
