// Routing by the rules of a source queue: the target list and the trace titles
// per message, the routing trace in the diagnosis log, the cache of header
// records, and the sample customization of a new installation.
#include <cstdlib>

#include "routerfix.h"

using namespace rtest;

namespace {

// Stages source queues and rules in the fixture's set, loads them into the control table segment
// and checks what the router answers for messages sent through them. Besides the target list it
// compares the sequence of record titles, which shows how many rules were evaluated and how each
// ended. Further tests turn the trace off in the loaded segment, measure the size limits of trace
// text and count table scans to observe the header cache. The last one loads the installed sample
// tables in place of the staged set.
constexpr uint16_t EQ = 1, LT = 3, NE = 6, NOTFOUND = 7, AND = 1, OR = 2, END = 3;

class Routing : public RouterTest {
protected:
    void SetUp() override {
        RouterTest::SetUp();
        // The table test sends the text "no tags here", so this start tag is absent and the field
        // is NOT FOUND.
        set.names.push_back(field("TAGZ", "MESSAGE BUFFER", 'T', "<Z>", "000000", "000005", ""));
        set.names.push_back(field("TXT1", "MSGTXT1 FIELD", 'T', "", "000000", "000008", ""));
        set.names.push_back(constant("CB", "/B/"));
    }
};

TEST_F(Routing, TargetListsAndTraceTitlesPerMessage) {
    std::vector<BTRouteRec> thirteen;
    const char* many[13] = {"T01", "T02", "T03", "T04", "T05", "T06", "T07",
                            "T08", "T09", "T10", "T11", "T12", "T13"};
    // A rule without conditions holds for every message, so these thirteen each try to add their
    // target.
    for (const char* t : many) thirteen.push_back(rule(0, "", {}, t));

    source("NORULES", "DEFQ");
    // TXT1 is empty in this case, so the second condition would fail. The expected T1 shows that
    // an empty first condition with AND already makes the rule hold; with OR, as in EMPTYOR, it
    // does not.
    source("EMPTYAND", "DEFQ", {rule(0, "", {{"", EQ, "", AND}, {"TXT1", EQ, "\"NO\"", END}}, "T1")});
    source("EMPTYEND", "DEFQ", {rule(0, "", {{"", 0, "", END}}, "T1")});
    source("EMPTYOR", "DEFQ", {rule(0, "", {{"", EQ, "", OR}}, "T1")});
    // Both rules hold and each writes "Cond. CORRECT", but the target is entered once.
    source("TWICE", "DEFQ", {rule(0, "", {}, "T1"), rule(0, "", {}, "T1")});
    source("FULL", "DEFQ", thirteen);
    // The exit flag on the first rule ends the evaluation: T2 would hold as well, yet a single
    // "Cond. CORRECT" is expected and T2 is not in the list.
    source("EXITS", "DEFQ", {rule(0, "", {}, "T1", true), rule(0, "", {}, "T2")});
    // Missing data satisfies neither = nor <>, so T2 and T3 both fail although their operators are
    // opposites.
    source("NOTFOUND", "DEFQ",
           {rule(0, "", {{"TAGZ", NOTFOUND, "", END}}, "T1"), rule(0, "", {{"TAGZ", EQ, "\"X\"", END}}, "T2"),
            rule(0, "", {{"TAGZ", NE, "\"X\"", END}}, "T3")});
    source("ORRULE", "DEFQ", {rule(0, "", {{"TXT1", EQ, "\"A\"", OR}, {"TXT1", EQ, "CB", END}}, "T1")});
    load();

    // The list takes twelve targets; the thirteenth rule leaves a WARNING and the result stays
    // ROUTER_OK.
    std::string fullList = "T01,T02,T03,T04,T05,T06,T07,T08,T09,T10,T11,T12";
    std::string twelveCorrect;
    for (int i = 0; i < 12; ++i) twelveCorrect += "|Cond. CORRECT";
    struct Case {
        const char* queue;
        const char* txt1;
        // The trailing blank in "Ends OK " matters: it marks the rows that went to the default
        // queue, while "Ends OK" closes a list filled by rules.
        std::string targets, titles, traceHas;
    } cases[] = {
        {"NORULES", "", "DEFQ", "Start|Ends OK ", "No TRUE conds. Route to default <DEFQ>"},
        {"EMPTYAND", "", "T1", "Start|Cond. CORRECT|Ends OK", "Add <T1> to Target List"},
        {"EMPTYEND", "", "T1", "Start|Cond. CORRECT|Ends OK", "Return target list <T1>"},
        {"EMPTYOR", "", "DEFQ", "Start|Cond. FAILED|Ends OK ", "No queues added to target list"},
        {"TWICE", "", "T1", "Start|Cond. CORRECT|Cond. CORRECT|Ends OK", "<T1> already in Target List"},
        {"FULL", "", fullList, "Start" + twelveCorrect + "|WARNING|Ends OK", "Target List FULL : no queue added"},
        {"EXITS", "", "T1", "Start|Cond. CORRECT|Ends OK", "Return target list <T1>"},
        {"NOTFOUND", "", "T1", "Start|Cond. CORRECT|Cond. FAILED|Cond. FAILED|Ends OK",
         "TAGZ[NOT FOUND] is not FOUND[]"},
        {"ORRULE", "B", "T1", "Start|Cond. CORRECT|Ends OK", "TXT1[B] = CB[B]"},
        {"ORRULE", "C", "DEFQ", "Start|Cond. FAILED|Ends OK ", "TXT1[C] = CB[B]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + " " + c.txt1);
        Message m(c.queue, "no tags here");
        setText(m->txt1, sizeof m->txt1, c.txt1);
        Routed r = route(m);
        EXPECT_EQ(r.result, ROUTER_OK);
        EXPECT_EQ(r.routerRc, 0);
        EXPECT_EQ(r.btRc, 0);
        EXPECT_EQ(r.targets, c.targets);
        EXPECT_EQ(joined(r.titles), c.titles);
        EXPECT_NE(r.trace.find(c.traceHas), std::string::npos) << r.trace;
    }
}

TEST_F(Routing, TraceGoesToTheDiagnosisLogOnlyWithTheSwitchOn) {
    source("SRC", "DEFQ",
           {rule(0, "", {{"TXT1", EQ, "\"A\"", AND}, {"TXT1", LT, "\"B\"", END}}, "T1"),
            rule(0, "", {{"TXT1", EQ, "\"Z\"", END}}, "T2")});
    load(true);
    Message m("SRC");
    setText(m->txt1, sizeof m->txt1, "A");
    ASSERT_EQ(route(m).targets, "T1");
    for (const TraceRecord& t : passedOn()) {
        EXPECT_EQ(t.module, "ROUTER");
        EXPECT_EQ(t.component, "ROUTE");
    }

    // The file's header shows the program, not the module.
    std::vector<DiagRecord> records = diagRecords(diagLog());
    // Titles read back from the file have lost their trailing blanks in diagRecords, so the two
    // "Ends OK" forms can be told apart in passedOn() but not here.
    std::vector<std::string> titles;
    for (const DiagRecord& d : records) {
        EXPECT_EQ(d.component, "ROUTE");
        EXPECT_LE(d.text.size(), 1000u);
        titles.push_back(d.function);
    }
    EXPECT_EQ(joined(titles), "Start|Cond. CORRECT|Cond. FAILED|Ends OK");
    // Guards the access to records[1] below.
    ASSERT_EQ(records.size(), 4u);
    // A trace line shows the field with its data, the operator, then the value as written and as
    // resolved: the literal "A" becomes [A].
    EXPECT_NE(records[1].text.find("          TXT1[A] = \"A\"[A] AND.."), std::string::npos) << records[1].text;
    EXPECT_NE(records[1].text.find("TXT1[A] < \"B\"[B]."), std::string::npos) << records[1].text;
    EXPECT_EQ(passedOn().back().text, "MRN = DOMAIN0000000001: Return target list <T1>");
    EXPECT_EQ(passedOn().back().code1, '.');
    EXPECT_EQ(passedOn().back().code2, 'I');

    // Switched off in the segment, as the operators do it, while the router runs.
    BTU16* routingTrace = nullptr;
    RCODES rc;
    // Hands out a pointer to the switch in the loaded segment, so the change takes effect without
    // loading again.
    ASSERT_EQ(BTGetLogLevelPointers(nullptr, &routingTrace, nullptr, nullptr, &rc), 0);
    *routingTrace = 0;
    ASSERT_EQ(route(m).targets, "T1");
    // route() clears the list first, so empty means that this call passed nothing on; the file
    // likewise stays at four records.
    EXPECT_TRUE(passedOn().empty());
    EXPECT_EQ(diagRecords(diagLog()).size(), 4u);
}

TEST_F(Routing, LongConditionsAreCutToTheRecordAndLineSizes) {
    set.names.push_back(field("TXT4", "MSGTXT4 FIELD", 'T', "", "000000", "000079", ""));
    // 96 bytes of constant and 79 of data leave 25 of a 200-byte line for blanks, names, brackets
    // and operator.
    set.names.push_back(constant("LONG", ("/" + std::string(96, 'v') + "/").c_str()));
    // Each copy holds, since d differs from v, so the evaluation runs through all four and every
    // line is traced.
    std::vector<Cond> four(4, Cond{"TXT4", NE, "LONG", AND});
    four[3].connector = END;
    source("SRC", "DEFQ", {rule(0, "", four, "T1")});
    load();
    Message m("SRC");
    setText(m->txt4, sizeof m->txt4, std::string(500, 'd').c_str());
    Routed r = route(m);
    ASSERT_EQ(r.targets, "T1");
    ASSERT_EQ(r.titles.size(), 3u);
    const std::string& conditions = passedOn()[1].text;
    // Four lines of 200 bytes, three AND connectors, the last one's end, and
    // the result line without its line end.
    EXPECT_EQ(conditions.size(), 4 * 200 + 3 * 8 + 3 + 34u) << conditions;
    size_t line = conditions.find(" AND..");
    // The connector starts right at 200: it is appended after the cut and survives however long
    // the condition is.
    EXPECT_EQ(line, 200u) << conditions;
    EXPECT_NE(conditions.find("[" + std::string(79, 'd') + "]"), std::string::npos);
}

TEST_F(Routing, CacheKeepsTwentySourceQueuesAndReplacesTheLeastRecentlyUsed) {
    std::vector<std::string> names;
    for (int i = 1; i <= 21; ++i) names.push_back("Q" + std::to_string(100 + i));
    for (const auto& n : names) source(n.c_str(), "DEFQ");
    load(false);
    // Later checks use the difference, because the counter may already have advanced.
    uint32_t before = RouterTableScans();
    for (const auto& n : names) ASSERT_EQ(route(n.c_str()).targets, "DEFQ");
    EXPECT_EQ(RouterTableScans() - before, 21u);
    // Starts at index 1 to leave out Q101. Touching Q102 to Q121 in order also makes Q102 the
    // least recently used.
    for (int i = 1; i < 21; ++i) route(names[i].c_str());  // all cached: Q101 went for Q121
    EXPECT_EQ(RouterTableScans() - before, 21u);
    // Q101 has to be looked up again and takes the place of Q102, so Q121 is still cached for the
    // last check.
    route(names[0].c_str());
    EXPECT_EQ(RouterTableScans() - before, 22u);
    route(names[20].c_str());
    EXPECT_EQ(RouterTableScans() - before, 22u);
}

TEST_F(Routing, CachedHeaderIsLookedUpAgainAfterTheTablesAreLoadedAgain) {
    source("SRC", "OLDDEF");
    load(false);
    ASSERT_EQ(route("SRC").targets, "OLDDEF");
    set = emptyRouting();
    // Numbering restarts, so OTHER now gets group 1, which SRC had before, and SRC gets 2. A
    // header kept from the first load would carry the old default queue and the wrong group.
    groups = 0;
    source("OTHER", "OTHERDEF");
    source("SRC", "NEWDEF");
    load(false);
    EXPECT_EQ(route("SRC").targets, "NEWDEF");
    EXPECT_EQ(route("OTHER").targets, "OTHERDEF");
}

TEST_F(Routing, InstalledSampleCustomizationRoutesAnMt103FromSwinToUserin) {
    RCODES rc;
    const char* path = std::getenv("QRX_PATH");
    // Must stop the test here, since a std::string cannot be built from a null pointer.
    ASSERT_NE(path, nullptr) << "the tests run with QRX_PATH at the build tree";
    std::string prefix = std::string(path) + "/samples/install/";
    ASSERT_EQ(BTLoadSMIFile(prefix.c_str(), &rc), 0) << rc.code;
    const std::string mt103 =
        "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF1\r\n:32A:261217EUR500,00\r\n-}";
    const std::string mt202 =
        "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\r\n:20:REF2\r\n:32A:261217EUR1,00\r\n-}";
    // Differs from the next text in the amount alone, which therefore decides between HOLDQ and
    // REPAIR. Compared as text, 2000000,00 would sort below 999999,99.
    const std::string big = "{2:I202BANKDEFFXXXXN}{4:\r\n:32A:261217EUR2000000,00\r\n:50K:X\r\n-}";
    const std::string small = "{2:I202BANKDEFFXXXXN}{4:\r\n:32A:261217EUR999999,99\r\n:50K:X\r\n-}";
    struct Case {
        const char* queue;
        const std::string& text;
        const char* targets;
    } cases[] = {
        {"SWIN", mt103, "USERIN"},
        {"SWIN", mt202, "ROUTER"},
        {"ROUTER", big, "HOLDQ"},
        {"ROUTER", small, "REPAIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Routed r = route(c.queue, c.text);
        EXPECT_EQ(r.result, ROUTER_OK);
        EXPECT_EQ(r.routerRc, 0);
        EXPECT_EQ(r.targets, c.targets);
    }
}

}  // namespace
