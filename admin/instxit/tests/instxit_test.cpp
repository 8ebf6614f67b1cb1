// instxit loaded by name as the installer loads it: IsCreateSemaphore creates,
// opens and refuses as the named objects of the system's namespace do.
#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "kobj/kobj.h"
#include "testsupport/instance.h"

namespace {

using IsCreate = int32_t (*)(int32_t, void**, const char*);

// Loads the built library from the folder QRX_PATH names and calls IsCreateSemaphore through a
// function pointer, so the exported C name and its signature are tested along with the behaviour.
// SetUp must resolve the pointer before a test body uses it. The tests cover the three return
// codes, the mode and group of the object's file, and the end of a semaphore with its process.
class Instxit : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        const std::string lib = std::string(std::getenv("QRX_PATH")) + "/lib/libinstxit.so";
        module_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        call_ = reinterpret_cast<IsCreate>(dlsym(module_, "IsCreateSemaphore"));
        ASSERT_NE(call_, nullptr);
    }
    void* module_ = nullptr;
    IsCreate call_ = nullptr;
};

TEST_F(Instxit, CreatesOpensAndRefusesAsTheNamespaceDoes) {
    const std::string name = inst.name("setup");
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(call_(0, &first, name.c_str()), 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(call_(0, &second, name.c_str()), 1);
    EXPECT_NE(second, nullptr);

    // The object file is the product groups'.
    struct stat st {};
    ASSERT_EQ(stat((kobj::objectDir() + "/" + kobj::fileNameOf(name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // Where the machine has no such group, the ownership check is left out.
    if (const struct group* g = getgrnam("zibolsys")) {
        EXPECT_EQ(st.st_gid, g->gr_gid);
    }

    // A name a mutex holds.
    kobj::Mutex mutex;
    ASSERT_EQ(mutex.create(inst.name("held").c_str(), {}), kobj::Rc::Ok);
    // Starts non-null so that the check below proves the call itself cleared the handle.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(call_(0, &none, inst.name("held").c_str()), 2);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Instxit, TheSemaphoreLivesWhileItsProcessDoes) {
    const std::string name = inst.name("child");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        void* h = nullptr;
        // _exit ends the child without running the parent's test framework cleanup a second time.
        // The handle is still open then, so the process's end is what releases the semaphore.
        _exit(call_(0, &h, name.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    void* h = nullptr;
    // 0 and not 1: the name was free again once the child had ended.
    EXPECT_EQ(call_(0, &h, name.c_str()), 0);
}

}  // namespace
