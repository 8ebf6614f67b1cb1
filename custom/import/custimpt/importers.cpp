// Which importer runs for which component.
#include "importers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cidread/cidread.h"
#include "osfacet/msgcat.h"

#include "routimp.h"

// Maps a component bit to its import function and supplies the helpers the importers share.
// ReadComponentGroup opens a file, finds its one group and hands a copy of the body to a parse
// callback. Walk then steps through that body and keeps the reader's current entry in step for
// messages. ReadValue checks single values, and QueueOfArea looks up a queue with its product and
// purpose group. Success lines gather in one list until they are printed. ImporterOf returns null
// for a bit without a case, so test the result before calling it.
ImportFunction ImporterOf(CustComponentMask bit) {
    switch (bit) {
    case CUST_ROUTING: return ImportRouting;
    case CUST_ZIBOL_LINK: return ImportZibolLink;
    case CUST_SWIFT_USE: return ImportSwiftUse;
    case CUST_AUTOM_PRINT: return ImportAutomPrint;
    case CUST_ALARMS: return ImportAlarms;
    case CUST_USER_RIGHTS: return ImportUserRights;
    default: return nullptr;
    }
}

int ImportNotAvailable(const CustComponent& component) {
    fprintf(stderr, "\n   custimpt: the import of %s files is not available in this installation\n",
            component.extension);
    return 1;
}

// The compiler checks no types here, so pass just what the catalogue text expects: message 6574 is
// given its limit as an int, while 6512 is given its numbers as strings.
void message(int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    va_list args;
    va_start(args, number);
    QRXGetMessageArg(CID_Catalogue(), text, number, args);
    va_end(args);
    fprintf(stderr, "\n   %s\n", text);
}

// The member order matters: copy is declared before cursor, so it is already set when cursor
// starts from it.
Walk::Walk(const char* body) : copy(CID_Copy_Group(body)), cursor(copy), entry(0), last(0) {}

// A nested body's entries follow its opening entry in the top-level body.
Walk::Walk(const Walk& outer, const std::string& body)
    : copy(CID_Copy_Group(body.c_str())), cursor(copy), entry(outer.last + 1), last(outer.last) {}

Walk::~Walk() { free(copy); }

bool Walk::next(std::string& keyword, std::string& value, int& kind) {
    if (!copy) return false;
    const char *k, *v;
    const char* at = cursor;
    if (CID_Get_Next_Kwd_In_Group(&cursor, &k, &v, &kind) != CID_OK) return false;
    // If a group is entry 4 and holds three plain lines, a nested walk starts at 5, and this walk
    // goes on at 9, past the closing ")".
    last = entry;
    CID_Set_Entry(last);
    // Past the entry, and past a nested group's entries and its closing ")".
    for (const char* p = at; p != cursor; p += strlen(p) + 1) ++entry;
    keyword = k;
    value = kind == CID_KIND_GROUP ? std::string(v, CID_Group_Size(v)) : std::string(v);
    return true;
}

int ReadComponentGroup(const char* fileName, const char* group, const char* serious, bool bareIsItem,
                       int (*parse)(void* table, const std::string& body), void* table, int* count) {
    *count = 0;
    if (CID_Open(fileName) != CID_OK) return 3;
    const char *keyword, *value;
    int kind, rc;
    bool seen = false;
    while ((rc = CID_Get_Next_Kwd(&keyword, &value, &kind)) == CID_OK) {
        if (kind == CID_KIND_GROUP && strcmp(keyword, group) == 0) {
            if (seen) {
                message(6402, group);
                CID_Close();
                return 1;
            }
            // A -1 from parse still ends in return value 0, so the caller must look at *count as
            // well.
            seen = true;
            *count = parse(table, std::string(value, CID_Group_Size(value)));
        } else if (kind == CID_KIND_GROUP || (kind == CID_KIND_KEYWORD && (bareIsItem || (value && *value)))) {
            message(6419, group);
            fputs(serious, stderr);
            CID_Close();
            return 1;
        }
    }
    CID_Close();
    if (rc != CID_END) {
        fputs(serious, stderr);
        return 1;
    }
    return 0;
}

bool ReadValue(const std::string& value, char* target, int size, const char* tmpl, const std::string& keyword,
               const char* component, bool* empty) {
    memset(target, 0, static_cast<size_t>(size));
    if (CheckQuotedValue(value.c_str(), target, size, tmpl, keyword.c_str(), component) == CID_VALUE_REJECTED)
        return false;
    *empty = target[0] == '\0';
    // *empty is left untouched when the value is rejected, so read it only after true.
    return true;
}

int QueueOfArea(const char* queue, const char* component, std::string* product, BTPurposeRec* group) {
    RCODES rc{};
    BTNameRec name{};
    if (BTAccess(TID_NAMES, &name, BT_KEY_NAME, queue, &rc) != 0 || name.kind != BT_NAME_QUEUE) return 0;
    *product = std::string(name.purposeName, strnlen(name.purposeName, sizeof name.purposeName));
    BTProductRec record{};
    if (BTAccess(TID_PRODUCTS, &record, BT_KEY_PURPOSE, product->c_str(), &rc) != 0) {
        message(6415, component, "Product Table");
        return -1;
    }
    // The stored index counts from 0 and purpose records from 1: index 5 is record 6.
    uint16_t number = static_cast<uint16_t>(name.u.queue.groupIndex + 1);
    if (BTAccessPurpose(product->c_str(), group, BT_KEY_RECNO, &number, &rc) != 0) {
        message(6415, component, "Purpose Table");
        return -1;
    }
    return 1;
}

namespace {

// Filled by ImportTablesWritten and emptied by the printing, so a second print shows nothing
// twice.
std::vector<std::string> tablesWritten;

}  // namespace

void ImportTablesWritten(const std::string& line) { tablesWritten.push_back(line); }

void ImportPrintTablesWritten() {
    for (const std::string& line : tablesWritten) fputs(line.c_str(), stdout);
    tablesWritten.clear();
}
