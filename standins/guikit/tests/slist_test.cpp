// The kit's string lists: order of insertion, sorted insertion with equal
// texts, lookup and removal, without any display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guikit/slist.h"

namespace {

std::vector<std::string> texts(const GkSList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < xvt_slist_count(list); ++i) out.emplace_back(xvt_slist_get_elt(list, i, nullptr));
    return out;
}

TEST(StringList, AddAtElementInsertsBeforeItAndNullAppends) {
    GkSList* list = xvt_slist_create();
    GkSListElt* b = xvt_slist_add_at_elt(list, nullptr, "b", 2);
    xvt_slist_add_at_elt(list, nullptr, "c", 3);
    xvt_slist_add_at_elt(list, b, "a", 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "c"}));
    long data = 0;
    EXPECT_STREQ(xvt_slist_get_elt(list, 2, &data), "c");
    EXPECT_EQ(data, 3);
    EXPECT_EQ(xvt_slist_get_elt(list, 3, &data), nullptr);
    xvt_slist_destroy(list);
}

TEST(StringList, SortedInsertKeepsEqualTextsInInsertionOrder) {
    GkSList* list = xvt_slist_create();
    for (auto [t, d] : std::vector<std::pair<const char*, long>>{{"m", 1}, {"b", 2}, {"m", 3}, {"B", 4}, {"z", 5}})
        ASSERT_NE(xvt_slist_add_sorted(list, t, d, true, true), nullptr);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"B", "b", "m", "m", "z"}));
    long first = 0, second = 0;
    xvt_slist_get_elt(list, 2, &first);
    xvt_slist_get_elt(list, 3, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(xvt_slist_add_sorted(list, "m", 9, false, true), nullptr);  // no duplicates wanted
    EXPECT_EQ(xvt_slist_add_sorted(list, "M", 9, false, false), nullptr);  // equal ignoring case
    EXPECT_EQ(xvt_slist_count(list), 5);
    xvt_slist_destroy(list);
}

TEST(StringList, FindRemoveAndWalk) {
    GkSList* list = xvt_slist_create();
    GkSList* other = xvt_slist_create();
    xvt_slist_add_at_elt(list, nullptr, "x", 0);
    GkSListElt* y = xvt_slist_add_at_elt(list, nullptr, "y", 7);
    xvt_slist_add_at_elt(list, nullptr, "z", 0);
    EXPECT_EQ(xvt_slist_find_str(list, "y"), y);
    EXPECT_EQ(xvt_slist_find_str(list, "w"), nullptr);
    EXPECT_FALSE(xvt_slist_rem(other, y));             // not an element of that list
    EXPECT_EQ(xvt_slist_add_at_elt(other, y, "q", 0), nullptr);
    EXPECT_TRUE(xvt_slist_rem(list, y));
    std::string walked;
    for (GkSListElt* e = xvt_slist_get_first(list); e != nullptr; e = xvt_slist_get_next(list, e))
        walked += xvt_slist_get(list, e, nullptr);
    EXPECT_EQ(walked, "xz");
    EXPECT_EQ(xvt_slist_count(nullptr), 0);
    xvt_slist_destroy(list);
    xvt_slist_destroy(other);
}

}  // namespace
