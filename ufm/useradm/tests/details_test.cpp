// The user administration's detail data: the message-type text read into an
// application list and written back, the shadow copy behind Cancel, the
// selection helpers, the right lists of the update, the purpose texts with
// the queues they give from the control tables, the LTs offered for a user,
// and the filter functions of the details dialog on the GUI kit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bttestutil.h"
#include "guikit/guikit.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"

namespace {

// The text of a list as the database would hold it: per category with a
// text, "appl(cat flag filter(text)...)".
std::string textOf(APPLLIST* list) {
    std::string out;
    for (APPLLIST* a = list; a; a = a->next) {
        std::string cats;
        for (CATLIST* c = a->first; c; c = c->next) {
            char* text = nullptr;
            char filter[9] = "";
            int16_t include = 0;
            EXPECT_EQ(CreateOutputString(c, &text, filter, &include), 0);
            // A category with neither a selected type nor an included filter has an empty text and
            // is left out. With types 103 and 199 selected in category 1 the part reads "1 0 (103
            // 199 )"; with the filter 2* included in category 2 it reads "2 1 2*(2*)".
            if (text && *text)
                cats += std::string(c->id) + " " + std::to_string(include) + " " + (include ? filter : "") + "(" +
                        text + ")";
            std::free(text);
        }
        if (!cats.empty()) out += std::string(a->id) + "(" + cats + ")";
    }
    return out;
}

// Owns one complete application list for the length of a test. The selections are freed before the
// nodes, because they are reached through the nodes.
struct ApplList {
    ApplList() {
        EXPECT_EQ(QueryAllMT(&list), 0);
        EXPECT_NE(list, nullptr);
    }
    ~ApplList() {
        FreeSelections(list);
        FreeGXTApplList(list);
    }
    // Searches the first application only. An unknown id gives null, which the tests don't check,
    // so they ask for ids that the list has.
    CATLIST* category(const char* id) {
        for (CATLIST* c = list->first; c; c = c->next)
            if (std::strcmp(c->id, id) == 0) return c;
        return nullptr;
    }
    APPLLIST* list = nullptr;
};

TEST(MessageTypeText, ReadIntoAListAndWrittenBackGivesTheSameSelectionsAndFilters) {
    const char* const texts[] = {
        "SWIFT(1 0 (103 199 ))",
        "SWIFT(0 0 (010 )1 0 (101 102 103 )9 0 (950 999 ))",
        "SWIFT(2 1 2*(2*))",
        "SWIFT(1 0 (103 )2 1 20?(20?)7 1 *(*))",
        // An included filter that matches nothing yet is kept.
        "SWIFT(4 1 48*(48*))",
    };
    // Each text gets a fresh list, so selections left by the one before can't help it pass. The
    // blank after every listed type belongs to the format and has to come back as well.
    for (const char* text : texts) {
        ApplList l;
        EXPECT_EQ(SetMTListFromString(text, l.list), 0) << text;
        EXPECT_EQ(textOf(l.list), text);
    }
}

TEST(MessageTypeText, AnIncludedFilterSelectsTheTypesItMatches) {
    ApplList l;
    ASSERT_EQ(SetMTListFromString("SWIFT(2 1 20?(20?))", l.list), 0);
    std::vector<std::string> selected;
    // The question mark stands for one character, so 20? can match 200 to 209; the expected result
    // names the five of these that the category has.
    for (MTLIST* t = l.category("2")->first; t; t = t->next)
        if (t->selected && *t->selected) selected.push_back(t->name);
    EXPECT_EQ(selected, (std::vector<std::string>{"200", "202", "203", "204", "205"}));
    EXPECT_EQ(static_cast<FilterRecord*>(l.category("2")->filter)->apply, 1);
}

// In turn the texts lack the opening parenthesis, lack the flag, have a letter as the flag, end
// inside the types, and lack the parenthesis before the types. The list is freed after each
// refusal, so a partly read text must leave it in a state that can be released.
TEST(MessageTypeText, MalformedTextsAreRefusedWithoutHarm) {
    for (const char* text : {"SWIFT", "SWIFT(1", "SWIFT(1 x (103 ))", "SWIFT(1 0 (103 ", "SWIFT(1 0 103 ))"}) {
        ApplList l;
        EXPECT_EQ(SetMTListFromString(text, l.list), UA_RC_ERROR) << text;
    }
}

TEST(ShadowList, CancelRestoresExactlyTheStateAtTheCopy) {
    ApplList l;
    ASSERT_EQ(SetMTListFromString("SWIFT(1 0 (103 199 )2 1 2*(2*))", l.list), 0);
    // The text is taken before the copy and the edits, and serves as the measure for the restored
    // list.
    const std::string atOpening = textOf(l.list);
    APPLLIST* shadow = nullptr;
    ASSERT_EQ(MakeShadowList(l.list, &shadow), 0);
    // Changes of selections and filters in the dialog.
    SelectAllMTs(l.list);
    // Filter records are released with free, as the line replacing the old one shows, so a new one
    // must come from the malloc family. The zeroed memory also leaves the unset fields defined.
    auto* f = static_cast<FilterRecord*>(std::calloc(1, sizeof(FilterRecord)));
    f->apply = 1;
    std::strcpy(f->filter, "9*");
    std::free(l.category("9")->filter);
    l.category("9")->filter = f;
    DeselectCatMTs(l.category("1"));
    // Proves that the edits took effect; otherwise the comparison after the restore would pass
    // without testing anything.
    EXPECT_NE(textOf(l.list), atOpening);
    ASSERT_EQ(CopyShadowSelections(shadow, l.list), 0);
    EXPECT_EQ(textOf(l.list), atOpening);
    // Category 9 had no filter record at the copy, so the restore must remove the one added since.
    // The text comparison alone would not tell a missing record from one that is not applied.
    EXPECT_EQ(l.category("9")->filter, nullptr);
    FreeSelections(shadow);
    FreeShadowList(shadow);
}

TEST(ShadowList, TheCopyHasItsOwnNodesTitlesAndFlags) {
    ApplList l;
    ASSERT_EQ(SetMTListFromString("SWIFT(1 0 (103 ))", l.list), 0);
    APPLLIST* shadow = nullptr;
    ASSERT_EQ(MakeShadowList(l.list, &shadow), 0);
    // Different addresses with equal contents show that the title was duplicated, so freeing one
    // list leaves the other's title intact.
    EXPECT_NE(shadow->title, l.list->title);
    EXPECT_STREQ(shadow->title, l.list->title);
    EXPECT_STREQ(shadow->id, "SWIFT");
    MTLIST* t = l.category("1")->first;
    while (t && std::strcmp(t->name, "103") != 0) t = t->next;
    // The search loop ends with null when the type is missing, and the flag is written through
    // this pointer next.
    ASSERT_NE(t, nullptr);
    *t->selected = 0;
    // The flag was cleared in the original only. If the two lists shared their flags, 103 would be
    // gone from the shadow's text too.
    EXPECT_EQ(textOf(shadow), "SWIFT(1 0 (103 ))");
    FreeSelections(shadow);
    FreeShadowList(shadow);
}

TEST(Selections, AllIncludingNewGivesEveryCategoryTheFilterStar) {
    ApplList l;
    ASSERT_EQ(SelectAllMTsInclNew(l.list), 0);
    int categories = 0;
    // The filter star covers types that are added later, while the flags cover those present now,
    // so both are checked in each category.
    for (CATLIST* c = l.list->first; c; c = c->next, ++categories) {
        auto* f = static_cast<FilterRecord*>(c->filter);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->apply, 1);
        EXPECT_STREQ(f->filter, "*");
        for (MTLIST* t = c->first; t; t = t->next) EXPECT_EQ(*t->selected, 1);
    }
    EXPECT_EQ(categories, 10);
    // Plain select-all zeroes the filters again.
    SelectAllMTs(l.list);
    // Select-all keeps the filter record and clears its apply field, which is why the record can
    // still be read here.
    EXPECT_EQ(static_cast<FilterRecord*>(l.list->first->filter)->apply, 0);
}

TEST(RightLists, SortedByRightNumberAndNewWhereTheUserLacksTheRight) {
    RightEntry r[4] = {};
    // The numbers are unsorted and of different lengths: sorted as text, R1234 would come before
    // R402 and the order check would fail.
    const int16_t numbers[4] = {502, 402, 1234, 501};
    GkSList* current = xvt_slist_create();
    GkSList* available = xvt_slist_create();
    for (int i = 0; i < 4; ++i) {
        r[i].right = numbers[i];
        // Seven is neither of the two values that the function sets, so an entry it passed over
        // would show up in the checks below.
        r[i].isNew = 7;
        std::snprintf(r[i].text, sizeof r[i].text, "R%d", numbers[i]);
        // The first three entries go to the current list and 501 to the available one. The lists
        // carry only the addresses of the entries, so the array must outlive them.
        xvt_slist_add_at_elt(i < 3 ? current : available, nullptr, r[i].text, reinterpret_cast<long>(&r[i]));
    }
    UserRightNode held[2] = {{402, &held[1]}, {501, nullptr}};
    GkSList *newCurrent = nullptr, *newAvailable = nullptr;
    ASSERT_EQ(BuildRightSLists(held, current, available, &newCurrent, &newAvailable), 0);
    std::vector<std::string> order;
    for (int i = 0; i < xvt_slist_count(newCurrent); ++i) order.push_back(xvt_slist_get_elt(newCurrent, i, nullptr));
    EXPECT_EQ(order, (std::vector<std::string>{"R402", "R502", "R1234"}));
    EXPECT_EQ(r[1].isNew, 0);
    EXPECT_EQ(r[0].isNew, 1);
    EXPECT_EQ(r[2].isNew, 1);
    EXPECT_EQ(r[3].isNew, 0);  // held, offered for removal
    EXPECT_EQ(xvt_slist_count(newAvailable), 1);
    for (GkSList* l : {current, available, newCurrent, newAvailable}) xvt_slist_destroy(l);
}

// Runs body inside the GUI kit with a window of the controls of the details
// dialog and a list box 1.
void withDialog(const std::function<void(GkWin dialog)>& body) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The handler is a plain function pointer and its lambda can't capture, so body reaches it
    // through this static pointer. The pointer refers to the caller's object and is valid only
    // while withDialog runs.
    static const std::function<void(GkWin)>* run;
    run = &body;
    static char name[] = "useradm_details_test";
    static char* argv[] = {name, nullptr};
    GkHandler task = [](GkWin, GkEvent* ev) -> long {
        // The window is built and body run on the create event alone; other events of the task are
        // ignored.
        if (ev->type != GK_E_CREATE) return 0;
        static std::vector<GkCtlDef> table;
        table.clear();
        GkCtlDef w;
        w.kind = GK_DEF_WINDOW;
        w.id = 112;
        w.rect = {0, 0, 600, 500};
        table.push_back(w);
        const struct {
            int kind, id;
            unsigned flags;
        } controls[] = {{GK_CTL_LISTBOX, 1, 0},
                        {GK_CTL_LISTBOX, UA_DET_QUEUES, GK_F_MULTISEL},
                        {GK_CTL_LISTBOX, UA_DET_APPLS, 0},
                        {GK_CTL_LISTBOX, UA_DET_CATS, 0},
                        {GK_CTL_LISTBOX, UA_DET_MTYPES, GK_F_MULTISEL},
                        {GK_CTL_EDIT, UA_DET_FILTER, 0},
                        {GK_CTL_CHECKBOX, UA_DET_APPLY, 0},
                        {GK_CTL_TEXT, UA_DET_APPLY_TEXT1, 0},
                        {GK_CTL_TEXT, UA_DET_APPLY_TEXT2, 0}};
        int y = 5;
        // Rows are 40 high and start 50 apart: the first spans 5 to 45, and the ninth 405 to 445,
        // still inside the window's 500. Further controls need a look at this limit.
        for (const auto& c : controls) {
            GkCtlDef d;
            d.kind = c.kind;
            d.id = c.id;
            d.flags = c.flags;
            d.rect = {5, y, 300, y + 40};
            y += 50;
            table.push_back(d);
        }
        GkCtlDef end;
        table.push_back(end);
        GkWin win = gk_win_create_def(table.data(), 0, [](GkWin, GkEvent*) -> long { return 0; }, 0);
        (*run)(win);
        // Ends the application once body is done. An ASSERT that fails inside body leaves only
        // body, so this line is still reached.
        gk_app_destroy();
        return 0;
    };
    ASSERT_EQ(gk_app_create(1, argv, nullptr, task, 0), 0);
}

std::vector<std::string> lines(GkWin list, bool selectedOnly = false) {
    std::vector<std::string> out;
    for (int i = 0; i < gk_list_count(list); ++i) {
        if (selectedOnly && !gk_list_is_sel(list, i)) continue;
        char text[100] = "";
        gk_list_get_elt(list, i, text, sizeof text);
        out.push_back(text);
    }
    return out;
}

TEST(DetailsDialog, ARightNotHeldYetShowsAllItsQueuesAndAllMessageTypes) {
    withDialog([](GkWin dialog) {
        RightEntry r{};
        r.right = 2101;
        r.kind = UA_KIND_MSGTYPES;
        // A right marked new has no selection of its own yet, so the queue list and the message
        // types are both expected to come up fully selected.
        r.isNew = 1;
        r.rightQueues = xvt_slist_create();
        for (const char* q : {"SWIN", "SWOUT", "USERIN"}) xvt_slist_add_sorted(r.rightQueues, q, 0, true, true);
        GkWin queues = gk_win_get_ctl(dialog, UA_DET_QUEUES);
        ASSERT_EQ(DetSetQueueListBox(queues, &r), 0);
        EXPECT_EQ(lines(queues, true), (std::vector<std::string>{"SWIN", "SWOUT", "USERIN"}));
        ASSERT_EQ(DetInitMsgTypes(&r, "clerk"), 0);
        ASSERT_EQ(DetSetMsgTypes(dialog, &r), 0);
        EXPECT_EQ(lines(gk_win_get_ctl(dialog, UA_DET_APPLS)), (std::vector<std::string>{"SWIFT FIN"}));
        EXPECT_EQ(gk_list_count(gk_win_get_ctl(dialog, UA_DET_CATS)), 10);
        GkWin types = gk_win_get_ctl(dialog, UA_DET_MTYPES);
        EXPECT_EQ(lines(types, true), lines(types));
        // Without this check the comparison above would also hold for two empty lists.
        EXPECT_GT(gk_list_count(types), 0);
        EXPECT_FALSE(gk_vobj_is_enabled(gk_win_get_ctl(dialog, UA_DET_APPLY)));

        // Saving the queue list keeps the selected lines only.
        gk_list_set_sel(queues, 1, false);
        ASSERT_EQ(DetSaveQueues(queues, &r), 0);
        // With this flag set, the next fill has to follow the saved lines and not select
        // everything again, although the right is still new. SWOUT, deselected above, must
        // therefore stay unselected.
        r.queuesChanged = 1;
        ASSERT_EQ(DetSetQueueListBox(queues, &r), 0);
        EXPECT_EQ(lines(queues, true), (std::vector<std::string>{"SWIN", "USERIN"}));
        xvt_slist_destroy(r.rightQueues);
        xvt_slist_destroy(r.editedQueues);
        FreeSelections(r.applList);
        FreeGXTApplList(r.applList);
    });
}

TEST(DetailsDialog, ATypedFilterSelectsAnAppliedFilterIsStoredAndAClickDropsIt) {
    withDialog([](GkWin dialog) {
        RightEntry r{};
        r.kind = UA_KIND_MSGTYPES;
        ASSERT_EQ(QueryAllMT(&r.applList), 0);
        // Starts with nothing selected, so the types found selected later can come from the typed
        // filter alone.
        DeselectAllMTs(r.applList);
        ASSERT_EQ(DetSetMsgTypes(dialog, &r), 0);
        // The second category ("1"): customer payments.
        gk_list_set_sel(gk_win_get_ctl(dialog, UA_DET_CATS), 1, true);
        // Selecting the line does not by itself move curCat; this call carries the choice into the
        // right, and the filter calls below work on that category.
        ASSERT_EQ(DetSyncCatChange(dialog, &r), 0);
        ASSERT_STREQ(r.curCat->id, "1");
        gk_vobj_set_title(gk_win_get_ctl(dialog, UA_DET_FILTER), "19?");
        EXPECT_EQ(DetCheckFilter(dialog), 0);
        ASSERT_EQ(DetSetFilterMsgTypes(dialog, &r), 0);
        GkWin types = gk_win_get_ctl(dialog, UA_DET_MTYPES);
        EXPECT_EQ(lines(types, true), (std::vector<std::string>{"190", "191", "192", "195", "196", "199"}));
        EXPECT_TRUE(gk_vobj_is_enabled(gk_win_get_ctl(dialog, UA_DET_APPLY)));
        char* text = nullptr;
        char filter[9] = "";
        int16_t include = 0;
        ASSERT_EQ(CreateOutputString(r.curCat, &text, filter, &include), 0);
        // Until Apply is checked, the filter is only a way to select: the output lists the six
        // types and includes no filter. Once it is applied, the same call gives the pattern 19? in
        // place of the types.
        EXPECT_EQ(include, 0);
        EXPECT_STREQ(text, "190 191 192 195 196 199 ");
        std::free(text);

        gk_ctl_set_checked(gk_win_get_ctl(dialog, UA_DET_APPLY), true);
        ASSERT_EQ(DetSaveFilter(dialog, &r), 0);
        ASSERT_EQ(CreateOutputString(r.curCat, &text, filter, &include), 0);
        EXPECT_EQ(include, 1);
        EXPECT_STREQ(filter, "19?");
        EXPECT_STREQ(text, "19?");
        std::free(text);

        std::vector<std::string> all = lines(types);
        int line190 = static_cast<int>(std::find(all.begin(), all.end(), "190") - all.begin());
        gk_list_set_sel(types, line190, false);
        ASSERT_EQ(DetSaveMsgTypes(dialog, &r), 0);
        // After a click the selection no longer equals what 19? matches, so the filter is dropped
        // and the output lists the five remaining types one by one.
        EXPECT_EQ(r.curCat->filter, nullptr);
        ASSERT_EQ(CreateOutputString(r.curCat, &text, filter, &include), 0);
        EXPECT_EQ(include, 0);
        EXPECT_STREQ(text, "191 192 195 196 199 ");
        std::free(text);
        FreeSelections(r.applList);
        FreeGXTApplList(r.applList);
    });
}

class ControlTables : public bttest::BTTest {
protected:
    // The sample customization with queue group 5 of "SWIFT MSG PROCESSING"
    // and group 7 of "RERID AVOD".
    void load(const std::vector<std::string>& lts) {
        smiset::ImageSet set = smiset::sampleSet();
        auto& smsg = set.purposeFiles["smsgproc.smi"];
        smsg.push_back(smiset::group("SWIFT GROUP 4", 4, {}, 1, 0));
        smsg.push_back(smiset::group("SWIFT GROUP 5", 5, {}, 1, 0));
        auto& slink = set.purposeFiles["slink.smi"];
        // The link purpose is extended up to group 7, so that the queue added for it below has a
        // group to belong to.
        for (uint16_t g = 4; g <= 7; ++g) slink.push_back(smiset::group("LT GROUP", g, {}, 1, 0));
        for (auto& p : set.products) {
            // The product's count must match the number of groups after the additions, or the new
            // groups would lie beyond the count that the product states.
            if (std::strcmp(p.purposeName, BT_PURPOSE_SMSGPROC) == 0) p.count = static_cast<uint16_t>(smsg.size());
            if (std::strcmp(p.purposeName, BT_PURPOSE_SLINK) == 0) p.count = static_cast<uint16_t>(slink.size());
        }
        // The last argument counts from zero while the purpose texts count groups from one: 4 puts
        // both queues in group 5, and 6 in the next call means group 7. SWG5B goes in first so
        // that load order and sorted order differ.
        for (const char* q : {"SWG5B", "SWG5A"}) set.names.push_back(smiset::queueName(q, BT_PURPOSE_SMSGPROC, 4));
        set.names.push_back(smiset::queueName("SLG7", BT_PURPOSE_SLINK, 6));
        BTProductRec& swift = set.products[1];
        // Clears the sample's LTs first, so a short or empty lts leaves empty fields behind it and
        // not old names.
        std::memset(swift.area.swift.tid, 0, sizeof swift.area.swift.tid);
        for (std::size_t i = 0; i < lts.size(); ++i) smiset::setText(swift.area.swift.tid[i], 13, lts[i].c_str());
        // The directory is filled only after groups, counts and names are final, and the set is
        // loaded after that.
        set.fillDirectory();
        loadSet(set);
        bttest::stampSegment();
    }
    std::vector<std::string> queues(const char* purpose, long* rc) {
        QueueBlock* blocks = nullptr;
        // Starts at a value no list can have, so a count that was left unset fails the comparison
        // with the names.
        long count = -1;
        *rc = BuildQueueListforRight(&blocks, purpose, &count);
        std::vector<std::string> names;
        for (QueueBlock* b = blocks; b; b = b->next)
            for (const char* s = b->names; s && *s; s += 9) names.push_back(std::string(s, strnlen(s, 8)));
        if (*rc == 0) {
            EXPECT_EQ(count, static_cast<long>(names.size())) << purpose;
        }
        // Runs after a failure as well, so blocks must then be null or a list that can still be
        // freed.
        FreeQueueBlocks(blocks);
        return names;
    }
};

TEST_F(ControlTables, PurposeTextsGiveTheQueuesOfTheirGroupsInOrder) {
    load({"BANKDEFFAXXX"});
    struct Case {
        const char* text;
        long rc;
        std::vector<std::string> names;
    };
    // A text is a row of number pairs, component then group: "2 5 3 7" means group 5 of component
    // 2, then group 7 of component 3. The queues follow the order of the pairs and, within a
    // group, the order of loading; extra blanks do no harm. An incomplete pair, a letter,
    // component 0 and a group above 99 are errors.
    const Case cases[] = {
        {"2 5 3 7", 0, {"SWG5B", "SWG5A", "SLG7"}},
        {" 3 7  2 5 ", 0, {"SLG7", "SWG5B", "SWG5A"}},
        {"", 0, {}},
        {"2 4", 0, {}},  // a group without queues is skipped
        {"2", UA_RC_ERROR, {}},
        {"2 x", UA_RC_ERROR, {}},
        {"0 5", UA_RC_ERROR, {}},
        {"2 100", UA_RC_ERROR, {}},
        {"8 5", UA_RC_ERROR, {}},  // component 8 names no purpose
        {"2 5 3", UA_RC_ERROR, {}},
    };
    for (const Case& c : cases) {
        long rc = -1;
        std::vector<std::string> names = queues(c.text, &rc);
        EXPECT_EQ(rc, c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(names, c.names) << c.text;
        }
    }
    // The case "2 100" leaves this message, which shows that it was refused for its range and not
    // for some other reason.
    EXPECT_NE(bttest::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log").find("QRX_ERROR: Digit greater than 99"),
              std::string::npos);
}

TEST_F(ControlTables, TheQueuesOfARightGoSortedIntoItsList) {
    load({"BANKDEFFAXXX"});
    QueueBlock* blocks = nullptr;
    long count = 0;
    ASSERT_EQ(BuildQueueListforRight(&blocks, "2 5 3 7", &count), 0);
    GkSList* list = xvt_slist_create();
    // The blocks arrive as SWG5B, SWG5A, SLG7, so the sorted result can only come from the filling
    // of the list.
    ASSERT_EQ(FillQueueSlist(list, blocks), 0);
    std::vector<std::string> names;
    for (int i = 0; i < xvt_slist_count(list); ++i) names.push_back(xvt_slist_get_elt(list, i, nullptr));
    EXPECT_EQ(names, (std::vector<std::string>{"SLG7", "SWG5A", "SWG5B"}));
    xvt_slist_destroy(list);
}

TEST_F(ControlTables, SixteenLtsFillSixteenLinesAndAnEmptyFirstFieldNone) {
    std::vector<std::string> lts;
    // Gives BANKDEFFAXXX to BANKDEFFPXXX, all different and each twelve characters long, so a
    // lost, repeated or shortened LT shows in the comparison.
    for (int i = 0; i < 16; ++i) lts.push_back("BANKDEFF" + std::string(1, static_cast<char>('A' + i)) + "XXX");
    load(lts);
    withDialog([&](GkWin dialog) {
        GkWin list = gk_win_get_ctl(dialog, 1);
        ASSERT_EQ(FillEntryFieldSelectBox(list), 0);
        EXPECT_EQ(lines(list), lts);
    });
}

TEST_F(ControlTables, AnEmptyFirstLtFieldFillsNoLine) {
    load({});
    withDialog([&](GkWin dialog) {
        GkWin list = gk_win_get_ctl(dialog, 1);
        // The old line shows that the list box is emptied even when there is no LT to put in.
        xvt_list_add(list, -1, "stale");
        ASSERT_EQ(FillEntryFieldSelectBox(list), 0);
        EXPECT_EQ(gk_list_count(list), 0);
    });
}

}  // namespace
