// The key record queries of backup and restore on a fresh control database:
// the own KMAs, the counts, the batched deletion with its progress and its
// stop, the exception pairs of masks, and the start of a key exchange.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "keyrec_testing.h"
#include "recorder.h"
#include "usetabls/usetabls.h"

namespace {

// Fixture for the queries: it adds the SQL session, the message recorder and an open log to the
// base class's database, and gives the tests helpers to store rows and count them.
class KeyQueries : public keyrectest::Database {
protected:
    // The base runs first because the later steps use its instance directory and database. fStop
    // is shared by the whole process, so it is cleared here and again in TearDown; otherwise one
    // stopped deletion would stop the next.
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
        bktest::reset();
        fStop = 0;
        fLogSetCtl("msgcatmain");
        fLogOpen((inst.root() + "/run.log").c_str(), bktest::logLine);
    }
    // Teardown runs in reverse: the log and the SQL session end before the base takes away what
    // they use.
    void TearDown() override {
        fLogClose();
        fStop = 0;
        term_use_sql();
        keyrectest::Database::TearDown();
    }

    // Both KMA fields are zeroed before the copy so that no tail of the default record survives a
    // shorter text. strcpy checks no length, so callers must pass texts that fit with their
    // terminator.
    void add(const std::string& own, const std::string& cor, const char* kmaUsr, const char* kmaCor) {
        auth_sxxx r = keyrectest::makeRecord(own.c_str(), cor.c_str());
        std::memset(r.kma_usr, 0, sizeof r.kma_usr);
        std::memset(r.kma_cor, 0, sizeof r.kma_cor);
        std::strcpy(r.kma_usr, kmaUsr);
        std::strcpy(r.kma_cor, kmaCor);
        ASSERT_EQ(storeRow(r), 0) << own << " " << cor;
    }
    // Even numbers go to OTHRFRPP and odd ones to BANKBEBB, so 5 rows split 3 to 2. The running
    // number makes each pair unique and keeps the correspondent at eight characters for up to 100
    // rows.
    void addMany(int n) {
        for (int i = 0; i < n; ++i) {
            char cor[20];
            std::snprintf(cor, sizeof cor, "CO%02dDEFF", i);
            add(i % 2 ? "BANKBEBB" : "OTHRFRPP", cor, i % 2 ? "BANKBEBBXXX" : "OTHRFRPPXXX", "CORRDEFFXXX");
        }
    }
    // Matches any part of a logged line, so callers include the colon and blank after the message
    // number to match it whole.
    bool loggedId(const std::string& id) {
        for (const auto& l : bktest::logged())
            if (l.find(id) != std::string::npos) return true;
        return false;
    }
    int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
};

// StopBackRest from the progress callback, as the Stop button does.
uint32_t stopOnFirstProgress(uint32_t code, uintptr_t data) {
    // The flag is raised inside the callback and the message still goes on to the recorder, which
    // answers as usual.
    if (code == BK_PROGRESS_DELETING) fStop = 1;
    return bktest::respond(code, data);
}

}  // namespace

TEST_F(KeyQueries, KmaListAndCounts) {
    // The odd start value proves that an empty table writes a count of 0. The list then stays null
    // and there is nothing to free.
    uint32_t n = 99;
    char (*list)[9] = nullptr;
    int32_t sql = 1;
    EXPECT_EQ(fGetKMAList(&n, &list, &sql), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list, nullptr);

    addMany(5);
    EXPECT_EQ(fGetKMAList(&n, &list, &sql), 0);
    // Five rows give two entries: the KMAs are cut to eight characters, listed once each and
    // sorted, although OTHRFRPP was stored first. The list is a single block that the caller
    // frees.
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(list[0], "BANKBEBB");
    EXPECT_STREQ(list[1], "OTHRFRPP");
    std::free(list);
    int32_t c = 0;
    EXPECT_EQ(fCountAll("ALL", &c, bktest::respond), 0);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(fCountAll("BANKBEBBXXX", &c, bktest::respond), 0);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(fCountAll("NONEXXXX", &c, bktest::respond), 0);
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(bktest::sent().empty());
}

TEST_F(KeyQueries, DeleteAllReportsEvery41PairsAndLeavesNoRow) {
    addMany(100);
    // Without this check the zero count at the end could pass on a table that never held a row.
    ASSERT_GT(rows("BK_DATA"), 0);
    EXPECT_EQ(fDeleteAll("ALL", bktest::respond), 0);
    // Progress comes after pairs 41 and 82; the next would be at 123, beyond the 100 stored.
    EXPECT_EQ(bktest::codes(), (std::vector<uint32_t>{BK_PROGRESS_DELETING, BK_PROGRESS_DELETING}));
    EXPECT_TRUE(loggedId("TPZ6106I: "));
    EXPECT_TRUE(loggedId("TPZ6107I: "));
    EXPECT_EQ(rows("QRXXAUTK"), 0);
    EXPECT_EQ(rows("BK_DATA"), 0);
}

// Ten rows are five for each KMA. The eight-character name selects rows stored with the longer
// BANKBEBBXXX.
TEST_F(KeyQueries, DeleteOfOneKmaKeepsTheOthers) {
    addMany(10);
    EXPECT_EQ(fDeleteAll("BANKBEBB", bktest::respond), 0);
    EXPECT_EQ(rows("QRXXAUTK"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE BK_USER_SPEC_USR = 'BANKBEBB'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BK_DATA WHERE BK_USER_SPEC_USR = 'BANKBEBB'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM BK_DATA WHERE BK_USER_SPEC_USR = 'OTHRFRPP'"), 0);
}

TEST_F(KeyQueries, AStopFromTheFirstProgressKeepsWhatWasDeleted) {
    addMany(100);
    // A stop is not an error for the caller: the result is 0, and only the log tells it from a
    // full run. The first progress comes after 41 pairs, so 100 - 41 = 59 rows remain.
    EXPECT_EQ(fDeleteAll("ALL", stopOnFirstProgress), 0);
    EXPECT_EQ(rows("QRXXAUTK"), 59);
    EXPECT_TRUE(loggedId("Error TPZ6108: "));
    EXPECT_FALSE(loggedId("TPZ6107I: "));
}

TEST_F(KeyQueries, ExceptionPairsOfMasks) {
    add("ABCDEFGH", "WXYZDEFF", "ABCDEFGHXXX", "WXYZDEF0XXX");
    add("ABCDEFAA", "WXYZDEAA", "ABCDEFGHXXX", "WXYZDEAAXXX");
    add("ABCDZZZZ", "WXYZDEFF", "ABCDEFGHXXX", "WXYZDEFFXXX");
    add("ABCDEFGG", "QQQQDEFF", "OTHRFRPPXXX", "QQQQDEFFXXX");
    tbl_exp_pair_s* first = nullptr;
    // The third row fails the own mask and the fourth has another own KMA, which leaves two. They
    // come back sorted by own address, not in the order stored.
    ASSERT_EQ(fGetExceptions("ABCDEF**", "*", "ABCDEFGHXXX", &first, bktest::respond), 0);
    std::vector<std::string> got;
    // Every node is its own allocation, so the next pointer is read before the node is freed. The
    // loop ends with first at null, ready for the second query.
    while (first) {
        got.push_back(std::string(first->own) + " " + first->cor + " " + first->test);
        tbl_exp_pair_s* next = first->next;
        std::free(first);
        first = next;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ABCDEFAA WXYZDEAA 1", "ABCDEFGH WXYZDEFF 0"}));
    // With open masks only the KMA filters, and its eight-character form finds the three rows
    // stored with ABCDEFGHXXX.
    ASSERT_EQ(fGetExceptions("*", "*", "ABCDEFGH", &first, bktest::respond), 0);
    int n = 0;
    while (first) {
        ++n;
        tbl_exp_pair_s* next = first->next;
        std::free(first);
        first = next;
    }
    EXPECT_EQ(n, 3);
}

TEST_F(KeyQueries, KeyExchangeStartOfTheDefinitions) {
    // Starting from 0 shows that the 5 is written by the call even before a definition row is
    // inserted; the inserted 9 then replaces it.
    int32_t days = 0;
    EXPECT_EQ(fGetBKEStart(&days, bktest::respond), 0);
    EXPECT_EQ(days, 5);
    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSEDEF (BKESTART) VALUES (9);"), 0) << rdx::lastSqlca().sqlerrmc;
    EXPECT_EQ(fGetBKEStart(&days, bktest::respond), 0);
    EXPECT_EQ(days, 9);
}
