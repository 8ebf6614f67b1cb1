// The object folder as scripts/setup.sh makes it: the service account's, of
// the instance's group, sticky (mode 3770). An operator ("zibolts", in the
// group) may make objects there but cannot remove or rename one he did not
// make; the service account removes what any account left.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "testsupport/instance.h"

namespace {

// An account as the test takes it (getpwnam's record is overwritten by the next call).
struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

bool lookUp(const char* name, Account* a) {
    const passwd* pw = getpwnam(name);
    if (pw == nullptr) return false;
    *a = {pw->pw_name, pw->pw_uid, pw->pw_gid};
    return true;
}

// Runs what as the account (its groups, group and uid): its result, an errno
// value or 0, or -1 when the account could not be taken.
int as(const Account& account, const std::function<int()>& what) {
    const pid_t pid = fork();
    if (pid == 0) {
        int n = 32;
        gid_t groups[32];
        if (getgrouplist(account.name.c_str(), account.gid, groups, &n) < 0 || setgroups(n, groups) != 0 ||
            setresgid(account.gid, account.gid, account.gid) != 0 ||
            setresuid(account.uid, account.uid, account.uid) != 0)
            _exit(255);
        _exit(what());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

int made(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0660);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}
int removed(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; }
int renamed(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; }

TEST(ObjectFolder, AsSetUpMakesItNoOperatorRemovesOrRenamesAnObjectHeDidNotMake) {
    if (geteuid() != 0) GTEST_SKIP() << "the set-up and another account need root";
    Account op, svc;
    const group* sys = getgrnam("zibolsys");
    if (!lookUp("zibolts", &op) || !lookUp("zibolsvc", &svc) || sys == nullptr)
        GTEST_SKIP() << "zibolts, zibolsvc or zibolsys is missing";
    zibol::test::Instance inst;
    const std::string dir = inst.root() + "/run/zibol";
    const std::string cmd = std::string("bash -c 'source \"") + ZIBOL_SOURCE_DIR +
                            "/scripts/setup.sh\" && setup_object_folder \"$0\" zibolsvc' " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const std::string& d : {dir, dir + "/mailslot"}) {
        struct stat st {};
        ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_mode & 07777, 03770u) << d;
        EXPECT_EQ(st.st_uid, svc.uid) << d;
        EXPECT_EQ(st.st_gid, sys->gr_gid) << d;
    }
    // An object of the services, and one that the operator makes himself.
    const std::string theirs = dir + "/Global\\ufm", mine = dir + "/Global\\own";
    ASSERT_EQ(as(svc, [&] { return made(theirs); }), 0);
    ASSERT_EQ(as(op, [&] { return made(mine); }), 0) << "the group makes objects there";
    EXPECT_EQ(as(op, [&] { return removed(theirs); }), EPERM);
    EXPECT_EQ(as(op, [&] { return renamed(theirs, dir + "/Global\\moved"); }), EPERM);
    EXPECT_EQ(as(op, [&] { return renamed(mine, theirs); }), EPERM) << "nor put his own in its place";
    EXPECT_EQ(access(theirs.c_str(), F_OK), 0);
    // What an ended process of any account left the services remove.
    EXPECT_EQ(as(svc, [&] { return removed(mine); }), 0);
}

}  // namespace
