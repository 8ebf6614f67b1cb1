// bkeinmsg in a running instance with queue management: the queue of right
// 1501 is the ZOV send queue USESEND of the customization (its messages are
// routed on to API_OUT); MT 960, MT 966 and other messages are put into it as
// the ZOV batch process leaves them, and the key records of the pairs are
// written straight into the key record store. One instance serves the suite.
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "authkydb/authkydb.h"
#include "daemnapi/daemnapi.h"
#include "keyrec_testing.h"
#include "qmanager/qmanager.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

// Tail shared by the scripts that leave through window 101. It is a plain char array, so an
// expression joining it to a literal needs a std::string on one side, hence the
// std::string(kCloseAndEnd) further down.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
const char kHead2[] = "                                 Pre-agreement   Pre-agreement";
const char kHead3[] = "Originator   Receiver     MT        Exists          Status";

// Builds a list line as the window shows it: originator at column 0, receiver at 13, type at 26,
// exists at 37 and status at 50. The precisions cut as well as pad, so "BANKBEBBXX" comes out as
// "BANKBEBB". A status of "-" is moved four columns right, to 54. The longest result is 66
// characters, which fits the buffer.
std::string row(const char* org, const char* rcv, const char* type, const char* exists, const char* status) {
    char text[96];
    std::snprintf(text, sizeof text, "%-8.8s     %-8.8s     %-3.3s        %-3.3s          %s%-12.12s", org, rcv, type,
                  exists, status[0] == '-' ? "    " : "", status);
    return text;
}

// The text of an incoming message of type from originator to receiver.
std::string message(const char* type, const char* rcv, const char* org) {
    // The leading std::string turns the chain into string concatenation. The receiver goes in
    // uncut, so a caller can pass one longer than eight characters.
    return std::string("{1:F01BANKBEBBAXXX0000000000}{2:O") + type +
           "1200201231BANKDEFFAXXX00000000002012311200N}{4:\r\n:20:RCV/" + rcv + " ORG/" + org + "\r\n-}";
}

// The instance, its queues and its key records are shared by the tests of the suite. SetUp
// therefore empties what the tests count, and a test that changes the UFM settings has to put them
// back.
class Bkeinmsg : public zovtest::ZovRunning<Bkeinmsg> {
public:
    static constexpr const char* kProgram = "bkeinmsg";

protected:
    static void SetUpTestSuite() {
        // The settings for the suite: rights 1501 and 1402 but not 1404, and USESEND as the one
        // queue. QueueLists repeats the same two strings at its end, so a change here has to be
        // made there too.
        startSuite({"bkeinmsg", "bkeinput"}, {"hold=1501,1402", "queues=USESEND"}, [] { return zovtest::zovSendQueue(); });
    }
    void SetUp() override {
        ZovRunning::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so its outcome
        // must be tested before the database is touched.
        if (HasFatalFailure() || IsSkipped()) return;
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        // The tests compare exact row counts and address rows by index, so a message left by an
        // earlier test would shift or break them.
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        // Without key records a pair lists as "no" and the details offer New; tests that want
        // another state add their own record after this.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK"}), "");
    }
    // Puts text into queue: its message reference number.
    // (this program as a worker of the instance, signed on as bkeinput).
    static std::string put(const std::string& queue, const std::string& text) {
        // One file name is enough for repeated calls, because put waits for its worker to end
        // before it returns.
        const std::string file = inst->root() + "/put.txt";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the worker opens the file. Binary mode keeps the CR LF pairs as they are.
        std::ofstream(file, std::ios::binary) << text;
        // Starts this same test binary again; main sees "--put" with its two arguments and runs
        // putWorker instead of the tests.
        zibol::test::Child worker(std::filesystem::read_symlink("/proc/self/exe").string(), {"--put", queue, file});
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(worker.waitForOutput("mrn ", 60s)) << worker.output();
        // The worker detaches and signs off before it ends: killed on its
        // way out (at the end of this function) it would leave its attach
        // half undone for the next program of the instance to meet.
        int status = -1;
        EXPECT_TRUE(worker.wait(60s, &status)) << worker.output();
        // The worker prints its "mrn " line even when the put failed, so the exit status is what
        // tells success: 3 is no sign-on, 4 no attach, 5 a failed put.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << worker.output();
        const std::string out = worker.output();
        const size_t at = out.find("mrn ");
        // Skips the four characters of "mrn " and takes the 16 that putWorker prints after them.
        // Without that line the result is empty.
        return at == std::string::npos ? "" : out.substr(at + 4, 16);
    }
    // A key record of the pair: approved (state 2), awaiting approval (1).
    static void keyRecord(const char* own, const char* cor, int state) {
        // State 2 uses the record as makeRecord delivers it. For state 1 the contents of val_pr
        // move to new_pr and val_pr is zeroed, the reverse of what approval is seen to do in the
        // MT 960 details test.
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        if (state == 1) {
            std::memcpy(r.new_pr, r.val_pr, sizeof r.new_pr);
            std::memset(r.val_pr, 0, sizeof r.val_pr);
            r.preag_state = 1;
        }
        // A failure here leaves keyRecord but not the calling test, which goes on without the
        // record.
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0);
        dbm_close(1);
    }
};

// Four messages give three rows, in the order they were put: the MT 999 is left out. The rows
// cover a pair without a key record, an approved pair and one awaiting approval.
TEST_F(Bkeinmsg, ListsTheMessagesWithTheirPreAgreementState) {
    keyRecord("BANKBEBB", "BANKDEFF", 2);
    keyRecord("BANKBEBB", "BANKNLNL", 1);
    put("USESEND", message("960", "BANKBEBB", "BANKGB22"));
    put("USESEND", message("966", "BANKBEBB", "BANKDEFF"));
    put("USESEND", message("999", "BANKBEBB", "BANKDEFF"));
    // The ten-character receiver is listed as BANKBEBB and still finds the state 1 record of
    // BANKBEBB and BANKNLNL, hence "yes" and "not approved" in the third row.
    put("USESEND", message("960", "BANKBEBBXX", "BANKNLNL"));
    const std::string picture = shot("bkeinmsg101");
    const std::string first = row("BANKGB22", "BANKBEBB", "960", "no", "-");
    const std::string second = row("BANKDEFF", "BANKBEBB", "966", "yes", "approved");
    // Checks the row helper itself before the script relies on it: 8+5+8+5+3+8 is 37 for the
    // exists column, and 3+10 more is 50 for the status.
    ASSERT_EQ(second.substr(37, 3), "yes");
    ASSERT_EQ(second.substr(50, 8), "approved");
    // Menu item 1022 needs a selected row, while 1003 also needs an approved pair: rows 0 (no
    // record) and 2 (not approved) leave it disabled, row 1 enables it. Item 1004 brings note 3012
    // again with the same three rows.
    const std::string script = "expect note 3012\nexpect window 101\n"
                               "expect text 101 2 \"" + std::string(kHead2) + "\"\n"
                               "expect text 101 3 \"" + kHead3 + "\"\nexpect list 101 1 count 3\n"
                               "expect list 101 1 line 0 \"" + first + "\"\n"
                               "expect list 101 1 line 1 \"" + second + "\"\n"
                               "expect list 101 1 line 2 \"" + row("BANKNLNL", "BANKBEBB", "960", "yes", "not approved") +
                               "\"\nexpect menu 101 1022 disabled\nscreenshot 101 \"" + picture + "\"\n"
                               "select 101 1 0\nexpect menu 101 1022 enabled\nexpect menu 101 1003 disabled\n"
                               "select 101 1 2\nexpect menu 101 1003 disabled\n"
                               "select 101 1 1\nexpect menu 101 1003 enabled\n"
                               "menu 101 1004\nexpect note 3012\nexpect list 101 1 count 3\n" + kCloseAndEnd;
    guitest::GuiRun r = run("list", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 680, 380), "");
    EXPECT_NE(r.transcript.find("USESEND"), std::string::npos) << r.transcript;
}

// The window reports a processed message as error 3007, whereas the details dialogs report 3007 as
// a note; a script must use the matching word.
TEST_F(Bkeinmsg, ProcessRoutesAnApprovedMessageOn) {
    keyRecord("BANKBEBB", "BANKFRPP", 2);
    const std::string mrn = put("USESEND", message("960", "BANKBEBB", "BANKFRPP"));
    const std::string script = "expect window 101\nexpect list 101 1 count 1\nselect 101 1 0\n"
                               "expect menu 101 1003 enabled\nmenu 101 1003\nexpect error 3007\n"
                               "expect list 101 1 count 0\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = run("process", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(zovtest::queueRows("USESEND").empty());
    const std::vector<zovtest::Stored> out = zovtest::queueRows("API_OUT");
    // Fatal, because the next checks index out[0], which an empty vector does not have.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].route.substr(0, 8), "TPZIN960");
    EXPECT_EQ(out[0].ok.substr(0, 2), "OK");
    ASSERT_FALSE(mrn.empty());
    // User log 48 (a message action): the reference number, the originator,
    // three blanks and the type, cut by the log server into its parts.
    EXPECT_TRUE(waitUserLog("TPZIN960 operator MP " + mrn + "|BANKFRPP   |960|")) << ::testing::PrintToString(userLog());
}

// The three texts lack RCV/, ORG/ and block 2 in turn. The window still opens, with an empty list,
// and the reference number of the first text must appear in the transcript.
TEST_F(Bkeinmsg, BadTextsAreLeftOut) {
    const std::string noRcv = put("USESEND", "{2:O960X}{4:\r\nORG/BANKDEFF\r\n-}");
    put("USESEND", "{2:O960X}{4:\r\nRCV/BANKBEBB\r\n-}");
    put("USESEND", "no block two RCV/BANKBEBB ORG/BANKDEFF");
    guitest::GuiRun r = run("bad", "expect error 3080\nexpect window 101\nexpect list 101 1 count 0\n" +
                                       std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find(noRcv), std::string::npos) << r.transcript;
}

TEST_F(Bkeinmsg, QueueLists) {
    // No queue of right 1501: note 3000 with the user id, an empty list.
    startUfm({"hold=1501"});
    guitest::GuiRun r = run("noqueue", "expect note 3000\nexpect window 101\nexpect list 101 1 count 0\n" +
                                           std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("user operator."), std::string::npos) << r.transcript;
    // A failing queue list ends the program after 4000.
    startUfm({"hold=1501", "queuelist=8"});
    // The program ends by itself here without showing window 101, so the script has no close step.
    r = run("listfails", "expect error 4000\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Queue names beyond the first 360 bytes: the second request with the
    // size the first one returned lists every queue, USESEND the last.
    std::string many = "queues=";
    // Adding 100 and dropping the first digit pads the number to two places: 1 gives "101" and so
    // QUEUE01, 50 gives QUEUE50. At eight bytes a name, the 51 names take 408 bytes and USESEND
    // begins at byte 400, past the first 360.
    for (int i = 1; i <= 50; ++i) many += "QUEUE" + std::to_string(100 + i).substr(1) + ",";
    many += "USESEND";
    startUfm({"hold=1501", many});
    put("USESEND", message("960", "BANKBEBB", "BANKGB22"));
    r = run("longlist", "expect window 101\nexpect list 101 1 count 1\nexpect list 101 1 line 0 \"" +
                            row("BANKGB22", "BANKBEBB", "960", "no", "-") + "\"\n" + kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Exactly two requests: the first that finds its space too small and the repeat with the
    // returned size.
    EXPECT_EQ(zovtest::count(ufmRequests(), "REQ fkt=4 "), 2u) << ufmRequests();
    // Puts back the suite's settings for the tests that follow, which need right 1402 and the
    // single queue. The checks above are EXPECTs, so a failing one does not skip this line.
    startUfm({"hold=1501,1402", "queues=USESEND"});
}

// Two instances of the program run at once. The order matters: the holder must have its dialog
// open before the second starts, and must be released only after the second has finished.
TEST_F(Bkeinmsg, AMessageHeldByAnotherInstanceIsNotRouted) {
    keyRecord("BANKBEBB", "BANKITMM", 2);
    put("USESEND", message("960", "BANKBEBB", "BANKITMM"));
    // The first instance holds the message in its details dialog until the file appears.
    const std::string go = inst->root() + "/held.go";
    // start returns while the program is still running. The script keeps dialog 103 open until the
    // file exists, for at most 60000 ms, so the second run has to finish within that time.
    guitest::GuiProcess holder = start("holder", "expect window 101\nselect 101 1 0\nmenu 101 1002\nexpect dialog 103\n"
                                                 "waitfile \"" + go + "\" within 60000\nclick 103 4\nexpect closed 103\n" +
                                                     std::string(kCloseAndEnd));
    // The open dialog shows that the message is taken. Without this wait the second instance could
    // reach the message first and route it.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return holder.transcript().find("ok: expect dialog 103") != std::string::npos; }, 60s))
        << holder.transcript();
    // The second one: Process gives 3008 and the row stays; its details give 3009.
    guitest::GuiRun r = run("other", "expect window 101\nselect 101 1 0\nexpect menu 101 1003 enabled\nmenu 101 1003\n"
                                     "expect error 3008\nexpect list 101 1 count 1\nselect 101 1 0\nmenu 101 1002\n"
                                     "expect error 3009\nexpect list 101 1 count 1\n" + std::string(kCloseAndEnd));
    // Not fatal, so that the holder is still released and collected when the second run went
    // wrong.
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Creating the empty file is the signal; its contents do not matter.
    guitest::writeText(go, "");
    guitest::GuiRun held = guitest::finishGui(holder, 60s);
    ASSERT_EQ(held.status, 0) << held.transcript << held.output;
    // Once the holder let it go, the message can be taken and routed.
    r = run("after", "expect window 101\nselect 101 1 0\nmenu 101 1003\nexpect error 3007\nexpect list 101 1 count 0\n" +
                         std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(zovtest::queueRows("USESEND").empty());
}

// An MT 960 with its field 79, or an MT 966 with its field 91G.
std::string mt960(const char* rcv, const char* org, const std::string& field79) {
    // field79 is inserted whole, tag included, and "-}" follows it directly. Callers must
    // therefore end it with CR LF, and can pass several fields or none numbered 79.
    return std::string("{1:F01BANKBEBBAXXX0000000000}{2:O9601200201231BANKDEFFAXXX00000000002012311200N}{4:\r\n"
                       ":20:RCV/") + rcv + " ORG/" + org + "\r\n" + field79 + "-}";
}
std::string mt966(const char* rcv, const char* org, const std::string& field91) {
    // Unlike mt960, this adds the tag and the line end itself, so field91 is just the contents of
    // the field.
    return std::string("{1:F01BANKBEBBAXXX0000000000}{2:O9661200201231BANKDEFFAXXX00000000002012311200N}{4:\r\n"
                       ":20:RCV/") + rcv + " ORG/" + org + "\r\n:91G:" + field91 + "\r\n-}";
}

// The key record of the pair, or a record with state -1 when there is none.
auth_sxxx stored(const char* own, const char* cor) {
    // The two destinations identify the record to read; both arguments must have at least eight
    // characters, as eight bytes are copied from each. A failed read gives -1 whatever its cause.
    auth_sxxx r{};
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    EXPECT_EQ(dbm_open(1, 'S', 1), 0);
    if (dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, 1024) != 0) r.preag_state = -1;
    dbm_close(1);
    return r;
}

// Follows one pre-agreement through its life: no record, added, edited, refused for approval by
// its own editor, then approved and processed after the editor's name is changed.
TEST_F(Bkeinmsg, Mt960DetailsCreateChangeAndApproveThePreAgreement) {
    // The :91A: field ends field 79, so the details list two lines and not the X.
    const std::string mrn = put("USESEND", mt960("BANKBEBB", "BANKCHZZ", ":79:KEYS EVERY 6 MONTHS\r\nBY BKE\r\n:91A:X\r\n"));
    const std::string details = shot("bkeinmsg103"), relation = shot("bkeinmsg103new");
    // The buttons of dialog 103 follow the key record. Without one, button 7 reads "New" and both
    // 8 (approve) and 1 (process) are disabled. With an unapproved record, 7 reads "Edit" and 8 is
    // enabled. Approval, in the second run, disables 8 and enables 1. Buttons 3 (reject) and 4
    // (close) complete the set.
    const std::string script =
        "expect window 101\nexpect list 101 1 count 1\nselect 101 1 0\nmenu 101 1002\nexpect dialog 103\n"
        "expect list 103 6 count 2\nexpect list 103 6 line 0 \"KEYS EVERY 6 MONTHS\"\nexpect list 103 6 line 1 \"BY BKE\"\n"
        "expect text 103 10 \"BANKCHZZ\"\nexpect text 103 12 \"BANKBEBB\"\nexpect text 103 7 \"New\"\n"
        "expect enabled 103 7\nexpect disabled 103 8\nexpect disabled 103 1\nexpect enabled 103 3\n"
        "screenshot 103 \"" + details + "\"\n"
        // New, cancelled: nothing changes, nothing is shown.
        "click 103 7\nexpect dialog 1220\nexpect title 1220 \"New Relationship\"\nexpect text 1220 3 \"BANKCHZZ\"\n"
        "expect text 1220 4 \"BANKBEBB\"\nscreenshot 1220 \"" + relation + "\"\nclick 1220 2\nexpect closed 1220\n"
        "expect text 103 7 \"New\"\n"
        // New, saved.
        "click 103 7\nexpect dialog 1220\nclick 1220 1\nexpect note 3011\nexpect text 103 7 \"Edit\"\n"
        "expect enabled 103 8\nexpect disabled 103 1\n"
        // Edit: the KMAs of the record take the edited values.
        "click 103 7\nexpect dialog 1220\nexpect title 1220 \"Edit Pre-Agreement\"\nsettext 1220 44 \"BANKCHZZXXX\"\n"
        "click 1220 1\nexpect note 3011\n"
        // The operator who made the change may not approve it without 1404.
        "click 103 8\nexpect dialog 1220\nexpect title 1220 \"Approve Pre-Agreement\"\nclick 1220 1\nexpect error 3018\n"
        "expect dialog 103\nclick 103 4\nexpect closed 103\n"
        "expect list 101 1 line 0 \"" + row("BANKCHZZ", "BANKBEBB", "960", "yes", "not approved") + "\"\n" + kCloseAndEnd;
    guitest::GuiRun r = run("preag", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("The key record was added."), std::string::npos) << r.transcript;
    auth_sxxx rec = stored("BANKBEBB", "BANKCHZZ");
    EXPECT_EQ(rec.preag_state, 1);
    // While the change awaits approval the edited value stands in both kma_cor_ext and kma_cor;
    // approval empties the former, as checked further down.
    EXPECT_STREQ(rec.kma_cor_ext, "BANKCHZZXXX");
    EXPECT_STREQ(rec.kma_cor, "BANKCHZZXXX");
    EXPECT_EQ(rec.own_counter, 1);
    EXPECT_STREQ(rec.user_ids[0], "operator");
    // User log 134 (added) and 137 (updated): the correspondent and the own destination.
    EXPECT_TRUE(zibol::test::waitUntil(
        [] {
            // Counted afresh at each poll, since the log rows arrive with a delay. Exactly two are
            // wanted, one for the add and one for the edit; the cancelled dialog and the refused
            // approval add none of this form.
            int n = 0;
            for (const std::string& row : userLog()) n += row.find("TPZIN960 operator ") == 0 && row.find(" BANKCHZZ,BANKBEBB") != std::string::npos;
            return n == 2;
        },
        30s))
        << ::testing::PrintToString(userLog());
    // The message stays in its queue, free for the next one.
    EXPECT_EQ(zovtest::queueRows("USESEND").size(), 1u);

    // Changed by another operator: this one approves it, and processes the message.
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    // Reads the record again directly before changing it, so that the put writes back its current
    // contents with one field altered.
    ASSERT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&rec), 1, 1024), 0);
    // user_ids[0] names who made the last change. With "other" there, the signed-on operator is a
    // second person and may approve without right 1404.
    std::strcpy(rec.user_ids[0], "other");
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&rec), 3, 1), 0);
    dbm_close(1);
    r = run("approve", "expect window 101\nselect 101 1 0\nmenu 101 1002\nexpect dialog 103\nclick 103 8\n"
                       "expect dialog 1220\nclick 1220 1\nexpect note 3011\nexpect enabled 103 1\nexpect disabled 103 8\n"
                       "click 103 1\nexpect note 3007\nexpect closed 103\nexpect list 101 1 count 0\n" +
                           std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // After approval user_ids[1] holds the approver, and the value has moved from new_pr to
    // val_pr.
    rec = stored("BANKBEBB", "BANKCHZZ");
    EXPECT_EQ(rec.preag_state, 2);
    EXPECT_STREQ(rec.user_ids[1], "operator");
    EXPECT_EQ(rec.kma_cor_ext[0], '\0');
    EXPECT_EQ(rec.new_pr[0], 0);
    EXPECT_NE(rec.val_pr[0], 0);
    const std::vector<zovtest::Stored> out = zovtest::queueRows("API_OUT");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ok.substr(0, 2), "OK");
    EXPECT_TRUE(waitUserLog("TPZIN960 operator MP " + mrn + "|BANKCHZZ   |960|")) << ::testing::PrintToString(userLog());
}

TEST_F(Bkeinmsg, AKeyRecordThatCannotBeAddedGives3016AndNoUserLog) {
    // The trigger makes the database refuse the insert. PostgreSQL needs a function for it, with
    // the quotes doubled inside the quoted body; the other branch can raise the error in the
    // trigger itself.
    const std::vector<std::string> refuse =
        inst->pg() ? std::vector<std::string>{"CREATE FUNCTION bkeinrefuse_f() RETURNS trigger LANGUAGE plpgsql AS "
                                              "'BEGIN RAISE EXCEPTION ''refused''; END'",
                                              "CREATE TRIGGER bkeinrefuse BEFORE INSERT ON QRXXAUTK FOR EACH ROW "
                                              "EXECUTE FUNCTION bkeinrefuse_f()"}
                   : std::vector<std::string>{"CREATE TRIGGER bkeinrefuse BEFORE INSERT ON QRXXAUTK "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"};
    ASSERT_EQ(zovtest::sql(refuse), "");
    put("USESEND", mt960("BANKBEBB", "BANKPTPL", ":79:TERMS\r\n"));
    guitest::GuiRun r = run("addfails", "expect window 101\nselect 101 1 0\nmenu 101 1002\nexpect dialog 103\n"
                                        "click 103 7\nexpect dialog 1220\nclick 1220 1\nexpect error 3016\n"
                                        "expect text 103 7 \"New\"\nclick 103 4\nexpect closed 103\n" +
                                            std::string(kCloseAndEnd));
    // Dropped before the run's status is asserted: a fatal failure first would leave the trigger
    // in the shared database and make later inserts of key records fail. On PostgreSQL the trigger
    // goes before the function it depends on.
    ASSERT_EQ(zovtest::sql(inst->pg() ? std::vector<std::string>{"DROP TRIGGER bkeinrefuse ON QRXXAUTK",
                                                                 "DROP FUNCTION bkeinrefuse_f()"}
                                      : std::vector<std::string>{"DROP TRIGGER bkeinrefuse"}),
              "");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(stored("BANKBEBB", "BANKPTPL").preag_state, -1);
    // BANKPTPL is used by this test alone, so a log row naming it could come from nowhere else.
    for (const std::string& row : userLog()) EXPECT_EQ(row.find("BANKPTPL"), std::string::npos) << row;
}

// A field 20 stands where field 79 is expected, so the list shows the single placeholder line.
// Reject works without any key record: the message goes to API_OUT marked CANCEL, and the log
// action is MR where processing writes MP.
TEST_F(Bkeinmsg, Mt960RejectAndTheTextWithoutField79) {
    const std::string mrn = put("USESEND", mt960("BANKBEBB", "BANKSESS", ":20:NOTHING\r\n"));
    guitest::GuiRun r = run("reject", "expect window 101\nselect 101 1 0\nmenu 101 1002\nexpect dialog 103\n"
                                      "expect list 103 6 count 1\n"
                                      "expect list 103 6 line 0 \"*** No pre-agreement found in the MT960 message ***\"\n"
                                      "expect disabled 103 1\nexpect disabled 103 8\nexpect text 103 7 \"New\"\n"
                                      "click 103 3\nexpect note 3007\nexpect closed 103\nexpect list 101 1 count 0\n" +
                                          std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const std::vector<zovtest::Stored> out = zovtest::queueRows("API_OUT");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ok.substr(0, 6), "CANCEL");
    EXPECT_EQ(out[0].route.substr(0, 8), "TPZIN960");
    EXPECT_TRUE(waitUserLog(" MR " + mrn + "|BANKSESS   |960|")) << ::testing::PrintToString(userLog());
}

// No key record is added here, yet the second message can be processed from its dialog; the
// approved pre-agreement that dialog 103 asks for is not needed in 104.
TEST_F(Bkeinmsg, Mt966DetailsShowTheDiscontinuedKeys) {
    put("USESEND", mt966("BANKBEBB", "BANKDEFF", "IDD/ ALL IDA/BANKDEFF"));
    put("USESEND", mt966("BANKBEBB", "BANKDEMM", "IDD/B123456789012345 IDD/X1 IDD/B999999999999999 IDA/BANKDEMM"));
    std::string seven;
    // Seven keys of 16 characters, one more than the six allowed. Adding to a 16-digit number and
    // dropping its first digit keeps the leading zeros: i = 3 gives B000000000000003.
    for (int i = 0; i < 7; ++i) seven += "IDD/B" + std::to_string(1000000000000000LL + i).substr(1) + " ";
    const std::string tooMany = put("USESEND", mt966("BANKBEBB", "BANKDENN", seven + "IDA/BANKDENN"));
    const std::string picture = shot("bkeinmsg104");
    // Row numbers shift during the script. Processing row 1 removes it, so the message with seven
    // keys moves from row 2 to row 1 and the second "select 101 1 1" picks that one.
    guitest::GuiRun r = run("mt966",
                            "expect window 101\nexpect list 101 1 count 3\nselect 101 1 0\nmenu 101 1002\n"
                            "expect dialog 104\nexpect list 104 8 count 1\nexpect list 104 8 line 0 \"*** All keys ***\"\n"
                            "expect text 104 6 \"BANKDEFF\"\nclick 104 2\nexpect closed 104\n"
                            "select 101 1 1\nmenu 101 1002\nexpect dialog 104\nexpect list 104 8 count 2\n"
                            "expect list 104 8 line 1 \"B999999999999999\"\nscreenshot 104 \"" + picture + "\"\n"
                            "click 104 1\nexpect note 3007\nexpect closed 104\nexpect list 101 1 count 2\n"
                            "select 101 1 1\nmenu 101 1002\nexpect error 3080\nexpect closed 104\n"
                            "expect list 101 1 count 2\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find(tooMany), std::string::npos) << r.transcript;
    // The cancelled first message and the refused third one remain.
    EXPECT_EQ(zovtest::queueRows("USESEND").size(), 2u);
    EXPECT_TRUE(waitUserLog("|BANKDEMM   |966|")) << ::testing::PrintToString(userLog());
}

}  // namespace

// The worker: puts the text of file into queue as requester BKEINPUT and
// prints "mrn <reference number>".
int putWorker(const char* queue, const char* file) {
    // The steps build on each other: open, sign on, attach, put, then detach and sign off. A
    // non-zero return makes the exit check in put fail.
    if (QRXDOpen() != 0 || QRXDSignon("bkeinput") != 0) {
        std::cout << "no sign-on: " << ucaQRXDErrorMessage << std::endl;
        return 3;
    }
    QMGTCA ca;
    char requester[16];
    // The process number keeps the names of workers apart; five padded digits make eight
    // characters in all, for example BKP34567 for process 1234567.
    std::snprintf(requester, sizeof requester, "BKP%05d", static_cast<int>(getpid() % 100000));
    qmgt_init_ca(ca, requester);
    // Return codes up to 4 count as attached.
    if (qmgt_attach(&ca) > 4) {
        std::cout << "no attach: " << ca.rc << " " << ca.reason << std::endl;
        return 4;
    }
    auto buf = std::make_unique<QMGTBUF>();
    // Copied after the attach, so the request carries the control block as the attach left it.
    buf->qmgtca = ca;
    buf->request = QMGT_PUT;
    // At most eight bytes are copied, without a terminator.
    std::memcpy(buf->queues, queue, strnlen(queue, 8));
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    buf->length = static_cast<uint16_t>(text.size());
    std::memcpy(buf->text, text.data(), text.size());
    const int32_t rc = qmgt(buf.get());
    // put searches this line for "mrn " and reads the 16 characters behind it, so its form must
    // stay in step with that function. The number is not terminated in the buffer's use here,
    // hence the explicit length.
    std::cout << "rc " << rc << " mrn " << std::string(buf->mrn, 16) << std::endl;
    // Reached after a failed put as well, so the worker leaves the instance in order before it
    // returns 5.
    qmgt_detach(0, &ca);
    QRXDSignoff();
    return rc == 0 ? 0 : 5;
}

int main(int argc, char** argv) {
    // Decided before gtest is initialised, so a worker runs no tests. The count of 4 is the
    // program name, "--put", the queue and the file.
    if (argc == 4 && std::strcmp(argv[1], "--put") == 0) return putWorker(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
