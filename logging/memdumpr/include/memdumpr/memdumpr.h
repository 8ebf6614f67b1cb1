// memdumpr: hexadecimal dumps of memory areas, title lines and version lines in
// a dump file, for programs that trace their data exchanges. A caller asks
// TRACE_ON_OR_OFF once whether its dumps are on, keeps the answer in `trace`,
// and calls Dump with `DumpFile`.
//
// Dumps may hold what a program exchanges with its peers, so they are written
// only into the instance's log directory (the directory of GetLogPath, not
// asking the daemon): of every file name given only the last part is taken, and
// the file is created with mode 0640 and never followed through a symbolic
// link. The library's own failures are noted in MEMDUMPR.LOG beside it. Dumps
// are off unless the switch file turns them on. Lines end with CR LF.
#pragma once

#include <cstddef>

extern "C" {

// Longest dump file name the callers keep in DumpFile.
enum { MEMDUMPR_PATH_MAX = 120 };
// Most bytes of one dump; a longer one is cut and says so.
enum { MEMDUMPR_DUMP_LIMIT = 10000 };
// Lengths with a meaning of their own.
enum { MEMDUMPR_TITLE = -1, MEMDUMPR_VERSION = -2 };

// The dump file name (initially "QRXTRACE.DMP" in the log directory).
extern char DumpFile[MEMDUMPR_PATH_MAX + 1];
// The caller's switch: 0 off, 1 on, 9 high (the values of TRACE_ON_OR_OFF).
extern unsigned int trace;

// The switch of name (":NAME:", both colons) in the switch file QRXTRACE.TXT:
// of the directory in QRXTRACE (blanks and ";" left out), else of the log
// directory. Lines ":NAME:" value, the value at most three characters (blanks
// ignored) ended by CR, LF, "|" or the end; "ON" gives 1, "HI" 9, and the last
// of them for the name wins. 0 when the file is missing or names it nowhere.
unsigned int TRACE_ON_OR_OFF(const char* name);

// Appends to the dump file file: length -2 a version line, -1 a title line; any
// other length with null data a null-data line; else a header line and the
// dump of length bytes of data (at most 10000). Writers of all processes take
// turns under the semaphore "MEMDUMPR" (at most 10 s; without it the dump is
// written all the same). 0; when the library notes a failure of its own, the
// result of that note (99 when MEMDUMPR.LOG cannot be opened, the errno of a
// failed write).
int Dump(const char* file, long length, const void* data, const char* title);

}  // extern "C"
