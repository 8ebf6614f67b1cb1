// The sample telex loader end to end: the telexes of a keyword file added to
// TP2_SND with their header fields and texts, the refusals of broken tags,
// values and texts, and the sample password setting. Also the argument
// checks of both samples, which need no instance.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "samplerun.h"

namespace {

using samplerun::Outcome;
using samplerun::SampleTest;
using samplerun::runProgram;
using samplerun::writeFile;

// The sender is 40 characters: under the 80 a tag value may have, yet wider than its field, so it
// is cut instead of refused. The text starts right behind ":MESSAGE:", so the line end there is
// its first character.
const std::string kFirst =
    ":S_ADDR0:" + std::string(40, 'S') + "\n:R_ADDR0:ACME BANK\n:DIAL_UP1:0049-69-123456\n:TYPE:N\n"
    ":DATE:20261217\n:NOTE:FIRST\n:MESSAGE:\nLINE ONE\r\nLINE TWO\n|\n";
// Here the text follows its tag on the same line, so it has no leading line end. The line end
// behind the bar belongs to no tag and is passed over while the reader looks for the next ':'.
const std::string kSecond =
    ":S_ADDR0:SECOND SENDER\n:R_ADDR0:NORTHERN BANK\n:DIAL_UP1:0044-20-7654321\n:TYPE:U\n:MESSAGE:SECOND TEXT|\n";

// Holds a zero byte in the middle, so a string made from it needs the explicit length sizeof - 1;
// taken as a C string it would end early.
const char kRandom[] = "\x01\xff:\x80\x1a|\x00::\r\n:\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xfe\xfe:";

// The reference numbers the run printed, in order.
std::vector<std::string> references(const std::string& out) {
    std::vector<std::string> mrns;
    // 28 is the length of the searched label, so at + 28 is the first character of the number, and
    // the same step moves the search behind the label.
    for (size_t at = 0; (at = out.find("Creating a telex:     MRN = ", at)) != std::string::npos; at += 28)
        mrns.push_back(out.substr(at + 28, 16));
    return mrns;
}

// Counts matches that do not overlap. The searched text must not be empty, or the position would
// never advance and the loop would not end.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// A plain TEST without the fixture, so no instance is started: each of these runs has to end on
// its arguments or on opening its file, before any attach.
TEST(SampleArguments, WrongCountsAndValuesPrintTheUsageOrTheValueAndEndWithTheirExitValues) {
    Outcome tlx = runProgram("demotlx", {});
    EXPECT_EQ(tlx.status, 255);
    EXPECT_NE(tlx.out.find("ZIBOL API Sample for Telexes"), std::string::npos) << tlx.out;
    EXPECT_NE(tlx.out.find("\n     Usage: demotlx file\n\n            file: name of file in local directory\n"
                           "                  containing the telex headers of\n"),
              std::string::npos)
        << tlx.out;
    EXPECT_EQ(runProgram("demotlx", {"a", "b"}).status, 255);
    Outcome missing = runProgram("demotlx", {"/nonexistent/telexes.dat"});
    EXPECT_EQ(missing.status, 254);
    EXPECT_NE(missing.out.find("\nCould not open the file '/nonexistent/telexes.dat'\n"), std::string::npos);

    Outcome msg = runProgram("demomsg", {"l"});
    EXPECT_EQ(msg.status, 255);
    EXPECT_NE(msg.out.find("\n   Usage: demomsg {l|u} file\n\n     l | u:\n"), std::string::npos) << msg.out;
    EXPECT_NE(msg.out.find("API Sample"), std::string::npos);
    // No file.bin is created here, yet 253 is expected and not the 254 of a file that cannot be
    // opened: the first parameter is judged before the file.
    Outcome bad = runProgram("demomsg", {"x", "file.bin"});
    EXPECT_EQ(bad.status, 253);
    EXPECT_NE(bad.out.find("\nParameter 1, invalid value: 'x'\n"), std::string::npos) << bad.out;
    EXPECT_EQ(runProgram("demomsg", {"l", "/nonexistent/messages.bin"}).status, 254);
}

TEST_F(SampleTest, TwoTelexesAreAddedToTp2SndWithTheirHeaderFieldsAndTexts) {
    writeFile(path("two.dat"), kFirst + ":NEXTMSG:\n" + kSecond);
    Outcome r = sample("demotlx", {path("two.dat")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ZIBOL API Sample for Telexes"), std::string::npos);
    EXPECT_NE(r.out.find("\nProgram attached to ZIBOL...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\n... Program detached\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << "the setting is set";
    const std::vector<std::string> mrns = references(r.out);
    ASSERT_EQ(mrns.size(), 2u) << r.out;
    // The heading is printed for refused telexes too, so a count of exactly 2 also shows that the
    // end of the file started no third one.
    EXPECT_EQ(occurrences(r.out, "\nCreating a telex: "), 2u) << r.out;
    EXPECT_EQ(rows(), (std::vector<std::string>{"TP2_SND inuse=0 netw=3", "TP2_SND inuse=0 netw=3"}));

    // The header fields are read back through the API by a second application, independent of what
    // the loader printed.
    apirun::Api* a = attached("TLXREAD");
    ASSERT_EQ(a->rc("keyread TP2_SND 1 " + mrns[0] + " 0"), "0");
    const std::string head = a->run("rhead");
    // The 40 characters given are cut to 35. The blank behind them in the searched text makes a
    // 36th 'S' fail the check.
    EXPECT_NE(head.find(" sender_addr0=" + std::string(35, 'S') + " "), std::string::npos) << head;
    EXPECT_NE(head.find(" receiver_addr0=ACME BANK "), std::string::npos) << head;
    EXPECT_NE(head.find(" note=FIRST"), std::string::npos) << head;
    EXPECT_EQ(storedText(mrns[0]), "\nLINE ONE\r\nLINE TWO\n") << "up to the bar, line ends included";
    ASSERT_EQ(a->rc("keyread TP2_SND 1 " + mrns[1] + " 0"), "0");
    EXPECT_NE(a->run("rhead").find(" sender_addr0=SECOND SENDER "), std::string::npos);
    EXPECT_EQ(storedText(mrns[1]), "SECOND TEXT");
}

TEST_F(SampleTest, BrokenTagsValuesAndTextsRefuseTheirTelexAndTheRestOfItNeverBecomesATelex) {
    struct Case {
        const char* name;
        std::string file;
        std::string printed;  // the refusal, right behind the first "Creating a telex: "
        size_t added;         // telexes added to TP2_SND
    };
    // In most cases a good telex behind the separator shows that loading resumes there. A value of
    // 81 fails on its 81st character, and kFirst, which follows without a separator, is skipped
    // with it, so just kSecond is added. The tag of 10 letters is reported without its J because
    // at most nine characters are read behind the opening colon. The text that is too long expects
    // 0 although kSecond follows: that refusal ends the loading.
    const Case cases[] = {
        {"value of 81", ":S_ADDR1:" + std::string(81, 'V') + "\n" + kFirst + ":NEXTMSG:\n" + kSecond,
         "Could not read data for the tag :S_ADDR1:", 1},
        {"tag of 10", ":ABCDEFGHIJ:X\n" + kFirst + ":NEXTMSG:\n" + kSecond, "Could not read the tag :ABCDEFGHI", 1},
        {"tag across a line end", ":S_ADD\nR0:X\n" + kFirst + ":NEXTMSG:\n" + kSecond, "Could not read the tag :S_ADD",
         1},
        // The tags behind the unknown one are skipped with it: the next telex
        // starts after the next separator.
        {"unknown tag", ":S_ADDR0:BROKEN\n:UNKNOWN:X\n:S_ADDR0:REST\n:R_ADDR0:REST\n:DIAL_UP1:123\n:TYPE:N\n"
                        ":MESSAGE:REST|\n:NEXTMSG:\n" + kSecond,
         "Unknown tag :UNKNOWN:", 1},
        {"text of 28001", ":S_ADDR0:A\n:R_ADDR0:B\n:DIAL_UP1:1\n:MESSAGE:" + std::string(28001, 'T') + "|\n"
                          ":NEXTMSG:\n" + kSecond,
         "The message exceeds the maximum length.", 0},
        {"trailing separator", kFirst + ":NEXTMSG:\n", "    MRN = ", 1},
        {"unterminated tag at the end", kSecond + ":NEXTMSG:\n:S_ADDR0", "    MRN = ", 1},
        {"value to the end of the file", kSecond + ":NEXTMSG:\n:S_ADDR0:ONLY", "    MRN = ", 1},
        {"random bytes", std::string(kRandom, sizeof kRandom - 1), "", 0},
        {"empty file", "", "Could not add message to queue, rc = 116", 0},
    };
    // The cases share one instance and the queue is not emptied between them, so the expected rows
    // add up: 1, 2, 3, 4, still 4 after the long text, and 7 at the end.
    size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("broken.dat"), c.file);
        Outcome r = sample("demotlx", {path("broken.dat")});
        // A refused telex does not change the exit value; the refusal shows in the output alone.
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n\n... Program detached\n\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nCreating a telex: " + c.printed), std::string::npos) << r.out;
        EXPECT_EQ(references(r.out).size(), c.added) << r.out;
        total += c.added;
        const std::vector<std::string> all = rows();
        EXPECT_EQ(all, std::vector<std::string>(total, "TP2_SND inuse=0 netw=3")) << "nothing locked or half-added";
    }
    // A separator at the end gives one more, empty telex: refused and cleared.
    writeFile(path("trailing.dat"), kFirst + ":NEXTMSG:\n" + kSecond + ":NEXTMSG:\n");
    Outcome r = sample("demotlx", {path("trailing.dat")});
    EXPECT_EQ(r.status, 0) << r.out;
    // The line end behind the last separator is still unread, so the reader has not yet met the
    // end of the file when the third telex begins.
    EXPECT_EQ(occurrences(r.out, "\nCreating a telex: "), 3u) << r.out;
    EXPECT_EQ(references(r.out).size(), 2u);
    EXPECT_NE(r.out.find("\nCreating a telex: Could not add message to queue, rc = 116\n\n... Program detached"),
              std::string::npos)
        << r.out;
}

TEST_F(SampleTest, ThePasswordComesFromItsSettingOrTheInstallationsFileAndIsNeverPrintedTracedOrLogged) {
    writeFile(path("one.dat"), kSecond);
    Outcome good = sample("demotlx", {path("one.dat")});
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_EQ(good.out.find("QRX_SAMPLE_PASSWORD"), std::string::npos);

    // Neither the setting nor the file: one line naming the setting, and no
    // attach (nothing is routed).
    const std::string refusal = "\nNo sample password: set QRX_SAMPLE_PASSWORD or write it into "
                                "$QRX_PATH/samples/api/sample.pw (no access for others); the sample does not "
                                "attach.\n";
    writeFile(path("records.bin"), samplerun::record(kSecond));
    // The first run has already added a telex, so the check further down compares with this count
    // and not with zero.
    const size_t before = rows().size();
    // The empty password puts the setting into the environment with an empty value, which has to
    // count as not set. The installation in QRX_PATH must hold no usable sample.pw of its own, or
    // this run would attach.
    Outcome unset = sample("demomsg", {"l", path("records.bin")}, "");
    EXPECT_EQ(unset.status, 251) << unset.out;
    ASSERT_NE(unset.out.find(refusal), std::string::npos) << unset.out;
    // Comparing everything from the refusal onward proves that nothing is printed after it.
    EXPECT_EQ(unset.out.substr(unset.out.find(refusal)), refusal) << "the last line";
    EXPECT_EQ(rows().size(), before);
    Outcome unsetTlx = sample("demotlx", {path("one.dat")}, "");
    EXPECT_EQ(unsetTlx.status, 251) << unsetTlx.out;
    EXPECT_NE(unsetTlx.out.find(refusal), std::string::npos) << unsetTlx.out;

    // The installation's file: an installation of links to this one, with the file.
    const std::string install = path("install");
    // samples/api is made of real folders, so the password file written below lands in the test's
    // folder and not, through a link, in the installation under test.
    std::filesystem::create_directories(install + "/samples/api");
    // QRX_PATH must be set here. "samples" is left out because the name is already taken by the
    // folder just made, and creating a link over it would throw.
    for (const auto& e : std::filesystem::directory_iterator(std::getenv("QRX_PATH")))
        if (e.path().filename() != "samples")
            std::filesystem::create_symlink(e.path(), install + "/" + e.path().filename().string());
    const std::string file = install + "/samples/api/sample.pw";
    // The line end is part of the test: the attach from the file succeeds only if it is not taken
    // as part of the password.
    writeFile(file, std::string(samplerun::kSamplePw) + "\n");
    std::vector<std::string> env = accountEnv;
    env.push_back("QRX_SAMPLE_PASSWORD=");
    env.push_back("QRX_PATH=" + install);
    // A file that others may read is no place for the password.
    chmod(file.c_str(), 0644);
    Outcome looseFile = runProgram("demotlx", {path("one.dat")}, env);
    EXPECT_EQ(looseFile.status, 251) << looseFile.out;
    EXPECT_NE(looseFile.out.find(refusal), std::string::npos) << looseFile.out;
    chmod(file.c_str(), 0640);
    // With 0640 the group may still read the file; it is access for others that makes it refused.
    Outcome fromFile = runProgram("demotlx", {path("one.dat")}, env);
    EXPECT_EQ(fromFile.status, 0) << fromFile.out;
    EXPECT_NE(fromFile.out.find("Program detached"), std::string::npos) << fromFile.out;

    // No program holds a password of its own.
    for (const char* program : {"demomsg", "demotlx"})
        EXPECT_EQ(apirun::slurp(zibol::test::RunningInstance::program(program)).find("DEMOP7Q"), std::string::npos)
            << program;

    Outcome wrong = sample("demotlx", {path("one.dat")}, "Wr0ng-Pw");
    // An exit value keeps its low 8 bits, so the attach's rc 415 arrives as 415 - 256 = 159.
    EXPECT_EQ(wrong.status, 159) << wrong.out;
    EXPECT_NE(wrong.out.find("\nCould not attach to ZIBOL, rc = 415\n"), std::string::npos) << wrong.out;
    Outcome msg = sample("demomsg", {"l", path("one.dat")}, "Wr0ng-Pw");
    EXPECT_NE(msg.out.find("\nCould not attach to Zibol, rc = 415\n"), std::string::npos) << msg.out;
    EXPECT_NE(msg.out.find("\n\nCould not detach from Zibol, rc = 5\n\n"), std::string::npos) << msg.out;
    // demomsg goes on to detach after the failed attach and ends with the detach's rc 5, where
    // demotlx ends with the attach's.
    EXPECT_EQ(msg.status, 5);

    // No output, trace, log or database of the instance holds a password
    // (the test's own account files aside, and the kernel objects that carry
    // the request to the UFM process).
    for (const std::string& pw : {std::string(samplerun::kSamplePw), std::string("DEMOP7Q"), std::string("Wr0ng-Pw")}) {
        // The refused runs are searched as well, since an error message could also repeat the
        // password it was given.
        for (const Outcome* run : {&good, &unset, &unsetTlx, &looseFile, &fromFile, &wrong, &msg})
            EXPECT_EQ(run->out.find(pw), std::string::npos) << pw;
        // The iterator does not descend into linked folders by default, so the links under install
        // do not lead the search into the installation itself.
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.root())) {
            // is_regular_file() follows links, hence the separate test for linked files. The rfind
            // from position 0 is a prefix test that leaves out everything below the object folder.
            if (!e.is_regular_file() || e.is_symlink() || e.path().filename() == "passdb" ||
                e.path().filename() == "sample.pw" ||
                e.path().string().rfind(inst.objDir(), 0) == 0)
                continue;
            EXPECT_EQ(apirun::slurp(e.path().string()).find(pw), std::string::npos) << pw << " in " << e.path();
        }
    }
}

}  // namespace
