// The diagnosis log access of the two log viewers: the semaphore-guarded open
// and close calls (the writers of the log append under the same semaphore),
// the path, and the record parsing and list entries.
#include "diaglog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "basetool/settingms.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"

namespace {

// The program's one semaphore object of the log, for as long as it runs.
QRXDOSResourceSema diagSema;
bool semaOpen = false;

std::string semaphoreName(const QRXString& path) {
    std::string name(static_cast<const char*>(path));
    if (name.size() > 260) name.resize(260);
    for (char& c : name) {
        if (c == '\\') c = '/';
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

}  // namespace

long DiagLogWaitMs() {
    static const long ms = SettingMs("QRX_DIAGLOG_WAIT_MS", 10, 5000, 5000);
    return ms;
}

namespace {

// Steps shared by both open calls: the semaphore opened and held.
long takeSemaphore(const QRXString& path) {
    if (semaOpen) return DIAGLOG_FAILED;  // one log at a time
    // The semaphore is there while a writer holds it: with none (no record
    // written since the instance started, or its writers have ended) it is
    // made as a writer makes it, so that a log nobody writes does not read as
    // one in use. One made meanwhile by a writer is opened.
    const std::string name = semaphoreName(path);
    if (diagSema.open(name.c_str()) != 0 && diagSema.create(name.c_str()) != 0 && diagSema.open(name.c_str()) != 0)
        return DIAGLOG_NO_SEMAPHORE;
    long rc = diagSema.request(DiagLogWaitMs());
    if (rc != 0) {
        // Not held: the object is closed again, so that a later open can work.
        diagSema.close();
        return rc == QRX_OS_TIMEOUT ? DIAGLOG_TIMEOUT : DIAGLOG_FAILED;
    }
    semaOpen = true;
    return DIAGLOG_OK;
}

long giveSemaphore() {
    long rc = DIAGLOG_OK;
    if (!semaOpen || diagSema.clear() != 0) rc = DIAGLOG_NO_SEMAPHORE;
    if (semaOpen) diagSema.close();
    semaOpen = false;
    return rc;
}

void copyField(char* out, const char* in, size_t n) {
    memcpy(out, in, n);
    out[n] = '\0';
}

}  // namespace

long qrx_fopenDiagLog(FILE** stream, QRXString path, int mode) {
    long rc = takeSemaphore(path);
    if (rc != DIAGLOG_OK) return rc;
    FILE* f = fopen(path, mode == 1 ? "rbe" : "re");
    if (f == nullptr) {
        giveSemaphore();
        return DIAGLOG_NO_FILE;
    }
    *stream = f;
    return DIAGLOG_OK;
}

long qrx_fcloseDiagLog(FILE** stream) {
    if (stream != nullptr && *stream != nullptr) fclose(*stream);
    if (stream != nullptr) *stream = nullptr;
    return giveSemaphore();
}

long qrx_openDiagLog(int* descriptor, QRXString path) {
    long rc = takeSemaphore(path);
    if (rc != DIAGLOG_OK) return rc;
    *descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (*descriptor == -1) giveSemaphore();
    return DIAGLOG_OK;
}

long qrx_closeDiagLog(int* descriptor) {
    if (descriptor != nullptr && *descriptor >= 0) close(*descriptor);
    if (descriptor != nullptr) *descriptor = -1;
    return giveSemaphore();
}

bool diagLogIsOpen() { return semaOpen; }

bool diagLogPath(std::string& path) {
    const char* dir = QRXDQueryText(QRXD_QU_LOG_DIRECTORY);
    if (dir == nullptr || *dir == '\0') return false;
    path = dir;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += "Logs/";
    path += "Base/qrxdiag.log";
    return true;
}

bool diagIsRecordStart(const char* p, size_t available) {
    if (available < DIAG_START_SPAN) return false;
    if (p[0] != '[' || p[6] != ']' || p[7] != '*') return false;
    for (int i = 14; i <= 21; ++i)
        if (!isdigit(static_cast<unsigned char>(p[i]))) return false;
    return p[22] == ' ' && p[23] == ' ' && p[26] == ':' && p[29] == ':';
}

long diagRecordLength(const char* record, long available) {
    long n = 0;
    const long end = std::min<long>(DIAG_LENGTH_AT + 6, available);
    for (long i = DIAG_LENGTH_AT; i < end && isdigit(static_cast<unsigned char>(record[i])); ++i)
        n = n * 10 + (record[i] - '0');
    return n;
}

bool diagRecordIsWhole(const char* p, long length, long available) {
    if (length < DIAG_MIN_LENGTH || length > available) return false;
    if (memcmp(p + length - 4, "\r\n\r\n", 4) != 0) return false;
    long rest = available - length;
    return rest < DIAG_START_SPAN || diagIsRecordStart(p + length, static_cast<size_t>(rest));
}

bool diagDateFormat(char& format, char& separator) {
    BTSysData sys;
    RCODES rc;
    if (BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc) != 0 || sys.dateFormat == '\0' || sys.dateSeparator == '\0') {
        format = 'U';
        separator = '/';
        return false;
    }
    format = sys.dateFormat;
    separator = sys.dateSeparator;
    return true;
}

void diagFormatDate(const char* d, char format, char sep, char* out) {
    if (format == 'E')
        snprintf(out, 11, "%.2s%c%.2s%c%.4s", d + 6, sep, d + 4, sep, d);
    else if (format == 'S')
        snprintf(out, 11, "%.4s%c%.2s%c%.2s", d, sep, d + 4, sep, d + 6);
    else
        snprintf(out, 11, "%.2s%c%.2s%c%.4s", d + 4, sep, d + 6, sep, d);
}

DiagLogEntry* diagNewEntry(const char* record, long textEnd, char format, char separator) {
    auto* e = static_cast<DiagLogEntry*>(calloc(1, sizeof(DiagLogEntry)));
    if (e == nullptr) return nullptr;
    long n = textEnd > DIAG_TEXT_AT ? textEnd - DIAG_TEXT_AT : 0;
    e->text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (e->text == nullptr) {
        free(e);
        return nullptr;
    }
    memcpy(e->text, record + DIAG_TEXT_AT, static_cast<size_t>(n));
    e->text[n] = '\0';
    copyField(e->time, record + DIAG_TIME_AT, 8);
    diagFormatDate(record + DIAG_DATE_AT, format, separator, e->date);
    copyField(e->program, record + DIAG_PROGRAM_AT, 15);
    copyField(e->function, record + DIAG_FUNCTION_AT, 25);
    copyField(e->component, record + DIAG_COMPONENT_AT, 5);
    e->c1 = record[DIAG_CODE1_AT];
    e->c2 = record[DIAG_CODE2_AT];
    e->position = -2;
    return e;
}

DiagLogEntry* diagCopyEntry(const DiagLogEntry& entry) {
    auto* e = static_cast<DiagLogEntry*>(malloc(sizeof(DiagLogEntry)));
    if (e == nullptr) return nullptr;
    *e = entry;
    e->next = nullptr;
    e->text = strdup(entry.text != nullptr ? entry.text : "");
    if (e->text == nullptr) {
        free(e);
        return nullptr;
    }
    return e;
}

void diagFreeEntry(DiagLogEntry* entry) {
    if (entry == nullptr) return;
    free(entry->text);
    free(entry);
}

void diagFreeEntries(DiagLogEntry*& head) {
    while (head != nullptr) {
        DiagLogEntry* next = head->next;
        diagFreeEntry(head);
        head = next;
    }
}

void diagCleanText(char* text) {
    size_t in = 0, out = 0;
    while (text[in] != '\0') {
        char c = text[in] == '\r' || text[in] == '\n' ? ' ' : text[in];
        bool run = c == ' ';
        for (size_t k = 1; run && k < 8; ++k) {
            char d = text[in + k];
            run = d == ' ' || d == '\r' || d == '\n';
            if (d == '\0') run = false;
        }
        if (run) {
            text[out++] = ' ';
            in += 8;
            // The ninth character goes with the run only when it is a blank too,
            // so that no character of the text is lost.
            char ninth = text[in];
            if (ninth == ' ' || ninth == '\r' || ninth == '\n') ++in;
            continue;
        }
        text[out++] = c;
        ++in;
    }
    text[out] = '\0';
}
