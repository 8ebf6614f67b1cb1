// The user report on a test's control database: the overview and the detail
// report compared whole with golden files (the date fixed), the rights section
// with its queues and message types, the page breaks, the output appended to
// a file or printed on the file printer, and a report too big for its buffer.
// ZIBOL_UPDATE_GOLDEN=1 rewrites the golden files from the output.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../ctltables/ctltabls/tests/btdaemon.h"
#include "../../ufmsrvr/tests/userfix.h"
#include "ctltabls/ctltabls.h"
#include "prtdevice/prtdevice.h"
#include "rdx/connection.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "useradm/details.h"
#include "useradm/report.h"
#include "useradm/userdata.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zibol::test::slurp;

// The list lines as the main window shows them, with their entries.
struct UserList {
    // The list is owned by this object alone. Pass a UserList by reference, as the fixture does:
    // an implicit copy would hold the same list pointer and both destructors would free it.
    UserList() : list(xvt_slist_create()) {}
    // Each element's data is the address of an entry that add() allocated, so the entries are
    // deleted while the list can still be walked, and the list itself goes last.
    ~UserList() {
        for (GkSListElt* e = xvt_slist_get_first(list); e; e = xvt_slist_get_next(list, e)) {
            long data = 0;
            xvt_slist_get(list, e, &data);
            delete reinterpret_cast<UserListEntry*>(data);
        }
        xvt_slist_destroy(list);
    }
    // The status is used directly as an index into texts, so it must lie in 0 to 4 and the order
    // of the names must follow the status numbers. Id and name are cut to the size of the entry's
    // fields.
    void add(const std::string& id, const std::string& name, int16_t status, bool revoked = false) {
        static const char* const texts[] = {"Approved", "Updated", "Marked for deletion", "Added", "Not defined"};
        auto* e = new UserListEntry{};
        e->status = status;
        e->revoked = revoked ? 1 : 0;
        std::snprintf(e->userId, sizeof e->userId, "%s", id.c_str());
        std::snprintf(e->userName, sizeof e->userName, "%s", name.c_str());
        char line[160];
        // An undefined user has no revoked column. His line ends with one blank after the status
        // and is 60 characters long (1+10+2+24+2+20+1), where the other form has 71. The tests
        // look for these lines unchanged in the report, so the widths matter.
        if (status == UA_STATUS_UNDEFINED)
            std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s ", e->userId, e->userName, texts[status]);
        else
            std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s  %-10.10s", e->userId, e->userName,
                          texts[status], revoked ? "revoked" : "");
        // The entry travels as a long, which needs a platform where a pointer fits into one. From
        // here on the destructor is responsible for freeing it.
        xvt_slist_add_at_elt(list, nullptr, line, reinterpret_cast<long>(e));
    }
    // The index counts from 0, while the report numbers its users from 1: line(47) is the user
    // printed as number 48.
    std::string line(int i) const { return xvt_slist_get_elt(list, i, nullptr); }
    GkSList* list;
};

// Fixture for the report tests. SetUp opens the control database and fixes the date, the helpers
// fill the tables and run a report into the file named by out, and the tests then read that file
// and the diagnostic log.
class UserReport : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        bttest::installSelfDaemon();
        cntrl.create();
        // The program's own database access can start only once the control database has been
        // created; a failure here ends SetUp.
        ASSERT_EQ(SqlStartUsingDb("QRXCNTRL"), 0);
        std::tm when{};
        // The fields of tm count years from 1900 and months from 0, so 126 and 11 give December
        // 2026. The overview prints the whole as 17 Dec 2026  09:05:30, and the golden files
        // depend on it.
        when.tm_year = 2026 - 1900;
        when.tm_mon = 11;
        when.tm_mday = 17;
        when.tm_hour = 9;
        when.tm_min = 5;
        when.tm_sec = 30;
        UaSetReportTime(&when);
        // The state of the page frame is set back before every test, so that nothing a previous
        // report left there can shift the pages compared here.
        PrintFrameReset();
        out = inst.root() + "/report.txt";
    }
    void TearDown() override {
        // The fixed time was set for the whole process, so it is taken back here and does not
        // reach tests that run later. The program's database access then ends before the control
        // database is closed.
        UaSetReportTime(nullptr);
        SqlStopUsingDb();
        cntrl.close();
    }

    // A right definition of the test's own.
    void defineRight(int32_t id, const std::string& name, int16_t kind) {
        // There is no commit here. The tests call keepUser after their definitions, and its commit
        // closes the transaction. A failed assertion leaves this helper, not the test that called
        // it.
        ASSERT_EQ(rdx::Statement(cntrl.db, "INSERT INTO QRXFKDEF (RIGHTNAME, RIGHTID, QUEUEFLAG) VALUES (?, ?, ?)")
                      .bindVarchar(1, name).bindInt32(2, id).bindInt16(3, kind).execute(),
                  0);
    }
    // The rows the user administration keeps for a user: the user row with
    // its update and approval, the LT, rights, queues and message types.
    void keepUser(const std::string& id, int16_t status, const std::string& lt, const std::vector<int32_t>& rights,
                  const std::vector<std::pair<int32_t, std::string>>& queues = {},
                  const std::vector<userfix::MsgType>& types = {}) {
        // Prepares one statement, lets the caller bind its values and runs it. The assertion
        // returns from the lambda only, so after a failed insert the remaining inserts are still
        // tried and each failure is reported with its SQL.
        auto run = [&](const std::string& sql, auto bind) {
            rdx::Statement st(cntrl.db, sql);
            bind(st);
            ASSERT_EQ(st.execute(), 0) << sql;
        };
        // The two names and dates are fixed in the text because the report prints them in its Last
        // UPDATE and Last APPROVE lines, where the tests expect exactly these. Nothing is stored
        // here about a revocation.
        run("INSERT INTO QRXUSER (USERID, LTID, STATUS, APPROVEBY, APPROVEDATE, UPDATEBY, UPDATEDATE) VALUES "
            "(?, ?, ?, 'admb', '2026-12-02', 'adma', '2026-12-01')",
            [&](rdx::Statement& st) { st.bindChar(1, id, 8).bindChar(2, lt, 12).bindInt16(3, status); });
        run("INSERT INTO QRXUSRSD (USERID, LTID, STATUS) VALUES (?, ?, ?)",
            [&](rdx::Statement& st) { st.bindChar(1, id, 8).bindChar(2, lt, 12).bindInt16(3, status); });
        for (int32_t r : rights)
            run("INSERT INTO QRXRGHSD VALUES (?, ?, ?)", [&](rdx::Statement& st) {
                // The third column is the right's group, the number divided by 100 without
                // remainder: 402 gives 4 and 9101 gives 91. The insert names no columns, so the
                // order of the values must follow the table.
                st.bindChar(1, id, 8).bindInt32(2, r).bindInt16(3, static_cast<int16_t>(r / 100));
            });
        for (const auto& [r, q] : queues)
            run("INSERT INTO QRXQURSD VALUES (?, ?, ?)",
                [&](rdx::Statement& st) { st.bindChar(1, id, 8).bindInt32(2, r).bindChar(3, q, 8); });
        for (const userfix::MsgType& t : types)
            run("INSERT INTO QRXSGTSD (USERID, APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW) VALUES (?, ?, ?, ?, ?, ?)",
                [&](rdx::Statement& st) {
                    st.bindChar(1, id, 8).bindVarchar(2, t.application).bindVarchar(3, t.category);
                    st.bindVarchar(4, t.text);
                    // A message type without a filter is stored as SQL NULL and not as an empty
                    // string; the report shows it as Filter: None.
                    if (t.filter) st.bindChar(5, *t.filter, 8);
                    else st.bindNull(5);
                    st.bindInt16(6, t.include);
                });
        // One commit for all rows of the user, so that the report meets either the complete user
        // or none of him.
        ASSERT_EQ(cntrl.db.commit(), 0);
    }

    // Runs the detail report into the file. With all set, every user of the list is reported and
    // no line is passed; otherwise the user is chosen by the text of his list line. The result is
    // 0 when the report is complete and 8 when it had to stop.
    long details(UserList& users, const PrintOptions& o, bool all, int selected = 0) {
        PrintContext ctx{};
        ctx.pageNumber = 1;
        std::snprintf(ctx.fileName, sizeof ctx.fileName, "%s", out.c_str());
        return stUtHandleSelUser(&ctx, users.list, &o, 1, all ? 1 : 0, all ? nullptr : users.line(selected).c_str());
    }
    long overview(UserList& users) {
        PrintContext ctx{};
        // Each report gets a fresh context that starts at page 1, so two runs in one test number
        // their pages alike. The last argument, 1, sends the output to the file; the printer test
        // passes 0.
        ctx.pageNumber = 1;
        std::snprintf(ctx.fileName, sizeof ctx.fileName, "%s", out.c_str());
        PrintOptions o{1, 1, 1, 1, 1};
        return stUtHandleOverView(&ctx, users.list, &o, 1);
    }

    // The output compared whole with the golden file.
    void expectGolden(const std::string& name) {
        const std::string golden = std::string(USERADM_GOLDEN_DIR) + "/" + name;
        const std::string text = slurp(out);
        // Only the exact value 1 rewrites. The temporary stream is closed at the end of its
        // statement, so the comparison below reads a complete file and passes by itself. Binary
        // mode keeps the carriage returns and form feeds as they were written.
        if (const char* update = std::getenv("ZIBOL_UPDATE_GOLDEN"); update && std::string(update) == "1")
            std::ofstream(golden, std::ios::binary) << text;
        EXPECT_EQ(text, slurp(golden)) << name;
    }
    // The log is read afresh at each call and holds everything logged so far, so a message found
    // here may come from an earlier step of the same test.
    std::string diag() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    // The third option switches the rights section on; the frames test passes 0 there and expects
    // no rights title.
    static PrintOptions all() { return PrintOptions{0, 0, 1, 1, 1}; }

    userfix::ControlDb cntrl;
    std::string out;
};

// Splits at the form feeds and drops them. Text without one is a single page, and a form feed at
// the very end gives an extra empty page, so the page counts in the tests also catch a page begun
// for nothing.
std::vector<std::string> pages(const std::string& text) {
    std::vector<std::string> p(1);
    for (char c : text) {
        if (c == '\f') p.emplace_back();
        else p.back() += c;
    }
    return p;
}

// Counts complete line ends of the form CR LF. Text after the last one is not counted, and the
// step of 2 makes a blank line count once: two line ends in a row give 2.
int lineCount(const std::string& page) {
    int n = 0;
    for (std::size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2)) ++n;
    return n;
}

TEST_F(UserReport, AnOverviewOf48UsersIsOnePageWithoutATrailingPageOfHeaders) {
    UserList users;
    // The statuses run through 1, 2, 3, 4, 0 again and again, so both line forms of the list
    // occur. The header takes 10 lines and 48 users take the rest of a page of 58.
    for (int i = 1; i <= 48; ++i) users.add("user" + std::to_string(i), "User Number " + std::to_string(i), i % 5);
    ASSERT_EQ(overview(users), 0) << diag();
    const std::string text = slurp(out);
    const std::string eq73(73, '=');
    // Position 0 means that the output begins with this header, with nothing before it. The long
    // runs of blanks place the date and the page number in their columns.
    EXPECT_EQ(text.find("\r\n" + eq73 + "\r\n\r\n User Maintenance" + std::string(25, ' ') +
                        "Date: 17 Dec 2026  09:05:30\r\n\r\n List of users which belong to ZIBOL:\r\n" +
                        std::string(61, ' ') + "Page: 1\r\n\r\n     User Id     User Name" + std::string(17, ' ') +
                        "ZIBOL Status\r\n     " + std::string(50, '=') + "\r\n"),
              0u);
    // The running number is right-aligned in three places, which gives two blanks before 1 and one
    // before 48, and the list line follows it unchanged.
    EXPECT_NE(text.find("  1." + users.line(0) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(" 48." + users.line(47) + "\r\n"), std::string::npos);
    // A page that is exactly full must not open another one. With the check of the last two bytes
    // this excludes a form feed anywhere, the end included.
    EXPECT_EQ(text.find('\f'), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    expectGolden("overview-48.txt");
    EXPECT_NE(diag().find("QRX0333I"), std::string::npos);
}

TEST_F(UserReport, The49thUserOfAnOverviewIsTheFirstOfPage2) {
    UserList users;
    for (int i = 1; i <= 49; ++i) users.add("user" + std::to_string(i), "User Number " + std::to_string(i), 0);
    ASSERT_EQ(overview(users), 0) << diag();
    const std::vector<std::string> p = pages(slurp(out));
    ASSERT_EQ(p.size(), 2u);
    // The second page is compared whole. Its header is shorter, with (cont.) and without the date
    // line, and user 49 is followed by nothing more.
    EXPECT_EQ(p[1], "\r\n\r\n List of users (cont.):\r\n" + std::string(61, ' ') +
                        "Page: 2\r\n\r\n     User Id     User Name" + std::string(17, ' ') + "ZIBOL Status\r\n     " +
                        std::string(50, '=') + "\r\n 49." + users.line(48) + "\r\n");
    expectGolden("overview-49.txt");
}

TEST_F(UserReport, PrintingToAFileTwiceAppendsTheSecondReport) {
    UserList users;
    users.add("adma", "Admin A", 0);
    ASSERT_EQ(overview(users), 0);
    const std::string first = slurp(out);
    ASSERT_EQ(overview(users), 0);
    // The two halves can be equal because the time is fixed and overview() starts a new context at
    // page 1 for each run.
    EXPECT_EQ(slurp(out), first + first);
}

TEST_F(UserReport, DetailsOfTwoUsersStartTheSecondOnAFormFeedWithItsOwnPageNumbers) {
    defineRight(401, "Messages - Create", UA_KIND_PLAIN);
    defineRight(402, "Messages - Queue access", UA_KIND_QUEUES);
    // The user is given this right like the others, and it is of the same kind as 601, so the
    // check further down shows that the report itself leaves it out.
    defineRight(600, "Group heading", UA_KIND_PLAIN);
    defineRight(601, "Users - Force logoff", UA_KIND_PLAIN);
    keepUser("clerk", 0, "BANKDEFFAXXX", {401, 402, 600, 601}, {{402, "USERIN"}, {402, "USEROUT"}});
    keepUser("oper1", 1, "BANKDEFF", {601});
    UserList users;
    // The word revoked in the report can come only from this list entry, since keepUser stores no
    // such mark in the database.
    users.add("clerk", "Clerk Name", 0, true);
    users.add("oper1", "Operator One", 1);
    ASSERT_EQ(details(users, all(), true), 0) << diag();
    const std::string text = slurp(out);
    const std::vector<std::string> p = pages(text);
    ASSERT_EQ(p.size(), 2u);
    const std::string title = "Approved Access Rights, Appropriate Queues and Message Types";
    // Both users must show page 1: the numbering starts again with each user, although the two
    // reports stand in one file.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(p[i].find(" User Rights and Details for " + std::string(i ? "Operator One" : "Clerk Name") + "\r\n"),
                  std::string::npos);
        EXPECT_NE(p[i].find(" Page 1  \r\n"), std::string::npos) << p[i];
        const std::string underline(title.size(), '=');
        // The title is 60 characters long and padded to 66, so 6 blanks follow it before the line
        // end, while the underline has the bare 60.
        EXPECT_NE(p[i].find(" " + title + std::string(66 - title.size(), ' ') + "\r\n " + underline),
                  std::string::npos);
    }
    // The LT is right-aligned in 12 places. BANKDEFFAXXX fills them, and BANKDEFF gets 4 more
    // blanks before it.
    EXPECT_NE(p[0].find(" Userid:    clerk" + std::string(23, ' ') + " SWIFT LT: BANKDEFFAXXX\r\n"), std::string::npos);
    EXPECT_NE(p[1].find(" Userid:    oper1" + std::string(23, ' ') + " SWIFT LT:     BANKDEFF\r\n"), std::string::npos);
    EXPECT_NE(p[0].find(" Status of user: Approved revoked\r\n\r\n Last UPDATE  by: adma     2026-12-01\r\n"
                        " Last APPROVE by: admb     2026-12-02  " + std::string(23, ' ') + " Page 1  \r\n"),
              std::string::npos);
    EXPECT_NE(p[1].find(" Status of user: Updated \r\n"), std::string::npos);
    // The group heading is no right of its own.
    EXPECT_EQ(text.find("Group heading"), std::string::npos);
    // The queues stand in columns of 11 after an indent of 4, so USERIN is followed by 5 blanks
    // and USEROUT by 4. The underline is as long as the right's name.
    EXPECT_NE(p[0].find(" Messages - Queue access\r\n =======================\r\n    USERIN     USEROUT    \r\n\r\n"),
              std::string::npos);
    expectGolden("details-two.txt");
    EXPECT_NE(diag().find("QRX0331I"), std::string::npos) << diag();
}

TEST_F(UserReport, WithoutRightsOnlyTheFramesPrintAndAnUndefinedUserGetsNoRights) {
    defineRight(601, "Users - Force logoff", UA_KIND_PLAIN);
    keepUser("oper1", 0, "BANKDEFF", {601});
    UserList users;
    users.add("oper1", "Operator One", 0);
    // This user exists in the list only and has no row in the database, as a group member nobody
    // has saved yet.
    users.add("newbie", "New Member", UA_STATUS_UNDEFINED);
    ASSERT_EQ(details(users, PrintOptions{0, 0, 0, 1, 1}, true), 0) << diag();
    std::string text = slurp(out);
    EXPECT_EQ(text.find("Approved Access Rights"), std::string::npos);
    EXPECT_EQ(text.find("Force logoff"), std::string::npos);
    expectGolden("details-frames.txt");
    // With rights, the undefined user still gets only his frame and the title.
    std::filesystem::remove(out);
    // Reports append to their file, so the first one was removed; the frame state is set back too,
    // to let the second report begin like a first.
    PrintFrameReset();
    ASSERT_EQ(details(users, all(), false, 1), 0) << diag();
    text = slurp(out);
    EXPECT_NE(text.find(" Status of user: Not defined \r\n"), std::string::npos);
    // The last 65 characters are one blank, the 60 signs of the title's underline and two line
    // ends. The report therefore stops right after the title, with no right listed.
    EXPECT_EQ(text.substr(text.size() - 65), " " + std::string(60, '=') + "\r\n\r\n");
    EXPECT_NE(diag().find("QRX0328I"), std::string::npos);
}

TEST_F(UserReport, TheRightsSectionWithQueuesMessageTypesFiltersAndPageBreaks) {
    // 38 plain rights fill the page to line 54; a right with queues then
    // ends at line 58, so the next right would be line 59 and starts page 2.
    std::vector<int32_t> rights;
    for (int i = 1; i <= 38; ++i) {
        defineRight(9000 + i, "Plain right " + std::to_string(i), UA_KIND_PLAIN);
        rights.push_back(9000 + i);
    }
    defineRight(9100 + 1, "Queues of two", UA_KIND_QUEUES);
    defineRight(9100 + 2, "Seven queues", UA_KIND_QUEUES);
    defineRight(9100 + 3, "Messages by type", UA_KIND_MSGTYPES);
    // The rights are given in rising order. The one with two queues takes 4 lines (name,
    // underline, queues, blank) and ends page 1; the one with seven needs a second queue line and
    // so takes 5.
    for (int32_t r : {9101, 9102, 9103}) rights.push_back(r);
    std::vector<std::pair<int32_t, std::string>> queues{{9101, "QA"}, {9101, "QB"}};
    for (const char* q : {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7"}) queues.push_back({9102, q});
    queues.push_back({9103, "SWIFTOUT"});
    keepUser("clerk", 0, "BANKDEFFAXXX", rights, queues,
             {{"SWIFT", "1", "103 199 "}, {"SWIFT", "2", "20?", std::string("20?"), 1}});
    UserList users;
    users.add("clerk", "Clerk Name", 0);
    ASSERT_EQ(details(users, all(), false), 0) << diag();
    const std::string text = slurp(out);
    const std::vector<std::string> p = pages(text);
    ASSERT_EQ(p.size(), 2u);
    // 58 lines are a full page, the same limit that the overview of 48 users reaches.
    EXPECT_EQ(lineCount(p[0]), 58);
    EXPECT_NE(p[0].find(" Queues of two\r\n =============\r\n    QA         QB         \r\n\r\n"), std::string::npos);
    EXPECT_EQ(p[0].substr(p[0].size() - 4), "\r\n\r\n");
    // Here the number goes on to 2, because the page continues the same user; the second user of a
    // report begins at 1 again.
    EXPECT_NE(p[1].find(" Page 2  \r\n\r\n" + std::string(73, '=') + "\r\n\r\n"), std::string::npos);
    // The moved right is the first line of page 2 after its frame.
    EXPECT_NE(p[1].find("Message Types      \r\n " + std::string(60, '=') + "\r\n\r\n Seven queues\r\n ============\r\n"
                        "    Q1         Q2         Q3         Q4         Q5         Q6         \r\n"
                        "    Q7         \r\n\r\n"),
              std::string::npos)
        << p[1];
    // The types 103 and 199 are printed as they were stored, while the pattern 20? is resolved
    // into the types that match it, 200 to 205 without 201. The category numbers 1 and 2 appear as
    // their titles.
    EXPECT_NE(p[1].find("    SWIFT FIN\r\n    ---------\r\n      Customer Payments and Cheques\r\n"
                        "        Include new Message Types: No    Filter: None\r\n"
                        "        103        199        \r\n\r\n"
                        "      Financial Institution Transfers\r\n"
                        "        Include new Message Types: Yes   Filter: 20?\r\n"
                        "        200        202        203        204        205        \r\n\r\n"),
              std::string::npos)
        << p[1];
    expectGolden("details-rights.txt");
}

TEST_F(UserReport, AUserWhoseRightsDoNotFitTheBufferStopsWithMessage326) {
    // 150 rights of 60 queues each need more than the 100000 bytes of one user's report.
    std::vector<int32_t> rights;
    std::vector<std::pair<int32_t, std::string>> queues;
    for (int r = 1; r <= 150; ++r) {
        defineRight(5000 + r, "A right with sixty queues number " + std::to_string(r), UA_KIND_QUEUES);
        rights.push_back(5000 + r);
        // Sixty queues at six to a line are 10 lines of 72 bytes with indent and line end, or 720
        // bytes for a right. For 150 rights that is 108000 bytes before any name is counted, which
        // is over the limit.
        for (int q = 1; q <= 60; ++q) queues.push_back({5000 + r, "QUEUE" + std::to_string(q)});
    }
    keepUser("many", 0, "BANKDEFFAXXX", rights, queues);
    UserList users;
    users.add("many", "Many Rights", 0);
    EXPECT_EQ(details(users, all(), false), 8);
    const std::string log = diag();
    EXPECT_NE(log.find("QRX0326E"), std::string::npos) << log;
    EXPECT_EQ(log.find("QRX0328I"), std::string::npos);
    // What fitted was written; not one byte more than the buffer holds.
    const std::string text = slurp(out);
    // The lower bound shows that the report was written nearly up to the limit and not dropped.
    // The search for a zero byte shows that only text went out, not the unused rest of the buffer.
    EXPECT_GT(text.size(), 90000u);
    EXPECT_LT(text.size(), 100000u);
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST_F(UserReport, APrintGoesToTheDefinedPrinterAndFailsWithMessage211WithoutOne) {
    RCODES rc{};
    const std::string sample = std::string(std::getenv("QRX_PATH")) + "/samples/smi/";
    // The sample tables supply a system data row. The test reads it, changes nothing but its print
    // queue and writes it back, so the other values stay valid.
    ASSERT_EQ(BTLoadSMIFile(sample.c_str(), &rc), 0);
    BTSysData sys{};
    ASSERT_EQ(BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc), 0);
    const std::string printers = inst.root() + "/printers";
    fs::create_directories(printers + "/lp1");
    auto spooler = QRXMakeFilePrintSpooler(printers.c_str());
    // The program gets only the plain pointer; the spooler belongs to this test. The pointer must
    // be taken back before the variable goes out of scope, which happens after the second print.
    QRXSetPrintSpooler(spooler.get());
    UserList users;
    users.add("adma", "Admin A", 0);
    PrintContext ctx{};
    ctx.pageNumber = 1;
    PrintOptions o{1, 1, 1, 1, 1};

    // An empty print queue name means that no printer is defined. The report then returns 8 and
    // logs both 211 and 324.
    std::memset(sys.printQueue, 0, sizeof sys.printQueue);
    ASSERT_EQ(BTWrite(TID_SYSDATA, &sys, &rc), 0);
    EXPECT_EQ(stUtHandleOverView(&ctx, users.list, &o, 0), 8);
    EXPECT_NE(diag().find("QRX0211E"), std::string::npos);
    EXPECT_NE(diag().find("QRX0324E"), std::string::npos);

    // The name matches the directory made above, which is where the file spooler puts this
    // printer's documents.
    std::snprintf(sys.printQueue, sizeof sys.printQueue, "lp1");
    ASSERT_EQ(BTWrite(TID_SYSDATA, &sys, &rc), 0);
    // The first attempt has used this context, so the second starts from an empty one at page 1.
    ctx = PrintContext{};
    ctx.pageNumber = 1;
    EXPECT_EQ(stUtHandleOverView(&ctx, users.list, &o, 0), 0) << diag();
    QRXSetPrintSpooler(nullptr);
    EXPECT_NE(diag().find("QRX0334I"), std::string::npos);
    std::vector<std::string> documents;
    for (const auto& e : fs::directory_iterator(printers + "/lp1")) documents.push_back(e.path().filename());
    // Comparing the whole list also shows that the failed first attempt left no document behind:
    // there is one file, and it has number 1.
    ASSERT_EQ(documents, std::vector<std::string>{"000001.pdf"});
    // Everything above has been checked by now. Without the tool only the look at the text inside
    // the PDF is left out, and the test is reported as skipped.
    if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "pdftotext (package poppler-utils) is not installed";
    // The last argument, a single dash, makes pdftotext write to its standard output, where the
    // child object collects it; -layout keeps the columns of the page.
    zibol::test::Child tool("/usr/bin/pdftotext", {"-layout", printers + "/lp1/000001.pdf", "-"});
    int status = 0;
    EXPECT_TRUE(tool.wait(60s, &status));
    EXPECT_NE(tool.output().find("List of users which belong to ZIBOL:"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("adma"), std::string::npos);
}

}  // namespace
