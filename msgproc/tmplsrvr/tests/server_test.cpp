// The template server under the daemon: the list it loads at the start, the
// four requests and what they leave in the area, the request that ends it,
// and its failures at the start.
#include "tpttest.h"

namespace {

using namespace std::chrono_literals;
using tpttest::sample;
using tpttest::Template;

// The tests share one instance (see TemplateServerTest).
class TemplateServer : public tpttest::TemplateServerTest {
protected:
    static void SetUpTestSuite() { shareGround(); }
};

TEST_F(TemplateServer, StartLoadsTheListSortedByIdentifier) {
    // Stored out of order; blanks at the end of an identifier are not part of it.
    startServer({sample("GAMMA"), sample("ALPHA"), sample("BETA  "), sample("Alpha")});
    const TptSharedArea* h = header();
    EXPECT_EQ(h->area_size, 4194304);
    EXPECT_EQ(h->entry_offset, 36);
    EXPECT_EQ(h->entries_end, 36 + 192 * 4);
    EXPECT_EQ(h->text_low, 4194303);
    EXPECT_EQ(h->entry_count, 4);
    EXPECT_EQ(h->list_change, 1);
    EXPECT_EQ(h->list_invalid, 0);
    // Byte order: upper-case letters before lower-case ones.
    const char* const order[] = {"ALPHA", "Alpha", "BETA", "GAMMA"};
    for (int i = 0; i < 4; ++i) {
        const TptEntry* e = reinterpret_cast<const TptEntry*>(area + 1296 + 192 * i);
        EXPECT_STREQ(e->template_id, order[i]);
        EXPECT_EQ(std::string(e->description).rfind("Description of " + std::string(order[i]), 0), 0u);
        EXPECT_STREQ(e->template_lt, "BANKDEFFXXXX");
        EXPECT_STREQ(e->application, "FIN");
        EXPECT_STREQ(e->category, "CAT1");
        EXPECT_STREQ(e->message_type, "103");
        EXPECT_STREQ(e->owner_user, "OWNER1");
        EXPECT_STREQ(e->owner_stamp, "2026-12-01");
        EXPECT_EQ(e->loaded, 0);
        EXPECT_EQ(e->missing, 0);
        EXPECT_EQ(e->change_count, 0);
    }
    walkArea();
}

TEST_F(TemplateServer, EmptyTableGivesAnEmptyListAndTheServerServes) {
    startServer({});
    EXPECT_EQ(header()->entry_count, 0);
    EXPECT_EQ(header()->entries_end, 36);
    EXPECT_EQ(header()->list_change, 1);
    EXPECT_TRUE(waitDiag("There are no templates in database.")) << diag();
    const int at = load("NONE");
    ASSERT_EQ(at, 0);
    EXPECT_EQ(entry(0)->missing, 1);
    EXPECT_EQ(entry(0)->loaded, 0);
}

TEST_F(TemplateServer, LoadingTemplatesAndInvalidatingThem) {
    startServer({sample("A"), sample("B", "{4:\r\n:20:REF-B\r\n-}"), sample("C", "data of C", std::nullopt)});

    // A template that is not in the database is added at the end, missing.
    int at = load("ZZ");
    ASSERT_EQ(at, 3);
    EXPECT_EQ(entry(at)->missing, 1);
    EXPECT_EQ(entry(at)->loaded, 0);
    EXPECT_EQ(header()->entries_end, 36 + 192 * 4);

    // An existing one is loaded: data and second text below text_low.
    int32_t low = header()->text_low;
    at = load("B");
    ASSERT_EQ(at, 1);
    const TptEntry* b = entry(at);
    EXPECT_EQ(b->loaded, 1);
    EXPECT_EQ(b->missing, 0);
    EXPECT_EQ(b->change_count, 1);
    EXPECT_EQ(textAt(b->data_offset), "{4:\r\n:20:REF-B\r\n-}");
    EXPECT_EQ(textAt(b->text_offset), "t");
    EXPECT_EQ(header()->text_low, low - (18 + 1 + 2));
    EXPECT_EQ(b->text_offset, low - 2);
    EXPECT_EQ(b->data_offset, header()->text_low);

    // A null second text is read as an empty one.
    low = header()->text_low;
    at = load("C");
    EXPECT_EQ(textAt(entry(at)->data_offset), "data of C");
    EXPECT_EQ(textAt(entry(at)->text_offset), "");
    EXPECT_EQ(header()->text_low, low - (9 + 0 + 2));
    walkArea();

    // A template added to the database after the reload is appended behind
    // the sorted entries when it is loaded; requests 3 and 4 find it there.
    addTemplate(sample("AAA", "data of AAA"));
    at = load("AAA");
    ASSERT_EQ(at, 4);
    EXPECT_EQ(entry(at)->loaded, 1);
    int32_t before = entry(at)->change_count;
    send(TPT_REQ_INV_TEMPLATE, "TESTER", "AAA");
    ASSERT_TRUE(zibol::test::waitUntil([&] { return entry(at)->change_count != before; }, 20s));
    EXPECT_EQ(entry(at)->loaded, 0);
    walkArea();

    // Request 4 marks the list invalid and moves list_change without the
    // modulo; an entry named with it is invalidated as well.
    ASSERT_EQ(load("AAA"), 4);
    header()->list_change = 127;
    before = entry(at)->change_count;
    send(TPT_REQ_INV_LIST, "TESTER", "AAA");
    ASSERT_TRUE(waitList(127));
    EXPECT_EQ(header()->list_change, 128);
    EXPECT_EQ(header()->list_invalid, 1);
    EXPECT_EQ(entry(at)->change_count, before + 1);
    EXPECT_EQ(entry(at)->loaded, 0);
}

TEST_F(TemplateServer, ReloadKeepsTheTextsOfTemplatesThatStay) {
    startServer({sample("A"), sample("B"), sample("C")});
    ASSERT_EQ(load("B"), 1);
    const TptEntry kept = *entry(1);
    header()->list_change = 127;
    deleteTemplate("A");
    addTemplate(sample("D"));
    send(TPT_REQ_GET_LIST, "TESTER", "");
    ASSERT_TRUE(waitList(127));
    EXPECT_EQ(header()->list_change, 0);  // modulo 128
    EXPECT_EQ(header()->list_invalid, 0);
    ASSERT_EQ(header()->entry_count, 3);
    EXPECT_EQ(find("A"), -1);
    ASSERT_EQ(find("B"), 0);
    EXPECT_STREQ(entry(1)->template_id, "C");
    EXPECT_STREQ(entry(2)->template_id, "D");
    const TptEntry* b = entry(0);
    EXPECT_EQ(b->data_offset, kept.data_offset);
    EXPECT_EQ(b->text_offset, kept.text_offset);
    EXPECT_EQ(b->loaded, 1);
    EXPECT_EQ(b->change_count, (kept.change_count + 1) % 128);
    EXPECT_EQ(entry(1)->change_count, 1);  // C stays: moved on
    EXPECT_EQ(entry(2)->change_count, 0);  // D is new
    walkArea();
}

TEST_F(TemplateServer, UnterminatedRequestFieldsAreReadWithBounds) {
    startServer({sample("ABCDEFGH")});
    TptRequest r;
    std::memset(&r, 'X', sizeof r);
    r.request_id = TPT_REQ_GET_TEMPLATE;
    std::memcpy(r.template_id, "ABCDEFGHIJK", 11);  // no terminator in either field
    const int32_t before = entry(0)->change_count;
    sendRaw(r);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return entry(0)->change_count != before; }, 20s)) << diag();
    EXPECT_EQ(entry(0)->loaded, 1);
    EXPECT_EQ(header()->entry_count, 1);
    EXPECT_TRUE(serverRunning());
}

TEST_F(TemplateServer, UnknownRequestIdEndsTheServer) {
    startServer({sample("A")});
    send(6, "TESTER", "");
    EXPECT_TRUE(waitDiag("Unknown Template Request Identifier received: 6.")) << diag();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return !serverRunning(); }, 20s));
}

// Large templates beyond the size of the area: after every request the walk
// finds no overlap; compaction gives the space of old texts back, and a
// template larger than the area stays not loaded.
TEST_F(TemplateServer, TextsNeverOverlapTheTableOrEachOther) {
    std::vector<Template> big;
    for (int i = 0; i < 12; ++i) {
        const std::string id = "BIG" + std::to_string(i);
        big.push_back(sample(id, std::string(28000, static_cast<char>('a' + i)), std::string(1400, 'T')));
    }
    startServer(big);
    // About 142 loads fill the area; every load of a loaded template takes new space.
    for (int round = 0; round < 200; ++round) {
        // After the reload below only BIG0 to BIG5 and NEW0 to NEW5 are left.
        const int n = round <= 150 ? round % 12 : round % 6;
        const bool fresh = round > 150 && round % 2 == 1;
        const std::string id = (fresh ? "NEW" : "BIG") + std::to_string(n);
        const int at = load(id);
        ASSERT_GE(at, 0);
        ASSERT_EQ(entry(at)->loaded, 1) << round << diag();
        ASSERT_EQ(textAt(entry(at)->data_offset), std::string(28000, fresh ? 'n' : static_cast<char>('a' + n)));
        ASSERT_NO_FATAL_FAILURE(walkArea()) << round;
        if (round == 150) {
            // Dropped templates free their texts at the next compaction.
            for (int i = 6; i < 12; ++i) deleteTemplate("BIG" + std::to_string(i));
            for (int i = 0; i < 6; ++i) addTemplate(sample("NEW" + std::to_string(i), std::string(28000, 'n')));
            const int32_t before = header()->list_change;
            send(TPT_REQ_GET_LIST, "TESTER", "");
            ASSERT_TRUE(waitList(before));
            ASSERT_NO_FATAL_FAILURE(walkArea());
        }
    }
    EXPECT_NE(trace().find("Entry Function: <ReorgShMem>."), std::string::npos);

    // Larger than the whole area: not loaded, logged, and the server goes on.
    addTemplate(sample("HUGE", std::string(TPT_AREA_SIZE, 'h')));
    int at = load("HUGE");
    ASSERT_GE(at, 0);
    EXPECT_EQ(entry(at)->loaded, 0);
    EXPECT_EQ(entry(at)->missing, 0);
    EXPECT_TRUE(waitDiag("User: <TESTER>. Not enough memory available to return template.")) << diag();
    walkArea();
    at = load("BIG0");
    EXPECT_EQ(entry(at)->loaded, 1);
    walkArea();
}

// The server started by hand, as a process of the instance that the daemon
// does not start: an instance of its own for each test (without a daemon,
// without a control database).
class TemplateServerStart : public tpttest::TemplateServerTest {};

TEST_F(TemplateServerStart, WithoutDaemonItPrintsTheReasonAndEndsWith255) {
    zibol::test::Child server(program("tmplsrvr"), {});
    int status = 0;
    ASSERT_TRUE(server.wait(20s, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string out = server.output();
    EXPECT_EQ(out.front(), ' ');
    EXPECT_NE(out.find(" 900 \n"), std::string::npos) << out;
}

TEST_F(TemplateServerStart, WithoutControlDatabaseItSignsOffAndFails) {
    startInstance(false);
    zibol::test::Child server(program("tmplsrvr"), {});
    int status = 0;
    ASSERT_TRUE(server.wait(30s, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_NE(diag().find("SQL error when connecting to control database."), std::string::npos) << diag();
    EXPECT_FALSE(serverRunning());
}

}  // namespace
