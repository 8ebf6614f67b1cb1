// Two requesters that take messages from one queue at the same time, each in
// a process of its own with its own connection: the test program is started
// again as each walker, with an environment variable that names requester,
// workstation and output file ("<requester>:<workstation>:<file>"). A walker
// writes the id of each message it got on a line of its file and a last line
// "END ...". The checks: every message went to exactly one walker, each had
// its turn, and the in-use marks agree with what each was told.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qstore_fixture.h"
#include "testsupport/child.h"

namespace qtest {

// Runs walk(requester, workstation, file) and ends the process with its result
// when the variable is set; otherwise 0 (the test program itself).
inline int walkIfAsked(const char* variable,
                       const std::function<int(const std::string&, const std::string&, const std::string&)>& walk) {
    const char* walker = std::getenv(variable);
    if (walker == nullptr) return 0;
    std::string s = walker;
    size_t a = s.find(':'), b = s.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) std::_Exit(2);
    std::_Exit(walk(s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)));
}

// Starts the two walkers WALKER1 and WALKER2 on workstation WS1, waits for
// their end and checks what they got against messages. The test's own
// connection must be ended before and is made again after.
inline void runWalkers(const zibol::test::Instance& inst, const char* variable, int64_t messages) {
    using namespace std::chrono_literals;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    const std::string self(path, static_cast<size_t>(n));

    const std::vector<std::string> requesters = {"WALKER1", "WALKER2"};
    std::vector<zibol::test::Child> walkers;
    for (const std::string& r : requesters) {
        std::string walker = std::string(variable) + "=" + r + ":WS1:" + inst.dataDir() + "/" + r;
        walkers.emplace_back(self, std::vector<std::string>{}, std::vector<std::string>{walker});
    }
    for (auto& w : walkers) {
        int status = -1;
        ASSERT_TRUE(w.wait(300s, &status)) << "a walker did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    }

    std::map<std::string, std::string> holderOf;
    for (const std::string& r : requesters) {
        std::istringstream in(slurp(inst.dataDir() + "/" + r));
        size_t got = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("END ", 0) == 0) continue;
            ++got;
            auto [it, added] = holderOf.emplace(line, r);
            EXPECT_TRUE(added) << line << " went to " << it->second << " and to " << r;
        }
        EXPECT_GT(got, 0u) << r << " never had its turn";
    }
    EXPECT_EQ(static_cast<int64_t>(holderOf.size()), messages) << "every message was handed out";

    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    for (const std::string& r : requesters) {
        int64_t reported = 0;
        for (const auto& [id, holder] : holderOf) reported += holder == r;
        rdx::Statement st("SELECT COUNT(*) FROM QRXQTAB1 WHERE INUSE = 1 AND INUSE_REQ = ? AND INUSE_WS = 'WS1'");
        int64_t marked = -1;
        EXPECT_EQ(st.bindVarchar(1, r).selectRow(), 0);
        EXPECT_EQ(st.column(1, &marked), 0);
        EXPECT_EQ(marked, reported) << "the marks agree with what " << r << " was told";
    }
}

}  // namespace qtest
