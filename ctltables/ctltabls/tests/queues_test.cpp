// The queue questions on the sample customization: queue names and user queues,
// purposes and their groups, and the queue list of a SWIFT logical terminal.
#include <string>
#include <vector>

#include "bttestutil.h"

using bttest::rcText;

namespace {

// Loading the sample in the set-up lets a test alter records in place, in the segment itself, and
// still leaves the next test the unaltered sample.
class Queues : public bttest::BTSharedLogTest {
protected:
    void SetUp() override {
        BTSharedLogTest::SetUp();
        loadSample();
    }
};

// Cuts a packed list into strings. Entry i starts at byte width * i, so with the default width of
// 9 entry 2 starts at byte 18. strnlen reads at most text bytes, so an entry without a terminator
// still ends where it should and the filler after it stays out.
std::vector<std::string> entries(const char* list, uint16_t count, size_t width = 9, size_t text = 8) {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count; ++i) out.emplace_back(list + width * i, strnlen(list + width * i, text));
    return out;
}

using Names = std::vector<std::string>;

TEST_F(Queues, QueueNamesAreTheValidQueueEntriesInTableOrder) {
    RCODES rc;
    uint16_t count = 0;
    ASSERT_EQ(BTGetQueueCount(&count, &rc), 0);
    EXPECT_EQ(count, 43);
    // The fill is not zero, so the check of names[8] below proves that this call writes the
    // terminator itself. The group list further down leaves its ninth byte alone.
    std::vector<char> names(9 * 1024, 'x');
    ASSERT_EQ(BTGetQueueNames(&count, names.data(), &rc), 0);
    ASSERT_EQ(count, 43);
    EXPECT_EQ(names[8], '\0');
    Names got = entries(names.data(), count);
    EXPECT_EQ(got.front(), "ROUTER");
    EXPECT_EQ(got.back(), "ZBMERROR");

    // An entry with another state no longer counts.
    static_cast<BTNameRec*>(bttest::table(TID_NAMES))[0].state = 2;
    // The count comes from the table at the time of the call: one state changed in the segment
    // takes 43 to 42 without a reload.
    ASSERT_EQ(BTGetQueueCount(&count, &rc), 0);
    EXPECT_EQ(count, 42);
}

TEST_F(Queues, UserQueuesAreThoseOfGroupsWithAssignmentZeroOrUserFlag) {
    RCODES rc;
    uint16_t count = 0;
    std::vector<char> names(9 * 1024);
    ASSERT_EQ(BTGetUserQueueNames(&count, names.data(), &rc), 0) << rcText(rc);
    EXPECT_EQ(entries(names.data(), count), (Names{"USERIN", "USEROUT", "REPAIR", "PRINT1", "PRINT2", "SLPRINT2"}));
    ASSERT_EQ(BTGetUserQueueCount(&count, &rc), 0);
    EXPECT_EQ(count, 6);

    // A queue whose group index names no group ends the walk with the lookup's result.
    static_cast<BTNameRec*>(bttest::table(TID_NAMES))[0].u.queue.groupIndex = 40;
    // The altered record is the first name, so the count call fails at once with the lookup's 8
    // and does not skip the entry.
    EXPECT_EQ(BTGetUserQueueCount(&count, &rc), 8);
    EXPECT_EQ(rc.code, BT_ERR_NO_SUCH_RECORD);
}

TEST_F(Queues, PurposeCountAndList) {
    RCODES rc;
    uint16_t count = 0;
    ASSERT_EQ(BTGetPurposeCount(&count, &rc), 0);
    EXPECT_EQ(count, 28);
    // Room for 49 entries of 36 bytes. The '#' filler makes bytes that the call leaves alone
    // visible.
    std::vector<char> list(36 * 49, '#');
    ASSERT_EQ(BTGetPurposeList(list.data(), &count, &rc), 0) << rcText(rc);
    ASSERT_EQ(count, 28);
    // The text limit must be 35 here. The 36th byte of an entry keeps its '#', and a limit of 36
    // would take it into a purpose of full length.
    Names got = entries(list.data(), count, 36, 35);
    EXPECT_EQ(got[0], "API");
    EXPECT_EQ(got[1], "Print");
    EXPECT_EQ(got[12], "SWIFT INPUT");
    EXPECT_EQ(got[27], "TELEX LINE 1");
    EXPECT_EQ(list[35], '#');  // the 36th byte is not written
}

TEST_F(Queues, GroupQueuesComeFromTheGroupListOrFromNames) {
    struct Case {
        const char* purpose;
        uint16_t group;
        Names queues;
    } cases[] = {
        {BT_PURPOSE_ZBASE, 1,
         {"ROUTER", "ERRORQ", "HOLDQ", "API_IN", "API_OUT", "TP2_SND", "QVSND1", "QVSND2", "QVWAIT1", "QVRCVD1", "QVRCVR1",
          "SLRCVFIN"}},
        {BT_PURPOSE_ZBASE, 2, {"PRINT1", "PRINT2"}},  // the group's own list
        {BT_PURPOSE_ZBASE, 3, {"USERIN", "USEROUT", "REPAIR"}},
        {BT_PURPOSE_SMSGPROC, 2, {"SWOUT", "SWURG"}},
        {BT_PURPOSE_TLINK, 1, {"TLSEND", "TLRECV"}},
    };
    // The list call and the count call are asked about the same group and must agree. Both ways of
    // finding the queues occur among the cases: a list held by the group record and the names that
    // point to the group.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.purpose) + " " + std::to_string(c.group));
        RCODES rc;
        uint16_t count = 0;
        std::vector<char> names(9 * 50, '*');
        ASSERT_EQ(BTGetGroupList(c.purpose, c.group, &count, names.data(), &rc), 0) << rcText(rc);
        EXPECT_EQ(entries(names.data(), count, 9, 8), c.queues);
        EXPECT_EQ(names[8], '*');  // the ninth byte stays as the caller set it
        ASSERT_EQ(BTGetGroupQCount(c.purpose, c.group, &count, &rc), 0);
        EXPECT_EQ(count, c.queues.size());
    }
}

TEST_F(Queues, NamesPurposeIsComparedIgnoringCase) {
    auto* names = static_cast<BTNameRec*>(bttest::table(TID_NAMES));
    // The first name is ROUTER, one of the 12 queues of this group. A comparison that minded the
    // case would lose it and count 11.
    smiset::setText(names[0].purposeName, 35, "zibol base");
    RCODES rc;
    uint16_t count = 0;
    ASSERT_EQ(BTGetGroupQCount(BT_PURPOSE_ZBASE, 1, &count, &rc), 0);
    EXPECT_EQ(count, 12);
}

TEST_F(Queues, GroupByNameListsTheSameQueuesAsItsNumber) {
    RCODES rc;
    uint16_t count = 0;
    std::vector<char> names(9 * 50);
    // The rest of the 35-byte array is zero, so the key is padded like a stored text field.
    char key[35] = "USER QUEUES";
    ASSERT_EQ(BTGetGroupByName(BT_PURPOSE_ZBASE, key, &count, names.data(), &rc), 0) << rcText(rc);
    EXPECT_EQ(entries(names.data(), count), (Names{"USERIN", "USEROUT", "REPAIR"}));
    char missing[35] = "NO GROUP";
    // An unknown group name is a warning, 4, and not the 8 that a group index without a record
    // gives.
    EXPECT_EQ(BTGetGroupByName(BT_PURPOSE_ZBASE, missing, &count, names.data(), &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_RECORD_NOT_FOUND);
}

TEST_F(Queues, GroupNumberAboveTheRecordsNumberIsRefused) {
    // Record 2 of ZIBOL BASE carries group number 1.
    smiset::ImageSet set = smiset::sampleSet();
    set.purposeFiles["zbase.smi"][1].groupNumber = 1;
    BTDetachShrSeg();
    loadSet(set);
    RCODES rc;
    uint16_t count = 0;
    std::vector<char> names(9 * 50);
    EXPECT_EQ(BTGetGroupList(BT_PURPOSE_ZBASE, 2, &count, names.data(), &rc), 4);
    // The details carry the number asked for, 2, and then the number found in the record, 1.
    EXPECT_EQ(rcText(rc), rcText(RCODES{BT_ERR_ILLEGAL_RECORD_NUMBER, 2, 1, 0, 0, 0}));
    // The count function does not check the number.
    EXPECT_EQ(BTGetGroupQCount(BT_PURPOSE_ZBASE, 2, &count, &rc), 0);
    EXPECT_EQ(count, 2);
}

// Terminal ids at positions 0..5; only position 3 opens a group.
class TidQueues : public bttest::BTSharedLogTest {
protected:
    void SetUp() override {
        BTSharedLogTest::SetUp();
        smiset::ImageSet set = smiset::sampleSet();
        BTProductRec& swift = set.products[1];
        // Clears the sample's terminals and flags, so that the ids and the single flag set below
        // are the only ones the search can meet.
        std::memset(&swift.area, 0, sizeof swift.area);
        for (int i = 0; i < 6; ++i) {
            std::string tid = "BANKDEFF" + std::string(1, static_cast<char>('A' + i)) + "XXX";
            smiset::setText(swift.area.swift.tid[i], 13, tid.c_str());
        }
        swift.area.swift.tidFlag[3] = 1;
        // Each position gets a list with a name of its own, so the first queue of an answer tells
        // which position the call took.
        for (int i = 0; i < 16; ++i)
            smiset::setText(set.products[0].area.tidq[i].queue[0], 9, ("LIST" + std::to_string(i)).c_str());
        loadSet(set);
    }
    // Gives the id stored at a position: 5 becomes BANKDEFFFXXX. The 12 characters are filled up
    // to 13 bytes with a zero, the size of the stored field.
    static std::string tid(char position) {
        std::string t = "BANKDEFF" + std::string(1, static_cast<char>('A' + position)) + "XXX";
        t.resize(13, '\0');
        return t;
    }
};

TEST_F(TidQueues, TerminalTakesTheListOfTheNearestFlaggedPositionAtOrBeforeIt) {
    RCODES rc;
    bstr_tidq list{};
    // From position 5 the walk passes 4, which has no flag, and stops at 3. Position 3 itself
    // needs no step back.
    ASSERT_EQ(BTGetTidQList(tid(5).data(), &list, &rc), 0) << rcText(rc);
    EXPECT_STREQ(list.queue[0], "LIST3");
    ASSERT_EQ(BTGetTidQList(tid(3).data(), &list, &rc), 0);
    EXPECT_STREQ(list.queue[0], "LIST3");
}

TEST_F(TidQueues, UnknownTerminalOrNoFlagBeforeItIsAWarning) {
    RCODES rc;
    bstr_tidq list{};
    std::string unknown = "BANKDEFFZXXX";
    unknown.resize(13, '\0');
    EXPECT_EQ(BTGetTidQList(unknown.data(), &list, &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_TID_UNKNOWN);
    // Position 1 has no flagged position at or before it: the walk stops at 0.
    EXPECT_EQ(BTGetTidQList(tid(1).data(), &list, &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_TID_UNKNOWN);
    EXPECT_NE(baseTrace().find("fkt=BT_ERR_TID_UNKNOWN, rc=624"), std::string::npos);
}

TEST_F(Queues, SampleTerminalsShareTheirGroupsList) {
    RCODES rc;
    bstr_tidq list{};
    // Terminals B and C must get different lists. A walk that ran back past the start of C's group
    // would show SLASEND for C too.
    ASSERT_EQ(BTGetTidQList("BANKDEFFBXXX", &list, &rc), 0);
    EXPECT_STREQ(list.queue[0], "SLASEND");
    EXPECT_STREQ(list.queue[4], BT_TIDQ_UNUSED);
    ASSERT_EQ(BTGetTidQList("BANKDEFFCXXX", &list, &rc), 0);
    EXPECT_STREQ(list.queue[0], "SLCSEND");
}

}  // namespace
