// Message checks end to end: the SWIFT header rules through QRXAdd and
// QRXCheckSwiftMsg, the length of the message type, and the rules of the
// message processing library on the working storage of the format process.
#include <cstdlib>
#include <string>

#include "apirun.h"

namespace {

using apirun::Api;
using apirun::ApiTest;
using apirun::Child;
using apirun::RunningInstance;
using apirun::waitUntil;
using qmgtrun::field;
using namespace std::chrono_literals;

// The verdict of a check, apart from its rc: "check rc=0 result=305" gives "305".
std::string result(const std::string& answer) { return field(" " + answer, "result"); }

// The diagnosis log writes each line end of a text as CR LF.
std::string flat(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// The end of a diagnosis record's header line: function, component, markers.
std::string header(std::string function, const char* markers) {
    // Pads the name to 25 characters, so QRXAdd gets 19 blanks. A longer name would be cut there.
    function.resize(25, ' ');
    // The CR LF is part of the pattern, so it has to be searched in the raw diagnosis and not in
    // the output of flat.
    return function + " API   " + markers + "\r\n        ";
}

class ApiChecks : public ApiTest {
protected:
    // Adds what the message processing library needs to the instance before it starts: the format
    // process, its stop program, and their queues, shared memory and semaphore.
    void moreOptions(zibol::test::RunningOptions& o) override {
        // Set here so that processes started later inherit it. QRX_PATH must already be set, as a
        // std::string cannot be built from a null pointer.
        setenv("GXT_DIR", (std::string(std::getenv("QRX_PATH")) + "/samples/gxt").c_str(), 1);
        o.processes.push_back({"fmtprocs", "S,N,R,12,0,N,T,10,K", "", ""});
        o.processes.push_back({"fmtstopr", "T,N,N,2,0,N,N,10,N", "", ""});
        // Appended, so elements that are already in the options stay.
        o.ipcElements +=
            "  QUEUE[\"FMSGINPUT,fmsginput\"] QUEUE[\"FMSGOUTPUT,fmsgoutput\"]\n"
            "  SHAREDMEM[\"ShrMemDDMclass,shrmemddmclass\"] RESSEM[\"SemaDDMclass,semaddmclass\"]\n";
    }
    static void TearDownTestSuite() {
        // The format process is stopped while the instance still runs, and the base class takes
        // the instance down last. With no started instance there is nothing to stop.
        if (apirun::SharedApiInstance& s = apirun::sharedInstance(); s.started) {
            s.running->run("fmtstopr", {}, nullptr, 60s);
            // Waits up to 10 seconds until no fmtprocs process is left, since the stop program may
            // end before the process does.
            waitUntil([] { return RunningInstance::pidsOf("fmtprocs").empty(); }, 10s);
        }
        ApiTest::TearDownTestSuite();
    }
    // A created SWIFT message with text: the answers of QRXCheckSwiftMsg and
    // QRXAdd; the message is cleared after a refused add.
    std::pair<std::string, std::string> check(Api* a, const std::string& text) {
        // The answers of these three steps are not looked at: a failure shows in the two answers
        // returned. The text must hold no blank, as settext reads one token.
        a->run("create");
        a->run("wnum 2 2");
        a->run("settext " + text);
        // The check comes first because a successful add takes the message out of the session.
        std::string checked = a->run("checkswift");
        std::string added = a->rc("add API_IN");
        // Without the clear, the refused message would stay pending and the create of the next
        // case would be refused with 204.
        if (added != "0") a->run("clear");
        return {checked, added};
    }
};

TEST_F(ApiChecks, SwiftHeaderRulesNameTheFirstFailingElement) {
    Api* a = attached("HEADERS");
    struct Case {
        const char* text;
        const char* element;  // null: passes
    };
    // Each text breaks at one place. Session and sequence number may both be absent, but after the
    // address "00" is too short for a session number, while "00000000" gives a full session number
    // and four of the six sequence digits. F01 needs an application header, F21 does not, and
    // after A01 block 2 is not looked at.
    const Case cases[] = {
        {"{1:F01BANKDEFFAXXX0000000000}{4:\\n:20:X\\n-}", "Application Header Identifier"},
        {"{1:F21BANKDEFFAXXX0000000000}{4:\\n:20:X\\n-}", nullptr},
        {"{1:F01BANKDEFFAXXX}{2:I1X3BANKDEFFXXXXN}", "SWIFT Message Type"},
        {"{1:F01BANKDEFFAXXX}{2:I103BANKDEFFXXXXN}{4:\\n:20:X\\n-}", nullptr},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:X\\n-}", nullptr},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN4}", "Delivery Monitoring"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN3005X}", "End of Application Header"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:O1031200261217BANKDEFFAXXX00000000002612171200}", "Message Priority"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:X103}", "Direction Identifier"},
        {"{1:A01BANKDEFFAXXX0000000000}{2:anything", nullptr},
        {"{1:X01BANKDEFFAXXX0000000000}", "Application Identifier"},
        {"{1:F01BANK1EFFAXXX0000000000}", "own SWIFT LT Identifier"},
        {"{1:F01BANKDEFFAXXX00}", "Session Number"},
        {"{1:F01BANKDEFFAXXX00000000}", "Sequence Number"},
        {"{1:F01BANKDEFFAXXX0000000000X", "End of Basic Header"},
        {"{4:\\n:20:X\\n-}", "Basic Header Identifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The diagnosis only grows, so its size now marks where the records of this case begin.
        const size_t before = running.diagnosis().size();
        auto [checked, added] = check(a, c.text);
        // rc tells whether the check could run and result what it found, so rc is 0 for a faulty
        // header too.
        EXPECT_EQ(field(" " + checked, "rc"), "0") << checked;
        if (c.element != nullptr) {
            EXPECT_EQ(result(checked), "305") << checked;
            EXPECT_EQ(added, "115");
            const std::string diag = running.diagnosis().substr(before);
            // Two records, one from QRXCheckSwiftMsg and one from QRXAdd: both calls apply the
            // same header rules and report the same element.
            EXPECT_EQ(qmgtrun::count(flat(diag), std::string(" violates SWIFT rules;\nerror at ") + c.element + "\n"), 2u)
                << diag;
            EXPECT_NE(diag.find(header("QRXCheckSwiftMsg", "RI") + "QRX3751: "), std::string::npos) << diag;
            EXPECT_NE(diag.find(header("QRXAdd", "RI") + "QRX3751: "), std::string::npos) << diag;
        } else {
            // The library's rules may still find fault with the text block.
            EXPECT_EQ(running.diagnosis().substr(before).find("violates SWIFT rules"), std::string::npos);
            // The add looks at the headers only, so a 103 with nothing but field 20 is still
            // stored.
            EXPECT_EQ(added, "0");
        }
    }
}

// Tries the lengths on both sides of each limit. The values fit limits of 2000 and 10000 less 74
// characters: 1926 + 74 = 2000 and 9926 + 74 = 10000.
TEST_F(ApiChecks, TheLengthOfTheMessageTypeAndAnEmptyTextAreCheckedBeforeTheRules) {
    Api* a = attached("LENGTHS");
    ASSERT_EQ(a->rc("create"), "0");
    // The result 304 is also what a faultless message gets, so here only rc 421 tells that nothing
    // was checked.
    EXPECT_EQ(a->run("checkswift"), "checkswift rc=421 result=304");
    ASSERT_EQ(a->rc("wnum 2 2"), "0");
    // The answered length proves that the probe built the text to the exact character, on which
    // the limit checks depend.
    EXPECT_EQ(a->run("swift 100 I 1927"), "swift rc=0 len=1927");
    EXPECT_EQ(result(a->run("checkswift")), "419");
    a->run("swift 100 I 1926");
    // Only 419 is ruled out, as the rules of the library may still object to a field full of X.
    EXPECT_NE(result(a->run("checkswift")), "419");
    a->run("swift 103 I 9926");
    EXPECT_NE(result(a->run("checkswift")), "419") << "10000 for a type outside the list";
    a->run("swift 103 I 9927");
    EXPECT_EQ(result(a->run("checkswift")), "419");
    a->run("swift 103 I 28001");
    EXPECT_EQ(result(a->run("checkswift")), "419");
    EXPECT_EQ(a->rc("clear"), "0");
    // With the message cleared there is nothing to check, and the call itself fails.
    EXPECT_EQ(a->rc("checkswift"), "202");
}

TEST_F(ApiChecks, TheRulesOfTheLibraryGiveOneDiagnosisRecordPerLine) {
    Api* a = attached("RULES");
    ASSERT_EQ(a->rc("create"), "0");
    ASSERT_EQ(a->rc("wnum 2 2"), "0");
    // An MT 103 without three of its mandatory fields.
    ASSERT_EQ(a->rc("settext {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF\\n:23B:CRED\\n"
                    ":50K:ORDERER\\n-}"),
              "0");
    size_t before = running.diagnosis().size();
    EXPECT_EQ(a->run("checkswift"), "checkswift rc=0 result=305");
    std::string diag = running.diagnosis().substr(before);
    // One record for each missing field: 32A, 59 and 71A, the three that the complete text below
    // adds.
    EXPECT_EQ(qmgtrun::count(diag, header("fncCheckSwiftRules", "I.")), 3u) << diag;
    EXPECT_EQ(a->run("check"), "check rc=0 result=305");

    // Complete, it passes.
    ASSERT_EQ(a->rc("settext {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF\\n:23B:CRED\\n"
                    ":32A:261217EUR1,00\\n:50K:ORDERER\\n:59:BENEFICIARY\\n:71A:SHA\\n-}"),
              "0");
    // The message has stayed current through the failed checks, so writing a new text into it is
    // enough; no new create is needed.
    EXPECT_EQ(a->run("checkswift"), "checkswift rc=0 result=304");

    // A text the library cannot map.
    ASSERT_EQ(a->rc("settext {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF"), "0");
    before = running.diagnosis().size();
    // 306 means that the text could not be taken apart at all, while 305 means it was read and
    // broke a rule.
    EXPECT_EQ(a->run("checkswift"), "checkswift rc=0 result=306");
    diag = running.diagnosis().substr(before);
    EXPECT_NE(diag.find("Block 4 is not closed."), std::string::npos) << diag;
    ASSERT_EQ(a->rc("settext not_a_fin_message"), "0");
    EXPECT_EQ(a->run("check"), "check rc=0 result=306");
}

}  // namespace
