// The logged-on user table: buckets by the byte sum of the user id, the user
// list in bucket order newest first, the refused second entry, the cut host
// address, the program lists and their liveness test.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "ufmsrvr/hashtab.h"

namespace {

using namespace std::chrono_literals;

class HashTab : public zibol::test::InstanceTest {
protected:
    void SetUp() override { sethashnull(); }
    void TearDown() override {
        for (HashEntry* head : HashTable)
            for (HashEntry* e = head; e;) {
                HashEntry* next = e->next;
                hashtabdelete(e->user);
                e = next;
            }
    }
    static std::vector<UFMUserListEntry> list() {
        std::vector<UFMUserListEntry> records(static_cast<std::size_t>(hashtabcount()));
        if (!records.empty()) {
            EXPECT_EQ(hashtabgetusers(reinterpret_cast<char*>(records.data())), 0);
        }
        return records;
    }
};

TEST_F(HashTab, UsersOfEqualByteSumsShareABucketAndDeletingTheFirstLeavesTheOther) {
    // 'a'+'b' = 'b'+'a' = 195: bucket 5.
    ASSERT_EQ(hashtabbucket("ab"), 5);
    ASSERT_EQ(hashtabbucket("ba"), 5);
    ASSERT_EQ(hashtabinsert("ab", 100, "host-ab", 4), 0);
    ASSERT_EQ(hashtabinsert("ba", 200, "host-ba", 4), 0);
    ASSERT_NE(HashTable[5], nullptr);
    EXPECT_STREQ(HashTable[5]->user, "ba") << "the newest first";
    EXPECT_EQ(hashtabdelete("ab"), 0);
    ASSERT_NE(hashtabmember("ba"), nullptr);
    EXPECT_EQ(hashtabmember("ba")->ppid, 200);
    EXPECT_EQ(hashtabmember("ab"), nullptr);
    EXPECT_EQ(hashtabdelete("ab"), 4);
    EXPECT_EQ(hashtabcount(), 1);
}

TEST_F(HashTab, UserListComesBucketByBucketNewestFirst) {
    EXPECT_EQ(hashtabgetusers(nullptr), 4) << "nobody logged on";
    const char* users[] = {"zibol", "ab", "clerk1", "ba", "k", "U", "clerk2", "x"};
    for (int i = 0; i < 8; ++i) ASSERT_EQ(hashtabinsert(users[i], 1000 + i, "ws", i), 0) << users[i];
    ASSERT_EQ(pidlistinsert("clerk1", 7), 0);
    ASSERT_EQ(pidlistinsert("clerk1", 8), 0);

    std::vector<int> order(8);
    for (int i = 0; i < 8; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        int ba = hashtabbucket(users[a]), bb = hashtabbucket(users[b]);
        return ba != bb ? ba < bb : a > b;
    });
    std::vector<UFMUserListEntry> records = list();
    ASSERT_EQ(records.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(records[i].user, users[order[i]]);
        // Copies (+) of the packed, unaligned fields: gtest binds references.
        EXPECT_EQ(+records[i].ppid, 1000 + order[i]);
        EXPECT_EQ(+records[i].kind, order[i]);
        EXPECT_EQ(+records[i].programs, std::string(users[order[i]]) == "clerk1" ? 2 : 0);
    }
}

TEST_F(HashTab, ASecondEntryOfAUserIsRefusedAndChangesNothing) {
    ASSERT_EQ(hashtabinsert("clerk1", 100, "first", 4), 0);
    EXPECT_EQ(hashtabinsert("clerk1", 200, "second", 1), UFM_RC_USER_IN_TABLE);
    EXPECT_EQ(hashtabcount(), 1);
    const HashEntry* e = hashtabmember("clerk1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ppid, 100);
    EXPECT_STREQ(e->hostaddr, "first");
    EXPECT_EQ(e->kind, 4);
    EXPECT_EQ(hashtabinsert("CLERK1", 300, "case", 4), 0) << "user ids are compared exactly";
}

TEST_F(HashTab, AHostAddressOfMoreThan20CharactersIsKeptAsItsFirst20) {
    ASSERT_EQ(hashtabinsert("clerk1", 100, "workstation-0123456789", 4), 0);
    EXPECT_STREQ(hashtabmember("clerk1")->hostaddr, "workstation-01234567");
    std::vector<UFMUserListEntry> records = list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].hostaddr, "workstation-01234567");
}

TEST_F(HashTab, ProgramsAreRemovedOnceEachAndUnknownUsersAreTold) {
    ASSERT_EQ(hashtabinsert("clerk1", 100, "ws", 4), 0);
    EXPECT_EQ(pidlistinsert("nobody", 5), UFM_RC_ERROR);
    EXPECT_EQ(pidlistdelete("nobody", 5), UFM_RC_NOT_LOGGED_ON);
    ASSERT_EQ(pidlistinsert("clerk1", 5), 0);
    ASSERT_EQ(pidlistinsert("clerk1", 6), 0);
    ASSERT_EQ(pidlistinsert("clerk1", 5), 0);
    EXPECT_EQ(pidlistcount(hashtabmember("clerk1")->pidlist), 3);
    EXPECT_EQ(pidlistdelete("clerk1", 5), 0);
    EXPECT_EQ(pidlistdelete("clerk1", 5), 0);
    EXPECT_EQ(pidlistdelete("clerk1", 5), 0) << "no node left: still 0";
    EXPECT_EQ(pidlistcount(hashtabmember("clerk1")->pidlist), 1);
    EXPECT_EQ(hashtabmember("clerk1")->pidlist->pid, 6);
}

TEST_F(HashTab, AProgramListIsAllDeadWhenEmptyOrWhenNoProgramLives) {
    ASSERT_EQ(hashtabinsert("clerk1", 100, "ws", 4), 0);
    EXPECT_EQ(pidlistalldead(hashtabmember("clerk1")->pidlist), 1) << "an empty list";

    zibol::test::Child gone("/bin/true", {});
    ASSERT_TRUE(gone.wait(10s));
    ASSERT_EQ(pidlistinsert("clerk1", gone.pid()), 0);
    EXPECT_EQ(pidlistalldead(hashtabmember("clerk1")->pidlist), 1);
    // A process of the layer (its signal object) answers as alive.
    zibol::test::Child live(zibol::test::helperPath("dmn_proc"), {"hold"});
    ASSERT_TRUE(live.waitForOutput("holding", 10s)) << live.output();
    ASSERT_EQ(pidlistinsert("clerk1", live.pid()), 0);
    ASSERT_EQ(pidlistinsert("clerk1", gone.pid()), 0);
    EXPECT_EQ(pidlistalldead(hashtabmember("clerk1")->pidlist), 0);
}

}  // namespace
