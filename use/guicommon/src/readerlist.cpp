// The names of the card readers for the reader choice lists.
#include "guicommon/readerlist.h"

#include <cstring>

#include "rdx/sqlcode.h"
#include "usetabls/readers.h"

short zov_fill_reader_names(GkWin list, bool scrOnly, ZovReaderTrace trace, char* lastSerial) {
    rdr_tab1_s row{};
    row.rdr_no[0] = '0';
    long sql = get_rdr_no_GT(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        term_rdr_no_GT();
        return 4;
    }
    if (sql != 0) {
        trace("get_rdr_no_GT", sql);
        term_rdr_no_GT();
        return 8;
    }
    int listed = 0;
    for (; sql == 0; sql = getnext_rdr_no_GT(&row)) {
        if (lastSerial != nullptr) {
            std::memcpy(lastSerial, row.rdr_no, 6);
            lastSerial[6] = '\0';
        }
        if (scrOnly && std::memcmp(row.rdr_type, "SCR", 3) != 0) continue;
        char name[9] = {};
        std::memcpy(name, row.rdr_name, 8);
        for (int i = 7; i >= 0 && (name[i] == ' ' || name[i] == '\0'); --i) name[i] = '\0';
        xvt_list_add(list, 0, name);
        ++listed;
    }
    term_rdr_no_GT();
    if (sql != RDX_SQL_NOT_FOUND) {
        trace("getnext_rdr_no_GT", sql);
        return 8;
    }
    if (listed == 0) return 4;
    gk_list_set_sel(list, 0, true);
    return 0;
}
