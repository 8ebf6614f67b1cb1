// The shared segments and the message log ring in a running instance. A peer
// plays the message process that creates both segments; the test process maps
// them by name to look.
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "reridtest.h"
#include "kobj/kobj.h"
#include "usereqs/segments.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;

class Ring : public reridtest::ReridTest {
protected:
    // The creator makes the ring and, unless only the ring is asked for, the LT table.
    void createSegments(bool withTable = true) {
        creator = Peer("slinkop");
        ASSERT_TRUE(creator.ok());
        ASSERT_EQ(creator.step("ring 25600").rc, 0);
        if (withTable) {
            ASSERT_EQ(creator.step("ltt 1451").rc, 0);
        }
        ring = static_cast<gpa_msg_entry*>(look("gpasegmsg", ringShm));
        ASSERT_NE(ring, nullptr);
        if (withTable) {
            head = static_cast<unsigned char*>(look("gpasegltt", lttShm));
            ASSERT_NE(head, nullptr);
        }
    }
    int16_t word(int at) const {
        int16_t v;
        std::memcpy(&v, head + at, 2);
        return v;
    }
    Peer creator;
    reridtest::Looked ringShm, lttShm;
    gpa_msg_entry* ring = nullptr;
    unsigned char* head = nullptr;
};

TEST_F(Ring, EntriesGoRoundTheRingOnlyOnceTheLtTableIsMapped) {
    createSegments(false);
    EXPECT_EQ(creator.step("put 1 early").rc, 0);  // no LT table yet
    EXPECT_EQ(ring[0].time, 0);
    EXPECT_EQ(ring[0].text[0], 0);

    ASSERT_EQ(creator.step("ltt 1451").rc, 0);
    head = static_cast<unsigned char*>(look("gpasegltt", lttShm));
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(creator.step("put 201 M").rc, 0);
    const std::string pid = std::to_string(creator.child().pid());
    EXPECT_EQ(std::string(ring[0].text), "M:" + pid + ":200");
    EXPECT_EQ(std::string(ring[1].text), "M:" + pid + ":1");
    EXPECT_EQ(std::string(ring[199].text), "M:" + pid + ":199");
    EXPECT_NE(ring[0].time, 0);
    EXPECT_EQ(word(54), 0);  // written last
    EXPECT_EQ(word(56), 1);  // next
}

TEST_F(Ring, CreatingAnExistingSegmentOpensItAndZeroesTheGivenSize) {
    createSegments();
    ASSERT_EQ(creator.step("put 2 S").rc, 0);
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("ring 128").rc, 0);  // exists: opened, its first 128 bytes zeroed
    EXPECT_EQ(ring[0].time, 0);
    EXPECT_EQ(ring[0].text[0], 0);
    EXPECT_EQ(ring[1].text[0], 'S');
    // Larger than the segment: refused, nothing touched.
    EXPECT_EQ(gpa.step("ring 30000").rc, 8);
    EXPECT_EQ(ring[1].text[0], 'S');
}

// The LT table, which holds deciphered session keys, is for the account and
// the group of the service that made it alone (the operator programs installed
// setgid to that group map it): no access for the operators' group of the
// instance (nor an ACL entry for it) and none for others; the message ring
// keeps the instance's group.
TEST_F(Ring, LtTableIsForTheServicesAccountAndGroupOnly) {
    createSegments();
    const std::string tablePath = kobj::objectDir() + "/" + kobj::fileNameOf(objectName("gpasegltt"));
    struct stat table {}, ringFile {};
    ASSERT_EQ(stat(tablePath.c_str(), &table), 0);
    ASSERT_EQ(stat((kobj::objectDir() + "/" + kobj::fileNameOf(objectName("gpasegmsg"))).c_str(), &ringFile), 0);
    EXPECT_EQ(table.st_uid, geteuid());
    EXPECT_EQ(table.st_gid, getegid());
    EXPECT_EQ(table.st_mode & 060, 060u) << std::oct << table.st_mode;
    EXPECT_EQ(table.st_mode & 007, 0u) << std::oct << table.st_mode;
    EXPECT_NE(ringFile.st_mode & 060, 0u) << "the ring stays for the instance's group";
    acl_t acl = acl_get_file(tablePath.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(acl, nullptr);
    char* text = acl_to_text(acl, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).find("zibolsys"), std::string::npos) << text;
    acl_free(text);
    acl_free(acl);
}

TEST_F(Ring, MappingMapsTheLtTableOnlyWhenItIsNotSetAlready) {
    createSegments();
    Peer engine("slengine");
    ASSERT_TRUE(engine.ok());
    reridtest::Outcome mapped = engine.step("map");
    EXPECT_EQ(mapped.rc, 0);
    EXPECT_EQ(mapped.detail, "lttp=mapped");
    Peer other("slinkgpa");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.step("sems").rc, 0);  // sets lttp to a private header
    mapped = other.step("map");
    EXPECT_EQ(mapped.rc, 0);
    EXPECT_EQ(mapped.detail, "lttp=own");
}

TEST_F(Ring, TwoWritersAtOnceLeaveWholeEntriesAndConsistentIndexes) {
    createSegments();
    Peer a("slinkgpa"), b("slengine");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(a.step("map").rc, 0);
    ASSERT_EQ(b.step("map").rc, 0);
    a.send("put 1000 A");
    b.send("put 1000 B");
    ASSERT_TRUE(a.child().waitForOutput("R put rc=0", 60s));
    ASSERT_TRUE(b.child().waitForOutput("R put rc=0", 60s));
    EXPECT_EQ(word(56), 0);  // 2000 entries: ten times round
    EXPECT_EQ(word(54), 199);
    std::set<std::string> seen;
    for (int i = 0; i < GPA_MSG_SLOTS; ++i) {
        char tag = 0;
        int pid = 0, n = -1;
        ASSERT_EQ(std::sscanf(ring[i].text, "%c:%d:%d", &tag, &pid, &n), 3) << i << " " << ring[i].text;
        EXPECT_TRUE(tag == 'A' || tag == 'B') << ring[i].text;
        EXPECT_TRUE(n >= 0 && n < 1000) << ring[i].text;
        EXPECT_NE(ring[i].time, 0);
        EXPECT_TRUE(seen.insert(ring[i].text).second) << "slot written twice: " << ring[i].text;
    }
}

}  // namespace
