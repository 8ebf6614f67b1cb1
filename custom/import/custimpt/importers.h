// The component importers of custimpt: each reads its file with the
// customization file reader, checks it whole and writes its tables in the run's
// unit of work; 0, or another value after printing its own messages.
#pragma once

#include <string>

#include "custcomn/custcomn.h"

// A catalogue message to standard error in the frame "\n   %s\n".
void message(int number, ...);

// A component group walked entry by entry on a copy of its own body, so that
// nested walks do not share the reader's buffers.
struct Walk {
    char* copy;
    const char* cursor;
    explicit Walk(const char* body);
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    // The next entry: a keyword line (its value) or a nested group (its body); false at the end.
    bool next(std::string& keyword, std::string& value, int& kind);
};

// Set by -t: every check and write runs, and the run is undone at its end.
extern bool ImportTestMode;

using ImportFunction = int (*)(const char* fileName);

// The importer of a component bit; null while this installation has none for it.
ImportFunction ImporterOf(CustComponentMask bit);
// The host link component: 0 written or nothing to do, 1 after the messages of a failure.
int ImportZibolLink(const char* fileName);
// The automatic print and alarms components: 0 written or nothing to do, 1
// after the messages of a failure, 3 when the file cannot be read.
int ImportAutomPrint(const char* fileName);
int ImportAlarms(const char* fileName);
// The ZOV component: 0 written or nothing to do, 1 after the messages of a failure.
int ImportSwiftUse(const char* fileName);

// Says that the component cannot be imported here; 1.
int ImportNotAvailable(const CustComponent& component);
