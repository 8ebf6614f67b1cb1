// Two processes read the same key record and both change it: the rewrite that
// comes second finds the row changed and changes nothing, through the keyed
// record store and through the ZOV tables library alike.
#include <gtest/gtest.h>

#include <chrono>

#include "rdx/sqlcode.h"
#include "store_fixture.h"
#include "testsupport/child.h"
#include "usetabls/bkeys.h"
#include "usetabls/usetabls.h"

namespace {

using namespace std::chrono_literals;

// Sends "TAG COMMAND ARGS" to the peer and gives its answer "RESULT/VSQLERR".
std::string ask(zibol::test::Child& peer, const std::string& tag, const std::string& command) {
    peer.send(tag + " " + command);
    if (!peer.waitForOutput(tag + "=", 20s)) return "<no answer>";
    std::string out = peer.output();
    std::size_t at = out.rfind(tag + "=") + tag.size() + 1;
    return out.substr(at, out.find('\n', at) - at);
}

class Processes : public Store {};

}  // namespace

TEST_F(Processes, SecondRewriteOfTheSameRecordFindsItChanged) {
    ASSERT_EQ(storeRow(keyrectest::makeRecord("BANKBEBB", "CORRDEFF")), 0);
    zibol::test::Child peer(zibol::test::helperPath("autkpeer"), {"autkpeer"});
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(ask(peer, "o", "open"), "0/0");

    // Through the keyed record store.
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    auth_sxxx mine = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(read(mine, 1, DBM_EQUAL), 0);
    ASSERT_EQ(ask(peer, "r1", "read BANKBEBB CORRDEFF"), "0/0");
    mine.own_counter = 50;
    keyrectest::setSlot(&mine.snd_keys[1], 1, "240101", "250101", 1);
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, bytes(mine), 1, 1), 0);
    EXPECT_EQ(ask(peer, "p1", "put"), "25/100");
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 50);
    EXPECT_EQ(slotRows("BANKBEBB").size(), 2u);

    // Through the ZOV tables library.
    ASSERT_EQ(init_use_sql(), 0);
    auth_sxxx upd = key("BANKBEBB", "CORRDEFF");
    ASSERT_EQ(get_upd_autk(&upd), 0);
    ASSERT_EQ(ask(peer, "g2", "getupd BANKBEBB CORRDEFF").substr(0, 2), "0/");
    upd.own_counter = 60;
    std::memset(upd.snd_keys + 1, 0, sizeof upd.snd_keys[1]);
    EXPECT_EQ(upd_autk(&upd), 0);
    EXPECT_EQ(ask(peer, "u2", "upd").substr(0, 4), "100/");
    EXPECT_EQ(count("SELECT OWN_COUNTER FROM QRXXAUTK"), 60);
    EXPECT_EQ(slotRows("BANKBEBB").size(), 1u);
    term_use_sql();

    peer.send("q quit");
    EXPECT_TRUE(peer.wait(20s));
}
