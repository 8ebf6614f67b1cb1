// The component importers of custimpt: each reads its file with the
// customization file reader, checks it whole and writes its tables in the run's
// unit of work; 0, or another value after printing its own messages.
#pragma once

#include <string>

#include "ctltabls/ctltabls.h"
#include "custcomn/custcomn.h"

// A catalogue message to standard error in the frame "\n   %s\n".
void message(int number, ...);

// A component group walked entry by entry on a copy of its own body, so that
// nested walks do not share the reader's buffers. Each entry it hands out
// becomes the reader's current entry, whose file and line the messages of
// CID_Entry_Message name.
struct Walk {
    char* copy;
    const char* cursor;
    // The top-level group's body as the reader handed it out.
    explicit Walk(const char* body);
    // The body of the group that outer handed out last.
    Walk(const Walk& outer, const std::string& body);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // The next entry: a keyword line (its value) or a nested group (its body); false at the end.
    bool next(std::string& keyword, std::string& value, int& kind);

private:
    std::size_t entry;  // the number of the next entry in the top-level body
    std::size_t last;   // the number of the entry handed out last
};

// Reads the one top-level group of a component file and hands its body to
// parse, which gives the number of entries or -1. A second such group (6402),
// any other top-level item (6419; a keyword without value only when
// bareIsItem) or a reader error fails with the serious line. 0 with *count
// set; 1 failed; 3 the file could not be opened.
int ReadComponentGroup(const char* fileName, const char* group, const char* serious, bool bareIsItem,
                       int (*parse)(void* table, const std::string& body), void* table, int* count);

// A quoted value into target (size bytes, zero-filled first); false when
// rejected, *empty for "" (the keyword then counts as not given).
bool ReadValue(const std::string& value, char* target, int size, const char* tmpl, const std::string& keyword,
               const char* component, bool* empty);

// A queue of the area's names table with its product and purpose group record.
// 1 found; 0 not a queue of the table (no message); -1 after message 6415 with
// component and "Product Table" or "Purpose Table".
int QueueOfArea(const char* queue, const char* component, std::string* product, BTPurposeRec* group);

// Set by -t: every check and write runs, and the run is undone at its end.
extern bool ImportTestMode;

// A line that says a table was written ("\n   Tables successfully overwritten
// for ..."): kept until the run's commit and printed only then, since a later
// component may still fail and undo it.
void ImportTablesWritten(const std::string& line);
// The lines kept, printed to standard output and forgotten.
void ImportPrintTablesWritten();

using ImportFunction = int (*)(const char* fileName);

// The importer of a component bit; null while this installation has none for it.
ImportFunction ImporterOf(CustComponentMask bit);
// The host link component: 0 written or nothing to do, 1 after the messages of a failure.
int ImportZibolLink(const char* fileName);
// The automatic print and alarms components: 0 written or nothing to do, 1
// after the messages of a failure, 3 when the file cannot be read.
int ImportAutomPrint(const char* fileName);
int ImportAlarms(const char* fileName);
// The user rights component: 0 written or nothing to do, 1 after the messages
// of a failure, 3 when the file cannot be read.
int ImportUserRights(const char* fileName);
// The ZOV component: 0 written or nothing to do, 1 after the messages of a failure.
int ImportSwiftUse(const char* fileName);

// Says that the component cannot be imported here; 1.
int ImportNotAvailable(const CustComponent& component);
