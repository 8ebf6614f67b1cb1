// The alarm definitions (QRXOADT, one row per alarm) and queue events (QRXOQEDT:
// which alarm a message put into a queue raises) of the control database
// QRXCNTRL. The functions run on the caller's current connection and in its
// unit of work and never commit. Each returns the SQL code of its statement (0
// done, 100 no row or end of the rows, negative an error), or 8 or 12 as said.
//
// Alarm names follow fixed forms: automatic-print alarms "QRXP" and four digits,
// host link alarms "OZWS" and four digits (format "%s%4.4d").
#pragma once

#include <cstdint>

#include "guikit/slist.h"

// An alarm definition as the customizer holds it; texts zero-terminated within
// their field.
struct adt {
    char alarmName[10];      // key, at most 8 characters; also the appendix of its event semaphore
    int16_t enabled;         // 1 when the alarm is defined
    int16_t secondSwitch;    // 1 for automatic-print and host link alarms
    char receiver[18];
    int16_t programSwitch;   // 1: the alarm starts the program of programField
    char programField[12];   // the program; of a print alarm "0" or "1" (autostart of the print)
    char programDir[64];     // placed before the program name
    char flag;
    char eventName[64];      // the event semaphore, or the printer queue of a print alarm ("QRXFILE": a file)
    char furtherText[64];
    char furtherShortText[8];
    char furtherLongText[33];
};

// The list state of an element read from the database.
constexpr int16_t ALARMDB_STATE_READ = 5;

// Element data of the alarm lists (the list owns it; FnFreeSlistADT frees it).
struct ADTELEMENT {
    char eventName[65];
    int16_t state;
    int16_t programValue;  // the program field as a number, where it is one
};

// Element data of the queue-event lists.
struct QEDTELEMENT {
    char queueName[10];
    int16_t state;
};

extern "C" {

// All alarm definitions, ordered by name: one element per row, its string the
// alarm name up to its first blank. The program field's number is set when it
// begins with "0" or "1". The code that ended the reading (100 after the last
// row, also for none), the code of a failed open, or 12 without memory.
int32_t SqlReadADT(GkSList* list);
// The same for the automatic-print alarms; their program field is always taken
// as a number.
int32_t SqlReadPrtADT(GkSList* list);
// All queue events (string the alarm name, data the queue name, each up to its
// first blank), and those of the automatic-print alarms.
int32_t SqlReadQEDT(GkSList* list);
int32_t SqlReadPrtQEDT(GkSList* list);

// Inserts / replaces the definition, then registers its event semaphore with
// the daemon (alias "ALARM_SEMA", the alarm name as appendix): the daemon API's
// result when that fails (the row stays written), else 0.
int32_t SqlWriteADT(const adt* def);
int32_t SqlUpdateADT(const adt* def);
// 8 for a name longer than 8 characters (nothing deleted).
int32_t SqlDeleteADT(const char* alarmName);
// 8 for an alarm or queue name longer than 8 characters.
int32_t SqlWriteQEDT(const char* alarmName, const char* queueName);
int32_t SqlDeleteQEDT(const char* alarmName, const char* queueName);

// The number of host link alarms.
int32_t SqlGetZlinkAlarmCount(int16_t* count);
// The lowest free number of a host link alarm name: 1 without any; else the
// first gap in the ascending numbers, or the number after the last.
int32_t SqlGetZlinkAlarmNext(int16_t* number);

// Frees the element data of every element; the list stays the caller's. 0.
int32_t FnFreeSlistADT(GkSList* list);
int32_t FnFreeSlistQEDT(GkSList* list);

}  // extern "C"
