// The records as another program sees them: the probe, a separate program,
// reports the sizes and offsets, and a buffer's bytes read at the fixed
// offsets give back the fields written by name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "qmanager/qmgtbuf.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

// The probe's output is compared as one string after the probe has ended, so a missing, extra or
// reordered line fails just like a wrong number.
TEST(QueueRecords, ProbeReportsTheFixedSizesAndOffsets) {
    zibol::test::Child probe(zibol::test::helperPath("qmgt_probe"), {});
    probe.send("layout");
    probe.send("quit");
    int status = 0;
    ASSERT_TRUE(probe.wait(std::chrono::seconds(30), &status));
    EXPECT_EQ(probe.output(),
              "sizeof QMGTBUF=32790\n"
              "sizeof QMGTCA=165\n"
              "sizeof QMGTSTAT=41\n"
              "sizeof QMGTSUPCMD=200\n"
              "sizeof _pipe_tab_elt=32\n"
              "offset rc=141\n"
              "offset reason=233\n"
              "offset inuse_override=322\n"
              "offset length=4787\n"
              "offset text=4789\n");
}

TEST(QueueRecords, FieldsLieLittleEndianAtTheirWireOffsets) {
    // Static storage keeps the 32790 bytes off the stack; the zeroing makes bytes that no field
    // writes, such as b[1], read as 0.
    static QMGTBUF buf;
    std::memset(&buf, 0, sizeof buf);
    buf.request = QMGT_PUT;
    buf.qmgtca.rc = 12;
    // Four different bytes make the order visible: the low byte 4 must lie at 233 and the high
    // byte 1 at 236.
    buf.qmgtca.reason = 0x01020304;
    buf.qmgtca.sql_code = -968;
    std::strcpy(buf.mrn, "ABCDEFGH00000001");
    buf.length = 28000;
    buf.text[27999] = 'Z';
    buf.qmgtstat.messages = 5;
    const auto* b = reinterpret_cast<const unsigned char*>(&buf);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[141], 12);
    EXPECT_EQ(b[233], 4);
    EXPECT_EQ(b[236], 1);
    // The requester area starts at 116 and the code lies 113 bytes into it, at 229, right before
    // the reason at 233. That is no multiple of four, so the value is copied out rather than read
    // through a pointer.
    int32_t sql = 0;
    std::memcpy(&sql, b + 116 + 113, 4);
    EXPECT_EQ(sql, -968);
    // Seventeen bytes cover the sixteen characters and the terminating zero.
    EXPECT_EQ(std::memcmp(b + 351, "ABCDEFGH00000001", 17), 0);
    // 28000 is 0x6D60, so 0x60 lies at 4787 and 0x6D at 4788.
    EXPECT_EQ(b[4787] | (b[4788] << 8), 28000);
    EXPECT_EQ(b[4789 + 27999], 'Z');
    EXPECT_EQ(b[290], 5);
    EXPECT_EQ(QMGTQBUF_OFFSET + QMGTQBUF_SIZE, sizeof(QMGTBUF));

    QMGTSUPCMD cmd{};
    cmd.index = -1;
    std::strcpy(cmd.requester, "qtermcmd");
    const auto* c = reinterpret_cast<const unsigned char*>(&cmd);
    EXPECT_EQ(c[4], 0xFF);
    EXPECT_EQ(c[7], 0xFF);
    EXPECT_EQ(std::memcmp(c + 182, "qtermcmd", 9), 0);
}

TEST(QueueRecords, RequesterAreaIsInitialisedAsTheCallersDo) {
    // The fill is not zero, so a checked field that the initialisation leaves alone shows up as
    // 0x5A bytes instead of passing by luck.
    QMGTCA ca;
    std::memset(&ca, 0x5A, sizeof ca);
    qmgt_init_ca(ca, "REQUESTER9");
    EXPECT_STREQ(ca.id, "QMGTCA");
    EXPECT_EQ(ca.ca_length, 165u);
    EXPECT_EQ(ca.pid, static_cast<int32_t>(getpid()));
    EXPECT_STREQ(ca.requester, "REQUESTE");  // cut to 8 characters
    EXPECT_EQ(+ca.rc, 0);
    EXPECT_EQ(+ca.more_data, 0);
    EXPECT_EQ(std::string(q_request_name(QMGT_GETPREVIOUS)), "QMGT_GETPREVIOUS");
    EXPECT_EQ(std::string(q_request_name(16)), "QMGT_UNKNOWN");
}
