// The flag and check functions of a discontinuation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "usereqs/bkedisc.h"
#include "usereqs/keyslots.h"

namespace {

// Checks how the discontinuation functions change key statuses and which key they hand back, on
// records built in memory. fill sets up one send or receive slot from a 16-character id, a status
// and a repeated key byte, so that key[0] alone tells which slot a returned key came from. The
// tpz_set functions move keys to BK_AWAIT_967, the tpz_chk functions to BK_DISCONTINUED.
void fill(auth_key_slot& s, const char* id16, int16_t status, unsigned char keyByte) {
    std::memset(&s, 0, sizeof s);
    std::memset(s.key, keyByte, sizeof s.key);
    s.key_size = 32;
    std::memcpy(s.key_id, id16, 16);
    s.status = status;
}

// The text must have at least 16 characters, as 16 are copied whatever its length.
bk_id_s id(const char* text) {
    bk_id_s k{};
    std::memcpy(&k, text, 16);
    return k;
}

// Only keys that are active and whose id begins with B change here. Of the two flagged, the
// receive key is the one handed back, as id and as key 0x22.
TEST(DiscontinueFlags, AllActiveExchangeKeysAreFlagged) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "B2240101AAAAAAAA", BK_ACTIVE, 0x11);
    fill(r.rcv_keys[0], "B3240101BBBBBBBB", BK_ACTIVE, 0x22);
    fill(r.snd_keys[1], "M2240101CCCCCCCC", BK_ACTIVE, 0x33);
    fill(r.rcv_keys[1], "B3240201DDDDDDDD", BK_DISCONTINUED, 0x44);
    bk_id_s last{};
    unsigned char key[16] = {};
    tpz_set_all_disc(&r, &last, key);
    EXPECT_EQ(r.snd_keys[0].status, BK_AWAIT_967);
    EXPECT_EQ(r.rcv_keys[0].status, BK_AWAIT_967);
    EXPECT_EQ(r.snd_keys[1].status, BK_ACTIVE) << "a key entered by hand";
    EXPECT_EQ(r.rcv_keys[1].status, BK_DISCONTINUED);
    EXPECT_EQ(std::string(last.key_id, 16), "B3240101BBBBBBBB");
    EXPECT_EQ(key[0], 0x22);
}

TEST(DiscontinueFlags, ListedKeysAndAnUnknownOne) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "B2240101AAAAAAAA", BK_DISCONTINUED, 0x11);
    fill(r.rcv_keys[2], "B3240101BBBBBBBB", BK_ACTIVE, 0x22);
    const auth_sxxx before = r;
    bk_id_s last = id("UNCHANGEDUNCHANG");
    unsigned char key[16];
    // Preset to a recognizable value, like last above, so that a write by the call with the
    // unknown id would show.
    std::memset(key, 0x77, sizeof key);
    const bk_id_s unknown = id("B2990101ZZZZZZZZ");
    tpz_set_disc(&r, &unknown, 1, &last, key);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(std::string(last.key_id, 16), "UNCHANGEDUNCHANG");
    EXPECT_EQ(key[0], 0x77);
    const bk_id_s listed[2] = {id("B2240101AAAAAAAA"), id("B3240101BBBBBBBB")};
    tpz_set_disc(&r, listed, 2, &last, key);
    EXPECT_EQ(r.snd_keys[0].status, BK_AWAIT_967) << "whatever its status was";
    EXPECT_EQ(r.rcv_keys[2].status, BK_AWAIT_967);
    EXPECT_EQ(key[0], 0x22);
    tpz_set_disc(&r, listed, 0, &last, key);
}

// The second listed id is not in the record, which gives 8, yet the first is already discontinued
// by then: a result of 8 does not mean an unchanged record. The key handed back is that of the
// authenticating id, 0x11.
TEST(DiscontinueChecks, MissingUniDirectionalReceiveKeyGivesEightAfterSettingTheOthers) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "B2240101AAAAAAAA", BK_ACTIVE, 0x11);  // protects the incoming MT 966
    fill(r.rcv_keys[0], "B3240101BBBBBBBB", BK_ACTIVE, 0x22);
    const bk_id_s auth = id("B2240101AAAAAAAA");
    const bk_id_s listed[2] = {id("B3240101BBBBBBBB"), id("B3250101CCCCCCCC")};
    unsigned char key[16] = {};
    EXPECT_EQ(tpz_chk_disc(&r, listed, 2, &auth, key), 8);
    EXPECT_EQ(r.rcv_keys[0].status, BK_DISCONTINUED);
    EXPECT_EQ(key[0], 0x11);
    fill(r.rcv_keys[1], "B3250101CCCCCCCC", BK_ACTIVE, 0x33);
    // Undoes the change of the first call, so that the second starts with both listed keys active.
    r.rcv_keys[0].status = BK_ACTIVE;
    EXPECT_EQ(tpz_chk_disc(&r, listed, 2, &auth, key), 0);
}

// Here an unknown authenticating id gives 8 before anything is changed. With a known one the key
// still in BK_AWAIT_967 is discontinued along with the active ones.
TEST(DiscontinueChecks, AllKeysNeedTheAuthenticatingKey) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "B2240101AAAAAAAA", BK_ACTIVE, 0x11);
    fill(r.rcv_keys[0], "B3240101BBBBBBBB", BK_AWAIT_967, 0x22);
    fill(r.rcv_keys[1], "B3240201CCCCCCCC", BK_ACTIVE, 0x33);
    const auth_sxxx before = r;
    unsigned char key[16] = {};
    const bk_id_s unknown = id("B2990101ZZZZZZZZ");
    EXPECT_EQ(tpz_chk_all_disc(&r, &unknown, key), 8);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    const bk_id_s auth = id("B2240101AAAAAAAA");
    EXPECT_EQ(tpz_chk_all_disc(&r, &auth, key), 0);
    EXPECT_EQ(r.snd_keys[0].status, BK_DISCONTINUED);
    EXPECT_EQ(r.rcv_keys[0].status, BK_DISCONTINUED);
    EXPECT_EQ(r.rcv_keys[1].status, BK_DISCONTINUED);
    EXPECT_EQ(key[0], 0x33) << "the last receive key set";
}

}  // namespace
