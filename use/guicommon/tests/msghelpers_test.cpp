// Both forms of the message functions, driven by the probe that compiles them
// in, over catalogues of the test's own: how much of a text the box shows and
// the help binding gets, which box each kind gives, inserts shown literally,
// the trace records and a failing trace write of the open-catalogue form.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A text of n characters in all, its id first.
std::string textOf(const std::string& id, size_t n) {
    // An id such as QRX9001E and its separator take 10 characters, so for n = 250 the loop adds
    // 240 letters, running a to z and starting over. The cycling letters make a cut at a wrong
    // place visible in a comparison. An n below the length of id and separator gives just those,
    // not n characters.
    std::string t = id + ": ";
    for (char c = 'a'; t.size() < n; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) t += c;
    return t;
}

// A catalogue line as the build writes it: number, inserts, the 10-character
// prefix and the text.
std::string line(int number, const char* inserts, const std::string& text) {
    // Five digits and five blanks, so 9001 gives "09001     "; the 16 bytes also hold the
    // terminating null. The texts the tests expect start at the message id, without this prefix.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05d     ", number);
    return std::to_string(number) + "\t" + inserts + "\t" + prefix + text + "\n";
}

// Writes fresh catalogues for each test under the root of its own instance, and runs the probe
// against them.
class MessageHelpers : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        nls = inst.root() + "/nls";
        fs::create_directories(nls + "/en");
        // The lengths 199, 200 and 250 lie at and beyond the two limits of the box, 199 and 200
        // characters. 4308 has to be here because the failing trace write is reported with it.
        guitest::writeText(nls + "/en/msgcatmain.cat",
                           line(9001, "-", textOf("QRX9001E", 250)) + line(9002, "-", textOf("QRX9002E", 199)) +
                               line(9003, "-", textOf("QRX9003E", 200)) + line(9004, "s", "QRX9004I: Insert [%s]") +
                               line(4308, "s", "QRX4308E: The program trace cannot be written: %s"));
        // 9005 is only in this second catalogue, so a text of 9005 in a transcript proves that
        // this catalogue was read.
        guitest::writeText(nls + "/en/msgcatplug.cat", line(9005, "s", "QRX9005E: Traced %s"));
    }
    // Appends "expect end" to the script, so callers leave it out; an empty script therefore means
    // that the probe ends without the test waiting for a box.
    guitest::GuiRun probe(const std::string& name, const std::vector<std::string>& args, const std::string& script,
                          std::vector<std::string> env = {}) {
        env.push_back("ZBLNLS=" + nls);
        return guitest::runGui(zibol::test::helperPath("zovmsgprobe"), args, inst.root(), name, script + "expect end\n",
                               env, 60s);
    }
    std::string nls;
};

// The box line and the message buffer line of a transcript for a text.
std::string box(const std::string& kind, const std::string& text) { return kind + " \"" + text + "\""; }
// The size and the closing quote pin the whole text: a shortened text gives another line and does
// not match.
std::string buffer(const std::string& text) {
    return "message buffer " + std::to_string(text.size()) + " \"" + text + "\"";
}

TEST_F(MessageHelpers, TheBoxShowsTwoHundredOrOneHundredAndNinetyNineCharactersAndTheHelpGetsTheWholeText) {
    const std::string t250 = textOf("QRX9001E", 250), t199 = textOf("QRX9002E", 199), t200 = textOf("QRX9003E", 200);
    // number, catalogue-per-call box text, open-catalogue box text
    struct Case {
        const char* number;
        std::string text, perCall, open;
    };
    // 9001 is cut by both forms, to 200 and to 199 characters; 9002 fits both; 9003 with its 200
    // characters is whole in the first form and loses only its last letter in the second.
    const Case cases[] = {{"9001", t250, t250.substr(0, 200), t250.substr(0, 199)},
                          {"9002", t199, t199, t199},
                          {"9003", t200, t200, t200.substr(0, 199)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // popup is the form that opens the catalogue per call, post the one with the open
        // catalogue. Their kinds 1 and 2 both give an error box, hence the two expected errors.
        guitest::GuiRun r = probe(std::string("len") + c.number, {"popup", "1", c.number, "-", "post", "2", c.number, "-"},
                                  "expect error\nexpect error\n");
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_TRUE(guitest::inOrder(r.transcript, {buffer(c.text), box("error", c.perCall), buffer(c.text),
                                                    box("error", c.open)}))
            << r.transcript;
    }
}

// The two forms number their kinds differently: the note is kind 3 of popup but kind 1 of post,
// and the other kinds give error boxes. The insert "%d%s" would not come out unchanged if the
// finished text were used as a format again.
TEST_F(MessageHelpers, EachKindGivesItsBoxAndAnInsertIsShownLiterally) {
    guitest::GuiRun r = probe("kinds",
                              {"popup", "3", "9004", "%d%s", "popup", "1", "9004", "a", "popup", "2", "9004", "b",
                               "post", "1", "9004", "c", "post", "2", "9004", "d", "post", "3", "9004", "e"},
                              "expect note\nexpect error\nexpect error\nexpect note\nexpect error\nexpect error\n");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(guitest::inOrder(r.transcript,
                                 {box("note", "QRX9004I: Insert [%d%s]"), box("error", "QRX9004I: Insert [a]"),
                                  box("error", "QRX9004I: Insert [b]"), box("note", "QRX9004I: Insert [c]"),
                                  box("error", "QRX9004I: Insert [d]"), box("error", "QRX9004I: Insert [e]")}))
        << r.transcript;
}

TEST_F(MessageHelpers, FetchesAndTracesCarryTheWholeTextUnderTheBlankComponent) {
    const std::string t250 = textOf("QRX9001E", 250);
    guitest::GuiRun r = probe("fetch", {"get", "9001", "-", "getcat", "9001", "-", "log", "9004", "x", "plog", "9005",
                                        "y", "opentwice"},
                              "");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // FnGetMessage hands nothing to the help binding, FnGetCatMsg does.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"got 250 \"" + t250 + "\"", buffer(t250), "got 250"})) << r.transcript;
    // One line for two fetches: a second one would mean that get also fills the message buffer.
    EXPECT_EQ(guitest::countLines(r.transcript, "message buffer"), 1) << r.transcript;
    EXPECT_TRUE(guitest::inOrder(
        r.transcript,
        {"trace component=[     ] level=1 module=probemod function=probefn source=tpzcbgui rc=12 reason=7 "
         "text=\"QRX9004I: Insert [x]\"",
         "log result 0",
         "trace component=[     ] level=1 module=probemod function=probefn source=tpzcbgui rc=12 reason=7 "
         "text=\"QRX9005E: Traced y\"",
         "log result 0", "open 0 0"}))
        << r.transcript;
}

TEST_F(MessageHelpers, AFailedTraceWriteIsReportedByTheCatalogPerCallFormAndEndsTheProgramInTheOpenForm) {
    // The variable makes the trace writes of the probe give 12. log returns that and the run goes
    // on to catlog, which shows 4308 and ends the program. The popup after it is there only to
    // show that it is not reached.
    guitest::GuiRun r = probe("tracefail", {"log", "9004", "x", "catlog", "9005", "z", "popup", "3", "9004", "never"},
                              "expect error 4308\n", {"ZOV_PROBE_TRACE_RC=12"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"log result 12", "trace component=[     ] level=1 module=probemod "
                                                                  "function=probefn source=zovmsgprobe",
                                                "error \"QRX4308E: The program trace cannot be written: the last text "
                                                "of the UFM client\"",
                                                "destroy handler"}))
        << r.transcript;
    // "never" is the insert of the last popup, so its absence shows that nothing ran after the
    // 4308 box.
    EXPECT_EQ(r.transcript.find("never"), std::string::npos) << r.transcript;
}

}  // namespace
