// Reading end to end: by key and by position, with and without lock, and the
// location of a message.
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "apirun.h"

namespace {

using apirun::Api;
using apirun::ApiTest;
using qmgtrun::field;

// Takes the value key only; a test that needs the rc of the same answer asks for it separately.
std::string value(const std::string& answer) { return field(" " + answer, "value"); }

// The one program here is never attached. Since 5 is what it answers to a well-formed call, the
// other codes come from checks that ran before the session was looked at.
TEST(ApiKeys, KeyTypeKeyLengthLockAndQueueAreCheckedBeforeTheAttach) {
    Api a;
    struct Case {
        const char* command;
        const char* rc;
    };
    // Starting from keyread API_IN 0 123456 0, which gets 5, key type 2 turns the answer into 108,
    // the seven digits 1234567 into 103, lock 2 into 107 and the nine-letter queue name ABCDEFGHI
    // into 101.
    for (const Case& c : {Case{"keyread API_IN 2 123456 0", "108"}, Case{"keyread API_IN 1 rep:A:17 0", "103"},
                          Case{"keyread API_IN 0 1234567 0", "103"}, Case{"keyread API_IN 0 = 0", "103"},
                          Case{"keyread API_IN 0 123456 2", "107"}, Case{"keyread - 0 123456 0", "101"},
                          Case{"keyread ABCDEFGHI 0 123456 0", "101"}, Case{"keyread API_IN 0 123456 0", "5"},
                          Case{"first API_IN 2", "107"}, Case{"first - 0", "101"}, Case{"next API_IN 0", "5"},
                          Case{"whereis 2 123456", "108"}, Case{"whereis 1 rep:A:17", "103"},
                          Case{"whereis 1 ABCDEFGH12345678", "5"}, Case{"keynext 0", "5"}})
        EXPECT_EQ(a.rc(c.command), c.rc) << c.command;
}

TEST_F(ApiTest, KeyReadChecksTheQueueListThenTheKeyFormAndReadsByKey) {
    const std::string mrn = put("API_IN", "isn_message", "123456");
    Api* a = attached("KEYS");
    struct Case {
        std::string command;
        const char* rc;
    };
    // The cases run in this order in one session. USERIN with a key of only 15 characters gives
    // 102, not 104, so the queue list is checked before the key form. The two 16-character keys
    // fail on the ! and on the last X. 654321 is well formed and gives 302 because no message has
    // it; keynext gives 103 because no keyread has succeeded yet.
    const Case cases[] = {
        {"keyread USERIN 0 123456 0", "102"},          {"keyread USERIN 1 ABCDEFGH1234567 0", "102"},
        {"keyread API_IN 1 ABCDEFGH1234567 0", "104"}, {"keyread API_IN 1 ABCDEFG!12345678 0", "104"},
        {"keyread API_IN 1 ABCDEFGH1234567X 0", "104"}, {"keyread API_IN 0 12345 0", "105"},
        {"keyread API_IN 0 12345a 0", "105"},          {"keynext 0", "103"},
        {"keyread API_IN 0 654321 0", "302"},
    };
    for (const Case& c : cases) EXPECT_EQ(a->rc(c.command), c.rc) << c.command;

    std::string byIsn = a->run("keyread API_IN 0 123456 0");
    EXPECT_EQ(field(" " + byIsn, "rc"), "0") << byIsn;
    EXPECT_EQ(field(" " + byIsn, "len"), "11");
    EXPECT_EQ(value(a->run("text")), "isn_message");
    EXPECT_EQ(value(a->run("rtext 0")), mrn);
    EXPECT_EQ(value(a->run("rtext 1")), "123456");
    EXPECT_EQ(a->rc("keynext 0"), "302") << "one message of the key";
    EXPECT_EQ(a->rc("keyread API_IN 1 " + mrn + " 0"), "0");
    EXPECT_EQ(value(a->run("rtext 0")), mrn);
}

TEST_F(ApiTest, AMessageHeldByAnotherRequesterIsNotGotWithLock) {
    const std::string mrn = put("API_OUT", "held message");
    std::string held = lockOldest("API_OUT");
    ASSERT_EQ(field(held, "rc"), "0") << held;
    Api* a = attached("SECOND");
    EXPECT_EQ(a->rc("keyread API_OUT 1 " + mrn + " 1"), "204");
    EXPECT_EQ(a->rc("keyread API_OUT 1 " + mrn + " 0"), "204") << "queue management answers 116 also to a read";
}

TEST_F(ApiTest, PositionsReadOldestNewestAndOnUntilTheEndWhichKeepsTheCurrentText) {
    put("TP2_SND", "oldest");
    put("TP2_SND", "middle");
    put("TP2_SND", "newest");
    Api* a = attached("WALKER");
    EXPECT_EQ(a->rc("last TP2_SND 0"), "0");
    EXPECT_EQ(value(a->run("text")), "newest");
    EXPECT_EQ(a->rc("prev TP2_SND 0"), "0");
    EXPECT_EQ(value(a->run("text")), "middle");
    EXPECT_EQ(a->rc("first TP2_SND 0"), "0");
    EXPECT_EQ(value(a->run("text")), "oldest");
    EXPECT_EQ(a->rc("next TP2_SND 0"), "0");
    EXPECT_EQ(a->rc("next TP2_SND 0"), "0");
    EXPECT_EQ(value(a->run("text")), "newest");
    // Taken before the read that fails, to show afterwards that both the text and the reference
    // are still those of the newest message.
    const std::string mrn = value(a->run("rtext 0"));
    EXPECT_EQ(a->rc("next TP2_SND 0"), "302");
    EXPECT_EQ(value(a->run("text")), "newest");
    EXPECT_EQ(value(a->run("rtext 0")), mrn) << "a failed read keeps the current message";
}

TEST_F(ApiTest, FirstEntryWithLockMarksTheOldestMessageInUseForThisRequester) {
    put("API_IN", "oldest");
    put("API_IN", "newer");
    Api* a = attached("LOCKING");
    ASSERT_EQ(a->rc("first API_IN 1"), "0");
    EXPECT_EQ(value(a->run("text")), "oldest");
    std::string s = queue->request("T1", QMGT_STATUS, {{"queues", "API_IN"}});
    EXPECT_EQ(field(s, "count"), "2") << s;
    EXPECT_EQ(field(s, "inuse"), "1") << s;
    EXPECT_EQ(a->rc("first API_IN 0"), "204") << "the locked message is pending";
}

TEST_F(ApiTest, WhereIsMapsPurposeAndGroupAndLeavesTheCurrentMessage) {
    const std::string api = put("API_IN", "api group");
    const std::string user = put("USERIN", "user group");
    const std::string telex = put("TLSEND", "telex link");
    Api* a = attached("FINDER");
    ASSERT_EQ(a->rc("keyread API_IN 1 " + api + " 0"), "0");
    // Four reads joined into one string, so a single comparison at the end shows whether the
    // lookups, the failing ones included, changed one of them.
    const std::string before = a->run("rtext 10") + a->run("rtext 0") + a->run("rnum 2") + a->run("text");

    EXPECT_EQ(a->run("whereis 1 " + api), "whereis rc=0 loc=406");
    EXPECT_EQ(a->run("whereis 1 " + user), "whereis rc=0 loc=401");
    EXPECT_EQ(a->rc("whereis 1 " + telex), "2");
    EXPECT_NE(apiTrace().find("unknown purpose group in Telex Link"), std::string::npos) << apiTrace();
    // Eight letters and eight digits pass the form check and end in 302, not found; with one digit
    // less the same key gives 104.
    EXPECT_EQ(a->rc("whereis 1 ZZZZZZZZ00000000"), "302");
    EXPECT_EQ(a->rc("whereis 1 ZZZZZZZZ0000000"), "104");

    EXPECT_EQ(a->run("rtext 10") + a->run("rtext 0") + a->run("rnum 2") + a->run("text"), before);
    // After a keyread that succeeded, keynext gives 302 when the key has no further message. The
    // 103 here is the answer for no key read at all, so after a whereis the caller must start
    // again with keyread.
    EXPECT_EQ(a->rc("keynext 0"), "103") << "the location ends the key read";
}

TEST_F(ApiTest, AMessageRowChangedOutsideTheSystemIsReportedAsCorrupted) {
    const std::string mrn = put("API_IN", "to be changed");
    // Either database is changed directly, past queue management. Only MSGTRUID is written, so the
    // check values stored with the row no longer match it.
    if (auto* pg = zibol::test::PgCluster::current()) {
        std::string out;
        ASSERT_TRUE(pg->psql("QRXQMSGC", "UPDATE QRXQTAB1 SET MSGTRUID = 'OPER9'", &out)) << out;
    } else {
        const std::string db =
            std::string(std::getenv("RDX_HOME")) + "/" + std::getenv("RDXINSTANCE") + "/QRXQMSGC.sqlite";
        sqlite3* h = nullptr;
        // Without the create flag a wrong path fails here instead of giving a new, empty database.
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The instance is running and may hold the database; the update then waits up to 10
        // seconds instead of failing at once as busy.
        sqlite3_busy_timeout(h, 10000);
        EXPECT_EQ(sqlite3_exec(h, "UPDATE QRXQTAB1 SET MSGTRUID = 'OPER9'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
    }

    Api* a = attached("CHECKER");
    EXPECT_EQ(a->rc("keyread API_IN 1 " + mrn + " 0"), "2");
    EXPECT_EQ(a->rc("rtext 0"), "203") << "no message became current";
    // The record names the function, the component and its two markers.
    const std::string diag = running.diagnosis();
    const std::string text = "QRX3750 CRC error; Msg " + mrn + " is corrupted";
    // The 2 does not tell the caller which message is affected; the diagnosis record does, on an
    // indented second line after a CRLF.
    EXPECT_NE(diag.find("QRXKeyRead                API   I.\r\n        " + text), std::string::npos) << diag;
}

}  // namespace
