// The diagnosis log reading of the two log viewers: the input is the log (or
// the console's window of it). The viewer's walk takes whole records from the
// start and stops at the first that is not; the console's walk finds the first
// record start, skips records that are not whole to the next start, and keys
// each such record by its first bytes. Both turn each whole record into a list
// entry with a cleaned text. The buffer is exactly the input, so a read past
// its end is seen.
#include <algorithm>
#include <string>

#include "diaglog.h"
#include "fuzzsupport.h"

namespace {

void entry(const char* record, long textEnd) {
    DiagLogEntry* e = diagNewEntry(record, textEnd, 'E', '.');
    if (!e) return;
    diagCleanText(e->text);
    zibol::fuzz::use(std::string(e->date).size() + std::string(e->text).size());
    diagFreeEntry(e);
}

void viewerWalk(const char* buffer, long size) {
    for (long pos = 0; pos < size;) {
        const long length = diagRecordLength(buffer + pos, size - pos);
        if (!diagRecordIsWhole(buffer + pos, length, size - pos)) return;
        entry(buffer + pos, length - 2);
        pos += length;
    }
}

void consoleWalk(const char* buffer, long n) {
    long pos = 0;
    while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
    while (pos < n - 20) {
        const char* record = buffer + pos;
        const long length = diagRecordLength(record, n - pos);
        if (!diagRecordIsWhole(record, length, n - pos)) {
            zibol::fuzz::use(std::string(record, static_cast<size_t>(std::min<long>(DIAG_START_SPAN, n - pos))).size());
            ++pos;
            while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
            continue;
        }
        entry(record, length);
        pos += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* buffer = reinterpret_cast<const char*>(data);
    const long n = static_cast<long>(size);
    viewerWalk(buffer, n);
    // The console reads at most the last 10000 bytes.
    const long window = std::min<long>(n, 10000);
    consoleWalk(buffer + (n - window), window);
    return 0;
}
