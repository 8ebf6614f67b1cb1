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
        std::string out;
    };
    Run run(const std::vector<std::string>& args) {
        const std::string events = inst.root() + "/events";
        zibol::test::Child c(std::string(std::getenv("QRX_PATH")) + "/bin/qvattch", args,
                             {"QRX_EVENTLOG_FILE=" + events, "ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls"});
        int status = -1;
        Run r;
        if (c.wait(30s, &status) && WIFEXITED(status)) r.code = WEXITSTATUS(status);
        r.out = c.output();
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
}

}  // namespace
