// The daemon protocol's records byte by byte (the daemon and every process read
// them from shared memory), the command names and the sender test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemnapi/protocol.h"
#include "testsupport/child.h"

namespace {

// Rows of 16 bytes, each led by its decimal offset from data, not from the start of a record: the
// tail of the STATUS reply printed below therefore starts again at 0000.
std::string hexDump(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    char line[32];
    for (size_t i = 0; i < size; ++i) {
        if (i % 16 == 0) {
            std::snprintf(line, sizeof line, "%s%04zu:", i ? "\n" : "", i);
            out += line;
        }
        std::snprintf(line, sizeof line, " %02x", bytes[i]);
        out += line;
    }
    return out + "\n";
}

// Puts the value together byte by byte, so the result depends neither on the byte order of the
// machine nor on the alignment of the address. Each byte is widened before its shift, because a
// byte of 0x80 or more moved up by 24 does not fit a signed int.
uint32_t le32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
uint16_t le16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

TEST(QrxdMsg, FieldsLieAtTheirFixedOffsetsInLittleEndian) {
    QrxdMsg m;
    // The checks below also cover bytes that no assignment touches, so the whole record has to
    // start as zeros.
    std::memset(&m, 0, sizeof m);
    // Four different byte values, so that a swapped order cannot pass unnoticed.
    m.lMsgType = 0x01020304;
    m.lLength = QRXD_MSG_LENGTH;
    m.usMsgCounter = 0xBEEF;
    m.usSync = 1;
    std::strcpy(m.szProcessName, "tabload");
    m.lPid = 0x11223344;
    m.usCommand = QRXD_CMD_SETFG;
    std::strcpy(m.szAlias, "QRXD_CMD_QUEUE");
    std::strcpy(m.szAppendix, "_7");
    std::strcpy(m.szTargetName, "logservr");
    m.sArgValue = 0x5566;
    m.sFlagValue = 0x7788;
    m.usRegFlags = 3;
    m.usQueryId = 16;
    m.iSignal = 38;
    const auto* b = reinterpret_cast<const unsigned char*>(&m);
    std::printf("QrxdMsg (224 bytes):\n%s", hexDump(&m, sizeof m).c_str());

    EXPECT_EQ(le32(b + 0), 0x01020304u);
    // The length word leaves out the message type in front of it: 224 - 4 = 220. The replies
    // follow the same rule with 144 - 4 = 140 and 8016 - 4 = 8012.
    EXPECT_EQ(le32(b + 4), 220u);
    EXPECT_EQ(le16(b + 8), 0xBEEF);
    EXPECT_EQ(le16(b + 10), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 12), "tabload");
    EXPECT_EQ(le32(b + 28), 0x11223344u);
    EXPECT_EQ(le16(b + 32), QRXD_CMD_SETFG);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 34), "QRXD_CMD_QUEUE");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 115), "_7");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 180), "logservr");
    // SETFG: the first value in bytes 193-194, the message number in 195-196,
    // together the 32-bit lArg.
    EXPECT_EQ(le16(b + 193), 0x5566);
    EXPECT_EQ(le16(b + 195), 0x7788);
    const auto lArg = m.lArg;  // a copy: the field is unaligned in the packed record
    // The later half is the upper one in little endian: 0x7788 above 0x5566 gives 0x77885566.
    EXPECT_EQ(lArg, 0x77885566);
    EXPECT_EQ(b[213], 0);
    EXPECT_EQ(le16(b + 214), 3);
    EXPECT_EQ(le16(b + 216), 16);
    EXPECT_EQ(le16(b + 218), 0);
    EXPECT_EQ(le32(b + 220), 38u);
}

// szArgs overlays the bytes that hold sArgValue, sFlagValue and lArg in the test above, so a
// record can carry either start arguments or those values, not both.
TEST(QrxdMsg, StartArgumentsShareTheArgumentField) {
    QrxdMsg m;
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.szArgs, "1234567890123456789");  // 19 characters and the zero: bytes 193-212
    const auto* b = reinterpret_cast<const unsigned char*>(&m);
    // The 20 bytes compared include the ending zero; the two checks after it show that the text
    // has not run into byte 213 or the flags word at 214.
    EXPECT_EQ(std::memcmp(b + 193, "1234567890123456789", 20), 0);
    EXPECT_EQ(b[213], 0);
    EXPECT_EQ(le16(b + 214), 0);
}

TEST(QrxdReply, FieldsLieAtTheirFixedOffsets) {
    QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.lMsgType = 4711;
    r.lLength = QRXD_REPLY_LENGTH;
    r.usMsgCounter = 9;
    r.usRc = QRXD_RC_INSTANCE_LIMIT;
    r.iNumber = -3;
    // Filled to the last byte, the text has no ending zero: it takes bytes 20 to 139, and lPid
    // follows at 140. Code that reads it must stop at the size of the field.
    std::memset(r.szReturnString, 'x', sizeof r.szReturnString);  // a full console text
    r.lPid = 0x0A0B0C0D;
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    std::printf("QrxdReply (144 bytes):\n%s", hexDump(&r, sizeof r).c_str());

    EXPECT_EQ(le32(b + 0), 4711u);
    EXPECT_EQ(le32(b + 4), 140u);
    EXPECT_EQ(le16(b + 8), 9);
    EXPECT_EQ(le16(b + 10), 907);
    // The cast brings the sign back: -3 is stored as 0xFFFFFFFD.
    EXPECT_EQ(static_cast<int32_t>(le32(b + 12)), -3);
    EXPECT_EQ(le32(b + 16), 0u);
    EXPECT_EQ(b[20], 'x');
    EXPECT_EQ(b[139], 'x');
    EXPECT_EQ(le32(b + 140), 0x0A0B0C0Du);
}

TEST(QrxdStatusReply, StateWordFollowsTheTextArea) {
    // Static, which keeps a record of about 8 KB off the stack.
    static QrxdStatusReply s;
    std::memset(&s, 0, sizeof s);
    s.lLength = QRXD_STATUS_LENGTH;
    std::memset(s.szStatus, 'y', sizeof s.szStatus);
    s.usState = QRXD_STATE_CHKSHUT;
    const auto* b = reinterpret_cast<const unsigned char*>(&s);
    EXPECT_EQ(sizeof s, 8016u);
    EXPECT_EQ(le32(b + 4), 8012u);
    EXPECT_EQ(b[12], 'y');
    // The text area is 8000 bytes long, from 12 to 8011, and here too it is full without an ending
    // zero.
    EXPECT_EQ(b[8011], 'y');
    EXPECT_EQ(le16(b + 8012), 7);
    EXPECT_EQ(le16(b + 8014), 0);
    std::printf("STATUS reply tail (8000..8015):\n%s", hexDump(b + 8000, 16).c_str());
}

TEST(GetCmdString, NamesEveryCodeAndUnknownOutside) {
    const char* expected[] = {"REGP",  "REGR",   "DREGR",  "DREGP",  "CLDD",    "TIMTC",   "STOP",
                              "STRT",  "STOPL",  "STRTL",  "QUERY",  "DELR",    "TERM",    "SIGINST",
                              "READY", "SIGPROC", "TOUCH", "CONF",   "KILLP",   "VALSET",  "SETFG",
                              "CLRFG", "FORCE",  "STATUS", "PRCDIED", "FATAL",  "STRTPRC"};
    // Codes start at 1 and the table at 0, so REGP is code 1 and STRTPRC, the last of 27 entries,
    // is code 27. The order of the table is the numbering itself, and the bound of the loop has to
    // grow with it.
    for (unsigned short code = 1; code <= 27; ++code) EXPECT_STREQ(GetCmdString(code), expected[code - 1]) << code;
    EXPECT_STREQ(GetCmdString(0), "unknown");
    EXPECT_STREQ(GetCmdString(28), "unknown");
    EXPECT_STREQ(GetCmdString(65535), "unknown");
}

// The process's alive semaphore lies in the namespace of the time the process
// started, so this test keeps the environment as it is.
TEST(QrxdSenderValid, NeedsTypeAndPidToNameTheSameLiveProcess) {
    QrxdMsg m;
    std::memset(&m, 0, sizeof m);
    m.lMsgType = m.lPid = static_cast<int32_t>(getpid());
    EXPECT_TRUE(QrxdSenderValid(m));

    // lPid still names this live process; the differing type alone must be enough to refuse the
    // record.
    m.lMsgType = m.lPid + 1;  // a record typed for another process
    EXPECT_FALSE(QrxdSenderValid(m));

    // Here the two fields agree, so equality alone does not make a sender valid.
    m.lMsgType = m.lPid = 0;
    EXPECT_FALSE(QrxdSenderValid(m));

    // A process that has ended, and one that never held an alive semaphore.
    zibol::test::Child ended("/bin/true", {});
    ASSERT_TRUE(ended.started());
    // Waiting first makes sure the process has ended. Type and pid then agree again, which leaves
    // the missing live process as the ground for refusal.
    ASSERT_TRUE(ended.wait(std::chrono::seconds(10)));
    m.lMsgType = m.lPid = ended.pid();
    EXPECT_FALSE(QrxdSenderValid(m));
}
