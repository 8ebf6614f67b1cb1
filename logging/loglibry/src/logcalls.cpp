// The log calls of the programs: QRXProgTrace, QRXDiagLogExt, QRXLog, WriteLog
// and the function entry and exit lines, with the per-thread recursion guards
// that stop a thread re-entering the library from its own error path.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fnctrace/fnctrace.h"
#include "logintern.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"

using namespace loglibry;

namespace {

// Formats messages for the trace files and the diagnosis log, fills a QRXLogHeader and hands both
// to the file writers. QRXLog and WriteLog turn a catalogue number or a format into text, then
// pass it to QRXProgTrace for a trace record or to QRXDiagLogExt for a diagnosis record. Function
// entry and exit lines reach QRXProgTrace through lineRecord, which the function trace calls by
// way of registered pointers. Both record writers hold a per-thread busy flag while they work, so
// a nested call on the same thread writes to the base trace instead of looping. A dump of the
// active functions is let past the trace flag.
const char kBufferExceeded[] =
    "QRX4052P: Replacing the parameters in the error message exceeds the message buffer length.";

// The recursion guards: one busy flag per thread and library entry, and the
// number of threads that have passed the trace guard.
std::atomic<long> traceGuardThreads{0};
// Set on a thread's first trace call so that traceGuardThreads counts it once. Nothing lowers that
// count when a thread ends, so it is not the number of live threads.
thread_local bool traceGuardKnown = false;
thread_local bool traceBusy = false;
// Separate from traceBusy, so a trace call made while a diagnosis record is being written is still
// judged by its own guard.
thread_local bool diagBusy = false;
// Holds the message of the outer trace call, so that a recursion report can show what the thread
// was writing when it re-entered.
thread_local char traceRemembered[260];

// Diagnosis component and codes of QRXLog's 0x04 flag for a catalogue number.
void diagCodesOf(int number, const char*& component, char& code1, char& code2) {
    // Numbers listed here give ZUSYS with codes R and F, those in the next list R and E: 2037
    // gives RF, 4001 gives RE. For any other number the codes stay dots and component is left
    // untouched, so the caller must set it beforehand.
    static const int fatal[] = {238, 2037, 3823, 4002};
    static const int error[] = {345,  2133, 3809, 3810, 3811, 3816, 3817, 3818, 3821, 3825, 3827,
                                3835, 3843, 3848, 3849, 4001, 4041, 4046, 4053, 4080, 5002};
    code1 = '.';
    code2 = '.';
    for (int n : fatal)
        if (n == number) {
            component = "ZUSYS";
            code1 = 'R';
            code2 = 'F';
            return;
        }
    for (int n : error)
        if (n == number) {
            component = "ZUSYS";
            code1 = 'R';
            code2 = 'E';
            return;
        }
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // Longer text is cut to 1023 characters, which is why callers also limit the message part with
    // a precision.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Writes an entry or exit line as a level 0 trace record. QRXProgTrace overwrites the last traced
// message, so the old one is saved first and put back afterwards; otherwise each function line
// would replace the last real message.
unsigned short lineRecord(const char* prefix, const char* module, const char* component, const char* function,
                          const char* file, int line, const char* text) {
    std::string saved = lastTraced();
    std::string body = text != nullptr ? text : "";
    // Text that already starts with three dashes goes out unchanged. Null text leaves just the
    // prefix.
    if (body.compare(0, 3, "---") != 0) body = prefix + body;
    unsigned short rc = QRXProgTrace(component, 0, module, function, "", 0, 0, file, line, body.c_str());
    restoreLastTraced(saved);
    return rc;
}

// The function trace writes its lines through this library.
struct LineWriterRegistration {
    // Registers when this library's statics are built and withdraws the pointers when they are
    // destroyed, so the function trace holds no pointer to these functions after that.
    LineWriterRegistration() { QRXFuncTrace::setLineWriters(QRXFnctStartLong, QRXFnctEndLong); }
    ~LineWriterRegistration() { QRXFuncTrace::setLineWriters(nullptr, nullptr); }
} lineWriterRegistration;

}  // namespace

// Applies the same test as QRXProgTrace, so a caller can skip building text that would not be
// written. The start of logging has to run first because it sets the log level.
bool QRXProgTraceWanted(int level) {
    startLogging();
    return logLevel() >= level || dumpingNow();
}

unsigned short QRXProgTrace(const char* component, int level, const char* module, const char* function,
                            const char* calledFunction, int rc, int reason, const char* file, int line,
                            const char* text) {
    (void)module;
    if (!traceGuardKnown) {
        traceGuardKnown = true;
        traceGuardThreads.fetch_add(1, std::memory_order_relaxed);
    }
    const char* body = text != nullptr ? text : "";
    const char* fn = function != nullptr ? function : "";
    bool dumping = dumpingNow();
    // A dump is written through this function while the failed outer call still holds the flag, so
    // dumping calls must pass here.
    if (traceBusy && !dumping) {
        writeBaseTrace(programName(), "QRXProgTrace", fn, 0, 0, file, line,
                       printed("Recursion detected. (calling fcn: %s, msg: %1.*s)\nProcess: %s, Threads: %ld", fn, 156,
                               body, programName(), traceGuardThreads.load(std::memory_order_relaxed))
                           .c_str());
        writeBaseTrace(programName(), "QRXProgTrace", fn, 0, 0, file, line,
                       printed("Original msg: %1.*s", 236, traceRemembered).c_str());
        return 0;
    }
    if (!dumping) {
        traceBusy = true;
        // Stored before any work that could re-enter. The fixed words take 19 characters and the
        // message up to 206, which leaves 34 of the 259 usable characters for a function name
        // before the message is cut.
        snprintf(traceRemembered, sizeof(traceRemembered), "calling fcn: %s msg: %1.*s", fn, 206, body);
    }
    startLogging();
    QRXLogHeader header{};
    header.kind = QRX_LOG_KIND_TRACE;
    QRXLogSetField(header.program, 15, programName());
    QRXLogSetField(header.function, 25, fn);
    QRXLogSetField(header.calledFunction, 25, calledFunction);
    QRXLogSetSourceFile(header, file);
    header.sourceLine = line;
    header.pid = static_cast<int32_t>(getpid());
    header.rc = static_cast<int16_t>(rc);
    header.reason = static_cast<int16_t>(reason);
    header.level = level;
    unsigned short result = 0;
    if (logLevel() >= level || dumping) {
        // Taken after the level test, so a suppressed record uses up no number of the
        // instance-wide counter.
        takeRecordCounter(header.counter);
        int written = writeToTraceFile(header, body, component);
        setLastTraced(body);
        if (written != 0) {
            // The failure is reported for the first record of a run only; the
            // record itself always goes to the base trace instead.
            if (lostTraceCount() <= 1)
                writeBaseTrace(programName(), "QRXProgTrace", "writeToTraceFile", written, 0, __FILE__, __LINE__,
                               printed("QRXProgTrace(): Cannot write to file; called by %s; function=%s",
                                       programName(), fn)
                                   .c_str());
            // Carries at most 100 characters of the lost text. The caller gets 12 for either
            // failure code of the writer.
            writeBaseTrace(programName(), "QRXProgTrace", "writeToTraceFile", written, 0, __FILE__, __LINE__,
                           printed("%s; %s(); %.100s", programName(), fn, body).c_str());
            result = 12;
        }
    }
    // A dumping call never set the flag, so it must not clear it: the outer call that led to the
    // dump may still be running.
    if (!dumping) traceBusy = false;
    return result;
}

unsigned short QRXDiagLogExt(const char* module, const char* function, const char* text, const char* component,
                             char code1, char code2, int count, ...) {
    const char* body = text != nullptr ? text : "";
    const char* fn = function != nullptr ? function : "";
    const char* sourceFile = "";
    int sourceLine = 0, rc = 0, reason = 0;
    va_list args;
    va_start(args, count);
    // The optional arguments are read strictly in the order source file, line, rc, reason, and
    // count says how many were passed. With count 2, rc and reason stay 0. A count above the real
    // number of arguments is undefined behaviour.
    if (count >= 1) sourceFile = va_arg(args, const char*);
    if (count >= 2) sourceLine = va_arg(args, int);
    if (count >= 3) rc = va_arg(args, int);
    if (count >= 4) reason = va_arg(args, int);
    va_end(args);
    // A nested diagnosis call returns 8, unlike a nested trace call, which returns 0.
    if (diagBusy) {
        writeBaseTrace(module, "QRXDiagLogExt", fn, 0, 0, sourceFile, sourceLine,
                       printed("Recursion detected. (calling fcn: %s, msg: %1.*s)", fn, 176, body).c_str());
        return 8;
    }
    diagBusy = true;
    startLogging();
    const char* comp = component != nullptr && component[0] != '\0' ? component : kBlankComponent;
    QRXLogHeader header{};
    header.kind = QRX_LOG_KIND_DIAG;
    QRXLogSetField(header.program, 15, programName());
    QRXLogSetField(header.function, 25, fn);
    memcpy(header.component, comp, strnlen(comp, 5));
    // The component field is filled with blanks, not zero bytes: a three-letter id gets two
    // blanks.
    if (strnlen(comp, 5) < 5) memset(header.component + strnlen(comp, 5), ' ', 5 - strnlen(comp, 5));
    header.codes[0] = code1 != 0 ? code1 : '.';
    header.codes[1] = code2 != 0 ? code2 : '.';
    QRXLogSetSourceFile(header, sourceFile);
    header.sourceLine = sourceLine;
    header.pid = static_cast<int32_t>(getpid());
    header.rc = rc;
    header.reason = reason;
    takeRecordCounter(header.counter);
    writeDiagRecord(header, body, comp);
    // The diagnosis record also goes to the component's trace file, whatever the log level. A
    // semaphore timeout (8) and a failed write (12) both come back as 12.
    int written = writeToTraceFile(header, body, comp);
    diagBusy = false;
    return written == 0 ? 0 : 12;
}

unsigned short QRXDiagLog(const char* module, const char* function, const char* text, const char* component,
                          char code1, char code2) {
    return QRXDiagLogExt(module, function, text, component, code1, code2, 0);
}

unsigned short QRXLog(const char* component, long rc, long reason, const char* catalogue, int number, int flags,
                      int level, const char* module, const char* function, const char* calledFunction,
                      const char* file, int line, const char* format, ...) {
    // A trace record below the log level is neither formatted nor written
    // (the queue client traces every request at level 2).
    startLogging();
    const bool onlyTrace = (flags & (QRX_LOG_DIAG_SYS | QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1)) == 0;
    // With log level 1, a level 2 call that has only the trace flag and no message number ends
    // here. A call with a catalogue number goes on even if nothing will be written, because its
    // text is still remembered as last traced.
    if (number == 0 && onlyTrace && ((flags & QRX_LOG_TRACE) == 0 || (logLevel() < level && !dumpingNow())))
        return 0;
    // Every way of filling the text ends it with a zero byte.
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextBufferSize]);
    if (!text) return 12;
    text[0] = '\0';
    va_list args;
    va_start(args, format);
    if (number != 0) {
        char* handle = nullptr;
        QRXOpenMessageCat(catalogue != nullptr ? catalogue : "msgcatmain", &handle);
        QRXGetMessageArg(handle != nullptr ? handle : "msgcatmain", text.get(), number, args);
        setLastTraced(text.get());
        QRXCloseMessageCat(&handle);
    } else if (format != nullptr) {
        int n = vsnprintf(text.get(), kTextBufferSize, format, args);
        // vsnprintf returns the full length needed, without the zero byte: 65535 still fits, while
        // 65536 swaps the whole text for the fixed notice.
        if (n >= static_cast<int>(kTextBufferSize))
            snprintf(text.get(), kTextBufferSize, "%s", kBufferExceeded);
        else if (n <= 0)
            snprintf(text.get(), kTextBufferSize, "%s", format);
    }
    va_end(args);

    int r = static_cast<int>(rc), s = static_cast<int>(reason);
    const char* sourceFile = file != nullptr ? file : "";
    if (flags & QRX_LOG_DIAG_SYS)
        QRXDiagLogExt(module, function, text.get(), "ZUSYS", '.', level == 4 ? 'I' : 'E', 4, sourceFile, line, r, s);
    if (flags & QRX_LOG_DIAG) {
        // Starts as the caller's component, which diagCodesOf replaces only for a listed number.
        const char* comp = component;
        char c1, c2;
        diagCodesOf(number, comp, c1, c2);
        QRXDiagLogExt(module, function, text.get(), comp, c1, c2, 4, sourceFile, line, r, s);
    }
    unsigned short result = 0;
    // With both trace flags set there are two trace calls, one at level 1 and one at the caller's
    // level, and the second one's result is returned.
    if (flags & QRX_LOG_TRACE_LEVEL1) {
        setLastLogged(text.get());
        result = QRXProgTrace(component, 1, module, function, calledFunction, r, s, file, line, text.get());
    }
    if (flags & QRX_LOG_TRACE)
        result = QRXProgTrace(component, level, module, function, calledFunction, r, s, file, line, text.get());
    return result;
}

// Looks a message up by number and sends it to the diagnosis log at level 0, or to the trace at
// other levels. The blank component matches no route, so the record lands in the base trace file.
unsigned short WriteLog(int level, const char* module, const char* function, int number, int rc, int reason, ...) {
    const char* inserts[9] = {"", "", "", "", "", "", "", "", ""};
    va_list args;
    va_start(args, reason);
    // The inserts must be strings. Reading stops at the first null or empty one, so a caller
    // passing fewer than nine must end the list that way; unused places stay empty.
    for (int i = 0; i < 9; ++i) {
        const char* insert = va_arg(args, const char*);
        if (insert == nullptr || insert[0] == '\0') break;
        inserts[i] = insert;
    }
    va_end(args);

    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextBufferSize]);
    if (!text) return 12;
    text[0] = '\0';
    // The level decides which catalogue is searched first; the other is tried only when the number
    // is not found there.
    const char* first = level == 0 ? "msgcatmain" : "msgcatplug";
    const char* second = level == 0 ? "msgcatplug" : "msgcatmain";
    int n = QRXGetMessage(first, text.get(), number, inserts[0], inserts[1], inserts[2], inserts[3], inserts[4],
                          inserts[5], inserts[6], inserts[7], inserts[8]);
    if (n == QRX_MSG_NOT_FOUND)
        n = QRXGetMessage(second, text.get(), number, inserts[0], inserts[1], inserts[2], inserts[3], inserts[4],
                          inserts[5], inserts[6], inserts[7], inserts[8]);
    // A code that is still negative is replaced by the length of whatever text the buffer holds,
    // so the limit below works on a real length. A text of 800 characters passes and one of 801
    // becomes the notice.
    if (n < 0) n = static_cast<int>(strlen(text.get()));
    if (n > 800) snprintf(text.get(), kTextBufferSize, "%s", kBufferExceeded);
    setLastTraced(text.get());
    if (level == 0)
        return QRXDiagLogExt(module, function, text.get(), kBlankComponent, '.', '.', 4, "", 0, rc, reason);
    return QRXProgTrace(kBlankComponent, level, module, function, "", rc, reason, __FILE__, __LINE__, text.get());
}

unsigned short QRXFnctStartLong(const char* module, const char* component, const char* function, const char* file,
                                int line, const char* text) {
    return lineRecord("Function entered. ", module, component, function, file, line, text);
}

// A text of "rc=0" is traced as "Function ended. rc=0".
unsigned short QRXFnctEndLong(const char* module, const char* component, const char* function, const char* file,
                              int line, const char* text) {
    return lineRecord("Function ended. ", module, component, function, file, line, text);
}
