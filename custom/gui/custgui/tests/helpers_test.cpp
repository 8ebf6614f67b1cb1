// The dialog helpers of the customizer on windows and lists of the tests' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "custgui.h"

namespace {

// Runs body on a window with a read-only field 1 and a scroll bar 2 of range 0..100.
void onSpinWindow(const std::function<void(GkWin field, GkWin bar)>& body) {
    static const std::function<void(GkWin, GkWin)>* run = nullptr;
    run = &body;
    char name[] = "custgui_helpers_test";
    char* argv[] = {name, nullptr};
    GkHandler task = [](GkWin, GkEvent* ev) -> long {
        if (ev->type != GK_E_CREATE) return 0;
        static GkCtlDef table[4];
        table[0].kind = GK_DEF_WINDOW;
        table[0].id = 100;
        table[0].rect = {0, 0, 300, 120};
        table[1].kind = GK_CTL_EDIT;
        table[1].id = 1;
        table[1].rect = {10, 10, 80, 34};
        table[2].kind = GK_CTL_VSCROLL;
        table[2].id = 2;
        table[2].rect = {82, 6, 100, 40};
        table[3].kind = GK_DEF_END;
        GkWin win = gk_win_create_def(table, 0, [](GkWin, GkEvent*) -> long { return 0; }, 0);
        gk_sbar_set_range(gk_win_get_ctl(win, 2), 0, 100);
        (*run)(gk_win_get_ctl(win, 1), gk_win_get_ctl(win, 2));
        gk_app_destroy();
        return 0;
    };
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_EQ(gk_app_create(1, argv, nullptr, task, 0), 0);
}

std::string text(GkWin field) {
    char buf[32] = "";
    return gk_vobj_get_title(field, buf, sizeof buf);
}

TEST(DialogHelpers, SpinValueStepsWrapsAtBothEndsAndCentresTheScrollBar) {
    std::vector<std::string> seen;
    int low = -1, high = -1, pos = -1;
    onSpinWindow([&](GkWin field, GkWin bar) {
        gk_vobj_set_title(field, "4");
        gk_sbar_set_pos(bar, 3);
        FnSpinValue(bar, field, 1, 1, 5);
        pos = gk_sbar_get_pos(bar);
        gk_sbar_get_range(bar, &low, &high);
        seen.push_back(text(field));
        FnSpinValue(bar, field, 1, 1, 5);
        seen.push_back(text(field));  // the maximum goes over to the minimum
        FnSpinValue(bar, field, 2, 1, 5);
        seen.push_back(text(field));  // and back
        FnSpinValue(bar, field, 2, 1, 5);
        seen.push_back(text(field));
        FnSpinValue(bar, field, 3, 1, 5);
        seen.push_back(text(field));  // neither up nor down
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "1", "5", "4", "4"}));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    EXPECT_EQ(pos, 50);
}

TEST(DialogHelpers, NameStateIsThatOfTheLastEntryOfTheName) {
    GkSList* names = xvt_slist_create();
    std::vector<NamesListEntry> entries(5);
    const struct {
        const char* name;
        int16_t change;
    } made[] = {{"QUEUEA", 5}, {"QUEUEA", 2}, {"QUEUEB", 1}, {"QUEUEC", 3}, {"QUEUEA", 1}};
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].change = made[i].change;
        xvt_slist_add_sorted(names, made[i].name, reinterpret_cast<long>(&entries[i]), true, true);
    }
    EXPECT_EQ(FnGetNameState("QUEUEA", names), 1);
    EXPECT_EQ(FnGetNameState("QUEUEB", names), 1);
    EXPECT_EQ(FnGetNameState("QUEUEC", names), 5) << "changed counts as existing";
    EXPECT_EQ(FnGetNameState("QUEUED", names), 4);
    EXPECT_EQ(FnFindName("QUEUEA", names), 2);
    EXPECT_EQ(FnFindName("QUEUE", names), -1);
    entries[4].change = 2;
    EXPECT_EQ(FnGetNameState("QUEUEA", names), 2);
    xvt_slist_destroy(names);
}

}  // namespace
