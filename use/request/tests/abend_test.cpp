// The abnormal end of a RERID Avod process in a running instance: exit code,
// the LT table byte, the diagnosis record, the trace entry and the sign-off;
// the quiet end during an orderly stop.
#include <vector>

#include "reridtest.h"
#include "tracehelp.h"
#include "usereqs/segments.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;

// Drives real processes of a test instance into an abnormal end and checks what they leave behind.
// SetUp has the creator peer set up the ring and the LT table before any other peer starts, and
// head gives the tests a view of that table. Each test then sends an abend command, waits in endOf
// for the exit code and only afterwards reads the table byte, the log and the trace.
class Abend : public reridtest::ReridTest {
protected:
    void SetUp() override {
        ReridTest::SetUp();
        creator = Peer("slinkop");
        ASSERT_TRUE(creator.ok());
        ASSERT_EQ(creator.step("ring 25600").rc, 0);
        ASSERT_EQ(creator.step("ltt 1451").rc, 0);
        head = static_cast<ltthead_s*>(look("gpasegltt", lttShm));
        ASSERT_NE(head, nullptr);
    }
    // Gives -1 when the process outlives the 20 seconds or is ended by a signal, which matches
    // none of the expected exit codes.
    int endOf(Peer& p) {
        int status = 0;
        if (!p.child().wait(20s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Peer creator;
    reridtest::Looked lttShm;
    ltthead_s* head = nullptr;
};

TEST_F(Abend, EndsWith12AndTellsThePartnerTheLogAndTheTrace) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("map").rc, 0);
    const std::string trace = inst.root() + "/SLINKGPA.DAT";
    ASSERT_EQ(gpa.step("trace " + trace).rc, 0);
    // Checked here so that its absence at the end of the test really shows a sign-off.
    ASSERT_TRUE(listed("slinkgpa"));
    gpa.send("abend G 110 - create pipe OSI_M failed");
    EXPECT_EQ(endOf(gpa), 12);
    EXPECT_EQ(head->abend, 1);

    const std::string code = "110 - create pipe OSI_M failed";
    // 12 is the length of the label "Abend code: ". This code has 30 characters, so 55 - 12 - 30 =
    // 13 blanks follow.
    const std::string abendText = "------ critical error - SLINKGPA process ------\n\rAbend code: " + code +
                                  std::string(55 - 12 - code.size(), ' ') + "\r\n";
    const std::string log = diag();
    EXPECT_EQ(zibol::test::count(log, "Abend code: "), 1u) << log;
    EXPECT_NE(log.find("QRX9993E: A process of the instance has ended abnormally. ------"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" SLINK RE"), std::string::npos) << log;  // message id, codes 82 and 69
    const size_t padded = log.find(code + std::string(55 - 12 - code.size(), ' '));
    ASSERT_NE(padded, std::string::npos) << log;
    // The search above proves at least 13 blanks; the character after them proves that there are
    // no more.
    EXPECT_NE(log[padded + 55 - 12], ' ') << log;

    const std::string file = tracetest::bytes(trace);
    const size_t label = file.find("abend code");
    ASSERT_NE(label, std::string::npos);
    // The 16-byte trace head and the 4-byte length of the label stand right before the label, so
    // the head begins 20 bytes back.
    EXPECT_EQ(file.substr(label - 20, 4), "ABND");
    const std::string traced = abendText + "RERID AVOD is abnormally terminated \r\n";
    // Skips the 10 characters of the label and the 4-byte length of the data.
    EXPECT_EQ(file.substr(label + 10 + 4, traced.size()), traced);

    EXPECT_TRUE(zibol::test::waitUntil([&] { return !listed("slinkgpa"); }, 10s));
}

TEST_F(Abend, DuringAnOrderlyStopTheEndIsQuiet) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("map").rc, 0);
    // The stop has to come before the abend: it is what turns the same command into an end with 0.
    ASSERT_EQ(gpa.step("stop").rc, 0);
    gpa.send("abend G 110 - create pipe OSI_M failed");
    EXPECT_EQ(endOf(gpa), 0);
    EXPECT_EQ(head->abend, 0);
    EXPECT_EQ(diag().find("Abend code"), std::string::npos);
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !listed("slinkgpa"); }, 10s));
}

// "Abend code: " and the code are padded to 55 characters together: a code
// of 43 characters or more gets no blank.
TEST_F(Abend, TheCodeIsPaddedToFiftyFiveCharactersWithItsLabel) {
    const std::vector<std::pair<size_t, size_t>> cases = {{10, 33}, {42, 1}, {43, 0}, {50, 0}};
    for (const auto& [length, blanks] : cases) {
        Peer engine("slengine");
        ASSERT_TRUE(engine.ok());
        const std::string code = "299 - " + std::string(length - 6, 'x');
        engine.send("abend E " + code);
        EXPECT_EQ(endOf(engine), 12);
        const std::string log = diag();
        // Searched from the back, because the earlier passes of the loop log to the same instance.
        const size_t at = log.rfind("Abend code: " + code);
        ASSERT_NE(at, std::string::npos) << length << log;
        const size_t end = at + 12 + code.size();
        EXPECT_EQ(log.substr(end, blanks), std::string(blanks, ' ')) << length;
        EXPECT_NE(log[end + blanks], ' ') << length;
    }
}

TEST_F(Abend, WithoutTheLtTableTheEndStillLogsAndALongCodeStandsWhole) {
    Peer engine("slengine");
    ASSERT_TRUE(engine.ok());
    const std::string code = "238 - NINT-write error dintm, rc = 8 and a rather long tail";
    // With 59 characters and the label the text is past 55, so no padding applies. A code
    // shortened to 43 or less would no longer test that.
    ASSERT_GT(code.size(), 43u);
    engine.send("abend E " + code);
    EXPECT_EQ(endOf(engine), 12);
    EXPECT_EQ(head->abend, 0);  // never mapped
    const std::string log = diag();
    // Whole, and with no blank after it (the log keeps the line end as its own).
    const size_t at = log.find("Abend code: " + code);
    ASSERT_NE(at, std::string::npos) << log;
    const char after = log[at + 12 + code.size()];
    EXPECT_TRUE(after == '\r' || after == '\n') << static_cast<int>(after);
    EXPECT_NE(log.find("Critical error - SLENGINE process"), std::string::npos);
}

}  // namespace
