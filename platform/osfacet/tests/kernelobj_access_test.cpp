// Access to named objects: instance-wide objects open for members of the
// instance groups only, group objects for that group, default ones for the
// creator; account lookups of the security classes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "osfacet/kernelobj.h"
#include "osfacet/security.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

// Creates named objects in the test process and opens them again from kobj_helper processes
// running under other accounts, because the result depends on the account that opens. The creating
// objects are locals that stay open while the helpers run, and each test compares the reason the
// helper prints: "0" for an open that succeeded, "101" for one refused. The last two tests need no
// helper: creates with an unknown group, and the account and access-list lookups.
class KernelObjAccess : public zibol::test::InstanceTest {
protected:
    // The result of one open by a helper running as user.
    std::string openAs(const std::string& user, const std::string& kind, const std::string& name) {
        Child c(helperPath("kobj_helper"), {"as", user, "open", kind, name});
        c.wait(10s);
        std::string out = c.output();
        size_t p = out.find("open ");
        // Cuts out the text between "open " and the line end: for "open 101\n" p is 0, the start
        // is 5 and the length 8 - 0 - 5 = 3, giving "101". Without the marker the whole output
        // comes back, so a failed comparison shows what the helper said instead.
        return p == std::string::npos ? out : out.substr(p + 5, out.find('\n', p) - p - 5);
    }
};

TEST_F(KernelObjAccess, InstanceWideObjectsOpenForInstanceGroupsOnly) {
    std::string r = inst.name("R"), s = inst.name("S"), c = inst.name("C");
    QRXOSResourceSema res;
    ASSERT_EQ(res.createOpen(r.c_str()), 0);
    QRXOSNamedSharedMemory shm;
    ASSERT_NE(shm.create(s.c_str(), 4096), nullptr);
    QRXOSSemaphore sem;
    ASSERT_EQ(sem.create(c.c_str(), 1, 1), 0);

    EXPECT_EQ(openAs("zibolnone", "ressem", r), "101");
    EXPECT_EQ(openAs("zibolnone", "shm", s), "101");
    EXPECT_EQ(openAs("zibolnone", "sem", c), "101");
    EXPECT_EQ(openAs("zibolts", "ressem", r), "0");
    EXPECT_EQ(openAs("zibolts", "shm", s), "0");
    EXPECT_EQ(openAs("zibolts", "sem", c), "0");
    EXPECT_EQ(shm.close(), 0);  // a segment stays mapped past its object otherwise
}

TEST_F(KernelObjAccess, GroupAndDefaultAccess) {
    std::string g = inst.name("G"), d = inst.name("D"), m = inst.name("M");
    QRXOSEventSema grp, def;
    ASSERT_EQ(grp.create(g.c_str(), "zibollpp"), 0);
    ASSERT_EQ(def.createLocale(d.c_str()), 0);
    QRXOSMutex mtx;
    ASSERT_EQ(mtx.create(m.c_str(), "zibolsys"), 0);

    EXPECT_EQ(openAs("zibolts", "event", g), "0");
    EXPECT_EQ(openAs("zibolnone", "event", g), "101");
    EXPECT_EQ(openAs("zibolts", "event", d), "101") << "default access is the creator's alone";
    EXPECT_EQ(openAs("zibolts", "mutex", m), "0");
    EXPECT_EQ(openAs("zibolnone", "mutex", m), "101");

    // The grant is made on the live object and reaches only the account named: zibolts stays
    // refused as before.
    ASSERT_EQ(def.addGroup("zibolnone"), 0);
    EXPECT_EQ(openAs("zibolnone", "event", d), "0");
    EXPECT_EQ(openAs("zibolts", "event", d), "101");
}

TEST_F(KernelObjAccess, MissingGroupMakesGroupCreatesFailWith8) {
    QRXOSMutex m;
    // 77 is a marker. A create that fails on its group returns 8 and must leave the last error as
    // it was.
    m.setLastError(77);
    EXPECT_EQ(m.create(inst.name("M").c_str(), "no-such-group-here"), 8);
    EXPECT_EQ(m.getLastError(), 77) << "no reason code of its own";
    QRXOSEventSema e;
    EXPECT_EQ(e.create(inst.name("E").c_str(), "no-such-group-here"), 8);
    QRXOSResourceSema r;
    EXPECT_EQ(r.create(inst.name("R").c_str(), "no-such-group-here"), 8);
    QRXOSNamedSharedMemory s;
    EXPECT_EQ(s.create(inst.name("S").c_str(), 64, "no-such-group-here"), nullptr);
    EXPECT_EQ(inst.objectFileCount(), 0) << "the segment is closed again";
}

TEST_F(KernelObjAccess, AccountLookupsOfTheSecurityClasses) {
    void* sid = nullptr;
    // These lookups return 1 for success and 0 for failure, the reverse of the object classes. The
    // caller frees a group's sid.
    ASSERT_EQ(QRXOSSty::GetSIDofGroup(&sid, "zibolsys"), 1);
    EXPECT_EQ(static_cast<QRXOSSid*>(sid)->isGroup, 1u);
    std::free(sid);
    EXPECT_EQ(QRXOSSty::GetSIDofGroup(&sid, "no-such-group-here"), 0);

    void* system = nullptr;
    void* again = nullptr;
    ASSERT_EQ(QRXOSSty::GetSIDofSYSTEM(&system), 1);
    ASSERT_EQ(QRXOSSty::GetSIDofSYSTEM(&again), 1);
    // Both calls hand out the same pointer, so this sid is shared and, unlike the group sids, is
    // not freed here.
    EXPECT_EQ(system, again) << "built once";
    EXPECT_EQ(static_cast<QRXOSSid*>(system)->unixId, 0u);

    char* admins = nullptr;
    ASSERT_EQ(QRXOSSty::FindLocalAdminGrp(&admins), 1);
    unsigned long flags = 99;
    EXPECT_EQ(QRXOSSty::GetGroupRIDs(admins, &flags), 1);
    EXPECT_EQ(flags & QRX_FLAG_ADMINS, QRX_FLAG_ADMINS);
    EXPECT_EQ(QRXOSSty::GetGroupRIDs(const_cast<char*>("zibolsys"), &flags), 1);
    EXPECT_EQ(flags, 0ul);
    // An unknown group is no failure here: the call returns 1 with no flags, just as for an
    // ordinary group.
    EXPECT_EQ(QRXOSSty::GetGroupRIDs(const_cast<char*>("no-such-group-here"), &flags), 1);
    EXPECT_EQ(flags, 0ul);

    QRXOSACL acl;
    ASSERT_EQ(acl.getLastError(), 0);
    void* grp = nullptr;
    ASSERT_EQ(QRXOSSty::GetSIDofGroup(&grp, "zibollpp"), 1);
    EXPECT_EQ(QRXOSSty::AddAccAllowedACEtoACL(acl.GetACLPointer(), QRX_ACCESS_FILE_ALL, grp), 1);
    // The second argument is the index of an entry. Only one was added, so index 0 works and index
    // 1 is refused.
    EXPECT_EQ(QRXOSSty::SetACLInheritanceFlag(acl.GetACLPointer(), 0), 1);
    EXPECT_EQ(acl.GetACLPointer()->ace[0].flags, 0x0Bu);
    EXPECT_EQ(QRXOSSty::SetACLInheritanceFlag(acl.GetACLPointer(), 1), 0);
    std::free(grp);

    SECURITY_ATTRIBUTES sa{};
    SECURITY_DESCRIPTOR sd{};
    ACL* list = nullptr;
    ASSERT_EQ(QRXOSSty::GetSIDofGroup(&grp, "zibolsys"), 1);
    // sa points to sd and sd to the list, so both must outlive any use of sa. The list is
    // allocated for the caller and freed below.
    ASSERT_EQ(QRXOSSty::GetSAFor2SIDs(&sa, &sd, &list, QRX_ACCESS_MUTEX_ALL, grp, system), 1);
    EXPECT_EQ(list->aceCount, 2u);
    EXPECT_EQ(sd.dacl, list);
    EXPECT_EQ(sa.lpSecurityDescriptor, &sd);
    EXPECT_EQ(sa.bInheritHandle, 0);
    std::free(list);
    std::free(grp);
}

}  // namespace
