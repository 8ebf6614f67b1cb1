// The attachment's service wrapper under a stand-in for systemd: its states on
// the notification socket, the STOP control from SIGTERM, failing and unknown
// controls, the refusals, and the trace in the event log.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvattach/bzvservice.h"
#include "testsupport/child.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;

namespace {

using zibol::test::slurp;

// Reads what the service sends to $NOTIFY_SOCKET, as systemd does, at once.
class Notifications {
public:
    // The socket is bound on the caller's thread before the reader starts, so a probe launched
    // once this object exists finds the address. The thread is started in the body, not in the
    // initializer list, because it uses lock_ and seen_, which are declared after reader_ and so
    // constructed later.
    explicit Notifications(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        reader_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // The 50 ms limit lets the loop look at stop_ again when nothing arrives; a recv
                // that waited for good would keep the destructor stuck in join.
                if (poll(&p, 1, 50) != 1) continue;
                char buf[1024];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0) {
                    std::lock_guard<std::mutex> g(lock_);
                    // One datagram becomes one entry, so a text with a line break, such as READY=1
                    // followed by STATUS=SERVICE_RUNNING, matches only if both lines came in the
                    // same notification.
                    seen_.emplace_back(buf, static_cast<size_t>(n));
                }
            }
        });
    }
    // The reader is joined before the descriptor is closed, since it still polls it. Removing the
    // path matters to tests that make a second Notifications on the same name: bind fails on a
    // path that exists.
    ~Notifications() {
        stop_ = true;
        reader_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    // Waits until a notification contains text: its index, or -1.
    int waitFor(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard<std::mutex> g(lock_);
                // Every pass starts again at the oldest entry, so a match that came before the
                // call is found too, and a caller can compare two indexes to prove the order of
                // arrival.
                for (size_t i = 0; i < seen_.size(); ++i)
                    if (seen_[i].find(text) != std::string::npos) return static_cast<int>(i);
            }
            // The lock's block has ended here; sleeping with the lock held would keep the reader
            // from adding entries.
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    std::string all() {
        std::lock_guard<std::mutex> g(lock_);
        std::string out;
        for (auto& s : seen_) out += s + "\n--\n";
        return out;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex lock_;
    std::vector<std::string> seen_;
};

class AttachmentService : public ::testing::Test {
protected:
    std::string dir, probe;
    std::vector<std::string> env;
    void SetUp() override {
        char tmpl[] = "/tmp/zibolqvsvc.XXXXXX";
        dir = mkdtemp(tmpl);
        probe = std::string(std::getenv("QRX_PATH")) + "/tests/qvsvcprobe";
        std::filesystem::create_directories(dir + "/units");
        // The stream is a temporary, closed at the end of the statement, so the unit is complete
        // on disk before a probe starts. The words after the program are checked later, in the
        // probe's ARGS line and in the program image.
        std::ofstream(dir + "/units/qvprobe.service")
            << "[Unit]\nDescription=ZIBOL QVI probe\n[Service]\nExecStart=" << probe << " -B -F p $QRX_START_ARGS\n";
        env = {"NOTIFY_SOCKET=" + dir + "/notify", "QRX_UNIT_DIR=" + dir + "/units", "QRX_SYSTEMCTL=",
               "QRX_EVENTLOG_FILE=" + dir + "/events"};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST_F(AttachmentService, StatesFromStartToStopWithSigtermAsStop) {
    Notifications n(dir + "/notify");
    zibol::test::Child c(probe, {"normal", "TRACE"}, env);
    ASSERT_TRUE(c.waitForOutput("RUNNING", 30s)) << c.output();
    EXPECT_NE(c.output().find("ARGS qvprobe -B -F p"), std::string::npos) << "the unit's words after the program: "
                                                                          << c.output();
    const int start = n.waitFor("STATUS=SERVICE_START_PENDING");
    const int ready = n.waitFor("READY=1\nSTATUS=SERVICE_RUNNING");
    ASSERT_GE(start, 0) << n.all();
    ASSERT_GT(ready, start) << n.all();
    c.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(c.wait(30s, &status)) << c.output();
    EXPECT_NE(c.output().find("STOPPED"), std::string::npos);
    // The same hint is sent in two units: 6000 ms in the status text is 6000 * 1000 = 6000000
    // microseconds in EXTEND_TIMEOUT_USEC.
    const int stopping = n.waitFor("STOPPING=1\nSTATUS=SERVICE_STOP_PENDING, checkpoint 1, wait hint 6000 ms");
    const int stopped = n.waitFor("STATUS=SERVICE_STOPPED, exit code 0");
    ASSERT_GT(stopping, ready) << n.all();
    ASSERT_GT(stopped, stopping) << n.all();
    EXPECT_NE(n.all().find("EXTEND_TIMEOUT_USEC=6000000"), std::string::npos);
    // Read after the probe has ended, so that the log holds the whole run with its last line about
    // the stop.
    const std::string events = slurp(dir + "/events");
    EXPECT_NE(events.find("Control command STOP received"), std::string::npos) << events;
    EXPECT_NE(events.find("User defined STOP function is called unthreaded"), std::string::npos) << events;
    EXPECT_NE(events.find("Starting Service Control Dispatcher for service <qvprobe>"), std::string::npos) << events;
    EXPECT_NE(events.find("Service <qvprobe> stopped"), std::string::npos) << events;
}

TEST_F(AttachmentService, AFailingStopRoutineAndAnUnknownControlAreReportedWith1066) {
    {
        // Both halves bind the same socket path and share one event log. The braces end the first
        // reader before the second binds, and the check for no trace has to come before the probe
        // that runs with TRACE.
        Notifications n(dir + "/notify");
        zibol::test::Child c(probe, {"stop5"}, env);
        ASSERT_TRUE(c.waitForOutput("RUNNING", 30s));
        c.kill(SIGTERM);
        ASSERT_TRUE(c.wait(30s));
        EXPECT_GE(n.waitFor("exit code 1066, service-specific exit code 5"), 0) << n.all();
        EXPECT_EQ(slurp(dir + "/events").find("Control command"), std::string::npos) << "no trace without 0x40";
    }
    {
        Notifications n(dir + "/notify");
        zibol::test::Child c(probe, {"unknown", "TRACE"}, env);
        ASSERT_TRUE(c.wait(30s));
        EXPECT_GE(n.waitFor("exit code 1066, service-specific exit code 999"), 0) << n.all();
        EXPECT_NE(slurp(dir + "/events").find("Invalid control command code 999 received"), std::string::npos);
    }
}

TEST_F(AttachmentService, AMissingStopOrMainRoutineStopsTheService) {
    // Only the first element names its type; the list takes pair<const char*, int> from it and
    // converts {"nomain", 47}. Each code is expected twice: nostop prints REFUSED 46 and also
    // reports 46 as the service-specific code beside 1066.
    for (auto [mode, code] : {std::pair{"nostop", 46}, {"nomain", 47}}) {
        Notifications n(dir + "/notify");
        zibol::test::Child c(probe, {mode}, env);
        int status = -1;
        ASSERT_TRUE(c.wait(30s, &status));
        EXPECT_NE(c.output().find("REFUSED " + std::to_string(code)), std::string::npos) << c.output();
        EXPECT_GE(n.waitFor("SERVICE_STOPPED, exit code 1066, service-specific exit code " + std::to_string(code)), 0)
            << n.all();
    }
}

TEST_F(AttachmentService, StartAndStopGoThroughSystemctlAndTheUnitGivesTheProgramImage) {
    const std::string fake = dir + "/systemctl";
    std::ofstream(fake) << "#!/bin/sh\necho \"$@\" >> " << dir << "/systemctl.calls\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    // BZVService runs in the test process here, so the variables that other tests hand to a child
    // through env must be set directly.
    setenv("QRX_UNIT_DIR", (dir + "/units").c_str(), 1);
    setenv("QRX_SYSTEMCTL", fake.c_str(), 1);
    BZVService service(nullptr, nullptr, 0);
    char* args[] = {const_cast<char*>("-F"), const_cast<char*>("p")};
    EXPECT_EQ(service.StartAsService("qvprobe", 2, args), 1);
    EXPECT_EQ(service.ControlToService("qvprobe", BZV_CONTROL_STOP), 1);
    EXPECT_EQ(service.ControlToService("qvprobe", BZV_CONTROL_PAUSE), 0);
    EXPECT_EQ(service.StartAsService("nosuch", 0, nullptr), 0);
    // Two lines for four calls: the refused PAUSE and the start of a service without a unit
    // returned 0 before systemctl was called.
    EXPECT_EQ(slurp(dir + "/systemctl.calls"), "start qvprobe.service\nstop qvprobe.service\n");
    char image[300];
    ASSERT_EQ(BZVService::GetServiceProgImage("qvprobe", image, sizeof image), 1);
    // The image is the unit's ExecStart without the $QRX_START_ARGS placeholder.
    EXPECT_EQ(std::string(image), probe + " -B -F p");
    EXPECT_STREQ(BZVOS::GetServiceDisplayName(), "ZIBOL QVI probe");
    EXPECT_EQ(BZVService::GetServiceProgImage("nosuch", image, sizeof image), 0);
    // The environment belongs to the whole test process, so later tests would otherwise see these
    // paths.
    unsetenv("QRX_SYSTEMCTL");
    unsetenv("QRX_UNIT_DIR");
}
