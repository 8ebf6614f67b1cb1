// The ground that the engine's tests against the simulated network share per
// suite: the daemon of a private instance whose configuration knows the RERID
// Avod processes and their objects, started once (each test starting its own
// took much of its time), and the process that holds the message ring and
// the LT table as the message process would, both cleared for each test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../../../use/request/tests/reridtest.h"
#include "usereqs/osipipes.h"

namespace enginetest {

// The daemon ground of the RERID Avod tests as an object of its own, which
// the suite starts and stops (no test runs it).
class DaemonGround : public reridtest::ReridTest {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void stop() { TearDown(); }
    const zibol::test::Instance& instance() const { return inst; }
    std::string diagnosis() const { return diag(); }
};

class SharedDaemonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ground = std::make_unique<DaemonGround>();
        ground->start();
        if (HasFatalFailure()) {
            failure = "the daemon did not start";
            return;
        }
        creator = std::make_unique<reridtest::Peer>("slinkop");
        if (!creator->ok()) failure = "the segments' creator did not sign on";
    }
    static void TearDownTestSuite() {
        creator.reset();
        if (ground) ground->stop();
        ground.reset();
        failure.clear();
    }
    void SetUp() override {
        ASSERT_EQ(failure, "");
        // Made again, they are as new: zeroed.
        ASSERT_EQ(creator->step("ring 25600").rc, 0);
        ASSERT_EQ(creator->step("ltt 1451").rc, 0);
        diagFrom = ground->diagnosis().size();
        traceFrom.clear();
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir()))
            if (e.path().extension() == ".trc") traceFrom[e.path().string()] = e.file_size();
    }

    // An OSI pipe of the instance, emptied of what an earlier test's engine
    // left in it.
    void openEmpty(QRXDOSMessageQueue& q, const std::string& base) {
        ASSERT_EQ(q.QRXOSMessageQueue::msgget(objectName(base).c_str(), MSGQ_IPC_CREAT, "zibolsys"), 0) << base;
        static fjkdint_s r;
        while (q_read_pipe(&q, &r, FJK_DINT_SIZE) == 0) {
        }
    }
    std::string objectName(const std::string& base) const { return inst.prefix() + "/" + base; }
    // The diagnosis log from the test's start on.
    std::string diag() const {
        const std::string all = ground->diagnosis();
        return all.size() > diagFrom ? all.substr(diagFrom) : "";
    }
    // Every program trace file of the instance, from the test's start on.
    std::string traces() const {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir())) {
            if (e.path().extension() != ".trc") continue;
            const std::string t = zibol::test::slurp(e.path().string());
            const auto at = traceFrom.find(e.path().string());
            const size_t from = at == traceFrom.end() || at->second > t.size() ? 0 : at->second;
            all += t.substr(from);
        }
        return all;
    }

    static inline std::unique_ptr<DaemonGround> ground;
    static inline std::unique_ptr<reridtest::Peer> creator;
    static inline std::string failure;
    const zibol::test::Instance& inst = ground->instance();
    size_t diagFrom = 0;
    std::map<std::string, uintmax_t> traceFrom;
};

}  // namespace enginetest
