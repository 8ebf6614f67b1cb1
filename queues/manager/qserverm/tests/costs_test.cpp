// What a queue request costs besides its commits, in a running instance: over
// a stream of puts, gets and deletes through qmgt, neither the requester nor
// its request processor asks the daemon anything and the daemon's log gains
// no line per request, while the request processor syncs the disk once per put
// and once per delete (the MRN draw and the get's in-use mark commit without a
// sync of their own) and its background checkpoint adds well under one sync
// per ten messages. The daemon logs every command it receives at log level 4; the
// sync counter of the benchmarks (bench/logsrv/synccount.cpp) is preloaded
// into the instance's processes and counts those of the request processor.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qmgtrun.h"
#include "testsupport/wrappers.h"

namespace {

using namespace qmgtrun;

constexpr long kMessages = 200;

// The sync counter file, and the environment that the daemon and its processes
// inherit, set before the instance starts.
struct SyncCounter {
    std::string file;
    SyncCounter() {
        char pattern[] = "/tmp/qmgtsyncsXXXXXX";
        const int fd = mkstemp(pattern);
        file = pattern;
        const uint64_t zero = 0;
        if (fd >= 0) {
            if (write(fd, &zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) file.clear();
            close(fd);
        }
        setenv("ZIBOL_SYNC_COUNTER", file.c_str(), 1);
        setenv("ZIBOL_SYNC_PROGRAM", "qrequest", 1);
        const std::string lib = zibol::test::RunningInstance::program("x");
        setenv("LD_PRELOAD",
               zibol::test::preloadList(lib.substr(0, lib.rfind("/bin/")) + "/lib/libsynccount.so").c_str(), 1);
    }
    ~SyncCounter() {
        unsetenv("LD_PRELOAD");
        unsetenv("ZIBOL_SYNC_PROGRAM");
        unsetenv("ZIBOL_SYNC_COUNTER");
        if (!file.empty()) std::remove(file.c_str());
    }
    uint64_t value() const {
        std::ifstream in(file, std::ios::binary);
        uint64_t v = 0;
        in.read(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    }
};

class RequestCosts : private SyncCounter, public QueueManagement {
protected:
    // Skipped on PostgreSQL before the instance starts: on the server the
    // syncs are the server's; the daemon's part is the same on both.
    void SetUp() override {
        if (zibol::test::usePostgres()) GTEST_SKIP() << "on the server the syncs are the server's";
        QueueManagement::SetUp();
    }
    uint64_t syncs() const { return value(); }
    static std::string environmentOf(int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string shown;
        for (char ch : all) shown += ch == '\0' ? ' ' : ch;
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() + ": " + shown;
    }

    // The daemon's log lines of commands received from process pid.
    size_t commandsFrom(int pid) {
        std::istringstream log(running.daemonLog());
        // "... from process NAME (PID=n, MsgCounter=m)" or "... from process with PID=n (MsgCounter=m)".
        const std::string named = "PID=" + std::to_string(pid) + ",", unnamed = "PID=" + std::to_string(pid) + " ";
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("received from process") != std::string::npos &&
                (line.find(named) != std::string::npos || line.find(unnamed) != std::string::npos))
                ++n;
        return n;
    }
    // The lines of the daemon's log but those of its own tick.
    size_t daemonLogLines() {
        std::istringstream log(running.daemonLog());
        size_t n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("command: TIMTC.") == std::string::npos) ++n;
        return n;
    }
};

TEST_F(RequestCosts, AStreamOfRequestsAsksTheDaemonNothingAndSyncsOncePerPutAndDelete) {
    Client* c = client();
    ASSERT_EQ(c->run("daemon-log-level 4"), "daemon-log-level rc=0");
    ASSERT_EQ(field(c->run("attach COST1"), "rc"), "0") << running.daemonLog();
    const std::string entry = c->run("entry COST1");
    const int requester = std::stoi(field(entry, "client"));
    const int processor = std::stoi(field(entry, "processor"));
    ASSERT_GT(processor, 0) << entry;
    // One request first: what a requester does once (its first request) is not counted.
    ASSERT_EQ(c->run("cycle COST1 1 COSTQ"), "cycle rc=0 done=1");

    const size_t fromRequester = commandsFrom(requester), fromProcessor = commandsFrom(processor);
    const size_t lines = daemonLogLines();
    // The attach and the start-up asked the daemon, each command a line of its log.
    ASSERT_GT(fromRequester, 0u) << requester << " " << running.daemonLog();
    ASSERT_GT(fromProcessor, 0u) << running.daemonLog();
    const uint64_t syncsBefore = syncs();
    ASSERT_GT(syncsBefore, 0u) << "the request processor does not count its syncs: " << environmentOf(processor);
    ASSERT_EQ(c->run("cycle COST1 " + std::to_string(kMessages) + " COSTQ", 120s),
              "cycle rc=0 done=" + std::to_string(kMessages));
    const uint64_t made = syncs() - syncsBefore;

    // 600 requests: no command to the daemon, no line in its log for them.
    EXPECT_EQ(commandsFrom(requester), fromRequester) << running.daemonLog();
    EXPECT_EQ(commandsFrom(processor), fromProcessor) << running.daemonLog();
    EXPECT_LT(daemonLogLines(), lines + kMessages / 20) << running.daemonLog();
    // A sync for each put and each delete, and the checkpoint's: under 0.1 per
    // message for the log's growth (a step syncs the log and the database, the
    // next commit the log's new header), and a few for a step while the
    // stream pauses on a loaded machine.
    EXPECT_GE(made, static_cast<uint64_t>(2 * kMessages));
    EXPECT_LE(made, static_cast<uint64_t>(2 * kMessages + kMessages / 10 + 6)) << made << " syncs";
}

}  // namespace
