// Plain utility functions of the operating-system layer: string allocation,
// process and environment queries, sleeping and clocks, the program's own name
// and arguments, stream files, and the current date and time in fixed layouts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include <string>

#include "basetool/qrxstring.h"

struct sockaddr_un;

// Frees *target when set, allocates length + 1 bytes (length -1: strlen(text)),
// copies length bytes and a terminator. Returns the length; 0 with *target null
// when the allocation fails.
long OsAllocAndCpyStr(char** target, const char* text, long length);
// Frees *target and fills it with first followed by second (a length of -1: the
// text's length). Returns the sum of the lengths; 0 when the allocation fails.
long OsAllocAndCatStr(char** target, const char* first, const char* second, long firstLength,
                      long secondLength);
// Frees *target when set and sets it to null.
void OsFreeStr(char** target);

// Stores the id of the current process.
void OsGetPid(long* pid);
// The process id in "QRX_PPID" (up to 10 digits); 0 when unset or not a number.
long OSGetPPID();
// The variable's value (up to 254 characters) in a buffer shared by the whole
// process and overwritten by the next call; null when it is not set.
char* OSGetenv(const char* name);
// Sets the variable; 0, or -1 when the environment cannot be changed.
long OSPutenv(const char* name, const char* value);
// Sets the variable named before the first "=" to the text after the last "=";
// a text without "=" or without a value sets the variable to its own name.
long OSPutenvEq(const char* text);
// 1 with the logon name of the process's (effective) user; 0 with name empty
// when it cannot be had. pid always receives the id of the current process.
int OsGetUserName(QRXString& name, long& pid);
// 0 when the texts are equal ignoring case, else 1.
long OSStrCmpi(const char* a, const char* b);
// True when an environment entry ("NAME=value", or a bare name) holds a
// secret by its name (a password, key, seed, secret, token or key operand):
// a program that traces its environment leaves such entries out.
bool OSSecretVariable(const char* entry);
// Sleeps that many seconds; -1 sleeps without end.
void OsSleep(long seconds);
// A microsecond counter (monotonic), as a signed 32-bit value that wraps about
// every 71 minutes: for differences only.
long OSGetMicroSecs();
// Copies the current directory (up to 255 characters) into target and returns
// its length; 0 with an empty target on failure.
long OsGetCurrentDirectory(char* target);
// 0 with *bytes = the free bytes of the file system that holds root (null: the
// current directory), saturated at 0xFFFFFFFF; 8 when it cannot be told.
long OsGetDiskSpace(char* root, unsigned long* bytes);
// The program name (argv[0] without its directory, without double quotes) and
// the argument text (argv[1..] joined by blanks, an argument holding a blank or
// empty in double quotes); at most size - 1 characters and a terminator. 0.
unsigned short OsGetProgName(char* target, unsigned long size);
unsigned short OsGetProgArgs(char* target, unsigned long size);
// 0 with the computer (host) name; 8 when the buffer is too small or the name
// cannot be had.
long OSGetCompName(char* target, long size);
// Converts the zero-terminated UTF-16 text with its terminator to code page 1252
// into at most targetSize bytes (always terminated when targetSize > 0; a
// character that code page 1252 lacks becomes "?").
void qrxUni2ASCII(const uint16_t* wideText, char* target, unsigned int targetSize);

// Stream files of the C run time ("a", "w", "r"; not inherited by children).
FILE* OsOpenForAppend(const char* path);
FILE* OsOpenForNew(const char* path);
FILE* OsOpenForRead(const char* path);
size_t OsWrite(const void* data, unsigned size, unsigned count, FILE* stream);
size_t OsRead(void* buffer, unsigned size, unsigned count, FILE* stream);
// origin: 0 start, 1 current, 2 end. 0, or non-zero on failure.
long OsSeek(FILE* stream, long offset, long origin);
long OsFlush(FILE* stream);
// Non-zero when the end-of-file mark of the stream is set.
long OsEOF(FILE* stream);
void OsClose(FILE* stream);

// Writes the current local date and time in the layout and a terminator into
// target (32 bytes). The low byte of layout selects the date, the next byte the
// time; both present are separated by two blanks:
//   date 1 MM/DD/YY, 2 MM-DD-YY, 3 MM/DD/CCYY, 4 MM-DD-CCYY, 5 Mon DD, CCYY,
//   6 Month DD, CCYY, 7 DD-MM-YY, 8 DD-MM-CCYY, 9 DD-Mon-YY, 10 DD-Mon-CCYY,
//   11 DD Mon YY, 12 DD Mon CCYY, 13 YYMMDD, 14 and 15 CCYYMMDD, others none;
//   time 0 none, 1 hhmmss, 2 hh:mm:ss, 3 hhmm, 4 hh:mm, 5 hh:mm:ss am/pm,
//   6 hh:mm am/pm (12-hour clock: noon 12 pm, midnight 00 am), 7-255 hh.
void datetime(char* target, long layout);
// The same layouts for a given broken-down local time.
void datetimeAt(char* target, long layout, const struct tm& when);
// target (13 bytes) filled with the local time as hh:mm:ss:mmm; returns target.
char* QRXStopSwatch(char* target);

// The address of the Unix socket at path; false when the path does not fit.
bool OSFillUnixAddress(const std::string& path, sockaddr_un* addr);
