// icccardsbench: the card list of iccardui filled into a headless list
// control (its set reads and formatting included) against the bare count and
// walk over the same card rows, on a fresh control database.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "benchproc.h"
#include "benchrun.h"
#include "guikit/guikit.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"
#include "tpzcaicc.h"
#include "usetabls/usetabls.h"


namespace {

// These globals carry the figures between functions that cannot pass them on: main sets gCards
// from -n, baseline and the task procedure store their times and the line count, read_set adds up
// its calls, and main prints and checks them all once gk_app_create has returned.
long gCards = 5000;
long gSetReads = 0;
double gSetReadTime = 0;
double gBaseline = 0, gFill = 0;
int gListed = 0;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "icccardsbench: %s\n", what);
    std::exit(1);
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Destinations of 50 sets of 10 cards each.
void fill(rdx::Connection& c) {
    if (c.beginWrite() != 0) die("cannot begin the fill");
    // Rounds up, so a remainder gets a set of its own: 25 cards make 3 sets, the last with 5
    // cards. main repeats this formula for its check of the set reads.
    const long sets = (gCards + 9) / 10;
    long card = 0;
    for (long s = 0; s < sets; ++s) {
        char dest[16], set[8], stamp[40];
        const long bank = (s / 50) % 10000;  // at most 60 for the 30000 cards the options allow
        std::snprintf(dest, sizeof dest, "BANK%04ld", bank);
        // Set ids start again at "00" for each destination, so only SETID and DEST together name a
        // set: s = 123 gives set "23" of "BANK0002".
        std::snprintf(set, sizeof set, "%02ld", s % 50);
        std::snprintf(stamp, sizeof stamp, "2024-01-02-10.00.00.%06ld", s);
        rdx::Statement st(c, "INSERT INTO QRXICCSET (SETID, STATUS, DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, CARDSKIND1, "
                             "LASTCHANGE) VALUES (?, 'CURRENT        ', ?, '01-02-24', '1', '0', '9', ?)");
        st.bindChar(1, set, 2).bindChar(2, dest, 8).bindChar(3, stamp, 26);
        if (st.execute() != 0) die("cannot add a set");
        // card runs on across the sets and ends the last one early when gCards is not a multiple
        // of 10.
        for (int k = 0; k < 10 && card < gCards; ++k, ++card) {
            char number[32], last[40];
            // Must come to exactly the 19 characters bound below: card 7 of set "23" at bank 2 is
            // "893201 00002 2307 0".
            std::snprintf(number, sizeof number, "893201 %05ld %s%02d 0", bank, set, k);
            std::snprintf(last, sizeof last, "2024-01-02-11.00.00.%06ld", card % 1000000);
            rdx::Statement cs(c, "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, CARDSTATE, HOLDER, LASTCHANGE) "
                                 "VALUES (?, ?, ?, ?, 'IN_USE', 'CARD HOLDER', ?)");
            cs.bindChar(1, number, 19).bindChar(2, set, 2).bindChar(3, dest, 8).bindChar(4, k == 0 ? "USOF" : "USER", 4)
                .bindChar(5, last, 26);
            if (cs.execute() != 0) die("cannot add a card");
        }
    }
    if (c.commit() != 0) die("cannot commit the fill");
}

void baseline() {
    const auto t = std::chrono::steady_clock::now();
    // A short holds the count because main refuses more than 30000 cards.
    short total = 0;
    if (get_icc_total_card_count(&total) != 0 || open_icc_total_card_cursor() != 0) die("cannot walk the cards");
    long rows = 0;
    for (;;) {
        // Each buffer that receives a value bound in fill has one byte more than that value, for
        // the terminating null.
        char set[3], dest[9], number[20], kind[5], holder[31], state[16], last[27];
        const long sql = fetch_icc_total_card_record(set, dest, number, kind, holder, state, last);
        // 100 is the SQL code for no further row, the normal end of the walk.
        if (sql == 100) break;
        if (sql != 0) die("cannot fetch a card");
        ++rows;
    }
    close_icc_total_card_cursor();
    gBaseline = seconds(t);
    if (rows != gCards) die("the walk found another number of cards");
}

long window(GkWin win, GkEvent* ev) {
    (void)win;
    (void)ev;
    return 0;
}

// Does the whole measurement inside the create event, since the list needs a running application
// and a window.
long task(GkWin, GkEvent* ev) {
    if (ev->type != GK_E_CREATE) return 0;
    GkWin win = gk_win_create_res(101, gk_task_win(), window, 0);
    if (win == 0) die("cannot make window 101");
    // Set reads made before the timed fill must not count, or the check for one read per set would
    // fail.
    gSetReads = 0;
    const auto t = std::chrono::steady_clock::now();
    if (FnFillLB(win) != 0) die("the list fill failed");
    gFill = seconds(t);
    // Counted after the clock has stopped, so that gFill covers FnFillLB alone.
    gListed = gk_list_count(gk_win_get_ctl(win, 1));
    gk_app_destroy();
    return 0;
}

}  // namespace

// Counts the set reads of the list fill.
extern "C" long read_set(READSETRECORD* record) {
    using Real = long (*)(READSETRECORD*);
    // RTLD_NEXT finds the next definition of read_set after this one; a plain call by name would
    // come back here without end. The lookup is done once, before the timing starts.
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read_set"));
    ++gSetReads;
    const auto t = std::chrono::steady_clock::now();
    const long sql = real(record);
    gSetReadTime += seconds(t);
    return sql;
}

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: icccardsbench [-n cards]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            gCards = std::strtol(argv[++i], &end, 10);
            // A rest such as the "x" of "50x" is refused, while an empty value gives 0 and fails
            // the range.
            if (*end != '\0' || gCards < 10 || gCards > 30000) benchproc::refuseArguments(kUsage, "-n takes 10 to 30000 cards");
        } else {
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        }
    }
    setenv("QRX_PATH", benchproc::installation().c_str(), 1);
    // Lets Qt run without a display; it has to be set before the application is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    zibol::test::Instance inst;
    benchproc::removeRunFolderAtEnd(inst.root());
    rdx::Connection direct;
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &direct) != 0 ||
        direct.runScriptFile(benchproc::installation() + "/samples/schema/qrxcntrl.sql") != 0)
        die("cannot make the control database");
    fill(direct);
    direct.close();
    if (init_use_sql() != 0) die("cannot connect the ZOV tables");
    baseline();
    GkAppConfig config;
    config.baseName = "icccardsbench";
    config.appName = config.taskTitle = "icccardsbench";
    config.resources = gk_program_resources;
    char* args[] = {argv[0], nullptr};
    gk_app_create(1, args, &config, task, 0);
    const long sets = (gCards + 9) / 10;
    std::printf("cards %ld, sets %ld\n", gCards, sets);
    std::printf("(a) count and walk            %8.3f s\n", gBaseline);
    std::printf("(b) FnFillLB into the list    %8.3f s   %d lines, %ld set reads (%.3f s of them)\n", gFill, gListed,
                gSetReads, gSetReadTime);
    // Below 1 the list fill is the slower: 0.02 s against 0.10 s prints 0.20.
    std::printf("(a)/(b) %.2f\n", gFill > 0 ? gBaseline / gFill : 0.0);
    if (gListed != gCards) die("the list holds another number of lines");
    // With 5000 cards this expects 500 reads; a read for each card would give 5000 and end the run
    // with status 1, after the figures are printed.
    if (gSetReads != sets) die("the set reads are not one per set");
    return 0;
}
