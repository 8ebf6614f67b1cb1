// The LT and queue table of background authentication, built at start-up
// from the SWIFT logical terminals of the control tables (batch.h).
#include <cstdlib>
#include <cstring>

#include "batch.h"
#include "ctltabls/btrecords.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "usereqs/dates.h"
#include "usetabls/usetabls.h"

namespace usebtch {

namespace {

LtTable table;

// Ends the start-up with code, the attachment released first.
[[noreturn]] void endWith(int code) {
    term_use_sql();
    if (batch().attached) detach();
    QRXDSignoff();
    std::exit(code);
}

// Unlike a queue name, the text may fill the whole field; it then has no terminator.
void setName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

const LtTable& ltTable() { return table; }

// Each terminal whose flag is 1 gives a pair of entries, type 0 and then type 2; any other gives
// one of type 1. Flags 1, 0, 1 lead to the types 0, 2, 1, 0, 2 and the end mark 3, with built at
// 5. A count of zero or less leaves the table without entries, and round() then skips the
// background passes.
void buildLtTable() {
    table = LtTable{};
    table.count = tpz_get_auth_lt("TPZ_AUTH_BACKGROUND", &table.names[0][0]);
    if (table.count <= 0) return;

    BTProductRec swift{};
    RCODES rc{};
    char key[33] = {};
    std::memcpy(key, BT_PURPOSE_SMSGPROC, std::strlen(BT_PURPOSE_SMSGPROC));
    if (uint16_t r = BTAccess(1, &swift, 2, key, &rc); r != 0) endWith(r);
    BTProductRec link{};
    std::memset(key, 0, sizeof key);
    std::memcpy(key, BT_PURPOSE_SLINK, std::strlen(BT_PURPOSE_SLINK));
    if (uint16_t r = BTAccess(1, &link, 2, key, &rc); r != 0) endWith(r);

    int n = 0;
    // Points into the static table, so it stays valid from one turn to the next. A type 1 entry
    // ahead of any pair gets an empty name2.
    const char* lastLt = "";
    for (int i = 0; i < 16 && n < 32; ++i) {
        char tid[13] = {};
        std::memcpy(tid, swift.area.swift.tid[i], 12);
        // The first empty or blank terminal ends the list; places behind it are not looked at.
        if (tid[0] == '\0' || tid[0] == ' ') break;
        if (swift.area.swift.tidFlag[i] != 1) {
            ltinit_s& e = table.entries[n++];
            e.type = 1;
            setName(e.lt, sizeof e.lt, tid);
            setName(e.name2, sizeof e.name2, lastLt);
            if (n >= 31) break;
            continue;
        }
        bstr_tidq list{};
        if (uint16_t r = BTGetTidQList(tid, &list, &rc); r != 0) endWith(r);
        // The placeholder is turned into zeros so that the tests of the first byte below take it
        // as empty.
        for (auto& q : list.queue)
            if (std::strncmp(q, "--None", 6) == 0) std::memset(q, 0, sizeof q);
        const bool send = list.queue[6][0] || list.queue[7][0] || list.queue[8][0] || list.queue[9][0];
        if (list.queue[10][0] == '\0' || !send) endWith(8);
        // A pair is entered whole or not at all: with 30 entries taken, 30 + 2 exceeds 31 and the
        // loop ends.
        if (n + 2 > 31) break;
        ltinit_s& lt = table.entries[n++];
        lt.type = 0;
        setName(lt.lt, sizeof lt.lt, tid);
        // Places 0 and 4 both receive list queue 7. The second entry follows the same pattern six
        // places lower, with queue 1 used twice.
        const int ltQueues[6] = {7, 6, 8, 9, 7, 10};
        for (int k = 0; k < 6; ++k) std::memcpy(lt.queues[k], list.queue[ltQueues[k]], 8);
        lastLt = lt.lt;
        ltinit_s& ap = table.entries[n++];
        ap.type = 2;
        setName(ap.lt, sizeof ap.lt, tid);
        setName(ap.name2, sizeof ap.name2, tid);
        ap.appl[0] = 'F';
        const int apQueues[6] = {1, 0, 2, 3, 1, 4};
        for (int k = 0; k < 6; ++k) std::memcpy(ap.queues[k], list.queue[apQueues[k]], 8);
    }
    if (n < 31) table.entries[n].type = 3;
    table.built = n;
}

}  // namespace usebtch
