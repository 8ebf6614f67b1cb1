// QRXNPerfTrace: measures how long a step of a program takes, in wall-clock
// seconds, in processor ticks or both, and writes one line per measured step to a
// stream file, a file descriptor, an output stream or a file named by the caller.
// Processor ticks are the process's CPU time in milliseconds (1000 per second).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

class QRXNPerfTrace {
public:
    // Measuring modes and states.
    enum : int { MODE_SECONDS = 0, MODE_TICKS = 1, MODE_BOTH = 2 };
    enum : int { STATE_NO_DESTINATION = 0, STATE_READY = 1, STATE_ENDED = 2, STATE_RUNNING = 3 };

    // The prefix of the lines of objects constructed later (default "QRXNPerfTrace").
    static void SetGlobalEntryPrefix(const char* prefix);

    // Mode 0, ready, no destination: measures, writes nothing; read with GetResult.
    QRXNPerfTrace();
    // In each of these, startNow 1 on a ready object starts the measurement at once.
    // A null file gives state 0 (nothing is measured).
    QRXNPerfTrace(FILE* file, int mode, int startNow, const char* text);
    // An unbuffered stream on a non-zero descriptor (not used when the descriptor is
    // not open); descriptor 0 gives state 0. The descriptor stays the caller's.
    QRXNPerfTrace(int fileDescriptor, int mode, int startNow, const char* text);
    // A stream with its fail or bad mark set gives state 0.
    QRXNPerfTrace(std::ofstream& stream, int mode, int startNow, const char* text);
    // Appends to an existing file (a missing file: measures, writes nothing); a null
    // or empty name gives state 0.
    QRXNPerfTrace(const char* fileName, int mode, int startNow, const char* text);
    // Ends a running measurement, flushes, and closes what the object opened itself.
    ~QRXNPerfTrace();
    QRXNPerfTrace(const QRXNPerfTrace&) = delete;
    QRXNPerfTrace& operator=(const QRXNPerfTrace&) = delete;

    // Starts a measurement of the step text; an ended object starts afresh with all
    // results reset to 0. Only a ready object starts.
    void StrTrace(const char* text);
    // Ends a running measurement and writes its line(s):
    //   "\n<prefix>: <text> needed <n> processor ticks\n" (modes 1 and 2, first)
    //   "\n<prefix>: <text> needed <n> seconds\n"         (modes 0 and 2)
    // Another mode sets the elapsed seconds to -1 and writes nothing. The object is
    // ended afterwards, also when it was not running.
    void EndTrace();
    // The same, then stores the elapsed seconds.
    void EndTrace(long* seconds);

    // Stores the elapsed seconds when mode is 0.
    void GetResult(int mode, long* seconds);
    // Stores the elapsed ticks when mode is 1.
    void GetResultTick(int mode, long* ticks);
    // Stores both when mode is 2.
    void GetResult(int mode, long* ticks, long* seconds);
    // The object's prefix.
    char* GetTraceEntryPrefix();

protected:
    void init(int mode, int state, int startNow, const char* text);
    void writeLine(const char* unit, long value);

    int32_t startTime_ = 0, endTime_ = 0, elapsedTime_ = 0;     // seconds
    int32_t startTicks_ = 0, endTicks_ = 0, elapsedTicks_ = 0;  // processor ticks
    FILE* file_ = nullptr;
    std::ostream* stream_ = nullptr;
    std::unique_ptr<std::streambuf> ownBuf_;  // for streams the object opened itself
    std::unique_ptr<std::ostream> ownStream_;
    std::string text_;
    int mode_ = MODE_SECONDS;
    int state_ = STATE_READY;
    std::string prefix_;
};
