// The engine's service functions: the NINT layer's records on the message
// pipe, its unsupported requests, the transport trace entry by kind and
// switch, the re-entry requests and the byte-order functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "slengine/fjkserv.h"
#include "testsupport/instance.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"
#include "usereqs/trace.h"

namespace {

class Nint : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe.QRXOSMessageQueue::msgget(inst.name("aevcosimsgpipe").c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0);
        std::memset(&record, 0, sizeof record);
        record.buf_len = FJK_DINT_SIZE;
        cbt.msg_buffer = cbt.msg_buffer2 = &record;
        cbt.aevc_msg_pipe = &pipe;
        qrxcbt = &cbt;
    }
    void TearDown() override { qrxcbt = nullptr; }
    void fill(std::initializer_list<uint8_t> data) {
        size_t i = 0;
        for (uint8_t b : data) record.data[i++] = static_cast<char>(b);
        record.data_len = static_cast<int16_t>(data.size());
        record.used_len = static_cast<int16_t>(data.size() + 123);
    }
    // The record as the message process reads it, or false when none waits.
    bool received(fjkdint_s& out) {
        std::memset(&out, 0x55, sizeof out);
        return q_read_pipe(&pipe, &out, FJK_DINT_SIZE) == 0;
    }
    QRXDOSMessageQueue pipe;
    fjkdint_s record;
    fjkcbtcb_s cbt{};
};

TEST_F(Nint, AReceivedDataPduOfOneByteReachesThePipeAsMessageDataOfLengthZero) {
    fill({0x06});
    record.engine_flags = 0x70;
    int32_t flags = FJKNINT_INDICATION;
    EXPECT_EQ(fjknint(&cbt, &flags), 0);
    fjkdint_s got;
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.kind_flags, FJKNINT_KIND_MESSAGE);
    EXPECT_EQ(got.data_len, 0);
    EXPECT_EQ(got.used_len, 123);
    EXPECT_EQ(got.engine_flags, 1);
}

TEST_F(Nint, AReceivedDataPduLosesOnlyItsTypeByte) {
    fill({0x06, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    int32_t flags = FJKNINT_INDICATION;
    fjknint(&cbt, &flags);
    EXPECT_EQ(std::string(record.data, 8), "abcdefgh");
    fjkdint_s got;
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.kind_flags, FJKNINT_KIND_MESSAGE);
    ASSERT_EQ(got.data_len, 8);
    // A message record travels with its used length: the data but its last
    // four bytes, as on every OSI pipe.
    EXPECT_EQ(std::string(got.data, 4), "abcd");
}

TEST_F(Nint, AStatusIndicationKeepsItsLengthAndGoesAsKind4) {
    fill({0x00, 0x01, 0x02, 0x03});
    record.status_code = 5;
    int32_t flags = FJKNINT_INDICATION;
    fjknint(&cbt, &flags);
    fjkdint_s got;
    ASSERT_TRUE(received(got));
    EXPECT_EQ(got.kind_flags, FJKNINT_KIND_STATUS);
    EXPECT_EQ(got.data_len, 4);
    EXPECT_EQ(got.used_len, 127);
    EXPECT_EQ(got.engine_flags, 0);
    EXPECT_EQ(got.status_code, 5);
}

TEST_F(Nint, OnlyTheIndicationIsServedTheOthersAreReported) {
    struct Case {
        int32_t flags;
        const char* text;
    } cases[] = {
        {FJKNINT_INIT | FJKNINT_INDICATION, "fjknint init called - not supported\n"},
        {FJKNINT_TERM, "fjknint term called - not supported\n"},
        {FJKNINT_SEND_REQUEST, "fjknint send request called - not supported\n"},
        {FJKNINT_OP_RESPONSE, "fjknint op resp called - not supported\n"},
        {0x40, "fjknint - invalid request type\n"},
    };
    for (const Case& c : cases) {
        fill({0x06, 1});
        int32_t flags = c.flags;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fjknint(&cbt, &flags), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        fjkdint_s got;
        EXPECT_FALSE(received(got)) << c.text;
    }
}

TEST(EngineServices, ReentryLettersSetTheirFlagsOnly) {
    fjkcbtcb_s cbt{};
    qrxcbt = &cbt;
    FJKAEC00('X');
    EXPECT_EQ(cbt.transport_reentry_r + cbt.transport_reentry_s, 0);
    FJKAEC00('R');
    EXPECT_EQ(cbt.transport_reentry_r, 1);
    EXPECT_EQ(cbt.transport_reentry_s, 0);
    FJKAEC00('S');
    EXPECT_EQ(cbt.transport_reentry_s, 1);
    qrxcbt = nullptr;
}

TEST(EngineServices, ByteOrderFunctionsSwapAndAppliedTwiceGiveBackTheirArgument) {
    EXPECT_EQ(FJKTCSHT(0x1234), 0x3412);
    EXPECT_EQ(FJKTCLNG(0x12345678u), 0x78563412u);
    for (uint32_t v : {0u, 1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) EXPECT_EQ(FJKTCLNG(FJKTCLNG(v)), v);
    for (uint16_t v : {0, 1, 0x8000, 0xBEEF, 0xFFFF}) EXPECT_EQ(FJKTCSHT(FJKTCSHT(static_cast<uint16_t>(v))), v);
}

class TransportTrace : public zibol::test::InstanceTest {
protected:
    void TearDown() override {
        if (gpTRA->handle > 0) close(gpTRA->handle);
        gpTRA->handle = 0;
    }
    std::string traced(uint8_t sw) {
        const std::string path = inst.root() + "/T" + std::to_string(sw) + ".DAT";
        std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", path.c_str());
        gpTRA->max_size = 100000;
        gpTRA->handle = 0;
        fjkxopen();
        const uint16_t v = 0x0102;
        FJKTRACE("ERROR", sw, v, 'a', 0, 0, 0, "data", 4);
        FJKTRACE("PDU", sw, 0, 0, 0, 0, 0, "tpdu", 4);
        FJKTRACE("INTF", sw, 0, 0, 0, 0, 0, nullptr, 0, "label", "area", 4);
        FJKTRACE("XYZ", 0xFF, 0, 0, 0, 0, 0, "none", 4);
        close(gpTRA->handle);
        gpTRA->handle = 0;
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static size_t count(const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    }
};

TEST_F(TransportTrace, TheSwitchSelectsTheKinds) {
    std::string f = traced(0x20);
    EXPECT_EQ(count(f, "TRL INT "), 1u);
    EXPECT_EQ(count(f, "TRL ERR "), 0u);
    EXPECT_EQ(count(f, "TRL PDU "), 0u);
    EXPECT_NE(f.find("label"), std::string::npos);
    f = traced(0xE0);
    EXPECT_EQ(count(f, "TRL INT "), 1u);
    EXPECT_EQ(count(f, "TRL ERR "), 1u);
    EXPECT_EQ(count(f, "TRL PDU "), 1u);
    EXPECT_EQ(count(f, "XYZ"), 0u);
    // The header: byte arguments blank when 0, the 16-bit value as the engine
    // holds it, and the data area behind the label "UserData".
    const size_t at = f.find("TRL ERR ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(f.substr(at + 8, 2), "a ");
    uint16_t v;
    std::memcpy(&v, f.data() + at + 10, 2);
    EXPECT_EQ(v, 0x0102);
    EXPECT_EQ(f.substr(at + 12, 4), "    ");
    EXPECT_NE(f.find("UserData", at), std::string::npos);
}

}  // namespace
