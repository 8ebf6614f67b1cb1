// The object folder is used only when nobody outside the instance could have
// made or could change it: a squatted folder makes no object and names why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kobj/kobj.h"
#include "testsupport/instance.h"

namespace {

class KobjFolder : public zibol::test::InstanceTest {
protected:
    uid_t outsider() {
        passwd* pw = getpwnam("zibolnone");
        return pw ? pw->pw_uid : 65534;
    }
    // A folder as another account would leave it before the instance starts.
    std::string folder(const std::string& base, uid_t owner, mode_t mode) {
        std::string dir = inst.root() + "/" + base;
        EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
        EXPECT_EQ(chown(dir.c_str(), owner, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(chmod(dir.c_str(), mode), 0);
        return dir;
    }
};

TEST_F(KobjFolder, OnlyTrustedFoldersPass) {
    std::string good = folder("good", 0, 0755);
    std::string link = inst.root() + "/link";
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    std::string plain = inst.root() + "/plain";
    close(open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    struct Case {
        std::string path;
        const char* why;  // empty: usable
    } cases[] = {
        {good, ""},
        {inst.objDir(), ""},
        {folder("squatted", outsider(), 0777), "owned by uid"},
        {folder("foreign", outsider(), 0755), "owned by uid"},
        {folder("open", 0, 01777), "writable by others"},
        {link, "a symbolic link"},
        {plain, "not a directory"},
        {inst.root() + "/missing", "No such file"},
    };
    for (const Case& c : cases) {
        std::string why = kobj::checkFolder(c.path, kobj::instanceFolderOwners());
        if (*c.why == '\0') EXPECT_EQ(why, "") << c.path;
        else EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
    // Of a group that is not the instance's.
    std::string grp = folder("group", 0, 0770);
    ASSERT_EQ(chown(grp.c_str(), static_cast<uid_t>(-1), 65534), 0);
    EXPECT_NE(kobj::checkFolder(grp, kobj::instanceFolderOwners()).find("of group"), std::string::npos);
}

TEST_F(KobjFolder, SquattedFolderMakesNoObject) {
    std::string squatted = folder("squat", outsider(), 0777);
    setenv("QRX_OBJ_DIR", squatted.c_str(), 1);
    EXPECT_NE(kobj::prepareObjectDir().find("owned by uid"), std::string::npos);
    kobj::Event ev;
    EXPECT_NE(ev.create(inst.name("alive").c_str(), {}), kobj::Rc::Ok);
    EXPECT_EQ(ev.sysError(), EPERM);
    kobj::Mutex mx;
    EXPECT_NE(mx.create(inst.name("mutex").c_str(), {}), kobj::Rc::Ok);
    EXPECT_EQ(rmdir(squatted.c_str()), 0) << "something was made in the squatted folder";

    // One of the instance's own without the sticky bit: its group could remove
    // or replace others' objects there. Refused, with the command that mends it.
    std::string plain = folder("plain", 0, 02770);
    setenv("QRX_OBJ_DIR", plain.c_str(), 1);
    EXPECT_EQ(kobj::prepareObjectDir(),
              "without the sticky bit, so a member of its group could remove or replace the objects of others "
              "(mend it with: chmod 3770 " + plain + ")");
    EXPECT_NE(ev.create(inst.name("alive").c_str(), {}), kobj::Rc::Ok);
    ASSERT_EQ(chmod(plain.c_str(), 03770), 0);
    EXPECT_EQ(kobj::prepareObjectDir(), "");

    // A missing folder is made, sticky, and then it is used.
    std::string fresh = inst.root() + "/fresh/obj";
    setenv("QRX_OBJ_DIR", fresh.c_str(), 1);
    EXPECT_EQ(kobj::prepareObjectDir(), "");
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kobj::objectDirMode);
    EXPECT_EQ(ev.create(inst.name("alive").c_str(), {}), kobj::Rc::Ok);
    ev.close();
    setenv("QRX_OBJ_DIR", inst.objDir().c_str(), 1);
}

}  // namespace
