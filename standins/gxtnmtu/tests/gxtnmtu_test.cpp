// The message-type list of GXTNMTU: what a caller walking it finds, and that the
// library takes its list back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gxtnmtu/gxtnmtu.h"

TEST(GxtNmtu, ListHoldsSystemAndUserTypesAsZeroTerminatedTexts) {
    GXTMTNODE* head = gxtGetMTList();
    ASSERT_NE(head, nullptr);
    std::set<std::string> types;
    for (GXTMTNODE* n = head; n; n = n->next) {
        ASSERT_LT(strnlen(n->mt, sizeof n->mt), sizeof n->mt);
        types.insert(n->mt);
    }
    EXPECT_TRUE(types.count("103"));
    EXPECT_TRUE(types.count("999"));
    EXPECT_TRUE(types.count("010")) << "system messages start with 0";
    EXPECT_EQ(gxtFreeMTList(), 0);
}

TEST(GxtNmtu, SecondGetBeforeTheFreeGivesTheSameListAndFreeTwiceIsHarmless) {
    GXTMTNODE* first = gxtGetMTList();
    EXPECT_EQ(gxtGetMTList(), first);
    EXPECT_EQ(gxtFreeMTList(), 0);
    EXPECT_EQ(gxtFreeMTList(), 0);
    GXTMTNODE* again = gxtGetMTList();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->mt, "010");
    gxtFreeMTList();
}
