// The client user exits with clmsgdrv against one running instance: the
// exit calls of MCAExecUserExit (a test exit library of the suite's own, in
// a library folder of the suite's own that lists it), the allow list, and the
// four exits of clntxit over the suite's currencies, correspondents, key
// records and system record.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "authkydb/authkydb.h"
#include "keyrec_testing.h"
#include "mcadriver.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using mcatest::Driver;
using mcatest::Step;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Four characters, a backslash followed by xFF, and not the single byte. The line ends in the
// expected answers are spelled out in the same way.
const std::string kEnd = "\\xFF";  // the record end as the driver writes it

// One row for correspondent(). An empty optional is stored as NULL, which is not the same as an
// empty string. The tests fill the fields by position, so their order matters, and the defaults
// let a row leave out its last ones.
struct Corr {
    const char* sadd;
    std::optional<std::string> nickname{}, finInst{}, branch{}, city{}, telex{}, answerback{}, testkey{};
};

// Most tests send their calls to one shared server process, exits(), which keeps its state from
// test to test. The tables of the control database are shared as well, so a test that compares
// whole answers first deletes the rows of its table and then adds its own.
class McaUserExit : public ::testing::Test {
protected:
    // Starts the instance first and then builds an installation folder of links, which server()
    // passes to its drivers as QRX_PATH. A problem is left in failure for SetUp() to act on.
    static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
        failure = "skip: nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        if (!zibol::test::wrappersInstalled()) {
            failure = "skip: nss_wrapper or pam_wrapper is missing";
            return;
        }
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        accounts = std::make_unique<zibol::test::TestAccounts>(inst->root(), "Zb-Pw123");
        zibol::test::RunningOptions o;
        o.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
        accounts->useFor(o);
        if (std::string why = running->start(o); !why.empty()) {
            failure = "the instance did not start: " + why;
            return;
        }
        // The drivers' installation: the build's, with a library folder that
        // lists the suite's exit library too.
        const fs::path build = std::getenv("QRX_PATH");
        qrx = fs::path(inst->root()) / "qrx";
        fs::create_directories(qrx / "lib");
        // "lib" is left out because it has to be a real folder here. Were it a link, the files
        // added below would land in the build's own folder.
        for (const auto& e : fs::directory_iterator(build))
            if (e.path().filename() != "lib") fs::create_symlink(e.path(), qrx / e.path().filename());
        // The list is left out because it is written anew below. Through a link, that write would
        // change the shipped list of the build.
        for (const auto& e : fs::directory_iterator(build / "lib"))
            if (e.path().filename() != "userexits.allow") fs::create_symlink(e.path(), qrx / "lib" / e.path().filename());
        const fs::path exits = build / "tests" / "exits" / "libtstxit.so";
        fs::create_symlink(exits, qrx / "lib" / "libtstxit.so");
        // The same library under a second name that the list does not mention, so the list alone
        // decides between a call of tstxit and one of tstxit2.
        fs::create_symlink(exits, qrx / "lib" / "libtstxit2.so");
        std::ifstream shipped(build / "lib" / "userexits.allow");
        std::stringstream allow;
        // A line holds the library and then its exits. NotExported is listed although the library
        // has no such function, which gives the case "listed but not found". The line is added
        // directly after the shipped text, so that text has to end with a newline.
        allow << shipped.rdbuf() << "tstxit TestExit NotExported\n";
        // The unnamed stream closes at the end of the statement, so the list is complete before a
        // driver can read it.
        std::ofstream(qrx / "lib" / "userexits.allow") << allow.str();
        loads = inst->root() + "/loads";
        // The program trace of the library at its level, which a test reads.
        Driver level(accounts->programEnv());
        if (level.rc("open") != 0 || level.rc("loglevel 4") != 0) failure = "the log level could not be set";
    }
    // The shared driver works against the instance, so it goes before the instance is stopped.
    static void TearDownTestSuite() {
        shared.reset();
        if (running) running->stop(true);
        running.reset();
        accounts.reset();
        inst.reset();
    }
    void SetUp() override {
        if (failure.rfind("skip", 0) == 0) GTEST_SKIP() << failure;
        if (!failure.empty()) FAIL() << failure;
    }

    // Starts a driver on the suite's installation folder. The steps build on each other: ready,
    // open, sign-on to the daemon, and then xbegin, without which no run for exit calls is open.
    // The && stops at the first step that fails.
    static std::unique_ptr<Driver> server() {
        std::vector<std::string> env = accounts->programEnv();
        env.push_back("QRX_PATH=" + qrx.string());
        env.push_back("TSTXIT_LOADS=" + loads);
        auto d = std::make_unique<Driver>(env);
        EXPECT_TRUE(d->ready() && d->rc("open") == 0 && d->rc("dsignon clmsgdrv") == 0);
        EXPECT_EQ(d->rc("xbegin"), 0);
        return d;
    }
    // Made at the first use and kept until the end of the suite. A test that changes its state,
    // such as the switch for the key check, has to leave it fit for the tests that follow.
    static Driver& exits() {
        if (!shared) shared = server();
        return *shared;
    }
    // The file grows by one byte with each load of the test exit library, so its size is the
    // count. A file that does not exist yet reads as empty and gives 0. The tests compare
    // differences, because the count runs on over the whole suite.
    static size_t loadCount() {
        std::ifstream in(loads);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.size();
    }
    // The double quotes keep a request with blanks in it, such as the code AB%' --, together as
    // one argument.
    static Step call(Driver& d, const std::string& exit, const std::string& request) {
        return d.step("exit clntxit " + exit + " \"" + request + "\"");
    }

    // The suite's rows of the control database, through a connection of the test's own.
    static void sql(const std::string& text) {
        rdx::Connection c;
        // An ASSERT in a helper ends the helper only: the failure is recorded, and the calling
        // test goes on. The same holds for the helpers below.
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        ASSERT_EQ(c.runScript(text), 0) << text << ": " << rdx::lastSqlca().sqlerrmc;
        c.close();
    }
    // Builds the stored block by hand: the name starts at byte 92, the fraction digit is at byte
    // 139 and the rest is zero. A name of 35 characters fills bytes 92 to 126. It must stay below
    // 47 characters to leave a zero byte before the digit.
    static void currency(const char* code, const char* name, char fraction) {
        std::string data(270, '\0');
        std::memcpy(&data[92], name, std::strlen(name));
        data[139] = fraction;
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        rdx::Statement st(c, "INSERT INTO QRXCCURR (CURRCODE, CURRDATA) VALUES (?, ?)");
        // The code must have three characters. The commit below is needed for the server, which
        // reads through a connection of its own.
        ASSERT_EQ(st.bindChar(1, code, 3).bindBlob(2, data).execute(), 0) << rdx::lastSqlca().sqlerrmc;
        ASSERT_EQ(c.commit(), 0);
        c.close();
    }
    static void correspondent(const Corr& r) {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        rdx::Statement st(c, "INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, BRANCHINFO, CITY, TELEX_NO, ANSWERBACK, "
                             "TESTKEY_LINE) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // The address takes 11 places. The 7 characters of AB%' -- therefore come back with four
        // blanks after them.
        st.bindChar(1, r.sadd, 11);
        // Must stay in the order of the columns from NICKNAME on, since the loop binds by
        // position: value 0 goes to parameter 2, value 6 to parameter 8. Parameter 1 is the
        // address.
        const std::optional<std::string>* values[] = {&r.nickname, &r.finInst, &r.branch, &r.city, &r.telex,
                                                      &r.answerback, &r.testkey};
        for (int i = 0; i < 7; ++i) {
            if (*values[i])
                st.bindVarchar(i + 2, **values[i]);
            else
                st.bindNull(i + 2);
        }
        ASSERT_EQ(st.execute(), 0) << rdx::lastSqlca().sqlerrmc;
        ASSERT_EQ(c.commit(), 0);
        c.close();
    }
    // Every trace file of the instance.
    static std::string traces() {
        std::string all;
        for (const std::string& dir : {inst->logDir(), inst->root()})
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                if (entry.is_regular_file() && entry.path().extension() == ".trc") {
                    std::ifstream f(entry.path());
                    all += std::string(std::istreambuf_iterator<char>(f), {});
                }
        return all;
    }
    // Both names return the text of all the trace files, so a search through either may find a
    // line in any of them.
    static std::string apiTrace() { return traces(); }
    static std::string baseTrace() { return traces(); }

    // failure is empty after a good setup; loads is the path of the file that loadCount()
    // measures.
    static std::string failure, loads;
    static fs::path qrx;
    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
    static std::unique_ptr<zibol::test::TestAccounts> accounts;
    // Null until a test first calls exits().
    static std::unique_ptr<Driver> shared;
};

std::string McaUserExit::failure, McaUserExit::loads;
fs::path McaUserExit::qrx;
std::unique_ptr<zibol::test::Instance> McaUserExit::inst;
std::unique_ptr<zibol::test::RunningInstance> McaUserExit::running;
std::unique_ptr<zibol::test::TestAccounts> McaUserExit::accounts;
std::unique_ptr<Driver> McaUserExit::shared;

// The request steers the test exit: "rc=" sets its return code and "len=" the length of its
// answer, which is made of the letter a. "(null)" is how the driver shows that no answer was
// handed back.
TEST_F(McaUserExit, ExitCallsLoadRunAndReleaseTheLibrary) {
    Driver& d = exits();
    const size_t before = loadCount();
    Step five = d.step("exit tstxit TestExit \"rc=5\"");
    EXPECT_EQ(five.rc, 5) << five.line;
    EXPECT_NE(five["last"].find("process function TestExit"), std::string::npos) << five.line;
    EXPECT_EQ(five["out"], "(null)");
    // 0 means that the library is no longer mapped into the server process, so a call leaves
    // nothing loaded behind.
    EXPECT_EQ(d.rc("mapped tstxit"), 0) << "released after the call";
    // An answer of 80 characters is handed back whole and traced by its first 50.
    Step answer = d.step("exit tstxit TestExit \"rc=0 len=80\"");
    EXPECT_EQ(answer.rc, 0) << answer.line;
    EXPECT_EQ(answer["out"], std::string(80, 'a'));
    EXPECT_EQ(d.rc("mapped tstxit"), 0);
    // The two exit calls above give two loads; the "mapped" questions between them add none.
    EXPECT_EQ(loadCount() - before, 2u) << "each call loads the library anew";
    // An input of 150 characters is traced as its first 100 and "...".
    EXPECT_EQ(d.rc("exit tstxit TestExit @150"), 0);
    EXPECT_TRUE(zibol::test::waitUntil([] { return baseTrace().find("pszInputData = " + std::string(100, 'A') + "...") !=
                                                   std::string::npos; },
                                       10s));
    // Read without a further wait, because the answer of 80 characters belongs to an earlier call
    // than the line just waited for.
    const std::string all = baseTrace();
    const size_t out = all.find("pszOutputData = " + std::string(50, 'a'));
    ASSERT_NE(out, std::string::npos);
    // "pszOutputData = " has 16 characters and 50 letters follow, so out + 66 is the first place
    // after the traced part. The answer itself had an a there too.
    EXPECT_NE(all[out + 16 + 50], 'a') << "the answer is traced by its first 50 characters";
    // Listed, but not exported: 8 and "function %s not found".
    Step missing = d.step("exit tstxit NotExported \"\"");
    // Calls that the list refuses also give 8, so the text is needed to show that this one got as
    // far as looking for the function.
    EXPECT_EQ(missing.rc, 8) << missing.line;
    EXPECT_NE(missing["last"].find("function NotExported not found"), std::string::npos) << missing.line;
    // The currency exit through the shipped list.
    sql("DELETE FROM QRXCCURR;");
    currency("EUR", "Euro", '2');
    Step eur = call(d, "AccessCurrencyCodes", ":REQTYP:LIST");
    EXPECT_EQ(eur.rc, 0) << eur.line;
    EXPECT_EQ(eur["out"], ":REQTYP:LIST:RC:00:CURRENCIES::CODE:EUR\\r\\n:DESCR:Euro\\r\\n:FRACTION:2\\r\\n" + kEnd);
    // The end of a run answers 0, also when there is nothing to disconnect.
    auto other = server();
    // The first call ends the run that server() began; the second finds none.
    EXPECT_EQ(other->rc("xend"), 0);
    EXPECT_EQ(other->rc("xend"), 0);
}

// Each refused call asks for an answer of five letters, so an exit that ran after all would show
// in the output as well as in the return code.
TEST_F(McaUserExit, OnlyListedExitsOfTheLibraryFolderRun) {
    Driver& d = exits();
    const size_t before = loadCount();
    // Some entries differ from an allowed call in one point only: tstxit2 is a copy under an
    // unlisted name, and clntxitSetCountedHook belongs to a listed library but is not a listed
    // exit. The others have a name that is not a plain file name, or none at all.
    const struct {
        const char* library;
        const char* exit;
        const char* why;
    } refused[] = {
        {"/usr/local/lib/libx.so", "TestExit", "a path"},
        {"../lib/clntxit", "AccessBicCodes", "a way out of the folder"},
        {"\"a\\\\b\"", "TestExit", "a backslash"},
        {"tstxit2", "TestExit", "a library of the folder that the list does not name"},
        {"tstxit", "Unlisted", "an exit the list does not name"},
        {"clntxit", "clntxitSetCountedHook", "an export of clntxit that is no exit"},
        {"(null)", "TestExit", "no library"},
        {"tstxit", "(null)", "no exit id"},
        {"\"\"", "TestExit", "an empty name"},
    };
    for (const auto& r : refused) {
        Step s = d.step(std::string("exit ") + r.library + " " + r.exit + " \"len=5\"");
        EXPECT_EQ(s.rc, 8) << r.why << ": " << s.line;
        EXPECT_EQ(s["out"], "(null)") << r.why;
    }
    Step noOut = d.step("exit tstxit TestExit \"len=5\" noout");
    EXPECT_EQ(noOut.rc, 8) << noOut.line;
    // This covers the call with "noout" too: a listed exit that is called without a place for its
    // answer is turned away before its library is loaded.
    EXPECT_EQ(loadCount(), before) << "no code of a refused library ran";
    // The server goes on.
    EXPECT_EQ(d.step("exit tstxit TestExit \"len=3\"")["out"], "aaa");
}

// The answer repeats the request, adds the result and the heading, and then gives one block for
// each currency, closed by the record end.
TEST_F(McaUserExit, Currencies) {
    Driver& d = exits();
    sql("DELETE FROM QRXCCURR;");
    Step empty = call(d, "AccessCurrencyCodes", ":REQTYP:LIST");
    EXPECT_EQ(empty.rc, 0) << empty.line;
    // An empty table is no error: the call returns 0, but there is not even a repeated request to
    // read, so a client has to expect no answer.
    EXPECT_EQ(empty["out"], "(null)") << "an empty table hands back no answer";
    currency("EUR", "Euro", '2');
    currency("JPY", "Yen of Japan with a name of 35 chrs", '0');
    Step list = call(d, "AccessCurrencyCodes", ":REQTYP:LIST");
    EXPECT_EQ(list.rc, 0) << list.line;
    EXPECT_EQ(list["out"], ":REQTYP:LIST:RC:00:CURRENCIES::CODE:EUR\\r\\n:DESCR:Euro\\r\\n:FRACTION:2\\r\\n" + kEnd +
                               ":CODE:JPY\\r\\n:DESCR:Yen of Japan with a name of 35 chrs\\r\\n:FRACTION:0\\r\\n" + kEnd);
    // The request must match exactly. An added tag, one more letter or a missing :REQTYP: each
    // gives 11 and no answer.
    for (const char* bad : {":REQTYP:LIST:CODE:", ":REQTYP:LISTX", "LIST"}) {
        Step s = call(d, "AccessCurrencyCodes", bad);
        EXPECT_EQ(s.rc, 11) << bad;
        EXPECT_EQ(s["out"], "(null)");
    }
}

TEST_F(McaUserExit, CorrespondentList) {
    Driver& d = exits();
    sql("DELETE FROM QRXCORRR;");
    // Three blocks of 35 different letters, so that the answer shows where the stored name of 105
    // characters is split into lines.
    const std::string a(35, 'A'), b(35, 'B'), c(35, 'C');
    correspondent({"BANKDEFFXXX", std::nullopt, "DEUTSCHE TESTBANK", "HAUPTSTELLE", std::nullopt});
    correspondent({"BANKBEBBXXX", "BBB", a + b + c, "BRANCH ONE", "BRUSSELS"});
    correspondent({"AB%' --", std::nullopt, "QUOTE BANK", std::nullopt, "X"});
    correspondent({"O'BXXXXXXXX", std::nullopt, "O'BRIEN BANK", std::nullopt, "DUBLIN"});
    Step all = call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:");
    ASSERT_EQ(all.rc, 0) << all.line;
    const std::string q = ":BIC:AB%' --    :NAME:QUOTE BANK\\r\\n:BRANCH:\\r\\n:CITY:X\\r\\n" + kEnd;
    const std::string be = ":BIC:BANKBEBBXXX:NAME:" + a + "\\r\\n" + b + "\\r\\n" + c +
                           "\\r\\n:BRANCH:BRANCH ONE\\r\\n:CITY:BRUSSELS\\r\\n" + kEnd;
    // A missing city in the last place leaves out the line end as well, while a missing branch, as
    // in q, keeps it.
    const std::string de = ":BIC:BANKDEFFXXX:NAME:DEUTSCHE TESTBANK\\r\\n:BRANCH:HAUPTSTELLE\\r\\n:CITY:" + kEnd;
    const std::string ob = ":BIC:O'BXXXXXXXX:NAME:O'BRIEN BANK\\r\\n:BRANCH:\\r\\n:CITY:DUBLIN\\r\\n" + kEnd;
    // The rows were added in another order, so this also checks that the list is sorted by
    // address.
    EXPECT_EQ(all["out"], ":REQTYP:LIST:CODE::RC:00" + q + be + de + ob);
    Step none = call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:ZZZZ");
    // No match is a success with no records after the result. This differs from the currency list,
    // where an empty table hands back no answer.
    EXPECT_EQ(none.rc, 0);
    EXPECT_EQ(none["out"], ":REQTYP:LIST:CODE:ZZZZ:RC:00");
    Step cut = call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:BANKBEBBXXXABC");
    // Only the search uses the cut code; the answer repeats all 14 characters of the request.
    EXPECT_EQ(cut["out"], ":REQTYP:LIST:CODE:BANKBEBBXXXABC:RC:00" + be) << "the code is cut to 11";
    // Values from the client are bound and stand for themselves.
    EXPECT_EQ(call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:AB%' --")["out"], ":REQTYP:LIST:CODE:AB%' --:RC:00" + q);
    EXPECT_EQ(call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:O'B")["out"], ":REQTYP:LIST:CODE:O'B:RC:00" + ob);
    // As a pattern, the underscore would match the B of the two BANK rows. Nothing is found, so it
    // is compared as a plain character.
    EXPECT_EQ(call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:_ANK")["out"], ":REQTYP:LIST:CODE:_ANK:RC:00");
    EXPECT_EQ(call(d, "AccessBicCodes", ":REQTYP:LIST")["rc"], "11");
}

// The exit counts the rows first and fetches them afterwards. The test stops the server between
// the two steps and makes the table grow, to show that the count limits the fetch.
TEST_F(McaUserExit, RowsAddedAfterTheCountStayOut) {
    Driver& d = exits();
    sql("DELETE FROM QRXCORRR;");
    correspondent({"HOLDBEBBXXX", std::nullopt, "FIRST", "B", "C"});
    ASSERT_EQ(d.rc("hold"), 0);
    // Sent without waiting for the answer, since the call stays held until "go" and a step() would
    // wait for it here.
    d.child().send("exit clntxit AccessBicCodes \":REQTYP:LIST:CODE:HOLD\"");
    // The rows may be added only once the count is done, and this line reports that point.
    ASSERT_TRUE(d.child().waitForOutput("\nHELD AccessBicCodes", 30s));
    // Between the count and the cursor another connection adds rows.
    for (const char* sadd : {"HOLDBEBAXXX", "HOLDBEBCXXX", "HOLDBEBDXXX"})
        correspondent({sadd, std::nullopt, std::string(105, 'N'), std::string(70, 'B'), std::string(35, 'C')});
    Step s = d.step("go");
    EXPECT_EQ(s.rc, 0) << s.line;
    // The answer holds HOLDBEBAXXX, which was added after the count, because it sorts before
    // HOLDBEBBXXX. So the count fixes how many rows are fetched, not which ones. The new row is
    // also longer than the counted one: three lines of name, two of branch and one of city, all 35
    // wide.
    EXPECT_EQ(s["out"], ":REQTYP:LIST:CODE:HOLD:RC:00:BIC:HOLDBEBAXXX:NAME:" + std::string(35, 'N') + "\\r\\n" +
                            std::string(35, 'N') + "\\r\\n" + std::string(35, 'N') + "\\r\\n:BRANCH:" +
                            std::string(35, 'B') + "\\r\\n" + std::string(35, 'B') + "\\r\\n:CITY:" +
                            std::string(35, 'C') + "\\r\\n" + kEnd)
        << "one row was counted, so one row is fetched";
}

// Expands one code into a full record, with the name in two forms: a short one of at most four
// lines without the filling blanks, and the telex address with the blanks kept.
TEST_F(McaUserExit, Expansion) {
    Driver& d = exits();
    sql("DELETE FROM QRXCORRR;");
    // The blanks fill each part to 35 characters (15 + 20 and 16 + 19; below, 10 + 25), so the
    // parts start where the exit cuts its lines.
    const std::string n1 = "FIRST NAME LINE" + std::string(20, ' '), n2 = "SECOND NAME LINE" + std::string(19, ' ');
    const std::string n3 = "THIRD NAME LINE", br = "BRANCH ONE" + std::string(25, ' ') + "BRANCH TWO";
    // The test key "N12" comes back in two parts, TXTK:N and TXLIN:12. A plain "Y" or no value at
    // all gives TXTK:Y and an empty TXLIN.
    correspondent({"BANKBEBBXXX", "NICK", n1 + n2 + n3, br, "BRUSSELS", "12345", "ANSWER", "N12"});
    correspondent({"BANKDEFFXXX", std::nullopt, n1 + n2 + n3, br, std::nullopt, std::nullopt, std::nullopt, "Y"});
    correspondent({"BANKNOFIXXX", std::nullopt, std::nullopt, std::nullopt, "OSLO", std::nullopt, std::nullopt,
                   std::nullopt});
    // With a city the short name has two name lines, then the city and the first branch line. In
    // the row without a city, below, the third name line takes the free place.
    const std::string be = "\\r\\n:NAME:FIRST NAME LINE\\r\\nSECOND NAME LINE\\r\\nBRUSSELS\\r\\nBRANCH ONE"
                           "\\r\\n:TXADDRESS:" + n1 + "\\r\\n" + n2 + "\\r\\n" + n3 + "\\r\\nBRUSSELS"
                           "\\r\\n:TXNUMBER1:12345\\r\\n:TXNUMBER2:\\r\\n:TXAB1:ANSWER\\r\\n:TXAB2:\\r\\n:TXLIN:12"
                           "\\r\\n:TXTK:N\\r\\n:BRINFO:" + br + "\\r\\n" + kEnd;
    // The first four codes find the same row. BANKBEBB is completed with XXX; in the 12 characters
    // of BANKBEBBAXXX the ninth is left out for the search but kept in the answer; NICK is a
    // nickname, and its answer gives the real address.
    const struct {
        const char* code;
        std::string answer;
    } found[] = {
        {"BANKBEBB", ":BIC:BANKBEBBXXX" + be},
        {"BANKBEBBXXX", ":BIC:BANKBEBBXXX" + be},
        {"BANKBEBBAXXX", ":BIC:BANKBEBBAXXX" + be},
        {"NICK", ":BIC:BANKBEBBXXX" + be},
        {"BANKDEFFXXX", ":BIC:BANKDEFFXXX\\r\\n:NAME:FIRST NAME LINE\\r\\nSECOND NAME LINE\\r\\nTHIRD NAME LINE\\r\\n"
                        "BRANCH ONE\\r\\n:TXADDRESS:" + n1 + "\\r\\n" + n2 + "\\r\\n" + n3 +
                        "\\r\\n:TXNUMBER1:\\r\\n:TXNUMBER2:\\r\\n:TXAB1:\\r\\n:TXAB2:\\r\\n:TXLIN:\\r\\n:TXTK:Y"
                        "\\r\\n:BRINFO:" + br + "\\r\\n" + kEnd},
        {"BANKNOFIXXX", ":BIC:BANKNOFIXXX\\r\\n:NAME:\\r\\n:TXADDRESS:\\r\\n:TXNUMBER1:\\r\\n:TXNUMBER2:\\r\\n:TXAB1:"
                        "\\r\\n:TXAB2:\\r\\n:TXLIN:\\r\\n:TXTK:Y\\r\\n:BRINFO:\\r\\n" + kEnd},
    };
    for (const auto& f : found) {
        Step s = call(d, "ExpandBicCodes", std::string(":REQTYP:GET:CODE:") + f.code);
        EXPECT_EQ(s.rc, 0) << s.line;
        EXPECT_EQ(s["out"], std::string(":REQTYP:GET:CODE:") + f.code + ":RC:00" + f.answer) << f.code;
    }
    const std::string empty = ":RC:04:BIC:\\r\\n:NAME:\\r\\n:TXADDRESS:\\r\\n:TXNUMBER1:\\r\\n:TXNUMBER2:\\r\\n:TXAB1:"
                              "\\r\\n:TXAB2:\\r\\n:TXLIN:\\r\\n:TXTK:Y\\r\\n:BRINFO:\\r\\n" + kEnd;
    // Codes of 9, 10 and 13 characters, well-formed codes without a row, an empty one and two with
    // special characters all get the same answer. Not found is told by RC:04 inside the answer,
    // while the call itself returns 0.
    for (const char* code : {"", "BANKBEBBA", "BANKBEBBAX", "NOSUCH", "ZZZZZZZZ", "ZZZZZZZZXXX", "BANKBEBBXXXXY",
                             "O'B", "AB%' --"}) {
        Step s = call(d, "ExpandBicCodes", std::string(":REQTYP:GET:CODE:") + code);
        EXPECT_EQ(s.rc, 0) << code << ": " << s.line;
        EXPECT_EQ(s["out"], std::string(":REQTYP:GET:CODE:") + code + empty) << code;
    }
    // BANKBEBBA was asked for before BANKBEBBAX, so once the later message is there the next check
    // needs no wait.
    EXPECT_TRUE(zibol::test::waitUntil([] { return apiTrace().find("Invalid BIC <BANKBEBBAX>") != std::string::npos; }, 10s));
    EXPECT_NE(apiTrace().find("Invalid BIC <BANKBEBBA>"), std::string::npos);
    EXPECT_EQ(apiTrace().find("Invalid BIC <>"), std::string::npos) << "an empty code logs nothing";
    EXPECT_EQ(call(d, "ExpandBicCodes", ":REQTYP:GET:")["rc"], "11");
}

TEST_F(McaUserExit, AFailedReadByAddressHandsBackNoAnswer) {
    Driver& d = exits();
    sql("ALTER TABLE QRXCORRR RENAME TO QRXCORRX;");
    Step s = call(d, "ExpandBicCodes", ":REQTYP:GET:CODE:BANKBEBBXXX");
    // The name is put back before the checks, so the later tests find the table whatever these
    // checks say.
    sql("ALTER TABLE QRXCORRX RENAME TO QRXCORRR;");
    // A read that failed must not look like a code that was not found, which would give 0 and an
    // answer with RC:04.
    EXPECT_EQ(s.rc, 9999) << s.line;
    EXPECT_EQ(s["out"], "(null)") << "no answer that claims success";
    Step list = call(d, "AccessBicCodes", ":REQTYP:LIST:CODE:");
    EXPECT_EQ(list.rc, 0) << "the exits go on: " << list.line;
}

// Each stored record stands for one state of a key, and the exit must report that state by its own
// code for a pair of terminals.
TEST_F(McaUserExit, KeyCheck) {
    Driver& d = exits();
    // Writes one key record for a pair. The changes are plain function pointers, which is why the
    // lambdas passed in have no captures; nullptr leaves the record as it was prepared.
    auto store = [](const char* own, const char* cor, void (*change)(auth_sxxx*)) {
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        std::memcpy(r.exclusion_val, "\x02", 2);
        std::memset(r.end_date_val, 0, sizeof r.end_date_val);
        // Comes after the common values, so a change can override them, as the last record does
        // with exclusion_val.
        if (change) change(&r);
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1), 0);
        dbm_close(1);
    };
    store("OWNBEBB0", "CORDEFF0", nullptr);
    store("OWNBEBB0", "CORSUSP0", [](auth_sxxx* r) { std::memcpy(r->susp_approved, "S", 2); });
    store("OWNBEBB0", "COREXCL0", [](auth_sxxx* r) { std::memcpy(r->exclusion_val, "\x01", 2); });
    auto setChecking = [&d](int on) { ASSERT_EQ(d.rc("keycheck " + std::to_string(on)), 0); };
    // The records are kept under 8 characters, so both OWNBEBB0XXX and the 12-character
    // OWNBEBB0AXXX lead to OWNBEBB0. The codes are 00 for the unchanged record, 04 for a pair
    // without one, 05 for the changed susp_approved and 06 for the changed exclusion_val.
    const char* const pairs[][3] = {{"OWNBEBB0XXX", "CORDEFF0XXX", "00"},
                                    {"OWNBEBB0XXX", "NOSUCH00XXX", "04"},
                                    {"OWNBEBB0XXX", "CORSUSP0XXX", "05"},
                                    {"OWNBEBB0AXXX", "COREXCL0BXXX", "06"}};
    setChecking(1);
    for (const auto& p : pairs) {
        const std::string request = std::string(":REQTYP:CHECK:HOMELT:") + p[0] + ":CORRLT:" + p[1];
        Step s = call(d, "CheckAuthenticationInfo", request);
        EXPECT_EQ(s.rc, 0) << s.line;
        EXPECT_EQ(s["out"], request + ":RC:" + p[2]);
    }
    setChecking(0);
    // With checking off every pair gives 08, even the one that has no record, so the state of the
    // key no longer shows.
    for (const auto& p : pairs) {
        const std::string request = std::string(":REQTYP:CHECK:HOMELT:") + p[0] + ":CORRLT:" + p[1];
        EXPECT_EQ(call(d, "CheckAuthenticationInfo", request)["out"], request + ":RC:08");
    }
    // Switched on again before the bad requests, which also leaves the shared server with checking
    // on for later tests.
    setChecking(1);
    // The two tags in the wrong order, a missing :CORRLT: and another request type. The first
    // names a valid pair, so 11 is about the form alone.
    for (const char* bad : {":REQTYP:CHECK:CORRLT:CORDEFF0XXX:HOMELT:OWNBEBB0XXX", ":REQTYP:CHECK:HOMELT:X",
                            ":REQTYP:LIST"}) {
        Step s = call(d, "CheckAuthenticationInfo", bad);
        EXPECT_EQ(s.rc, 11) << bad;
        EXPECT_EQ(s["out"], "(null)");
    }
}

TEST_F(McaUserExit, ANullRequestIsOfNoExitsForm) {
    Driver& d = exits();
    for (const char* exit : {"AccessCurrencyCodes", "AccessBicCodes", "ExpandBicCodes", "CheckAuthenticationInfo"}) {
        // Written without quotes, "(null)" stands for a null pointer and not for those six
        // characters. All four exits must answer 11, as for any malformed request, and the shared
        // server must live on for the next exit in the loop.
        Step s = d.step(std::string("exit clntxit ") + exit + " (null)");
        EXPECT_EQ(s.rc, 11) << exit << ": " << s.line;
        EXPECT_EQ(s["out"], "(null)");
    }
}

}  // namespace
