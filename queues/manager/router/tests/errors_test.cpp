// Messages the router cannot route by rules: an unknown source queue, one without
// route records, no route table at all, and a buffer from another process whose
// length and fields cannot be trusted.
#include "routerfix.h"

using namespace rtest;

namespace {

constexpr uint16_t EQ = 1, NE = 6, NOTFOUND = 7, AND = 1, END = 3;

TEST_F(RouterTest, SourceQueuesThatCannotBeRouted) {
    source("SRC", "DEFQ");
    set.names.push_back(queue("NOHEAD"));
    set.names.push_back(constant("CONST", "/x/"));
    load();
    struct Case {
        const char* queue;
        int32_t routerRc;
        const char* trace;
    } cases[] = {
        {"UNKNOWN", ROUTER_RC_UNDEFINED_SOURCE,
         "MRN = DOMAIN0000000001: Router detects undefined source queue <UNKNOWN> \r\n"},
        {"CONST", ROUTER_RC_UNDEFINED_SOURCE,
         "MRN = DOMAIN0000000001: Router detects undefined source queue <CONST> \r\n"},
        {"", ROUTER_RC_UNDEFINED_SOURCE, "MRN = DOMAIN0000000001: Router detects undefined source queue <> \r\n"},
        {"NOHEAD", ROUTER_RC_NO_HEADER,
         "MRN = DOMAIN0000000001: Route message from queue <NOHEAD> \r\n"
         "MRN = DOMAIN0000000001: Router detects no default queue \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        Routed r = route(c.queue);
        EXPECT_EQ(r.result, ROUTER_ERROR);
        EXPECT_EQ(r.targets, ROUTER_ERROR_QUEUE);
        EXPECT_EQ(r.routerRc, c.routerRc);
        EXPECT_EQ(r.btRc, 0);
        EXPECT_EQ(joined(r.titles), c.routerRc == ROUTER_RC_NO_HEADER ? "Start|Start" : "Start");
        // Each record loses its final line end.
        std::string expected = c.trace;
        expected.erase(expected.size() - 2);
        if (c.routerRc == ROUTER_RC_NO_HEADER) expected.erase(expected.find("\r\n"), 2);
        EXPECT_EQ(r.trace, expected);
    }
}

TEST_F(RouterTest, WithoutTheRouteTableTheResultIs12) {
    void* table = nullptr;
    RCODES rc;
    uint16_t library = BTGetTablePtr(TID_ROUTE, &table, &rc);
    ASSERT_NE(library, 0);
    Routed r = route("SRC");
    EXPECT_EQ(r.result, ROUTER_NO_TABLE);
    EXPECT_EQ(r.targets, ROUTER_ERROR_QUEUE);
    EXPECT_EQ(r.routerRc, ROUTER_RC_NO_ROUTE_TABLE);
    EXPECT_EQ(r.btRc, library);
}

// Every text field full to its last byte, no zero anywhere, and a length of 60000:
// each message part is searched and copied only within its own field.
TEST_F(RouterTest, BufferWithoutZerosAndAnOversizeLengthIsReadOnlyWithinItsFields) {
    const char* parts[] = {"MESSAGE BUFFER", "MRN FIELD",      "MSGOK FIELD",    "MSGACK FIELD",  "MSGROUTE FIELD",
                           "MSGCOMM FIELD",  "MSGUSER FIELD",  "MSGTRUSR FIELD", "MSGTXT1 FIELD", "MSGTXT2 FIELD",
                           "MSGTXT3 FIELD",  "MSGTXT4 FIELD",  "MSGTXT5 FIELD",  "MSGNETID FIELD", "SWIFT TEXT"};
    std::vector<BTRouteRec> rules;
    for (size_t i = 0; i < std::size(parts); ++i) {
        std::string tagged = "TG" + std::to_string(i), fixed = "FX" + std::to_string(i),
                    tail = "TL" + std::to_string(i);
        set.names.push_back(field(tagged.c_str(), parts[i], 'T', "<none>", "000000", "000005", ""));
        set.names.push_back(field(fixed.c_str(), parts[i], 'T', "", "000000", "000079", ""));
        set.names.push_back(field(tail.c_str(), parts[i], 'T', "X", "000002", "000070", "Y"));
        rules.push_back(rule(0, "", {{tagged.c_str(), NOTFOUND, "", AND}, {fixed.c_str(), NE, "\"Z\"", END}}, "SEEN"));
        rules.push_back(rule(0, "", {{tail.c_str(), EQ, "\"Z\"", END}}, "NEVER"));
    }
    source("LONGSRC1", "DEFQ", rules);
    load();

    Message m("LONGSRC1");
    std::memset(m.buf.get(), 'X', sizeof(QMGTBUF));
    std::memcpy(m->queue, "LONGSRC1X", sizeof m->queue);
    m->length = 60000;
    m->netw = 12345;
    Routed r = route(m);
    EXPECT_EQ(r.result, ROUTER_OK) << r.trace;
    EXPECT_EQ(r.targets, "SEEN");
    EXPECT_NE(r.trace.find("MRN = XXXXXXXXXXXXXXXX: Route message from queue <LONGSRC1>"), std::string::npos);
    EXPECT_NE(r.trace.find("FX0[" + std::string(79, 'X') + "]"), std::string::npos);
    EXPECT_NE(r.trace.find("FX6[XXXXXXXX]"), std::string::npos);  // the user field's 8 characters
    EXPECT_NE(r.trace.find("FX13[12345]"), std::string::npos);

    // A tag at the very end of the longest text: the value would start beyond it.
    std::memcpy(m->text + QMGT_MAX_TEXT - 3, "<A>", 3);
    set.names.push_back(field("ATENDF", "MESSAGE BUFFER", 'T', "<A>", "000000", "000003", ""));
    source("ATEND", "DEFQ", {rule(0, "", {{"ATENDF", EQ, "\"x\"", END}}, "NEVER")});
    load();
    std::memcpy(m->queue, "ATEND\0", 6);
    r = route(m);
    EXPECT_EQ(r.result, ROUTER_ERROR);
    EXPECT_EQ(r.routerRc, ROUTER_RC_VALUE_PAST_END);
}

}  // namespace
