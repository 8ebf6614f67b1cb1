// certadmn in a running instance with queue management: the certificate list
// of window 101 under its three filters, the request of a certificate on the
// simulated card reader (pseudo-terminal QRX_COM1) and the rebuild of a
// reader's certificate rows from the CV-ID lists it holds. One instance
// serves the suite.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/cardreader.h"
#include "testsupport/running.h"
#include "usereqs/keycheck.h"
#include "usetabls/certs.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::CardReaderSim;

// Most scripts end with this tail. Where it follows a plain string literal it is wrapped in
// std::string, because two character arrays cannot be joined with +.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
// The two header lines stand in text items 2 and 3 of window 101. Their columns are laid out by
// hand to stand above the fields that line() prints, so a changed width has to be carried through
// both headers and line().
const char kHead2[] = "RCV ID        CV ID     CV ID                            Card Reader    Card Reader";
const char kHead3[] = "Destination  Expires   Number    Version  Status        Name           ID";

// Builds the text the list is expected to show for one row, 77 characters with these widths. The
// expiry is turned round: "2606" becomes "06.26" from substr(2) and substr(0, 2). yymm must have
// at least two characters, or substr throws.
std::string line(const std::string& dest, const std::string& yymm, const std::string& number, const std::string& version,
                 const std::string& status, const std::string& readerName, const std::string& readerId) {
    char text[128];
    // Every text field has the same minimum and maximum width, so an empty version, reader name or
    // reader ID still fills its column with blanks. The status is the one left-aligned field, and
    // "blacklisted" fills its 11 characters exactly.
    std::snprintf(text, sizeof text, "%8.8s     %2.2s.%2.2s     %4.4s      %3.3s      %-11.11s   %8.8s       %6.6s",
                  dest.c_str(), yymm.substr(2).c_str(), yymm.substr(0, 2).c_str(), number.c_str(), version.c_str(),
                  status.c_str(), readerName.c_str(), readerId.c_str());
    return text;
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    char b[3];
    // The loop variable is unsigned so that a byte from 0x80 up gives two digits. A negative char
    // would be widened to an int and print as eight digits, of which the three-byte buffer would
    // keep the wrong two.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

std::string trimmed(const char* field, size_t n) {
    // Record fields may fill their whole width without a terminating zero, so the length is
    // bounded by n.
    std::string s(field, strnlen(field, n));
    // For an all-blank or empty field find_last_not_of returns npos, and npos + 1 wraps to 0,
    // which gives an empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Today in UTC.
struct Today {
    int year, month;
    Today() {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        gmtime_r(&now, &t);
        // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values once
        // here and yymm() can take months from 1 to 12.
        year = t.tm_year + 1900;
        month = t.tm_mon + 1;
    }
    // YYMM of month m in the year offset years from this one.
    std::string yymm(int offset, int m) const {
        char s[32];
        // The remainder keeps two digits across a century: offset 1 in 2099 gives "00". In 2026,
        // yymm(1, 6) gives "2706" and yymm(-1, 1) gives "2501".
        std::snprintf(s, sizeof s, "%02d%02d", (year + offset) % 100, m);
        return s;
    }
};

// A CV-ID list entry: destination, expiry YYMM, number, four more characters.
std::string entry(const std::string& dest, const std::string& yymm, const std::string& number) {
    // With an eight-character destination an entry is 8 + 4 + 4 + 4 = 20 characters. Nothing pads
    // here, so a shorter part would shift all entries behind it in the list.
    return dest + yymm + number + "    ";
}

// The check value of a CV-ID.
std::string check(const std::string& id) {
    // The buffer is zeroed and larger than the four characters taken from it, so the result has a
    // fixed length of four.
    char value[8] = {};
    // No length is passed with the pointer. The callers hand over full CV-IDs of 16 characters,
    // such as "BANKBEBB26060001": destination, expiry and number without separators.
    gen_chk2(reinterpret_cast<const unsigned char*>(id.data()), value);
    return std::string(value, 4);
}

// The fixture of the suite. It keeps one instance running across the tests, puts the tables back
// to a known state before each of them, and gives them two kinds of helper: those that write and
// read table rows directly in the test process, and those that compose replies for the simulated
// reader.
class Certadmn : public zovtest::ZovRunning<Certadmn> {
public:
    static constexpr const char* kProgram = "certadmn";

protected:
    // Runs once before the first test. The queue names and the route are changed in the function
    // handed to startSuite, which reports a problem as text and success as an empty string.
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        // The ZOV send queue, and the create queue SMCREATE in place of the
        // sample's TXOUT, routed as SWIN was.
        startSuite({"certadmn"}, {"hold=1301,1302,1303"}, [] {
            if (std::string why = zovtest::zovSendQueue(); !why.empty()) return why;
            rdx::Connection c;
            if (rdx::Connection::open("QRXCNTRL", &c) != 0) return std::string("QRXCNTRL");
            // Both renames form one unit of work. The commit comes only when neither reported a
            // reason, so the queue cannot get its new name while the route still names the old
            // source.
            c.beginWrite();
            // The field to rename is given by its offset in the record structure, so this line and
            // the next rename depend on the layouts of BTNameRec and BTRouteRec.
            std::string why = zovtest::renameRecord(c, "NAMES", "", offsetof(BTNameRec, name), "TXOUT", "SMCREATE");
            // What comes from SMCREATE goes to the router, as from SWIN.
            if (why.empty())
                why = zovtest::renameRecord(c, "ROUTE", " WHERE SEQNO = 1", offsetof(BTRouteRec, sourceQueue), "SWIN",
                                            "SMCREATE");
            if (why.empty()) c.commit();
            c.close();
            return why;
        });
        // Without a started instance there is no database to connect to, so the table functions
        // are left uninitialised and the recorded failure or skip stands.
        if (!failure.empty() || !skip.empty()) return;
        // The test process calls insert_cv, get_rdr_1 and the other table functions itself, apart
        // from the program under test, and so needs its own connection.
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    // Because the instance and its tables outlive a test, each one starts by deleting what earlier
    // ones left and inserting the basic readers and destinations again.
    void SetUp() override {
        ZovRunning::SetUp();
        // A fatal assertion in the base class's SetUp ends only that function, not this one, so
        // its outcome has to be asked for before going on.
        if (HasFatalFailure() || IsSkipped()) return;
        // Each test begins with the readers RDRONE (100001) and RDRTWO
        // (100002), a reader of another type, the destinations BANKBEBB and
        // BANKDEFF and no certificate.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSECV", "DELETE FROM TPZRDRTAB1", "DELETE FROM TPZDESTTAB1",
                                "DELETE FROM QRXUSEPARAM"}),
                  "");
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        // Tests that send a message wait until one of these two queues has a row and then expect
        // exactly one. A row left from an earlier test would end the wait too soon and spoil the
        // count.
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        addReader("SCR", "RDRONE", "100001");
        addReader("SCR", "RDRTWO", "100002");
        // The third reader is there to be left out: the request dialog is expected to offer two
        // readers, not three.
        addReader("BCR", "RDRBCR", "100003");
        // BANKBEBB emits from the LT BANKBEBBAXXX with priority U; its
        // correspondent's name has blanks to strip.
        for (const char* d : {"BANKBEBB", "BANKDEFF"}) {
            dest_tab1_s dest{};
            std::memcpy(dest.dest, d, 8);
            // The fifth character tells the two names apart: 'B' in BANKBEBB, 'D' in BANKDEFF.
            // BANKDEFF keeps an empty emitting LT and no priority.
            if (d[4] == 'B') {
                std::memcpy(dest.emitting_lt, "BANKBEBBAXXX", 12);
                dest.priority = 'U';
            }
            ASSERT_EQ(insert_dest(&dest), 0);
        }
        // The name '  A  B  ' is chosen for the revocation dialog, which is expected to show it as
        // "A B ": leading blanks gone and each run of blanks reduced to one.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXCORRR",
                                "INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, CITY) VALUES "
                                "('BANKBEBBXXX', 'BANKBE', '  A  B  ', 'BRUSSELS')"}),
                  "");
    }
    // Inserts one reader row. The type must have at least 3 and the ID at least 6 characters,
    // because fixed lengths are copied. The assertion leaves this helper only; the calling
    // function goes on, with the test already marked as failed.
    static void addReader(const char* type, const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, type, 3);
        std::memcpy(r.rdr_no, id, 6);
        // Eight blanks are appended before eight characters are copied, so a shorter name is
        // blank-padded: "RDRONE" is stored as "RDRONE  ". The expected list lines and printouts
        // carry these two blanks as well.
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    // Inserts one certificate row. The statuses used in this suite show as 3 valid, 5 archived, 6
    // expired, 7 requested, 8 revoking and 9 blacklisted. The origin is "l" and a version, "local"
    // or "remote"; the list derives its version column from it.
    static void addCv(const char* dest, const char* yymm, const char* number, const char* origin, const char* reader,
                      int16_t status, const char* statusText = "text") {
        cv_tab2_s c{};
        // Destination, expiry and number are copied at their full width, so the arguments must be
        // at least 8, 4 and 4 characters long.
        std::memcpy(c.cv_dest, dest, 8);
        std::memcpy(c.cv_id_1, yymm, 4);
        std::memcpy(c.cv_id_2, number, 4);
        // Origin and reader are copied at their own length, so an empty reader leaves the field
        // zeroed. That is how a test makes a certificate without a reader.
        std::memcpy(c.cv_req_ref, origin, std::strlen(origin));
        std::memcpy(c.cv_rdr_no, reader, std::strlen(reader));
        c.cv_status = status;
        std::snprintf(c.cv_status_text, sizeof c.cv_status_text, "%s", statusText);
        // All rows get the same date, YYMMDD. The printout and the details dialog are expected to
        // show it as 15.03.24.
        std::memcpy(c.cv_date, "240315", 6);
        ASSERT_EQ(insert_cv(&c), 0);
    }
    // The certificate rows: "DEST YYMM NUMBER ORIGIN READER STATUS STATUSTEXT".
    static std::vector<std::string> rows() {
        // Reads the whole table in the order of the cursor and gives one string per row, so that
        // tests can compare the table as a value.
        std::vector<std::string> out;
        cv_tab2_s c{};
        // get_cv_ALL delivers the first row and getnext_cv each further one; a return code other
        // than 0 ends the loop. The origin is trimmed but the reader ID keeps its six characters,
        // so a row without a reader shows a run of blanks before its status.
        for (long sql = get_cv_ALL(&c); sql == 0; sql = getnext_cv(&c))
            out.push_back(std::string(c.cv_dest, 8) + " " + std::string(c.cv_id_1, 4) + " " + std::string(c.cv_id_2, 4) +
                          " " + trimmed(c.cv_req_ref, 6) + " " + std::string(c.cv_rdr_no, 6) +
                          " " + std::to_string(c.cv_status) + " " + c.cv_status_text);
        // Ends the cursor that get_cv_ALL opened, after the last row has been taken.
        term_cv();
        return out;
    }
    // Looks a reader up by its name. The key has to be blank-padded to eight characters just as
    // addReader stores it, or the row would not be found.
    static rdr_tab1_s reader(const char* name) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, (std::string(name) + "        ").data(), 8);
        get_rdr_1(&r);
        term_rdr();
        return r;
    }
    // Makes the program under test open the simulator's pseudo-terminal as its first port. The
    // result goes into run() as the additional environment, and the simulator must live until the
    // program has ended.
    static std::vector<std::string> com1(const CardReaderSim& sim) { return {"QRX_COM1=" + sim.device()}; }
    // The information reply of a reader (command 10) with its ID.
    static std::string info(const std::string& id) { return CardReaderSim::line("10", id, "00", {{13, "1001011"}}); }
    // A command 56 or 72 reply with the list at its place.
    static std::string list(const std::string& code, const std::string& status, const std::string& ids,
                            const std::string& options = "") {
        // The list always takes 320 characters, room for 16 entries of 20. A short or empty list
        // is filled with blanks, so that the reply has the same length however many certificates
        // it names.
        std::string l = ids;
        l.resize(320, ' ');
        return CardReaderSim::line(code, "100001", status, {{12, l}}, options);
    }
};

// Four rows cover the three filters: two of BANKBEBB, one with a status that has no name, and one
// of remote origin without a reader. One run switches through the filters and compares the lines
// word for word.
TEST_F(Certadmn, TheListShowsTheRowsOfEachFilterInItsLayout) {
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3);
    addCv("BANKBEBB", "2512", "0002", "local", "100001", 5);
    addCv("BANKDEFF", "2606", "0003", "l001", "100002", 11);
    addCv("BANKFRPP", "2606", "0004", "remote", "", 9);
    const std::string own = shot("certadmn101own"), black = shot("certadmn101black"), all = shot("certadmn101all");
    // The origin decides the version column: "l003" gives 003, "local" gives 000 and "remote"
    // leaves it blank. Status 11 is shown as a row of dots.
    const std::string l1 = line("BANKBEBB", "2606", "0001", "003", "valid", "RDRONE  ", "100001");
    const std::string l2 = line("BANKBEBB", "2512", "0002", "000", "archived", "RDRONE  ", "100001");
    const std::string l3 = line("BANKDEFF", "2606", "0003", "001", "...........", "RDRTWO  ", "100002");
    const std::string l4 = line("BANKFRPP", "2606", "0004", "", "blacklisted", "", "");
    // Taken before the run so that signedOnAndOff can tell this run's entries from those already
    // in the daemon log.
    const std::string logBefore = running->daemonLog();
    // The lines come sorted by destination and then by expiry, not in the order of insertion: the
    // row of 2512 stands before that of 2606. The first filter leaves out the remote row and so
    // raises no box for the missing reader.
    guitest::GuiRun r = run("filters",
                            "expect window 101\n"
                            "expect text 101 2 \"" + std::string(kHead2) + "\"\n"
                            "expect text 101 3 \"" + kHead3 + "\"\n"
                            "expect list 101 1 count 3\n"
                            "expect list 101 1 line 0 \"" + l2 + "\"\n"
                            "expect list 101 1 line 1 \"" + l1 + "\"\n"
                            "expect list 101 1 line 2 \"" + l3 + "\"\n"
                            "expect list 101 1 selected 0\nexpect menu 101 1013 checked\n"
                            "expect menu 101 1001 enabled\nexpect menu 101 1003 enabled\n"
                            "screenshot 101 \"" + own + "\"\n"
                            // The remote row names no reader: a box at each refresh.
                            "menu 101 1014\nexpect error 3125\nexpect list 101 1 count 1\n"
                            "expect list 101 1 line 0 \"" + l4 + "\"\n"
                            "expect menu 101 1014 checked\nexpect menu 101 1013 unchecked\n"
                            "screenshot 101 \"" + black + "\"\n"
                            "menu 101 1015\nexpect error 3125\nexpect list 101 1 count 4\n"
                            "expect list 101 1 line 3 \"" + l4 + "\"\n"
                            "screenshot 101 \"" + all + "\"\n"
                            "key 101 0 F5\nexpect error 3125\nexpect list 101 1 count 4\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("window 101 create \"Certificate Handling\""), std::string::npos) << r.transcript;
    // checkPicture returns an empty string when the screenshot has the given size and passes its
    // checks, otherwise the reason.
    for (const std::string& p : {own, black, all}) EXPECT_EQ(zovtest::checkPicture(p, 680, 400), "");
    EXPECT_TRUE(signedOnAndOff(logBefore));
}

// Tells apart two reasons for an empty list. With no rows at all both menu items are off; with a
// row that the filter hides, 1001 stays off because there is no line to select, while 1003 is on.
TEST_F(Certadmn, WithoutRowsTheListIsEmptyAndPrintAndSelectedAreOff) {
    guitest::GuiRun r = run("empty", "expect window 101\nexpect list 101 1 count 0\nexpect menu 101 1001 disabled\n"
                                     "expect menu 101 1003 disabled\n"
                                     // Blacklisted with no such row: 1003 follows the rows, not the lines.
                                     "menu 101 1014\nexpect list 101 1 count 0\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The row has status 3, so filter 1014 does not list it although the table is no longer empty.
    addCv("BANKBEBB", "2606", "0001", "l001", "100001", 3);
    r = run("noblack", "expect window 101\nmenu 101 1014\nexpect list 101 1 count 0\nexpect menu 101 1001 disabled\n"
                       "expect menu 101 1003 enabled\n" + std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

TEST_F(Certadmn, ARefreshKeepsOnlyTheFirstSelectedLineOrLineZero) {
    for (const char* n : {"0001", "0002", "0003", "0004"}) addCv("BANKBEBB", "2606", n, "l001", "100001", 3);
    // This row is blacklisted but of local origin. It counts among the five lines of the first
    // filter, which goes by origin, and is also the one line of the blacklist filter.
    addCv("BANKDEFF", "2606", "0005", "l001", "100001", 9);
    guitest::GuiRun r = run("selection",
                            "expect window 101\nexpect list 101 1 count 5\n"
                            "deselect 101 1 0\nselect 101 1 2\nselect 101 1 3\nselect 101 1 4\n"
                            "key 101 0 F5\nexpect list 101 1 count 5\nexpect list 101 1 selected 2\n"
                            "expect list 101 1 selected 2\n"
                            // The filter leaves one line: line 0 is selected.
                            "menu 101 1014\nexpect list 101 1 count 1\nexpect list 101 1 selected 0\n" +
                                std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // Only one line stays selected after the refresh.
    const size_t f5 = r.transcript.find("key 101 0 F5");
    // The search below starts at the refresh, because the selections made before it are in the
    // same transcript. The position must therefore be a real one.
    ASSERT_NE(f5, std::string::npos);
    EXPECT_EQ(r.transcript.find("selected 3", f5), std::string::npos) << r.transcript;
}

// Three rows exist, but the helper program works with a count that is lower by one. The list must
// stop at the counted two, both when it is first filled and on a refresh.
TEST_F(Certadmn, ACountBelowTheRowsListsTheCountedRows) {
    for (const char* n : {"0001", "0002", "0003"}) addCv("BANKBEBB", "2606", n, "l001", "100001", 3);
    // Started through guitest directly because another program than kProgram runs here. The
    // instance's root and the environment are therefore passed by hand.
    guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("certadmn_undercount"), {}, inst->root(),
                                              "undercount",
                                              "expect window 101\nexpect list 101 1 count 2\nkey 101 0 F5\n"
                                              "expect list 101 1 count 2\n" + std::string(kCloseAndEnd),
                                              env());
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Follows a request from the dialog to the table. The reader is asked for its identity, then
// delivers two templates, and the result is two rows for BANKDEFF with status 7, which wait for a
// message.
TEST_F(Certadmn, ARequestGoesToTheAttachedReaderAndIsListedAsRequested) {
    const Today today;
    const std::string next = today.yymm(1, today.month);  // the default: this month next year
    char expiry[6];
    // Turns YYMM into the dialog's form: "2706" becomes "06.27". Five characters and the
    // terminating zero fill the buffer.
    std::snprintf(expiry, sizeof expiry, "%.2s.%.2s", next.c_str() + 2, next.c_str());
    // Both template replies are 413 characters long: a head of 13 and a body of 400, as 245 + 155
    // here and 381 + 19 below. The change from upper to lower case marks where the first part of a
    // body ends.
    const std::string t50 = "RFCT50..00ddd" + std::string(245, 'F') + std::string(155, 'f');
    const std::string t70 = "RFCT70..00ddd" + std::string(381, 'S') + std::string(19, 's');
    CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("15", "100001", "00", {}),
                                     "cmd=50 bin:" + hexOf(t50), "cmd=70 bin:" + hexOf(t70)});
    // Without a device name the program would have no port to open, and the run could only wait
    // for its time limit.
    ASSERT_FALSE(sim.device().empty());
    const std::string picture = shot("certadmn103");
    // The script goes through the refusals first and the successful request last, because a
    // refusal keeps the dialog open and success closes it. "3.25" is refused for its form, "00.25"
    // for its month. Box 3111 comes before the reader is used; the result follows within 30
    // seconds.
    guitest::GuiRun r = run("request",
                            "expect window 101\nmenu 101 1004\nexpect dialog 103\n"
                            "expect text 103 7 \"" + std::string(expiry) + "\"\n"
                            "expect text 103 12 \"100001\"\n"
                            // RDRBCR is no secure card reader.
                            "expect list 103 10 count 2\n"
                            // A letter or a sixth character beeps and keeps the text.
                            "type 103 7 \"x\"\nexpect text 103 7 \"" + expiry + "\"\n"
                            "type 103 7 \"1\"\nexpect text 103 7 \"" + expiry + "\"\n"
                            "settext 103 7 \"3.25\"\nclick 103 1\nexpect error 3109\n"
                            "settext 103 7 \"00.25\"\nclick 103 1\nexpect error 3110\n"
                            "settext 103 7 \"" + expiry + "\"\n"
                            "select 103 5 \"BANKDEFF\"\n"
                            "screenshot 103 \"" + picture + "\"\n"
                            "click 103 1\nexpect error 3111\nexpect error 3113 within 30000\nexpect closed 103\n"
                            "expect list 101 1 count 2\n"
                            "expect list 101 1 contains \"requested\"\n" + kCloseAndEnd,
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 420, 250), "");
    // One beep for the letter and one for the sixth character; the texts set as a whole are not
    // checked key by key and add none.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 2) << r.transcript;
    const std::vector<std::string> cmds = sim.commands();
    ASSERT_FALSE(cmds.empty());
    // The identity must be asked for first, so that no template is fetched from a reader other
    // than the chosen one.
    EXPECT_EQ(cmds[0].substr(0, 2), "10");
    const std::vector<std::string> all = rows();
    ASSERT_EQ(all.size(), 2u) << ::testing::PrintToString(all);
    for (const std::string& row : all) {
        // The first 13 characters are the destination, a blank and the expiry: 8 + 1 + 4. The
        // number is left out of the comparison.
        EXPECT_EQ(row.substr(0, 13), "BANKDEFF " + next) << row;
        EXPECT_NE(row.find(" 7 AWAIT MT087"), std::string::npos) << row;
    }
    // The user log names the request with four question marks in place of the number, since the
    // number is not known when a certificate is requested.
    EXPECT_TRUE(waitUserLog("Requested CV BANKDEFF" + next + "???? for LT")) << ::testing::PrintToString(userLog());
}

// Three refusals in a row, each with a simulator of its own so that the commands recorded belong
// to one case. None of them may add a row: the pending one inserted here is the single row at the
// end.
TEST_F(Certadmn, ARequestIsRefusedWhenOnePendsOrAnotherReaderIsAttachedOrTheReaderFails) {
    const Today today;
    // The pending row expires in January of next year, while the dialog proposes the current
    // month. The refusal thus goes by the destination and not by an equal expiry.
    addCv("BANKBEBB", today.yymm(1, 1).c_str(), "???1", "l001", "100001", 7);
    {
        // A request pends for BANKBEBB: the reader gets no command.
        CardReaderSim sim(inst->root(), {info("100001")});
        guitest::GuiRun r = run("pending",
                                "expect window 101\nmenu 101 1004\nexpect dialog 103\nselect 103 5 \"BANKBEBB\"\n"
                                "click 103 1\nexpect error 3111\n"
                                "expect error \"There is already a certificate requested for this destination.\"\n"
                                "expect dialog 103\nclick 103 2\nexpect closed 103\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("QRX3112E"), std::string::npos);
        EXPECT_TRUE(sim.commands().empty()) << ::testing::PrintToString(sim.commands());
    }
    {
        // Another reader answers: no certificate request is made.
        CardReaderSim sim(inst->root(), {info("999999")});
        guitest::GuiRun r = run("other",
                                "expect window 101\nmenu 101 1004\nexpect dialog 103\nselect 103 5 \"BANKDEFF\"\n"
                                "click 103 1\nexpect error 3111\nexpect error 3112\n"
                                "expect dialog 103\nclick 103 2\nexpect closed 103\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("The card reader attached is not the one chosen."), std::string::npos)
            << r.transcript;
        // Exactly one command, the identity query: after the wrong ID the program must not go on
        // to fetch templates.
        const std::vector<std::string> cmds = sim.commands();
        ASSERT_EQ(cmds.size(), 1u) << ::testing::PrintToString(cmds);
        EXPECT_EQ(cmds[0].substr(0, 2), "10");
    }
    {
        // The reader's request template fails: the request library's text.
        CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("15", "100001", "11", {}),
                                         CardReaderSim::line("50", "100001", "12", {})});
        // The reply to command 50 carries status 12, and the same 12 turns up in the trace message
        // checked below. The box itself shows 3112.
        guitest::GuiRun r = run("failing",
                                "expect window 101\nmenu 101 1004\nexpect dialog 103\nselect 103 5 \"BANKDEFF\"\n"
                                "click 103 1\nexpect error 3111\nexpect error 3112 within 30000\n"
                                "expect dialog 103\nclick 103 2\nexpect closed 103\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        // The trace names the request library's code as text.
        const std::string trace = running->trace("Base/qrxbase.trc");
        EXPECT_NE(trace.find("QRX3082E: The certificate request of the card reader failed with code 12."),
                  std::string::npos)
            << trace;
    }
    // One row, the pending one from the start: a request that fails halfway leaves nothing behind.
    EXPECT_EQ(rows().size(), 1u) << ::testing::PrintToString(rows());
}

// Reply 11 to command 15 marks the reader as one whose list is read with command 56. The rebuild
// deletes the reader's certificates that are not in its list, inserts those that are, and works
// out their states from the expiry dates.
TEST_F(Certadmn, AnOlderReadersListBecomesItsCertificatesWithTheirStates) {
    const Today today;
    // In 2026 these are "2706", "2701" and "2501". The test gives for BANKBEBB the latest expiry
    // as valid, an earlier one still in the future as archived, and one in the past as expired.
    const std::string newest = today.yymm(1, 6), older = today.yymm(1, 1), past = today.yymm(-1, 1);
    // A request of this reader pends: its row stays as it is.
    addCv("BANKDEFF", today.yymm(1, 3).c_str(), "???1", "l000", "100001", 7);
    addCv("BANKDEFF", "2001", "0009", "l000", "100001", 3);  // no longer on the reader
    // The entries are not in order of expiry, so the valid one has to be found by comparing dates
    // and not by its place. The last entry is the pending request, which the reader lists as well.
    const std::string ids = entry("BANKBEBB", older, "0002") + entry("BANKBEBB", past, "0003") +
                            entry("BANKBEBB", newest, "0001") + entry("BANKDEFF", today.yymm(1, 3), "???1");
    // The list reply has status 00 and four entries, 80 characters, filled up to 320 with blanks.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "100001", "11", {}), info("100001"),
                                     list("56", "00", ids)});
    const std::string picture = shot("certadmn107");
    guitest::GuiRun r = run("older",
                            "expect window 101\nmenu 101 1007\nexpect dialog 107\nexpect text 107 10 \"100001\"\n"
                            "screenshot 107 \"" + picture + "\"\n"
                            "click 107 1\nexpect error 3123 within 30000\nexpect closed 107\n"
                            "expect list 101 1 count 4\n" + std::string(kCloseAndEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 240), "");
    // The request keeps the text "text" that addCv gave it, which shows that its row was left
    // alone and not deleted and inserted again. The new rows get origin l000 and the name of their
    // state as text.
    const std::vector<std::string> want = {
        "BANKBEBB " + newest + " 0001 l000 100001 3 valid", "BANKBEBB " + older + " 0002 l000 100001 5 archived",
        "BANKBEBB " + past + " 0003 l000 100001 6 expired", "BANKDEFF " + today.yymm(1, 3) + " ???1 l000 100001 7 text"};
    std::vector<std::string> got = rows();
    // Both sides are sorted, so the test does not depend on the order in which the cursor delivers
    // the rows.
    std::sort(got.begin(), got.end());
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted);
    const rdr_tab1_s row = reader("RDRONE");
    // The version stands right behind the 320 characters of the list. This kind of reader is not
    // searched by version, so it is 000.
    EXPECT_EQ(std::string(row.rdr_cv_data + 320, 3), "000");
    // The list is stored as the reader sent it. Its first 20 characters are the first entry sent,
    // not the newest certificate.
    EXPECT_EQ(std::string(row.rdr_cv_data, 20), entry("BANKBEBB", older, "0002"));
    dest_tab1_s d{};
    std::memcpy(d.dest, "BANKBEBB", 8);
    // SetUp inserted the destination without a reader name; the rebuild has entered the reader
    // that holds its certificates.
    ASSERT_EQ(get_dest_1(&d), 0);
    EXPECT_EQ(std::string(d.rdr_nick, 8), "RDRONE  ");
}

// Reply 00 to command 15 leads to command 72, which carries a version number. The program counts
// up from 000 until a version has a list and then also asks for the one after it.
TEST_F(Certadmn, ANewerReaderIsSearchedForItsFirstVersion) {
    const Today today;
    const std::string ids = entry("BANKBEBB", today.yymm(1, 6), "0001");
    // Replies marked "once" are used up one after the other: two without a list, then two with it.
    // The last has no mark and answers whatever follows.
    CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "100001", "00", {}), info("100001"),
                                     list("72", "3J", "", "once"), list("72", "3J", "", "once"),
                                     list("72", "00", ids, "once"), list("72", "00", ids, "once"), list("72", "3J", "")});
    guitest::GuiRun r = run("newer", "expect window 101\nmenu 101 1007\nexpect dialog 107\n"
                                     "click 107 1\nexpect error 3123 within 30000\nexpect closed 107\n"
                                     "expect list 101 1 count 1\n" + std::string(kCloseAndEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::vector<std::string> versions, cmds;
    // The reader reports what it got as it gets it.
    zibol::test::waitUntil([&] { return (cmds = sim.commands()).size() >= 7; }, 10s);
    for (const std::string& c : cmds)
        if (c.substr(0, 2) == "72") versions.push_back(c.substr(3, 3));
    // 000 and 001 have no list and 002 has one. 002 is then asked for a second time, followed by
    // 003: five commands 72, which with commands 15 and 10 make the seven waited for above.
    EXPECT_EQ(versions, (std::vector<std::string>{"000", "001", "002", "002", "003"}));
    const rdr_tab1_s row = reader("RDRONE");
    // The stored data holds two blocks, each a list of 320 characters and a version of 3. The
    // first version is at 320, the second at 323 + 320 = 643. The second is filled in although the
    // reader had no list for it.
    EXPECT_EQ(std::string(row.rdr_cv_data + 320, 3), "002");
    EXPECT_EQ(std::string(row.rdr_cv_data + 643, 3), "003");
    // The version found becomes the origin of the row, l002.
    EXPECT_EQ(rows(), (std::vector<std::string>{"BANKBEBB " + today.yymm(1, 6) + " 0001 l002 100001 3 valid"}));
}

// Shows when a reading may change the table. The blocks build on each other: the rows of one are
// the starting point of the next, so their order matters.
TEST_F(Certadmn, AReadingIsRefusedOrStoresOnlyWhatItMay) {
    const Today today;
    // This certificate is in none of the lists below. A rebuild would delete it, so its presence
    // afterwards proves that nothing was changed.
    addCv("BANKBEBB", "2001", "0009", "l000", "100001", 3);
    const std::vector<std::string> before = rows();
    {
        // Another reader is attached: nothing changes.
        CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "999999", "11", {}), info("999999")});
        guitest::GuiRun r = run("other", "expect window 101\nmenu 101 1007\nexpect dialog 107\nclick 107 1\n"
                                         "expect error 3122 within 30000\nexpect dialog 107\nclick 107 2\n"
                                         "expect closed 107\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("The selected card reader is not connected to the workstation."), std::string::npos);
        EXPECT_EQ(rows(), before);
    }
    {
        // The list command answers an error: the reader layer's text.
        CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "100001", "11", {}), info("100001"),
                                         list("56", "12", "")});
        guitest::GuiRun r = run("error", "expect window 101\nmenu 101 1007\nexpect dialog 107\nclick 107 1\n"
                                         "expect error 3122 within 30000\nexpect dialog 107\nclick 107 2\n"
                                         "expect closed 107\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(rows(), before);
    }
    {
        // Another reader holds one of the certificates: the rebuild is undone whole.
        addCv("BANKDEFF", today.yymm(1, 2).c_str(), "0007", "l000", "100002", 3);
        const std::vector<std::string> withOther = rows();
        const std::string ids = entry("BANKBEBB", today.yymm(1, 6), "0001") + entry("BANKDEFF", today.yymm(1, 2), "0007");
        CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "100001", "11", {}), info("100001"),
                                         list("56", "00", ids)});
        guitest::GuiRun r = run("taken", "expect window 101\nmenu 101 1007\nexpect dialog 107\nclick 107 1\n"
                                         "expect error 3122 within 30000\nexpect dialog 107\nclick 107 2\n"
                                         "expect closed 107\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("Database access error"), std::string::npos) << r.transcript;
        // The list also held a new certificate of BANKBEBB, and the row 0009 was due for deletion.
        // Neither change may remain after the failed insert.
        EXPECT_EQ(rows(), withOther);
        // Takes the conflicting row away so that the last block starts from the first row alone.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSECV WHERE CVRDRNO = '100002'"}), "");
    }
    {
        // Unknown destinations: named once each, their certificates not stored.
        const std::string ids = entry("BANKXXXX", today.yymm(1, 6), "0001") + entry("BANKBEBB", today.yymm(1, 6), "0002") +
                                entry("BANKYYYY", today.yymm(1, 6), "0003");
        CardReaderSim sim(inst->root(), {CardReaderSim::line("15", "100001", "11", {}), info("100001"),
                                         list("56", "00", ids)});
        guitest::GuiRun r = run("unknown", "expect window 101\nmenu 101 1007\nexpect dialog 107\nclick 107 1\n"
                                           "expect error 3124 within 30000\nexpect error 3123\nexpect closed 107\n" +
                                               std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        // The closing quotation mark is part of the search, so no further destination may follow
        // the two; BANKBEBB, which is known, must not be named.
        EXPECT_NE(r.transcript.find("not stored: BANKXXXX,BANKYYYY\""), std::string::npos) << r.transcript;
        // A rebuild with unknown destinations still counts as done: the known certificate is
        // stored and the old row 0009 has gone.
        EXPECT_EQ(rows(), (std::vector<std::string>{"BANKBEBB " + today.yymm(1, 6) + " 0002 l000 100001 3 valid"}));
    }
}

// Only the BCR reader is left. Both reader dialogs must say that there is none to choose and close
// again, instead of opening with an empty list.
TEST_F(Certadmn, WithoutASecureCardReaderTheDialogsSaySo) {
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1 WHERE RDRTYPE = 'SCR'"}), "");
    guitest::GuiRun r = run("noreader", "expect window 101\nmenu 101 1004\nexpect error 3107\nexpect closed 103\n"
                                        "menu 101 1007\nexpect error 3107\nexpect closed 107\n" +
                                            std::string(kCloseAndEnd));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Two runs: a request that is sent and seen in a queue, and one whose destination is deleted while
// the dialog is open.
TEST_F(Certadmn, TheBlacklistIsRequestedForTheChosenDestination) {
    const std::string picture = shot("certadmn104");
    guitest::GuiRun r = run("blacklist", "expect window 101\nmenu 101 1005\nexpect dialog 104\n"
                                         "expect list 104 6 count 2\nselect 104 6 \"BANKBEBB\"\n"
                                         "screenshot 104 \"" + picture + "\"\n"
                                         "click 104 1\nexpect error 3106 within 30000\nexpect closed 104\n" +
                                             std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 180), "");
    std::vector<zovtest::Stored> out;
    // The message moves on from one queue to the other by itself, so each poll looks into both and
    // starts its collection afresh.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            out = zovtest::queueRows("API_OUT");
            for (const zovtest::Stored& m : zovtest::queueRows("USESEND")) out.push_back(m);
            return !out.empty();
        },
        30s));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].text.find("I090"), std::string::npos) << out[0].text;
    EXPECT_NE(out[0].text.find("REQUEST FOR CERTIFICATE BLACKLIST"), std::string::npos) << out[0].text;
    EXPECT_TRUE(waitUserLog("Requested CV blacklist")) << ::testing::PrintToString(userLog());

    // The destination is gone when "Request" is pressed: the request fails,
    // the dialog stays and the trace names the code.
    const std::string go = inst->root() + "/blacklist.go";
    // start() returns while the program is running, which the test needs in order to change the
    // database in the middle of the script.
    guitest::GuiProcess p = start("blackfail", "expect window 101\nmenu 101 1005\nexpect dialog 104\n"
                                               "waitfile \"" + go + "\"\nclick 104 1\n"
                                               "expect error 3105 within 30000\nexpect dialog 104\nclick 104 2\n"
                                               "expect closed 104\n" + std::string(kCloseAndEnd));
    // The dialog must have read the destinations before the row is deleted; otherwise BANKBEBB
    // would be missing from its list and the request would not fail in the way meant here.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("ok: expect dialog 104") != std::string::npos; },
                                       30s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZDESTTAB1 WHERE DEST = 'BANKBEBB'"}), "");
    // The script waits for this file before it presses the button. Writing it after the deletion
    // makes sure that the request meets the missing row.
    guitest::writeText(go, "");
    r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("QRX3083E: The certificate blacklist request failed with code 12."),
              std::string::npos);
}

// Enters one certificate that is in the table and one that is not, both within the same opening of
// the dialog, and looks at the list before and after it closes.
TEST_F(Certadmn, BlacklistedCertificatesAreEnteredOneAfterTheOther) {
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3);
    // Destination, expiry and number in one string of 16 characters, the form in which the dialog
    // takes a CV-ID and check() computes its value.
    const std::string known = "BANKBEBB26060001", unknown = "BANKFRPP27010002";
    const std::string picture = shot("certadmn106");
    // The buttons are enabled when the ID has 16 and the check value 4 characters. FFFF has the
    // right length but the wrong value, so it enables them and is refused on pressing. After each
    // entry the ID is emptied and the button goes off, ready for the next one.
    guitest::GuiRun r = run("enter",
                            "expect window 101\nmenu 101 1006\nexpect dialog 106\n"
                            "expect disabled 106 1\nexpect disabled 106 3\n"
                            // Lower case shows upper-cased; a hyphen and a seventeenth character beep.
                            "type 106 6 \"bankbebb-2606000\"\nexpect text 106 6 \"BANKBEBB2606000\"\n"
                            "type 106 6 \"1X\"\nexpect text 106 6 \"BANKBEBB26060001\"\n"
                            "type 106 8 \"12G\"\nexpect text 106 8 \"12\"\nexpect disabled 106 1\n"
                            "settext 106 8 \"FFFF\"\nexpect enabled 106 1\nexpect enabled 106 3\n"
                            "click 106 1\nexpect error \"Incorrect entry detected be KCV checking.\"\n"
                            "settext 106 8 \"" + check(known) + "\"\n"
                            "screenshot 106 \"" + picture + "\"\n"
                            "click 106 1\nexpect error 3119\nexpect text 106 6 \"\"\nexpect disabled 106 1\n"
                            // The list is refreshed when the dialog closes, not before.
                            "expect list 101 1 contains \"valid\"\n"
                            "settext 106 6 \"" + unknown + "\"\nsettext 106 8 \"" + check(unknown) + "\"\n"
                            "click 106 1\nexpect error 3119\nclick 106 2\nexpect closed 106\n"
                            "expect list 101 1 count 1\nexpect list 101 1 contains \"blacklisted\"\n"
                            "menu 101 1014\nexpect error 3125\nexpect list 101 1 count 2\n" + std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 460, 190), "");
    // The three refused characters are the hyphen, the X after a full ID, and the G, which is not
    // a hexadecimal digit.
    EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 3) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX3118E"), std::string::npos);
    // The known certificate changes its status from 3 to 9 and keeps its origin, reader and text.
    // The unknown one is inserted as remote, without reader or text, which is also why box 3125
    // appears once the list includes it.
    EXPECT_EQ(rows(), (std::vector<std::string>{"BANKBEBB 2606 0001 l003 100001 9 text",
                                                "BANKFRPP 2701 0002 remote        9 "}));
    EXPECT_TRUE(waitUserLog("Entered blacklisted CV " + known));
    EXPECT_TRUE(waitUserLog("Entered blacklisted CV " + unknown));
}

// The table is arranged so that each refusal has its own line. Too many certificates are refused
// on pressing the button, with the dialog left open; the other three cases are refused before the
// dialog opens.
TEST_F(Certadmn, ARevocationIsRefusedForForeignMixedOrTooManyCertificates) {
    for (int n = 1; n <= 16; ++n) {
        char number[5];
        std::snprintf(number, sizeof number, "%04d", n);
        addCv("BANKBEBB", "2606", number, "l001", "100001", 3);
    }
    addCv("BANKDEFF", "2606", "0020", "l001", "100001", 3);
    addCv("BANKFRPP", "2606", "0021", "remote", "100001", 3);
    addCv("BANKNL2A", "2606", "0022", "l001", "100001", 9);
    std::string sixteen = "expect window 101\nmenu 101 1015\nexpect list 101 1 count 19\n";
    for (int i = 1; i < 16; ++i) sixteen += "select 101 1 " + std::to_string(i) + "\n";
    guitest::GuiRun r = run("sixteen", sixteen + "menu 101 1010\nexpect dialog 109\nexpect list 109 5 count 16\n"
                                                 "click 109 1\nexpect error 3102\nexpect dialog 109\nclick 109 2\n"
                                                 "expect closed 109\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("Revokation of more than 15 certificates in one call is not possible."),
              std::string::npos);
    const struct {
        const char* name;
        int line;
        const char* box;
    } refusals[] = {{"mixed", 16, "3102"}, {"remote", 17, "3101"}, {"black", 18, "3100"}};
    for (const auto& c : refusals) {
        r = run(c.name, "expect window 101\nmenu 101 1015\nexpect list 101 1 count 19\nselect 101 1 " +
                            std::to_string(c.line) + "\nmenu 101 1010\nexpect error " + c.box +
                            "\nexpect closed 109\n" + kCloseAndEnd);
        ASSERT_EQ(r.status, 0) << c.name << r.transcript << r.output;
    }
    // r now holds the last of the three runs, the one with the blacklisted line.
    EXPECT_NE(r.transcript.find("QRX3100E"), std::string::npos);
    EXPECT_TRUE(zovtest::queueRows("USESEND").empty());
    EXPECT_TRUE(zovtest::queueRows("API_OUT").empty());
    // The surrounding blanks make the search hit the status field: no row may have been set to
    // revoking.
    for (const std::string& row : rows()) EXPECT_EQ(row.find(" 8 "), std::string::npos) << row;
}

// Fifteen is the largest number allowed. All of them go into a single message, and each row waits
// for the answer. A second part sends one more certificate by the route button instead.
TEST_F(Certadmn, FifteenOwnCertificatesAreRevokedWithOneMt074) {
    std::vector<std::string> ids;
    for (int n = 1; n <= 15; ++n) {
        char number[5];
        std::snprintf(number, sizeof number, "%04d", n);
        addCv("BANKBEBB", "2606", number, "l001", "100001", 3);
        ids.push_back(std::string("BANKBEBB2606") + number);
    }
    std::string script = "expect window 101\nexpect list 101 1 count 15\n";
    for (int i = 1; i < 15; ++i) script += "select 101 1 " + std::to_string(i) + "\n";
    const std::string picture = shot("certadmn109");
    // The emitting LT, priority and correspondent come from the rows that SetUp made for BANKBEBB.
    // The LT must have its full 12 characters before either button works. The list of certificates
    // is for reading: a selection in it does not stay.
    script += "menu 101 1010\nexpect dialog 109\nexpect title 109 \"Confirm - Revoke selected Certificate(s)\"\n"
              "expect list 109 5 count 15\n"
              "expect list 109 5 line 0 \"     " + ids[0] + "  " + check(ids[0]) + "\"\n"
              "expect text 109 9 \"BANKBEBBAXXX\"\nexpect text 109 15 \"U\"\nexpect text 109 17 \"BANKBEBB\"\n"
              "expect text 109 20 \"BANKBEBBXXX\"\nexpect text 109 22 \"A B \"\nexpect text 109 24 \"BRUSSELS\"\n"
              "expect enabled 109 1\nexpect enabled 109 28\n"
              "screenshot 109 \"" + picture + "\"\n"
              // Eleven characters disable both buttons; the twelfth enables them again.
              "settext 109 9 \"BANKBEBBAXX\"\nexpect disabled 109 1\nexpect disabled 109 28\n"
              "type 109 9 \"x\"\nexpect text 109 9 \"BANKBEBBAXXX\"\nexpect enabled 109 28\nexpect enabled 109 1\n"
              "select 109 5 0\nexpect list 109 5 selected none\n"
              "click 109 1\nexpect error 3103 within 30000\nexpect closed 109\n"
              "expect list 101 1 contains \"revoking\"\n" + std::string(kCloseAndEnd);
    guitest::GuiRun r = run("revoke", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 600, 560), "");
    for (const std::string& row : rows()) EXPECT_NE(row.find(" 8 AWAIT MT094"), std::string::npos) << row;
    std::vector<zovtest::Stored> out;
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            out = zovtest::queueRows("API_OUT");
            for (const zovtest::Stored& m : zovtest::queueRows("USESEND")) out.push_back(m);
            return !out.empty();
        },
        30s));
    // One message for 15 certificates; one message each would give 15 rows.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].text.find("I074"), std::string::npos) << out[0].text;
    // Each certificate has its own line in the message: four blanks, the ID, two blanks and the
    // check value.
    for (const std::string& id : ids) {
        EXPECT_NE(out[0].text.find("    " + id + "  " + check(id)), std::string::npos) << id << out[0].text;
        EXPECT_TRUE(waitUserLog("Revoked CV " + id + " for LT")) << id;
    }

    // Routed: the MT 074 goes into the create queue for an operator to edit.
    addCv("BANKBEBB", "2606", "0099", "l001", "100001", 3);
    r = run("route", "expect window 101\nmenu 101 1015\nselect 101 1 \"" +
                         line("BANKBEBB", "2606", "0099", "001", "valid", "RDRONE  ", "100001") +
                         "\"\nmenu 101 1010\nexpect dialog 109\nclick 109 28\nexpect error 3103 within 30000\n"
                         "expect closed 109\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    bool routed = false;
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            // Each poll opens and closes its own connection, so that it sees the rows committed
            // since the last one.
            rdx::Connection c;
            if (rdx::Connection::open("QRXQMSGC", &c) != 0) return false;
            rdx::Statement st(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGOK LIKE 'INCOMPLT%'");
            int32_t n = 0;
            if (st.selectRow() == 0) st.column(1, &n);
            st.close();
            c.close();
            // Stores the comparison in routed and returns it. The query is not limited to one
            // queue, and SetUp empties only API_OUT and USESEND, so another test that leaves an
            // incomplete message behind would change this count.
            return routed = n == 1;
        },
        30s));
    EXPECT_TRUE(routed);
}

// Each certificate is deleted on the reader and then in the table, and the identity of the reader
// is asked for again before each one.
TEST_F(Certadmn, CertificatesAreDeletedFromTheirReaderThenFromTheDatabase) {
    addCv("BANKBEBB", "2606", "0001", "l001", "100001", 3);
    addCv("BANKBEBB", "2606", "0002", "l001", "100001", 3);
    const std::string picture = shot("certadmn110");
    {
        // The second reply carries "30": the row goes once and all is done.
        const std::string reply30 = "cmd=55 text:" + hexOf("1000013000") + " once";
        CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("55", "100001", "00", {}, "once"),
                                         reply30});
        guitest::GuiRun r = run("delete",
                                "expect window 101\nselect 101 1 1\nmenu 101 1011\nexpect dialog 110\n"
                                "expect list 110 7 count 2\n"
                                "expect list 110 7 line 0 \"BANKBEBB       06.26       0001       valid      \"\n"
                                "screenshot 110 \"" + picture + "\"\n"
                                "click 110 1\nexpect error 3111\nexpect error 3111 within 30000\n"
                                "expect error 3120 within 30000\nexpect closed 110\nexpect list 101 1 count 0\n" +
                                    std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(zovtest::checkPicture(picture, 520, 330), "");
        std::vector<std::string> cmds;
        // The simulator may record the last command a little after the program has ended, so the
        // test waits for all four before it compares them.
        zibol::test::waitUntil([&] { return (cmds = sim.commands()).size() >= 4; }, 10s);
        EXPECT_EQ(cmds, (std::vector<std::string>{"10 ", "55 BANKBEBB26060001", "10 ", "55 BANKBEBB26060002"}));
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(waitUserLog("Deleted CV BANKBEBB26060001 from SCR 100001"));
        EXPECT_TRUE(waitUserLog("Deleted CV BANKBEBB26060002 from SCR 100001"));
    }
}

// Three cases on the same rows, each starting from what the one before left. A failure ends the
// run through the selected certificates, but what was already deleted stays deleted.
TEST_F(Certadmn, ADeletionStopsAtTheFirstCertificateItCannotDelete) {
    addCv("BANKBEBB", "2606", "0001", "l001", "100001", 3);
    addCv("BANKBEBB", "2606", "0002", "l001", "100002", 3);  // RDRTWO is not attached
    addCv("BANKBEBB", "2606", "0003", "l001", "100001", 3);
    const std::string three = "expect window 101\nselect 101 1 1\nselect 101 1 2\nmenu 101 1011\nexpect dialog 110\n"
                              "click 110 1\n";
    {
        CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("55", "100001", "00", {})});
        // 0001 is deleted, 0002 needs the reader that is not attached, and 0003 is not tried
        // although its reader is there. Two of the three rows remain.
        guitest::GuiRun r = run("partial", three + "expect error 3111\nexpect error 3111 within 30000\n"
                                                   "expect error 3121 within 30000\nexpect dialog 110\nclick 110 2\n"
                                                   "expect closed 110\n" + kCloseAndEnd,
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("Wrong card reader attached"), std::string::npos) << r.transcript;
        EXPECT_EQ(rows().size(), 2u) << ::testing::PrintToString(rows());
    }
    {
        // The reader refuses: its text, and the row stays.
        CardReaderSim sim(inst->root(), {info("100001"), CardReaderSim::line("55", "100001", "12", {})});
        guitest::GuiRun r = run("refused", "expect window 101\ndeselect 101 1 0\nselect 101 1 1\nmenu 101 1011\nexpect dialog 110\nclick 110 1\n"
                                           "expect error 3111\nexpect error 3121 within 30000\nexpect dialog 110\n"
                                           "click 110 2\nexpect closed 110\n" + std::string(kCloseAndEnd),
                                com1(sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(rows().size(), 2u);
    }
    {
        // Without its reader's row a certificate keeps its row.
        ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1 WHERE RDRNO = '100002'"}), "");
        // No simulator is needed, since the deletion fails while looking up the reader, before a
        // port is used. Box 3125 comes even before the window, as the first filling of the list
        // already misses the reader's name.
        guitest::GuiRun r = run("noreader", "expect error 3125\nexpect window 101\nmenu 101 1011\nexpect dialog 110\nclick 110 1\n"
                                            "expect error 3121\nexpect dialog 110\nclick 110 2\nexpect closed 110\n" +
                                                std::string(kCloseAndEnd));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_NE(r.transcript.find("Database access error"), std::string::npos) << r.transcript;
        EXPECT_EQ(rows().size(), 2u);
    }
}

// Two ways to a deletion without a reader: the check box of the dialog, and a certificate with
// status 7, for which the box need not be checked.
TEST_F(Certadmn, ADatabaseOnlyDeletionContactsNoReader) {
    addCv("BANKBEBB", "2606", "0001", "l001", "100001", 3);
    addCv("BANKBEBB", "2606", "0002", "l001", "100001", 3);
    addCv("BANKDEFF", "2701", "???1", "l001", "100001", 7);
    // A working reader is attached on purpose. Any contact would be recorded, so the empty command
    // list below has meaning.
    CardReaderSim sim(inst->root(), {info("100001")});
    guitest::GuiRun r = run("dbonly", "expect window 101\nselect 101 1 1\nmenu 101 1011\nexpect dialog 110\n"
                                      "click 110 8\nexpect checked 110 8\nclick 110 1\nexpect error 3120\n"
                                      "expect closed 110\nexpect list 101 1 count 1\n"
                                      // A requested certificate is on no reader.
                                      "menu 101 1011\nexpect dialog 110\nclick 110 1\nexpect error 3120\n"
                                      "expect closed 110\nexpect list 101 1 count 0\n" + std::string(kCloseAndEnd),
                            com1(sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("QRX3111"), std::string::npos);
    EXPECT_TRUE(sim.commands().empty());
    EXPECT_TRUE(rows().empty());
    // The log says "from database" here, where a deletion on the reader is logged with "from SCR"
    // and the ID.
    for (const char* id : {"BANKBEBB26060001", "BANKBEBB26060002", "BANKDEFF2701???1"})
        EXPECT_TRUE(waitUserLog(std::string("Deleted CV ") + id + " from database")) << id;
}

// The printer folder Laser as the operator's default printer, and the home
// directory without work files.
struct Printer {
    std::string folder;
    std::vector<std::string> env;
    // Empties the home directory, so it must be constructed before a test puts files of its own
    // there. The queue name goes into the defaults file only; the folder is always Laser, so any
    // other name stands for a printer that does not exist.
    Printer(const std::string& root, const std::string& home, const std::string& queue = "Laser") {
        std::filesystem::remove_all(root + "/printers");
        folder = root + "/printers/Laser";
        std::filesystem::create_directories(folder);
        for (const auto& f : std::filesystem::directory_iterator(home)) std::filesystem::remove_all(f.path());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the program starts.
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:" << queue << "}}}";
        // Printing goes into folders below this path in place of real printers. The tests pass env
        // to run().
        env = {"QRX_PRINTER=file:" + root + "/printers"};
    }
    size_t documents() const {
        size_t n = 0;
        // Each printed document is a .pdf file; the comparison adds 1 or 0 to the count.
        for (const auto& f : std::filesystem::directory_iterator(folder)) n += f.path().extension() == ".pdf";
        return n;
    }
};

using zibol::test::slurp;

// The files of the home directory but the defaults file.
std::vector<std::string> homeFiles(const std::string& home) {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(home))
        if (f.path().filename() != "zblux.def") names.push_back(f.path().filename().string());
    // A directory is read in no particular order, so the names are sorted to make the result
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// A regular expression and not plain text, because date and time change with each run. The two
// rules are as long as the lines above them: 71 characters with the date filled in, and 21 for
// "Certificate - details".
const char kPrintHead[] =
    "ZIBOL Certificate handling             Date: \\d\\d-\\d\\d-\\d{4}; Time: \\d\\d:\\d\\d:\\d\\d\n={71}\n"
    "Certificate - details\n-{21}";

// Prints all listed certificates into a file with one item switched off, then opens the dialog
// again in the same run to see that the switch is still off and its neighbour still on.
TEST_F(Certadmn, APrintoutIntoAFileHasTheChosenItemsAndTheChoiceStays) {
    // The percent sign must come out as it is; text taken as a format string would not survive.
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3, "load 100% done");
    addCv("BANKDEFF", "2701", "0002", "l001", "100002", 5);
    const Printer printer(inst->root(), home);
    const std::string out = home + "/certs.txt", picture = shot("certadmn105");
    guitest::GuiRun r = run("printfile",
                            "expect window 101\nexpect list 101 1 count 2\nmenu 101 1003\nexpect dialog 105\n"
                            "expect disabled 105 7\nexpect checked 105 10\nscreenshot 105 \"" + picture + "\"\n"
                            "click 105 10\nexpect unchecked 105 10\nclick 105 3\nfile \"" + home + "\" \"certs.txt\"\n"
                            // Into a file: the box of kind 1.
                            "expect error 3117\nexpect closed 105\n"
                            "menu 101 1003\nexpect dialog 105\nexpect unchecked 105 10\nexpect checked 105 11\n"
                            "click 105 4\nexpect closed 105\n" + std::string(kCloseAndEnd),
                            printer.env);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 420, 330), "");
    const std::string text = slurp(out);
    const std::string body =
        "\n\nDestination     : BANKBEBB\nExpiration date : 06.26\nCV-number       : 0001\nDate of status  : 15.03.24"
        "\nIn card reader  : RDRONE  \nCard reader ID  : 100001\nError status    : load 100% done "
        "\n\nDestination     : BANKDEFF\nExpiration date : 01.27\nCV-number       : 0002\nDate of status  : 15.03.24"
        "\nIn card reader  : RDRTWO  \nCard reader ID  : 100002\nError status    : text ";
    // The body is plain text, so its special characters are escaped before it joins the pattern:
    // "06.26" becomes "06\.26". regex_match must cover the whole file, so any extra or missing
    // line fails.
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string(kPrintHead) + std::regex_replace(body, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"))))
        << text;
    // The item belongs to the box that was unchecked. The label is searched with its padding, so
    // "Error status" and "Date of status" do not match.
    EXPECT_EQ(text.find("Status          : "), std::string::npos);
    EXPECT_EQ(printer.documents(), 0u);
}

// Printing writes a work file in the home directory first. It is removed after a successful print
// and kept when the printer cannot be reached.
TEST_F(Certadmn, PrintGoesToTheDefaultPrinterThroughANewWorkFile) {
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3);
    addCv("BANKBEBB", "2606", "0002", "l003", "100001", 3);
    addCv("BANKBEBB", "2606", "0003", "l003", "100001", 3);
    {
        const Printer printer(inst->root(), home);
        // A file of the user named 1 keeps its content: the work file is 2.
        std::ofstream(home + "/1") << "mine";
        guitest::GuiRun r = run("printer",
                                "expect window 101\nselect 101 1 2\nmenu 101 1009\nexpect dialog 105\nclick 105 1\n"
                                "expect note 3117 within 30000\nexpect closed 105\n" + std::string(kCloseAndEnd),
                                printer.env);
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(printer.documents(), 1u);
        EXPECT_EQ(slurp(home + "/1"), "mine");
        // The work file has gone and the user's own file is the one left besides the defaults
        // file.
        EXPECT_EQ(homeFiles(home), std::vector<std::string>{"1"});
    }
    {
        // A printer that is not there: 3116, the dialog stays, and the
        // printout stays in its work file.
        const Printer printer(inst->root(), home, "Nowhere");
        guitest::GuiRun r = run("noprinter",
                                "expect window 101\nselect 101 1 2\nmenu 101 1009\nexpect dialog 105\nclick 105 11\n"
                                "click 105 1\nexpect error 3116 within 30000\nexpect dialog 105\nclick 105 4\n"
                                "expect closed 105\n" + std::string(kCloseAndEnd),
                                printer.env);
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(homeFiles(home), std::vector<std::string>{"1"});
        const std::string text = slurp(home + "/1");
        // The two selected lines in list order, without "Date of status".
        EXPECT_EQ(zovtest::count(text, "\n\nDestination     : "), 2u) << text;
        EXPECT_NE(text.find("CV-number       : 0001"), std::string::npos) << text;
        EXPECT_NE(text.find("CV-number       : 0003"), std::string::npos) << text;
        EXPECT_EQ(text.find("CV-number       : 0002"), std::string::npos) << text;
        EXPECT_EQ(text.find("Date of status"), std::string::npos) << text;
        // Exactly read and write for the owner: the mask covers all permission bits, so a right
        // for group or others would fail the comparison.
        EXPECT_EQ(std::filesystem::status(home + "/1").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// Goes through the ends of the file dialog: No, a directory that does not exist and a failing file
// dialog all return to the print dialog; Yes prints and closes it, and a cancelled choice closes
// it too.
TEST_F(Certadmn, AChosenFileIsReplacedOnlyAfterYes) {
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3);
    const Printer printer(inst->root(), home);
    const std::string out = home + "/old.txt";
    std::ofstream(out) << "old";
    guitest::GuiRun r = run("replace",
                            "expect window 101\nmenu 101 1003\nexpect dialog 105\n"
                            "click 105 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 3114\nanswer \"No\"\n"
                            "expect dialog 105\n"
                            "click 105 3\nfile \"" + home + "/none\" \"x.txt\"\nexpect error 3115\nexpect dialog 105\n"
                            "click 105 3\nfile fail\nexpect error 4001\nexpect dialog 105\n"
                            "click 105 3\nfile \"" + home + "\" \"old.txt\"\nexpect ask 3114\nanswer \"Yes\"\n"
                            "expect error 3117\nexpect closed 105\n"
                            "menu 101 1003\nexpect dialog 105\nclick 105 3\nfile cancel\nexpect closed 105\n" +
                                std::string(kCloseAndEnd),
                            printer.env);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    // The script gives directory and name as two separate strings, so the joined path can only
    // come from a box that names the file.
    EXPECT_NE(r.transcript.find(out), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find(home + "/none/x.txt"), std::string::npos) << r.transcript;
    EXPECT_NE(slurp(out).find("CV-number       : 0001"), std::string::npos);
}

// One dialog shows the selected certificates in turn. Each press of the button goes to the next
// one, and the press on the last closes it.
TEST_F(Certadmn, TheDetailsShowTheSelectedCertificatesOneAfterTheOther) {
    addCv("BANKBEBB", "2606", "0001", "l003", "100001", 3, "first");
    addCv("BANKBEBB", "2606", "0002", "l003", "100002", 5, "second");
    addCv("BANKDEFF", "2701", "0003", "l001", "100001", 6, "third");
    const std::string picture = shot("certadmn108");
    // The status text is shown in a list that is filled anew for each certificate: its count is
    // still 1 at the third. The expiry "2701" shows as 01.27, and the reader's name and ID change
    // with the row.
    guitest::GuiRun r = run("details",
                            "expect window 101\nselect 101 1 1\nselect 101 1 2\nmenu 101 1008\nexpect dialog 108\n"
                            "expect text 108 5 \"BANKBEBB\"\nexpect text 108 9 \"0001\"\nexpect text 108 11 \"valid\"\n"
                            "expect text 108 12 \"15.03.24\"\nexpect text 108 15 \"RDRONE  \"\n"
                            "expect list 108 19 line 0 \"first\"\nscreenshot 108 \"" + picture + "\"\n"
                            "click 108 1\nexpect text 108 9 \"0002\"\nexpect text 108 17 \"100002\"\n"
                            "expect list 108 19 line 0 \"second\"\n"
                            "click 108 1\nexpect text 108 5 \"BANKDEFF\"\nexpect text 108 7 \"01.27\"\n"
                            "expect list 108 19 count 1\n"
                            "click 108 1\nexpect closed 108\n"
                            // One line: the first press closes; a double click opens it too.
                            "deselect 101 1 0\ndeselect 101 1 1\ndblclick 101 1 2\nexpect dialog 108\n"
                            "expect text 108 9 \"0003\"\nclick 108 1\nexpect closed 108\n" +
                                std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 480, 380), "");
}

}  // namespace
