// The help binding inside a GUI program (the help probe, driven by scripts):
// full descriptions of messages by label, help commands and help events turned
// into pages of the HTML help, help on a message box, and a start without
// QRX_PATH or HELP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "guikit/guirun.h"
#include "testsupport/instance.h"

using guitest::countLines;
using guitest::inOrder;

namespace {

// Sets or removes an environment variable for the test's life (the probe inherits it).
class EnvVar {
public:
    // A null value removes the variable. Only the pointer to the name is kept, so the name must
    // outlive the object, as the string literals used here do.
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        // Copied at once, because the text getenv returned may no longer be valid after the setenv
        // or unsetenv below.
        if (old != nullptr) old_ = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set before, which the destructor must tell apart from a
    // variable set to an empty text.
    std::optional<std::string> old_;
};

class HelpBinding : public zibol::test::InstanceTest {
protected:
    std::string qrxPath() const {
        const char* p = getenv("QRX_PATH");
        return p != nullptr ? p : "";
    }
    guitest::GuiRun probe(const std::string& name, const std::string& script) {
        // The argument becomes the probe's base name. It is in none of the special cases of
        // QrxGetHelpFilePath, so the program pages come from qrx2husr.
        return guitest::runGui(zibol::test::helperPath("helpprobe"), {"msgconsl"}, inst.root(), name, script);
    }
};

TEST_F(HelpBinding, FullDescriptionOpensTheMessagesPageAtTheLabel) {
    ASSERT_FALSE(qrxPath().empty());
    // With HELP set, the start shows no error box that the script would have to answer.
    EnvVar help("HELP", (qrxPath() + "/help").c_str());
    // Menu command 2001 asks for the full description of whatever field 3 holds, so each settext
    // before it picks the next message.
    auto r = probe("full", R"(expect window 101
settext 101 3 "QRX4052E: The parameters do not fit."
menu 101 2001
settext 101 3 "BZV1234W: attachment"
menu 101 2001
settext 101 3 "ABC4052E: not ours"
menu 101 2001
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    std::string dia = qrxPath() + "/help/qrx2hdia/";
    EXPECT_TRUE(inOrder(r.transcript, {"help show \"" + dia + "dia_mubmsg__zibol_use_and_branch_messages.htm#QRX4052E\"",
                                       "probe: full description rc=0",
                                       "help show \"" + dia + "zibol_attachment_messages.htm#BZV1234W\"",
                                       "probe: full description rc=0", "probe: full description rc=1"}))
        << r.transcript;
    // The ABC label fails the prefix check with rc=1 and opens no page, which leaves two pages for
    // three requests.
    EXPECT_EQ(countLines(r.transcript, "help show"), 2) << r.transcript;
}

TEST_F(HelpBinding, WithoutQrxPathThereIsNoHelpAndAFullDescriptionGivesTheNote) {
    EnvVar path("QRX_PATH", nullptr);
    EnvVar help("HELP", nullptr);
    // The raw string needs the delimiter S because the expected note itself contains a parenthesis
    // followed by a quote, which would end a plain one.
    auto r = probe("nopath", R"S(expect window 101
menu 101 32462
settext 101 3 "QRX4052E: text"
menu 101 2001
expect note "QRX4061I: Further information is not available (MsgLabel: QRX4052E, TopicID 0, RC = 0)"
close 101
)S");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // Command 32462 arrives at the window because no hook was installed without QRX_PATH. The
    // description still gives rc=0, as the label is valid and only the page is missing.
    EXPECT_TRUE(inOrder(r.transcript, {"probe: help handle 0, HELP=(unset)", "probe: command 32462",
                                       "probe: full description rc=0"}))
        << r.transcript;
    // The start returns before the HELP check, so even with HELP removed no error box appears.
    EXPECT_EQ(r.transcript.find("error "), std::string::npos) << r.transcript;
}

TEST_F(HelpBinding, StartWithoutHelpVariableTellsOnceAndSetsIt) {
    // Unset and empty must behave alike. The cast gives both list elements the same type, which
    // the range loop needs.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        EnvVar help("HELP", value);
        // The box is expected before the window, because the probe opens its help before it
        // creates window 101.
        auto r = probe("nohelp", "expect error \"HELP variable is not set\"\nexpect window 101\nclose 101\n");
        ASSERT_EQ(r.status, 0) << r.transcript;
        EXPECT_NE(r.transcript.find("error \"QRX4060E: All you need is Help.\\nCheck your HELP variable\\n\\nHELP variable is not set\""),
                  std::string::npos)
            << r.transcript;
        // The check runs a second time after the file is opened, but a nonzero handle then keeps
        // it silent.
        EXPECT_EQ(countLines(r.transcript, "error "), 1) << r.transcript;
        EXPECT_NE(r.transcript.find("probe: help handle 1, HELP=" + qrxPath() + "/help"), std::string::npos) << r.transcript;
    }
}

TEST_F(HelpBinding, UnusableHelpDirectoryIsReportedWithTheHelpFile) {
    // HELP is not empty here, so it is neither reported as missing nor replaced, and the kit gets
    // this directory as it is.
    EnvVar help("HELP", (inst.root() + "/nohelp").c_str());
    auto r = probe("baddir", "expect error \"Cannot find the application help\"\nexpect window 101\nclose 101\n");
    ASSERT_EQ(r.status, 0) << r.transcript;
    // The box shows the first 49 characters of the help file path, wherever the checkout lives.
    std::string shown = (qrxPath() + "/help/qrx2husr.chm").substr(0, 49);
    EXPECT_NE(r.transcript.find("Cannot find the application help " + shown), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("probe: help handle 0"), std::string::npos) << r.transcript;
}

TEST_F(HelpBinding, HelpCommandsAndHelpEventsShowProgramPages) {
    EnvVar help("HELP", (qrxPath() + "/help").c_str());
    // 32451 lies in the hook's range but has no action, so it shows nothing. The last steps ask
    // for help on an error box whose text was handed over with qrx_SetMessageBuffer.
    auto r = probe("commands", R"(expect window 101
menu 101 32462
menu 101 32452
menu 101 32454
menu 101 32460
menu 101 32455
menu 101 32451
help 101 1
menu 101 2003
settext 101 3 "QRX4024E: You have no right to use this program."
menu 101 2002
expect error 4024 help
close 101
)");
    ASSERT_EQ(r.status, 0) << r.transcript;
    std::string usr = "help show \"" + qrxPath() + "/help/qrx2husr/";
    // Of the two index pages in a row, the first answers 32455 and the second is the contents page
    // that opens before topic 20101. Command 2003 gives the same pair of contents and topic again.
    EXPECT_TRUE(inOrder(r.transcript, {usr + "index.html\"", usr + "qrx2honh.htm\"", usr + "qrx2honk.htm\"",
                                       usr + "qrx2honv.htm\"", usr + "index.html\"", usr + "index.html\"",
                                       usr + "msgconsl.htm#t20101\"", usr + "index.html\"", usr + "msgconsl.htm#t20101\"",
                                       "error \"QRX4024E", "help show \"" + qrxPath() +
                                           "/help/qrx2hdia/dia_mubmsg__zibol_use_and_branch_messages.htm#QRX4024E\""}))
        << r.transcript;
    // The hook answered every help command and help event: the window saw none.
    EXPECT_EQ(r.transcript.find("probe: help event"), std::string::npos) << r.transcript;
    // The shortened number matches every command from 32450 to 32462, including 32451, which must
    // be swallowed although it shows no page.
    EXPECT_EQ(r.transcript.find("probe: command 324"), std::string::npos) << r.transcript;
    // Commands outside the help range must pass through the hook untouched.
    EXPECT_NE(r.transcript.find("probe: command 2003"), std::string::npos) << r.transcript;
}

}  // namespace
