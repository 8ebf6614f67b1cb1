// bkemaint in a running instance (daemon, the stand-in UFM process with the
// test's rights and logical terminal, the control database with key records
// written by the keyed record store): the start and its refusals, the list of
// the user's bank, the menus by right and by selection, the refresh that keeps
// the selection, and the end. One instance serves the suite.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "keyrec_testing.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

// The headings stand over the columns that line() builds, so widths changed in one must be changed
// in the other.
const char kHead1[] = "Own          -- Correspondent -------      AP/     Suspend   Record      Record";
const char kHead2[] = "Destination  Destination  KMA          A/S SP  DP    date   start date  end date";
// Ends a script: closes the main window and waits for the process to finish. Scripts in which the
// program ends by itself use just "expect end".
const char kCloseAndEnd[] = "close 101\nexpect end\n";

// Builds the list line the program should show. The precision cuts and the width pads each column,
// so an empty argument still takes its full space. The KMA column is the correspondent with "XXX"
// added, as the records are written: "CORRDEFF" gives "CORRDEFFXXX".
std::string line(const char* own, const char* cor, const char* as, const char* spap, const char* dp, const char* susp,
                 const char* start, const char* end) {
    char text[160];
    // The return value is the length so far, 8 + 5 + 8 + 4 + 11 = 36, where the second call goes
    // on. The address setting inserts its name column at this same offset.
    int at = std::snprintf(text, sizeof text, "%-8.8s     %-8.8s    %-11.11s", own, cor, (std::string(cor) + "XXX").c_str());
    std::snprintf(text + at, sizeof text - at, "   %-2.2s %-3.3s %-2.2s %-10.10s %-10.10s %-10.10s", as, spap, dp, susp,
                  start, end);
    return text;
}

// The base class drives the shared instance, and this class adds the data. Before each test the
// key table is emptied and three relationships are written, so a test may change or delete them
// freely. A changed user management process is put back by TearDown.
class Bkemaint : public zovtest::ZovRunning<Bkemaint> {
public:
    static constexpr const char* kProgram = "bkemaint";

protected:
    static void SetUpTestSuite() {
        startSuite({"bkemaint"}, {"hold=1401", "lt=BANKBEBBAXXX"}, zovtest::zovSendQueue);
        // Without a started instance there is no database to fill, so the recorded failure or skip
        // is left to speak for itself.
        if (!failure.empty() || !skip.empty()) return;
        // What a start of a key exchange of the own bank needs: its
        // destination row and a card reader with its certificate.
        if (init_use_sql() != 0) return fail("init_use_sql");
        dest_tab1_s dest{};
        gen_default_dest("BANKBEBBAXXX", &dest);
        rdr_tab1_s r{};
        // The row's character columns have fixed widths and take no terminator, so exact byte
        // counts are copied: "READERA " is padded to eight. The certificate area is filled with
        // blanks first, and then its two parts are laid over it at offsets 0 and 320.
        std::memcpy(r.rdr_name, "READERA ", 8);
        std::memcpy(r.rdr_type, "SCR", 3);
        r.com_port = 1;
        r.line_speed = 9600;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        std::memcpy(r.rdr_cv_data, "BANKBEBB691231XXXXXX", 20);
        std::memcpy(r.rdr_cv_data + 320, "ABC", 3);
        // Removes a row with the same key first, since the insert fails on a duplicate. This
        // function can run more than once in a process, because FreshInstance calls it again.
        delete_rdr(&r);
        if (insert_rdr(&r) != 0) fail("insert_rdr");
        term_use_sql();
    }
    void SetUp() override {
        ZovRunning::SetUp();
        // A failed assertion in the base SetUp returns from that function alone, so it has to be
        // asked for here before the database is touched.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
        // Two relationships belong to the user's bank and the third to another. A user bound to
        // BANKBEBB therefore sees two lines, and one with right 1403 sees three. The second is
        // suspended and waits for deletion, which gives the columns r2 expects.
        keyRecord("BANKBEBB", "CORRDEFF", nullptr);
        keyRecord("BANKBEBB", "CORRFRPP", "20240110");
        keyRecord("OTHRUS33", "CORRDEFF", nullptr);
        // Remembers how much the request log already holds; ufmRequests cuts that part off, so a
        // test sees what came after its own start.
        ufmFrom = ZovRunning::ufmRequests().size();
    }
    // The stand-in UFM process starts anew with the suite's answers only
    // after a test gave it others.
    void TearDown() override {
        if (ufmChanged) startUfm({"hold=1401", "lt=BANKBEBBAXXX"});
        // startUfm raises the flag itself, even when it puts the usual answers back, so the flag
        // is lowered after the call and not before.
        ufmChanged = false;
    }
    static void startUfm(const std::vector<std::string>& args) {
        ZovRunning::startUfm(args);
        ufmChanged = true;
        // The offset of the previous process does not fit the new one, so everything the new
        // process answers counts.
        ufmFrom = 0;
    }
    // The requests the stand-in UFM process answered since the test began.
    static std::string ufmRequests() {
        const std::string all = ZovRunning::ufmRequests();
        // substr throws when the position lies behind the end, so the offset is limited to the
        // length of the log.
        return all.substr(std::min(ufmFrom, all.size()));
    }
    static inline bool ufmChanged = false;
    static inline size_t ufmFrom = 0;
    // A key record of the pair; with suspendDate suspended (approved) and
    // awaiting its deletion, without start date.
    static void keyRecord(const char* own, const char* cor, const char* suspendDate) {
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        std::snprintf(r.kma_usr, sizeof r.kma_usr, "%sXXX", own);
        std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
        if (suspendDate) {
            // Two bytes are copied each time: the letter and its terminator. Together the flags
            // give "S", "AP" and "DP" in the list line, and the eight blanks below give an empty
            // start date column.
            std::memcpy(r.susp_approved, "S", 2);
            std::memcpy(r.suspended, "N", 2);
            std::memcpy(r.deleted, "D", 2);
            std::strcpy(r.susp_date_2, suspendDate);
            std::strcpy(r.start_date_val, "        ");
        }
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        // Checked with EXPECT, not ASSERT, so that a failed insert still reaches the close below.
        // The same pattern is used by the other record writers of this file.
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << vsqlerr;
        dbm_close(1);
    }
    // The probe of the list functions on the program's frame and its list.
    static guitest::GuiRun runProbe(const std::string& name, const std::string& script,
                                    std::vector<std::string> more = {}) {
        // Starts the probe in place of the program, on the same instance and records. Entries of
        // more are added to its environment, which is how a test sets the BKEPROBE_ variables. A
        // run gets 120 seconds.
        guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("bkemaintprobe"), {}, inst->root(), name,
                                                  script, env(std::move(more)));
        return guitest::finishGui(p, 120s);
    }
    // A relationship of the own bank for a start: with approved, an approved
    // pre-agreement of the type, key generation and exclusion; else one that
    // waits for its approval.
    static void startRecord(const char* cor, char type, char generation, int16_t exclusion, bool approved = true) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKBEBB");
        std::strcpy(r.cor_dest, cor);
        std::strcpy(r.kma_usr, "BANKBEBBXXX");
        std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
        std::strcpy(r.upd_user, "OTHER");
        const int16_t months = 6, gen = generation;
        // The same block layout exists twice in the record, for the approved and for the new
        // pre-agreement. The pointer selects one, and the other stays zero, which marks it as
        // absent.
        unsigned char* block = approved ? r.val_pr : r.new_pr;
        block[0] = static_cast<unsigned char>(type);
        // Packed layout: type at 0, months at 1 and 2, the date's six digits at 3 to 8, the time
        // at 10 to 13. Byte 9 stays 0 and ends the date. Multi-byte values go in by memcpy because
        // their offsets are not aligned.
        std::memcpy(block + 1, &months, 2);
        std::memcpy(block + 3, "200101", 6);
        std::memcpy(block + 10, "1230", 4);
        // The key generation is stored as a two-byte number holding the character code, so '1'
        // becomes 49 and not 1.
        std::memcpy(approved ? r.tech_val : r.tech_new, &gen, 2);
        std::memcpy(approved ? r.exclusion_val : r.exclusion_new, &exclusion, 2);
        // The state is a set of bits: 2 for an approved pre-agreement, 1 for one that waits.
        // printRecord combines them to 3 when a record has both.
        r.preag_state = approved ? 2 : 1;
        std::strcpy(r.start_date_val, "20240301");
        std::strcpy(r.end_date_val, "20990301");
        std::memcpy(r.deleted, "N", 2);
        // The flags need their resting values, "N" or "0" for suspended. A record left at zero
        // bytes would differ from what the program writes for a new relationship, "NN0N" over the
        // four flags.
        std::memcpy(r.del_approved, "N", 2);
        std::memcpy(r.suspended, "0", 2);
        std::memcpy(r.susp_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << vsqlerr;
        dbm_close(1);
    }
    // A relationship whose new pre-agreement (state) was last changed by
    // user, with the distribute flag and, with keys, a key in two slots.
    static void approvalRecord(const char* own, const char* cor, int16_t state, const char* user, bool keys) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        std::snprintf(r.kma_usr, sizeof r.kma_usr, "%sXXX", own);
        std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
        std::snprintf(r.kma_usr_ext, sizeof r.kma_usr_ext, "%sYYY", own);
        std::snprintf(r.kma_cor_ext, sizeof r.kma_cor_ext, "%sYYY", cor);
        std::strcpy(reinterpret_cast<char*>(r.kma_addr_new), "NEW ADDRESS");
        std::strcpy(r.upd_user, "TPZBKE");
        // user_ids[0] names who last changed the pre-agreement. The approval compares it with the
        // signed-on user, "operator" in these tests, so "operator" here makes the record one's own
        // change and "OTHER" makes it approvable.
        std::strcpy(r.user_ids[0], user);
        const int16_t months = 6, one = 1, two = 2, gen = '1';
        r.new_pr[0] = '0';
        std::memcpy(r.new_pr + 1, &months, 2);
        std::memcpy(r.new_pr + 3, "240101", 6);
        std::memcpy(r.new_pr + 10, "1230", 4);
        std::memcpy(r.tech_new, &gen, 2);
        // Asks for distribution in each record this function writes. Whether a report is really
        // sent then depends on the keys argument, since there has to be a key to report.
        std::memcpy(r.distribute_new, &one, 2);
        // For the exclusion field 2 stands for no exclusion. The value 1 makes Start BKE list the
        // relationship as "Relationship is Exclusion".
        std::memcpy(r.exclusion_new, &two, 2);
        std::strcpy(r.start_date_new, "20250101");
        std::strcpy(r.end_date_new, "20260101");
        r.preag_state = state;
        if (keys) {
            // The two slots get different key patterns and dates, so they stay two separate keys.
            // The dates come back in the key ids of the discontinuation log, "B1240301" and
            // "B1240302".
            keyrectest::setSlot(&r.snd_keys[0], 0xA5, "240301", "250301", 0);
            keyrectest::setSlot(&r.rcv_keys[0], 0x5A, "240302", "250302", 0);
        }
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        std::memcpy(r.suspended, "0", 2);
        std::memcpy(r.susp_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << vsqlerr;
        dbm_close(1);
    }
    // Sets fields of a stored record past the program.
    static void changeRecord(const char* own, const char* cor, const std::function<void(auth_sxxx&)>& change) {
        // The record is read again inside the session that writes it, which replaces the contents
        // of r, so the change is applied a second time. A change passed in must therefore give the
        // same result when run twice, and must leave the pair alone, because the second read looks
        // the record up by it.
        auth_sxxx r = readRecord(own, cor);
        change(r);
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        ASSERT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0);
        change(r);
        EXPECT_EQ(dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 3, 1), 0) << vsqlerr;
        dbm_close(1);
    }
    // The condition goes into the statement as it stands. A database that cannot be opened gives
    // 999, and a failed query gives -1, which turns into a very large number. Neither can be
    // mistaken for the small counts the tests expect, not even for 0.
    static size_t rows(const std::string& condition) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return 999;
        rdx::Statement st(c, "SELECT COUNT(*) FROM QRXXAUTK WHERE " + condition);
        int32_t n = -1;
        if (st.selectRow() != 0 || st.column(1, &n) != 0) n = -1;
        c.close();
        return static_cast<size_t>(n);
    }
    // Counts the messages in the outgoing queue whose text opens its application header with this
    // type. Messages of earlier tests stay in the queue, so callers take the count first and
    // compare with that count plus the new ones.
    static size_t queued(const char* type) {
        size_t n = 0;
        for (const zovtest::Stored& m : zovtest::queueRows("API_OUT"))
            if (m.text.find(std::string("{2:I") + type) != std::string::npos) ++n;
        return n;
    }
    // Counts user log rows containing the text. The tests mostly pass correspondent and own
    // destination joined by a comma, since each test uses correspondents of its own and rows of
    // others then do not count.
    static size_t logged(const std::string& text) {
        size_t n = 0;
        for (const std::string& row : userLog())
            if (row.find(text) != std::string::npos) ++n;
        return n;
    }
    // A user log row the log server cannot write makes it end the system
    // once its queue is empty: the tests that cause one leave a fresh
    // instance behind (when the test ends) for the tests that follow.
    struct FreshInstance {
        // A destructor, so that the instance is renewed even when an assertion leaves the test
        // early. The last test to run skips the work, as nobody would use the new instance.
        ~FreshInstance() {
            if (!moreTestsFollow()) return;
            TearDownTestSuite();
            SetUpTestSuite();
        }
    };
    // True while a test of the suite is still to run after this one.
    static bool moreTestsFollow() {
        const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
        const ::testing::TestSuite* suite = unit->current_test_suite();
        bool after = false;
        for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
            const ::testing::TestInfo* t = suite->GetTestInfo(i);
            // The check stands before the assignment below, so the running test itself does not
            // count as one that follows. Tests switched off by a filter have should_run false and
            // are passed over.
            if (after && t->should_run()) return true;
            if (t == unit->current_test_info()) after = true;
        }
        return false;
    }
    // Renames the user log tables of the log database (the log server then
    // refuses every user log record) and back: empty, or what failed.
    static std::string userLogTables(bool away) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "QRXLOGDB";
        // The three renames share one write transaction. When one fails, the function returns its
        // table and code before the commit.
        c.beginWrite();
        for (const char* t : {"QRXUALOF", "QRXUALPS", "QRXUALMF"}) {
            // With away the name goes from "QRXUALOF" to "QRXUALOF_AWAY"; without it the two names
            // change places. Each call with true needs a matching call with false, or later tests
            // find no user log.
            const std::string from = std::string(t) + (away ? "" : "_AWAY"), to = std::string(t) + (away ? "_AWAY" : "");
            if (int32_t rc = rdx::Statement(c, "ALTER TABLE " + from + " RENAME TO " + to).execute(); rc != 0)
                return from + ": " + std::to_string(rc);
        }
        c.commit();
        c.close();
        return "";
    }
    // Reads one record by its pair in a session of its own. A failed read is reported but still
    // returns, with a record that holds little more than the pair, so the caller's own comparisons
    // fail as well.
    static auth_sxxx readRecord(const char* own, const char* cor) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        EXPECT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0) << own << cor;
        dbm_close(1);
        return r;
    }
    static bool sameRecord(const auth_sxxx& a, const auth_sxxx& b) {
        // Compares the bytes from the own destination up to the row stamp, leaving out the stamp
        // and whatever follows it. Both sides come from readRecord, which zeroes the structure
        // first, so bytes the read does not fill are equal.
        return std::memcmp(a.own_dest, b.own_dest, offsetof(auth_sxxx, row_stamp) - offsetof(auth_sxxx, own_dest)) == 0;
    }
    static size_t mt960s() {
        size_t n = 0;
        for (const zovtest::Stored& m : zovtest::queueRows("API_OUT"))
            if (m.text.find("{2:I960") != std::string::npos) ++n;
        return n;
    }
    // One select command per line adds to the selection, so selectAll(3) leaves rows 0, 1 and 2
    // selected together. The wait loops of several tests look for the last of these commands in
    // the transcript.
    static std::string selectAll(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "select 101 1 " + std::to_string(i) + "\n";
        return s;
    }
    // The list lines of the three relationships SetUp writes, in list order. They must follow
    // keyRecord: dates appear with hyphens, and the suspended relationship has its letters, its
    // suspend date and a blank start date.
    static std::string r1() { return line("BANKBEBB", "CORRDEFF", " ", "   ", "   ", "", "2024-03-01", "2025-03-01"); }
    static std::string r2() { return line("BANKBEBB", "CORRFRPP", "S", "AP", "DP", "2024-01-10", "", "2025-03-01"); }
    static std::string r3() { return line("OTHRUS33", "CORRDEFF", " ", "   ", "   ", "", "2024-03-01", "2025-03-01"); }
};

TEST_F(Bkemaint, ListsTheRelationshipsOfTheUsersBankAndKeepsTheSelection) {
    // Taken before the run, so that signedOnAndOff looks at what this run added to the log.
    const std::string before = running->daemonLog();
    const std::string picture = shot("bkemaint101");
    // The script goes through three selections. With nothing selected, item 1001 is disabled. Row
    // 0 enables 1001, 1007, 1008 and 1023. Adding row 1 disables 1007 and 1008 again. F5 then
    // reads the list anew, and both rows must still be selected, with 1001 enabled as before.
    const std::string script =
        "expect window 101\n"
        "expect text 101 2 \"" + std::string(kHead1) + "\"\n"
        "expect text 101 3 \"" + kHead2 + "\"\n"
        "expect list 101 1 count 2\n"
        "expect list 101 1 line 0 \"" + r1() + "\"\n"
        "expect list 101 1 line 1 \"" + r2() + "\"\n"
        "expect text 101 4 \"\"\n"
        "expect menu 101 1001 disabled\nexpect menu 101 1003 enabled\nexpect menu 101 1005 enabled\n"
        "expect menu 101 1009 disabled\nexpect menu 101 1017 disabled\n"
        "screenshot 101 \"" + picture + "\"\n"
        "select 101 1 0\nexpect menu 101 1001 enabled\nexpect menu 101 1007 enabled\nexpect menu 101 1008 enabled\n"
        "expect menu 101 1023 enabled\n"
        "select 101 1 1\nexpect list 101 1 selected 1\nexpect menu 101 1007 disabled\nexpect menu 101 1008 disabled\n"
        "expect menu 101 1020 disabled\n"
        "key 101 1 F5\nexpect list 101 1 count 2\nexpect list 101 1 selected 0\nexpect list 101 1 selected 1\n"
        "expect menu 101 1001 enabled\n" + kCloseAndEnd;
    guitest::GuiRun r = run("list", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 930, 540), "");
    EXPECT_TRUE(signedOnAndOff(before)) << running->daemonLog();
    EXPECT_NE(ufmRequests().find("fkt=3"), std::string::npos) << ufmRequests();
}

TEST_F(Bkemaint, ARelationshipThatNoLongerQualifiesIsNotSelectedAgain) {
    // The script halts at waitfile with row 1 selected. This gives the test time to delete that
    // relationship before F5 reads the list again.
    const std::string script = "expect window 101\nexpect list 101 1 count 2\nselect 101 1 1\n"
                               "waitfile \"" + inst->root() + "/gone\"\n"
                               "key 101 1 F5\nexpect list 101 1 count 1\nexpect list 101 1 selected none\n"
                               "expect menu 101 1001 disabled\n" + kCloseAndEnd;
    guitest::GuiProcess p = start("gone", script);
    // The deletion has to fall between the selection and the refresh. Earlier, the row would be
    // missing from the first list; later, the refresh would still find it. The file that lets the
    // script go on is therefore written after the deletion has succeeded.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("select 101 1 1") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRFRPP'"}), "");
    std::ofstream(inst->root() + "/gone") << "x";
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::remove((inst->root() + "/gone").c_str());
}

// The address setting on: the headers with "Name", the 20-character name
// column (blanks for a correspondent not in the correspondent table), and
// the window widened for it.
TEST_F(Bkemaint, WithTheAddressSettingTheListShowsNames) {
    // Gives a name to the first correspondent and none to the second, so one line shows a name and
    // the other shows blanks.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXCORRR",
                            "INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES ('CORRDEFFXXX', 'CORR BANK FRANKFURT')"}),
              "");
    // The four numbers follow the order the probe prints as settings: information messages,
    // warning, address, hidden end date. The third one switches the names on.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{BKE:{SETTINGS:1,1,1,0}}}";
    auto named = [](const std::string& plain, const char* name) {
        char column[24];
        std::snprintf(column, sizeof column, "  %-20.20s", name);
        // Inserts 22 characters, two blanks and the name padded to 20, after the first 36 of the
        // plain line, which is right behind the KMA. The buffer of 24 holds them with the
        // terminator.
        return plain.substr(0, 36) + column + plain.substr(36);
    };
    const std::string picture = shot("bkemaint101names");
    const std::string script =
        "expect window 101\n"
        "expect text 101 2 \"Own          -- Correspondent ----------------------------      AP/     Suspend   Record      "
        "Record\"\n"
        "expect text 101 3 \"Destination  Destination  KMA          Name                 A/S SP  DP    date   start date  "
        "end date\"\n"
        "expect list 101 1 count 2\n"
        "expect list 101 1 line 0 \"" + named(r1(), "CORR BANK FRANKFURT") + "\"\n"
        "expect list 101 1 line 1 \"" + named(r2(), "   ") + "\"\n"
        "screenshot 101 \"" + picture + "\"\n" + kCloseAndEnd;
    guitest::GuiRun r = run("names", script);
    // The file is removed before the assertion below can leave the test; otherwise the next start
    // would read it and show the wide list.
    std::remove((home + "/zblux.def").c_str());
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 1154, 540), "");
}

// Who may start: the rights and the logical terminal.
TEST_F(Bkemaint, RightsAndLogicalTerminalDecideTheStart) {
    // Each case pairs the answers of user management with what the start should do. The first four
    // end in a refusal before the list appears: without right 1401 or 1402 the error is 3632 or
    // 4024, and with the right but no terminal it is 3633.
    struct Case {
        std::vector<std::string> ufm;
        std::string script;
    } cases[] = {
        {{"hold=1403"}, "expect error 3632\nexpect end\n"},
        {{"hold=1403,1404", "lt=BANKBEBBAXXX"}, "expect error 3632\nexpect end\n"},
        {{"hold=1404", "lt=BANKBEBBAXXX"}, "expect error 4024\nexpect end\n"},
        {{"hold=1401"}, "expect error 3633\nexpect end\n"},
        // User management cannot give the LT.
        {{"hold=1401", "ltrc=8"}, "expect error 4021\nexpect end\n"},
        // Right 1403: every relationship, the LT not needed.
        {{"hold=1401,1403"}, "expect window 101\nexpect list 101 1 count 3\nexpect list 101 1 line 2 \"" + r3() +
                                 "\"\n" + kCloseAndEnd},
    };
    // Starts a new user management process for each case. The checks inside are EXPECTs, so one
    // failing case does not hide the others. TearDown puts the usual answers back after the last
    // one.
    for (const Case& c : cases) {
        startUfm(c.ufm);
        const std::string before = running->daemonLog();
        guitest::GuiRun r = run("rights", c.script);
        EXPECT_EQ(r.status, 0) << c.ufm[0] << "\n" << r.transcript << r.output;
        // Holds for the refused starts too: a program that ends with an error message must still
        // sign off.
        EXPECT_TRUE(signedOnAndOff(before)) << c.ufm[0];
    }
}

// Right 1402 alone: the maintain items stay greyed, whatever is selected,
// and their commands sent anyway do nothing.
TEST_F(Bkemaint, MenusFollowTheRights) {
    // Item 1009, the approval, was disabled under right 1401 in the list test and is enabled here,
    // while the maintain items change the other way round.
    startUfm({"hold=1402", "lt=BANKBEBBAXXX"});
    std::string script = "expect window 101\nexpect list 101 1 count 2\n";
    // Checked before anything is selected. Items 1023 and 1007 are asked again after a selection,
    // because there they would become enabled with right 1401.
    for (const char* item : {"1003", "1006", "1030", "1011", "1013", "1023", "1026", "1007", "1008"})
        script += std::string("expect menu 101 ") + item + " disabled\n";
    script += "expect menu 101 1005 enabled\nexpect menu 101 1009 enabled\nexpect menu 101 1017 enabled\n"
              "select 101 1 0\nexpect menu 101 1001 enabled\nexpect menu 101 1020 enabled\n"
              "expect menu 101 1025 enabled\nexpect menu 101 1023 disabled\nexpect menu 101 1007 disabled\n"
              // Enter acts as a double click: the approval of the pre-agreement,
              // of which none waits.
              "key 101 1 Enter\nexpect note 3602\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = run("approver", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// No defaults file: the defaults; a file that is no defaults file: 4310 and
// the defaults, and the program runs with its list.
TEST_F(Bkemaint, DefaultsFileMissingOrBad) {
    std::remove((home + "/zblux.def").c_str());
    guitest::GuiRun r = run("nodefaults", "expect window 101\nexpect list 101 1 count 2\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The file is readable text without the expected structure. The script expects 4310 three
    // times in a row before the window opens, and then the normal list.
    std::ofstream(home + "/zblux.def") << "this is no defaults file\n\x01\x02\n";
    r = run("baddefaults", "expect error 4310\nexpect error 4310\nexpect error 4310\nexpect window 101\n"
                           "expect list 101 1 count 2\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    std::remove((home + "/zblux.def").c_str());
}

// FnGetSelected twice gives two lists of their own, FnGetLBData the node of
// the first selected line, the status text while the list is read, the
// defaults in use without a defaults file, and fncErrorDatabase by store code
// (each refreshing the list, the selection kept).
TEST_F(Bkemaint, ListFunctions) {
    std::remove((home + "/zblux.def").c_str());
    // The first two commands run without a selection and cover the null results. Rows 0 and 2 are
    // then selected, leaving row 1 out, so that the lists returned must skip a row and cannot just
    // be the first two.
    std::string script = "expect window 101\nexpect list 101 1 count 3\n"
                         "menu 101 3\nmenu 101 2\n"
                         "select 101 1 0\nselect 101 1 2\nmenu 101 2\nmenu 101 3\nmenu 101 8\n";
    // Each entry is a menu command and the message it should give. The first character is the
    // command; the rest, " 3656" with its blank, is put straight behind "expect error". Every
    // round also checks that rows 0 and 2 are still selected after the refresh.
    for (const char* c : {"4 3656", "5 3656", "6 3657", "7 4003"})
        script += std::string("menu 101 ") + std::string(c, 1) + "\nexpect error" + (c + 1) +
                  "\nexpect list 101 1 count 3\nexpect list 101 1 selected 0\nexpect list 101 1 selected 2\n";
    script += kCloseAndEnd;
    guitest::GuiRun r = runProbe("probe", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::string both = "[BANKBEBB|CORRDEFF|CORRDEFFXXX][OTHRUS33|CORRDEFF|CORRDEFFXXX]";
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"status while reading \"Reading, please wait...\"", "lbdata null",
                                                "selected a null", "selected a " + both, "selected b " + both,
                                                "selected apart yes", "lbdata [BANKBEBB|CORRDEFF|CORRDEFFXXX]",
                                                "print 0 0 1 0 0 4 1", "settings 1 1 0 0", "include kind 1000"}))
        << r.transcript;
    // One refresh for each of the four error calls. The fill at the start writes no such line, so
    // it is not counted.
    EXPECT_EQ(guitest::countLines(r.transcript, "refreshed"), 4) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX4003E"), std::string::npos) << r.transcript;
}

// A selection text the database refuses: message 4005 of the second
// catalogue, an empty list, the program running on (and FnGetLBData of the
// empty list null).
TEST_F(Bkemaint, ARefusedSelectionLeavesTheListEmpty) {
    // Renaming the table makes the database refuse the selection itself, which is a different case
    // from a table without rows.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXXAUTK RENAME TO QRXXAUTK_AWAY"}), "");
    guitest::GuiRun r = run("refused", "expect error 4005\nexpect window 101\nexpect list 101 1 count 0\n"
                                       "expect menu 101 1001 disabled\nexpect text 101 4 \"\"\n" +
                                           std::string(kCloseAndEnd));
    guitest::GuiRun probe = runProbe("refusedprobe", "expect error 4005\nexpect window 101\nexpect list 101 1 count 0\n"
                                                     "menu 101 3\n" + std::string(kCloseAndEnd));
    // The table gets its name back before the results of the two runs are asserted. A failing
    // assertion would leave the test, and the following tests would then find no key table.
    ASSERT_EQ(zovtest::sql({"ALTER TABLE QRXXAUTK_AWAY RENAME TO QRXXAUTK"}), "");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("A ZOV or message database call failed"), std::string::npos) << r.transcript;
    ASSERT_EQ(probe.status, 0) << probe.transcript << probe.output;
    EXPECT_NE(probe.transcript.find("lbdata null"), std::string::npos) << probe.transcript;
}

// Start BKE over five relationships: the one the own bank starts gets its
// MT 960, its send slot awaiting the MT 961 and user log 143; the four others
// are listed with their reasons, written to the diagnosis log, and unchanged.
TEST_F(Bkemaint, StartBkeStartsWhatTheOwnBankMayAndListsTheRest) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    zovtest::sql({"DELETE FROM QRXQTAB1"});
    // The first relationship can be started. Each of the others differs from it in one respect:
    // type '1' leaves the start to the correspondent, exclusion 1 bars it, generation '0' means
    // manual keys, and the last is not approved. Each refusal text can therefore have just one
    // cause.
    startRecord("CORRST01", '0', '1', 2);
    startRecord("CORRST02", '1', '1', 2);
    startRecord("CORRST03", '0', '1', 1);
    startRecord("CORRST04", '0', '0', 2);
    startRecord("CORRST05", '0', '1', 2, false);
    // Copies of the four that must stay as they are, in the same order as the loop that compares
    // them later.
    std::vector<auth_sxxx> before;
    for (const char* c : {"CORRST02", "CORRST03", "CORRST04", "CORRST05"}) before.push_back(readRecord("BANKBEBB", c));
    const size_t sent = mt960s();
    const std::string picture = shot("bkemaint107");
    const std::string script =
        "expect window 101\nexpect list 101 1 count 5\n" + selectAll(5) +
        "menu 101 1011\nexpect dialog 107\n"
        "expect list 107 10 count 4\n"
        "expect list 107 10 line 0 \"BKE must be started by correspondent, <BANKBEBB, CORRST02>\"\n"
        "expect list 107 10 line 1 \"Relationship is Exclusion, <BANKBEBB, CORRST03>\"\n"
        "expect list 107 10 line 2 \"Attempt to start BKE for manual key, <BANKBEBB, CORRST04>\"\n"
        "expect list 107 10 line 3 \"Pre-agreement not approved, <BANKBEBB, CORRST05>\"\n"
        "expect text 107 5 \"BANKBEBB\"\nexpect text 107 8 \"CORRST05\"\nexpect text 107 1 \"Close\"\n"
        "screenshot 107 \"" + picture + "\"\n"
        "click 107 1\nexpect closed 107\n" + kCloseAndEnd;
    guitest::GuiRun r = run("start", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 330), "");
    // The message reaches the queue through another process, so the count is awaited instead of
    // read once.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return mt960s() == sent + 1; }, 30s)) << running->diagnosis();
    const auth_sxxx started = readRecord("BANKBEBB", "CORRST01");
    EXPECT_EQ(started.snd_keys[0].status, 1);
    EXPECT_TRUE(waitUserLog("CORRST01,BANKBEBB")) << ::testing::PrintToString(userLog());
    // A refused relationship must keep its record byte for byte, up to the row stamp.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(sameRecord(before[i], readRecord("BANKBEBB", before[i].cor_dest))) << before[i].cor_dest;
    const std::string diag = running->diagnosis();
    for (const char* line : {"BKE must be started by correspondent, <BANKBEBB, CORRST02>",
                             "Relationship is Exclusion, <BANKBEBB, CORRST03>",
                             "Attempt to start BKE for manual key, <BANKBEBB, CORRST04>",
                             "Pre-agreement not approved, <BANKBEBB, CORRST05>"})
        EXPECT_NE(diag.find(line), std::string::npos) << line << "\n" << diag;
    // Asked once more at the end, after the waits for the user log and the diagnosis: a second
    // message would have had time to arrive.
    EXPECT_EQ(mt960s(), sent + 1);
}

// Stop pressed at the first of three relationships: one status record, the
// null one, one MT 960; a picture of the dialog while it runs. An empty
// selection: only the null record, and "Close".
TEST_F(Bkemaint, StartBkeStopsAfterTheRelationshipInHand) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // Three that could all be started, so it is the stop and nothing else that keeps the second
    // and third from being sent.
    for (const char* c : {"CORRST01", "CORRST06", "CORRST07"}) startRecord(c, '0', '1', 2);
    const size_t sent = mt960s();
    const std::string picture = shot("bkemaint107running");
    // The probe presses Stop while it handles the first status record, a moment a script could not
    // hit reliably. The second half of the script deselects all three rows and opens the dialog
    // again, which gives the second "start end" without a status record.
    guitest::GuiProcess p = guitest::startGui(
        zibol::test::helperPath("bkemaintprobe"), {}, inst->root(), "stop",
        "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
            "menu 101 9\nexpect dialog 107\nexpect text 107 1 \"Close\"\nexpect list 107 10 count 0\n"
            "click 107 1\nexpect closed 107\n"
            "deselect 101 1 0\ndeselect 101 1 1\ndeselect 101 1 2\n"
            "menu 101 9\nexpect dialog 107\nexpect text 107 1 \"Close\"\nclick 107 1\nexpect closed 107\n" +
            std::string(kCloseAndEnd),
        env({"BKEPROBE_STOP=1", "BKEPROBE_SHOT=" + picture}));
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(guitest::countLines(r.transcript, "start status"), 1) << r.transcript;
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"start status 0 rc 0 <BANKBEBB, CORRST01>", "start end", "start end"}))
        << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 330), "");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return mt960s() == sent + 1; }, 30s));
    // Send slot status 0 means no exchange was begun for this relationship; the started one in the
    // previous test has 1.
    EXPECT_EQ(readRecord("BANKBEBB", "CORRST06").snd_keys[0].status, 0);
}

// Failures of one relationship: deleted after the list was read (4005 of the
// second catalogue), a start the request library refuses (its code, log
// 3202); the run goes on with the next one.
TEST_F(Bkemaint, StartBkeFailuresOfOneRelationshipLetTheRunGoOn) {
    // Right 1403 lists the relationships of other banks too. Without it the record of NODEST33
    // written below would not appear, and the list would have two lines.
    startUfm({"hold=1401,1403"});
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRST01", '0', '1', 2);
    // Type '1' leaves the start to the partner with the higher KMA. For BANKBEBB that is the
    // correspondent, but once the own bank is NODEST33 it sorts behind CORRST08, so the own bank
    // starts and the request gets as far as the library.
    startRecord("CORRST08", '1', '1', 2);
    {
        // No destination row for this own bank: the request library refuses.
        auth_sxxx r = readRecord("BANKBEBB", "CORRST08");
        // The record read above serves as a pattern; the stored one is removed, so three
        // relationships remain and not four.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRST08'"}), "");
        std::memset(r.own_dest, 0, sizeof r.own_dest);
        std::strcpy(r.own_dest, "NODEST33");
        std::strcpy(r.kma_usr, "NODEST33XXX");
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << vsqlerr;
        dbm_close(1);
    }
    startRecord("CORRST09", '0', '1', 2);
    const size_t sent = mt960s();
    const std::string gone = inst->root() + "/startgone";
    std::remove(gone.c_str());
    // All three are selected before the script halts. The list keeps its line for CORRST09 after
    // the row is gone, so the run meets a relationship that no longer exists.
    guitest::GuiProcess p = start("startfail", "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
                                                   "waitfile \"" + gone + "\"\n"
                                                   "menu 101 1011\nexpect error 4005\nexpect dialog 107\n"
                                                   "expect list 107 10 count 2\nexpect text 107 1 \"Close\"\ndump 107 10\n"
                                                   "click 107 1\nexpect closed 107\n" + kCloseAndEnd);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("select 101 1 2") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRST09'"}), "");
    std::ofstream(gone) << "x";
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("Error processing BKE start request (RC 16), <NODEST33, CORRST08>"), std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("Relationship has been deleted, <BANKBEBB, CORRST09>"), std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("A ZOV or message database call failed: 39"), std::string::npos) << r.transcript;
    // Of the three relationships just CORRST01 leads to a message; the other two are the two lines
    // the dialog lists.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return mt960s() == sent + 1; }, 30s));
    EXPECT_NE(running->trace("Base/qrxbase.trc")
                  .find("QRX3202E: The start of a bilateral key exchange failed: own destination:NODEST33, "
                        "correspondent:CORRST08"),
              std::string::npos);
}

// The short date days from today's UTC date.
std::string shortDate(int days) {
    // Works from the same UTC date and the same date function as the probe, so that the lines
    // expected here carry the dates the probe puts into its views.
    char d[16] = {};
    get_gm_date13(d);
    char out[8] = {};
    fAddDate(std::string(d, 6).c_str(), days, out);
    return out;
}

// Lays out a line of the key list: columns of 7, 6, 6, 31 and 17 with three blanks between them,
// 79 characters in all. The id fills its column exactly: two characters, six date digits, a blank
// and eight of the check value, as in "B0240301 AAAA0001".
std::string keyLine(const char* direction, const std::string& from, const std::string& to, const char* word,
                    const std::string& id) {
    char text[120];
    std::snprintf(text, sizeof text, "%-7.7s   %-6.6s   %-6.6s   %-31.31s   %-17.17s", direction, from.c_str(),
                  to.c_str(), word, id.c_str());
    return text;
}

// The key list of six views (a key used both ways, a discontinued one, a
// future one, one awaiting its MT 967 and a manual one): its lines, the
// transaction references, the buttons by the selection, the discontinue
// check, the default valid-from dates, the state correction and the shift of
// the oldest send key; with the fourth setting the end date of receive keys
// is not shown.
TEST_F(Bkemaint, KeyList) {
    std::remove((home + "/zblux.def").c_str());
    const std::string y = shortDate(-1), t = shortDate(1), ny = shortDate(365);
    // The five lines follow the order of the probe's fixed views. Its sixth view, the receive half
    // of the first key, has no line of its own until the shift.
    const std::string both = keyLine("Snd/Rcv", y, ny, "Current", "B0" + y + " AAAA0001");
    const std::string disc = keyLine("Send", y, ny, "Discontinued", "B0" + y + " AAAA0002");
    const std::string future = keyLine("Send", t, ny, "Future", "B0" + t + " AAAA0003");
    const std::string await = keyLine("Receive", y, ny, "Await MT967", "B0" + y + " AAAA0004");
    const std::string manual = keyLine("Receive", y, ny, "Current", "M0" + y + " AAAA0005");
    const std::string picture = shot("bkemaintkeys");
    // The numbers 30 to 36 are the probe's buttons. Button 34 makes the relationship
    // uni-directional, after which a new key is offered. The selections then show which buttons a
    // future, a manual and an awaiting key allow. Button 33 asks for default dates, 31 and 32 for
    // the state correction, and 36 drops one reference. Button 30 shifts the keys and comes near
    // the end, because the lines change places after it.
    const std::string script =
        "expect window 101\nmenu 101 10\nexpect dialog 199\nexpect list 199 17 count 5\n"
        "expect list 199 17 line 0 \"" + both + "\"\nexpect list 199 17 line 1 \"" + disc + "\"\n"
        "expect list 199 17 line 2 \"" + future + "\"\nexpect list 199 17 line 3 \"" + await + "\"\n"
        "expect list 199 17 line 4 \"" + manual + "\"\n"
        "expect list 199 28 count 4\n"
        "expect list 199 28 line 0 \"TRNINITSND000001 - sent by initiator\"\n"
        "expect list 199 28 line 1 \"TRNINITRCV000002 - received by initiator\"\n"
        "expect list 199 28 line 2 \"TRNRESPSND000003 - sent by responder\"\n"
        "expect list 199 28 line 3 \"TRNRESPRCV000004 - received by responder\"\n"
        // One future key of a bi-directional relationship: no new key.
        "expect text 199 18 \"Details\"\nexpect disabled 199 18\nexpect disabled 199 19\nexpect disabled 199 20\n"
        "screenshot 199 \"" + picture + "\"\n"
        "click 199 34\nexpect text 199 18 \"New\"\nexpect enabled 199 18\n"
        "select 199 17 2\nexpect enabled 199 19\nexpect enabled 199 20\nexpect text 199 18 \"Details\"\n"
        "expect disabled 199 18\n"
        "deselect 199 17 2\nselect 199 17 4\nexpect disabled 199 19\nexpect disabled 199 20\nexpect enabled 199 18\n"
        "deselect 199 17 4\nselect 199 17 3\nexpect enabled 199 19\nexpect disabled 199 20\nexpect disabled 199 18\n"
        "click 199 35\nselect 199 17 1\nclick 199 35\ndeselect 199 17 1\ndeselect 199 17 3\n"
        "click 199 33\n"
        "click 199 31\nexpect list 199 17 line 3 \"" + keyLine("Receive", y, ny, "Timeout MT967", "B0" + y + " AAAA0004") +
        "\"\n"
        "click 199 36\nexpect list 199 28 count 3\nexpect list 199 28 line 2 \"TRNRESPRCV000004 - received by responder\"\n"
        "click 199 30\nexpect list 199 17 count 5\ndump 199 17\n"
        "click 199 32\nclick 199 2\nexpect closed 199\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = runProbe("keys", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 760, 470), "");
    // The first check runs with just the awaiting key selected and gives 1; with the discontinued
    // key selected as well it gives 0. The dates follow as the probe names them. The shift comes
    // before the correction that returns 12, in the order the script presses the buttons.
    EXPECT_TRUE(guitest::inOrder(
        r.transcript,
        {"discontinue check 1", "discontinue check 0", "from first later",
         "from later later previous to later word Current", "past first today", "past later nextyear",
         "past later expired today", "correct 0",
         // The shift: the key used both ways stays as a receive key with a
         // line of its own; the other two send keys move up.
         "view 0 Send seq 1 linked -1 line yes word Discontinued", "view 1 Send seq 2 linked -1 line yes word Future",
         "view 2 none", "view 3 Receive seq 4 linked -1 line yes word Current", "key lines 5 list lines 5 found 5",
         "correct 12"}))
        << r.transcript;
    // The list after the shift: the two remaining send keys lead, the receive keys follow, and the
    // former "Snd/Rcv" key stands last as a "Receive" line with the same id.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"| " + disc, "| " + future, "| " + keyLine("Receive", y, ny,
                                                "Timeout MT967", "B0" + y + " AAAA0004"), "| " + manual,
                                                "| " + keyLine("Receive", y, ny, "Current", "B0" + y + " AAAA0001")}))
        << r.transcript;
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("Unable to correct status of BK"), std::string::npos);

    // The fourth number is now 1 and the third 0. The future send key must still show its end
    // date, while the receive key awaiting its MT967 must have that column blank.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{BKE:{SETTINGS:1,1,0,1}}}";
    r = runProbe("keyshide", "expect window 101\nmenu 101 10\nexpect dialog 199\n"
                             "expect list 199 17 line 2 \"" + future + "\"\n"
                             "expect list 199 17 line 3 \"" + keyLine("Receive", y, "", "Await MT967", "B0" + y +
                             " AAAA0004") + "\"\nclick 199 2\nexpect closed 199\n" + kCloseAndEnd);
    std::remove((home + "/zblux.def").c_str());
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// Approval of four relationships: one last changed by the approving user
// (refused without right 1404, counted as an error), one approved before,
// one with keys to distribute and one with nothing to distribute.
TEST_F(Bkemaint, ApprovalKeepsFourEyesAndDistributes) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // The four differ in state, last user and keys. "operator" is the user the probe signs on as,
    // so the first one would be approved by the person who changed it. The last one has no keys,
    // so its approval has nothing to report.
    approvalRecord("BANKBEBB", "CORRAP01", 1, "operator", true);
    approvalRecord("BANKBEBB", "CORRAP02", 2, "OTHER", true);
    approvalRecord("BANKBEBB", "CORRAP03", 1, "OTHER", true);
    approvalRecord("BANKBEBB", "CORRAP04", 1, "OTHER", false);
    // Kept to show that the refused approval left the record alone.
    const auth_sxxx own = readRecord("BANKBEBB", "CORRAP01");
    // Reports of earlier tests may still be queued, so the later check is for one more than this.
    const size_t reports = queued("999");
    guitest::GuiRun r = runProbe("approve", "expect window 101\nexpect list 101 1 count 4\n" + selectAll(4) +
                                                "menu 101 10\nexpect dialog 199\nclick 199 37\n"
                                                "expect list 199 5 count 2\n"
                                                "expect list 199 5 line 0 \"BANKBEBB     CORRAP02\"\n"
                                                "click 199 38\n"
                                                "expect text 199 7 \"Records approved, errors occured\"\n"
                                                "expect disabled 199 1\nexpect disabled 199 2\nexpect disabled 199 4\n"
                                                "close 199\nexpect closed 199\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"user operator", "approve <BANKBEBB, CORRAP01> Error approving record",
                                                "approve <BANKBEBB, CORRAP02> Already approved",
                                                "approve <BANKBEBB, CORRAP03> Record approved",
                                                "approve <BANKBEBB, CORRAP04> Record approved"}))
        << r.transcript;
    EXPECT_TRUE(sameRecord(own, readRecord("BANKBEBB", "CORRAP01")));
    const auth_sxxx a = readRecord("BANKBEBB", "CORRAP03");
    // An approval moves the new values over the approved ones and clears their source. The type,
    // dates, address and both KMAs must therefore appear in the approved fields, and the first
    // byte of each new field must be 0. The approver goes into user_ids[1], beside the changer in
    // user_ids[0].
    EXPECT_EQ(a.preag_state, 2);
    EXPECT_EQ(a.val_pr[0], '0');
    EXPECT_STREQ(a.start_date_val, "20250101");
    EXPECT_EQ(a.new_pr[0], 0);
    EXPECT_EQ(a.start_date_new[0], '\0');
    EXPECT_STREQ(a.kma_usr, "BANKBEBBYYY");
    EXPECT_STREQ(a.kma_cor, "CORRAP03YYY");
    EXPECT_EQ(a.kma_usr_ext[0], '\0');
    EXPECT_STREQ(reinterpret_cast<const char*>(a.kma_addr), "NEW ADDRESS");
    EXPECT_EQ(a.kma_addr_new[0], 0);
    EXPECT_STREQ(a.user_ids[1], "operator");
    EXPECT_STREQ(a.upd_user, "TPZBKE");
    // One report although both approved records ask for distribution, because CORRAP04 has no key
    // to send.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("999") == reports + 1; }, 30s)) << running->diagnosis();
    // 135 for both approvals, 146 for the distributed one.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return logged("CORRAP03,BANKBEBB") == 2 && logged("CORRAP04,BANKBEBB") == 1; }, 30s))
        << ::testing::PrintToString(userLog());
    // The refused approval leaves no trace in the user log.
    EXPECT_EQ(logged("CORRAP01,BANKBEBB"), 0u);
}

// Two marked keys: one discontinuation, user log 141 naming both key ids
// without a trailing comma; no marked key: nothing; a failing
// discontinuation: no 141.
TEST_F(Bkemaint, DiscontinuationOfMarkedKeys) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // Both records have approved pre-agreements and one send and one receive key. The second
    // belongs to an own bank without a destination row, which makes its discontinuation fail.
    approvalRecord("BANKBEBB", "CORRDI01", 2, "OTHER", true);
    approvalRecord("NODEST33", "CORRDI02", 2, "OTHER", true);
    const size_t sent = queued("966");
    // Used for two runs that differ in the BKEPROBE_MARK variable alone: the first marks no key,
    // the second marks the first and the last.
    const std::string script = "expect window 101\nexpect list 101 1 count 2\nselect 101 1 0\nmenu 101 10\n"
                               "expect dialog 199\nclick 199 39\nclick 199 2\nexpect closed 199\n" +
                               std::string(kCloseAndEnd);
    guitest::GuiRun none = runProbe("nomark", script, {"BKEPROBE_MARK=none"});
    ASSERT_EQ(none.status, 0) << none.transcript << none.output;
    // With no key marked the call also returns 0, so the return value cannot tell the two runs
    // apart; the log and the queue checked below do.
    EXPECT_NE(none.transcript.find("discontinue 0"), std::string::npos) << none.transcript;
    guitest::GuiRun r = runProbe("discontinue", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("discontinue 0"), std::string::npos) << r.transcript;
    EXPECT_TRUE(waitUserLog("CORRDI01,BANKBEBB:B1240301 12345678,B1240302 12345678"))
        << ::testing::PrintToString(userLog());
    // Looks for the list of ids with a comma behind it, which the log row must not contain.
    EXPECT_EQ(logged("12345678,B1240302 12345678,"), 0u);
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("966") == sent + 1; }, 30s)) << running->diagnosis();
    guitest::GuiRun failing = runProbe("discfail", "expect window 101\nexpect list 101 1 count 2\nselect 101 1 1\n"
                                                   "menu 101 10\nexpect dialog 199\nclick 199 39\nclick 199 2\n"
                                                   "expect closed 199\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(failing.status, 0) << failing.transcript << failing.output;
    // This run must return something other than 0; the two checks below show that it neither
    // logged nor sent anything.
    EXPECT_EQ(failing.transcript.find("discontinue 0"), std::string::npos) << failing.transcript;
    EXPECT_EQ(logged("CORRDI02,NODEST33"), 0u);
    EXPECT_EQ(queued("966"), sent + 1);
}

// The user log of a started exchange cannot be written: 4308, the program
// ends after that relationship, the diagnosis log names the change that
// stays without its record, and no further MT 960 is sent.
TEST_F(Bkemaint, StartBkeEndsWhenTheUserLogCannotBeWritten) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRST01", '0', '1', 2);
    startRecord("CORRST06", '0', '1', 2);
    const auth_sxxx second = readRecord("BANKBEBB", "CORRST06");
    const size_t sent = mt960s();
    const std::string before = running->daemonLog();
    // With the log tables renamed, the log server refuses the record after the exchange has been
    // started. This has to happen before the program runs, and it has to be undone whatever the
    // run gives.
    ASSERT_EQ(userLogTables(true), "");
    // The script expects the end right after the error, without closing the window: the program
    // must finish by itself.
    guitest::GuiRun r = run("startnolog", "expect window 101\nexpect list 101 1 count 2\n" + selectAll(2) +
                                              "menu 101 1011\nexpect error 4308\nexpect end\n");
    EXPECT_NE(r.transcript.find("cannot be written: user log record 143 (CORRST01,BANKBEBB)"), std::string::npos)
        << r.transcript;
    // The tables come back before any ASSERT can leave the test. The object declared next renews
    // the instance when the test ends, since the log server ends the system after such a failure.
    EXPECT_EQ(userLogTables(false), "");
    FreshInstance fresh;
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(signedOnAndOff(before));
    // The message of the first relationship is sent all the same; what is missing is just its log
    // record. The second relationship must not be touched.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return mt960s() == sent + 1; }, 30s));
    EXPECT_TRUE(sameRecord(second, readRecord("BANKBEBB", "CORRST06")));
    EXPECT_NE(running->diagnosis().find("user log record 143 not written; the change of CORRST01,BANKBEBB is stored "
                                        "without it"),
              std::string::npos)
        << running->diagnosis();
    EXPECT_EQ(mt960s(), sent + 1);
}

// Delete in two steps: two selected marked (the one already pending left as
// it is), undeleted, marked again; the marker cannot approve without right
// 1404 (a diagnosis record, ", errors occured"); with it the rows are kept as
// deleted (QRX_KEEP_DEL unset) or removed (0).
TEST_F(Bkemaint, DeleteUndeleteAndApproveTheDelete) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    for (const char* c : {"CORRDL01", "CORRDL02", "CORRDL03"}) startRecord(c, '0', '1', 2);
    // Puts the third relationship in the pending state past the program, so the run over three
    // selected ones has two to mark. Its record is kept to show that nothing is written to it.
    changeRecord("BANKBEBB", "CORRDL03", [](auth_sxxx& r) { std::memcpy(r.deleted, "D", 2); });
    const auth_sxxx pending = readRecord("BANKBEBB", "CORRDL03");
    const std::string picture = shot("bkemaint102");
    // Three runs of the dialog in one script. All three rows are marked first, giving "2
    // record(s)". After the refresh the selection is still there, so rows 1 and 2 are deselected
    // and the undelete reaches row 0 alone. That row is then marked again, which leaves all three
    // pending.
    const std::string script =
        "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
        "menu 101 1026\nexpect ask 3604\nanswer \"Yes\"\nexpect dialog 102\n"
        "expect text 102 8 \"2 record(s) del. pending flag set\"\n"
        "expect text 102 5 \"Note, that the status of the record(s) has been set\"\n"
        "expect text 102 6 \"to delete pending. This status has to be approved,\"\n"
        "expect text 102 7 \"before the record(s) is/are physically deleted.\"\n"
        "expect text 102 1 \"Cancel\"\nexpect title 102 \"BKE - Delete\"\n"
        "screenshot 102 \"" + picture + "\"\nclick 102 1\nexpect closed 102\n"
        "expect list 101 1 count 3\nexpect list 101 1 selected 2\ndeselect 101 1 1\ndeselect 101 1 2\n"
        "menu 101 1027\nexpect ask 3639\nanswer \"Yes\"\nexpect dialog 102\n"
        "expect text 102 8 \"1 record(s) undeleted\"\nclick 102 1\nexpect closed 102\n"
        "expect list 101 1 count 3\nexpect list 101 1 selected 0\n"
        "menu 101 1026\nexpect ask 3604\nanswer \"Yes\"\nexpect dialog 102\nclick 102 1\nexpect closed 102\n" +
        kCloseAndEnd;
    guitest::GuiRun r = run("delete", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 250), "");
    for (const char* c : {"CORRDL01", "CORRDL02"}) {
        const auth_sxxx d = readRecord("BANKBEBB", c);
        EXPECT_EQ(d.deleted[0], 'D') << c;
        // user_ids[2] holds who marked the record. The approval compares it with the signed-on
        // user.
        EXPECT_STREQ(d.user_ids[2], "operator") << c;
    }
    EXPECT_TRUE(sameRecord(pending, readRecord("BANKBEBB", "CORRDL03")));
    // CORRDL01 was marked, undeleted and marked again, which makes three log rows; CORRDL02 was
    // marked once.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return logged("CORRDL01,BANKBEBB") == 3 && logged("CORRDL02,BANKBEBB") == 1; }, 30s))
        << ::testing::PrintToString(userLog());
    EXPECT_EQ(logged("CORRDL03,BANKBEBB"), 0u);

    // The marker approves without right 1404: refused.
    startUfm({"hold=1401,1402", "lt=BANKBEBBAXXX"});
    // The same script serves the refused and the accepted approval. It writes the result text into
    // the transcript instead of expecting one, as the text differs between the two.
    const std::string approve = "expect window 101\nexpect list 101 1 count 3\nselect 101 1 0\n"
                                "menu 101 1028\nexpect ask 3640\nanswer \"Yes\"\nexpect dialog 102\n"
                                "expect text 102 1 \"Cancel\"\ndump 102 8\nclick 102 1\nexpect closed 102\n" +
                                std::string(kCloseAndEnd);
    r = run("refused", approve);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("0 record(s) del. approved, errors occured"), std::string::npos) << r.transcript;
    EXPECT_NE(running->diagnosis().find("BANKBEBB, CORRDL01 was marked by the same user"), std::string::npos);
    // The flag is still 'N', so the refused approval changed nothing in the row.
    EXPECT_EQ(rows("BK_USER_SPEC_COR = 'CORRDL01' AND F_DEL_APPR = 'N'"), 1u);

    // With right 1404: kept as deleted, then removed with QRX_KEEP_DEL=0.
    startUfm({"hold=1401,1402,1404", "lt=BANKBEBBAXXX"});
    r = run("kept", approve);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("1 record(s) del. approved"), std::string::npos) << r.transcript;
    // The row is still in the table, now with its delete approved. The list leaves such rows out,
    // so the next run starts with two lines and its row 0 is CORRDL02.
    EXPECT_EQ(rows("BK_USER_SPEC_COR = 'CORRDL01' AND F_DEL_APPR = 'D'"), 1u);
    // QRX_KEEP_DEL=0 goes to this one process through its environment and makes the approval
    // remove the row. The count after it is therefore taken from the table and must be 0.
    r = run("removed", "expect window 101\nexpect list 101 1 count 2\nselect 101 1 0\n"
                       "menu 101 1028\nexpect ask 3640\nanswer \"Yes\"\nexpect dialog 102\n"
                       "expect text 102 8 \"1 record(s) del. approved\"\nclick 102 1\nexpect closed 102\n"
                       "expect list 101 1 count 1\n" + std::string(kCloseAndEnd),
            std::vector<std::string>{"QRX_KEEP_DEL=0"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("BK_USER_SPEC_COR = 'CORRDL02'"), 0u);
    EXPECT_TRUE(zibol::test::waitUntil([&] { return logged("CORRDL02,BANKBEBB") == 2; }, 30s));
}

// Undeleting the selected relationships needs no right: a user with right
// 1402 alone finds the item enabled and undeletes a relationship marked for
// deletion; undeleting all stays with right 1401.
TEST_F(Bkemaint, UndeleteOfTheSelectedNeedsNoRight) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRUD01", '0', '1', 2);
    // Sets the pending mark directly, because the user of this test lacks right 1401 and could not
    // set it through the menu.
    changeRecord("BANKBEBB", "CORRUD01", [](auth_sxxx& r) { std::memcpy(r.deleted, "D", 2); });
    startUfm({"hold=1402", "lt=BANKBEBBAXXX"});
    // Item 1030 is disabled and item 1027 becomes enabled by the selection alone. The run then
    // shows that the enabled item really works for this user.
    guitest::GuiRun r = run("undelete", "expect window 101\nexpect list 101 1 count 1\nexpect menu 101 1030 disabled\n"
                                        "select 101 1 0\nexpect menu 101 1027 enabled\n"
                                        "menu 101 1027\nexpect ask 3639\nanswer \"Yes\"\nexpect dialog 102\n"
                                        "expect text 102 8 \"1 record(s) undeleted\"\nclick 102 1\nexpect closed 102\n" +
                                            std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(readRecord("BANKBEBB", "CORRUD01").deleted[0], 'N');
}

// Distribution of three relationships, one without an approved
// pre-agreement: two MT 999 key reports, user log 146 twice, a diagnosis
// record for the third; an empty selection is refused with 4000.
TEST_F(Bkemaint, DistributionOfTheSelected) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRDS01", '0', '1', 2);
    // The pre-agreement waits for approval. It stands between two that can be distributed, so the
    // run also has to go on after the failure.
    startRecord("CORRDS02", '0', '1', 2, false);
    startRecord("CORRDS03", '0', '1', 2);
    const size_t reports = queued("999");
    const std::string picture = shot("bkemaint102dist");
    guitest::GuiRun r = run("distribute", "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
                                              "menu 101 1013\nexpect dialog 102\n"
                                              "expect text 102 8 \"2 record(s) distributed, errors occured\"\n"
                                              "expect title 102 \"Distributing BKE records\"\n"
                                              "expect text 102 1 \"Cancel\"\nscreenshot 102 \"" + picture + "\"\n"
                                              "click 102 1\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 250), "");
    // Two reports for three selected relationships. The report of the third must be missing here,
    // and its reason is looked for in the diagnosis log.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("999") == reports + 2; }, 30s)) << running->diagnosis();
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] { return logged("CORRDS01,BANKBEBB") == 1 && logged("CORRDS03,BANKBEBB") == 1; }, 30s))
        << ::testing::PrintToString(userLog());
    EXPECT_NE(running->diagnosis().find("Error can not distribute CORRDS02,BANKBEBB ; no valid preagreement"),
              std::string::npos);
}

// Dialog 110 over three selected relationships: their lines, the count,
// the result of each after "Approve"; Cancel before "Approve" changes
// nothing; one line selected: 3602 with nothing waiting, 3655 for one's own
// change; none selected: "No item selected".
TEST_F(Bkemaint, ApprovePreAgreementsDialog) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // Row 0 is the user's own change, row 1 waits for approval and row 2 was approved before.
    // Right 1402 without 1404 is what makes the first one refusable.
    approvalRecord("BANKBEBB", "CORRAP01", 1, "operator", false);
    approvalRecord("BANKBEBB", "CORRAP02", 1, "OTHER", false);
    approvalRecord("BANKBEBB", "CORRAP03", 2, "OTHER", false);
    startUfm({"hold=1402", "lt=BANKBEBBAXXX"});
    // Serves the first run: after Cancel the waiting record must be the same as before the dialog
    // was opened.
    const auth_sxxx waiting = readRecord("BANKBEBB", "CORRAP02");
    guitest::GuiRun r = run("appr110cancel", "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
                                                 "menu 101 1009\nexpect dialog 110\nclick 110 2\nexpect closed 110\n" +
                                                 kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(sameRecord(waiting, readRecord("BANKBEBB", "CORRAP02")));
    const std::string picture = shot("bkemaint110");
    r = run("appr110", "expect window 101\nexpect list 101 1 count 3\n" + selectAll(3) +
                           "menu 101 1009\nexpect dialog 110\n"
                           "expect text 110 7 \"3 records selected for approval\"\n"
                           "expect list 110 5 line 0 \"BANKBEBB     CORRAP03\"\n"
                           "expect list 110 5 count 3\nclick 110 1\n"
                           "expect text 110 7 \"Records approved, errors occured\"\n"
                           "expect list 110 5 line 0 \"BANKBEBB     CORRAP03       Already approved\"\n"
                           "expect list 110 5 line 1 \"BANKBEBB     CORRAP02       Record approved\"\n"
                           "expect list 110 5 line 2 \"BANKBEBB     CORRAP01       Error approving record\"\n"
                           "expect disabled 110 1\nexpect enabled 110 2\n"
                           "screenshot 110 \"" + picture + "\"\nclick 110 2\nexpect closed 110\n"
                           "deselect 101 1 1\ndeselect 101 1 2\nmenu 101 1009\nexpect error 3655\n"
                           "deselect 101 1 0\nselect 101 1 1\nmenu 101 1009\nexpect note 3602\n"
                           "deselect 101 1 1\nmenu 101 1009\nexpect note \"No item selected\"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 360), "");
    EXPECT_EQ(readRecord("BANKBEBB", "CORRAP02").preag_state, 2);
    EXPECT_EQ(readRecord("BANKBEBB", "CORRAP01").preag_state, 1);
}

// Dialog 113: a scheduled suspension (a bad month refused with 3608), its
// approval refused to the same user without right 1404, approved with it;
// nothing pending: 3648; a record another user wrote while the dialog was
// open: 3656 and nothing written.
TEST_F(Bkemaint, SuspendAndApproveTheSuspension) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRSU01", '0', '1', 2);
    changeRecord("BANKBEBB", "CORRSU01", [](auth_sxxx& r) { std::memcpy(r.susp_approved, "N", 2); });
    // Without right 1404, so the user who asks for the suspension may not approve it.
    startUfm({"hold=1401,1402", "lt=BANKBEBBAXXX"});
    const std::string picture = shot("bkemaint113");
    // Date field 7 becomes enabled by choice 5. Month 13 is refused and the dialog stays open, so
    // the month can be set to 06. A letter typed into the day field leaves "15" as it was. The
    // approval tried at the end of the same script gives 3655.
    guitest::GuiRun r = run(
        "suspend", "expect window 101\nexpect list 101 1 count 1\nselect 101 1 0\nmenu 101 1023\n"
                   "expect dialog 113\nexpect disabled 113 11\nexpect checked 113 12\nexpect disabled 113 7\n"
                   "click 113 5\nexpect enabled 113 7\nsettext 113 7 \"2027\"\nsettext 113 8 \"13\"\n"
                   "settext 113 9 \"15\"\ntype 113 9 \"x\"\nexpect text 113 9 \"15\"\n"
                   "click 113 1\nexpect note 3608\nsettext 113 8 \"06\"\n"
                   "screenshot 113 \"" + picture + "\"\nclick 113 1\nexpect note 3645\n"
                   "menu 101 1025\nexpect error 3655\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("The request to suspend the relationship"), std::string::npos) << r.transcript;
    EXPECT_EQ(zovtest::checkPicture(picture, 460, 260), "");
    auth_sxxx a = readRecord("BANKBEBB", "CORRSU01");
    // The request is held apart from what is in force: suspended and susp_date_1 for the request,
    // susp_approved and susp_date_2 for the approved suspension. The date 2027, 06, 15 is stored
    // as "20270615".
    EXPECT_EQ(a.suspended[0], 'S');
    EXPECT_STREQ(a.susp_date_1, "20270615");
    EXPECT_STREQ(a.user_ids[4], "operator");
    EXPECT_TRUE(waitUserLog("CORRSU01,BANKBEBB"));

    startUfm({"hold=1401,1402,1404", "lt=BANKBEBBAXXX"});
    // In the approve mode the choices are shown but cannot be changed: after a click on 12, choice
    // 5 is still the checked one. The second approval finds nothing pending and gives 3648.
    r = run("suspappr", std::string("expect window 101\nselect 101 1 0\nmenu 101 1025\nexpect dialog 113\n"
                        "expect text 113 1 \"Approve\"\nexpect text 113 10 \"2027-06-15\"\nexpect checked 113 5\n"
                        "click 113 12\nexpect checked 113 5\nexpect unchecked 113 12\nclick 113 1\n"
                        "expect note 3646\nmenu 101 1025\nexpect note 3648\n") + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    a = readRecord("BANKBEBB", "CORRSU01");
    // The approval moves the date to susp_date_2, puts suspended back to "0" and empties
    // susp_date_1. user_ids[4] named the requester, and user_ids[5] names the approver.
    EXPECT_EQ(a.susp_approved[0], 'S');
    EXPECT_STREQ(a.susp_date_2, "20270615");
    EXPECT_EQ(a.suspended[0], '0');
    EXPECT_EQ(a.susp_date_1[0], '\0');
    EXPECT_STREQ(a.user_ids[5], "operator");
    EXPECT_TRUE(zibol::test::waitUntil([&] { return logged("CORRSU01,BANKBEBB") == 2; }, 30s));

    // Changed by another user while the dialog is open.
    const std::string changed = inst->root() + "/suspchanged";
    std::remove(changed.c_str());
    // The dialog reads the record when it opens, and the script halts there. The other user's
    // change is written in between, and the click on 1 then has to notice it.
    guitest::GuiProcess p = start("suspf10", "expect window 101\nselect 101 1 0\nmenu 101 1023\nexpect dialog 113\n"
                                             "waitfile \"" + changed + "\"\nclick 113 11\nclick 113 1\n"
                                             "expect error 3656\n" + std::string(kCloseAndEnd));
    // Waits for the creation of the dialog, not just for the menu command, so that the dialog
    // already has the old record when the change is made.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("dialog 113 create") != std::string::npos; }, 60s));
    changeRecord("BANKBEBB", "CORRSU01", [](auth_sxxx& r) { std::strcpy(r.user_ids[0], "OTHER2"); });
    const auth_sxxx other = readRecord("BANKBEBB", "CORRSU01");
    std::ofstream(changed) << "x";
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(sameRecord(other, readRecord("BANKBEBB", "CORRSU01")));
}

// The relationship dialog opened from the main window: a new relationship
// (its own KMA from the user's 12-character terminal) is added and listed, a
// stored one is changed under four eyes, and a user without right 1401 opens
// neither but approves the change in the dialog's approve mode; a record
// another user wrote while the dialog was open is not written over.
TEST_F(Bkemaint, RelationshipDialogAddsChangesAndApproves) {
    const std::string picture = shot("bkemaint1220");
    // The user's terminal is BANKBEBBAXXX, and the KMA offered in field 45 is BANKBEBBXXX: the
    // ninth character is left out to get from 12 to 11. The script fills in the other three fields
    // and confirms question 3601.
    guitest::GuiRun r = run(
        "relnew", "expect window 101\nexpect list 101 1 count 2\nmenu 101 1003\nexpect dialog 1220\n"
                  "expect text 1220 45 \"BANKBEBBXXX\"\nsettext 1220 43 \"BANKBEBB\"\nsettext 1220 42 \"CORRNW01\"\n"
                  "settext 1220 44 \"CORRNW01XXX\"\nscreenshot 1220 \"" + picture + "\"\nclick 1220 1\n"
                  "expect ask 3601\nanswer \"Yes\"\n"
                  "expect closed 1220\nexpect list 101 1 count 3\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 775, 680), "");
    auth_sxxx a = readRecord("BANKBEBB", "CORRNW01");
    // A new relationship just waits for approval. Its correspondent KMA is looked for in the field
    // of the new values.
    EXPECT_EQ(a.preag_state, 1);
    EXPECT_STREQ(a.kma_usr, "BANKBEBBXXX");
    EXPECT_STREQ(a.kma_cor_ext, "CORRNW01XXX");
    EXPECT_STREQ(a.user_ids[0], "operator");
    EXPECT_TRUE(waitUserLog("CORRNW01, BANKBEBB")) << ::testing::PrintToString(userLog());

    // The approved pre-agreement of CORRDEFF opened and changed: a new one
    // waits for approval, the approved one stays.
    const auth_sxxx before = readRecord("BANKBEBB", "CORRDEFF");
    r = run("relchange", "expect window 101\nselect 101 1 0\nmenu 101 1008\nexpect dialog 1220\n"
                         "expect text 1220 42 \"CORRDEFF\"\nexpect unchecked 1220 25\nclick 1220 25\nclick 1220 1\n"
                         "expect note 3612\nexpect closed 1220\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    a = readRecord("BANKBEBB", "CORRDEFF");
    // Tests the waiting bit by itself, since the bit for the approved pre-agreement may be set as
    // well.
    EXPECT_EQ(a.preag_state & 1, 1);
    int16_t mt960 = 0;
    // The record keeps this number as bytes, so it is copied into an int16_t before it is
    // compared.
    std::memcpy(&mt960, a.send_preag_new, 2);
    EXPECT_EQ(mt960, 1);
    EXPECT_EQ(std::memcmp(a.val_pr, before.val_pr, sizeof a.val_pr), 0);
    EXPECT_STREQ(a.user_ids[0], "operator");
    EXPECT_TRUE(waitUserLog("CORRDEFF,BANKBEBB")) << ::testing::PrintToString(userLog());

    // Without 1401 the two commands stay greyed; the approval of the one
    // change runs in the dialog's approve mode, then the main window stores it.
    startUfm({"hold=1402,1404", "lt=BANKBEBBAXXX"});
    r = run("relappr", "expect window 101\nexpect menu 101 1003 disabled\nselect 101 1 0\n"
                       "expect menu 101 1008 disabled\nmenu 101 1009\nexpect dialog 1220\n"
                       "expect text 1220 1 \"Approve\"\nclick 1220 1\nexpect note 3611\nexpect closed 1220\n" +
                           std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    a = readRecord("BANKBEBB", "CORRDEFF");
    // Exactly 2 now: the waiting bit is gone, the new value stands in the approved field, and the
    // new block is empty.
    EXPECT_EQ(a.preag_state, 2);
    std::memcpy(&mt960, a.send_preag_val, 2);
    EXPECT_EQ(mt960, 1);
    EXPECT_EQ(a.new_pr[0], 0);
    EXPECT_STREQ(a.user_ids[1], "operator");

    // Changed by another user while the dialog is open: 3656, nothing written.
    startUfm({"hold=1401", "lt=BANKBEBBAXXX"});
    const std::string changed = inst->root() + "/relchanged";
    std::remove(changed.c_str());
    // Follows the pattern of the suspension test: the dialog is open with the old record while
    // another user's change is stored, and the confirmation has to be refused with 3656.
    guitest::GuiProcess p = start("relf10", "expect window 101\nselect 101 1 0\nmenu 101 1008\nexpect dialog 1220\n"
                                            "waitfile \"" + changed + "\"\nclick 1220 26\nclick 1220 1\n"
                                            "expect error 3656\n" + std::string(kCloseAndEnd));
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("dialog 1220 create") != std::string::npos; }, 60s));
    changeRecord("BANKBEBB", "CORRDEFF", [](auth_sxxx& r) { std::strcpy(r.user_ids[0], "OTHER2"); });
    const auth_sxxx other = readRecord("BANKBEBB", "CORRDEFF");
    std::ofstream(changed) << "x";
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The comparison is with the record as the other user left it, so a partial write by the
    // dialog would show too.
    EXPECT_TRUE(sameRecord(other, readRecord("BANKBEBB", "CORRDEFF")));
}

// A record that fails its integrity check can be marked for deletion; the
// mark keeps it from ever being undeleted (the undelete fails as its read did).
TEST_F(Bkemaint, ADamagedRecordIsDeletedNeverUndeleted) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRDM01", '0', '1', 2);
    {
        // One byte of the stored address changed past the store.
        rdx::Connection c;
        // A direct connection is used because the record store would compute the check of the
        // record anew when it writes.
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        c.beginWrite();
        std::string bytes;
        {
            // The inner block ends this read statement before the update is prepared on the same
            // connection.
            rdx::Statement get(c, "SELECT KMA_ADDR FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRDM01'");
            ASSERT_EQ(get.selectRow(), 0);
            ASSERT_EQ(get.columnBlob(1, &bytes), 0);
        }
        ASSERT_FALSE(bytes.empty());
        // Flips one bit, which is enough for the check to fail while the length and the other
        // bytes stay the same.
        bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
        rdx::Statement set(c, "UPDATE QRXXAUTK SET KMA_ADDR = ? WHERE BK_USER_SPEC_COR = 'CORRDM01'");
        ASSERT_EQ(set.bindBlob(1, bytes).execute(), 0);
        c.commit();
        c.close();
    }
    {
        auth_sxxx probe{};
        std::strcpy(probe.own_dest, "BANKBEBB");
        std::strcpy(probe.cor_dest, "CORRDM01");
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        // Makes sure of the starting point: the read has to fail with 20 and database code 42
        // before the program is tried on the record.
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&probe), 1, DBM_EQUAL), 20);
        EXPECT_EQ(vsqlerr, 42);
        dbm_close(1);
    }
    // The first half marks the damaged record like any other. The second half tries to undo it:
    // error 4005 appears, the count is 0, and the transcript carries the same code 42 that the
    // read gave.
    guitest::GuiRun r = run("damaged", "expect window 101\nexpect list 101 1 count 1\nselect 101 1 0\n"
                                       "menu 101 1026\nexpect ask 3604\nanswer \"Yes\"\nexpect dialog 102\n"
                                       "expect text 102 8 \"1 record(s) del. pending flag set\"\nclick 102 1\n"
                                       "expect closed 102\nexpect list 101 1 selected 0\n"
                                       "menu 101 1027\nexpect ask 3639\nanswer \"Yes\"\nexpect error 4005\n"
                                       "expect dialog 102\nexpect text 102 8 \"0 record(s) undeleted, errors occured\"\n"
                                       "click 102 1\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("vsqlerr=42"), std::string::npos) << r.transcript;
    // readRecord expects a read without error here, so the record that failed above can be read
    // again once the deletion mark has been stored.
    const auth_sxxx d = readRecord("BANKBEBB", "CORRDM01");
    EXPECT_EQ(d.deleted[0], 'D');
    // 31 is a control character in ASCII, so this byte cannot be the start of a readable user
    // name. It stands in the place after the marker's name in user_ids[2].
    EXPECT_EQ(d.user_ids[3][0], 31);
}

// The delete approval of a relationship whose approved pre-agreement asks
// for distribution: the deletion report (user log 146) and the delete (136).
TEST_F(Bkemaint, ApprovedDeleteIsDistributedFirst) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRDD01", '0', '1', 2);
    // Sets the distribute flag of the approved pre-agreement and the pending mark together. The
    // marker is "OTHER", so the signed-on user may approve without right 1404.
    changeRecord("BANKBEBB", "CORRDD01", [](auth_sxxx& r) {
        const int16_t one = 1;
        std::memcpy(r.distribute_val, &one, 2);
        std::memcpy(r.deleted, "D", 2);
        std::strcpy(r.user_ids[2], "OTHER");
    });
    const size_t reports = queued("999");
    startUfm({"hold=1401,1402", "lt=BANKBEBBAXXX"});
    guitest::GuiRun r = run("deldist", "expect window 101\nselect 101 1 0\nmenu 101 1028\nexpect ask 3640\n"
                                       "answer \"Yes\"\nexpect dialog 102\n"
                                       "expect text 102 8 \"1 record(s) del. approved\"\nclick 102 1\n"
                                       "expect closed 102\nexpect list 101 1 count 0\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Both log rows have to arrive before they are collected, or the size check below would fail
    // on a slow run.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return logged("CORRDD01,BANKBEBB") == 2; }, 30s));
    std::vector<std::string> actions;
    for (const std::string& row : userLog())
        if (row.find("CORRDD01,BANKBEBB") != std::string::npos) actions.push_back(row);
    ASSERT_EQ(actions.size(), 2u);
    // Action codes of 146 (distributed) and 136 (delete approved).
    EXPECT_NE(actions[0].find(" SD ") == std::string::npos ? actions[1].find(" SD ") : actions[0].find(" SD "),
              std::string::npos)
        << ::testing::PrintToString(actions);
    EXPECT_TRUE(actions[0].find(" DP ") != std::string::npos || actions[1].find(" DP ") != std::string::npos)
        << ::testing::PrintToString(actions);
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("999") == reports + 1; }, 30s)) << running->diagnosis();
    // QRX_KEEP_DEL is not set in this run, so the row stays in the table with its delete approved
    // although the list is empty.
    EXPECT_EQ(rows("BK_USER_SPEC_COR = 'CORRDD01' AND F_DEL_APPR = 'D'"), 1u);
}

// Dialog 106: a change of "Display information messages" alone is saved
// without a refresh; check box 8 lays the list out with names at once; the
// settings hold at the next start; a defaults file that cannot be written
// gives 4311 and the program goes on.
TEST_F(Bkemaint, SettingsDialog) {
    // remove_all and not remove, because this test later puts a directory in the place of the
    // file.
    std::filesystem::remove_all(home + "/zblux.def");
    const std::string picture = shot("bkemaint106");
    // Choice 4 alone is changed. The wait of 100 gives a wrongly posted refresh time to reach the
    // transcript before the window closes.
    guitest::GuiRun r = run("settings", "expect window 101\nselect 101 1 0\nmenu 101 1015\nexpect dialog 106\n"
                                        "expect checked 106 4\nexpect checked 106 5\nexpect unchecked 106 8\n"
                                        "expect unchecked 106 10\nscreenshot 106 \"" + picture + "\"\n"
                                        "click 106 4\nexpect unchecked 106 4\nclick 106 1\nexpect closed 106\n"
                                        "wait 100\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 440, 300), "");
    const size_t ok = r.transcript.find("click 106 1");
    ASSERT_NE(ok, std::string::npos);
    // The search begins at the click on OK, since entries before it belong to the start of the
    // program and do not count.
    EXPECT_EQ(r.transcript.find(" 1001 ", ok), std::string::npos) << r.transcript.substr(ok);
    EXPECT_NE(guitest::readText(home + "/zblux.def").find("SETTINGS"), std::string::npos);

    // A new process, so the unchecked box 4 must come from the file the first run wrote. Box 8
    // then changes the headings at once, without a new start.
    r = run("settings8", "expect window 101\nmenu 101 1015\nexpect dialog 106\nexpect unchecked 106 4\n"
                         "click 106 8\nclick 106 1\nexpect closed 106\n"
                         "expect text 101 3 \"Destination  Destination  KMA          Name                 A/S SP  DP    "
                         "date   start date  end date\"\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    r = run("settingsheld", "expect window 101\nmenu 101 1015\nexpect dialog 106\nexpect unchecked 106 4\n"
                            "expect checked 106 8\nclick 106 2\nexpect closed 106\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;

    std::filesystem::remove_all(home + "/zblux.def");
    // A directory with the file's name makes writing fail whatever rights the test has, which
    // taking away write permission would not do for the superuser.
    std::filesystem::create_directories(home + "/zblux.def");
    r = run("settingsbad", "expect window 101\n"
                           "menu 101 1015\nexpect dialog 106\nclick 106 10\nclick 106 1\nexpect error 4311\n"
                           "expect list 101 1 count 2\n" + std::string(kCloseAndEnd));
    std::filesystem::remove_all(home + "/zblux.def");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// Dialog 104: "Print all" over no relationship shows 3652; the check boxes
// enable one another; "Save as default" stores the options (3636), and the
// dialog opens with them saved.
TEST_F(Bkemaint, PrintOptionsDialog) {
    std::filesystem::remove_all(home + "/zblux.def");
    // With an empty table "Print all" has to answer with note 3652 and open no dialog.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    guitest::GuiRun r = run("printnone", "expect window 101\nkey 101 1 Ctrl+P\nexpect note 3652\n" +
                                             std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    startRecord("CORRPR01", '0', '1', 2);
    const std::string picture = shot("bkemaint104");
    // Box 11 enables 12, and 12 enables 13 and 17; clearing 11 greys them again. Box 8 greys 9, 10
    // and 11, which concern the full printout. Button 4 saves, and the dialog is then opened a
    // second time in the same process to show the saved options.
    r = run("printopts",
            "expect window 101\nmenu 101 1005\nexpect dialog 104\n"
            // The defaults: BK details only, sort key 4, ascending.
            "expect unchecked 104 8\nexpect checked 104 10\nexpect unchecked 104 11\nexpect disabled 104 12\n"
            "expect checked 104 14\nexpect checked 104 16\nexpect disabled 104 13\n"
            "screenshot 104 \"" + picture + "\"\n"
            "click 104 11\nexpect enabled 104 12\nexpect disabled 104 13\nclick 104 12\nexpect enabled 104 13\n"
            "expect enabled 104 17\nclick 104 11\nexpect disabled 104 12\nexpect disabled 104 17\n"
            "click 104 11\nexpect enabled 104 12\nexpect enabled 104 15\nclick 104 15\nclick 104 17\n"
            "click 104 8\nexpect disabled 104 9\nexpect disabled 104 10\nexpect disabled 104 11\n"
            "click 104 4\nexpect note 3636\nclick 104 5\nexpect closed 104\n"
            "menu 101 1005\nexpect dialog 104\nexpect checked 104 8\nexpect disabled 104 9\nexpect checked 104 15\n"
            "expect checked 104 17\nclick 104 5\nexpect closed 104\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 480, 330), "");
    // The third run reads the options from the file in a new process. Box 12 is still checked
    // although box 8 keeps 11 disabled: a greyed choice is kept, not cleared.
    r = run("printheld", "expect window 101\nmenu 101 1005\nexpect dialog 104\nexpect checked 104 8\n"
                         "expect disabled 104 11\nexpect checked 104 12\nclick 104 5\nexpect closed 104\n" +
                             std::string(kCloseAndEnd));
    std::filesystem::remove_all(home + "/zblux.def");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
}

// The include criteria profile of the operator (empty: none).
std::string includeProfile(const std::string& home) { return home + "/.config/zibol/jux/ZIBOLBkeSlct/bkeslct.ini"; }
// Creates the folders as needed and replaces the whole profile, so a test starts from the values
// it gives and no others. Each value must end its own line.
void writeIncludeProfile(const std::string& home, const std::string& values) {
    std::filesystem::create_directories(home + "/.config/zibol/jux/ZIBOLBkeSlct");
    std::ofstream(includeProfile(home)) << "[Values]\n" << values;
}
std::string includeValue(const std::string& home, const std::string& key) {
    const std::string text = "\n" + guitest::readText(includeProfile(home));
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}
// Uses local time, unlike shortDate above, because the include dialog shows the date of the user's
// clock, with the day first.
std::string today() {
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &t);
    return text;
}
// Writes one expectation per control of dialog 102. The state is put in as it stands, so
// "checked", "unchecked", "enabled" and "disabled" can all be asked for.
std::string states(const char* state, std::initializer_list<int> ids) {
    std::string s;
    for (int id : ids) s += "expect " + std::string(state) + " 102 " + std::to_string(id) + "\n";
    return s;
}
// Dialog 102 on an empty profile: every list at its first entry, the masks
// empty, today's date, 30 days, nothing ticked and the dependent controls
// greyed; "s&pecify" follows "pre-agreements" and one of its two kinds.
TEST_F(Bkemaint, IncludeDialogOnAnEmptyProfile) {
    std::filesystem::remove_all(home + "/.config/zibol/jux");
    const std::string picture = shot("bkeslct102");
    std::string script = "expect window 101\nmenu 101 1014\nexpect dialog 102\n"
                         "expect title 102 \"Bilateral Key Exchange - Include ...\"\n"
                         "expect list 102 1049 count 23\nexpect list 102 1049 line 22 \"Timeouts\"\n"
                         "expect list 102 1052 line 1 \"or\"\n";
    // Entry 0 of each list is its "nothing chosen" or first join, which is what an empty profile
    // should lead to.
    for (int id : {1049, 1050, 1051, 1052, 1053}) script += "expect list 102 " + std::to_string(id) + " selected 0\n";
    for (int id : {1029, 1030, 1031, 1032}) script += "expect text 102 " + std::to_string(id) + " \"\"\n";
    // The clicks follow the dependencies. Box 1054 enables 1056 and 1057, and button 1015 needs
    // one of those two ticked. When 1054 is cleared, 1057 is greyed but keeps its tick. Box 1060
    // controls button 1016, and box 1055 the date and day count controls.
    script += "expect text 102 1019 \"" + today() + "\"\nexpect text 102 1067 \"30\"\n" +
              states("unchecked", {1054, 1055, 1056, 1057, 1060, 1069, 1070, 1071}) +
              states("disabled", {1061, 1019, 1062, 1069, 1070, 1065, 1067, 1076, 1068, 1071, 1056, 1057, 1059, 1058,
                                  1015, 1016}) +
              states("enabled", {1054, 1055, 1060, 1072, 2, 1082}) +
              "screenshot 102 \"" + picture + "\"\n"
              "click 102 1054\n" + states("enabled", {1056, 1057, 1059, 1058}) + "expect disabled 102 1015\n"
              "click 102 1057\nexpect enabled 102 1015\n"
              "click 102 1054\nexpect disabled 102 1015\nexpect disabled 102 1057\nexpect checked 102 1057\n"
              "click 102 1060\nexpect enabled 102 1016\nclick 102 1060\nexpect disabled 102 1016\n"
              "click 102 1055\n" + states("enabled", {1061, 1019, 1069, 1067, 1076, 1071}) +
              "click 102 1055\nexpect disabled 102 1019\n"
              "click 102 2\nexpect closed 102\nexpect list 101 1 count 2\n" + kCloseAndEnd;
    guitest::GuiRun r = run("include", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 640, 444), "");
    // Cancel saves nothing.
    EXPECT_FALSE(std::filesystem::exists(includeProfile(home)));
}

// The day count spin wraps 0 and 99 and reads the first two digits; join
// and condition names are taken exactly or not at all; the picked date is
// saved as "ST_DAY" and shown again; F1 and "&Help" show context 19000.
TEST_F(Bkemaint, IncludeDialogValuesAndHelp) {
    std::filesystem::remove_all(home + "/.config/zibol/jux");
    // One good and one nearly good value for each kind. "AND" differs in case and "Timeouts " has
    // a blank at its end, so both fall back to entry 0, while "or" and "Keys" are taken.
    writeIncludeProfile(home, "B_AND_1=AND\nB_AND_2=or\nB_COND_1=Timeouts \nB_COND_2=Keys\nFR_DAYS=7\n");
    const std::string page = std::string(std::getenv("QRX_PATH")) + "/help/qrx2huse/bke_include.htm";
    // The spin steps: 0 down gives 99, and 99 up gives 0. "120" is read as 12, so down gives 11.
    // Typing "x5" behind it adds just the digit, giving "115", which is then saved as it stands
    // because no spin reads it again.
    guitest::GuiRun r = run("includevalues",
                            "expect window 101\nmenu 101 1014\nexpect dialog 102\n"
                            "expect list 102 1052 selected 0\nexpect list 102 1053 selected 1\n"
                            "expect list 102 1049 selected 0\nexpect list 102 1050 selected 9\n"
                            "expect text 102 1067 \"7\"\nclick 102 1055\n"
                            "settext 102 1067 \"0\"\nspin 102 1076 down\nexpect text 102 1067 \"99\"\n"
                            "spin 102 1076 up\nexpect text 102 1067 \"0\"\n"
                            "settext 102 1067 \"120\"\nspin 102 1076 down\nexpect text 102 1067 \"11\"\n"
                            "type 102 1067 \"x5\"\nexpect text 102 1067 \"115\"\n"
                            "setdate 102 1019 \"15.03.2027\"\n"
                            "help 102\nclick 102 1082\nclick 102 1072\nexpect closed 102\n"
                            "menu 101 1014\nexpect dialog 102\nexpect checked 102 1055\n"
                            "expect text 102 1019 \"15.03.2027\"\nexpect text 102 1067 \"115\"\n"
                            "click 102 2\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(includeValue(home, "ST_DAY"), "15.03.2027");
    EXPECT_EQ(includeValue(home, "FR_DAYS"), "115");
    EXPECT_EQ(includeValue(home, "CB_EXCHANGE"), "1");
    // The values not recognised are replaced when the dialog is saved: "AND" by the join shown,
    // "Timeouts " by the text of the empty condition. The recognised "Keys" is written back
    // unchanged.
    EXPECT_EQ(includeValue(home, "B_AND_1"), "and");
    EXPECT_EQ(includeValue(home, "B_COND_1"), "<no value specified>");
    EXPECT_EQ(includeValue(home, "B_COND_2"), "Keys");
    // The page is shown twice, once for the help key and once for the "&Help" button.
    EXPECT_EQ(zovtest::count(r.transcript, "help show \"" + page + "\""), 2u) << r.transcript;
    std::filesystem::remove_all(home + "/.config/zibol/jux");
}

// Dialog 103 shows and hands over the eight choices; dialog 130 lists its
// kinds, and a cancel after an earlier confirmation drops this run's user
// values; "&Set" with a correspondent mask lists only its relationships.
TEST_F(Bkemaint, IncludeMaskDialogs) {
    std::filesystem::remove_all(home + "/.config/zibol/jux");
    // Sets three of the eight pre-agreement choices, so that both ticked and empty boxes are seen
    // in dialog 103. The user and condition values are there to survive the cancelled dialog.
    writeIncludeProfile(home, "UNI_DIR=1\nAUTO=1\nOWN_BANK=0\nVIA_PAPER=1\nUSER_1=KEEPME\nCOND_1=pre-agreement was updated\n");
    const std::string page = std::string(std::getenv("QRX_PATH")) + "/help/qrx2huse/bke_include.htm";
    const std::string p103 = shot("bkeslct103"), p130 = shot("bkeslct130");
    std::string kinds;
    const char* names[] = {"<no value selected>", "pre-agreement was updated", "pre-agreement was approved",
                           "delete pending was set/reset", "key information was updated",
                           "suspend information was set/reset", "suspend information was approved"};
    for (int i = 0; i < 7; ++i) kinds += "expect list 130 1028 line " + std::to_string(i) + " \"" + names[i] + "\"\n";
    // Dialog 103 is changed and confirmed. Dialog 130 is confirmed with "NEWUSER", opened again,
    // where it shows "KEEPME", and cancelled. Last, both groups are switched off and the mask
    // "corrf%" is entered, which CORRFRPP alone matches, so one line is left.
    guitest::GuiRun r = run(
        "includemasks",
        "expect window 101\nexpect list 101 1 count 2\nmenu 101 1014\nexpect dialog 102\n"
        "click 102 1054\nclick 102 1056\nclick 102 1015\nexpect dialog 103\n"
        "expect checked 103 1012\nexpect unchecked 103 1013\nexpect checked 103 1014\nexpect unchecked 103 1017\n"
        "expect unchecked 103 1018\nexpect unchecked 103 1020\nexpect unchecked 103 1021\nexpect checked 103 1022\n"
        "screenshot 103 \"" + p103 + "\"\nhelp 103\nclick 103 1082\n"
        "click 103 1012\nclick 103 1013\nclick 103 1020\nclick 103 1021\nclick 103 1\nexpect closed 103\n"
        "click 102 1060\nclick 102 1016\nexpect dialog 130\nexpect list 130 1028 count 7\n" + kinds +
        "expect list 130 1004 line 0 \"and\"\nexpect list 130 1004 line 1 \"or\"\n"
        "expect text 130 1000 \"KEEPME\"\nexpect list 130 1011 selected 1\nexpect list 130 1025 selected 0\n"
        "screenshot 130 \"" + p130 + "\"\nhelp 130\nclick 130 1082\n"
        "select 130 1011 4\nsettext 130 1000 \"NEWUSER\"\nclick 130 1\nexpect closed 130\n"
        "click 102 1016\nexpect dialog 130\nexpect text 130 1000 \"KEEPME\"\nclick 130 2\nexpect closed 130\n"
        // Both kept but switched off, so that the mask alone selects.
        "click 102 1054\nclick 102 1060\nsettext 102 1029 \"corrf%\"\nclick 102 1072\nexpect closed 102\n"
        "expect list 101 1 count 1\nexpect list 101 1 line 0 \"" + r2() + "\"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(p103, 420, 246), "");
    EXPECT_EQ(zovtest::checkPicture(p130, 600, 276), "");
    // Four in all: the help key and the "&Help" button in each of the two dialogs.
    EXPECT_EQ(zovtest::count(r.transcript, "help show \"" + page + "\""), 4u) << r.transcript;
    // The eight choices of dialog 103 as confirmed.
    const std::pair<const char*, const char*> preag[] = {{"UNI_DIR", "0"},  {"BI_DIR", "1"},  {"AUTO", "1"},
                                                         {"MANUAL", "0"},   {"OWN_BANK", "0"}, {"COR_BANK", "1"},
                                                         {"VIA_BKE", "1"},  {"VIA_PAPER", "1"}};
    // The four boxes clicked have changed places: UNI_DIR went from 1 to 0, and BI_DIR, COR_BANK
    // and VIA_BKE from 0 to 1. The other four are as the profile had them.
    for (const auto& [key, value] : preag) EXPECT_EQ(includeValue(home, key), value) << key;
    // The group is switched off while its parts keep their values, so a later tick brings the same
    // choices back.
    EXPECT_EQ(includeValue(home, "CB_PREAG"), "0");
    EXPECT_EQ(includeValue(home, "APPR_PREAG"), "1");
    // The user search of the cancelled run is not taken: the loaded values stay.
    EXPECT_EQ(includeValue(home, "USER_MASK"), "0");
    EXPECT_EQ(includeValue(home, "USER_1"), "KEEPME");
    EXPECT_EQ(includeValue(home, "COND_1"), "pre-agreement was updated");
    // Typed in small letters and saved in capitals, the form in which destinations are stored.
    EXPECT_EQ(includeValue(home, "COR_DEST"), "CORRF%");
    std::filesystem::remove_all(home + "/.config/zibol/jux");
}

// A relationship of the own bank for the print: an approved pre-agreement of
// type a and a not approved one of type n ('\0': none), with joined send and
// receive keys when keys.
void printRecord(const char* cor, const char* kmaCor, char a, char n, bool keys) {
    auth_sxxx r{};
    std::strcpy(r.own_dest, "BANKBEBB");
    std::strcpy(r.cor_dest, cor);
    std::strcpy(r.kma_usr, "BANKBEBBXXX");
    std::strcpy(r.kma_cor, kmaCor);
    std::strcpy(r.kma_usr_ext, "BANKBEBBXXX");
    std::strcpy(r.kma_cor_ext, kmaCor);
    std::strcpy(r.upd_user, "OTHER");
    if (a != '\0') {
        // The pointer leads into the record itself, so the assignments below fill r directly. The
        // same holds for the unapproved part further down.
        bkrec::Preag* p = bkrec::approved(r);
        p->type = a;
        p->ownPeriod = 6;
        std::memcpy(p->date, "240101", 6);
        p->autoStart = 1;
        p->techno = '1';
        p->mt960 = 1;
        p->distribute = 1;
        p->exclusion = 2;
        p->corPeriod = 3;
        std::strcpy(p->start, "20240101");
        std::strcpy(p->end, "20261231");
    }
    // The values differ from those of the approved part in each field set here: 12 months against
    // 6, 9 against 3, manual against automatic. A printout that mixes up the two columns is
    // noticed.
    if (n != '\0') {
        bkrec::Preag* p = bkrec::unapproved(r);
        p->type = n;
        p->ownPeriod = 12;
        std::memcpy(p->date, "250601", 6);
        p->techno = '0';
        p->exclusion = 1;
        p->corPeriod = 9;
        std::strcpy(p->start, "20250601");
    }
    // Approved counts 2 and not approved counts 1: the first print record gets 3, the second 1,
    // the third 2.
    r.preag_state = static_cast<int16_t>((a != '\0' ? 2 : 0) | (n != '\0' ? 1 : 0));
    if (keys) {
        // Both slots get the same pattern and dates, so they are one key used in both directions
        // and print as a single "Snd/Rcv keys" line. approvalRecord uses two patterns and gets two
        // keys.
        keyrectest::setSlot(&r.snd_keys[0], 0xA5, "240301", "250301", 0);
        keyrectest::setSlot(&r.rcv_keys[0], 0xA5, "240301", "250301", 0);
    }
    std::memcpy(r.deleted, "N", 2);
    std::memcpy(r.del_approved, "N", 2);
    std::memcpy(r.suspended, "0", 2);
    std::memcpy(r.susp_approved, "N", 2);
    r.own_counter = 1;
    r.cor_counter = 1;
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << vsqlerr;
    dbm_close(1);
}

// Eighty characters, to be wrapped at 35 into pieces of 35, 35 and 10. The repeated ten letters
// make a misplaced cut easy to see.
const char kName80[] = "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";

// The three relationships of the print tests and their correspondents.
void printRecords() {
    // The second name holds percent signs that printf would take as conversions; they have to come
    // out in print as they are. The cities run AAA, BBB, CCC against the correspondents, so an
    // order by city can be recognised.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA", "DELETE FROM QRXCORRR",
                            "INSERT INTO QRXCORRR (SADD, FIN_INST, CITY) VALUES ('CORRPA01XXX', 'FIRST BANK', 'AAA CITY')",
                            "INSERT INTO QRXCORRR (SADD, FIN_INST, CITY) VALUES ('CORRPB02XXX', '100% BANK %s%n', "
                            "'BBB CITY')",
                            std::string("INSERT INTO QRXCORRR (SADD, FIN_INST, CITY) VALUES ('CORRPC03XXX', '") + kName80 +
                                "', 'CCC CITY')"}),
              "");
    printRecord("CORRPA01", "CORRPA01XXX", '0', '0', true);   // both columns, started by the own bank
    printRecord("CORRPB02", "CORRPB02XXX", '\0', '2', false);  // not approved only, uni-directional
    printRecord("CORRPC03", "AAAAUS33XXX", '0', '\0', false);  // started by the correspondent
}

// The record of cor in a printout (from its first line to its separator).
std::string printed(const std::string& text, const std::string& cor) {
    // Cuts at the next line of 80 hyphens, or at the end of the text when there is none. An
    // unknown correspondent gives an empty string, which the caller asserts against before it
    // looks inside.
    const size_t at = text.find("Correspondent  : " + cor);
    if (at == std::string::npos) return "";
    const size_t end = text.find(std::string(80, '-'), at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The printout in a file: the correspondent and own lines, names and cities
// wrapped at 35, the two pre-agreement columns, periods by who starts the
// exchange, joined keys once, the order by city descending; an existing file
// answered "No" stays; "Relation List" gives its header and one line each.
TEST_F(Bkemaint, PrintToAFile) {
    std::filesystem::remove_all(home + "/zblux.def");
    printRecords();
    // The file answers a question of the dialog: chosen as the target, it leads to 4019, and after
    // "No" its content must still be "keep".
    std::ofstream(home + "/exists.txt") << "keep";
    const std::string picture = shot("bkemaint102print");
    // The first choice is declined, and the options dialog is still there. The boxes for the full
    // printout are then ticked, and "all.txt" is written. A second pass ticks "Relation List" and
    // writes "list.txt". Each print closes both the progress and the options dialog.
    guitest::GuiRun r = run(
        "printfile",
        "expect window 101\nmenu 101 1005\nexpect dialog 104\n"
        "click 104 3\nfile \"" + home + "\" \"exists.txt\"\nexpect ask 4019\nanswer \"No\"\nexpect dialog 104\n"
        "click 104 9\nclick 104 11\nclick 104 12\nclick 104 13\nclick 104 17\n"
        "click 104 3\nfile \"" + home + "\" \"all.txt\"\nexpect dialog 102\n"
        "expect text 102 8 \"3 record(s) printed\"\nexpect text 102 1 \"Cancel\"\n"
        "screenshot 102 \"" + picture + "\"\nclick 102 1\nexpect closed 102\nexpect closed 104\n"
        "menu 101 1005\nexpect dialog 104\nexpect checked 104 9\nclick 104 8\n"
        "click 104 3\nfile \"" + home + "\" \"list.txt\"\nexpect dialog 102\n"
        "expect text 102 8 \"3 record(s) printed\"\nclick 102 1\nexpect closed 102\nexpect closed 104\n" +
            std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 250), "");
    EXPECT_EQ(guitest::readText(home + "/exists.txt"), "keep");
    const std::string all = guitest::readText(home + "/all.txt");
    const std::string a = printed(all, "CORRPA01"), b = printed(all, "CORRPB02"), c = printed(all, "CORRPC03");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty()) << all;
    // The order is by city, descending: CCC of CORRPC03 first, AAA of CORRPA01 last. Sorted by
    // correspondent, ascending, the three would stand the other way round.
    EXPECT_LT(all.find("CORRPC03"), all.find("CORRPB02"));
    EXPECT_LT(all.find("CORRPB02"), all.find("CORRPA01"));
    const std::string blanks17(17, ' '), blanks19(19, ' ');
    EXPECT_EQ(a.find("Correspondent  : CORRPA01       Correspondent KMA: CORRPA01XXX\r\n" + blanks17 + "FIRST BANK\r\n" +
                     blanks17 + "AAA CITY\r\nCorrespondent KMA Address:\r\n" + blanks17 + "FIRST BANK\r\n"),
              0u)
        << a;
    EXPECT_NE(a.find("Own destination: BANKBEBB       Own KMA:           BANKBEBBXXX\r\n\r\n" + blanks19 +
                     "Approved Pre-agreement        Not approved Pre-agreement"),
              std::string::npos)
        << a;
    // The second column begins at character 49: the label takes 19, and the first column 30. Here
    // that is 8 digits and 22 blanks; for the periods it is 9 characters and 21 blanks.
    EXPECT_NE(a.find("\r\nRecord start date: 20240101" + std::string(22, ' ') + "20250601"), std::string::npos) << a;
    EXPECT_NE(a.find("\r\nOwn Period ......:  6 months" + std::string(21, ' ') + "12 months"), std::string::npos) << a;
    // The own bank starts the exchange of both pre-agreements, so one period applies and the line
    // for the correspondent is left out.
    EXPECT_EQ(a.find("Corresp. Period"), std::string::npos) << a;
    EXPECT_NE(a.find("\r\n" + blanks19 + "started by own bank           started by own bank"), std::string::npos) << a;
    const size_t keyLine = a.find("\r\n1. Snd/Rcv keys  240301  250301  ");
    // Numbers, texts and gaps add up to 3 + 12 + 2 + 6 + 2 + 6 + 2 + 33 + 2 + 8 = 76.
    ASSERT_NE(keyLine, std::string::npos) << a;
    // "%d. %-12s  %6s  %6s  %-33s  %8s": the status in 33, the check value last.
    EXPECT_EQ(a.find("\r\n", keyLine + 2) - (keyLine + 2), 76u) << a;
    // Takes the last ten characters and the line end: two blanks, then the eight of the check
    // value, with nothing after them.
    EXPECT_EQ(a.substr(a.find("\r\n", keyLine + 2) - 10, 12), "  12345678\r\n") << a;
    // The key is used in both directions and printed once, so a separate line for the receive key
    // would be a repeat.
    EXPECT_EQ(a.find("Receive key"), std::string::npos) << a;
    EXPECT_NE(a.find("\n\rRecord State:    Activated    -"), std::string::npos) << a;
    // Only the not approved one: its values stand in the first column.
    EXPECT_NE(b.find(blanks17 + "100% BANK %s%n\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\r\n" + blanks19 + "Not approved Pre-agreement\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\r\nKey valid from ..: 250601              \r\n"), std::string::npos) << b;
    // A uni-directional relationship prints both periods, unlike the two others, which print the
    // one of the partner that starts.
    EXPECT_NE(b.find("\r\nOwn Period ......: 12 months\r\nCorresp. Period .:  9 months\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\r\nType ............: UNI-DIRECTIONAL\r\n"), std::string::npos) << b;
    EXPECT_NE(b.find("No key information available\r\n"), std::string::npos) << b;
    // Started by the correspondent: its period on "Corresp. Period" only.
    EXPECT_EQ(c.find("Own Period"), std::string::npos) << c;
    EXPECT_NE(c.find("\r\nCorresp. Period .:  6 months"), std::string::npos) << c;
    EXPECT_NE(c.find("started by correspondent"), std::string::npos) << c;
    const std::string name80 = kName80;
    EXPECT_NE(c.find("AAAAUS33XXX\r\n" + blanks17 + name80.substr(0, 35) + "\r\n" + blanks17 + name80.substr(35, 35) +
                     "\r\n" + blanks17 + name80.substr(70) + "\r\n" + blanks17 + "CCC CITY\r\n"),
              std::string::npos)
        << c;
    // The KMA of another bank is not in the table: its part stays empty.
    EXPECT_NE(c.find("Correspondent KMA Address:\r\n" + blanks17 + "\r\nOwn destination"), std::string::npos) << c;
    EXPECT_EQ(guitest::readText(home + "/list.txt"),
              "Own          Correspondent  Correspondent\nDestination  Destination    KMA          \n"
              "BANKBEBB     CORRPC03       AAAAUS33XXX\n"
              "BANKBEBB     CORRPB02       CORRPB02XXX\n"
              "BANKBEBB     CORRPA01       CORRPA01XXX\n");
    std::filesystem::remove_all(home + "/zblux.def");
}

// The printer: one document of the three records, the work file gone and
// the user's file "1" untouched; a relationship deleted meanwhile ends the
// run with errors, nothing printed and no work file left; "Stop" ends a run
// and the next one prints everything.
TEST_F(Bkemaint, PrintToThePrinter) {
    printRecords();
    std::filesystem::remove_all(inst->root() + "/printers");
    const std::string folder = inst->root() + "/printers/Laser";
    std::filesystem::create_directories(folder);
    // Empties the user's directory, so that the comparison of its files before and after the print
    // is not disturbed by leftovers.
    for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:Laser}}}";
    // A file of the user's with a plain name, which the program's work file must not overwrite or
    // remove.
    std::ofstream(home + "/1") << "mine";
    const std::vector<std::string> printer = {"QRX_PRINTER=file:" + inst->root() + "/printers"};
    auto documents = [&] {
        std::vector<std::string> pdfs;
        for (const auto& f : std::filesystem::directory_iterator(folder))
            if (f.path().extension() == ".pdf") pdfs.push_back(f.path().string());
        return pdfs;
    };
    // Sorted, because a directory is read in no particular order and the lists are compared as a
    // whole.
    auto homeFiles = [&] {
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(home)) names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = homeFiles();
    guitest::GuiRun r = run("printer",
                            "expect window 101\nmenu 101 1005\nexpect dialog 104\nclick 104 1\nexpect dialog 102\n"
                            "expect text 102 8 \"3 record(s) printed\" within 30000\nclick 102 1\nexpect closed 102\n"
                            "expect closed 104\n" + std::string(kCloseAndEnd),
                            printer);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::vector<std::string> pdfs = documents();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string text = inst->root() + "/printout.txt";
    // The document is turned into text by an outside tool, which has to be installed; a missing
    // tool fails here and not in the comparisons below.
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdfs[0] + "' '" + text + "'").c_str()), 0);
    const std::string pdf = guitest::readText(text);
    // The text tool folds runs of blanks: the KMAs tell the three records apart.
    for (const char* kma : {"CORRPA01XXX", "CORRPB02XXX", "AAAAUS33XXX"})
        EXPECT_NE(pdf.find(std::string("Correspondent KMA: ") + kma), std::string::npos) << kma << pdf;
    // The same names as before the run: the work file for the printer has been removed again.
    EXPECT_EQ(homeFiles(), before);
    EXPECT_EQ(guitest::readText(home + "/1"), "mine");

    const std::string gone = inst->root() + "/printgone";
    std::remove(gone.c_str());
    // The script stops with the options dialog open. CORRPB02 is deleted then, so the print run
    // starts with a relationship that can no longer be read. One record is printed before it,
    // which is the count shown.
    guitest::GuiProcess p = start("printgone",
                                  "expect window 101\nmenu 101 1005\nexpect dialog 104\nwaitfile \"" + gone + "\"\n"
                                  "click 104 1\nexpect error 4005\nexpect dialog 102\n"
                                  "expect text 102 8 \"1 record(s) printed, errors occured\"\nclick 102 1\n"
                                  "expect closed 102\nexpect closed 104\n" + std::string(kCloseAndEnd),
                                  printer);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect dialog 104") != std::string::npos; },
                                       60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRPB02'"}), "");
    std::ofstream(gone) << "x";
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Still the one document of the first run: a run that ends with errors hands nothing to the
    // printer.
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_EQ(homeFiles(), before);

    // Two of the earlier records are left, and these three make five, so the stopped run has more
    // to do than the one it finishes.
    for (const char* c : {"CORRPS04", "CORRPS05", "CORRPS06"}) printRecord(c, (std::string(c) + "XXX").c_str(), '0', '\0', false);
    const std::string list = home + "/stopped.txt";
    r = runProbe("printstop", "expect window 101\nmenu 101 30\nexpect dialog 102\n"
                              "expect text 102 8 \"1 record(s) printed, errors occured\"\nclick 102 1\n"
                              "expect closed 102\n" + std::string(kCloseAndEnd),
                 {"BKEPROBE_STOP=1", "BKEPROBE_PRINT=" + list});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Two lines of heading and one relationship. The full run below gives 2 + 5 = 7 lines in the
    // same file, which the probe opens for writing and so empties first.
    EXPECT_EQ(zovtest::count(guitest::readText(list), "\n"), 3u);
    r = runProbe("printagain", "expect window 101\nmenu 101 30\nexpect dialog 102\n"
                               "expect text 102 8 \"5 record(s) printed\"\nclick 102 1\nexpect closed 102\n" +
                                   std::string(kCloseAndEnd),
                 {"BKEPROBE_PRINT=" + list});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::count(guitest::readText(list), "\n"), 7u);
    for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());

    // Without its home directory the user gets no work file: 4023, and the
    // options dialog stays.
    std::filesystem::rename(home, home + ".away");
    r = run("printnohome", "expect window 101\nmenu 101 1005\nexpect dialog 104\nclick 104 1\nexpect error 4023\n"
                           "expect dialog 104\nclick 104 5\nexpect closed 104\n" + std::string(kCloseAndEnd),
            printer);
    // The program may have made a new directory of that name during the run; it has to go before
    // the old one can take its name back.
    std::filesystem::remove_all(home);
    std::filesystem::rename(home + ".away", home);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(documents().size(), 1u);
}

// "Stop" at the first of five relationships ends the delete run after it;
// the next run starts with the stop request cleared.
TEST_F(Bkemaint, DeleteRunStops) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    for (const char* c : {"CORRSP01", "CORRSP02", "CORRSP03", "CORRSP04", "CORRSP05"}) startRecord(c, '0', '1', 2);
    // The probe presses Stop at the first result. The relationship in hand is finished and
    // counted, and the other four stay unmarked.
    guitest::GuiRun r = runProbe("delstop", "expect window 101\nexpect list 101 1 count 5\n" + selectAll(5) +
                                                "menu 101 11\nexpect dialog 102\n"
                                                "expect text 102 8 \"1 record(s) del. pending flag set\"\n"
                                                "click 102 1\nexpect closed 102\n" + std::string(kCloseAndEnd),
                                 {"BKEPROBE_STOP=1"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("F_DELETE = 'D'"), 1u);
    // All five are selected again, but the one marked in the first run is left as it is, so the
    // count is 4 and the table then holds five marked rows.
    r = runProbe("delagain", "expect window 101\nexpect list 101 1 count 5\n" + selectAll(5) +
                                 "menu 101 11\nexpect dialog 102\n"
                                 "expect text 102 8 \"4 record(s) del. pending flag set\"\n"
                                 "click 102 1\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(rows("F_DELETE = 'D'"), 5u);
}

// A relationship deleted after the list was read: 3657, and the
// distribution goes on with the next one.
TEST_F(Bkemaint, DistributionGoesOnPastADeletedRelationship) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    startRecord("CORRDS01", '0', '1', 2);
    startRecord("CORRDS03", '0', '1', 2);
    const size_t reports = queued("999");
    const std::string gone = inst->root() + "/distgone";
    std::remove(gone.c_str());
    // The first of two selected relationships is deleted while the script waits. Being the first,
    // it shows that the run goes on: the one report can just come from the second.
    guitest::GuiProcess p = start("distgone", "expect window 101\nexpect list 101 1 count 2\n" + selectAll(2) +
                                                  "waitfile \"" + gone + "\"\nmenu 101 1013\nexpect error 3657\n"
                                                  "expect dialog 102\n"
                                                  "expect text 102 8 \"1 record(s) distributed, errors occured\"\n"
                                                  "click 102 1\nexpect closed 102\n" + std::string(kCloseAndEnd));
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("select 101 1 1") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRDS01'"}), "");
    std::ofstream(gone) << "x";
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("999") == reports + 1; }, 30s));
}

// FnAddRelationRecord: the record of a new relationship, its type character
// by direction, starter and the order of the two KMAs, the options, and a
// duplicate pair refused with 3656 and its code.
TEST_F(Bkemaint, NewRelationshipRecord) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // In these rows direction 1 gives types '2' and '3', and direction 2 gives '0' and '1'. Kind 4
    // starts at the own bank and kind 2 at the correspondent. The lower type of each pair goes
    // with a starter whose KMA sorts first: AAAABEBBXXX with kind 4 gives '0', with kind 2 '1',
    // and ZZZZBEBBXXX with kind 2 gives '0' again. The last two rows have equal KMAs and give '1'.
    struct Case {
        const char* cor;
        const char* ownKma;
        int direction, kind, options;
        char type;
    } cases[] = {
        {"CORRNR01", "AAAABEBBXXX", 1, 4, 15, '2'}, {"CORRNR02", "ZZZZBEBBXXX", 1, 4, 0, '3'},
        {"CORRNR03", "AAAABEBBXXX", 2, 4, 1, '0'},  {"CORRNR04", "AAAABEBBXXX", 2, 2, 1, '1'},
        {"CORRNR05", "ZZZZBEBBXXX", 2, 2, 1, '0'},  {"CORRNR06", "CORRNR06XXX", 2, 4, 1, '1'},
        {"CORRNR07", "CORRNR07XXX", 2, 3, 1, '1'},
    };
    for (const Case& c : cases) {
        char relation[96];
        // Writes the seven values in the order the probe's sscanf reads them. The correspondent's
        // KMA is its destination with "XXX".
        std::snprintf(relation, sizeof relation, "BANKBEBB %s %s %sXXX %d %d %d", c.cor, c.ownKma, c.cor, c.direction, c.kind,
                      c.options);
        guitest::GuiRun r = runProbe("newrel", "expect window 101\nmenu 101 12\n" + std::string(kCloseAndEnd),
                                     {std::string("BKEPROBE_REL=") + relation});
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("add relation 0"), std::string::npos) << c.cor << r.transcript;
        const auth_sxxx a = readRecord("BANKBEBB", c.cor);
        EXPECT_EQ(a.new_pr[0], c.type) << c.cor;
        EXPECT_EQ(a.val_pr[0], 0) << c.cor;
        EXPECT_EQ(a.preag_state, 1);
        EXPECT_EQ(a.own_counter, 1);
        EXPECT_EQ(a.cor_counter, 1);
        // The four flags are joined into one text, so that a single comparison covers them and a
        // failure shows them all.
        EXPECT_EQ(std::string(a.deleted) + a.del_approved + a.suspended + a.susp_approved, "NN0N");
        EXPECT_STREQ(a.upd_user, "TPZBKE");
        EXPECT_STREQ(a.user_ids[0], "operator");
        EXPECT_STREQ(a.kma_usr, c.ownKma);
        EXPECT_STREQ(a.kma_usr_ext, c.ownKma);
        EXPECT_STREQ(reinterpret_cast<const char*>(a.kma_addr_new), "KMA ADDRESS TEXT");
        EXPECT_STREQ(a.start_date_new, "20270101");
        // The options are bits: 1 automatic keys, 2 the MT 960, 4 distribution, 8 exclusion. 15
        // gives '1', 1, 1 and 1; 0 gives '0', 0, 0 and 2. Exclusion is the odd one, with 2 for
        // "no".
        const int16_t techno = c.options & 1 ? '1' : '0', mt960 = c.options & 2 ? 1 : 0,
                      distribute = c.options & 4 ? 1 : 0, exclusion = c.options & 8 ? 1 : 2;
        int16_t got[4];
        std::memcpy(&got[0], a.tech_new, 2);
        std::memcpy(&got[1], a.send_preag_new, 2);
        std::memcpy(&got[2], a.distribute_new, 2);
        std::memcpy(&got[3], a.exclusion_new, 2);
        EXPECT_EQ(got[0], techno) << c.cor;
        EXPECT_EQ(got[1], mt960) << c.cor;
        EXPECT_EQ(got[2], distribute) << c.cor;
        EXPECT_EQ(got[3], exclusion) << c.cor;
    }
    // CORRNR01 was stored by the first case, so the same pair is a duplicate now. The probe prints
    // 40, the code that reaches the caller, beside the message 3656.
    guitest::GuiRun r = runProbe("newreldup", "expect window 101\nmenu 101 12\nexpect error 3656\n" +
                                                  std::string(kCloseAndEnd),
                                 {"BKEPROBE_REL=BANKBEBB CORRNR01 AAAABEBBXXX CORRNR01XXX 1 4 0"});
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("add relation 40"), std::string::npos) << r.transcript;
}

// The approval: a key record that cannot be read is an error of its line and
// the run goes on; a user log that cannot be written ends the program with
// 4308, the diagnosis log naming the approved pair. The last test of the
// file, so that no later test needs the fresh instance its failure makes.
TEST_F(Bkemaint, ApprovalFailures) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    approvalRecord("BANKBEBB", "CORRAP03", 1, "OTHER", false);
    approvalRecord("BANKBEBB", "CORRAP05", 1, "OTHER", false);
    const std::string gone = inst->root() + "/apprgone";
    std::remove(gone.c_str());
    // The two rows are selected in the main window, and the approval fetches them when button 38
    // is pressed. The deletion made while the script waits therefore meets a list that still names
    // the missing record.
    guitest::GuiProcess p = guitest::startGui(
        zibol::test::helperPath("bkemaintprobe"), {}, inst->root(), "apprread",
        "expect window 101\nexpect list 101 1 count 2\n" + selectAll(2) + "menu 101 10\nexpect dialog 199\n"
            "waitfile \"" + gone + "\"\nclick 199 38\nexpect text 199 7 \"Records approved, errors occured\"\n"
            "close 199\nexpect closed 199\n" + std::string(kCloseAndEnd), env());
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("dialog 199 create") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CORRAP03'"}), "");
    std::ofstream(gone) << "x";
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"approve <BANKBEBB, CORRAP03> Error approving record",
                                                "approve <BANKBEBB, CORRAP05> Record approved"}))
        << r.transcript;
    // The code 39 of the failed read is looked for in the trace, as the dialog itself shows just
    // "Error approving record".
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("39 from function dbm_read"), std::string::npos);

    // CORRAP05 is approved already and CORRAP06 is new, which makes two lines; row 1 is the one
    // that waits.
    approvalRecord("BANKBEBB", "CORRAP06", 1, "OTHER", false);
    ASSERT_EQ(userLogTables(true), "");
    r = runProbe("apprnolog", "expect window 101\nexpect list 101 1 count 2\nselect 101 1 1\nmenu 101 10\n"
                              "expect dialog 199\nclick 199 38\nexpect error 4308\nexpect end\n");
    // The log tables are restored before the assertions, and the guard object follows, in the same
    // order as in the Start BKE test with the missing log.
    EXPECT_EQ(userLogTables(false), "");
    FreshInstance fresh;
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The approval was stored before the log record was tried, and it stays: the state is 2
    // although the program ended with 4308.
    EXPECT_EQ(readRecord("BANKBEBB", "CORRAP06").preag_state, 2);
    EXPECT_NE(running->diagnosis().find("user log record 135 not written; the change of CORRAP06,BANKBEBB is stored "
                                        "without it"),
              std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
