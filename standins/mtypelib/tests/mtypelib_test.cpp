// The lists of mtypelib as user administration walks them: all applications,
// the FIN-only list, and the filter query with its wildcards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtypelib/mtypelib.h"

namespace {

std::vector<std::string> names(const MTLIST* chain) {
    std::vector<std::string> out;
    for (; chain; chain = chain->next) out.push_back(chain->name);
    return out;
}

std::vector<std::string> categories(const APPLLIST* appl) {
    std::vector<std::string> out;
    for (const CATLIST* c = appl->first; c; c = c->next) out.push_back(c->id);
    return out;
}

}  // namespace

TEST(MtypeLib, AllListHasSystemCategoryAndFinListDoesNot) {
    APPLLIST* all = nullptr;
    ASSERT_EQ(GXTQueryAllMT(&all), 0);
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->id, "SWIFT");
    EXPECT_EQ(all->next, nullptr);
    EXPECT_EQ(categories(all).front(), "0");
    EXPECT_EQ(categories(all).size(), 10u);
    const CATLIST* cat1 = all->first->next;
    EXPECT_EQ(cat1->filter, nullptr);
    ASSERT_NE(cat1->first, nullptr);
    EXPECT_EQ(cat1->first->selected, nullptr);
    EXPECT_NE(std::string(cat1->first->description), "");
    EXPECT_EQ(GXTFreeApplList(all), 0);

    APPLLIST* fin = nullptr;
    ASSERT_EQ(GXTQueryFINMT(&fin), 0);
    EXPECT_EQ(categories(fin).front(), "1");
    EXPECT_EQ(categories(fin).size(), 9u);
    GXTFreeApplList(fin);
}

TEST(MtypeLib, FilterMatchesWildcardsWithinOneCategory) {
    struct Case {
        const char* filter;
        const char* category;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"10?", "1", {"101", "102", "103", "104"}},
        {"*9", "2", {"299"}},
        {"19*", "1", {"190", "191", "192", "195", "196", "199"}},
        {"", "8", {"800", "801", "802", "810", "899"}},
        {"103", "2", {}},
    };
    for (const Case& c : cases) {
        MTLIST* list = reinterpret_cast<MTLIST*>(1);
        ASSERT_EQ(GXTQueryFilterMT(const_cast<char*>(c.filter), const_cast<char*>("SWIFT"),
                                   const_cast<char*>(c.category), &list),
                  0)
            << c.filter;
        EXPECT_EQ(names(list), c.expected) << c.filter;
        GXTFreeMTList(list);
    }
}

TEST(MtypeLib, UnknownApplicationOrCategoryGivesNoList) {
    MTLIST* list = nullptr;
    EXPECT_EQ(GXTQueryFilterMT(const_cast<char*>("*"), const_cast<char*>("TELEX"), const_cast<char*>("1"), &list),
              GXT_RC_NOT_FOUND);
    EXPECT_EQ(GXTQueryFilterMT(const_cast<char*>("*"), const_cast<char*>("SWIFT"), const_cast<char*>("X"), &list),
              GXT_RC_NOT_FOUND);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(GXTFreeApplList(nullptr), 0);
}
