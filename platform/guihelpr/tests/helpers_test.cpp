// The GUI helpers on real kit controls, driven by a script: masks applied while
// typing (removal, beep, caret), password fields keeping the typed text and
// cutting it at the mask length, Enter on a list and Escape, the caret kept by a
// retitle, list positions and the question box text.
#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "testsupport/instance.h"

using guitest::countLines;
using guitest::inOrder;

namespace {

// Each test gets its own instance, and the probe is started in that instance's root with a script
// as its only input.
class GuiHelpers : public zibol::test::InstanceTest {
protected:
    guitest::GuiRun probe(const std::string& name, const std::string& script) {
        return guitest::runGui(zibol::test::helperPath("guiprobe"), {}, inst.root(), name, script);
    }
};

TEST_F(GuiHelpers, MaskRemovesARejectedCharacterAsItIsTyped) {
    // Field 1 rejects the letter, so its text stays "12". Field 7 accepts all eight characters and
    // turns the letters into capitals.
    auto r = probe("mask", R"(expect window 101
type 101 1 "12a"
expect text 101 1 "12"
type 101 7 "abcdef1x"
expect text 101 7 "ABCDEF1X"
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // An accepted character gives rc=0 and leaves position at -9. The rejected third character
    // gives rc=8 and position 3, counted from 1.
    EXPECT_TRUE(inOrder(r.transcript, {"probe: check 1 rc=0 position=-9 text=1 caret=1",
                                       "probe: check 1 rc=0 position=-9 text=12 caret=2",
                                       "beep",  // the 'a' is removed; the caret stops at the text's end
                                       "probe: check 1 rc=8 position=3 text=12 caret=2"}))
        << r.transcript;
    // One beep for the whole script shows that putting the shortened text back does not count as a
    // second rejection.
    EXPECT_EQ(countLines(r.transcript, "beep"), 1) << r.transcript;
    EXPECT_NE(r.transcript.find("probe: check 7 rc=0 position=-9 text=ABCDEF1X caret=8"), std::string::npos) << r.transcript;
}

TEST_F(GuiHelpers, PasswordFieldsKeepTheTypedTextUpToTheMaskLength) {
    // Nine characters are typed into field 2 but only eight are stored, so "secret123" ends up
    // equal to the "secret12" of field 3. Setting field 3 to "other" then makes the comparison
    // give 0.
    auto r = probe("password", R"(expect window 101
type 101 2 "secret123"
type 101 3 "secret12"
menu 101 2001
settext 101 3 "other"
menu 101 2001
menu 101 2004
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"probe: password 2 rc=1 stored=secret12", "beep",
                                       "probe: password 2 rc=0 stored=secret12", "probe: password 3 rc=1 stored=secret12",
                                       "probe: passwords equal 1", "probe: password 3 rc=1 stored=other",
                                       "probe: passwords equal 0", "probe: freed stored=[] check=-1"}))
        << r.transcript;
}

TEST_F(GuiHelpers, EnterOnAListWithASelectionActsAsADoubleClickAndEscapeAsCancel) {
    // The first Enter comes before the select, so the count of one below proves that Enter without
    // a selection opens nothing.
    auto r = probe("keys", R"(expect window 101
key 101 4 Enter
select 101 4 3
key 101 4 Enter
key 101 4 Esc
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_EQ(countLines(r.transcript, "probe: open line"), 1) << r.transcript;
    EXPECT_TRUE(inOrder(r.transcript, {"probe: open line 3", "probe: cancel pressed"})) << r.transcript;
}

TEST_F(GuiHelpers, RetitleKeepsTheCaretAndTheListScrollsToAGivenTop) {
    auto r = probe("caret", "expect window 101\nmenu 101 2003\nmenu 101 2005\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("probe: retitled caret=1"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("probe: top 12 selected 0"), std::string::npos) << r.transcript;
}

TEST_F(GuiHelpers, QuestionBoxTextIsCutAfter200Characters) {
    auto r = probe("ask", "expect window 101\nmenu 101 2002\nexpect ask 4350\nanswer \"No\"\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    std::string text = "QRX4350A: The file qrxdiag.log is 300001 bytes long. ";
    // The visible message is 53 characters long, so 147 zeros fill it up to 200.
    text += std::string(200 - text.size(), '0');
    // The closing quote follows the 200th character directly, so a box that showed even one more
    // would fail the search.
    EXPECT_NE(r.transcript.find("ask \"" + text + "\" buttons \"Yes\" \"No\" -> 1"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("probe: ask answer 1"), std::string::npos) << r.transcript;
}

}  // namespace
