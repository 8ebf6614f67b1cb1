// cfgscanr as scripts use it: exit statuses, the printed values and where the
// reader's messages go.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::Child;
using zibol::test::slurp;

// Runs the installed cfgscanr as a child process and checks its exit status and what it prints.
// The tests share one fixture: it writes a configuration file below the instance's root, starts
// the program with the given arguments and returns an Outcome with the status and the captured
// standard output. Most files are kValid or small changes to it, so the line numbers and values
// expected further down depend on its layout. Some tests go beyond this: one gives the same files
// to daemoncn, and the last runs through a shell to see standard error as well.
struct Outcome {
    // A real exit status is 0 to 255, so -1 cannot be mistaken for a program that returned -1,
    // which arrives as 255.
    int status = -1;  // exit status, -1 when it did not end normally
    std::string out;
};

class Cfgscanr : public zibol::test::InstanceTest {
protected:
    // QRX_PATH must be set: getenv gives null otherwise, and a std::string cannot be built from
    // that.
    std::string program() { return std::string(getenv("QRX_PATH")) + "/bin/cfgscanr"; }

    // Two calls with the same name in one test replace the file and return the same path, so run
    // the program on the first text before writing the second.
    std::string write(const std::string& text, const std::string& name = "inst.cfg") {
        std::string path = inst.root() + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child reads it.
        std::ofstream(path, std::ios::binary) << text;
        // Sets the mode whatever the umask is, since cfgscanr refuses a file that others may
        // write.
        chmod(path.c_str(), 0644);
        return path;
    }

    Outcome run(const std::vector<std::string>& args) {
        Child child(program(), args);
        EXPECT_TRUE(child.started());
        int status = 0;
        Outcome r;
        // A program that is still running after 20 seconds gives status -1 and no output, so a
        // comparison with an expected status fails.
        if (!child.wait(std::chrono::seconds(20), &status)) return r;
        r.out = child.output();
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    int count(const std::string& text, const std::string& what) {
        int n = 0;
        // The search goes on one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

const std::string kValid =
    "INSTANCE{\n"
    " GENERAL( ZIBOL[\"ZIB1\"] DBNAME[\"DB1\"] OWNER[\"zibol\"] IPCD[\"ZIB1\"]\n"
    "          PathLog[\"/var/log/zib1\"] ENVD[\"/e\"] NLSPATH[\"/n\"] BIND[\"/b\"]\n"
    "          ACCESS[\"/a\"] CMDS[\"/c\"] XPATH[\"/x\"] USERGROUP[\"zibolsys\"]\n"
    "          TIME[5] SHUTTIME[12] LOGLEVEL[2] )\n"
    " PROCESS( NAME[\"logservr\"] PATH[\"logservr\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
    " IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] )\n"
    "}\n";

TEST_F(Cfgscanr, ValidFileExitsZeroAndPrintsNothing) {
    Outcome r = run({"-c", write(kValid)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Scripts tell the two apart by status: 147 when the file cannot be used at all, 148 when it was
// read but its content is refused.
TEST_F(Cfgscanr, MissingFileExits147AndInvalidFile148) {
    Outcome missing = run({"-c", inst.root() + "/none.cfg"});
    EXPECT_EQ(missing.status, 147);
    EXPECT_NE(missing.out.find("QRX2021E"), std::string::npos) << missing.out;
    Outcome invalid = run({"-c", write("INSTANCE{ GENERAL( ) XX }")});
    EXPECT_EQ(invalid.status, 148);
    EXPECT_NE(invalid.out.find("QRX2019E"), std::string::npos) << invalid.out;
}

// The bind files line carries the value of ACCESS, /a; the values of BIND and CMDS, /b and /c,
// appear in no line.
TEST_F(Cfgscanr, SummaryPrintsTheTenLines) {
    Outcome r = run({"-c", write(kValid), "-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "ZIBOL instance name              : ZIB1\n"
              "      database instance          : DB1\n"
              "      instance owner's name      : zibol\n"
              "      user group name            : zibolsys\n"
              "      file directory             : /e\n"
              "      logging path               : /var/log/zib1\n"
              "      database bind files        : /a\n"
              "      national language path     : /n\n"
              "      process communication files: ZIB1\n"
              "      user exit directory        : /x\n");
}

TEST_F(Cfgscanr, EachPrintOptionPrintsItsValueAndTheLastOneCounts) {
    std::string cfg = write(kValid);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-A", "/a\n"}, {"-B", "/b\n"}, {"-C", "/c\n"},     {"-D", "DB1\n"},      {"-I", "ZIB1\n"},
        {"-L", "/var/log/zib1\n"}, {"-O", "zibol\n"}, {"-P", "ZIB1\n"}, {"-U", "zibolsys\n"},
    };
    for (const auto& [option, expected] : cases) {
        Outcome r = run({"-c", cfg, option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, expected) << option;
    }
    // Three print options are given and only -U, the last, prints; the -c between them does not
    // disturb this.
    Outcome last = run({"-s", "-D", "-c", cfg, "-U"});
    EXPECT_EQ(last.out, "zibolsys\n");
}

TEST_F(Cfgscanr, DefaultFileIsDaemoncnCfgInTheCurrentDirectory) {
    // The program runs in the test's working directory, which has no such file.
    Outcome r = run({"-P"});
    EXPECT_EQ(r.status, 147);
    EXPECT_NE(r.out.find("daemoncn.cfg"), std::string::npos) << r.out;
}

TEST_F(Cfgscanr, ReaderMessagesGoToTheLogFile) {
    std::string log = inst.root() + "/scan.log";
    // The old text is there to show that the log is started anew and not appended to.
    std::ofstream(log) << "old content\n";
    // The 13-letter name is what the reader objects to.
    std::string cfg = write("INSTANCE{ PROCESS( NAME[\"abcdefghijklm\"] FLAGS[S,N,S,5,0,N,T,10,K] ) }");
    Outcome r = run({"-c", cfg, "-l", log});
    EXPECT_EQ(r.status, 148);
    EXPECT_EQ(r.out, "");
    std::string text = slurp(log);
    EXPECT_EQ(text.find("old content"), std::string::npos);
    EXPECT_EQ(count(text, "QRX2041E"), 1) << text;
    EXPECT_NE(text.find("NAME()"), std::string::npos) << text;
}

// The status still comes from the configuration file, not from the log: the reader's own QRX2019E
// must follow the complaint about the log path.
TEST_F(Cfgscanr, UnwritableLogFileFallsBackToStandardOutput) {
    std::string cfg = write("INSTANCE{ XX }");
    std::string log = inst.root() + "/no/such/dir/scan.log";
    Outcome r = run({"-l", log, "-c", cfg});
    EXPECT_EQ(r.status, 148);
    EXPECT_NE(r.out.find("QRX2001E"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(log), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("QRX2019E"), std::string::npos) << r.out;
}

// DIMENSION[2] leaves no room for the third PROGRAM entry, which brings a warning and not a
// failure. A GENERAL section with only IPCD and TIME is enough for a valid file.
TEST_F(Cfgscanr, SurplusProgramIsReportedOnceAndTheFileIsValid) {
    std::string cfg = write(
        "INSTANCE{\n"
        " GENERAL( IPCD[\"ZIB1\"] TIME[5] )\n"
        " PROCESS( NAME[\"a\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
        " PROCESS( NAME[\"b\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
        " PROCESS( NAME[\"c\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
        " DEPENDENCY( DIMENSION[2] PROGRAM[\"a\",1,-] PROGRAM[\"b\",N,1] PROGRAM[\"c\",-,-] )\n"
        "}\n");
    Outcome r = run({"-c", cfg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.out, "QRX2016W"), 1) << r.out;
}

TEST_F(Cfgscanr, InvalidDependencyValueFails) {
    // One value is a number that is refused, the other is no number; both must give the same
    // message.
    for (const std::string value : {"251", "12A"}) {
        std::string cfg = write("INSTANCE{ PROCESS( NAME[\"a\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
                                " DEPENDENCY( DIMENSION[1] PROGRAM[\"a\"," + value + "] ) }");
        Outcome r = run({"-c", cfg});
        EXPECT_EQ(r.status, 148) << value;
        // This file has no GENERAL section, which alone gives 148, so only the message ties the
        // failure to the dependency value.
        EXPECT_NE(r.out.find("QRX2034E"), std::string::npos) << value << ": " << r.out;
    }
}

// Changes the first match only and returns the text as it was when there is none. A case whose
// pattern no longer matches kValid would then hand over a valid file and fail on the expected 148.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// Files that read well but that a daemon cannot run: cfgscanr and daemoncn
// refuse them with the same single line naming the file (and line).
TEST_F(Cfgscanr, FilesADaemonCannotRunAreRefusedWithOneLine) {
    const std::string process = " PROCESS( NAME[\"logservr\"] PATH[\"logservr\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n";
    const struct {
        const char* label;
        std::string text;
        // Holds ", line N: " when one entry is at fault, and just ": " when something is missing
        // from the file as a whole.
        std::string where;  // after the file name
        std::string what;
    } cases[] = {
        {"TimeZero", replaced(kValid, "TIME[5]", "TIME[0]"), ", line 5: ",
         "the value of TIME must be a number of seconds from 1 to 9999."},
        {"TimeNotANumber", replaced(kValid, "TIME[5]", "TIME[abc]"), ", line 5: ", "the value of TIME must be a number"},
        {"TimeFiveDigits", replaced(kValid, "TIME[5]", "TIME[12345]"), ", line 5: ",
         "the value of TIME is longer than 4 digits"},
        {"NoGeneral", "INSTANCE{\n" + process + "}\n", ": ", "the file has no GENERAL section"},
        {"NoIpcDirectory", replaced(kValid, "IPCD[\"ZIB1\"]", ""), ": ", "GENERAL has no IPCD entry"},
        {"UnknownGroup", replaced(kValid, "zibolsys", "nosuchgrp7"), ", line 4: ",
         "the user group nosuchgrp7 does not exist"},
        {"ProcessTwice", replaced(kValid, process, process + process), ", line 7: ",
         "the process logservr is defined twice"},
    };
    for (const auto& c : cases) {
        std::string cfg = write(c.text, std::string(c.label) + ".cfg");
        Outcome scan = run({"-c", cfg});
        EXPECT_EQ(scan.status, 148) << c.label;
        // Counting line ends proves that the refusal is a single line.
        EXPECT_EQ(count(scan.out, "\n"), 1) << c.label << ": " << scan.out;
        EXPECT_NE(scan.out.find(cfg + c.where + c.what), std::string::npos) << c.label << ": " << scan.out;

        Child daemon(std::string(getenv("QRX_PATH")) + "/bin/daemoncn", {"-c", cfg});
        ASSERT_TRUE(daemon.started());
        int status = 0;
        // A daemon that accepted the file would keep running, so a wait that runs out means that
        // it started.
        ASSERT_TRUE(daemon.wait(std::chrono::seconds(20), &status)) << c.label << ": the daemon started";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.label;
        EXPECT_NE(daemon.output().find(cfg + c.where + c.what), std::string::npos) << c.label << ": " << daemon.output();
    }
}

TEST_F(Cfgscanr, FileWritableByOthersIsRefused) {
    std::string cfg = write(kValid);
    chmod(cfg.c_str(), 0666);
    // The content is valid and -P asks for a value, so the mode alone causes the refusal, and a
    // printed ZIB1 would show that the file was used all the same.
    Outcome r = run({"-c", cfg, "-P"});
    EXPECT_EQ(r.status, 147);
    EXPECT_EQ(r.out.find("ZIB1\n"), std::string::npos) << r.out;
}

TEST_F(Cfgscanr, VersionAndUsage) {
    Outcome version = run({"-v"});
    EXPECT_EQ(version.status, 1);
    EXPECT_NE(version.out.find("zibold V1.1.0"), std::string::npos) << version.out;
    Outcome help = run({"-h"});
    EXPECT_EQ(help.status, 255);  // -1
    EXPECT_EQ(help.out, "");      // the usage goes to standard error
    Outcome unknown = run({"-q"});
    EXPECT_EQ(unknown.status, 255);
}

}  // namespace

namespace {

// -i: the folders of the file exist, those the services write are the
// service account's, and the main menu's programs have PROCESS entries.
TEST_F(Cfgscanr, InstallationCheckNamesEachFolderAndMenuProgramThatDoesNotFit) {
    const std::string root = inst.root();
    // Every folder that the configuration names is made, except /nolog, which stays missing on
    // purpose.
    for (const char* d : {"/b", "/n", "/x", "/a", "/c", "/svclog", "/env"})
        ASSERT_EQ(::mkdir((root + d).c_str(), 0755), 0) << d;
    // This process's own account stands for the service account.
    ::setenv("QRX_SERVICE_USER", std::to_string(::geteuid()).c_str(), 1);
    std::string processes;
    {
        std::ifstream menu(std::string(getenv("QRX_PATH")) + "/samples/install/qrxprg.del");
        for (std::string line; std::getline(menu, line);) {
            // Takes the text between the first two quotes: for a line starting "useradm" in
            // quotes, the second quote is at 8, so 7 characters are taken from position 1. A line
            // must not be empty, or substr throws.
            std::string name = line.substr(1, line.find('"', 1) - 1);
            // useradm is left out so that the check has a program to report. The other two also
            // get no entry, yet no line is expected for them.
            if (name != "sysstrtc" && name != "sysstopc" && name != "useradm")
                processes += " PROCESS( NAME[\"" + name + "\"] PATH[\"" + name + "\"] FLAGS[R,N,N,0,0,N,N,10,N] )\n";
        }
    }
    // Captures processes by reference, so the entries must be complete before the first call.
    auto config = [&](const std::string& log) {
        return "INSTANCE{\n GENERAL( ZIBOL[\"ZIB1\"] DBNAME[\"DB1\"] OWNER[\"zibol\"] IPCD[\"ZIB1\"]\n"
               "  PathLog[\"" + log + "\"] ENVD[\"" + root + "/env\"] NLSPATH[\"" + root + "/n\"] BIND[\"" + root +
               "/b\"]\n  ACCESS[\"" + root + "/a\"] CMDS[\"" + root + "/c\"] XPATH[\"" + root +
               "/x\"] USERGROUP[\"zibolsys\"]\n  TIME[1] SHUTTIME[12] LOGLEVEL[2] )\n" + processes +
               " IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] )\n}\n";
    };
    Outcome unfit = run({"-c", write(config(root + "/nolog")), "-i"});
    EXPECT_EQ(unfit.status, 149);
    Outcome plain = run({"-c", write(config(root + "/nolog"))});
    EXPECT_EQ(plain.status, 0) << "without -i only the file is read";

    // The lines go to standard error: run through a shell that joins them.
    Child shell("/bin/sh", {"-c", program() + " -c " + write(config(root + "/nolog")) + " -i 2>&1"});
    int status = 0;
    ASSERT_TRUE(shell.wait(std::chrono::seconds(20), &status));
    std::string lines = shell.output();
    EXPECT_NE(lines.find("PathLog " + root + "/nolog is not a folder"), std::string::npos) << lines;
    EXPECT_NE(lines.find("program useradm has no PROCESS entry"), std::string::npos) << lines;
    // Exactly two complaints, the missing log folder and useradm, so nothing else in this setup
    // may be reported.
    EXPECT_EQ(count(lines, "cfgscanr: "), 2) << lines;

    // Only root can give a folder to another account; under other accounts this part is skipped.
    if (::geteuid() == 0) {
        // QRX_SERVICE_USER is 0 here, so a folder owned by 65534 exists but belongs to the wrong
        // account.
        ASSERT_EQ(::chown((root + "/svclog").c_str(), 65534, 65534), 0);
        Child owned("/bin/sh", {"-c", program() + " -c " + write(config(root + "/svclog")) + " -i 2>&1"});
        ASSERT_TRUE(owned.wait(std::chrono::seconds(20), &status));
        EXPECT_NE(owned.output().find("PathLog " + root + "/svclog is not the service account's"), std::string::npos)
            << owned.output();
    }
}

}  // namespace
