// The key lines of key records built here, without a window (as the print
// builds them): which slots join as one "Snd/Rcv" line, the status of expired
// keys by their successor, and the hidden end date of the last
// uni-directional receive key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bkekeys.h"
#include "bkemaint/bkedefs.h"
#include "bkutilty/fields.h"
#include "keylines.h"
#include "usereqs/dates.h"

extern "C" const char gk_program_resources[] = "";

namespace {

std::string today() {
    char d[16] = {};
    get_gm_date13(d);
    return std::string(d, 6);
}

std::string shifted(int days) {
    char out[8] = {};
    fAddDate(today().c_str(), days, out);
    return out;
}

void slot(auth_key_slot& k, const char* id, const std::string& from, const std::string& to, int16_t state,
          const char* kcv = "AAAA0001") {
    std::memset(&k, 0, sizeof k);
    std::memset(k.key, 0xA5, sizeof k.key);
    k.key_size = 32;
    std::memcpy(k.key_id, id, 2);
    std::memcpy(k.eff_date, from.c_str(), 6);
    std::memcpy(k.kcv, kcv, std::strlen(kcv));
    std::memcpy(k.end_date, to.c_str(), to.size());
    k.status = state;
}

// The lines of the record as "direction|from|to|status|bk-id|pair", send
// positions then receive positions, with the summary.
struct Lines {
    bk_work_s work{};
    bk_keysum_s sum{};
    int16_t count = 0;
    std::vector<std::string> text;
    explicit Lines(const auth_sxxx& r) {
        work.record = r;
        count = initKeyData(&work, &sum, today().c_str(), 0);
        for (const bk_line_s* l : work.lines)
            if (l != nullptr)
                text.push_back(std::string(l->direction) + "|" + l->valid_from + "|" + l->valid_to + "|" + l->status +
                               "|" + l->bk_id + "|" + std::to_string(l->pair));
    }
    ~Lines() { FnFreeWorkLines(&work); }
};

class KeyLines : public ::testing::Test {
protected:
    void SetUp() override { BkeSettings = {}; }
    void TearDown() override { BkeSettings = {}; }
    const std::string now = today(), y = shifted(-1), t = shifted(1), ly = shifted(-365), ny = shifted(365),
                      ny2 = shifted(730);
};

TEST_F(KeyLines, NoUsedSlotGivesNoLineAndAZeroSummary) {
    auth_sxxx r{};
    Lines l(r);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.sum.lines + l.sum.send + l.sum.receive + l.sum.future, 0);
    for (const bk_line_s* line : l.work.lines) EXPECT_EQ(line, nullptr);
}

TEST_F(KeyLines, TheSameKeyBothWaysIsOneLineAndSplitsWhenTheDatesDiffer) {
    auth_sxxx r{};
    slot(r.snd_keys[0], "B0", y, ny, 0);
    slot(r.rcv_keys[0], "B0", y, ny, 0);
    {
        Lines l(r);
        EXPECT_EQ(l.count, 2);
        EXPECT_EQ(l.sum.send, 1);
        EXPECT_EQ(l.sum.receive, 1);
        EXPECT_EQ(l.text, (std::vector<std::string>{"Snd/Rcv|" + y + "|" + ny + "|Current|B0" + y + " AAAA0001|3",
                                                    "Snd/Rcv|" + y + "|" + ny + "|Current|B0" + y + " AAAA0001|0"}));
        EXPECT_STREQ(l.work.lines[0]->fixed, "QRXBKE");
        // No key value of a key from the exchange is in memory.
        for (const bk_line_s* line : l.work.lines) {
            if (line != nullptr) { EXPECT_STREQ(line->key_value, ""); }
        }
    }
    // Another valid-to date: a send line and a receive line that ends where
    // the next receive key starts.
    slot(r.rcv_keys[0], "B0", y, ny2, 0);
    slot(r.rcv_keys[1], "B0", t, ny2, 0, "AAAA0002");
    Lines l(r);
    EXPECT_EQ(l.text, (std::vector<std::string>{"Send|" + y + "|" + ny + "|Current|B0" + y + " AAAA0001|-1",
                                                "Receive|" + y + "|" + t + "|Current|B0" + y + " AAAA0001|-1",
                                                "Receive|" + t + "|" + ny2 + "|Future|B0" + t + " AAAA0002|-1"}));
    EXPECT_EQ(l.sum.future, 1);
    // Another check value: never joined.
    slot(r.rcv_keys[0], "B0", y, ny, 0, "BBBB0001");
    r.rcv_keys[1] = {};
    Lines k(r);
    EXPECT_EQ(k.text[0].substr(0, 5), "Send|");
    EXPECT_EQ(k.text[1].substr(0, 8), "Receive|");
}

TEST_F(KeyLines, AUniDirectionalReceiveKeyIsNeverJoined) {
    auth_sxxx r{};
    slot(r.snd_keys[0], "B2", y, ny, 0);
    slot(r.rcv_keys[0], "B2", y, ny, 0);
    Lines l(r);
    EXPECT_EQ(l.text, (std::vector<std::string>{"Send|" + y + "|" + ny + "|Current|B2" + y + " AAAA0001|-1",
                                                "Receive|" + y + "|" + ny + "|Current|B2" + y + " AAAA0001|-1"}));
    // A bi-directional send key and a uni-directional receive key neither.
    slot(r.snd_keys[0], "B0", y, ny, 0);
    Lines k(r);
    EXPECT_EQ(k.text[0].substr(0, 5), "Send|");
    EXPECT_EQ(k.text[1].substr(0, 8), "Receive|");
}

TEST_F(KeyLines, AnExpiredKeyIsCurrentUntilItsSuccessorIsEstablished) {
    auth_sxxx r{};
    slot(r.snd_keys[0], "B2", ly, y, 0);
    slot(r.snd_keys[1], "B2", now, ny, 2, "AAAA0002");
    {
        Lines l(r);
        EXPECT_EQ(l.text[0], "Send|" + ly + "|" + y + "|Current|B2" + ly + " AAAA0001|-1");
        EXPECT_EQ(l.text[1], "Send|" + now + "|" + ny + "|Await MT962|B2" + now + " AAAA0002|-1");
    }
    r.snd_keys[1].status = 0;
    {
        Lines l(r);
        EXPECT_EQ(l.text[0], "Send|" + ly + "|" + y + "|Previous|B2" + ly + " AAAA0001|-1");
    }
    // Slot 1 with a waiting successor and an established third key.
    r.snd_keys[1].status = 2;
    slot(r.snd_keys[2], "B2", t, ny2, 0, "AAAA0003");
    {
        Lines l(r);
        EXPECT_EQ(l.text[0].substr(0, l.text[0].find("|B2")), "Send|" + ly + "|" + y + "|Previous");
    }
    // An expired third key has no successor.
    auth_sxxx third{};
    slot(third.rcv_keys[0], "B2", ly, y, 0);
    slot(third.rcv_keys[1], "B2", ly, y, 0, "AAAA0002");
    slot(third.rcv_keys[2], "B2", ly, y, 0, "AAAA0003");
    Lines l(third);
    EXPECT_NE(l.text[2].find("|Current|"), std::string::npos) << l.text[2];
    EXPECT_NE(l.text[1].find("|Previous|"), std::string::npos) << l.text[1];
}

TEST_F(KeyLines, AKeyEndingTodayWhoseSuccessorStartsTodayIsPrevious) {
    auth_sxxx r{};
    slot(r.snd_keys[0], "B2", ly, now, 0);
    slot(r.snd_keys[1], "B2", now, ny, 0, "AAAA0002");
    Lines l(r);
    EXPECT_EQ(l.text[0], "Send|" + ly + "|" + now + "|Previous|B2" + ly + " AAAA0001|-1");
    EXPECT_EQ(l.text[1], "Send|" + now + "|" + ny + "|Current|B2" + now + " AAAA0002|-1");
    // A successor still waiting for its exchange does not end it.
    r.snd_keys[1].status = 1;
    Lines k(r);
    EXPECT_NE(k.text[0].find("|Current|"), std::string::npos);
}

TEST_F(KeyLines, PrintedWithTheEndDateSettingTheLastUniDirectionalReceiveKeyHasNoEnd) {
    auth_sxxx r{};
    slot(r.rcv_keys[0], "B2", ly, y, 0);
    slot(r.rcv_keys[1], "B2", y, ny, 0, "AAAA0002");
    BkeSettings.hide_end_date = 1;
    {
        Lines l(r);
        EXPECT_STREQ(l.work.lines[3]->valid_to, y.c_str());
        EXPECT_STREQ(l.work.lines[4]->valid_to, "      ");
    }
    // A bi-directional last receive key keeps it.
    slot(r.rcv_keys[1], "B0", y, ny, 0, "AAAA0002");
    Lines l(r);
    EXPECT_STREQ(l.work.lines[4]->valid_to, ny.c_str());
}

TEST_F(KeyLines, StateOrderAndCheckValues) {
    bk_line_s a{}, b{};
    std::strcpy(a.valid_from, shifted(2).c_str());
    struct Case {
        int32_t state;
        int16_t later, earlier;
    } cases[] = {{4, 1, 0}, {6, 1, 0}, {7, 1, 0}, {13, 1, 0}, {0, 0, 0}, {1, 1, 1}, {5, 1, 1}};
    for (const Case& c : cases) {
        a.state = c.state;
        EXPECT_EQ(FnKeyLineStateOrder(&a, now.c_str()), c.later) << c.state;
        EXPECT_EQ(FnKeyLineStateOrder(&a, shifted(5).c_str()), c.earlier) << c.state;
    }
    std::strcpy(a.bk_id, "B0240101");
    std::strcpy(b.bk_id, "B0240101");
    EXPECT_EQ(FnSameKcv(&a, &b), 1);
    std::strcpy(b.bk_id, "B0240101 AAAA0001");
    EXPECT_EQ(FnSameKcv(&a, &b), 0);
    std::strcpy(a.bk_id, "M0230101 AAAA0001");
    EXPECT_EQ(FnSameKcv(&a, &b), 1);
}

}  // namespace
