// The key record functions that need no window: the state words of the key
// slots, which side starts a key exchange, and when an approval distributes
// the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bkekeys.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "usereqs/dates.h"

// The program's frame is linked in, its window resources are not used here.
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

TEST(KeyRecords, StateWords) {
    const std::string now = today(), yesterday = shifted(-1), tomorrow = shifted(1), later = shifted(200);
    struct Case {
        short code;
        std::string from, to;
        const char* word;
    } cases[] = {
        {0, now, later, "Current"},          {0, yesterday, now, "Current"},
        {0, shifted(-30), yesterday, "Previous"}, {0, tomorrow, later, "Future"},
        {1, now, later, "Await MT961"},      {2, now, later, "Await MT962"},
        {3, now, later, "Await MT963"},      {4, now, later, "Await MT967"},
        {5, now, later, "Disabled"},         {6, now, later, "Discontinued"},
        {7, now, later, "Timeout MT967"},    {8, now, later, "Timeout MT961"},
        {9, now, later, "Timeout MT962"},    {10, now, later, "Timeout MT963"},
        {11, now, later, "Error detected by CBT"}, {12, now, later, "Error detected by Correspondent"},
        {13, now, later, "Discontinue error"}, {14, now, later, ""},
        {-1, now, later, ""},
    };
    for (const Case& c : cases) {
        char text[40];
        std::memset(text, 'x', sizeof text);
        FnKeyStateText(c.code, text, sizeof text, c.from.c_str(), c.to.c_str());
        EXPECT_STREQ(text, c.word) << c.code << " " << c.from << " " << c.to;
    }
}

// Type '0' to '3' by the order of the two KMAs: 0 when this side starts,
// 2 when the correspondent does.
TEST(KeyRecords, WhichSideStarts) {
    struct Case {
        const char* own;
        const char* cor;
        char type;
        int starter;
    } cases[] = {
        {"AAAABEBBXXX", "CORRDEFFXXX", '0', 0}, {"AAAABEBBXXX", "CORRDEFFXXX", '1', 2},
        {"AAAABEBBXXX", "CORRDEFFXXX", '2', 0}, {"AAAABEBBXXX", "CORRDEFFXXX", '3', 2},
        {"ZZZZBEBBXXX", "CORRDEFFXXX", '0', 2}, {"ZZZZBEBBXXX", "CORRDEFFXXX", '1', 0},
        {"ZZZZBEBBXXX", "CORRDEFFXXX", '2', 2}, {"ZZZZBEBBXXX", "CORRDEFFXXX", '3', 0},
        // Equal KMAs count as higher; the whole 11 characters are compared.
        {"CORRDEFFXXX", "CORRDEFFXXX", '1', 0}, {"CORRDEFFXXX", "CORRDEFFXXX", '3', 0},
        {"CORRDEFFXXX", "CORRDEFFXXX", '0', 2}, {"CORRDEFFXXX", "CORRDEFFXXX", '2', 2},
        {"CORRDEFFAAA", "CORRDEFFXXX", '0', 0},
        // Byte-wise: a lower-case letter sorts after every capital.
        {"corrdeffxxx", "CORRDEFFXXX", '1', 0},
    };
    for (const Case& c : cases) {
        auth_sxxx r{};
        std::strcpy(r.kma_usr, c.own);
        std::strcpy(r.kma_cor, c.cor);
        r.val_pr[0] = static_cast<unsigned char>(c.type);
        EXPECT_EQ(FnCheckBkeStarter(&r), c.starter) << c.own << " " << c.cor << " " << c.type;
    }
}

TEST(KeyRecords, AnApprovalDistributesOnlyAChangeOfARecordWithKeys) {
    auto record = [](bool approvedBefore, bool keys) {
        auth_sxxx r{};
        bkrec::Preag* now = bkrec::unapproved(r);
        now->ownPeriod = 6;
        now->distribute = 1;
        now->exclusion = 2;
        std::strcpy(now->start, "20240301");
        std::strcpy(now->end, "20250301");
        if (approvedBefore) *bkrec::approved(r) = *now;
        if (keys) r.rcv_keys[2].key_size = 32;
        return r;
    };
    // First approval with dates, and keys: distributed.
    auth_sxxx r = record(false, true);
    EXPECT_EQ(FnNeedDistribute(&r), 1);
    // No key in any slot.
    r = record(false, false);
    EXPECT_EQ(FnNeedDistribute(&r), 0);
    // Not asked for.
    r = record(false, true);
    bkrec::unapproved(r)->distribute = 0;
    EXPECT_EQ(FnNeedDistribute(&r), 0);
    // First approval without dates of an excluded relationship: nothing to tell.
    r = record(false, true);
    std::memset(bkrec::unapproved(r)->start, 0, 9);
    std::memset(bkrec::unapproved(r)->end, 0, 9);
    bkrec::unapproved(r)->exclusion = 1;
    EXPECT_EQ(FnNeedDistribute(&r), 0);
    bkrec::unapproved(r)->exclusion = 2;
    EXPECT_EQ(FnNeedDistribute(&r), 1);
    // Approved before: the dates or the exclusion must differ.
    r = record(true, true);
    EXPECT_EQ(FnNeedDistribute(&r), 0);
    std::strcpy(bkrec::unapproved(r)->end, "20260301");
    EXPECT_EQ(FnNeedDistribute(&r), 1);
    r = record(true, true);
    bkrec::unapproved(r)->exclusion = 1;
    EXPECT_EQ(FnNeedDistribute(&r), 1);
}

}  // namespace

namespace {

// QRX_KEEP_DEL: only its first three characters count, digits or else 30.
TEST(KeyRecords, KeepDeletedSetting) {
    const struct {
        const char* value;
        int days;
    } cases[] = {{nullptr, 30}, {"", 30}, {"0", 0}, {"15", 15}, {"1A2", 30}, {"1234", 123}, {"000", 0}, {"x", 30}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("QRX_KEEP_DEL", c.value, 1);
        else
            unsetenv("QRX_KEEP_DEL");
        EXPECT_EQ(FnGetKeepDel(), c.days) << (c.value ? c.value : "unset");
    }
    unsetenv("QRX_KEEP_DEL");
}

}  // namespace
