// Conditions against the message parts: how data is found (fixed offset, tags),
// how it compares with literals and constants as text or number, and the router
// codes of the conditions that cannot be evaluated.
#include "routerfix.h"

using namespace rtest;

namespace {

// Stages one source queue per table row, each with the default MISS and a single rule to HIT,
// loads them together and routes one message through each queue. The target list then tells
// whether the condition held, and the router code takes its place when the result is not
// ROUTER_OK. The names entered in SetUp are shared by the rows, while the message fields are
// filled per row. A second test pins the exact trace text of a condition that fails with a code.
constexpr uint16_t EQ = 1, GT = 2, LT = 3, GE = 4, LE = 5, NE = 6, NOTFOUND = 7, EMPTY = 8, END = 3;

class Compare : public RouterTest {
protected:
    void SetUp() override {
        // Has to run first: the base assigns a fresh set, which would drop names entered before
        // it.
        RouterTest::SetUp();
        auto add = [this](BTNameRec n) { set.names.push_back(n); };
        // After the message part come type, start tag, offset, length and end tag. This one takes
        // 8 bytes from the start of the field.
        add(field("TXT1", "MSGTXT1 FIELD", 'T', "", "000000", "000008", ""));
        // Type N makes the comparison numeric. With the data 10 and the operator GT against "9",
        // NUM2 holds, while TXT1 as text does not, because '1' sorts before '9'.
        add(field("NUM2", "MSGTXT2 FIELD", 'N', "", "000000", "000010", ""));
        add(field("NETID", "MSGNETID FIELD", 'N', "", "000000", "000006", ""));
        add(field("BLOCK4", "SWIFT TEXT", 'T', "", "000000", "000010", ""));
        // With length 0 the end tag bounds the value: x<A>ab</A>y yields ab. A line end before the
        // end tag cuts it earlier.
        add(field("TAGGED", "MESSAGE BUFFER", 'T', "<A>", "000000", "000000", "</A>"));
        // The offset counts from behind the start tag: in <A>abcd it skips a, and length 2 takes
        // bc.
        add(field("TAGLEN", "MESSAGE BUFFER", 'T', "<A>", "000001", "000002", ""));
        // In <A>ab</A>cdef the end tag begins 2 bytes behind the start tag, so offset 4 starts the
        // value beyond that point and gives 415.
        add(field("TAGOFF", "MESSAGE BUFFER", 'T', "<A>", "000004", "000000", "</A>"));
        // Length 1 stops after the a of <A>abc</A>, ahead of the end tag at 3, which is an error
        // (416) and not a shortened value.
        add(field("TAGSHORT", "MESSAGE BUFFER", 'T', "<A>", "000000", "000001", "</A>"));
        // Nine bytes run across the end tag at 2. The expected MISS against "ab" shows that an
        // explicit length is not cut back to the tag.
        add(field("TAGPAST", "MESSAGE BUFFER", 'T', "<A>", "000000", "000009", "</A>"));
        // Forty bytes exceed the texts used. A line end found first still closes the value, so
        // <T>end with a line end matches, but without one the code is 405.
        add(field("TAILTAG", "MESSAGE BUFFER", 'T', "<T>", "000000", "000040", ""));
        add(field("ROUTEF", "MSGROUTE FIELD", 'T', "", "000002", "000003", ""));
        add(field("BADPART", "NO SUCH PART", 'T', "", "000000", "000003", ""));
        // The first and last characters are delimiters and not part of the value; the trace shows
        // this constant as C150[1,50].
        add(constant("C150", "\"1,50\""));
        add(constant("CDOT", "\"1.5\""));
        add(constant("CNET", "'42'"));
        add(constant("CEMPTY", "''"));
        // Present in table 3 but not as a field or constant, so it gives 403 on the left of a
        // condition, like a missing name, and 413 on the right.
        add(queue("NOTFIELD"));
    }
};

// Each row is one rule "field op value" of its own source queue: HIT when it
// holds, MISS (the default) when not, or the router code it fails with.
TEST_F(Compare, ConditionsOverTheMessageParts) {
    struct Case {
        const char* what;
        const char* field;
        uint16_t op;
        const char* value;
        const char* txt1;
        const char* txt2;
        // Signed, so that a row can hold -7; its minus sign makes the decimal text fail as a
        // number with 409.
        int16_t netw;
        const char* text;
        const char* outcome;  // "HIT", "MISS" or the router code
    } cases[] = {
        {"text AB is less than the literal ABC", "TXT1", LT, "\"ABC\"", "AB", "", 0, "", "HIT"},
        {"and not equal to it", "TXT1", EQ, "\"ABC\"", "AB", "", 0, "", "MISS"},
        {"text compare is case-sensitive", "TXT1", EQ, "\"abc\"", "ABC", "", 0, "", "MISS"},
        {"unsigned bytes: 0xE9 is greater than z", "TXT1", GT, "\"z\"", "\xE9", "", 0, "", "HIT"},
        {"double quotes inside a literal are removed", "TXT1", EQ, "\"A\"B\"C\"", "ABC", "", 0, "", "HIT"},
        {"numeric 1,5 equals the constant 1,50", "NUM2", EQ, "C150", "", "1,5", 0, "", "HIT"},
        {"numeric 10 is greater than 9", "NUM2", GT, "\"9\"", "", "10", 0, "", "HIT"},
        {"as text 10 would be less than 9", "TXT1", GT, "\"9\"", "10", "", 0, "", "MISS"},
        {"numeric data 12a", "NUM2", EQ, "C150", "", "12a", 0, "", "409"},
        {"a point in a numeric value", "NUM2", EQ, "CDOT", "", "1,5", 0, "", "410"},
        {"empty numeric data compares as 0", "NUM2", LE, "\"0\"", "", "", 0, "", "HIT"},
        {"network id as decimal text", "NETID", EQ, "CNET", "", "", 42, "", "HIT"},
        {"negative network id is no number", "NETID", LT, "\"0\"", "", "", -7, "", "409"},
        {"SWIFT text starts at the first {4:", "BLOCK4", EQ, "\"{4:\"", "", "", 0, "x{1:A}{4:\r\n:20:R{4:", "HIT"},
        {"without {4: the SWIFT text is empty", "BLOCK4", EMPTY, "", "", "", 0, "{1:A}", "HIT"},
        {"between the tags", "TAGGED", EQ, "\"ab\"", "", "", 0, "x<A>ab</A>y", "HIT"},
        {"tagged data cut at its line end", "TAGGED", EQ, "\"ab\"", "", "", 0, "<A>ab\r\ncd</A>", "HIT"},
        {"start tag absent: NOT FOUND", "TAGGED", NOTFOUND, "", "", "", 0, "no tags", "HIT"},
        {"start tag absent fails = ", "TAGGED", EQ, "\"NOT FOUND\"", "", "", 0, "no tags", "MISS"},
        {"start tag absent fails <> ", "TAGGED", NE, "\"x\"", "", "", 0, "no tags", "MISS"},
        {"end tag absent: NOT FOUND", "TAGGED", NOTFOUND, "", "", "", 0, "<A>ab", "HIT"},
        {"found data is not NOT FOUND", "TAGGED", NOTFOUND, "", "", "", 0, "<A>ab</A>", "MISS"},
        {"empty between the tags", "TAGGED", EMPTY, "", "", "", 0, "<A></A>", "HIT"},
        {"offset and length without end tag", "TAGLEN", EQ, "\"bc\"", "", "", 0, "<A>abcd", "HIT"},
        {"value starting after the end tag", "TAGOFF", EQ, "\"x\"", "", "", 0, "<A>ab</A>cdef", "415"},
        {"length ending before the end tag", "TAGSHORT", EQ, "\"a\"", "", "", 0, "<A>abc</A>", "416"},
        {"length running past the end tag", "TAGPAST", EQ, "\"ab\"", "", "", 0, "<A>ab</A>cdefgh", "MISS"},
        {"value running past the text, line end first", "TAILTAG", EQ, "\"end\"", "", "", 0, "<T>end\r\n", "HIT"},
        {"value running past the text", "TAILTAG", EQ, "\"end\"", "", "", 0, "<T>end", "405"},
        {"fixed offset inside a field", "ROUTEF", EQ, "\"cde\"", "", "", 0, "", "HIT"},
        {"constant with an empty value is not defined", "TXT1", EQ, "CEMPTY", "A", "", 0, "", "HIT"},
        {"empty literal is not defined", "TXT1", EQ, "\"\"", "A", "", 0, "", "HIT"},
        {"field name of a queue", "NOTFIELD", EQ, "\"x\"", "", "", 0, "", "403"},
        {"field name not in table 3", "NOSUCH", EQ, "\"x\"", "", "", 0, "", "403"},
        {"unknown message part", "BADPART", EQ, "\"x\"", "", "", 0, "", "408"},
        {"value neither literal nor constant", "TXT1", EQ, "103", "A", "", 0, "", "413"},
        {"value naming a queue", "TXT1", EQ, "NOTFIELD", "A", "", 0, "", "413"},
        {"operator outside 1 to 8 is not defined", "TXT1", 9, "\"B\"", "A", "", 0, "", "HIT"},
    };
    std::vector<std::string> sources;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Row 0 becomes S100, row 1 S101. The second loop finds the queue again by the same index.
        sources.push_back("S" + std::to_string(100 + i));
        const Case& c = cases[i];
        // Group 0 and the empty source are placeholders that source() overwrites with the real
        // group and queue name.
        source(sources.back().c_str(), "MISS", {rule(0, "", {{c.field, c.op, c.value, END}}, "HIT")});
    }
    load();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Message m(sources[i].c_str(), c.text);
        setText(m->txt1, sizeof m->txt1, c.txt1);
        setText(m->txt2, sizeof m->txt2, c.txt2);
        // Set for every row, though ROUTEF is the field that reads it: offset 2 and length 3 of
        // abcdefg give cde.
        setText(m->route, sizeof m->route, "abcdefg");
        m->netw = c.netw;
        Routed r = route(m);
        // Folds both kinds of answer into one string, so that a failing row can simply expect
        // "409".
        std::string outcome = r.result == ROUTER_OK ? r.targets : std::to_string(r.routerRc);
        EXPECT_EQ(outcome, c.outcome) << r.trace;
        if (r.result != ROUTER_OK) {
            EXPECT_EQ(r.result, ROUTER_ERROR);
            EXPECT_EQ(r.targets, ROUTER_ERROR_QUEUE);
            // route() presets both codes to -1, so a 0 here was written by the router.
            EXPECT_EQ(r.btRc, 0);
            // Stops before back() is called on an empty vector, which would be undefined.
            ASSERT_FALSE(r.titles.empty());
            EXPECT_EQ(r.titles.back(), "Ends ERROR");
            EXPECT_NE(r.trace.find("Router returns (" + outcome + ")\r\n"), std::string::npos) << r.trace;
        }
    }
}

TEST_F(Compare, FailingConditionIsShownInTheTrace) {
    // Connector 1 is AND, shown as " AND.." in the trace. No second condition is needed, since the
    // first already fails with a code.
    source("SRC", "MISS", {rule(0, "", {{"NUM2", EQ, "C150", 1}}, "HIT")});
    load();
    Message m("SRC");
    setText(m->txt2, sizeof m->txt2, "12a");
    Routed r = route(m);
    EXPECT_EQ(r.routerRc, ROUTER_RC_DATA_NOT_NUMERIC);
    // No "Cond." record appears: the failing line stays collected and is written together with the
    // closing message under "Ends ERROR".
    EXPECT_EQ(joined(r.titles), "Start|Ends ERROR");
    EXPECT_EQ(passedOn().back().text,
              "Error:    NUM2[12a] = C150[1,50] AND..\r\n"
              "MRN = DOMAIN0000000001: Route to <ZBRERROR>: Router returns (409)\r\n");
}

}  // namespace
