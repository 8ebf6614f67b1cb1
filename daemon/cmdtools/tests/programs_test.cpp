// Every program of the installation that an operator or the daemon runs, given
// an option it does not know: it says so, ends with a failure status at once,
// and does nothing else (no file in its working directory, no object of the
// instance). Without a daemon, so that nothing could be started by mistake.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;

using zibol::test::slurp;

bool emptyDirectory(const std::string& dir) { return !fs::exists(dir) || fs::is_empty(dir); }

// The objects of the instance: every file under its object directory but the
// directory's own lock, which any program of the platform makes.
std::vector<std::string> objects(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory() && e.path().filename() != ".lock") names.push_back(e.path().string());
    return names;
}

class EveryProgram : public zibol::test::InstanceTest {};

TEST_F(EveryProgram, UnknownOptionIsRefusedAndNothingIsDone) {
    // The GUI programs take their arguments through the GUI kit; qrequest is
    // started by the queue management server with its own argument list; the
    // control table holder runs without printing for any other command line.
    const char* programs[] = {
        "cfgscanr", "cpictpst", "ctlpstop", "ctlpstrt", "daemntrm", "daemoncn", "daemonsv", "dmnstats",
        "fillctrl", "logservr", "logstopr", "msgcatbld", "netstrtr", "netsvcin", "procstrt", "proglaunch",
        "smigen",   "strtcust", "svcinstl", "sysstopc", "sysstrtc", "tablstop", "tmplsrvr",
        "tmplstop", "trcjoinr", "usercount", "sltrcdmp",
    };
    const std::string bin = std::string(std::getenv("QRX_PATH")) + "/bin/";
    for (const char* name : programs) {
        SCOPED_TRACE(name);
        const std::string cwd = inst.root() + "/cwd-" + name;
        fs::create_directories(cwd);
        const std::string err = inst.root() + "/stderr";
        zibol::test::Child child("/bin/sh",
                                 {"-c", "cd \"$1\" && exec \"$2\" --bogus-option 2>\"$3\" </dev/null", "sh", cwd,
                                  bin + name, err},
                                 {"QRX_EVENTLOG_FILE=" + inst.root() + "/events"});
        int status = 0;
        ASSERT_TRUE(child.wait(std::chrono::seconds(20), &status)) << "still running";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_FALSE(slurp(err).empty() && child.output().empty()) << "said nothing";
        EXPECT_TRUE(emptyDirectory(cwd)) << "wrote into its working directory";
        EXPECT_EQ(objects(inst.objDir()), std::vector<std::string>{}) << "made an object of the instance";
    }
}

}  // namespace
