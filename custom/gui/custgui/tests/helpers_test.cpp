// The dialog helpers of the customizer on windows and lists of the tests' own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "custgui.h"

namespace {

// Runs body on a window with a read-only field 1 and a scroll bar 2 of range 0..100.
void onSpinWindow(const std::function<void(GkWin field, GkWin bar)>& body) {
    // The handler below is a plain function pointer, so its lambda may capture nothing. A static
    // local can be used without a capture, which is how body reaches it.
    static const std::function<void(GkWin, GkWin)>* run = nullptr;
    run = &body;
    char name[] = "custgui_helpers_test";
    char* argv[] = {name, nullptr};
    GkHandler task = [](GkWin, GkEvent* ev) -> long {
        if (ev->type != GK_E_CREATE) return 0;
        // Static storage starts zeroed, so the members not set here are zero. The entry of kind
        // GK_DEF_END closes the table.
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
        // Ends the application once body has run, so that gk_app_create returns to the test.
        gk_app_destroy();
        return 0;
    };
    // Qt reads the platform when the application is created, so this must come first; offscreen
    // needs no display.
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
        // Read right after the first step: the bar was put at 3 and must now stand at 50, the
        // middle of the range 0 to 100.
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
    // Starting from 4 in the range 1 to 5: code 1 gives 5 and then 1, code 2 gives 5 and then 4,
    // and code 3 leaves 4.
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "1", "5", "4", "4"}));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    EXPECT_EQ(pos, 50);
}

TEST(DialogHelpers, NameStateIsThatOfTheLastEntryOfTheName) {
    GkSList* names = xvt_slist_create();
    // Sized once, because the list keeps the addresses of the entries and a growing vector would
    // move them.
    std::vector<NamesListEntry> entries(5);
    const struct {
        const char* name;
        int16_t change;
    } made[] = {{"QUEUEA", 5}, {"QUEUEA", 2}, {"QUEUEB", 1}, {"QUEUEC", 3}, {"QUEUEA", 1}};
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].change = made[i].change;
        xvt_slist_add_sorted(names, made[i].name, reinterpret_cast<long>(&entries[i]), true, true);
    }
    // QUEUEA was added with the changes 5, 2 and 1, and the one added last decides.
    EXPECT_EQ(FnGetNameState("QUEUEA", names), 1);
    EXPECT_EQ(FnGetNameState("QUEUEB", names), 1);
    EXPECT_EQ(FnGetNameState("QUEUEC", names), 5) << "changed counts as existing";
    EXPECT_EQ(FnGetNameState("QUEUED", names), 4);
    // The three QUEUEA entries sort to 0, 1 and 2, and the last index is returned. The prefix
    // QUEUE is not a match.
    EXPECT_EQ(FnFindName("QUEUEA", names), 2);
    EXPECT_EQ(FnFindName("QUEUE", names), -1);
    // Entry 4 is the last QUEUEA, and the list points at it, so the new change is seen without
    // adding anything.
    entries[4].change = 2;
    EXPECT_EQ(FnGetNameState("QUEUEA", names), 2);
    xvt_slist_destroy(names);
}

}  // namespace

namespace {

// Change lists as the main window reads them: alarms of code 5 with their queue.
struct ChangeLists {
    ChangeLists() {
        init.slistADT = xvt_slist_create();
        init.slistQEDT = xvt_slist_create();
    }
    // The elements are released before the list that holds them.
    ~ChangeLists() {
        FnFreeSlistADT(init.slistADT);
        xvt_slist_destroy(init.slistADT);
        FnFreeSlistQEDT(init.slistQEDT);
        xvt_slist_destroy(init.slistQEDT);
    }
    // Adds the alarm and its event under one name and code, as a pair that belongs together.
    void alarm(const char* name, const char* queue, int16_t code = 5) {
        auto* a = static_cast<ADTELEMENT*>(std::calloc(1, sizeof(ADTELEMENT)));
        std::snprintf(a->eventName, sizeof a->eventName, "QRXFILE");
        a->state = code;
        xvt_slist_add_at_elt(init.slistADT, nullptr, name, reinterpret_cast<long>(a));
        event(name, queue, code);
    }
    void event(const char* name, const char* queue, int16_t code) {
        auto* e = static_cast<QEDTELEMENT*>(std::calloc(1, sizeof(QEDTELEMENT)));
        std::snprintf(e->queueName, sizeof e->queueName, "%s", queue);
        e->state = code;
        xvt_slist_add_at_elt(init.slistQEDT, nullptr, name, reinterpret_cast<long>(e));
    }
    // The last element of a list as "name code [queue or text]".
    static std::string last(GkSList* list, bool events) {
        // On an empty list the index is -1; a null name then gives the empty text.
        long data = 0;
        const char* name = xvt_slist_get_elt(list, xvt_slist_count(list) - 1, &data);
        if (name == nullptr) return "";
        if (events) {
            auto* e = reinterpret_cast<QEDTELEMENT*>(data);
            return std::string(name) + " " + std::to_string(e->state) + " " + e->queueName;
        }
        auto* a = reinterpret_cast<ADTELEMENT*>(data);
        return std::string(name) + " " + std::to_string(a->state) + " " + a->eventName;
    }
    InitDlg init{};
};

TEST(PrintAlarms, ANewPrintQueueGetsTheLowestFreeNumber) {
    const struct {
        std::vector<const char*> existing;
        const char* expected;
    } cases[] = {
        {{"QRXP0001", "QRXP0002", "QRXP0004"}, "QRXP0003"},
        {{"QRXP0001", "QRXP0002"}, "QRXP0003"},
        {{}, "QRXP0001"},
        {{"QRXP0002", "SEMA1"}, "QRXP0001"},
    };
    // Fresh lists for each case keep the added alarm out of the next one. In the last case SEMA1
    // does not count as a print alarm and QRXP0002 does not hide the free number 1.
    for (const auto& c : cases) {
        ChangeLists lists;
        for (const char* name : c.existing) lists.alarm(name, "PRINTX");
        ASSERT_EQ(FnAddPrintAlarm("PRINTNEW", &lists.init), 1);
        EXPECT_EQ(ChangeLists::last(lists.init.slistADT, false), std::string(c.expected) + " 1 QRXFILE");
        EXPECT_EQ(ChangeLists::last(lists.init.slistQEDT, true), std::string(c.expected) + " 1 PRINTNEW");
    }
    // A deleted print alarm frees its number.
    ChangeLists lists;
    lists.alarm("QRXP0001", "PRINT1");
    lists.alarm("QRXP0002", "PRINT2");
    // The deletion is a further entry of code 2 behind the entry of code 5, so the number is free
    // only if the later entry decides.
    lists.alarm("QRXP0001", "PRINT1", 2);
    ASSERT_EQ(FnAddPrintAlarm("PRINT3", &lists.init), 1);
    EXPECT_EQ(ChangeLists::last(lists.init.slistADT, false), "QRXP0001 1 QRXFILE");
}

TEST(PrintAlarms, DroppingTheEventsOfAQueueDropsTheAlarmsLeftWithoutOne) {
    ChangeLists lists;
    lists.alarm("SEMA1", "QUEUEA");
    lists.event("SEMA1", "QUEUEB", 5);
    lists.alarm("SEMA2", "QUEUEA");
    // SEMA1 stays for QUEUEB; SEMA2 loses its only queue.
    ASSERT_EQ(FnDeleteQEDT("", "QUEUEA", lists.init.slistADT, lists.init.slistQEDT), 1);
    // The three events get two deletion entries, for SEMA1 and SEMA2 at QUEUEA, which makes five.
    // The two alarms get one, for SEMA2.
    EXPECT_EQ(xvt_slist_count(lists.init.slistQEDT), 5);
    EXPECT_EQ(xvt_slist_count(lists.init.slistADT), 3);
    EXPECT_EQ(ChangeLists::last(lists.init.slistADT, false), "SEMA2 2 QRXFILE");
    // Named: a pair that is gone already is not dropped twice.
    ASSERT_EQ(FnDeleteQEDT("SEMA2", "QUEUEA", lists.init.slistADT, lists.init.slistQEDT), 1);
    EXPECT_EQ(xvt_slist_count(lists.init.slistQEDT), 5);
    // QUEUEB was the last queue of SEMA1, so this time the alarm gets its deletion entry as well.
    ASSERT_EQ(FnDeleteQEDT("SEMA1", "QUEUEB", lists.init.slistADT, lists.init.slistQEDT), 1);
    EXPECT_EQ(ChangeLists::last(lists.init.slistQEDT, true), "SEMA1 2 QUEUEB");
    EXPECT_EQ(ChangeLists::last(lists.init.slistADT, false), "SEMA1 2 QRXFILE");
}

}  // namespace
