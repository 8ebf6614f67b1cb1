// trcjoinr: merges the component trace files of an instance into one file in
// time order, so that a support person can follow what several processes did
// around the same moment. The records are appended, oldest first, to
// "qrxplog.log" in the current directory; the routing trace is not merged.
//
// A record is found by its first line ("[" counter "]" at bytes 0 and 6, the
// length, date and time after it) and copied as its length field plus 4 bytes:
// the record as counted in memory and the CRs of its two header lines and its
// trailer, which the files hold as CR LF.
//
// Usage: trcjoinr
// Exit status: 0 after the merge; -1 (255) when QRX_LOG_DIR is not set or the
// target cannot be opened; 1 for an argument (it takes none).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basetool/qrxstring.h"
#include "osfacet/setidguard.h"

namespace {

constexpr const char* kTargetFile = "qrxplog.log";
constexpr int kHeaderBytes = 31;  // read after the "["

// The merged files, in the order that decides between equal records.
const char* const kTraceFiles[] = {
    "Base/qrxbase.trc",   "API/qrxapi.trc",     "QMGT/qrxqmgt.trc",    "SWIFTLink/qrxswift.trc",
    "ZBLLink/qrxzlink.trc", "Custom/qrxcust.trc", "ExpImp/qrxexpim.trc",
};

struct TraceSlot {
    QRXString path;
    FILE* file = nullptr;
    bool open = false;
    bool needsHeader = false;
    // The pending record.
    long date = 0;     // YYYYMMDD
    long time = 0;     // HHMMSS
    long counter = 0;
    long length = 0;
    long lastCounter = 0;  // of the last record found, for the error messages
};

std::vector<TraceSlot> slots;
FILE* target = nullptr;

long number(const char* text, size_t width) {
    std::string digits(text, width);
    return strtol(digits.c_str(), nullptr, 10);
}

void closeSlot(TraceSlot& slot) {
    if (feof(slot.file)) {
        printf("Finished processing <%s>.\n", static_cast<const char*>(slot.path));
    } else {
        printf("Error processing file <%s>.\n", static_cast<const char*>(slot.path));
        printf("There may be an error after message <%ld>.\n", slot.lastCounter);
    }
    fclose(slot.file);
    slot.file = nullptr;
    slot.open = false;
}

// Finds the next record header of the slot and leaves the file on its "[".
bool readEntryHeader(TraceSlot& slot) {
    FILE* f = slot.file;
    while (true) {
        int c = getc(f);
        if (c == EOF) {
            closeSlot(slot);
            return false;
        }
        if (c == '[') {
            char record[kHeaderBytes + 1];
            record[0] = '[';
            size_t n = fread(record + 1, 1, kHeaderBytes, f);
            if (n < static_cast<size_t>(kHeaderBytes)) {
                closeSlot(slot);
                return false;
            }
            if (record[6] == ']') {
                slot.counter = number(record + 1, 5);
                slot.length = number(record + 8, 6);
                slot.date = number(record + 14, 10);
                std::string clock;
                for (int i = 24; i < 32; ++i)
                    if (record[i] != ':') clock += record[i];
                slot.time = strtol(clock.c_str(), nullptr, 10);
                slot.lastCounter = slot.counter;
                fseek(f, -(kHeaderBytes + 1), SEEK_CUR);
                return true;
            }
            printf("\nFile format error found in <%s>.\n", static_cast<const char*>(slot.path));
            printf("There may be an error after message <%ld>.\n", slot.lastCounter);
            printf("Corrupted content is: <%.*s>.\n\n\n", kHeaderBytes, record + 1);
            closeSlot(slot);
            return false;
        }
        if (c != '\n') {
            while ((c = getc(f)) != EOF && c != '\n') {
            }
            if (c == EOF) {
                closeSlot(slot);
                return false;
            }
        }
    }
}

// The open slot with the oldest pending record: date, then time, then
// counter; between equal records the earlier slot. -1 when none.
int findOldest() {
    int oldest = -1;
    for (size_t i = 0; i < slots.size(); ++i) {
        const TraceSlot& s = slots[i];
        if (!s.open || s.date == 0) continue;
        if (oldest < 0) {
            oldest = static_cast<int>(i);
            continue;
        }
        const TraceSlot& o = slots[static_cast<size_t>(oldest)];
        if (s.date < o.date || (s.date == o.date && (s.time < o.time || (s.time == o.time && s.counter < o.counter))))
            oldest = static_cast<int>(i);
    }
    return oldest;
}

// Copies the pending record and the line ends after it. 1 done; 0 when the
// file ended inside the record, which closes the slot.
int copyEntry(TraceSlot& slot) {
    size_t wanted = static_cast<size_t>(slot.length > 0 ? slot.length : 0) + 4;
    std::vector<char> record(wanted);
    size_t got = fread(record.data(), 1, wanted, slot.file);
    if (got < wanted) {
        printf("Error reading file %s. Tried to read %zu characters,\n", static_cast<const char*>(slot.path), wanted);
        printf("but got %zu!\n", got);
        if (feof(slot.file)) printf("Reached end of file!\n");
        closeSlot(slot);
        return 0;
    }
    fwrite(record.data(), 1, got, target);
    int c;
    while ((c = getc(slot.file)) != EOF) {
        if (c != '\r' && c != '\n') {
            ungetc(c, slot.file);
            break;
        }
        putc(c, target);
    }
    fflush(target);
    return 1;
}

bool anyOpen() {
    for (const TraceSlot& s : slots)
        if (s.open) return true;
    return false;
}

// One step of the merge: 1 while records remain, 0 when done.
int processEntries() {
    for (TraceSlot& s : slots)
        if (s.open && s.needsHeader && readEntryHeader(s)) s.needsHeader = false;
    if (!anyOpen()) return 0;
    int oldest = findOldest();
    if (oldest < 0) {
        printf("Internal error. Fcn: processEntries(). findOldest() returned -1: No files in use?!\n");
        return 0;
    }
    TraceSlot& slot = slots[static_cast<size_t>(oldest)];
    // A record cut short ends its own file only: the other files' records are
    // still merged.
    if (copyEntry(slot) == 0) return anyOpen() ? 1 : 0;
    slot.needsHeader = true;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    if (argc > 1) {
        // It takes no argument: anything given is a mistake, and nothing is merged.
        const bool help = argc == 2 && strcmp(argv[1], "--help") == 0;
        fprintf(help ? stdout : stderr,
                "Usage: trcjoinr\nMerges the trace files of $QRX_LOG_DIR/Traces in time order into\n"
                "qrxplog.log in the current directory.\n");
        return help ? 0 : 1;
    }
    const char* logDir = getenv("QRX_LOG_DIR");
    if (logDir == nullptr || logDir[0] == '\0') {
        printf("Error Retrieving LogPath. Please set environment variable QRX_LOG_DIR.\n");
        fflush(stdout);
        fputs("trcjoinr: QRX_LOG_DIR is not set: there are no trace files to merge\n", stderr);
        return -1;
    }
    std::string dir = logDir;
    for (char& c : dir)
        if (c == '\\') c = '/';
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dir += "/Traces/";

    for (const char* name : kTraceFiles) {
        TraceSlot slot;
        slot.path = (dir + name).c_str();
        slot.file = fopen(slot.path, "rb");
        if (slot.file != nullptr) {
            printf("Start processing <%s>.\n", static_cast<const char*>(slot.path));
            slot.open = true;
            slot.needsHeader = true;
        }
        slots.push_back(slot);
    }
    printf("\n");
    // Nothing to merge: no empty target file is left behind.
    if (std::none_of(slots.begin(), slots.end(), [](const TraceSlot& t) { return t.open; })) {
        fflush(stdout);
        fprintf(stderr, "trcjoinr: no trace file found in %s: nothing merged\n", dir.c_str());
        return 1;
    }

    target = fopen(kTargetFile, "ab");
    if (target == nullptr) {
        printf("Target-File %s could not be opened.\n", kTargetFile);
        fflush(stdout);
        fprintf(stderr, "trcjoinr: %s cannot be written in the current folder: %s\n", kTargetFile, strerror(errno));
        return -1;
    }
    while (processEntries() == 1) {
    }
    fclose(target);
    for (TraceSlot& s : slots)
        if (s.file != nullptr) fclose(s.file);
    return 0;
}
