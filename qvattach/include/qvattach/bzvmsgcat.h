// BZVMsgCatalog: the attachment's message texts by number from the catalog
// "BZVCYMSG" (the file nls/<language>/bzvcymsg.cat), filled with text inserts,
// and the console output of catalog messages. Each text begins with its
// 10-character message id.
#pragma once

#include <atomic>
#include <string>
#include <vector>

enum : int {
    BZV_MSG_FIRST = 4000,
    BZV_MSG_LAST = 8000,
    BZV_MSG_MAX_INSERTS = 10,
};

class BZVMsgCatalog {
public:
    BZVMsgCatalog();
    ~BZVMsgCatalog();
    BZVMsgCatalog(const BZVMsgCatalog&) = delete;
    BZVMsgCatalog& operator=(const BZVMsgCatalog&) = delete;

    // The text of number, inserts not filled, into buffer (800 bytes): 0; 1 when
    // the catalog has none; 13 for numbers outside 4000 to 8000 (buffer empty).
    int GetMsgFromCat(char* buffer, int number);
    // The text of number with up to ten inserts filled (missing ones empty): 0.
    // Without a text (also number 0 and 65535) the inserts stand alone, one
    // blank apart: 1. An insert is always data, never a format.
    int Text(int number, const std::vector<std::string>& inserts, std::string* out);
    // Prints the text of number with its inserts and a new line on the console
    // (under the console lock; nothing in a service). For 4600 to 4649 the
    // message id is left out. Without a text the first insert is printed as it stands.
    void MsgPrintf(int number, const std::vector<std::string>& inserts);
    // Prints text as it stands, unless running as a service.
    void MsgPrintf(const char* text);

    // The header of a log line (the log server's counter, or with eventLog the
    // event log's), and the front of a mailslot record: see bzvlog.h.
    std::string BuildLogHeader(int processType, const char* object, const char* function, const char* instance,
                               bool eventLog, long line, unsigned long pid, unsigned long tid, int number);
    std::string BuildLogClientHeader(int flags, int processType, const char* object, const char* function, long line,
                                     int number);

    // Records written by the log server, and to the event log.
    std::atomic<unsigned long> serverRecords{0};
    std::atomic<unsigned long> eventLogRecords{0};

private:
    char* handle_ = nullptr;
};

// The process's catalog.
extern BZVMsgCatalog globalMsgCatalog;
