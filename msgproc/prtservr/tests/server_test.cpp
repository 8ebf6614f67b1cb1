// The print server in a running instance: messages of its file queues printed
// into the print files of the environment directory and routed on, numbered
// on from the end of an existing file, the user log of every printed message,
// a printer that cannot be used stopping its queue, and the messages it cannot
// read.
#include "prtrun.h"

namespace {

using namespace prtrun;

using FileQueue = PrintServer;

TEST_F(FileQueue, TwoMessagesArePrintedIntoTheFileLoggedAndRoutedOn) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    EXPECT_EQ(entry("SWIN"), "SWIN QRXFILE 1 E 0 0");
    const std::string first = put("SWIN", "first message\\nof an unknown network");
    const std::string second = put("SWIN", "second message");
    ASSERT_TRUE(waitUntil([&] { return count(printFile("autoprt.001"), "End of Message") == 2; }, 10s))
        << printFile("autoprt.001") << diagnosis();
    // The sample system data separates messages by a new page.
    EXPECT_EQ(printFile("autoprt.001"), header("SWIN", 1) + "first message\r\nof an unknown network\r\n" + endLine(1) +
                                            "\f" + header("SWIN", 2) + "second message\r\n" + endLine(2) + "\f");
    EXPECT_TRUE(waitUntil([&] { return messages("SWIN") == 0; }, 10s));
    EXPECT_EQ(messages("ROUTER"), 2) << "routed by the sample rules";
    ASSERT_TRUE(waitUntil([&] { return printedLog().size() == 2; }, 20s));
    const std::string blanks(14, ' ');
    EXPECT_EQ(printedLog(), (std::vector<std::string>{first + blanks + " Sent to file autoprt.001 from queue SWIN",
                                                      second + blanks + " Sent to file autoprt.001 from queue SWIN"}));
    EXPECT_EQ(entry("SWIN"), "SWIN QRXFILE 1 E 0 2");
}

TEST_F(FileQueue, ASwiftMessageIsPrintedInItsFormattedFormWithTheStamp) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    put("SWIN", qmgtrun::kMt103, 2);
    ASSERT_TRUE(waitUntil([&] { return printFile("autoprt.001").find("\f") != std::string::npos; }, 10s))
        << printFile("autoprt.001") << diagnosis();
    const std::string printed = printFile("autoprt.001");
    EXPECT_EQ(printed.find(header("SWIN", 1)), 0u) << printed;
    EXPECT_EQ(printed.find("End of Message"), std::string::npos) << printed;
    // The last ten characters of the formatted form carry the number.
    EXPECT_EQ(printed.substr(printed.size() - 13), "#000001---\r\n\f") << printed;
    EXPECT_GT(count(printed, "\r\n"), 4u) << printed;
    EXPECT_TRUE(waitUntil([&] { return messages("USERIN") == 1; }, 10s)) << "the MT103 went by the sample rule";
}

class Numbering : public PrintServer {
protected:
    std::vector<Definition> definitions() override {
        return {{"QRXP0001", "QRXFILE", "1", {"SWIN"}}, {"QRXP0002", "QRXFILE", "1", {"ROUTER"}}};
    }
    std::map<std::string, std::string> printFiles() override {
        const std::string dots = std::string(5, ' ') + std::string(60, '.') + " \r\n\r\n";
        return {{"autoprt.001", header("SWIN", 41) + "an old message\r\n" + endLine(41) + dots},
                {"autoprt.002", "a file of another kind\r\n"}};
    }
};

TEST_F(Numbering, TheNextNumberFollowsTheLastRecordOfTheFileAndAForeignTailRestarts) {
    ASSERT_TRUE(waitEmptySeen("ROUTER")) << probe({"area"}) << diagnosis();
    EXPECT_EQ(entry("SWIN"), "SWIN QRXFILE 1 E 0 41");
    EXPECT_EQ(entry("ROUTER"), "ROUTER QRXFILE 2 E 0 0");
    // The second file's own message first: the router sends the first file's
    // on to ROUTER as soon as it is printed.
    put("ROUTER", "into the second file");
    put("SWIN", "into the first file");
    ASSERT_TRUE(waitUntil([&] { return printFile("autoprt.002").find(endLine(1)) != std::string::npos; }, 10s))
        << diagnosis();
    ASSERT_TRUE(waitUntil([&] { return printFile("autoprt.001").find(endLine(42)) != std::string::npos; }, 10s))
        << printFile("autoprt.001");
    EXPECT_NE(printFile("autoprt.001").find(header("SWIN", 42) + "into the first file\r\n"), std::string::npos);
    // The file starts again at 1 behind the foreign tail. The first file's
    // message may follow it there once the router has sent it on to ROUTER.
    const std::string restarted =
        "a file of another kind\r\n" + header("ROUTER", 1) + "into the second file\r\n" + endLine(1) + "\f";
    EXPECT_EQ(printFile("autoprt.002").substr(0, restarted.size()), restarted);
}

class Failures : public PrintServer {
protected:
    std::vector<Definition> definitions() override {
        return {{"QRXP0001", "QRXFILE", "1", {"SWIN"}}, {"QRXP0002", "lpgone", "1", {"USERIN"}},
                {"QRXP0003", "../etc", "1", {"HOLDQ"}}};
    }
};

TEST_F(Failures, AQueueWhosePrinterCannotBeUsedIsStoppedAndKeepsItsMessage) {
    ASSERT_TRUE(waitEmptySeen("USERIN")) << probe({"area"}) << diagnosis();
    // The printer whose semaphore name would leave the object folder is not loaded.
    EXPECT_EQ(entry("HOLDQ"), "");
    EXPECT_NE(diagnosis().find("QRX3826E"), std::string::npos) << diagnosis();
    put("USERIN", "for a printer that is not there");
    ASSERT_TRUE(waitUntil([&] { return entry("USERIN").find(" D ") != std::string::npos; }, 10s)) << probe({"area"});
    EXPECT_EQ(messages("USERIN"), 1);
    for (const auto& e : fs::directory_iterator(inst.dataDir()))
        EXPECT_NE(e.path().filename().string().rfind("qrxp.", 0), 0u) << e.path();
    EXPECT_NE(diagnosis().find("QRX0237E"), std::string::npos) << diagnosis();
    EXPECT_NE(serverPid(), 0) << "the server goes on";
    // The message is free again: another requester can take it.
    std::string got = requester->request("T1", QMGT_GETNEXT, {{"queues", "USERIN"}, {"num:next", "272"}});
    EXPECT_EQ(field(got, "rc"), "0") << got;
}

TEST_F(Failures, MessagesWhoseFieldsCannotBeReadArePrintedOnceLoggedAndRouted) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    // Malformed headers (parse: 8) and an address that is no address (parse: 4).
    put("SWIN", "{1:F01BANK}{2:I103", 2);
    put("SWIN", "{1:F01BANKDEFFAXXX0000000000}{2:I103BA!K$$33XXXXN}{4:\\n:20:REF2\\n-}", 2);
    ASSERT_TRUE(waitUntil([&] { return messages("SWIN") == 0; }, 15s)) << printFile("autoprt.001") << diagnosis();
    EXPECT_EQ(count(printFile("autoprt.001"), "\f"), 2u) << printFile("autoprt.001");
    EXPECT_EQ(count(diagnosis(), "QRX3830W"), 2u) << diagnosis();
    EXPECT_TRUE(waitUntil([&] { return printedLog().size() == 2; }, 20s));
    EXPECT_NE(serverPid(), 0) << "the server goes on";
    // A third message is printed as well.
    put("SWIN", "after them");
    EXPECT_TRUE(waitUntil([&] { return count(printFile("autoprt.001"), "\f") == 3; }, 10s));
}

TEST_F(Failures, AMessageChangedOutsideTheSystemStopsTheServer) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    // Stopped until the message is changed, then started as the operating
    // program does: a new message wakes the server at once.
    ASSERT_EQ(probe({"status", "SWIN", "D"}), "status rc=0\n");
    const std::string mrn = put("SWIN", "changed later");
    {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        rdx::Statement s(c, "UPDATE QRXQTAB1 SET MSGTEXTLG = ? WHERE PRIM_KEY >= ? AND PRIM_KEY < ?");
        s.bindBlob(1, std::string("changed outside")).bindVarchar(2, mrn).bindVarchar(3, mrn + "~");
        ASSERT_EQ(s.execute(), 0);
        c.commit();
        c.close();
    }
    ASSERT_EQ(probe({"status", "SWIN", "N"}), "status rc=0\n");
    EXPECT_TRUE(waitUntil([&] { return serverPid() == 0; }, 30s));
    EXPECT_NE(diagnosis().find("QRX3821E"), std::string::npos) << diagnosis();
    EXPECT_NE(diagnosis().find("QRX3848E"), std::string::npos) << diagnosis();
    EXPECT_EQ(printFile("autoprt.001"), "");
}

}  // namespace

namespace {

using namespace prtrun;

// The format process of this instance gives formatted views of five
// characters: an instance of its own, the setting read at its start.
class ShortFormat : public FreshInstance {
protected:
    void SetUp() override {
        setenv("PROCAPI_PRINT_LENGTH", "5", 1);
        FreshInstance::SetUp();
    }
    void TearDown() override {
        FreshInstance::TearDown();
        unsetenv("PROCAPI_PRINT_LENGTH");
    }
};

TEST_F(ShortFormat, AFormattedTextTooShortForTheStampGetsTheEndLine) {
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    put("SWIN", qmgtrun::kMt103, 2);
    ASSERT_TRUE(waitUntil([&] { return printFile("autoprt.001").find("\f") != std::string::npos; }, 10s))
        << printFile("autoprt.001") << diagnosis();
    const std::string printed = printFile("autoprt.001");
    ASSERT_EQ(printed.find(header("SWIN", 1)), 0u) << printed;
    const std::string body = printed.substr(header("SWIN", 1).size());
    // Five characters of text (as lines), then the end line: the only mark.
    ASSERT_GT(body.size(), endLine(1).size() + 1);
    EXPECT_EQ(body.substr(body.size() - endLine(1).size() - 1), endLine(1) + "\f") << body;
    EXPECT_EQ(count(printed, "#000001"), 2u) << "the header and the end line" << printed;
    EXPECT_LE(body.size(), 5 + 5 * 2 + endLine(1).size() + 1) << body;
}

}  // namespace
