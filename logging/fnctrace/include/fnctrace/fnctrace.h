// QRXFuncTrace: the scoped function trace of every program. Each traced function
// makes an object on entry; the process keeps the active entries, so that after
// an error the chain of active functions can be written into the base trace file
// (dumpTraceStack) or into the trap file of a crashing process.
//
// The library links only basetool. Its lines reach the trace files through the
// logging library's QRXFnctStartLong / QRXFnctEndLong, which the logging library
// registers when it is loaded (setLineWriters); a program that links this library
// alone gets the logging library loaded from $QRX_PATH/lib on the first line.
#pragma once

#include <cstdint>

// One active function. Names are cut to their field widths.
class QRXFuncTraceStackEntry {
public:
    QRXFuncTraceStackEntry();
    // The component copy takes 5 characters and a terminator.
    QRXFuncTraceStackEntry(const char* component, const char* function, const char* source,
                           const uint32_t& threadId, const int32_t& nestingLevel, const int32_t& line,
                           const uint32_t& startTick);
    QRXFuncTraceStackEntry(const QRXFuncTraceStackEntry& other) = default;
    QRXFuncTraceStackEntry& operator=(const QRXFuncTraceStackEntry& other) = default;
    ~QRXFuncTraceStackEntry() = default;

    // A new 200-byte text (malloc; the caller frees it):
    // "COMPONENT[%s] TID[%ld] NL[%ld] FUNCTION[%s] SOURCE[%s] LINE[%ld] at: hh:mm:ss:mmm"
    // with the entry's start time; null when there is no memory.
    char* asString() const;
    // The same into buffer (at least 200 bytes), without allocating; returns the
    // length. Safe in a signal handler.
    int formatInto(char* buffer, int size) const;

    int32_t nestingLevel = 0;
    uint32_t threadId = 0;
    char function[26] = {};
    char source[13] = {};
    char component[6] = {};
    uint32_t startTick = 0;
    int32_t line = 0;
    uint64_t serial = 0;  // which object pushed it (an object removes its own entry)
};

// The writer of the entry, exit and dump lines: module, component, function,
// source file, line, text; the result of the trace write.
typedef unsigned short (*QRXFnctLineWriter)(const char* module, const char* component, const char* function,
                                            const char* file, int line, const char* text);

class QRXFuncTrace {
public:
    // Pushes an entry (component "ZUSYS" when empty; the calling thread; start
    // tick now). With QRX_FUNCTION_TRACE set in the environment at load, writes
    // the entry line "Function entered. COMPONENT[%s] NL>%ld> at: %s".
    QRXFuncTrace(const char* component, const char* function, const char* sourceFile, int line);
    // With trace lines on, writes the exit line of the object's own entry
    // ("Function ended. COMPONENT[%s] NL<%ld< at: %s, fcn duration: %lu ms"),
    // then removes that entry. Objects of other threads keep theirs.
    ~QRXFuncTrace();
    QRXFuncTrace(const QRXFuncTrace&) = delete;
    QRXFuncTrace& operator=(const QRXFuncTrace&) = delete;

    // Writes the active functions of every thread, newest first, into the base
    // trace file between a start and a finish line. Nothing while another dump
    // runs or when no function is active.
    static void dumpTraceStack();
    // The same into an open file descriptor with write(2), in the trap file's
    // layout (CR LF lines); no lock, no allocation, so a crashing thread may call it.
    static void dumpTraceStackToTrapFile(int fd);
    // Address of the calling thread's flag that is set while it writes a dump (the
    // logging library then writes records of any level and lifts its recursion guard).
    static int32_t* isDumping();

    // Installs the line writers (null: none). Called by the logging library at load.
    static void setLineWriters(QRXFnctLineWriter start, QRXFnctLineWriter end);

private:
    uint64_t serial_ = 0;  // 0 when the object pushed no entry
};

// dumpTraceStackToTrapFile under a plain name, looked up by the trap handler.
extern "C" void callDumpTraceStackToTrapFile(int fd);
