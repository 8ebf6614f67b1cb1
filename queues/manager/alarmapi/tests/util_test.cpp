// The helpers of the alarm command API: program names, modes, and the reason and
// trace lines in screen mode.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "alarmapi/quor.h"

namespace {

TEST(QuorNames, CreateFullProgName) {
    // The cases cover a separator on either side, an empty directory, and a directory that ends at
    // its first blank.
    struct Case {
        const char* directory;
        const char* name;
        const char* full;
    } cases[] = {
        {"dir", "prg", "dir\\prg"},   {"dir\\", "prg", "dir\\prg"}, {"", "prg", "prg"},
        {"d x", "prg", "d\\prg"},     {"dir", "\\prg", "dir\\prg"}, {" dir", "prg", "prg"},
    };
    for (const Case& c : cases) {
        char full[QUOR_FULL_NAME_SIZE];
        // With the buffer filled with x, a name left without its ending zero would make the
        // comparison fail.
        std::memset(full, 'x', sizeof full);
        CreateFullProgName(full, c.directory, c.name);
        EXPECT_STREQ(full, c.full) << c.directory << " + " << c.name;
    }
    // A directory beyond 78 characters is cut there; the name is cut to the room.
    char full[QUOR_FULL_NAME_SIZE];
    CreateFullProgName(full, std::string(100, 'd').c_str(), std::string(200, 'n').c_str());
    // 78 + 1 + (QUOR_FULL_NAME_SIZE - 80) characters leave exactly one byte for the ending zero.
    EXPECT_EQ(std::string(full), std::string(78, 'd') + "\\" + std::string(QUOR_FULL_NAME_SIZE - 80, 'n'));
}

TEST(QuorNames, ParseFullProgNameSplitsAtTheLastBackslash) {
    // The marker text shows whether the directory was written at all.
    char directory[QUOR_FULL_NAME_SIZE] = "untouched", name[QUOR_FULL_NAME_SIZE];
    ParseFullProgName("c:\\zibol\\bin\\prog.exe", directory, name);
    EXPECT_STREQ(directory, "c:\\zibol\\bin");
    EXPECT_STREQ(name, "prog.exe");
    // The first call has overwritten the marker, so it is set again before the case that must
    // leave it alone.
    std::strcpy(directory, "untouched");
    ParseFullProgName("prog.exe", directory, name);
    EXPECT_STREQ(directory, "untouched");
    EXPECT_STREQ(name, "prog.exe");
    ParseFullProgName("dir\\", directory, name);
    EXPECT_STREQ(directory, "dir");
    EXPECT_STREQ(name, "");
}

TEST(QuorModes, EachSetReturnsThePreviousValue) {
    // The modes belong to the process, so these first checks hold only if tests that ran earlier
    // have put the defaults back. This test ends with both defaults restored too.
    EXPECT_EQ(query_or_set_mode(QUOR_QUERY_OUTPUT), QUOR_OUTPUT_LOG);
    EXPECT_EQ(query_or_set_mode(QUOR_QUERY_TRACE), QUOR_TRACE_ON);
    EXPECT_EQ(query_or_set_mode(QUOR_OUTPUT_SCREEN), QUOR_OUTPUT_LOG);
    EXPECT_EQ(query_or_set_mode(QUOR_OUTPUT_LOG), QUOR_OUTPUT_SCREEN);
    EXPECT_EQ(query_or_set_mode(QUOR_TRACE_OFF), QUOR_TRACE_ON);
    EXPECT_EQ(query_or_set_mode(QUOR_QUERY_TRACE), QUOR_TRACE_OFF);
    EXPECT_EQ(query_or_set_mode(QUOR_TRACE_ON), QUOR_TRACE_OFF);
    // An unknown mode comes back unchanged, and the query after it shows that the output mode did
    // not move.
    EXPECT_EQ(query_or_set_mode(17), 17);
    EXPECT_EQ(query_or_set_mode(QUOR_QUERY_OUTPUT), QUOR_OUTPUT_LOG);
}

TEST(QuorModes, ScreenModePrintsReasonTraceAndCommand) {
    query_or_set_mode(QUOR_OUTPUT_SCREEN);
    quor_reason r;
    r_set(804, 4, 121, 128, 2, &r);
    quor_command c;
    quor_popup(&c, "operator", "hello");
    // The builder leaves the sender empty, so the test fills it; nine bytes are the eight letters
    // and the zero.
    std::memcpy(c.sender, "qrequest", 9);
    testing::internal::CaptureStdout();
    log_reason("alrmstop", 1598, &r);
    trace_log("alrmsrvr", 110, "text");
    show_command(&c);
    std::string out = testing::internal::GetCapturedStdout();
    // Put back before the comparison, so that later tests in this process find log mode again.
    query_or_set_mode(QUOR_OUTPUT_LOG);
    EXPECT_EQ(out,
              "\nW   Program                    : alrmstop\n"
              "W   Function                   : (Fn# 128: 2)\n"
              "W   Msg.-No.                   : 1598\n"
              "W   reason.code   (quor error) : 804\n"
              "W         .data1  (class)      : 4\n"
              "W         .data2  (sub error)  : 121\n"
              "W         .data3  (procedure)  : 128\n"
              "W         .data4  (instance)   : 2\n"
              "\nT   Program  : alrmsrvr\n"
              "T   Function : (Fn# 110)\n"
              "T   text\n"
              "   command.type     : 4\n"
              "          .sender   : qrequest\n"
              "          .receiver : operator\n");
}

TEST(QuorReason, SetAndClear) {
    quor_reason r;
    // The fill makes sure that the zeros checked below were written by the calls and were not
    // there by chance.
    std::memset(&r, 0x7f, sizeof r);
    r_set(811, 4, 1, 101, 1, &r);
    EXPECT_EQ(r.data5, 0);
    quor_location l;
    std::memset(&l, 0x7f, sizeof l);
    EXPECT_EQ(check_lan(&l, &r), 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.data1, 0);
    EXPECT_EQ(l.value, 0);
    // Null stands in for the command, which execute_locally does not read.
    EXPECT_EQ(execute_locally(&l, nullptr), 1);
}

}  // namespace
