// The records of the log server as rows of the log database: the user log
// table by action index, the text parts and checksums (recomputed here with a
// CRC-16 of the test's own), the message log with the SWIFT header values,
// the customization log's unit, and the replies of each record type.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crcsum16/crcsum16.h"
#include "logservr.h"
#include "osfacet/msgqueue.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "zarurec.h"

using namespace logservr;

namespace {

// CRC-16/XMODEM, stored with its two bytes exchanged.
uint16_t storedCrc(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
    }
    // The exchange turns 0x31C3, the CRC of "123456789", into 0xC331.
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

// The value must not be longer than size, since the subtraction is unsigned. The sizes used here
// count the terminator: "testhost" with size 9 gets one zero byte.
std::string padded(const std::string& value, size_t size) { return value + std::string(size - value.size(), '\0'); }

// The checksum of a row from its stored values and their host variable sizes.
int16_t rowChecksum(const std::vector<std::pair<std::string, size_t>>& values) {
    // The column checksums are added modulo 65536, so 0x9000 + 0x9000 gives 0x2000. The sum is
    // then read as a signed 16-bit number, as the column returns it: 0xC331 becomes -15567.
    uint16_t sum = 0;
    for (const auto& [value, size] : values) sum = static_cast<uint16_t>(sum + storedCrc(padded(value, size)));
    return static_cast<int16_t>(sum);
}

using zibol::test::slurp;

// Runs the server's dispatch functions inside the test process, with a return queue and a database
// of its own. The server code writes through the current rdx connection, while reader is a second
// connection that looks at the result from outside.
class LogRows : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        crc_tab_init();
        ASSERT_EQ(rdx::createDatabase("QRXLOGDB"), 0);
        ASSERT_EQ(rdx::Connection::open("QRXLOGDB", &reader), 0);
        // The tables must exist before the first record is dispatched; they are created through
        // reader, before the connection of the server code is opened.
        ASSERT_EQ(reader.runScriptFile(std::string(getenv("QRX_PATH")) + "/samples/schema/qrxlogdb.sql"), 0);
        ASSERT_EQ(rdx::connect("QRXLOGDB"), 0);
        // With the exclusive flag the creation fails if a queue of this name is left over, so a
        // test cannot pick up replies of an earlier run.
        ASSERT_EQ(replies.msgget(inst.name("ret").c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys"), 0);
        server.returnQueue = &replies;
        server.hostName = "testhost";
        server.logDir = inst.logDir() + "/";
    }
    void TearDown() override {
        reader.close();
        // Repeats until there is no connection left to reset, so the next test starts without a
        // current one.
        while (rdx::connectReset() == 0) {
        }
    }
    // The record is taken by value because the request id is written into it. The default of 7 is
    // the id that the user log test expects back in the reply.
    void send(std::vector<char> record, int32_t requestId = 7) {
        zarurec::header(record).requestId = requestId;
        dispatchRecord(server, record.data(), static_cast<long>(record.size()));
    }
    // The records as one batch with request ids 1, 2, ...; the replies that
    // came, in their order.
    std::vector<ZaruReply> sendBatch(std::vector<std::vector<char>> records) {
        // The views point into the buffers of records, so neither the vector nor a record may
        // change in size between here and the end of the dispatch.
        std::vector<std::string_view> views;
        for (size_t i = 0; i < records.size(); ++i) {
            zarurec::header(records[i]).requestId = static_cast<int32_t>(i + 1);
            views.emplace_back(records[i].data(), records[i].size());
        }
        dispatchBatch(server, views);
        // Every reply is sent before the dispatch returns.
        std::vector<ZaruReply> answers;
        ZaruReply r{};
        // Replies are addressed by the process id of the sender, so this receives just those meant
        // for the test process. With a wait of 0 the loop ends at the first empty read.
        long type = getpid();
        while (replies.msgrcv(&r, sizeof r, type, 0, 0) == static_cast<long>(sizeof r)) answers.push_back(r);
        return answers;
    }
    // Runs statements on the log database outside the server's connection.
    void outsideChange(const std::string& sql) {
        // inst.pg() is null when the test runs on SQLite; the statements then go through reader.
        // On PostgreSQL they run in a psql session of their own.
        if (zibol::test::PgCluster* pg = inst.pg()) {
            std::string out;
            EXPECT_TRUE(pg->psql("QRXLOGDB", sql, &out)) << sql << ": " << out;
        } else {
            EXPECT_EQ(reader.runScript(sql), 0) << sql << ": " << rdx::lastSqlca().sqlerrmc;
        }
    }
    // The next reply to this process, or one with code '-' when none came.
    ZaruReply reply() {
        ZaruReply r{};
        long type = getpid();
        // Waits up to a second. The code '-' differs from the reply codes expected in these tests,
        // which are T, X and O.
        if (replies.msgrcv(&r, sizeof r, type, 0, 1000) != static_cast<long>(sizeof r)) r.replyCode = '-';
        return r;
    }
    bool noReply() {
        // No wait is needed, because a reply would have been sent before the dispatch returned.
        ZaruReply r{};
        long type = getpid();
        return replies.msgrcv(&r, sizeof r, type, 0, 0) < 0;
    }
    // The rows of a query, each as its columns' texts (integers as decimal text).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        // The query runs on reader, not on the connection that wrote the rows, so it sees
        // committed rows only. Finding a row here therefore proves that the server code has
        // committed it, and an empty result covers rows that still wait for a commit.
        rdx::Statement q(reader, sql);
        EXPECT_EQ(q.open(), 0) << sql;
        while (q.fetch() == 0) {
            std::vector<std::string> row;
            for (int i = 1; i <= q.columnCount(); ++i) {
                std::string text;
                q.columnText(i, &text);
                row.push_back(text);
            }
            out.push_back(row);
        }
        // Closed before returning, so that no open read of reader stands beside the next write of
        // the server code.
        q.close();
        return out;
    }
    // Returns everything logged so far in the test, not just the text of the last record. A test
    // that looks for the same message in several rounds has to empty the file between them.
    std::string diagnosis() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    LogServer server;
    QRXOSMessageQueue replies;
    rdx::Connection reader;
};

}  // namespace

// The indexes lie at the edges of the ranges: 1 to 63 go to QRXUALMF, 64 to 79 to QRXUALPS, 192 to
// 254 to QRXCLUALMF, and 0 and 80 to 191 to QRXUALOF. An index without an action code is still
// stored, with an empty ACTION.
TEST_F(LogRows, AUserLogRecordGoesIntoTheTableOfItsActionIndex) {
    struct Case {
        int index;
        const char* table;
        const char* code;
    } cases[] = {
        {0, "QRXUALOF", "ER"},  {1, "QRXUALMF", "AA"},  {63, "QRXUALMF", ""}, {64, "QRXUALPS", "SP"},
        {79, "QRXUALPS", ""},   {80, "QRXUALOF", "AF"}, {191, "QRXUALOF", ""}, {192, "QRXCLUALMF", "YA"},
        {254, "QRXCLUALMF", ""},
    };
    for (const auto& c : cases) {
        send(zarurec::userLog(c.index, "user", "index " + std::to_string(c.index)));
        ZaruReply r = reply();
        EXPECT_EQ(r.rc, 0) << c.index;
        EXPECT_EQ(r.replyCode, 'T') << c.index;
        EXPECT_EQ(r.requestId, 7);
        // QRXUALMF has no TEXT column, as its text is split over several. A text such as "index
        // 63" is shorter than 16 characters and so stands whole in TEXT1.
        auto found = rows(std::string("SELECT ACTION FROM ") + c.table + " WHERE TEXT" +
                          (std::string(c.table) == "QRXUALMF" ? "1" : "") + " = 'index " + std::to_string(c.index) +
                          "'");
        ASSERT_EQ(found.size(), 1u) << c.index;
        EXPECT_EQ(found[0][0], c.code) << c.index;
    }
    EXPECT_FALSE(server.stopping);
}

TEST_F(LogRows, TheMessageUserLogCutsTheTextAt16And27And31AndCarriesItsChecksum) {
    // The letter case marks the cuts: 16 characters up to F, 11 from g to q, 4 from R to U, and
    // the rest from v on.
    std::string text = "0123456789ABCDEFghijklmnopqRSTUvwxyz and the rest of a longer text";
    send(zarurec::userLog(1, "operator", text));
    ASSERT_EQ(reply().rc, 0);
    auto r = rows("SELECT HOST, PROGRAM, USERID, ACTION, TEXT1, TEXT2, TEXT3, CHECKSUM, TEXTREST FROM QRXUALMF");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "testhost");
    EXPECT_EQ(r[0][1], "feeder");
    EXPECT_EQ(r[0][2], "operator");
    EXPECT_EQ(r[0][3], "AA");
    EXPECT_EQ(r[0][4], "0123456789ABCDEF");
    EXPECT_EQ(r[0][5], "ghijklmnopq");
    EXPECT_EQ(r[0][6], "RSTU");
    EXPECT_EQ(r[0][8], "vwxyz and the rest of a longer text");
    // The sizes are those of the host variables, not of the cuts: TEXT2 holds 11 characters but is
    // summed over 13 bytes. Every zero byte appended to a value changes its CRC, so a wrong size
    // gives a wrong sum. CHECKSUM itself, at position 7, is left out.
    int16_t expected = rowChecksum({{r[0][0], 9}, {r[0][1], 9}, {r[0][2], 9}, {r[0][3], 3}, {r[0][4], 17},
                                    {r[0][5], 13}, {r[0][6], 5}, {r[0][8], 241}});
    EXPECT_EQ(atoi(r[0][7].c_str()), expected);
}

TEST_F(LogRows, OtherUserLogTablesTakeTheFirst240CharactersAndTheServersHostName) {
    server.hostName = "longhost";
    // 300 characters are cut to 240, which with the terminator fill the 241 bytes that the
    // checksum covers. The host name and the user of eight characters likewise fill their nine
    // bytes.
    std::string text(300, 'x');
    send(zarurec::userLog(0, "12345678", text));
    ASSERT_EQ(reply().rc, 0);
    auto r = rows("SELECT HOST, PROGRAM, USERID, ACTION, TEXT, CHECKSUM FROM QRXUALOF");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], "longhost");
    EXPECT_EQ(r[0][2], "12345678");
    EXPECT_EQ(r[0][3], "ER");
    EXPECT_EQ(r[0][4], std::string(240, 'x'));
    EXPECT_EQ(atoi(r[0][5].c_str()),
              rowChecksum({{r[0][0], 9}, {r[0][1], 9}, {r[0][2], 9}, {r[0][3], 3}, {r[0][4], 241}}));
}

TEST_F(LogRows, AStructuredUserLogRowTakesProgramFieldsAndUserFromTheArea) {
    send(zarurec::userLog(193, "client", "signed off", "apiprog", "field one", "a field six value"));
    ASSERT_EQ(reply().rc, 0);
    auto r = rows("SELECT HOST, PROGRAM, ACTION, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6, FIELD7, FIELD8, "
                  "FIELD9, USERID, TEXT, CHECKSUM FROM QRXCLUALMF");
    ASSERT_EQ(r.size(), 1u);
    // The program comes from the structured area, not from the record header, whose program would
    // show as "feeder" as in the other tests.
    EXPECT_EQ(r[0][1], "apiprog");
    EXPECT_EQ(r[0][2], "YB");
    EXPECT_EQ(r[0][3], "field one");
    EXPECT_EQ(r[0][8], "a field six value");
    EXPECT_EQ(r[0][12], "client");
    EXPECT_EQ(r[0][13], "signed off");
    // One size for each of the first 14 selected columns, in the order of the SELECT; a change to
    // one needs the same change to the other. The checksum is column 14, counted from 0.
    const size_t sizes[] = {9, 9, 3, 17, 35, 9, 9, 9, 257, 257, 9, 108, 9, 241};
    std::vector<std::pair<std::string, size_t>> values;
    for (size_t i = 0; i < 14; ++i) values.push_back({r[0][i], sizes[i]});
    EXPECT_EQ(atoi(r[0][14].c_str()), rowChecksum(values));
}

// A refusal is not a database failure: the reply carries -1, but firstError stays 0 and the server
// does not stop. A failed insert, by contrast, sets LS_ERR_USERLOG.
TEST_F(LogRows, ActionIndex255IsRefusedWithAWarningAndTheServerGoesOn) {
    send(zarurec::userLog(255, "user", "refused"));
    ZaruReply r = reply();
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.replyCode, 'T');
    EXPECT_FALSE(server.stopping);
    EXPECT_FALSE(server.fatal);
    EXPECT_EQ(server.firstError, 0);
    const std::string diag = diagnosis();
    EXPECT_NE(diag.find("with action index 255 refused"), std::string::npos) << diag;
    EXPECT_EQ(diag.find("Cannot write UAL, QRXPPUML stopped"), std::string::npos) << diag;

    // A following record with a valid index must still be stored, which shows that the refusal
    // left nothing behind that blocks the connection.
    send(zarurec::userLog(70, "user", "after"));
    EXPECT_EQ(reply().rc, 0);
    EXPECT_EQ(rows("SELECT TEXT FROM QRXUALPS").size(), 1u);
}

TEST_F(LogRows, AMissingTableGivesItsSqlCodeAndTheDatabasesDetail) {
    // The table is dropped from outside, so the server code meets the error only at its insert and
    // must pass on the SQL code of the database in the reply.
    ASSERT_EQ(reader.runScript("DROP TABLE QRXUALPS;"), 0);
    send(zarurec::userLog(70, "user", "lost"));
    ZaruReply r = reply();
    EXPECT_EQ(r.rc, RDX_SQL_UNDEFINED_NAME);
    std::string diag = diagnosis();
    EXPECT_NE(diag.find("Error during add to table ZIBOL2.QRXUALPS"), std::string::npos) << diag;
    EXPECT_NE(diag.find("Error adding record to process table"), std::string::npos) << diag;
    EXPECT_EQ(server.firstError, LS_ERR_USERLOG);
}

// In an input message (I) block 1 names the sender and block 2 the receiver; in an output message
// (O) it is the other way round. After "{1:F01" come 12 characters of address, 4 digits of session
// and 6 of sequence, so "BANKBEBBAXXX0000123456" yields the sequence 123456.
TEST(SwiftHeader, SenderReceiverAndSequenceOfInputAndOutputMessages) {
    struct Case {
        const char* text;
        const char* sender;
        const char* receiver;
        const char* sequence;
    } cases[] = {
        {"{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n-}", "BANKBEBBAXXX", "BANKDEFFXXXX", "123456"},
        {"{1:F01BANKBEBBAXXX0000123456}{2:O1031200010103BANKDEFFAXXX22221234560101031201N}", "BANKDEFFAXXX",
         "BANKBEBBAXXX", "123456"},
        {"{1:F21BANKBEBBAXXX0000654321}{4:{177:0101031200}}", "", "BANKBEBBAXXX", "654321"},  // no block 2
        {"{1:L01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}", "", "BANKBEBBAXXX", ""},   // a login
        {"{1:F02BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}", "", "BANKBEBBAXXX", ""},   // service 02
        {"{1:F01BANK", "", "", ""},                                                          // cut short
        {"{1:F01BANKBEBBAXXX0000123456}{2:I103BANK", "BANKBEBBAXXX", "BANKBEBBAXXX", "123456"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // The address of block 1 is the receiver until a complete address in block 2 replaces it.
        // That is why a message without block 2 has a receiver but no sender, and why one cut off
        // at "I103BANK" has the same address for both. A login or service 02 gives no sequence.
        SwiftHeader h = parseSwiftHeader(c.text);
        EXPECT_EQ(h.sender, c.sender) << c.text;
        EXPECT_EQ(h.receiver, c.receiver) << c.text;
        EXPECT_EQ(h.sequence, c.sequence) << c.text;
    }
}

TEST_F(LogRows, AMessageLogRowHoldsTheMessageItsHeaderValuesKindAndChecksum) {
    std::string text = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}";
    // Kind 2 with direction 1 becomes KIND "S" and FLAG "I". Kind 3 becomes "T", and its header is
    // not parsed. Kind 7 is unknown, yet the row is stored with a blank KIND, answered 0 and
    // mentioned in the trace.
    send(zarurec::messageLog(2, 1, "MESSAGE-ID-16CHR", text));
    ASSERT_EQ(reply().rc, 0);
    send(zarurec::messageLog(3, 0, "TELEX", "telex text"));
    ASSERT_EQ(reply().rc, 0);
    send(zarurec::messageLog(7, 0, "ODD", "odd kind"));
    ASSERT_EQ(reply().rc, 0);
    auto r = rows("SELECT HOST, PROGRAM, SENDER, RECEIVER, SEQNUM, MESSAGE, MSGID, CHECKSUM, KIND, FLAG FROM MSGLOG");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][0], "testhost");
    EXPECT_EQ(r[0][1], "feeder");
    EXPECT_EQ(r[0][2], "BANKBEBBAXXX");
    EXPECT_EQ(r[0][3], "BANKDEFFXXXX");
    EXPECT_EQ(r[0][4], "123456");
    EXPECT_EQ(r[0][5], text);
    EXPECT_EQ(r[0][6], "MESSAGE-ID-16CHR");
    EXPECT_EQ(r[0][8], "S");
    EXPECT_EQ(r[0][9], "I");
    // The padded host, program and sender make 9 + 9 + 13 = 31 bytes, but only the first 24 enter
    // the checksum: host, program and six characters of the sender, here "BANKBE". To this the CRC
    // of the message text is added, without padding. The other columns do not count.
    std::string key = padded(r[0][0], 9) + padded(r[0][1], 9) + padded(r[0][2], 13);
    EXPECT_EQ(atoi(r[0][7].c_str()),
              static_cast<int16_t>(static_cast<uint16_t>(storedCrc(key.substr(0, 24)) + storedCrc(text))));
    EXPECT_EQ(r[1][8], "T");
    EXPECT_EQ(r[1][2], "");  // no header parsed
    EXPECT_EQ(r[1][9], "");
    EXPECT_EQ(r[2][8], " ");
    EXPECT_NE(slurp(inst.logDir() + "/Traces/Base/qrxbase.trc").find("Unknown header detected, no values parsed..."),
              std::string::npos);
}

// A customization row is answered 0 when it is accepted, not when it is stored; it waits until its
// sender commits. The user log record between the two is committed at once and must neither store
// the waiting row nor be undone by the rollback.
TEST_F(LogRows, CustomizationRowsAreKeptOnlyByTheCustomizersCommit) {
    send(zarurec::plain(ZARU_CUST_OPEN));
    ZaruReply open = reply();
    EXPECT_EQ(open.rc, 0);
    EXPECT_EQ(open.replyCode, 'X');
    send(zarurec::custWrite("saveTable", "first change"));
    EXPECT_EQ(reply().rc, 0);
    // Another program's user log row in the middle commits only itself.
    send(zarurec::userLog(81, "admin", "user changed"));
    EXPECT_EQ(reply().rc, 0);
    send(zarurec::plain(ZARU_CUST_ROLLBACK));
    EXPECT_EQ(reply().replyCode, 'T');
    EXPECT_TRUE(rows("SELECT TEXT FROM QRXCUSTLOG").empty());
    EXPECT_EQ(rows("SELECT TEXT FROM QRXUALOF").size(), 1u);

    send(zarurec::custWrite("saveTableWithALongName", "second change"));
    // This row is committed, while the one rolled back before must not come back with it, so
    // exactly one row is expected. Its function name is cut to eight characters.
    EXPECT_EQ(reply().rc, 0);
    send(zarurec::plain(ZARU_CUST_COMMIT));
    EXPECT_EQ(reply().rc, 0);
    auto r = rows("SELECT HOST, PROGRAM, FUNCNAME, TEXT, CHECKSUM FROM QRXCUSTLOG");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][1], "feeder");
    EXPECT_EQ(r[0][2], "saveTabl");
    EXPECT_EQ(r[0][3], "second change");
    EXPECT_EQ(atoi(r[0][4].c_str()), rowChecksum({{r[0][0], 9}, {r[0][1], 9}, {r[0][2], 9}, {r[0][3], 241}}));
}

TEST_F(LogRows, UnknownTypesAreAnsweredWith8AndOAndSaveStopOrShortRecordsNotAtAll) {
    send(zarurec::plain(9));
    ZaruReply r = reply();
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.replyCode, 'O');
    EXPECT_NE(diagnosis().find("Invalid command type received by ZARU: 9"), std::string::npos);
    send(zarurec::plain(ZARU_SAVE_LOG));
    std::vector<char> shortRecord(100, 0);
    // The buffer goes to dispatchRecord directly, because send would first write a request id
    // through the header.
    dispatchRecord(server, shortRecord.data(), static_cast<long>(shortRecord.size()));
    EXPECT_TRUE(noReply());
    EXPECT_FALSE(server.stopping);
    send(zarurec::plain(ZARU_STOP));
    EXPECT_TRUE(noReply());
    // A stop on request sets stopping but leaves firstError at 0, which tells it from a stop after
    // a failed write.
    EXPECT_TRUE(server.stopping);
    EXPECT_EQ(server.firstError, 0);
}

TEST_F(LogRows, ACounterRequestAddsOneToTodaysRowOfItsCounterAndANumberOutOfRangeIsRefused) {
    ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
    rdx::Connection control;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &control), 0);
    ASSERT_EQ(control.runScriptFile(std::string(getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    auto counter = [&](int number) {
        std::vector<char> record = zarurec::plain(ZARU_INCREMENT_COUNTER);
        QRXLogHeader& h = zarurec::header(record);
        // A counter request carries its number as a binary value in the first byte of the program
        // field, so the name put there by the helper is cleared first.
        memset(h.program, 0, sizeof h.program);
        h.program[0] = static_cast<char>(number);
        send(record);
        return reply();
    };
    // The numbers count from 0: two requests for 1 give COUNT2 = 2, and those for 0 and 3 give
    // COUNT1 = 1 and COUNT4 = 1. COUNT3 is never asked for and has to stay 0.
    for (int number : {1, 1, 0, 3}) {
        ZaruReply r = counter(number);
        EXPECT_EQ(r.rc, 0) << number;
        EXPECT_EQ(r.replyCode, 'T');
    }
    // The first number past the last counter. The reply code 'T' tells this refusal from that of
    // an unknown record type, which also has rc 8 but the code 'O'.
    ZaruReply refused = counter(4);
    EXPECT_EQ(refused.rc, 8);
    EXPECT_EQ(refused.replyCode, 'T');
    EXPECT_FALSE(server.stopping) << "a counter the server cannot count leaves the logs going";

    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char today[16];
    strftime(today, sizeof today, "%Y-%m-%d", &t);
    rdx::Statement q(control, "SELECT MSGDATE, COUNT1, COUNT2, COUNT3, COUNT4 FROM QRXMSGCC");
    ASSERT_EQ(q.open(), 0);
    ASSERT_EQ(q.fetch(), 0);
    std::string date;
    q.columnText(1, &date);
    EXPECT_EQ(date, today);
    int32_t counts[4] = {};
    // Column 1 is the date, so the counters start at column 2.
    for (int i = 0; i < 4; ++i) q.column(i + 2, &counts[i]);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], 0);
    EXPECT_EQ(counts[3], 1);
    // 100 is the SQL code for no further row: the later requests added to the row of the day
    // instead of inserting another.
    EXPECT_EQ(q.fetch(), 100) << "one row per day";
    q.close();
    control.close();
}

// The batch of the tests below: user log and message log rows of the texts
// "one" to "five", the third of which the case makes fail.
namespace {

std::vector<std::vector<char>> batchAround(std::vector<char> third) {
    // The good records go into three tables: index 81 into QRXUALOF, index 1 into QRXUALMF, the
    // others into MSGLOG. The failure thus has rows of both logs before and after it.
    return {zarurec::userLog(81, "batch", "one"), zarurec::messageLog(3, 0, "two", "telex two"), std::move(third),
            zarurec::userLog(1, "batch", "four"), zarurec::messageLog(3, 0, "five", "telex five")};
}

}  // namespace

// An error in PostgreSQL aborts the whole open transaction, so the rows written before it in the
// same unit are lost unless they are protected or written again. The test pins down the outcome:
// one failing record costs the others nothing.
TEST_F(LogRows, ABatchWhoseThirdRecordFailsStoresAndAnswersTheOthersAndTheThirdGetsItsOwnFailure) {
    // Also serves as the index into refuse and undo: false picks the SQLite statement, true the
    // PostgreSQL one.
    const bool pg = inst.pg() != nullptr;
    struct Case {
        const char* what;
        std::vector<char> third;
        // What makes it fail and what undoes it, on SQLite and on PostgreSQL.
        const char* refuse[2];
        const char* undo[2];
        int firstError;  // the error number remembered
        const char* diagnosis;
    } cases[] = {
        {"a user log record that no table takes", zarurec::userLog(255, "batch", "three"), {"", ""}, {"", ""}, 0,
         "with action index 255 refused"},
        {"a user log record into a read-only table",
         zarurec::userLog(70, "batch", "three"),
         {"CREATE TRIGGER READ_ONLY BEFORE INSERT ON QRXUALPS BEGIN SELECT RAISE(ABORT, 'read-only'); END;",
          "CREATE FUNCTION read_only() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'read-only'; "
          "END$$; CREATE TRIGGER READ_ONLY BEFORE INSERT ON QRXUALPS FOR EACH ROW EXECUTE FUNCTION read_only()"},
         {"DROP TRIGGER READ_ONLY;", "DROP TRIGGER READ_ONLY ON QRXUALPS; DROP FUNCTION read_only()"},
         LS_ERR_USERLOG,
         "Cannot write UAL, QRXPPUML stopped"},
        {"a message log row that the table refuses",
         zarurec::messageLog(3, 0, "three", "telex three"),
         {"CREATE TRIGGER REFUSE BEFORE INSERT ON MSGLOG WHEN NEW.MSGID = 'three' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
          "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'refused'; END$$; "
          "CREATE TRIGGER REFUSE BEFORE INSERT ON MSGLOG FOR EACH ROW WHEN (NEW.MSGID = 'three') "
          "EXECUTE FUNCTION refuse()"},
         {"DROP TRIGGER REFUSE;", "DROP TRIGGER REFUSE ON MSGLOG; DROP FUNCTION refuse()"},
         LS_ERR_MSGLOG,
         "Cannot write MSGL, QRXPPUML stopped"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.refuse[pg]) outsideChange(c.refuse[pg]);
        // The same server object runs through all cases, so what the last case left in it must be
        // cleared before the next.
        server.firstError = 0;
        server.stopping = false;
        std::vector<ZaruReply> answers = sendBatch(batchAround(c.third));
        ASSERT_EQ(answers.size(), 5u);
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(answers[i].requestId, static_cast<int32_t>(i + 1)) << "in the order of the records";
            EXPECT_EQ(answers[i].replyCode, 'T');
            // The cases fail with different codes, -1 for the refused index and an SQL code of the
            // database for the others; they share only the negative sign.
            if (i == 2)
                EXPECT_LT(answers[i].rc, 0);
            else
                EXPECT_EQ(answers[i].rc, 0) << i;
        }
        EXPECT_EQ(server.firstError, c.firstError);
        // Only a failure that the server remembers stops it: the refused index leaves both values
        // untouched, the two failed inserts set both.
        EXPECT_EQ(server.stopping, c.firstError != 0);
        EXPECT_FALSE(server.fatal);
        EXPECT_NE(diagnosis().find(c.diagnosis), std::string::npos) << diagnosis();
        EXPECT_EQ(rows("SELECT TEXT FROM QRXUALOF WHERE TEXT = 'one'").size(), 1u);
        EXPECT_EQ(rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'two'").size(), 1u);
        EXPECT_EQ(rows("SELECT TEXT1 FROM QRXUALMF WHERE TEXT1 = 'four'").size(), 1u);
        EXPECT_EQ(rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'five'").size(), 1u);
        EXPECT_TRUE(rows("SELECT TEXT FROM QRXUALPS WHERE TEXT = 'three'").empty());
        EXPECT_TRUE(rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'three'").empty());
        if (*c.undo[pg]) outsideChange(c.undo[pg]);
        // Each case stores the same four good rows, so the tables are emptied to keep the expected
        // count at one.
        outsideChange("DELETE FROM QRXUALOF; DELETE FROM QRXUALMF; DELETE FROM MSGLOG;");
    }
}

// When the commit of the batch fails, the records are stored again one by one, each with a commit
// of its own. If one commit fails, all five are saved this way. If two fail, the first record's
// own commit is the second, so one record is lost. If all fail, so do all five records.
TEST_F(LogRows, ADiskThatFillsInTheMiddleOfABatchGives2251AndNoRecordIsAnswered0ThatIsNotStored) {
    const bool pg = inst.pg() != nullptr;
    enum class Where { Insert, Commit };
    struct Case {
        const char* what;
        Where where;
        int commits;  // commits that find the disk full (-1: all)
        int failing;  // records answered -968
    } cases[] = {
        {"the third record's insert", Where::Insert, 0, 1},
        {"the batch's commit only", Where::Commit, 1, 0},
        {"the batch's commit and the first record's own", Where::Commit, 2, 1},
        {"every commit", Where::Commit, -1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // At the usual 4096 bytes a page, 20000 characters need more than the two pages left on
        // SQLite. On PostgreSQL they pass the limit of 10000 at which the trigger raises the disk
        // full error.
        std::vector<char> third = zarurec::messageLog(3, 0, "three", std::string(20000, 'x'));
        if (c.where == Where::Commit) {
            // The forced result reaches the server code because that runs in this same process.
            ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, RDX_SQL_DISK_FULL, c.commits), 0);
        } else if (pg) {
            outsideChange("CREATE FUNCTION disk_full() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION 'disk full' USING ERRCODE = '53100'; END$$; "
                          "CREATE TRIGGER DISK_FULL BEFORE INSERT ON MSGLOG FOR EACH ROW "
                          "WHEN (length(NEW.MESSAGE) > 10000) EXECUTE FUNCTION disk_full()");
        } else {
            // The database may grow by two pages: the small rows fit, the
            // third does not.
            rdx::Statement count(rdx::current(), "PRAGMA page_count");
            ASSERT_EQ(count.selectRow(), 0);
            int32_t pages = 0;
            count.column(1, &pages);
            // SQLite keeps this limit per connection, so it has to be set on the current one,
            // through which the server code writes, and not on reader.
            rdx::Statement limit(rdx::current(), "PRAGMA max_page_count = " + std::to_string(pages + 2));
            ASSERT_EQ(limit.execute(), 0);
            // Ends any unit the two statements have begun, so that the batch starts with a unit of
            // its own.
            ASSERT_EQ(rdx::current().commit(), 0);
        }
        server.firstError = 0;
        server.stopping = false;
        std::vector<ZaruReply> answers = sendBatch(batchAround(third));
        // Cleared before anything else is done: with -1 the fault would never run out and would
        // also hit the commits of the clean-up.
        rdx::fault::clearCallResult(rdx::fault::Call::Commit);

        ASSERT_EQ(answers.size(), 5u);
        // The queries stand in the order of the records, so stored[i] belongs to answers[i].
        const std::vector<std::vector<std::string>> stored[5] = {
            rows("SELECT TEXT FROM QRXUALOF WHERE TEXT = 'one'"),
            rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'two'"),
            rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'three'"),
            rows("SELECT TEXT1 FROM QRXUALMF WHERE TEXT1 = 'four'"),
            rows("SELECT MSGID FROM MSGLOG WHERE MSGID = 'five'"),
        };
        int failing = 0;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(answers[i].requestId, static_cast<int32_t>(i + 1));
            // The rule holds in both directions: a record answered 0 is in its table, and one
            // answered with the error is not, so a sender that repeats a failed record does not
            // store it twice.
            if (answers[i].rc == 0) {
                EXPECT_EQ(stored[i].size(), 1u) << "record " << i + 1 << " was answered 0";
            } else {
                EXPECT_EQ(answers[i].rc, RDX_SQL_DISK_FULL) << i;
                EXPECT_TRUE(stored[i].empty()) << i;
                ++failing;
            }
        }
        EXPECT_EQ(failing, c.failing);
        if (c.where == Where::Insert) { EXPECT_EQ(answers[2].rc, RDX_SQL_DISK_FULL); }
        // A batch whose commit failed but whose records were then all stored singly is no failure:
        // firstError stays 0.
        if (c.failing > 0) {
            EXPECT_NE(diagnosis().find("QRX2251"), std::string::npos) << diagnosis();
            EXPECT_NE(server.firstError, 0);
        } else {
            EXPECT_EQ(server.firstError, 0);
        }
        EXPECT_FALSE(server.fatal);

        if (c.where == Where::Insert && pg) {
            outsideChange("DROP TRIGGER DISK_FULL ON MSGLOG; DROP FUNCTION disk_full()");
        } else if (c.where == Where::Insert) {
            rdx::Statement unlimited(rdx::current(), "PRAGMA max_page_count = 1073741823");
            ASSERT_EQ(unlimited.execute(), 0);
            ASSERT_EQ(rdx::current().commit(), 0);
        }
        outsideChange("DELETE FROM QRXUALOF; DELETE FROM QRXUALMF; DELETE FROM MSGLOG;");
        // The file is emptied, so that a QRX2251 logged in one case cannot satisfy the check of
        // the next.
        std::ofstream(inst.logDir() + "/Logs/Base/qrxdiag.log", std::ios::trunc);
    }
}

TEST_F(LogRows, CustomizationRowsWaitPerSenderAndThoseOfAnEndedSenderAreDropped) {
    // The id of a process that has ended: its rows must reach no commit.
    pid_t ended = fork();
    // _exit leaves at once, without running the exit handlers and destructors that the child
    // inherited, which could disturb the parent's connections.
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child still exists as a zombie and its id still counts as a
    // process.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    // Puts another sender's process id into the header; records left as the helper builds them
    // carry the id of this process.
    auto from = [](pid_t pid, std::vector<char> record) {
        zarurec::header(record).pid = pid;
        return record;
    };
    // Rows wait under the process id of their sender. The commit of this process stores "own
    // change" alone, and the commit sent in the name of the ended process finds "orphan change"
    // already dropped.
    std::vector<ZaruReply> answers =
        sendBatch({from(ended, zarurec::custWrite("save", "orphan change")), zarurec::custWrite("save", "own change"),
                   zarurec::plain(ZARU_CUST_COMMIT), from(ended, zarurec::plain(ZARU_CUST_COMMIT))});
    // The replies to the ended sender go nowhere; this process gets its own two.
    ASSERT_EQ(answers.size(), 2u);
    for (const ZaruReply& a : answers) EXPECT_EQ(a.rc, 0);
    auto cust = rows("SELECT TEXT FROM QRXCUSTLOG");
    ASSERT_EQ(cust.size(), 1u);
    EXPECT_EQ(cust[0][0], "own change");
}

TEST_F(LogRows, TheCustomizationLogsCommitAndRollbackEndABatchAndKeepTheirOwnRows) {
    // The commit stores "kept change" and the rollback discards "dropped change". The user log
    // rows of 81, 82 and 83 all go to QRXUALOF and must survive both, including "before rollback",
    // which stands in the batch right before the rollback.
    std::vector<ZaruReply> answers =
        sendBatch({zarurec::custWrite("save", "kept change"), zarurec::userLog(81, "batch", "before commit"),
                   zarurec::plain(ZARU_CUST_COMMIT), zarurec::custWrite("save", "dropped change"),
                   zarurec::userLog(82, "batch", "before rollback"), zarurec::plain(ZARU_CUST_ROLLBACK),
                   zarurec::userLog(83, "batch", "after rollback")});
    ASSERT_EQ(answers.size(), 7u);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].requestId, static_cast<int32_t>(i + 1)) << "in the order of the records";
        EXPECT_EQ(answers[i].rc, 0) << i;
        EXPECT_EQ(answers[i].replyCode, 'T') << i;
    }
    auto cust = rows("SELECT TEXT FROM QRXCUSTLOG");
    ASSERT_EQ(cust.size(), 1u);
    EXPECT_EQ(cust[0][0], "kept change");
    EXPECT_EQ(rows("SELECT TEXT FROM QRXUALOF").size(), 3u) << "the rows around them are all stored";
    // The last record follows the rollback, so its unit too must have been committed before the
    // dispatch returned.
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "nothing is left waiting for a commit";
}
