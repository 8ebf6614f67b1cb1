// When the chip card functions end their unit of work: after a change, a read
// that commits or a cursor close, another process writes the same table at
// once; the reads that do not commit leave the caller's own change open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "icc_fixture.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/child.h"

namespace {

using namespace std::chrono_literals;

class Commits : public icctest::Tables {
protected:
    // The peer's write to the table: its SQL code (-911 when it would wait).
    std::string peerWrites(zibol::test::Child& peer, const std::string& table) {
        const std::string tag = "w" + std::to_string(++asked_);
        peer.send(tag + " write " + table);
        if (!peer.waitForOutput(tag + "=", 20s)) return "<no answer>";
        std::string out = peer.output();
        std::size_t at = out.rfind(tag + "=") + tag.size() + 1;
        return out.substr(at, out.find('\n', at) - at);
    }

    // A change of the caller's own on the process's connection, not committed.
    void changeOwnRow() {
        rdx::Statement mine("INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) "
                            "VALUES ('09', 'MINEBEBB', 'MINE', ?, 'DENIED', 'DENIED')");
        ASSERT_EQ(mine.bindVarchar(1, std::string(1, static_cast<char>('A' + changes_++))).execute(), 0);
    }

    // The caller's rows as another connection sees them, and as the caller does.
    long ownRows() { return count("SELECT COUNT(*) FROM QRXICCLTACC WHERE CARDNO = 'MINE'"); }
    long ownRowsSeenByCaller() {
        rdx::Statement st("SELECT COUNT(*) FROM QRXICCLTACC WHERE CARDNO = 'MINE'");
        int32_t n = -1;
        if (st.selectRow() != 0 || st.column(1, &n) != 0) return -1;
        return n;
    }

    int asked_ = 0;
    int changes_ = 0;
};

}  // namespace

TEST_F(Commits, AnotherProcessWritesRightAfterAChangeAReadAndAClose) {
    zibol::test::Child peer(zibol::test::helperPath("iccpeer"), {"iccpeer"});
    ASSERT_TRUE(peer.started());
    const std::string number = cardNumber("01", 1);

    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    EXPECT_EQ(peerWrites(peer, "QRXICCCARD"), "0");
    EXPECT_EQ(addCard("BANKBEBB", number, "USER"), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(peerWrites(peer, "QRXICCCARD"), "0");

    changeOwnRow();
    READCARDRECORD r{};
    std::strcpy(r.card_number, number.c_str());
    ASSERT_EQ(read_card(&r), 0);
    EXPECT_EQ(peerWrites(peer, "QRXICCLTACC"), "0");

    changeOwnRow();
    char card[20];
    std::strcpy(card, number.c_str());
    ASSERT_EQ(open_lt_access_cursor(card), 0);
    EXPECT_EQ(close_lt_access_cursor(), 0);
    EXPECT_EQ(peerWrites(peer, "QRXICCLTACC"), "0");

    // Before any of them, the caller's open change does hold the table.
    changeOwnRow();
    EXPECT_EQ(peerWrites(peer, "QRXICCLTACC"), std::to_string(RDX_SQL_DEADLOCK_OR_TIMEOUT));
    rdx::current().rollback();

    peer.send("q quit");
    EXPECT_TRUE(peer.wait(20s));
}

TEST_F(Commits, SearchAndFetchLeaveTheCallersChangeOpen) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", number, "A", "AUTHORIZED", "DENIED"), 0);
    char card[20];
    std::strcpy(card, number.c_str());

    changeOwnRow();
    EXPECT_EQ(search_card(card), 0);
    ASSERT_EQ(open_lt_access_cursor(card), 0);
    LTACCESSRECORD r{};
    EXPECT_EQ(fetch_lt_access_record(&r), 0);
    short n = 0;
    EXPECT_EQ(get_lt_access_count(card, &n), 0);
    EXPECT_TRUE(rdx::current().inWriteUnit());
    EXPECT_EQ(ownRowsSeenByCaller(), 1);
    EXPECT_EQ(ownRows(), 0);  // not committed: other connections do not see it
    rdx::current().rollback();
    EXPECT_EQ(ownRowsSeenByCaller(), 0);
    EXPECT_EQ(ownRows(), 0);
    EXPECT_EQ(close_lt_access_cursor(), 0);

    // The same change, then a close: committed.
    changeOwnRow();
    ASSERT_EQ(open_lt_access_cursor(card), 0);
    EXPECT_EQ(close_lt_access_cursor(), 0);
    rdx::current().rollback();
    EXPECT_EQ(ownRows(), 1);
}
