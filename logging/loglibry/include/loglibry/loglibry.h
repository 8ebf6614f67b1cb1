// The logging library: diagnosis log and component trace files in the log
// directory of the instance, the process log level, the instance-wide record
// counter, and the central log calls of every program.
//
// Files below the log directory (made when missing, for the instance's group):
//   component "API  ", "UEXIT"      Traces/API/qrxapi.trc
//   "QMGT_"                         Traces/QMGT/qrxqmgt.trc
//   "ROUTE"                         Traces/Routing/qrxroute.trc
//   "SLINK"                         Traces/SWIFTLink/qrxswift.trc (directory not made here)
//   "ZLINK"                         Traces/ZBLLink/qrxzlink.trc
//   "CUSTM"                         Traces/Custom/qrxcust.trc
//   "EXPOR"                         Traces/ExpImp/qrxexpim.trc
//   every other id ("ZUSYS", blanks) Traces/Base/qrxbase.trc
//   diagnosis log                   Logs/Base/qrxdiag.log
// Component ids are compared on five bytes. Each record is appended in one write
// under an instance-wide semaphore named after the file's lower-cased path (90 s
// wait); lines end with CR LF and the length fields count the CRs as the readers
// expect. Return codes are 0 done, 8 and 12 failure.
#pragma once

#include <cstdint>
#include <string>

#include "basetool/qrxstring.h"

// Flags of QRXLog (combinable).
enum : int {
    QRX_LOG_TRACE_LEVEL1 = 0x01,  // last logged message, trace record at level 1
    QRX_LOG_TRACE = 0x02,         // trace record at the given level
    QRX_LOG_DIAG = 0x04,          // diagnosis record under the caller's component
    QRX_LOG_DIAG_SYS = 0x10,      // diagnosis record under "ZUSYS" (codes ". I" at level 4, else ". E")
};

// Exit status of a process that finds no log directory at all (-42 as 8 bits: 214).
constexpr int QRX_LOG_NO_PATH_EXIT = -42;

// The central log call. The text is the catalogue message number of catalogue
// (msgcatmain when null) filled with the variable arguments; with number 0 the
// printf format filled with them; with neither, empty. Flags as above; the
// diagnosis records carry file, line, rc and reason. The result is that of the
// trace record when one was asked for.
unsigned short QRXLog(const char* component, long rc, long reason, const char* catalogue, int number, int flags,
                      int level, const char* module, const char* function, const char* calledFunction,
                      const char* file, int line, const char* format, ...);

// A catalogue message with up to nine text inserts, the list ended by an empty
// string (an empty first insert: none). Level 0: a diagnosis record (msgcatmain
// first, then msgcatplug); above 0: a trace record at that level (msgcatplug
// first). Both under the blank component. Result: that of the record written.
unsigned short WriteLog(int level, const char* module, const char* function, int number, int rc, int reason, ...);

// One trace record to the component's trace file when the process log level is
// at least level (levels 0 and 1 always). module is not used; rc and reason are
// taken as 16-bit values. 0 (also when dropped by the level), or 12.
unsigned short QRXProgTrace(const char* component, int level, const char* module, const char* function,
                            const char* calledFunction, int rc, int reason, const char* file, int line,
                            const char* text);
// True when QRXProgTrace would write a record of that level now (the process
// log level, or a function trace dump in progress): a caller whose text costs
// a catalogue look-up or formatting leaves it out otherwise.
bool QRXProgTraceWanted(int level);

// One diagnosis record and the same text as a trace record of the component.
// count (0 to 4) extension values follow: source file (text), line, rc, reason.
// A code of 0 counts as ".". 0; 8 when called again on the same thread from
// inside the call; 12 when the trace record could not be written.
unsigned short QRXDiagLogExt(const char* module, const char* function, const char* text, const char* component,
                             char code1, char code2, int count, ...);
unsigned short QRXDiagLog(const char* module, const char* function, const char* text, const char* component,
                          char code1, char code2);

// The last logged message (which 1) or the last traced message (otherwise):
// empty before the first.
const char* QRXLogGetLastMsg(int which);

// Function entry and exit lines of the function trace: trace records at level 0
// with "Function entered. " / "Function ended. " before text (no prefix when text
// begins with "---"). The last traced message is left as it was.
unsigned short QRXFnctStartLong(const char* module, const char* component, const char* function,
                                const char* file, int line, const char* text);
unsigned short QRXFnctEndLong(const char* module, const char* component, const char* function,
                              const char* file, int line, const char* text);

// The log directory, ending with "/": the daemon's (when askDaemon), else
// QRX_LOG_DIR, else the PathLog entry of $QRX_PATH/instances/$QRXD_IPC_DIR.cfg,
// else a private directory "qrxlog-<uid>" of the temporary directory ($TMPDIR or
// /tmp). With none of them the process ends (message on stderr, exit -42).
void GetLogPath(QRXString& path, int askDaemon);

// Empty when the log folder of GetLogPath (not asking the daemon) and its
// subfolders may be used: each a directory, not a symbolic link, owned by
// root, this process's or the service account, of one of the instance's
// groups and not writable by others. Else why not, and *folder names the
// folder; logging then makes and writes nothing there.
std::string QRXLogFolderProblem(std::string* folder);
