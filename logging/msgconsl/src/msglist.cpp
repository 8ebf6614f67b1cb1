// The console list: reading the last 10000 bytes of the diagnosis log under
// its semaphore, finding the records in them, filtering them by the component
// settings and keeping the newest 100 lines in the chosen order.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/catmsg.h"
#include "console.h"
#include "loglibry/loglibry.h"

namespace {

struct ComponentId {
    const char* id;
    const char* name;
    const char* code;
};
const ComponentId kComponentIds[] = {
    {"ZLINK", "ZIBOL_Link", "ZL"}, {"SLINK", "SWIFT_Link", "SL"}, {"ZUSYS", "ZIBOL_System", "ZS"},
    {"ROUTE", "Routing", "RT"},    {"API  ", "API", "AP"},        {"UEXIT", "User_Exit", "UE"},
};

const char* listCode(const char* id) {
    for (const ComponentId& c : kComponentIds)
        if (strncmp(id, c.id, 5) == 0) return c.code;
    return "xx";
}

void trace(int number, const char* function, const char* insert) {
    FnLogCatMsg(number, 1, "msgconsl", function, 12, 12, insert);
}

// The key under which a record's box is remembered: its counter, length and
// time stamp, as far as the window holds them.
std::string recordKey(const char* record, long available) {
    return std::string(record, static_cast<size_t>(std::min<long>(DIAG_START_SPAN, available)));
}

// Whether the box of a record is due: once while the record stays in the window.
bool firstReport(const char* record, long available) {
    std::string key = recordKey(record, available);
    console.seen.insert(key);
    return console.reported.insert(key).second;
}

// Whether a record is shown (fncCheckInsert).
bool fncCheckInsert(const char* record) {
    char id[6];
    memcpy(id, record + DIAG_COMPONENT_AT, 5);
    id[5] = '\0';
    if (strcmp(id, "     ") == 0) return false;
    const char* name = componentName(id);
    if (name == nullptr) {
        // A component this console has no setting for (another subsystem's
        // records) is shown under the unknown code; a box per record would
        // stand between the operator and the console at every start.
        trace(56, "fncCheckInsert", id);
        return true;
    }
    // "SWIFT_Link" has no row: its records are not shown, without a message.
    if (strcmp(id, "SLINK") == 0) return false;
    const ComponentSetting* row = nullptr;
    for (int i = 0; i < kComponentRows && row == nullptr; ++i)
        if (strcmp(console.components[i].name, name) == 0) row = &console.components[i];
    if (row == nullptr) {
        trace(53, "fncGetCompData2", name);
        FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
        return false;
    }
    char c1 = record[DIAG_CODE1_AT], c2 = record[DIAG_CODE2_AT];
    return (row->intervention == 1 && c1 == 'R') || (row->information == 1 && c2 == 'I') ||
           (row->error == 1 && c2 == 'E') || (row->fatal == 1 && c2 == 'F');
}

std::string lineOf(const DiagLogEntry& e) {
    char head[64];
    char ids[3] = {e.c1 == 'R' ? '*' : ' ', e.c2, '\0'};
    snprintf(head, sizeof head, "%-10.10s  %-8.8s  %-2.2s  %-2.2s  ", e.date, e.time, listCode(e.component), ids);
    std::string line = head;
    size_t n = strlen(e.text);
    line.append(e.text, n > 50 ? 50 : n);
    if (n > 50) line += "...";
    return line;
}

void dropOldest() {
    DiagLogEntry* first = console.entries;
    if (first == nullptr) return;
    console.entries = first->next;
    diagFreeEntry(first);
    --console.entryCount;
}

void appendEntry(DiagLogEntry* e) {
    DiagLogEntry** at = &console.entries;
    while (*at != nullptr) at = &(*at)->next;
    *at = e;
    ++console.entryCount;
}

// The records of buffer[0..n) into the list (fncFillRecords): false when no
// record start is found or memory is missing.
bool fncFillRecords(GkWin list, const char* buffer, long n) {
    long pos = 0;
    while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
    if (pos >= n) {
        QRXLog("ZUSYS", 12, 12, "msgcatplug", 4000, QRX_LOG_TRACE, 1, "msgconsl", "fncFillRecords", "no log-entry found",
               __FILE__, __LINE__, nullptr, "no log-entry found");
        return false;
    }
    char format = 'U', separator = '/';
    if (!diagDateFormat(format, separator))
        QRXLog("ZUSYS", 12, 12, nullptr, 0, QRX_LOG_TRACE, 1, "msgconsl", "fncFillRecords", "BTAccess", __FILE__, __LINE__,
               "Unable to get date format from BT");
    while (pos < n - 20) {
        const char* record = buffer + pos;
        long length = diagRecordLength(record, n - pos);
        if (!diagRecordIsWhole(record, length, n - pos)) {
            // A record written in part (a full disk): the reading goes on at the
            // next record start, and the record is reported once.
            QRXLog("ZUSYS", 12, 12, "msgcatplug", 52, QRX_LOG_TRACE, 1, "msgconsl", "fncFillRecords", "length", __FILE__,
                   __LINE__, nullptr, "corrupt log-entry in diaglog");
            if (firstReport(record, n - pos)) {
                gk_list_resume(list);
                gk_win_invalidate(console.main);
                FnPostCatMsg(CATMSG_ERROR, 4321, nullptr);
                gk_list_suspend(list);
            }
            ++pos;
            while (pos < n && !diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) ++pos;
            continue;
        }
        if (!fncCheckInsert(record)) {
            pos += length;
            continue;
        }
        DiagLogEntry* e = diagNewEntry(record, length, format, separator);
        if (e == nullptr) {
            trace(4002, "fncFillRecords", "DiagLogEntry");
            return false;
        }
        diagCleanText(e->text);
        if (console.entryCount >= kMaxLines) {
            gk_list_rem(list, console.descending ? gk_list_count(list) - 1 : 0);
            dropOldest();
        }
        appendEntry(e);
        std::string line = lineOf(*e);
        xvt_list_add(list, console.descending ? 0 : -1, line.c_str());
        if (e->c1 == 'R' && !console.beeped) {
            gk_beep();
            console.beeped = true;
        }
        pos += length;
    }
    return true;
}

// The log opened for a refresh (FnOpenDiagFile): the stream, or null when the
// list stays empty.
FILE* FnOpenDiagFile() {
    std::string path;
    if (!diagLogPath(path)) {
        trace(50, "FnOpenDiagFile", "QRXDQuery");
        return nullptr;
    }
    console.logPath = path;
    FILE* stream = nullptr;
    long rc = qrx_fopenDiagLog(&stream, QRXString(path.c_str()), 1);
    if (rc == DIAGLOG_NO_FILE) {
        char insert[600];
        snprintf(insert, sizeof insert, "%s errno=%d", path.c_str(), errno);
        trace(51, "FnOpenDiagFile", insert);
        return nullptr;
    }
    if (rc != DIAGLOG_OK) {
        trace(51, "FnOpenDiagFile", "qrx_fopenDiagLog");
        return nullptr;
    }
    return stream;
}

// Reads n bytes at offset from of the log into buffer; false (traced) when
// that fails.
bool readAt(FILE* stream, long from, char* buffer, long n) {
    if (fseek(stream, from, SEEK_SET) != 0) {
        trace(52, "fncFillMsgLBinit", "fseek");
        return false;
    }
    if (static_cast<long>(fread(buffer, 1, static_cast<size_t>(n), stream)) != n) {
        trace(52, "fncFillMsgLBinit", "fread");
        return false;
    }
    return true;
}

bool hasRecordStart(const char* buffer, long n) {
    for (long pos = 0; pos < n; ++pos)
        if (diagIsRecordStart(buffer + pos, static_cast<size_t>(n - pos))) return true;
    return false;
}

// How far back the start of a record longer than the window is looked for.
constexpr long kRecordSearchBytes = 1024 * 1024;

// The offset of the last record start before end in the log of size bytes,
// or -1 when none lies within the search span.
long lastRecordStartBefore(FILE* stream, long end, long size) {
    std::vector<char> chunk(static_cast<size_t>(kWindowBytes + DIAG_START_SPAN));
    for (long stop = end; stop > 0 && end - stop < kRecordSearchBytes;) {
        const long from = std::max(0L, stop - kWindowBytes);
        const long n = std::min(size, stop + DIAG_START_SPAN) - from;
        if (!readAt(stream, from, chunk.data(), n)) return -1;
        for (long pos = stop - 1; pos >= from; --pos)
            if (diagIsRecordStart(chunk.data() + (pos - from), static_cast<size_t>(n - (pos - from)))) return pos;
        stop = from;
    }
    return -1;
}

void showNewest(GkWin list) {
    int count = gk_list_count(list);
    if (count == 0) return;
    int newest = console.descending ? 0 : count - 1;
    gk_list_set_sel(list, newest, true);
    gk_list_set_sel(list, newest, false);
}

}  // namespace

const char* componentName(const char* id) {
    for (const ComponentId& c : kComponentIds)
        if (strncmp(id, c.id, 5) == 0) return c.name;
    return nullptr;
}

int fncFillMsgLBinit(GkWin win) {
    GkWin list = gk_win_get_ctl(win, CONSOLE_LIST);
    gk_set_busy();
    gk_win_invalidate(win);
    xvt_list_clear(list);
    diagFreeEntries(console.entries);
    console.entryCount = 0;
    gk_list_suspend(list);
    console.seen.clear();
    int result = 0;
    FILE* stream = FnOpenDiagFile();
    if (stream != nullptr) {
        static char buffer[kWindowBytes];
        memset(buffer, 0, sizeof buffer);
        struct stat st {};
        long n = 0;
        if (stat(console.logPath.c_str(), &st) != 0) {
            trace(52, "fncFillMsgLBinit", "stat");
            result = 4;
        } else {
            const long size = static_cast<long>(st.st_size);
            n = size < kWindowBytes ? size : kWindowBytes;
            if (!readAt(stream, size - n, buffer, n)) {
                result = 4;
            } else if (n < size && !hasRecordStart(buffer, n)) {
                // The newest record is longer than the window: the records
                // before it are shown, from the window that ends where it starts.
                const long start = lastRecordStartBefore(stream, size - n, size);
                if (start >= 0) {
                    n = std::min<long>(start, kWindowBytes);
                    memset(buffer, 0, sizeof buffer);
                    if (!readAt(stream, start - n, buffer, n)) result = 4;
                }
            }
        }
        if (qrx_fcloseDiagLog(&stream) != DIAGLOG_OK) {
            trace(51, "fncFillMsgLBinit", "qrx_fcloseDiagLog");
            result = 4;
        }
        if (result == 0 && n > 93 && !fncFillRecords(list, buffer, n)) result = 8;
        if (result == 0) console.reported.swap(console.seen);  // records that left the window are forgotten
    }
    showNewest(list);
    gk_menu_set_enabled(win, POPUP_SELECTED, false);
    gk_list_resume(list);
    gk_menu_update(win);
    console.beeped = false;
    return result;
}

void refreshConsole() {
    if (console.main == 0 || gk_app_ending()) return;
    if (fncFillMsgLBinit(console.main) != 0) FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
}

DiagLogEntry* fncGetMsgStruct(GkWin list) {
    char line[101] = "";
    int sel = gk_list_get_first_sel(list);
    if (sel >= 0) gk_list_get_elt(list, sel, line, sizeof line);
    size_t lineLength = strlen(line);
    for (DiagLogEntry* e = console.entries; sel >= 0 && e != nullptr; e = e->next) {
        if (lineLength < 30 || strncmp(e->date, line, 10) != 0 || strncmp(e->time, line + 12, 8) != 0 || e->c2 != line[27])
            continue;
        size_t n = strlen(e->text);
        if (n > 50) n = 50;
        if (strncmp(e->text, line + 30, n) == 0) return e;
    }
    trace(53, "fncGetMsgStruct", "no entry for the selected line");
    return nullptr;
}
