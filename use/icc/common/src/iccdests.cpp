// The destination choice of the chip card dialogs, filled from the
// destination table.
#include "icccommon/iccdests.h"

#include <cstdio>

#include "rdx/sqlcode.h"
#include "usetabls/readers.h"

long iccFillDestinations(GkWin combo) {
    dest_tab1_s row{};
    row.dest[0] = '0';
    long sql = get_dest_GT(&row);
    const long first = sql;
    for (; sql == 0; sql = getnext_dest_GT(&row)) {
        char dest[9];
        std::snprintf(dest, sizeof dest, "%.8s", row.dest);
        xvt_list_add(combo, -1, dest);
    }
    term_dest_GT();
    if (first == RDX_SQL_NOT_FOUND) return 100;
    return sql == RDX_SQL_NOT_FOUND ? 0 : sql;
}
