// A full disk under the instance's databases and its trace and diagnosis
// files while messages are put: nothing that was acknowledged is lost, and
// once there is room again the system goes on, or comes back by a forced stop
// and a start.
#include "qmgtrun.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "qmanager/qmgtbuf.h"
#include "testsupport/pgcluster.h"

namespace {

using namespace qmgtrun;

// The databases and the trace and diagnosis files on small file systems of
// their own (the daemon's own log stays beside them).
class DiskFull : public QueueManagement {
protected:
    void SetUp() override {
        if (getuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
        mounts_ = {inst.logDir() + "/Traces", inst.logDir() + "/Logs"};
        // A database server keeps its files where it started, before this.
        if (!zibol::test::usePostgres()) mounts_.push_back(inst.root() + "/rdx");
        for (const std::string& dir : mounts_) {
            std::filesystem::create_directories(dir);
            ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=32m,mode=0775"), 0) << dir << " " << errno;
            mounted_.push_back(dir);
        }
        QueueManagement::SetUp();
    }
    void TearDown() override {
        QueueManagement::TearDown();
        running.stop(true);
        for (const std::string& dir : mounted_) umount2(dir.c_str(), MNT_DETACH);
    }
    // Fills every mounted file system to the last byte: the ballast files.
    std::vector<std::string> fill() {
        std::vector<std::string> ballast;
        const std::string block(1 << 16, 'b');
        for (const std::string& dir : mounts_) {
            ballast.push_back(dir + "/ballast");
            const int fd = ::open(ballast.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            while (::write(fd, block.data(), 1) > 0) {
            }
            ::close(fd);
        }
        return ballast;
    }
    std::vector<std::string> mounts_, mounted_;
};

TEST_F(DiskFull, NothingAcknowledgedIsLostAndTheSystemGoesOnOnceThereIsRoom) {
    Client* producer = client();
    // Every request writes queue trace records, so the trace files grow.
    ASSERT_EQ(producer->run("trace-level 2"), "trace-level rc=0");
    ASSERT_EQ(field(producer->run("attach PROD"), "rc"), "0") << running.daemonLog();
    // Signed off, it outlives a stop of the system.
    EXPECT_EQ(producer->run("signoff"), "signoff rc=0");
    std::vector<std::string> acknowledged;
    auto put = [&](std::chrono::milliseconds timeout) {
        std::string answer = producer->request("PROD", QMGT_PUT, {{"queues", "SWIN"}, {"text", kMt103}}, timeout);
        const bool done = field(answer, "rc") == "0";
        if (done) acknowledged.push_back(field(answer, "mrn"));
        return done;
    };
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(put(60s));

    const std::vector<std::string> ballast = fill();
    int failed = 0;
    for (int i = 0; i < 60; ++i) failed += put(20s) ? 0 : 1;
    for (const std::string& file : ballast) ::unlink(file.c_str());

    // With room again the system runs on, or comes back by a forced stop and a start.
    std::string out;
    const bool ranOn = running.run("dmnstats", {}, &out) == 101;
    if (!ranOn) {
        running.run("sysstopc", {"-f"}, &out);
        ASSERT_EQ(running.run("sysstrtc", {}, &out), 0) << out << running.daemonLog();
    }
    bool works = false;
    for (int i = 0; i < 5 && !works; ++i) {
        works = put(20s);
        if (!works) {
            producer->run("open qmgtclnt");
            producer->run("attach PROD");
            producer->run("signoff");
        }
    }
    EXPECT_TRUE(works) << running.daemonLog();
    // Every acknowledged message is there, once: taken and deleted.
    for (const std::string& mrn : acknowledged) {
        std::string got = producer->request("PROD", QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", "SWIN"}});
        EXPECT_EQ(field(got, "rc"), "0") << mrn << " " << got;
        std::string removed = producer->request(
            "PROD", QMGT_DELETE, {{"mrn", mrn}, {"createtime", field(got, "createtime")}, {"queue", "SWIN"}});
        EXPECT_EQ(field(removed, "rc"), "0") << mrn << " " << removed;
    }
    std::string status = producer->request("PROD", QMGT_STATUS, {{"queues", "SWIN"}});
    EXPECT_EQ(field(status, "count"), "0") << status;
    // The trace records lost on the full disk were counted and reported once
    // writing worked again; none of them stopped the system.
    const std::string base = running.trace("Base/qrxbase.trc");
    EXPECT_NE(base.find("trace records could not be written and are lost."), std::string::npos) << base.size();
    EXPECT_EQ(running.daemonLog().find("FORCE"), std::string::npos);
    std::cout << "acknowledged " << acknowledged.size() << ", failed while full " << failed
              << (ranOn ? ", the system ran on" : ", the system came back by a forced stop and a start") << "\n";
}

}  // namespace
