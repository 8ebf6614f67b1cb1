// The semaphore wrappers of the AS processes between processes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnksvc/hlnksvc.h"
#include "selfdaemon.h"
#include "testsupport/instance.h"

namespace {

// Checks the semaphore wrappers first across forked processes that create the same name at once,
// then within one process through two handles. The first test steers its children with three
// pipes: go releases them, done carries one answer byte from each, and hold keeps them alive with
// their handles open until the parent closes it. That order matters, because the parent's own
// create must meet a semaphore that is still in use.
class SemaphoreTest : public zibol::test::InstanceTest {
protected:
    // The base class is constructed before this member, so inst is ready here, and the daemon is
    // gone before the instance is torn down.
    hlnksvc_test::SelfDaemon daemon{inst.dataDir()};
};

TEST_F(SemaphoreTest, ProcessesCreatingAtOnceAllSucceed) {
    for (bool event : {false, true}) {
        SCOPED_TRACE(event ? "event" : "resource");
        const std::string name = inst.name(event ? "hlevent" : "hlres");
        // The children start together when the pipe opens, and hold their
        // handle until the parent has collected every answer.
        int go[2], done[2], hold[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        ASSERT_EQ(pipe(hold), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // A pipe reports its end only when every write end is closed. A child keeping its
                // inherited copy would wait for ever in its last read.
                close(hold[1]);
                char c;
                if (read(go[0], &c, 1) != 1) _exit(90);
                void* h = nullptr;
                int32_t created = -1;
                int32_t rc = event ? CreateOpenEventSem(name.c_str(), &h, &created)
                                   : CreateOpenSem(name.c_str(), &h, &created);
                // '1' means created, '0' opened an existing one, 'x' failed or gave no handle.
                char answer = static_cast<char>(rc == 0 && h != nullptr ? '0' + created : 'x');
                if (write(done[1], &answer, 1) != 1) _exit(91);
                if (read(hold[0], &c, 1) != 0) _exit(92);
                // _exit ends the child without running the destructors and test framework code it
                // inherited from the parent.
                _exit(0);
            }
            children.push_back(pid);
        }
        close(hold[0]);
        // One byte for each of the four children; each takes exactly one.
        ASSERT_EQ(write(go[1], "GGGG", 4), 4);
        std::string answers;
        for (size_t i = 0; i < children.size(); ++i) {
            char c;
            ASSERT_EQ(read(done[0], &c, 1), 1);
            answers += c;
        }
        for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
        // Every one succeeds; the layer does not tell a create that met a
        // semaphore made a moment before from its own, so at least one
        // reports created.
        EXPECT_EQ(answers.find('x'), std::string::npos) << answers;
        EXPECT_NE(answers.find('1'), std::string::npos) << answers;
        // Once it exists, a create opens it.
        void* h = nullptr;
        int32_t created = -1;
        ASSERT_EQ(event ? CreateOpenEventSem(name.c_str(), &h, &created) : CreateOpenSem(name.c_str(), &h, &created), 0);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(event ? CloseEventSem(name.c_str(), &h) : CloseSem(name.c_str(), &h), 0);
        // This closes the last write end, so the children's read returns 0 and they exit. It has
        // to come before waitpid, which would otherwise never return.
        close(hold[1]);
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
}

TEST_F(SemaphoreTest, RequestClearAndEventsInOneProcess) {
    const std::string name = inst.name("hlown");
    void* h = nullptr;
    int32_t created = 0;
    ASSERT_EQ(CreateOpenSem(name.c_str(), &h, &created), 0);
    EXPECT_EQ(created, 1);
    void* other = nullptr;
    ASSERT_EQ(OpenSem(name.c_str(), &other), 0);
    EXPECT_EQ(RequestSem(name.c_str(), h), 0);
    // Requested through h and cleared through other: both handles stand for the same semaphore.
    EXPECT_EQ(ClearSem(name.c_str(), other), 0);
    EXPECT_EQ(CloseSem(name.c_str(), &other), 0);
    EXPECT_EQ(CloseSem(name.c_str(), &h), 0);
    EXPECT_EQ(OpenSem(inst.name("hlnone").c_str(), &other), 8);
    EXPECT_NE(ozwsem_reason, 0);

    void* e = nullptr;
    ASSERT_EQ(CreateOpenEventSem(inst.name("hlev").c_str(), &e, &created), 0);
    // The handle selects the event; the name "ev" differs from the one it was created under and
    // the calls still succeed.
    EXPECT_EQ(SetEventSem("ev", e), 0);
    EXPECT_EQ(ClearEventSem("ev", e), 0);
    EXPECT_EQ(WaitEventSem("ev", e), 0);  // clear: runs at once
    EXPECT_EQ(CloseEventSem("ev", &e), 0);
}

}  // namespace
