// The daemon's test ground (zibol::test::DaemonTest) as an object of its own, no
// test itself: a fixture holds one per test, or one for all the tests of a
// suite that share its instance (created in SetUpTestSuite), and reads the
// logs from the marks of each test's start on.
#pragma once

#include <map>
#include <string>

#include "testsupport/daemontest.h"

namespace dmnground {

class Ground : public zibol::test::DaemonTest {
public:
    void TestBody() override {}
    void SetUp() override { DaemonTest::SetUp(); }
    void TearDown() override { DaemonTest::TearDown(); }
    using DaemonTest::alive;
    using DaemonTest::client;
    using DaemonTest::daemon;
    using DaemonTest::daemonLog;
    using DaemonTest::inst;
    using DaemonTest::program;
    using DaemonTest::startDaemon;
    using DaemonTest::writeConfig;

    // What a test leaves in the file at path is not seen by the next one.
    void mark(const std::string& path) { seen[path] = zibol::test::slurp(path).size(); }
    // The file at path from its mark on (whole without one).
    std::string read(const std::string& path) const {
        const std::string all = zibol::test::slurp(path);
        const auto at = seen.find(path);
        const size_t from = at == seen.end() ? 0 : at->second;
        return all.size() > from ? all.substr(from) : "";
    }

    zibol::test::Client op;
    bool started = false;  // the suite's first test started the instance
    std::string failure;   // why it did not start

private:
    std::map<std::string, size_t> seen;
};

}  // namespace dmnground
