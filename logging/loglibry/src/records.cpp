// The records of the log and trace files, byte for byte, the component file
// table and the instance-wide record counter.
//
// The files were text-mode files on the original platform: every LF reached the
// disk as CR LF, and the readers (message console, diagnosis log viewer, trace
// merger) count those CRs in the length fields. The records are therefore built
// here with CR LF written out, and the length fields are the ones the readers expect.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "daemonlink.h"
#include "logintern.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osutil.h"

void QRXLogSetField(char* field, size_t width, const char* text) {
    size_t n = 0;
    if (text != nullptr)
        while (n < width && text[n] != '\0') ++n;
    if (n > 0) memcpy(field, text, n);
    memset(field + n, 0, width + 1 - n);
}

void QRXLogSetSourceFile(QRXLogHeader& header, const char* file) {
    const char* name = file != nullptr ? file : "";
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    QRXLogSetField(header.sourceFile, 12, name);
}

namespace loglibry {

namespace {

struct FileEntry {
    const char* directory;
    const char* name;
};

const FileEntry kFiles[FILE_COUNT] = {
    {"Traces/", "API/qrxapi.trc"},        {"Traces/", "Base/qrxbase.trc"},    {"Traces/", "QMGT/qrxqmgt.trc"},
    {"Traces/", "Routing/qrxroute.trc"},  {"Traces/", "SWIFTLink/qrxswift.trc"},
    {"Traces/", "ZBLLink/qrxzlink.trc"},  {"Traces/", "Custom/qrxcust.trc"},  {"Traces/", "ExpImp/qrxexpim.trc"},
    {"Logs/", "Base/qrxdiag.log"},
};

struct ComponentRoute {
    const char* id;
    int file;
};

const ComponentRoute kRoutes[] = {
    {"API  ", FILE_API},   {"UEXIT", FILE_API},  {"QMGT_", FILE_QMGT},   {"ROUTE", FILE_ROUTE},
    {"SLINK", FILE_SWIFT}, {"ZLINK", FILE_ZLINK}, {"CUSTM", FILE_CUSTOM}, {"EXPOR", FILE_EXPIMP},
};

// Text cut or padded to width: left-aligned fields keep the last characters of
// a longer text, right-aligned ones the first.
void putLeft(std::string& out, const char* text, size_t width) {
    std::string s = text != nullptr ? text : "";
    if (s.size() > width) s = s.substr(s.size() - width);
    out += s;
    out.append(width - s.size(), ' ');
}

void putRight(std::string& out, const std::string& text, size_t width) {
    if (text.size() >= width) {
        out += text.substr(0, width);
    } else {
        out.append(width - text.size(), ' ');
        out += text;
    }
}

void putLeftNumber(std::string& out, long value, size_t width) {
    std::string s = std::to_string(value);
    if (s.size() > width) s.resize(width);
    out += s;
    out.append(width - s.size(), ' ');
}

// A header text field (NUL-terminated within its width).
std::string field(const char* f, size_t width) { return std::string(f, strnlen(f, width)); }

// The text with each LF as CR LF; count receives the number of LFs.
void putText(std::string& out, const char* text, size_t& lineFeeds) {
    lineFeeds = 0;
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            out += "\r\n";
            ++lineFeeds;
        } else {
            out += *p;
        }
    }
}

}  // namespace

int fileOfComponent(const char* component) {
    if (component == nullptr) return FILE_BASE;
    for (const auto& r : kRoutes)
        if (strncmp(component, r.id, 5) == 0) return r.file;
    return FILE_BASE;
}

const char* fileDirectory(int index) { return kFiles[index].directory; }
const char* fileName(int index) { return kFiles[index].name; }

// A process writes many records within one second: each thread makes the
// text of a second once.
std::string dateTimeNow() {
    thread_local time_t second = -1;
    thread_local char text[32];
    const time_t now = time(nullptr);
    if (now != second) {
        struct tm local {};
        localtime_r(&now, &local);
        datetimeAt(text, 526, local);  // CCYYMMDD, two blanks, hh:mm:ss
        second = now;
    }
    return std::string(text, strnlen(text, 18));
}

std::string buildTraceRecord(const QRXLogHeader& h, const char* text, const std::string& dateTime) {
    size_t n = text != nullptr ? strlen(text) : 0;
    std::string out;
    out.reserve(160 + n + n / 8);
    out += field(h.counter, 7);
    out += '*';
    putLeftNumber(out, static_cast<long>(152 + n), 5);
    out += ' ';
    putLeft(out, dateTime.c_str(), 18);
    out += ' ';
    putRight(out, std::to_string(h.pid), 10);
    out += ' ';
    putLeft(out, field(h.program, 15).c_str(), 15);
    out += ' ';
    putRight(out, std::to_string(h.rc), 5);
    out += ' ';
    putRight(out, std::to_string(h.reason), 7);
    out += " \r\n";
    putLeft(out, field(h.function, 25).c_str(), 25);
    out += ' ';
    putLeft(out, field(h.calledFunction, 25).c_str(), 25);
    out += ' ';
    putLeft(out, field(h.sourceFile, 12).c_str(), 12);
    out += ' ';
    putRight(out, h.sourceLine == 0 ? std::string(".") : std::to_string(h.sourceLine), 6);
    out += " \r\n";
    size_t lineFeeds;
    putText(out, text, lineFeeds);
    out += "  \r\n\r\n";
    return out;
}

std::string buildDiagRecord(const QRXLogHeader& h, const char* text, const std::string& dateTime) {
    size_t n = text != nullptr ? strlen(text) : 0;
    size_t lineFeeds = 0;
    if (text != nullptr)
        for (const char* p = text; *p != '\0'; ++p) lineFeeds += *p == '\n';
    std::string out;
    out.reserve(100 + n + lineFeeds);
    out += field(h.counter, 7);
    out += '*';
    // The length on disk: 94 + n in memory, plus the CR of the line end after the
    // header, of the two final line ends and of every LF in the text.
    putLeftNumber(out, static_cast<long>(94 + n + 3 + lineFeeds), 6);
    putLeft(out, dateTime.c_str(), 18);
    out += ' ';
    putLeft(out, field(h.program, 15).c_str(), 15);
    out += ' ';
    putLeft(out, field(h.function, 25).c_str(), 25);
    out += ' ';
    std::string component = field(h.component, 5);
    putLeft(out, component.empty() ? kBlankComponent : component.c_str(), 5);
    out += ' ';
    out += h.codes[0] != '\0' ? h.codes[0] : '.';
    out += h.codes[1] != '\0' ? h.codes[1] : '.';
    out += "\r\n        ";
    putText(out, text, lineFeeds);
    out += "\r\n\r\n";
    return out;
}

// The counter lies in the first int of the segment "ZARU_COUNTER_MEM", which
// the control start process holds for the life of the instance. The segment is
// kept mapped between records and opened again once its name leads elsewhere
// (a new instance start made it anew; the control start process takes over the
// name of a segment whose creator has ended, so a kept one never stops it).
// The names and the semaphore, which the first writer creates, are kept after
// their first use.
void takeRecordCounter(char* fieldOut) {
    static std::mutex mutex;
    static bool resolved = false, tried = false;
    static std::string memName, semName;
    static QRXOSResourceSema* sema = nullptr;
    static QRXOSNamedSharedMemory* segment = nullptr;
    static pid_t creator = 0;

    memcpy(fieldOut, kNoCounter, 8);
    std::lock_guard<std::mutex> guard(mutex);
    if (!tried) {
        tried = true;
        resolved = daemonResolveAlias("ZARU_COUNTER_MEM", 0, memName) == 0 &&
                   daemonResolveAlias("ZARU_COUNTER_SEM", 0, semName) == 0;
    }
    if (!resolved) return;
    // Without its creator the counter is not the instance's any more: the
    // record then goes out without a number, as when no segment is there.
    if (segment != nullptr && (segment->replaced() || (kill(creator, 0) != 0 && errno == ESRCH))) {
        segment->close();
        delete segment;
        segment = nullptr;
    }
    if (segment == nullptr) {
        auto* s = new QRXOSNamedSharedMemory;
        if (s->open(memName.c_str()) == nullptr) {
            delete s;
            return;
        }
        segment = s;
        creator = static_cast<pid_t>(s->creatorPid());
    }
    void* address = segment->getSharedMem();
    if (sema == nullptr) {
        auto* s = new QRXOSResourceSema;
        if (createInstanceSema(*s, semName.c_str()) == 0 || s->open(semName.c_str()) == 0) {
            sema = s;
        } else {
            delete s;
            return;
        }
    }
    // Bounded like the file semaphores: a holder that hangs must not stop every
    // writer of the instance; the record then goes out without a number.
    if (sema->request(kFileSemaWaitMs) != 0) return;
    int32_t value;
    memcpy(&value, address, sizeof(value));
    value = value + 1 > 10000 ? 0 : value + 1;  // after 10000 comes 0
    memcpy(address, &value, sizeof(value));
    sema->clear();
    char text[16];
    snprintf(text, sizeof(text), "[%5d]", static_cast<int>(value));  // 0 to 10000: always 7 characters
    memcpy(fieldOut, text, 8);
}

}  // namespace loglibry
