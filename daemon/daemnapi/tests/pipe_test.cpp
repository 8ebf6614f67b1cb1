// ReadMsgPipe and WriteMsgPipe over the layer's message queue: the record's
// length word as buffer length, the results of an empty, silent or vanished
// queue, and the removal of records too long for any reader's buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "daemnapi/logfile.h"
#include "testsupport/instance.h"

namespace {

class MsgPipe : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        name_ = inst.name("pipe");
        ASSERT_EQ(creator.msgget(name_.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys"), 0);
        ASSERT_EQ(opener.msgget(name_.c_str(), 0, nullptr), 0);
    }

    QrxdMsg record(int32_t type, uint16_t command) {
        QrxdMsg m;
        std::memset(&m, 0, sizeof m);
        m.lMsgType = m.lPid = type;
        m.lLength = QRXD_MSG_LENGTH;
        m.usCommand = command;
        return m;
    }

    std::string name_;
    QRXOSMessageQueue creator, opener;
};

Mesg* asMesg(void* record) { return static_cast<Mesg*>(record); }

}  // namespace

TEST_F(MsgPipe, RecordTravelsWholeAndTheLengthWordTellsItsSize) {
    QrxdMsg sent = record(4711, QRXD_CMD_QUERY);
    sent.usQueryId = QRXD_QU_LOG_DIRECTORY;
    std::strcpy(sent.szProcessName, "procname");
    ASSERT_EQ(WriteMsgPipe(asMesg(&sent), opener), 0);

    QrxdMsg got;
    std::memset(&got, 0xFF, sizeof got);
    got.lLength = QRXD_MSG_LENGTH;
    ASSERT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 1000), 0);
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof got), 0);
    EXPECT_EQ(got.lMsgType, 4711);
    EXPECT_EQ(got.lLength, QRXD_MSG_LENGTH);
}

TEST_F(MsgPipe, ReadByTypeTakesOnlyTheOwnRecords) {
    QrxdReply other{}, mine{};
    other.lMsgType = 100;
    other.lLength = QRXD_REPLY_LENGTH;
    other.usRc = 1;
    mine.lMsgType = 200;
    mine.lLength = QRXD_REPLY_LENGTH;
    mine.usRc = 2;
    ASSERT_EQ(WriteMsgPipe(asMesg(&other), creator), 0);
    ASSERT_EQ(WriteMsgPipe(asMesg(&mine), creator), 0);

    QrxdReply got{};
    got.lMsgType = 200;
    got.lLength = QRXD_REPLY_LENGTH;
    ASSERT_EQ(ReadMsgPipe(asMesg(&got), opener, QRXD_READ_WAIT, QRXD_READ_BY_TYPE, 1000), 0);
    EXPECT_EQ(got.usRc, 2);
    got.lMsgType = 100;
    ASSERT_EQ(ReadMsgPipe(asMesg(&got), opener, QRXD_READ_NOWAIT, QRXD_READ_BY_TYPE, 0), 0);
    EXPECT_EQ(got.usRc, 1);
}

TEST_F(MsgPipe, EmptyQueueGivesFiveWithoutWaitAndMinusFourAfterTheTimeOut) {
    QrxdMsg got = record(0, 0);
    long long start = zibol::test::nowMs();
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE, 5000), 5);
    EXPECT_LT(zibol::test::nowMs() - start, 1000);

    start = zibol::test::nowMs();
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 300), MSGQ_RCV_TIMEOUT);
    long long waited = zibol::test::nowMs() - start;
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(qrxcics_reason, 0);
}

TEST_F(MsgPipe, BadArgumentsGiveEight) {
    QrxdMsg got = record(0, 0);
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, static_cast<e_queue_read>(2), QRXD_READ_ANY_TYPE, 0), 8);
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_WAIT, static_cast<e_mtype_read>(7), 0), 8);
    // By type needs a type.
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_WAIT, QRXD_READ_BY_TYPE, 0), 8);
}

TEST_F(MsgPipe, CreatorGoneGivesMinusFiveWithTheDetail) {
    ASSERT_EQ(creator.close(), 0);
    QrxdMsg got = record(0, 0);
    long long start = zibol::test::nowMs();
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), opener, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 10000), MSGQ_RCV_PARTNER_GONE);
    EXPECT_EQ(qrxcics_reason, -5);
    EXPECT_LT(zibol::test::nowMs() - start, 5000);
}

TEST_F(MsgPipe, FullQueueFailsTheWriteAtOnceWithoutADetail) {
    QrxdMsg m = record(42, QRXD_CMD_TOUCH);
    for (int i = 0; i < MSGQ_MAX_MESSAGES; ++i) ASSERT_EQ(WriteMsgPipe(asMesg(&m), opener), 0) << i;
    errno = EAGAIN;  // whatever an earlier call left behind is not the queue's detail
    EXPECT_EQ(WriteMsgPipe(asMesg(&m), opener), 8);
    EXPECT_EQ(qrxcics_reason, 0);
}

// A record longer than the reader's buffer would stay at the head of the
// queue for ever, and a daemon reading any type would fail on it at every
// read. It is taken off, noted with its sender type and length, and the read
// goes on with the next record.
TEST_F(MsgPipe, OversizedHeadRecordIsDroppedAndTheReadGoesOn) {
    std::vector<char> big(300, 'z');
    ASSERT_EQ(opener.msgsnd(31337, big.data(), static_cast<long>(big.size()), 0), 0);
    QrxdMsg next = record(555, QRXD_CMD_READY);
    ASSERT_EQ(WriteMsgPipe(asMesg(&next), opener), 0);

    std::string logPath = inst.logDir() + "/daemon.log";
    hLogFile = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(hLogFile, nullptr);
    QrxdMsg got = record(0, 0);
    long rc = ReadMsgPipe(asMesg(&got), creator, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 2000);
    std::fclose(hLogFile);
    hLogFile = nullptr;

    ASSERT_EQ(rc, 0);
    EXPECT_EQ(got.lMsgType, 555);
    EXPECT_EQ(got.usCommand, QRXD_CMD_READY);
    std::FILE* log = std::fopen(logPath.c_str(), "r");
    ASSERT_NE(log, nullptr);
    char line[600] = "";
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    EXPECT_NE(std::strstr(line, "ReadMsgPipe()"), nullptr) << line;
    EXPECT_NE(std::strstr(line, "300 bytes from sender type 31337"), nullptr) << line;
    // Nothing else is left behind.
    EXPECT_EQ(ReadMsgPipe(asMesg(&got), creator, QRXD_READ_NOWAIT, QRXD_READ_ANY_TYPE, 0), 5);
}

// The reader by type meets the same: a STATUS reply that arrives while a
// process waits with the 144-byte buffer of an ordinary reply.
TEST_F(MsgPipe, OversizedRecordOfTheOwnTypeIsDroppedToo) {
    static QrxdStatusReply status;
    std::memset(&status, 0, sizeof status);
    status.lMsgType = 77;
    status.lLength = QRXD_STATUS_LENGTH;
    QrxdReply reply{};
    reply.lMsgType = 77;
    reply.lLength = QRXD_REPLY_LENGTH;
    reply.iNumber = 12345;
    ASSERT_EQ(WriteMsgPipe(asMesg(&status), creator), 0);
    ASSERT_EQ(WriteMsgPipe(asMesg(&reply), creator), 0);

    QrxdReply got{};
    got.lMsgType = 77;
    got.lLength = QRXD_REPLY_LENGTH;
    ASSERT_EQ(ReadMsgPipe(asMesg(&got), opener, QRXD_READ_WAIT, QRXD_READ_BY_TYPE, 2000), 0);
    EXPECT_EQ(got.iNumber, 12345);
    EXPECT_EQ(got.lLength, QRXD_REPLY_LENGTH);
}
