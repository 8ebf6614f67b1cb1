// The entry of qvattch before anything runs: the usage and its exit code, a
// profile of the wrong kind, and the log levels of option D.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

class AttachmentProgram : public zibol::test::InstanceTest {
protected:
    struct Run {
        int code = -1;
        std::string out, err;
    };
    Run run(const std::vector<std::string>& args) {
        const std::string events = inst.root() + "/events";
        const std::string errors = inst.root() + "/stderr";
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>\"$QV_ERRORS\"",
                                          std::string(std::getenv("QRX_PATH")) + "/bin/qvattch"};
        shell.insert(shell.end(), args.begin(), args.end());
        zibol::test::Child c("/bin/sh", shell,
                             {"QRX_EVENTLOG_FILE=" + events, "ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls",
                              "QV_ERRORS=" + errors});
        int status = -1;
        Run r;
        if (c.wait(30s, &status) && WIFEXITED(status)) r.code = WEXITSTATUS(status);
        r.out = c.output();
        std::ifstream in(errors);
        std::stringstream e;
        e << in.rdbuf();
        r.err = e.str();
        return r;
    }
    std::string events() {
        std::ifstream in(inst.root() + "/events");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(AttachmentProgram, TheUsageEndsWith255AndReadsNoProfile) {
    const Run r = run({"-?"});
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tQVATTCH -F x -U x -P x -D x -S x -I "), std::string::npos) << r.out;
    EXPECT_EQ(events().find("4404"), std::string::npos) << "the main routine did not start";
    EXPECT_EQ(run({"--help"}).code, 0);
    EXPECT_EQ(run({"/?"}).code, 255);
}

TEST_F(AttachmentProgram, AProfileOfAnotherKindEndsWithOne) {
    const Run r = run({"-F", inst.root() + "/p.ini"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(events().find("QRX5025E"), std::string::npos) << events();
    EXPECT_NE(r.out.find("The ZIBOL QVI Attachment starts."), std::string::npos) << r.out;
    // The cause is on the terminal too, not only in the event log.
    EXPECT_NE(r.err.find("qvattch: QRX5025E"), std::string::npos) << r.err;
}

// A profile that cannot be read as one: the terminal tells why, as the event
// log does, and the status is a failure.
TEST_F(AttachmentProgram, ABrokenProfileSaysWhyOnTheTerminal) {
    const std::string profile = inst.root() + "/broken.ATN";
    std::ofstream(profile) << "no section at all [[[\n";
    const Run r = run({"-F", profile});
    EXPECT_EQ(r.code, 255) << r.out;
    EXPECT_NE(r.err.find("qvattch: QRX4545E: The profile has no section ZVQATTACHMENT"), std::string::npos) << r.err;
    EXPECT_NE(events().find("QRX4545E"), std::string::npos) << events();
}

}  // namespace
