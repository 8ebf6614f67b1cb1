// Choosing the key slot of a new key, finding a slot by its status, and the
// status reset after an error report on an exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "usereqs/dates.h"
#include "usereqs/keyslots.h"

namespace {

std::string today() {
    date_s_s d;
    get_gm_date(&d);
    return std::string(reinterpret_cast<const char*>(&d), 6);
}

void fill(auth_key_slot& s, const std::string& eff, int16_t status, const char* id = "B2") {
    std::memset(&s, 0, sizeof s);
    std::memset(s.key, 0x11, sizeof s.key);
    s.key_size = 32;
    std::memcpy(s.key_id, id, 2);
    std::memcpy(s.eff_date, eff.data(), 6);
    std::memcpy(s.kcv, "ABCDEF01", 8);
    s.status = status;
}

TEST(KeySlots, EmptyRecordGivesSlotZero) {
    auth_sxxx r{};
    int16_t slot = -1;
    EXPECT_EQ(look_for_key(&r, &slot), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(look_for_key_rcv(&r, &slot), 0);
    EXPECT_EQ(slot, 0);
}

TEST(KeySlots, SlotAwaitingItsAnswerIsChosenAgain) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "200101", BK_ACTIVE);
    fill(r.snd_keys[1], "200101", BK_AWAIT_961);
    int16_t slot = -1;
    EXPECT_EQ(look_for_key(&r, &slot), 0);
    EXPECT_EQ(slot, 1);
}

TEST(KeySlots, FreeSlotAfterACurrentKey) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "200101", BK_ACTIVE);
    int16_t slot = -1;
    EXPECT_EQ(look_for_key(&r, &slot), 0);
    EXPECT_EQ(slot, 1);
    // A future key in slot 0 is taken again.
    fill(r.snd_keys[0], "690101", BK_ACTIVE);
    EXPECT_EQ(look_for_key(&r, &slot), 1);
    EXPECT_EQ(slot, 0);
}

TEST(KeySlots, FullSlotsWithAnEffectiveLastKeyMoveDown) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "200101", BK_DISCONTINUED, "B0");
    fill(r.snd_keys[1], "210101", BK_ACTIVE, "B1");
    fill(r.snd_keys[2], today(), BK_ACTIVE, "B2");
    int16_t slot = -1;
    EXPECT_EQ(look_for_key(&r, &slot), 1);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(std::string(r.snd_keys[0].key_id, 2), "B1");
    EXPECT_EQ(std::string(r.snd_keys[1].key_id, 2), "B2");
    EXPECT_EQ(r.snd_keys[2].key_size, 0);
    EXPECT_EQ(r.rcv_keys[0].key_size, 0) << "the receive slots stay";
}

TEST(KeySlots, FullSlotsWithAFutureLastKeyStay) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "200101", BK_ACTIVE, "B0");
    fill(r.snd_keys[1], "210101", BK_ACTIVE, "B1");
    fill(r.snd_keys[2], "690101", BK_ACTIVE, "B2");
    int16_t slot = -1;
    EXPECT_EQ(look_for_key(&r, &slot), 1);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(std::string(r.snd_keys[0].key_id, 2), "B0");
    EXPECT_EQ(r.snd_keys[2].key_size, 32);
}

TEST(KeySlots, SlotByStatus) {
    auth_sxxx r{};
    fill(r.snd_keys[0], "200101", BK_ACTIVE);
    fill(r.snd_keys[1], "200101", BK_AWAIT_962);
    fill(r.snd_keys[2], "200101", BK_DISCONTINUED);
    int16_t slot = -1;
    EXPECT_EQ(look_for_key_c(BK_DISCONTINUED, &r, &slot), 0);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(look_for_key_c(BK_AWAIT_967, &r, &slot), 8);
    EXPECT_EQ(slot, 1) << "the last slot in an exchange";
    EXPECT_EQ(look_for_key_rcv_c(BK_AWAIT_967, &r, &slot), 8);
    EXPECT_EQ(slot, 9);
}

class Reset : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(r.trn_init_snd, "INIT_REF_0000001", 16);
        std::memcpy(r.trn_resp_snd, "RESP_REF_0000002", 16);
        std::memcpy(r.curr_date_init, "240101", 6);
        std::memcpy(r.curr_date_resp, "240102", 6);
        std::memcpy(r.disc_curr_date, "240103", 6);
    }
    std::string id(const auth_key_slot& s) { return std::string(s.key_id, 16); }
    auth_sxxx r{};
};

TEST_F(Reset, ReferenceOfNeitherExchangeChangesNothing) {
    fill(r.snd_keys[0], "200101", BK_AWAIT_961);
    const auth_sxxx before = r;
    EXPECT_EQ(reset_key_status("", "OTHER REFERENCE ", &r), 16);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    EXPECT_EQ(reset_key_status(id(r.snd_keys[0]).c_str(), "OTHER REFERENCE ", &r), 16);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
}

TEST_F(Reset, StartedExchangeWithoutKeyId) {
    fill(r.snd_keys[0], "200101", BK_ACTIVE);
    fill(r.snd_keys[1], "200101", BK_AWAIT_961);
    fill(r.rcv_keys[1], "200101", BK_AWAIT_962);
    // The underscores of the stored reference read as blanks.
    EXPECT_EQ(reset_key_status("", "INIT REF 0000001", &r), 0);
    EXPECT_EQ(r.snd_keys[0].status, BK_ACTIVE);
    EXPECT_EQ(r.snd_keys[1].status, BK_ERROR_CORRESPONDENT);
    EXPECT_EQ(r.curr_date_init[0], '\0');
    EXPECT_EQ(r.rcv_keys[1].status, BK_AWAIT_962) << "a uni-directional key leaves the receive slots";
}

TEST_F(Reset, StartedBiDirectionalExchangeResetsTheReceiveSlotsToo) {
    fill(r.snd_keys[1], "200101", BK_AWAIT_967, "B0");
    fill(r.rcv_keys[1], "200101", BK_AWAIT_962, "B0");
    EXPECT_EQ(reset_key_status("", "INIT_REF_0000001", &r), 0);
    EXPECT_EQ(r.snd_keys[1].status, BK_DISCONTINUATION_ERROR);
    EXPECT_EQ(r.disc_curr_date[0], '\0');
    EXPECT_EQ(r.rcv_keys[1].status, BK_ERROR_CORRESPONDENT);
}

TEST_F(Reset, AnsweredExchangeWithTheKeyIdOfAnActiveKey) {
    fill(r.rcv_keys[0], "200101", BK_ACTIVE);
    fill(r.rcv_keys[1], "690101", BK_AWAIT_963, "B3");
    EXPECT_EQ(reset_key_status(id(r.rcv_keys[0]).c_str(), "RESP_REF_0000002", &r), 4);
    EXPECT_EQ(r.rcv_keys[0].status, BK_DISCONTINUED);
    EXPECT_EQ(r.curr_date_resp[0], '\0');
    EXPECT_EQ(r.rcv_keys[1].status, BK_AWAIT_963);
    EXPECT_EQ(reset_key_status(id(r.rcv_keys[1]).c_str(), "RESP_REF_0000002", &r), 0);
    EXPECT_EQ(r.rcv_keys[1].status, BK_ERROR_CORRESPONDENT);
    std::string unknown(16, 'Z');
    EXPECT_EQ(reset_key_status(unknown.c_str(), "RESP_REF_0000002", &r), 16);
}

TEST_F(Reset, NothingInProgressGivesSixteen) {
    fill(r.snd_keys[0], "200101", BK_ACTIVE);
    fill(r.rcv_keys[0], "200101", BK_DISCONTINUED);
    EXPECT_EQ(reset_key_status("", "RESP_REF_0000002", &r), 16);
    EXPECT_EQ(reset_key_status("", "INIT_REF_0000001", &r), 16);
}

}  // namespace
