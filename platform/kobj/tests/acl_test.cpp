// Access rights applied by kobj: object files get their group, mode and named
// ACL entries; protected directories get the group, setgid and default entries.
#include "kobj/acl.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/instance.h"

namespace {

// Applies access entries to files and a directory made under the instance's data directory, then
// reads the result back with stat and libacl, so the checks compare what the filesystem holds and
// not only return codes. One test runs a table of entry lists over fresh files; the other covers a
// directory. Both need the accounts they name to exist on the machine.
class KobjAcl : public zibol::test::InstanceTest {};

// Short text form, entries joined by commas; an ACL that can't be read gives "", which fails the
// comparisons below. The text and the ACL are separate libacl allocations, each freed with
// acl_free.
std::string aclText(const std::string& path, acl_type_t type) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) return "";
    char* t = acl_to_any_text(acl, nullptr, ',', 0);
    std::string s = t ? t : "";
    acl_free(t);
    acl_free(acl);
    return s;
}

TEST_F(KobjAcl, ObjectFileAccessFromEntries) {
    gid_t sys;
    ASSERT_TRUE(kobj::lookupGroup("zibolsys", &sys));
    EXPECT_FALSE(kobj::lookupGroup("no-such-group-here", &sys));
    // SYSTEM leaves no entry in the expected text. Where zibolsys comes before zibollpp, zibolsys
    // is to own the file and zibollpp to become a named entry.
    struct Case {
        const char* what;
        std::vector<kobj::AclEntry> entries;
        const char* group;  // expected owning group
        std::string acl;    // expected access ACL text
        mode_t mode;        // expected permission bits
    } cases[] = {
        {"creator only", {}, nullptr, "user::rw-,group::---,other::---", 0600},
        {"group access",
         {{"zibollpp", true, 6, false}, {"SYSTEM", false, 6, false}},
         "zibollpp", "user::rw-,group::rw-,other::---", 0660},
        {"instance-wide",
         {{"SYSTEM", false, 6, false}, {"zibolsys", true, 6, false}, {"zibollpp", true, 6, false}},
         "zibolsys", "user::rw-,group::rw-,group:zibollpp:rw-,mask::rw-,other::---", 0660},
        {"one user account", {{"zibolts", false, 6, false}}, nullptr,
         "user::rw-,user:zibolts:rw-,group::---,mask::rw-,other::---", 0660},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = inst.dataDir() + "/f" + std::to_string(i++);
        // No case expects 0644, so a call that changes nothing fails the mode check.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(kobj::applyFileAccess(fd, c.entries), 0) << c.what;
        struct stat st {};
        fstat(fd, &st);
        close(fd);
        // With named entries the group bits show the mask: the single-user case reads 0660
        // although its owning group has no rights.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
        if (c.group) {
            gid_t g;
            ASSERT_TRUE(kobj::lookupGroup(c.group, &g));
            EXPECT_EQ(st.st_gid, g) << c.what;
        }
        EXPECT_EQ(aclText(path, ACL_TYPE_ACCESS), c.acl) << c.what;
    }
    int fd = open((inst.dataDir() + "/bad").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_NE(kobj::applyFileAccess(fd, {{"no-such-group-here", true, 6, false}}), 0);
    close(fd);
}

TEST_F(KobjAcl, ProtectedDirectoryGetsGroupSetgidAndDefaults) {
    std::string dir = inst.dataDir() + "/prot";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(kobj::applyDirectoryAccess(dir.c_str(), "zibollpp"), 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    gid_t g;
    ASSERT_TRUE(kobj::lookupGroup("zibollpp", &g));
    EXPECT_EQ(st.st_gid, g);
    // Masking with 07000 also proves that setuid and sticky are off.
    EXPECT_EQ(st.st_mode & 07000, 02000u);
    std::string def = aclText(dir, ACL_TYPE_DEFAULT);
    EXPECT_NE(def.find("group::rwx"), std::string::npos) << def;
    EXPECT_NE(def.find("other::---"), std::string::npos) << def;
    EXPECT_NE(aclText(dir, ACL_TYPE_ACCESS).find("group:root:rwx"), std::string::npos);
    EXPECT_EQ(kobj::applyDirectoryAccess(dir.c_str(), "no-such-group-here"), ENOENT);
}

}  // namespace
