// Small services beside the segments: a catalogue text without inserts and the
// log level of the system data table.
#include "ctltabls/ctltabls.h"
#include "usereqs/catalog.h"
#include "usereqs/segments.h"

int get_msg(int number, char* buffer) {
    get_msg9(number, nullptr, 0, buffer);
    return 0;
}

int loglevel() {
    BTSysData sysdata{};
    RCODES rc{};
    if (BTAccess(2, &sysdata, 0, nullptr, &rc) != 0) return 4;
    return sysdata.logLevel;
}
