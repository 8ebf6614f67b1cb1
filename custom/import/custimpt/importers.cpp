// Which importer runs for which component.
#include "importers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cidread/cidread.h"
#include "osfacet/msgcat.h"

#include "routimp.h"

ImportFunction ImporterOf(CustComponentMask bit) {
    switch (bit) {
    case CUST_ROUTING: return ImportRouting;
    case CUST_ZIBOL_LINK: return ImportZibolLink;
    case CUST_SWIFT_USE: return ImportSwiftUse;
    case CUST_AUTOM_PRINT: return ImportAutomPrint;
    case CUST_ALARMS: return ImportAlarms;
    default: return nullptr;
    }
}

int ImportNotAvailable(const CustComponent& component) {
    fprintf(stderr, "\n   custimpt: the import of %s files is not available in this installation\n",
            component.extension);
    return 1;
}

void message(int number, ...) {
    char text[QRX_MSG_BUFFER_SIZE];
    va_list args;
    va_start(args, number);
    QRXGetMessageArg(CID_Catalogue(), text, number, args);
    va_end(args);
    fprintf(stderr, "\n   %s\n", text);
}

Walk::Walk(const char* body) : copy(CID_Copy_Group(body)), cursor(copy) {}

Walk::~Walk() { free(copy); }

bool Walk::next(std::string& keyword, std::string& value, int& kind) {
    if (!copy) return false;
    const char *k, *v;
    if (CID_Get_Next_Kwd_In_Group(&cursor, &k, &v, &kind) != CID_OK) return false;
    keyword = k;
    value = kind == CID_KIND_GROUP ? std::string(v, CID_Group_Size(v)) : std::string(v);
    return true;
}
