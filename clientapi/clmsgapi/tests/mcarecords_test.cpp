// The client message records and their mapping to the queue request buffer:
// the length rule, the kind rule, the queue time, primary keys, target queue
// lists, the header LT, the user log record's bytes and the meaning of the
// answers of the authentication.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcarecords.h"
#include "loglibry/zaru.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/fjkautp.h"

namespace {

MsgType type(const char* app, const char* number) {
    MsgType t{};
    // At most 8 characters are copied, so "SWIFTFINX" arrives as "SWIFTFIN". That is why its row
    // in the length test has the limit of SWIFTFIN 202.
    std::strncpy(t.application, app, 8);
    std::strncpy(t.type, number, 8);
    return t;
}

TEST(McaRecords, TheLengthRuleOfEachKindOfBody) {
    const struct {
        const char* app;
        const char* type;
        size_t length;
        int32_t rc;
    } cases[] = {
        {"SWIFTFIN", "202", 1926, 0},     {"SWIFTFIN", "202", 1927, MCA_RC_TOO_LONG},
        {"SWIFTFIN", "103", 9926, 0},     {"SWIFTFIN", "103", 9927, MCA_RC_TOO_LONG},
        {"XGENERAL", "202", 9926, 0},     {"", "", 9927, MCA_RC_TOO_LONG},
        {"", "", 28001, MCA_RC_TOO_LONG}, {"SWIFTFINX", "202", 1927, MCA_RC_TOO_LONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.app) + "/" + c.type + " " + std::to_string(c.length));
        const MsgType t = type(c.app, c.type);
        EXPECT_EQ(fncCheckMsgLength(&t, std::string(c.length, 'A').c_str()), c.rc);
    }
}

TEST(McaRecords, TheControlRecordGoesInAndComesOutOfTheBuffer) {
    // make_unique value-initialises the buffer. The tests below that expect an error for an empty
    // MRN or queue list depend on this.
    auto buffer = std::make_unique<QMGTBUF>();
    MsgRData in{};
    in.kind = 2;
    std::strcpy(in.status, "NEW");
    in.printed = 1;
    const MsgType general = type("XGENERAL", "999");
    fncCopyMsgRDataToQmgtBuf(&in, buffer.get(), &general);
    // The mapping also changes its input: for XGENERAL the kind 2 becomes 4 in the record itself
    // and in the buffer.
    EXPECT_EQ(in.kind, 4);
    EXPECT_EQ(buffer->netw, 4);
    EXPECT_STREQ(buffer->ok, "NEW");
    EXPECT_EQ(buffer->prt, 1);

    std::strcpy(buffer->mrn, "ZIBOLXXX00000042");
    std::strcpy(buffer->queuetime, "2026-12-19-09.30.05.123456");
    std::strcpy(buffer->sent, "clerk1  20261219");
    MsgRData out;
    // Filled with x so that a field the copy neither clears nor sets cannot pass for an empty one.
    std::memset(&out, 'x', sizeof out);
    fncCopyQmgtBufToMsgRData(buffer.get(), &out);
    const char* b = reinterpret_cast<const char*>(&out);
    EXPECT_STREQ(b, "ZIBOLXXX00000042");
    // The offsets are checked on raw bytes, so moving or resizing a member of MsgRData fails here
    // even if the code still compiles.
    EXPECT_STREQ(b + 52, "NEW");
    EXPECT_STREQ(b + 2211, "clerk1  20261219");
    EXPECT_STREQ(b + 2278, "20261219");
    // The queue time is split into two fields and loses its separators: 09.30.05.123456 becomes
    // 093005123456.
    EXPECT_STREQ(b + 2289, "093005123456");
    EXPECT_EQ(out.spare1[0], '\0') << "the record is cleared first";
}

TEST(McaRecords, PrimaryKeysAreTheMrnAndTheCreationTime) {
    auto buffer = std::make_unique<QMGTBUF>();
    char key[MCA_PRIMKEY_SIZE];
    EXPECT_EQ(fncCreatePrimKey(buffer.get(), key), 11);
    // The key array was never initialised, so the refused call itself must have emptied it.
    EXPECT_STREQ(key, "");
    std::strcpy(buffer->mrn, "ZIBOLXXX00000042");
    std::strcpy(buffer->createtime, "2026-12-19-09.30.05.123456");
    ASSERT_EQ(fncCreatePrimKey(buffer.get(), key), 0);
    // The 16 characters of the MRN and the 26 of the time are joined without a separator.
    EXPECT_EQ(std::string(key), "ZIBOLXXX000000422026-12-19-09.30.05.123456");
    char* mrn = nullptr;
    char* entry = nullptr;
    ASSERT_EQ(fncSplitPrimKey(key, &mrn, &entry), 0);
    EXPECT_STREQ(mrn, "ZIBOLXXX00000042");
    EXPECT_STREQ(entry, "2026-12-19-09.30.05.123456");
    std::free(mrn);
    std::free(entry);
    // Both pointers still hold memory freed just above. The refused split has to replace them as
    // well, or the two calls below would free the same memory twice.
    EXPECT_EQ(fncSplitPrimKey("", &mrn, &entry), 11);
    std::free(mrn);
    std::free(entry);
}

TEST(McaRecords, TheReplyQueueListFillsTheSlotsFromTheStart) {
    auto buffer = std::make_unique<QMGTBUF>();
    char rq[MCA_RQUEUES_SIZE];
    EXPECT_EQ(fncCreateTargetQueues(buffer.get(), rq), 30);
    std::strcpy(buffer->queues, "Q1,Q2");
    ASSERT_EQ(fncCreateTargetQueues(buffer.get(), rq), 0);
    EXPECT_STREQ(rq, "Q1");
    // A slot is 9 bytes, 8 characters and a terminator, so slot n starts at 9 * n.
    EXPECT_STREQ(rq + 9, "Q2");
    for (size_t i = 2; i < MCA_RQUEUE_SLOTS; ++i) EXPECT_STREQ(rq + 9 * i, "") << i;
    std::strcpy(buffer->queues, "A,B,C,D,E,F,G,H,I,J,K,L,M,LONGQUEUENAME");
    ASSERT_EQ(fncCreateTargetQueues(buffer.get(), rq), 0);
    // Of the 14 names given, L is the twelfth and fills the slot at byte 99; M and the long name
    // are dropped without an error.
    EXPECT_STREQ(rq + 9 * 11, "L") << "at most 12 names";
}

TEST(McaRecords, TheBasicHeaderTakesTheLtPaddedWithX) {
    char text[] = "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}";
    EXPECT_EQ(fncReplaceHeaderLT(text, "ABCDEF"), 1);
    // The six characters of ABCDEF are filled up to the twelve of the address they replace, so the
    // rest of the header keeps its place.
    EXPECT_EQ(std::string(text).substr(0, 29), "{1:F01ABCDEFXXXXXX0000000000}");
    char other[] = "no header";
    fncReplaceHeaderLT(other, "ABCDEF");
    EXPECT_STREQ(other, "no header");
}

TEST(McaRecords, TheUserLogRecordHasItsBytesWhereTheLogServerReadsThem) {
    // Left uninitialised on purpose of the check: the string comparisons hold only if
    // mcaFillUserLog terminates these fields itself.
    ZaruUserLogArea area;
    const AuditLog audit = {"CLIENT", "second", "Edit", "fourth"};
    const MsgType t = type("SWIFTFIN", "103");
    mcaFillUserLog(&area, 199, &audit, "ZIBOLXXX00000042", &t, "SMINCMPT", "USERIN", "clerk1");
    static_assert(sizeof area == 299);
    const char* b = reinterpret_cast<const char*>(&area);
    // The action code fills two bytes and is compared by length, not as a terminated string.
    EXPECT_EQ(std::string(b + 18, 2), ZaruActionCode(199));
    EXPECT_STREQ(b + 9, "CLIENT");
    EXPECT_STREQ(b + 21, "ZIBOLXXX00000042");
    EXPECT_STREQ(b + 73, "SWIFTFIN");
    EXPECT_STREQ(b + 91, "103");
    EXPECT_STREQ(b + 100, "Edit");
    EXPECT_STREQ(b + 172, "SMINCMPT");
    EXPECT_STREQ(b + 181, "USERIN");
    EXPECT_STREQ(b + 289, "clerk1");
    // The action number is stored a second time as one raw byte. It is above 127, so without the
    // cast a signed char would compare as negative.
    EXPECT_EQ(static_cast<unsigned char>(b[298]), 199);
}

TEST(McaRecords, EachAnswerOfTheAuthenticationHasItsStatusAndReason) {
    // With rc 0 the message id decides the status. With AUTP_NO_KEY the ids TPZ9129W and QRX9980W
    // lead to status 6 and 5, and an unknown id gives 2/1007. A mismatch counts as an answer only
    // with a known id; with "OTHER00" the call returns 8.
    const struct {
        int16_t rc;
        int16_t reason;
        const char* text;
        int32_t result;
        int32_t status;
        uint32_t ulReason;
    } cases[] = {
        {0, 0, "QRX9131I: done", 0, 1, 1020},       {0, 0, "QRX9130W: older key", 0, 1, 1020},
        {0, 0, "TPZ9129W: not current", 0, 6, 1011}, {0, 0, "QRX9981W: suspended", 0, 5, 1010},
        {8, AUTP_NOT_FIN, "", 0, 2, 1001},          {8, AUTP_TOO_LONG, "", 0, 2, 1002},
        {8, AUTP_NO_KEY, "QRX9979E: none", 0, 4, 1003}, {8, AUTP_NO_KEY, "TPZ9129W: x", 0, 6, 1011},
        {8, AUTP_NO_KEY, "QRX9980W: x", 0, 5, 1010}, {8, AUTP_NO_KEY, "OTHER00: x", 0, 2, 1007},
        {4, AUTP_NO_AUTH, "", 0, 2, 1004},          {8, AUTP_NO_COPY_END, "", 0, 2, 1005},
        {8, AUTP_MISMATCH, "QRX9985E: failed", 0, 3, 1007}, {8, AUTP_MISMATCH, "OTHER00", 8, -1, 0},
        {8, AUTP_PAC_NO_COPY, "", 0, 2, 1008},      {8, AUTP_PAC_EMPTY, "", 0, 2, 1009},
        {8, 6, "", -1, -1, 0},                      {0, 0, "QRX1234I: other", 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rc) + "/" + std::to_string(c.reason) + " " + c.text);
        char text[AUTP_MESSAGE_AREA] = {};
        std::strcpy(text, c.text);
        // Rows that expect -1 and 0 are those where no status is set. This can happen with result
        // 0 too, as for QRX1234I, so a caller has to look at the status as well.
        int32_t status = -1;
        uint32_t reason = 0;
        EXPECT_EQ(mcaAuthOutcome(c.rc, c.reason, text, &status, &reason), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reason, c.ulReason);
    }
}

}  // namespace
