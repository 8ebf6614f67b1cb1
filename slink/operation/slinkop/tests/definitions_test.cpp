// The rules of the LT definition dialogs and of the Display Messages and LT
// Status windows, without a display or an instance: the Network Data values
// and steps, the enabling tables, the "not before" check on an injected
// clock, the refresh interval steps, the message ring lines, and the texts of
// the LT status.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "definitions.h"
#include "slinkgpa/gpacmd.h"

namespace {

TEST(NetworkData, StoredValuesOutOfRangeShowTheirDefaults) {
    EXPECT_EQ(shown_retries(50), 3);
    EXPECT_EQ(shown_retries(40), 40);
    EXPECT_EQ(shown_retries(0), 0);
    EXPECT_EQ(shown_delay(10), 40);
    EXPECT_EQ(shown_delay(301), 40);
    EXPECT_EQ(shown_delay(20), 20);
    EXPECT_EQ(shown_delay(300), 300);
    EXPECT_EQ(shown_recovery(90), 10);
    EXPECT_EQ(shown_recovery(60), 60);
}

TEST(NetworkData, NumberFieldsStepAndWrapAtTheirBounds) {
    struct {
        int (*step)(int, bool);
        int from;
        bool up;
        int to;
    } cases[] = {
        {step_delay, 20, false, 300}, {step_delay, 300, true, 20},  {step_delay, 21, false, 20},
        {step_delay, 299, true, 300}, {step_retries, 40, true, 0},  {step_retries, 0, false, 40},
        {step_retries, 3, true, 4},   {step_recovery, 60, true, 0}, {step_recovery, 0, false, 60},
        {step_recovery, 10, false, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(c.step(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
}

TEST(NetworkData, APduSizeNotOfferedSelects4096) {
    EXPECT_EQ(kPduSizes[pdu_size_index(4096)], 4096);
    EXPECT_EQ(kPduSizes[pdu_size_index(1000)], 4096);
    EXPECT_EQ(kPduSizes[pdu_size_index(0)], 4096);
    EXPECT_EQ(kPduSizes[pdu_size_index(128)], 128);
    EXPECT_EQ(kPduSizes[pdu_size_index(8192)], 8192);
}

TEST(NetworkData, FieldsAreEnabledByLineType) {
    struct {
        int lineType;
        NetEnabling e;
    } table[] = {
        {0, {false, false, false, false}},
        {1, {true, true, true, false}},
        {2, {true, false, false, false}},
        {3, {false, true, false, true}},
    };
    for (const auto& row : table) {
        const NetEnabling e = net_enabling(row.lineType);
        EXPECT_EQ(e.dialType, row.e.dialType) << row.lineType;
        EXPECT_EQ(e.suspend, row.e.suspend) << row.lineType;
        EXPECT_EQ(e.phone, row.e.phone) << row.lineType;
        EXPECT_EQ(e.dte, row.e.dte) << row.lineType;
    }
}

TEST(SelectLogin, FieldsAreEnabledByKeySource) {
    struct {
        int source;
        KeyEnabling e;
    } table[] = {
        {KEY_DISK_OR_READER, {true, true, true, true}},
        {KEY_DISK, {false, true, true, true}},
        {KEY_READER, {true, true, false, false}},
        {KEY_MANUAL, {false, false, false, false}},
    };
    for (const auto& row : table) {
        const KeyEnabling e = key_enabling(row.source);
        EXPECT_EQ(e.reader, row.e.reader) << row.source;
        EXPECT_EQ(e.kernel, row.e.kernel) << row.source;
        EXPECT_EQ(e.whitelist, row.e.whitelist) << row.source;
        EXPECT_EQ(e.iccSet, row.e.iccSet) << row.source;
    }
}

TEST(SelectState, OutputWithoutLtQueueNeedsDeliverySubsets) {
    char none[181] = {};
    char blanks[181];
    std::memset(blanks, ' ', 180);
    blanks[180] = 0;
    char some[181] = {};
    std::memcpy(some + 6, "ABC", 3);  // only the second field
    EXPECT_EQ(select_state_refusal('Y', 'N', none), 8920);
    EXPECT_EQ(select_state_refusal('Y', 'N', blanks), 8920);
    EXPECT_EQ(select_state_refusal('Y', 'N', some), 0);
    EXPECT_EQ(select_state_refusal('Y', 'Y', none), 0);
    EXPECT_EQ(select_state_refusal('N', 'N', none), 0);
}

// 15 March, 10:30.
std::tm march15() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 10;
    t.tm_min = 30;
    return t;
}

TEST(NotBefore, TheCheckAgainstAnInjectedClock) {
    const std::tm now = march15();
    struct {
        const char* day;
        const char* hour;
        const char* minute;
        int result;
    } cases[] = {
        {"16", "24", "00", 2},  // hour 24
        {"16", "10", "60", 2},  // minute 60
        {"15", "10", "30", 2},  // today, not later
        {"15", "09", "59", 2},  // today, past
        {"15", "10", "31", 0},  // today, later
        {"23", "00", "00", 1},  // 8 days ahead
        {"22", "00", "00", 0},  // 7 days ahead
        {"0", "10", "00", 1},   // day 0
        {"32", "10", "00", 1},  // beyond the month
        {"31", "10", "00", 1},  // 16 days ahead
        {"14", "10", "00", 1},  // yesterday: a month less a day ahead
        {"", "", "", 0},        // empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_not_before(not_before_stamp(c.day, c.hour, c.minute), now), c.result)
            << c.day << " " << c.hour << ":" << c.minute;
}

TEST(NotBefore, DaysAheadWrapWithTheMonthLengthFebruaryCounting28) {
    std::tm now = march15();
    now.tm_mon = 1;  // February
    now.tm_mday = 25;
    EXPECT_EQ(check_not_before("030000", now), 0);  // 3 + 28 - 25 = 6 ahead
    EXPECT_EQ(check_not_before("040000", now), 0);  // 7 ahead
    EXPECT_EQ(check_not_before("050000", now), 1);  // 8 ahead
    EXPECT_EQ(check_not_before("290000", now), 1);  // no 29 February
}

TEST(NotBefore, TheStampIsPaddedOrSixZeroBytes) {
    EXPECT_EQ(not_before_stamp("5", "7", "9"), "050709");
    EXPECT_EQ(not_before_stamp("24", "23", "59"), "242359");
    EXPECT_EQ(not_before_stamp("", "", ""), std::string(6, '\0'));
}

TEST(NotBefore, OkIsEnabledWhenAllOrNoneAreFilled) {
    EXPECT_TRUE(not_before_complete("", "", ""));
    EXPECT_TRUE(not_before_complete("1", "2", "3"));
    EXPECT_FALSE(not_before_complete("1", "", ""));
    EXPECT_FALSE(not_before_complete("1", "2", ""));
    EXPECT_FALSE(not_before_complete("", "", "3"));
}

TEST(NotBefore, LogoutWithoutAStampSendsSixZeroBytes) {
    const std::string stamp = not_before_stamp("", "", "");
    std::memset(cmd_data(), 'x', 32);
    build_logout("SLOTESTAA", stamp.c_str());
    EXPECT_EQ(std::string(cmd_data() + GPA_OFF_LOGOUT_STAMP, 6), std::string(6, '\0'));
    build_logout("SLOTESTAA", not_before_stamp("16", "8", "0").c_str());
    EXPECT_EQ(std::string(cmd_data() + GPA_OFF_LOGOUT_STAMP, 6), "160800");
}

TEST(RefreshInterval, StepsAndWraps) {
    struct {
        int from;
        bool up, button;
        int to;
    } cases[] = {
        {990, true, false, 0},  {990, true, true, 1},    {0, true, false, 1},    {59, true, false, 60},
        {60, true, false, 70},  {60, false, false, 59},  {70, false, false, 60}, {5, false, false, 4},
        {0, false, false, 990}, {0, false, true, 990},   {1, false, true, 990},  {1, false, false, 0},
        {61, true, false, 71},  {980, true, false, 990},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refresh_step(c.from, c.up, c.button), c.to)
            << c.from << (c.up ? " up" : " down") << (c.button ? " button" : " bar");
}

// ---- message ring --------------------------------------------------------------------

struct Ring {
    std::vector<gpa_msg_entry> slots = std::vector<gpa_msg_entry>(GPA_MSG_SLOTS);
    void put(int slot, int32_t time, const char* text) {
        slots[slot] = gpa_msg_entry{};
        slots[slot].time = time;
        std::snprintf(slots[slot].text, sizeof slots[slot].text, "%s", text);
    }
};

struct Lines {
    std::vector<std::string> lines;
    RingList list() {
        return RingList{[this] { return static_cast<int>(lines.size()); },
                        [this](const std::string& l) { lines.push_back(l); },
                        [this] { lines.erase(lines.begin()); }};
    }
};

std::string text(const std::string& line) { return line.substr(10); }

TEST(MessageRing, TheLineHasTheLocalTimeAndNewlinesAsBlanks) {
    Ring r;
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 17;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    r.put(0, static_cast<int32_t>(mktime(&t)), "QRX9851I: link\nup\n");
    EXPECT_EQ(ring_line(r.slots[0]), "09:05:07  QRX9851I: link up ");
    // A text of all 108 characters stays within the slot.
    std::memset(r.slots[1].text, 'a', GPA_MSG_TEXT_SIZE);
    r.slots[1].time = 1;
    EXPECT_EQ(ring_line(r.slots[1]).size(), 10u + GPA_MSG_TEXT_SIZE);
}

TEST(MessageRing, AnEmptyRingGivesAnEmptyListAndTheFirstEntryIsAppendedLater) {
    Ring r;
    Lines l;
    RingPosition pos;
    EXPECT_EQ(ring_append(r.slots.data(), &pos, l.list()), 8);  // nothing loaded yet
    ring_fill(r.slots.data(), &pos, l.list());
    EXPECT_TRUE(l.lines.empty());
    ASSERT_EQ(ring_append(r.slots.data(), &pos, l.list()), 0);
    EXPECT_TRUE(l.lines.empty());
    r.put(0, 1000, "first");
    ASSERT_EQ(ring_append(r.slots.data(), &pos, l.list()), 0);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(text(l.lines[0]), "first");
    ASSERT_EQ(ring_append(r.slots.data(), &pos, l.list()), 0);
    EXPECT_EQ(l.lines.size(), 1u);
}

TEST(MessageRing, AWrappedRingIsShownBySlotAndLaterEntriesFollowTheNewest) {
    Ring r;
    // Slots 0 to 49 written after slots 50 to 199.
    for (int i = 0; i < GPA_MSG_SLOTS; ++i)
        r.put(i, i < 50 ? 2000 + i : 1000 + i, ("m" + std::to_string(i)).c_str());
    Lines l;
    RingPosition pos;
    ring_fill(r.slots.data(), &pos, l.list());
    ASSERT_EQ(l.lines.size(), 200u);
    EXPECT_EQ(text(l.lines.front()), "m0");
    EXPECT_EQ(text(l.lines.back()), "m199");
    EXPECT_EQ(pos.next, 50);
    ring_append(r.slots.data(), &pos, l.list());
    EXPECT_EQ(l.lines.size(), 200u);  // nothing shown twice
    r.put(50, 3000, "n50");
    r.put(51, 3001, "n51");
    ring_append(r.slots.data(), &pos, l.list());
    ASSERT_EQ(l.lines.size(), 200u);
    EXPECT_EQ(text(l.lines[198]), "n50");
    EXPECT_EQ(text(l.lines[199]), "n51");
    EXPECT_EQ(text(l.lines[0]), "m2");  // the two oldest lines went
}

TEST(MessageRing, WithMoreThan199LinesEachAppendedLineRemovesTheOldest) {
    Ring r;
    for (int i = 0; i < 199; ++i) r.put(i, 100 + i, ("m" + std::to_string(i)).c_str());
    Lines l;
    RingPosition pos;
    ring_fill(r.slots.data(), &pos, l.list());
    ASSERT_EQ(l.lines.size(), 199u);
    r.put(199, 400, "m199");
    ring_append(r.slots.data(), &pos, l.list());
    EXPECT_EQ(l.lines.size(), 200u);
    EXPECT_EQ(text(l.lines[0]), "m0");
    r.put(0, 401, "n0");
    ring_append(r.slots.data(), &pos, l.list());
    ASSERT_EQ(l.lines.size(), 200u);
    EXPECT_EQ(text(l.lines[0]), "m1");
    EXPECT_EQ(text(l.lines[199]), "n0");
}

TEST(MessageRing, ARingWrittenWithinOneSecondIsReadOnce) {
    Ring r;
    Lines l;
    RingPosition pos;
    ring_fill(r.slots.data(), &pos, l.list());
    for (int i = 0; i < GPA_MSG_SLOTS; ++i) r.put(i, 5000, "same");
    ASSERT_EQ(ring_append(r.slots.data(), &pos, l.list()), 0);
    EXPECT_EQ(l.lines.size(), 200u);
}

// ---- LT status texts -------------------------------------------------------------------

TEST(LtStatus, AssociationByTheFirstRecoveryWordSet) {
    lttentry_s e{};
    EXPECT_EQ(association_text(&e), "closed");
    const char* texts[6] = {"disassociation proceeding", "association proceeding", "complete",
                            "suspension proceeding",     "suspension complete",    "resumption proceeding"};
    for (int i = 5; i >= 0; --i) {
        e.recovery_words[i] = 1;
        EXPECT_EQ(association_text(&e), texts[i]) << i;
    }
}

TEST(LtStatus, StatusTextsWithoutPadding) {
    lttentry_s e{};
    EXPECT_EQ(status_text(&e, 0), "logged out");
    EXPECT_EQ(status_text(&e, 1), "ap closed");
    e.lsst[2] = 1;
    EXPECT_EQ(status_text(&e, 0), "logged in");
    EXPECT_EQ(status_text(&e, 1), "ap open");
    e.lsst[0] = 1;
    EXPECT_EQ(status_text(&e, 0), "login pending");
}

TEST(LtStatus, NextExpectedSequenceNumbers) {
    EXPECT_EQ(next_expected("999999"), "000000");
    EXPECT_EQ(next_expected("000041"), "000042");
    const char empty[6] = {};
    EXPECT_EQ(next_expected(empty), "000001");
}

TEST(LtStatus, CountsAndQueueNames) {
    EXPECT_EQ(count_text(0), "00000");
    EXPECT_EQ(count_text(42), "00042");
    const char full[8] = {'S', 'L', 'A', 'S', 'E', 'N', 'D', 'X'};
    EXPECT_EQ(queue_name(full), "SLASENDX");
    const char padded[8] = {'S', 'W', 'O', 'U', 'T', ' ', ' ', ' '};
    EXPECT_EQ(queue_name(padded), "SWOUT");
    const char none[8] = {};
    EXPECT_EQ(queue_name(none), "");
}

}  // namespace
