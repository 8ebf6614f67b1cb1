// The profile's keyword table.
#include "qvattach/bzvkeywords.h"

#include <cstring>

namespace {
// The position of a row is the index that the functions below return, and their searches take the
// first match. A name may stand twice: "QVPIIRecovery" has a row of kind 1 and one of kind 0, with
// different items. The item numbers are unique.
const BzvKeyword table[] = {
    {"ZVSendQName", 0x100, 65535, 8, 1},
    {"ZVRcvQName", 0x101, 65534, 8, 1},
    {"ZVWaitQName", 0x102, 23, 8, 1},
    {"QVSendQName", 0x103, 22, 48, 1},
    {"QVRcvQName", 0x104, 21, 48, 1},
    {"RmtUser", 0x005, 19, 12, 1},
    {"LkName", 0x006, 18, 48, 1},
    {"ConvExitName", 0x007, 20, 8, 1},
    {"QVPIIRecovery", 0x408, 26, 4, 1},
    {"ZVPIIRecovery", 0x409, 27, 4, 1},
    {"QVPIIRecovery", 0x40A, 13, 4, 0},
    {"ZVPIIRecovery", 0x40B, 14, 4, 0},
    {"QVClient", 0x00C, 10, 4, 0},
    {"QVQMgrName", 0x10D, 5, 48, 0},
    {"QVQMgrName*", 0x10E, 4, 48, 0},
    {"ZVQName", 0x00F, 1, 12, 0},
    {"ZBLName", 0x010, 0, 8, 0},
    {"ZBLUser", 0x011, 2, 8, 0},
    {"ZBLPwd", 0x212, 3, 8, 0},
    {"QVRefQName", 0x113, 6, 48, 0},
    {"QVTrigQName", 0x114, 7, 48, 0},
    {"QVTActQName", 0x015, 8, 48, 0},
    {"ScanInterval", 0x017, 15, 4, 0},
    {"LogDir", 0x018, 11, 255, 0},
    {"LogLevel", 0x019, 12, 4, 0},
    {"APITrace", 0x41A, 16, 4, 0},
    {"ZBL Send queue name", 0x0FF, 33, 8, 2},
    {"ZBL Send queue semaphore", 0x0FF, 34, 8, 2},
    {"ZBL Send queue priority", 0x0FF, 35, 4, 2},
    {"ZBL Send queue report options", 0x0FF, 36, 4, 2},
    {"ZBL Send queue field options", 0x0FF, 37, 4, 2},
    {"ZBL Datagram Receive queue name", 0x031, 24, 8, 2},
    {"ZBL Request Receive queue name", 0x032, 25, 8, 2},
    {"QVIAErrQName", 0x016, 9, 48, 0},
    {"Report", 0x420, 17, 4, 0},
    {"ZBL Send queue number", 0x0FF, 31, 4, 2},
    {"ZBL Send queue start index", 0x0FF, 32, 4, 2},
    {"QV Initiation queue handle", 0x2FF, 39, 4, 2},
    {"QV Reference queue handle", 0x2FF, 38, 4, 2},
    {"QV Transaction queue handle", 0x2FF, 40, 4, 2},
    {"QV Dead-letter queue handle", 0x2FF, 41, 4, 2},
    {"QV Receive queue handle", 0x2FF, 42, 4, 2},
    {"QV Send queue handle", 0x2FF, 43, 4, 2},
    {"QV queue manager handle", 0x2FF, 44, 4, 2},
    {"link number", 0x2FF, 45, 4, 2},
    {"ZBL Send queue number", 0x2FF, 46, 4, 2},
};
constexpr int rows = static_cast<int>(sizeof table / sizeof table[0]);
// Stops the build when a row is added or dropped without this count being changed too.
static_assert(rows == 46);
}  // namespace

const BzvKeyword* BzvKeywords() { return table; }
int BzvKeywordCount() { return rows; }

// The kind decides between equal names: "QVPIIRecovery" gives row 8 for kind 1 and row 10 for kind
// 0. Rows whose code ends in FF, such as "link number", are not found by name. Case matters.
int BzvKeywordIndex(const char* key, int kind) {
    if (!key) return -1;
    for (int i = 0; i < rows; ++i)
        if (table[i].kind == kind && (table[i].code & 0xFF) != 0xFF && std::strcmp(table[i].name, key) == 0) return i;
    return -1;
}

// Item and row are different numbers: item 0 stands in row 16.
int BzvKeywordOfItem(int item) {
    for (int i = 0; i < rows; ++i)
        if (table[i].item == item) return i;
    return -1;
}

// An unknown item gives an empty string and not null, so the result can be used directly.
const char* BzvItemName(int item) {
    const int row = BzvKeywordOfItem(item);
    return row < 0 ? "" : table[row].name;
}

// Expects a row, not an item. The -1 of a failed search may be passed on and gives 0.
int BzvKeywordMaxLength(int row) { return row >= 0 && row < rows ? table[row].maxLength : 0; }
