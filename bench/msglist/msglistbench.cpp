// msglistbench: what MCAMsgList costs above the statement it runs. One
// running instance of its own (the installation fill, the daemon, queue
// management and the UFM process, which signs the client user on), whose
// message table holds one queue of 50,000 FIN messages and four of 10,000.
// For page sizes 100 and 1000 it times, in the message server clmsgdrv,
// (a) MCAMsgList: the first page, a full walk of the queue by LastPrimKey,
//     and a walk of a search by transaction reference "REF12*" (the
//     function QRXGetTRN in the database);
// (b) the baseline, in this process: the same statement and count through
//     rdx with the same bound values, fetching the same columns, without
//     parse or list building; for the search with SUBSTR(MSGTEXTLG, 1, 150)
//     LIKE in place of the function.
// and prints both and the ratio (a)/(b).
//
//   msglistbench [-n messages of the big queue] [-r repeats of the first page] [--db pg]
//
// The instance lives in a fresh folder of the test support, removed at the
// end. QRX_PATH names the installation (default: the folder above this
// program's).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mcadriver.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using mcatest::Driver;
using mcatest::Step;

struct Options {
    long big = 50000;
    long other = 10000;
    int repeats = 5;
    bool pg = false;
};

const char* const kQueues[] = {"USERIN", "API_IN", "API_OUT", "MT103", "USEROUT"};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "msglistbench: %s\n", why.c_str());
    std::exit(1);
}

std::string finText(long n) {
    char ref[16];
    std::snprintf(ref, sizeof ref, "REF%05ld", n % 100000);
    std::string t = std::string("{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:") + ref +
                    "\r\n:23B:CRED\r\n:32A:261219EUR1000,00\r\n:50K:/12345678\r\nORDERING CUSTOMER\r\nSTREET 1\r\n"
                    ":59:/87654321\r\nBENEFICIARY\r\nROAD 2\r\n:70:INVOICE " +
                    std::to_string(n) + "\r\n:71A:SHA\r\n-}";
    return t;
}

// The rows, written straight into the message table before the system
// starts (queue management would take an hour for them).
std::string fill(const Options& o) {
    rdx::Connection db;
    if (rdx::Connection::open("QRXQMSGC", &db) != 0) return "no message database";
    if (db.beginWrite() != 0) return "no write unit";
    rdx::Statement put(db, "INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, MSGNETW, MSGTRUID, MSGPRT, MSGTEXTLG, CRC_QUEUE, "
                           "CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT, QUEUEENTRY) "
                           "VALUES (?, ?, 2, 'clerk1', ?, ?, 0, 0, 0, 0, 0, 0, ?)");
    long n = 0;
    for (const char* queue : kQueues) {
        const long count = std::string(queue) == "USERIN" ? o.big : o.other;
        for (long i = 0; i < count; ++i, ++n) {
            char key[64];
            std::snprintf(key, sizeof key, "BNCH%012ld2026-12-19-12.00.00.%06ld", n, n % 1000000);
            put.bindVarchar(1, key).bindVarchar(2, queue).bindInt32(3, static_cast<int32_t>(n % 3 == 0));
            put.bindBlob(4, finText(n)).bindVarchar(5, key + 16);
            if (put.execute() != 0) return std::string("insert: ") + rdx::lastSqlca().sqlerrmc;
        }
    }
    if (db.commit() != 0) return "commit";
    db.close();
    return "";
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One page through rdx as MCAMsgList runs it: the rows' columns, then the
// count when the page is full. The last key of the page into last.
long basePage(rdx::Connection& db, const std::string& keyCondition, const std::string& keyValue, long page,
              std::string* last) {
    std::string condition = "(MSGQUEUE = ?)";
    if (!keyCondition.empty()) condition += " AND " + keyCondition;
    condition += " AND PRIM_KEY > ?";
    rdx::Statement st(db, "SELECT PRIM_KEY, MSGTRUID, MSGTEXTLG, QUEUEENTRY, MSGACK, MSGPRT, MSGNETW, MSGOK, SPEC_KEY1, "
                          "SPEC_KEY2, MSGQUEUE, MSGTXT4 FROM ZIBOL2.QRXQTAB1 WHERE " +
                              condition + " ORDER BY PRIM_KEY ASC");
    int k = 1;
    st.bindVarchar(k++, "USERIN");
    if (!keyCondition.empty()) st.bindVarchar(k++, keyValue);
    st.bindVarchar(k++, *last);
    if (st.open() != 0) die(std::string("baseline: ") + rdx::lastSqlca().sqlerrmc);
    long n = 0;
    std::string text, blob;
    int32_t number = 0;
    int16_t null = 0;
    while (n < std::max(page, 1L) && st.fetch() == 0) {
        for (int c : {1, 2, 4, 5, 8, 9, 10, 11, 12}) st.columnText(c, &text, &null);
        st.columnBlob(3, &blob, &null);
        st.column(6, &number, &null);
        st.column(7, &number, &null);
        st.columnText(1, last, &null);
        ++n;
    }
    st.close();
    if (n >= page) {
        rdx::Statement count(db, "SELECT COUNT(*) FROM ZIBOL2.QRXQTAB1 WHERE " + condition);
        k = 1;
        count.bindVarchar(k++, "USERIN");
        if (!keyCondition.empty()) count.bindVarchar(k++, keyValue);
        count.bindVarchar(k++, *last);
        int64_t total = 0;
        if (count.selectRow() != 0 || count.column(1, &total) != 0) die("baseline count");
    }
    db.rollback();
    return n;
}

struct Figures {
    double list = 0, base = 0;
    long rows = 0, baseRows = 0;
};

// A walk over all pages; with first, the first page only (best of repeats).
Figures walk(Driver& d, rdx::Connection& db, long page, bool search, bool first, int repeats) {
    Figures f;
    const std::string keyCondition = search ? "SUBSTR(MSGTEXTLG, 1, 150) LIKE ?" : "";
    const std::string keyValue = "%\r\n:20:REF12%";
    d.step("key clear");
    if (search) d.step("key 2 = REF12*");
    const int runs = first ? repeats : 1;
    f.list = f.base = 1e9;
    for (int r = 0; r < runs; ++r) {
        double list = 0, base = 0;
        long rows = 0, baseRows = 0;
        std::string last;
        for (;;) {
            Step s = d.step("msglist USERIN 1 0 \"" + last + "\" " + std::to_string(page) + " quiet", std::chrono::minutes(5));
            if (s.rc != 0) die("MCAMsgList: " + s.line);
            list += std::atof(s["us"].c_str()) / 1e6;
            const long n = std::atol(s["n"].c_str());
            rows += n;
            if (n == 0 || first) break;
            last = s["lastkey"];
        }
        last.clear();
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const long n = basePage(db, keyCondition, keyValue, page, &last);
            base += seconds(std::chrono::steady_clock::now() - start);
            baseRows += n;
            if (n == 0 || first) break;
        }
        f.list = std::min(f.list, list);
        f.base = std::min(f.base, base);
        f.rows = rows;
        f.baseRows = baseRows;
    }
    if (f.rows != f.baseRows) die("the list gave " + std::to_string(f.rows) + " rows, the baseline " +
                                  std::to_string(f.baseRows));
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: msglistbench [-n messages] [-r repeats] [--db pg]\n"
                        "  times MCAMsgList against the same statement run through rdx directly\n");
            return 0;
        } else if (a == "-n" && i + 1 < argc) {
            o.big = std::atol(argv[++i]);
            o.other = std::max(1L, o.big / 5);
        } else if (a == "-r" && i + 1 < argc) {
            o.repeats = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--db" && i + 1 < argc && std::string(argv[i + 1]) == "pg") {
            o.pg = true;
            ++i;
        } else {
            std::fprintf(stderr, "msglistbench: unknown option %s\nusage: msglistbench [-n messages] [-r repeats] "
                                 "[--db pg]\n", a.c_str());
            return 1;
        }
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    if (!std::getenv("QRX_PATH")) setenv("QRX_PATH", self.parent_path().c_str(), 1);
    if (!std::getenv("ZIBOL_TEST_BIN")) setenv("ZIBOL_TEST_BIN", (self.parent_path() / "tests").c_str(), 1);
    if (o.pg) setenv("ZIBOL_TEST_DB", "pg", 1);
    if (!zibol::test::wrappersInstalled()) die("nss_wrapper or pam_wrapper is missing");

    auto inst = std::make_unique<zibol::test::Instance>();
    auto running = std::make_unique<zibol::test::RunningInstance>(*inst);
    zibol::test::TestAccounts accounts(inst->root(), "Zb-Pw123",
                                       std::vector<zibol::test::TestAccount>{{"clerk1", "Ck1-Pw12", "Clerk One"}});
    zibol::test::RunningOptions ro;
    ro.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
    accounts.useFor(ro);
    ro.afterFill = [&] {
        userfix::ControlDb c;
        if (rdx::Connection::open("QRXCNTRL", &c.db) != 0) return std::string("no control database");
        userfix::User clerk1{.id = "clerk1", .lt = "BANKBEBBAXXX", .rights = {2501}};
        for (const char* q : kQueues) clerk1.queues.push_back({2501, q});
        clerk1.password = "Ck1-Pw12";
        c.add(clerk1);
        c.close();
        const auto start = std::chrono::steady_clock::now();
        std::string why = fill(o);
        std::printf("filled %ld + 4 x %ld messages in %.1f s\n", o.big, o.other,
                    seconds(std::chrono::steady_clock::now() - start));
        return why;
    };
    if (std::string why = running->start(ro); !why.empty()) die("the instance did not start: " + why);

    int rc = 0;
    {
        Driver d(accounts.programEnv());
        if (!d.ready() || !d.serve() || d.rc("signon clerk1 Ck1-Pw12 \"\"") != 0) die("the message server did not sign on");
        rdx::Connection db;
        if (rdx::Connection::open("QRXQMSGC", &db) != 0) die("no message database");
        std::printf("%-6s %-22s %8s %12s %12s %8s\n", "page", "call", "rows", "MCAMsgList s", "baseline s", "ratio");
        for (long page : {100L, 1000L}) {
            const struct {
                const char* name;
                bool search, first;
            } runs[] = {{"first page", false, true}, {"walk by LastPrimKey", false, false},
                        {"TRN search REF12*", true, false}};
            for (const auto& r : runs) {
                const Figures f = walk(d, db, page, r.search, r.first, o.repeats);
                std::printf("%-6ld %-22s %8ld %12.4f %12.4f %8.2f\n", page, r.name, f.rows, f.list, f.base,
                            f.base > 0 ? f.list / f.base : 0.0);
                std::fflush(stdout);
            }
        }
        db.close();
    }
    running->stop(true);
    return rc;
}
