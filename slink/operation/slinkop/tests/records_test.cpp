// What slinkop builds without a display or an instance: INIT from the control
// table records, the network data check, the operator commands' data, the
// list lines and the menu logic, the key transform, the paper table and the
// wait for the INIT answer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "comports/comports.h"
#include "slinkgpa/gpacmd.h"
#include "slinkop.h"
#include "smiset.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"

namespace {

// A valid network data record.
slinkdata_s network() {
    // The zeroed record keeps the unused tail of each text field zero, so a field filled with
    // strcpy stays terminated when a test shortens or empties it.
    slinkdata_s s{};
    // Under line type 3 an empty remote DTE is refused. The case that needs a local phone number
    // switches to line type 1 first.
    s.line_type = 3;
    std::strcpy(s.phone, "0123456789");
    std::strcpy(s.acktime, "0060");
    std::strcpy(s.asstime, "0120");
    s.pdu_size = 1024;
    s.dial_type = 3;
    std::strcpy(s.dirname, "LINK1");
    std::strcpy(s.localadr, "4711");
    std::strcpy(s.destinat, "ABCDEFGH");
    std::strcpy(s.connid, "12");
    std::strcpy(s.localdte, "123456789012");
    std::strcpy(s.remotedte, "210987654321");
    // These three values sit on the edge of what check_network_data accepts: 41 retries, a delay
    // of 19 or a maxdelay of 61 is refused. Changing one of them by a single step can make the
    // base record invalid and fail the tests that build on it.
    s.retries = 40;
    s.delay = 20;
    s.maxdelay = 60;
    return s;
}

// The queue lists of the test's terminals by their names.
std::map<std::string, bstr_tidq> lists;

// Stands in for the queue lookup that build_init is given. The name is cut at 13 bytes because the
// terminal field may lack a terminator. An unknown terminal gives 8 and leaves the list untouched,
// which build_init reports as INIT_QUEUE_LIST.
int fakeQueues(const char* tid, bstr_tidq* list) {
    auto it = lists.find(std::string(tid, strnlen(tid, 13)));
    if (it == lists.end()) return 8;
    *list = it->second;
    return 0;
}

// Slots that are not named hold "--None--", the mark of an unused queue, so a test lists just the
// slots it needs.
bstr_tidq queueList(const std::map<int, std::string>& named) {
    bstr_tidq q{};
    for (auto& name : q.queue) std::strcpy(name, "--None--");
    for (const auto& [at, name] : named) {
        // Clears the whole name first. Without this "LTSND" would leave the last two dashes of
        // "--None--" behind its terminator, and the comparisons of all eight bytes would fail.
        std::memset(q.queue[at], 0, 9);
        std::strcpy(q.queue[at], name.c_str());
    }
    return q;
}

// Fills the first slots with masters named TESTLT00AXXX, TESTLT01AXXX and so on, and refills the
// shared lists to match. Each call discards the lists of the call before, so a test changes lists
// after calling this, not before.
mvadata_s terminals(int masters) {
    mvadata_s m{};
    lists.clear();
    for (int i = 0; i < masters; ++i) {
        char name[14];
        std::snprintf(name, sizeof name, "TESTLT%02dAXXX", i);
        std::memcpy(m.tid[i], name, 12);
        m.flag[i] = 1;
        // Slots 0 and 1 become the send queues of the FIN entry and slot 4 its receive queue; slot
        // 6 is the first send queue of the LT entry and slot 10 its receive queue. Slot 1 also
        // ends up in the empty_queue of the FIN entry.
        lists[name] = queueList({{0, "FINSND"}, {1, "FINSYS"}, {4, "FINRCV"}, {6, "LTSND"}, {10, "LTRCV"}});
    }
    return m;
}

// Points into the command buffer itself and copies nothing, so the next build_init changes what an
// earlier pointer shows. Valid indexes are 0 to 31.
const ltinit_s* entry(int i) {
    return reinterpret_cast<const ltinit_s*>(cmd_data() + GPA_OFF_INIT_ENTRIES + i * sizeof(ltinit_s));
}

int32_t i32(int offset) {
    int32_t v = 0;
    std::memcpy(&v, cmd_data() + offset, 4);
    return v;
}
// Copied rather than read through a pointer because some two-byte fields begin at odd offsets,
// such as 25, 75 and 2601.
int16_t i16(int offset) {
    int16_t v = 0;
    std::memcpy(&v, cmd_data() + offset, 2);
    return v;
}
// Takes exactly n bytes, zeros included, so that a test can tell zero padding from blanks.
std::string bytes(int offset, int n) { return std::string(cmd_data() + offset, static_cast<size_t>(n)); }

// Offsets count from the start of the command data, whose first four bytes are the command code, 1
// for INIT. The positions are written as plain numbers on purpose of the check: a field that moves
// in the record makes the test fail.
TEST(SloInit, LinkParametersComeFromTheNetworkData) {
    const slinkdata_s s = network();
    const mvadata_s m = terminals(1);
    std::string text;
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK) << text;
    EXPECT_EQ(slo_cmd.max_data_len, 2712);
    // The last field checked begins at 2704 and takes four bytes, which gives 2708; max_data_len
    // is four more.
    EXPECT_EQ(slo_cmd.data_len, 2708);
    EXPECT_EQ(i32(0), 1);
    // The timeouts are digits in the network data and binary numbers in INIT: "0060" becomes 60
    // and "0120" becomes 120.
    EXPECT_EQ(i16(8), 60);
    EXPECT_EQ(i16(10), 120);
    EXPECT_EQ(i32(12), 1024);
    EXPECT_EQ(i32(16), 1024);
    EXPECT_EQ(i32(28), 3);
    EXPECT_EQ(bytes(45, 10), "0123456789");
    EXPECT_EQ(bytes(75, 30), std::string(30, ' '));
    EXPECT_EQ(i16(2601), 3);
    EXPECT_EQ(bytes(2607, 6), std::string("LINK1\0", 6));
    EXPECT_EQ(bytes(2632, 8), "ABCDEFGH");
    EXPECT_EQ(bytes(2641, 2), "12");
    EXPECT_EQ(bytes(2660, 12), "210987654321");
    EXPECT_EQ(i32(2696), 40);
    EXPECT_EQ(i32(2700), 20);
    EXPECT_EQ(i32(2704), 60);
}

TEST(SloInit, SixteenMastersFillAllEntriesFifteenLeaveAnEndEntry) {
    const slinkdata_s s = network();
    std::string text;
    mvadata_s m = terminals(16);
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK) << text;
    // Each master yields two entries, its LT at the even index and its FIN application behind it,
    // so sixteen masters use up all 32 and no end entry follows.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(entry(i)->type, i % 2 == 0 ? LTINIT_LT : LTINIT_FIN) << i;
    EXPECT_EQ(i16(2601), 3);  // the entries end where the dial type begins
    m = terminals(15);
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK) << text;
    EXPECT_EQ(entry(29)->type, LTINIT_FIN);
    EXPECT_EQ(entry(30)->type, LTINIT_END);
    // The buffer still held sixteen masters from the build before, with a FIN entry at 31. A zero
    // type and name here show that build_init clears old entries instead of just writing the end
    // mark at 30.
    EXPECT_EQ(entry(31)->type, 0);
    EXPECT_EQ(std::string(entry(31)->lt_name, 9), std::string(9, '\0'));
}

TEST(SloInit, EntriesCarryTheQueuesOfTheirTerminal) {
    const slinkdata_s s = network();
    mvadata_s m = terminals(1);
    std::string text;
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK);
    const ltinit_s* lt = entry(0);
    // Entries carry the first nine of the terminal's twelve characters: TESTLT00AXXX becomes
    // TESTLT00A.
    EXPECT_EQ(std::string(lt->lt_name, 9), "TESTLT00A");
    EXPECT_EQ(std::string(lt->ap_field, 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(lt->snd_queue[0], 8), std::string("LTSND\0\0\0", 8));
    // Unused send queues ("--None--") stay zero; the spare and receive fields are copied.
    EXPECT_EQ(std::string(lt->snd_queue[1], 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(lt->empty_queue, 8), "--None--");
    EXPECT_EQ(std::string(lt->rcv_queue, 8), std::string("LTRCV\0\0\0", 8));
    const ltinit_s* ap = entry(1);
    // The application field is padded with blanks in the FIN entry, while the LT entry leaves the
    // same field zero.
    EXPECT_EQ(std::string(ap->ap_field, 8), "F       ");
    EXPECT_EQ(std::string(ap->owner_name, 9), "TESTLT00A");
    EXPECT_EQ(std::string(ap->snd_queue[0], 8), std::string("FINSND\0\0", 8));
    EXPECT_EQ(std::string(ap->snd_queue[1], 8), std::string("FINSYS\0\0", 8));
    EXPECT_EQ(std::string(ap->empty_queue, 8), std::string("FINSYS\0\0", 8));
    EXPECT_EQ(std::string(ap->rcv_queue, 8), std::string("FINRCV\0\0", 8));
    EXPECT_EQ(entry(2)->type, LTINIT_END);
}

// A synonym takes one entry, without queues, and the masters around it two each: 0 and 1 for the
// first master, 2 for the synonym, 3 and 4 for the second master, 5 for the end. The lists hold
// nothing for TESTSYNAAXXX, and the build succeeds all the same.
TEST(SloInit, ASynonymIsOwnedByTheMasterBeforeIt) {
    const slinkdata_s s = network();
    mvadata_s m = terminals(2);
    // Terminal 1 becomes a synonym of terminal 0; terminal 2 is the second master.
    std::memcpy(m.tid[2], m.tid[1], 13);
    // A flag of 1 marks a master and 0 a synonym. Slot 1 has to be copied to slot 2 before the
    // synonym's name overwrites it.
    m.flag[2] = 1;
    std::memcpy(m.tid[1], "TESTSYNAAXXX", 12);
    m.flag[1] = 0;
    std::string text;
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK);
    EXPECT_EQ(entry(2)->type, LTINIT_ALIAS);
    EXPECT_EQ(std::string(entry(2)->lt_name, 9), "TESTSYNAA");
    EXPECT_EQ(std::string(entry(2)->owner_name, 9), "TESTLT00A");
    EXPECT_EQ(std::string(entry(2)->rcv_queue, 8), std::string(8, '\0'));
    EXPECT_EQ(entry(3)->type, LTINIT_LT);
    EXPECT_EQ(std::string(entry(3)->lt_name, 9), "TESTLT01A");
    EXPECT_EQ(entry(5)->type, LTINIT_END);
}

TEST(SloInit, StopsAtTheFirstEmptyTerminalAfterTheFirst) {
    const slinkdata_s s = network();
    mvadata_s m = terminals(3);
    // The third terminal is still filled in, but the gap at slot 1 ends the list before it:
    // entries 0 and 1 belong to the first terminal and entry 2 is already the end.
    std::memset(m.tid[1], 0, 13);
    std::string text;
    ASSERT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_OK);
    EXPECT_EQ(entry(2)->type, LTINIT_END);
}

TEST(SloInit, TheSampleLtAndMissingQueuesStopIt) {
    const slinkdata_s s = network();
    std::string text;
    mvadata_s m = terminals(1);
    // No queue list exists under this name, so INIT_SAMPLE_LT instead of INIT_QUEUE_LIST shows
    // that the sample name is refused ahead of a failed lookup.
    std::memcpy(m.tid[0], "JUXZIBOLXXXX", 12);
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_SAMPLE_LT);
    EXPECT_EQ(text, "JUXZIBOLX");

    m = terminals(1);
    // With send and receive queues both missing, the receive queue is the one reported.
    lists["TESTLT00AXXX"] = queueList({});
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_NO_RECEIVE);
    EXPECT_EQ(text, "No receive queue specified for RERID Avod (LT: TESTLT00A)");
    // The receive queue of the LT is now present, so its missing send queue is found. The FIN
    // queues are missing too, but the LT entry is reported first.
    lists["TESTLT00AXXX"] = queueList({{10, "LTRCV"}});
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_NO_SEND);
    EXPECT_EQ(text, "No send queue specified for RERID Avod (LT: TESTLT00A)");
    lists.clear();
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_QUEUE_LIST);
}

TEST(SloNetworkData, TheFirstFaultyFieldIsNamed) {
    // An empty field name marks a valid record. Each change is a lambda without captures, which is
    // what lets it be stored as a plain function pointer.
    struct Case {
        const char* why;
        void (*change)(slinkdata_s&);
        const char* field;
    };
    const Case cases[] = {
        {"valid", [](slinkdata_s&) {}, ""},
        {"7-character destination", [](slinkdata_s& s) { std::strcpy(s.destinat, "ABCDEFG"); },
         "Symbolic address (destination)"},
        {"1-character connection id", [](slinkdata_s& s) { std::strcpy(s.connid, "1"); },
         "Symbolic address (connection ID)"},
        {"shared PSTN without local number",
         [](slinkdata_s& s) {
             s.line_type = 1;
             s.localadr[0] = 0;
         },
         "Local phone number"},
        {"PSPDN without remote DTE", [](slinkdata_s& s) { s.remotedte[0] = 0; }, "Remote DTE"},
        {"no link name", [](slinkdata_s& s) { s.dirname[0] = 0; }, "Link name"},
        {"acknowledge timeout 0", [](slinkdata_s& s) { std::strcpy(s.acktime, "0000"); }, "Acknowledge timeout"},
        {"no association timeout", [](slinkdata_s& s) { s.asstime[0] = 0; }, "Association timeout"},
        {"retries 41", [](slinkdata_s& s) { s.retries = 41; }, "Resynchronization data"},
        {"delay 19", [](slinkdata_s& s) { s.delay = 19; }, "Resynchronization data"},
        {"delay 301", [](slinkdata_s& s) { s.delay = 301; }, "Resynchronization data"},
        {"delay 300", [](slinkdata_s& s) { s.delay = 300; }, ""},
        {"recovery 61 minutes", [](slinkdata_s& s) { s.maxdelay = 61; }, "Resynchronization data"},
    };
    // Every case starts from a fresh valid record, so its one change is the sole reason for the
    // field named.
    for (const Case& c : cases) {
        slinkdata_s s = network();
        c.change(s);
        // The text starts as "x" so that the valid cases prove it is emptied and not merely left
        // alone.
        char text[64] = "x";
        // Here 1 means valid and 0 faulty, the reverse of the calls in these tests that return 0
        // for success.
        EXPECT_EQ(check_network_data(&s, text), c.field[0] == 0 ? 1 : 0) << c.why;
        EXPECT_STREQ(text, c.field) << c.why;
    }
    // INIT is not built on faulty network data.
    slinkdata_s s = network();
    // build_init makes the same check and hands the name of the faulty field on as its text.
    s.delay = 301;
    mvadata_s m = terminals(1);
    std::string text;
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_NETWORK);
    EXPECT_EQ(text, "Resynchronization data");
}

// The three state bytes and the two six-character subsets are copied without terminators, since
// they are read by length. The three numbers at the end differ, so a mix-up among them in a
// command would show.
slo_lt_s testLt() {
    slo_lt_s lt{};
    std::strcpy(lt.name, "BANKDEFFA");
    std::memcpy(lt.select_state, "YNY", 3);
    std::memset(lt.delivery, 0, sizeof lt.delivery);
    std::memcpy(lt.delivery, "SUB001SUB002", 12);
    lt.whitelist = 3;
    lt.kernel = 2;
    lt.icc_set = 123;
    return lt;
}

TEST(SloCommands, LoginCarriesSequenceKeyAndCardNumbers) {
    // Fills the buffer with a byte that is not zero, so that a zero found later was written by the
    // LOGIN calls and a remaining 0x55 marks a byte they did not touch.
    std::memset(cmd_data(), 0x55, 400);
    const slo_lt_s lt = testLt();
    // The command is built in three steps on the shared buffer: prepare, put the key, finish. The
    // trace text is asked for after the last of them.
    prepare_login(&lt, "0042");
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0xA0 + i);
    put_session_key(DLG_LOGIN, key);
    finish_login();
    EXPECT_EQ(i32(0), 6);
    EXPECT_EQ(bytes(4, 9), "BANKDEFFA");
    EXPECT_EQ(bytes(13, 4), "0042");
    EXPECT_EQ(bytes(17, 8), std::string(8, '\0'));
    // LOGIN holds this 10 in two bytes, whereas SELECT holds its own in four at offset 28.
    EXPECT_EQ(i16(25), 10);
    // The session key is stored twice, back to back: as 32 upper-case hex digits from 27 to 58,
    // then as the 16 raw bytes from 59 to 74.
    EXPECT_EQ(bytes(27, 32), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_EQ(bytes(59, 16), std::string(reinterpret_cast<char*>(key), 16));
    EXPECT_EQ(i16(75), 3);
    EXPECT_EQ(i16(77), 2);
    EXPECT_EQ(i16(79), 123);
    EXPECT_EQ(bytes(81, 1), std::string(1, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(cmd_data()[82]), 0x55);  // beyond the LOGIN bytes
    EXPECT_EQ(login_trace_text(),
              "LOGIN initiated\n(LT:BANKDEFFA, LSN:0042, rand:    , resp:    , whl:3, kernel:2, icc-set:123)");
}

TEST(SloCommands, SelectCarriesFinWindowStateAndSubsets) {
    const slo_lt_s lt = testLt();
    prepare_select(&lt, "0007");
    put_paper_keys(DLG_SELECT, "0007", "1234", "0567");
    finish_select();
    EXPECT_EQ(i32(0), 8);
    EXPECT_EQ(bytes(4, 9), "BANKDEFFA");
    EXPECT_EQ(bytes(13, 3), "FIN");
    EXPECT_EQ(bytes(16, 4), "0007");
    // The two paper keys stand side by side with no separator, "1234" and then "0567", directly
    // behind the sequence number at 16.
    EXPECT_EQ(bytes(20, 8), "12340567");
    EXPECT_EQ(i32(28), 10);
    EXPECT_EQ(bytes(32, 3), "YNY");
    EXPECT_EQ(bytes(35, 12), "SUB001SUB002");
    EXPECT_EQ(i16(264), 3);
    EXPECT_EQ(i16(266), 2);
    EXPECT_EQ(i16(268), 123);
    // The trace shows that keys were given, never the keys.
    const std::string trace = select_trace_text();
    // Stars appear when paper keys were put; in the LOGIN trace, where a session key was used
    // instead, the same places are blank.
    EXPECT_NE(trace.find("rand:****, resp:****"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("1234"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SSN:0007"), std::string::npos);
    EXPECT_NE(trace.find("delivery:SUB001SUB002,"), std::string::npos) << trace;
}

// The commands share one buffer and are built one after another here, so the zeros expected below
// also show that each builder removes what its predecessor left.
TEST(SloCommands, QuitLogoutAbortTerminate) {
    build_quit("BANKDEFFA", "");
    EXPECT_EQ(i32(0), 9);
    EXPECT_EQ(bytes(13, 3), "FIN");
    EXPECT_EQ(bytes(21, 6), std::string(6, '\0'));
    build_logout("BANKDEFFA", "171200");
    EXPECT_EQ(i32(0), 7);
    EXPECT_EQ(bytes(13, 6), "171200");
    build_abort("CBT", "");
    EXPECT_EQ(i32(0), 10);
    EXPECT_EQ(bytes(4, 9), std::string("CBT\0\0\0\0\0\0", 9));
    // LOGOUT had just put "171200" at this offset. An empty application must come out as eight
    // zeros, not as the rest of that time.
    EXPECT_EQ(bytes(13, 8), std::string(8, '\0'));
    build_abort("BANKDEFFA", "FIN");
    EXPECT_EQ(bytes(13, 8), std::string("FIN\0\0\0\0\0", 8));
    build_terminate();
    EXPECT_EQ(i32(0), 5);
    EXPECT_EQ(i32(4), 0);
}

// Pads the name with blanks to nine characters. A longer name would be written past the field, as
// its full length is copied.
lttentry_s ltEntry(const char* name) {
    lttentry_s e{};
    std::memset(e.lt_name, ' ', 9);
    std::memcpy(e.lt_name, name, std::strlen(name));
    return e;
}

TEST(SloListLines, NameStatesAndSequenceNumbers) {
    lttentry_s lt = ltEntry("BANKDEFFA"), ap = ltEntry("BANKDEFFA");
    const std::string empty = format_lt_line(&lt, &ap);
    EXPECT_EQ(empty, "BANKDEFFA    logged out           ap closed            000000    000000");
    // The line is the name (9), two states of 21 each and two sequence numbers of 4 blanks and 6
    // digits each: 9 + 42 + 20 = 71. Numbers that are still zero bytes show as 000000.
    EXPECT_EQ(empty.size(), 71u);
    lt.lsst[2] = 1;
    ap.lsst[2] = 1;
    std::memcpy(ap.last_isn, "000123", 6);
    std::memcpy(ap.last_osn, "000045", 6);
    EXPECT_EQ(format_lt_line(&lt, &ap), "BANKDEFFA    logged in            ap open              000123    000045");
    // The heading's columns fall on the fields.
    const std::string heading = "LT           GPA Status           FIN Status           ISN(FIN)  OSN(FIN)";
    EXPECT_EQ(heading.find("GPA"), 13u);
    EXPECT_EQ(heading.find("FIN Status"), 34u);
    EXPECT_EQ(heading.find("ISN"), 55u);
    EXPECT_EQ(heading.find("OSN"), 65u);
}

// The rows stand in the order in which the words are tested: 0, 1, 4, 3, 5, 6 and last 2. The
// second argument of state_text picks the wording, 0 for the LT and 1 for the application.
TEST(SloListLines, TheFirstStateWordInTheTestedOrderCounts) {
    const struct {
        int word;
        const char* lt;
        const char* ap;
    } cases[] = {{0, "login pending", "select pending"},     {1, "login proceeding", "select proceeding"},
                 {4, "logout proceeding", "quit proceeding"}, {3, "logout pending", "quit pending"},
                 {5, "abort pending", "abort pending"},      {6, "abort proceeding", "abort proceeding"},
                 {2, "logged in", "ap open"}};
    for (const auto& c : cases) {
        lttentry_s e = ltEntry("X");
        e.lsst[c.word] = 1;
        e.lsst[2] = 1;  // "logged in" only wins when nothing before it is set
        EXPECT_EQ(state_text(&e, 0), padded_state(c.lt));
        EXPECT_EQ(state_text(&e, 1), padded_state(c.ap));
    }
    lttentry_s e = ltEntry("X");
    e.lsst[3] = 1;
    e.lsst[4] = 1;
    // Word 4 is tested before word 3, so "proceeding" wins over "pending" when both are set.
    EXPECT_EQ(state_text(&e, 0), padded_state("logout proceeding"));
    EXPECT_EQ(padded_state("ap open"), "    ap open          ");
}

TEST(SloListLines, ResetShowsLoggedOutAndApClosed) {
    lttentry_s lt = ltEntry("BANKDEFFA"), ap = ltEntry("BANKDEFFA");
    lt.lsst[2] = ap.lsst[2] = 1;
    std::memcpy(ap.last_isn, "000009", 6);
    // Works on the finished line, not on the table: both states are replaced and the sequence
    // numbers, here 000009, stay as they were.
    const std::string line = reset_line(format_lt_line(&lt, &ap));
    EXPECT_EQ(line, "BANKDEFFA    logged out           ap closed            000009    000000");
    EXPECT_EQ(line_lt_state(line), "logged out");
    EXPECT_EQ(line_ap_state(line), "ap closed");
}

TEST(SloMenuLogic, FollowsTheEnablingTable) {
    struct Case {
        const char *lt, *ap;
        MenuState m;  // abortLt, abortAp, login, quit, logout, select
    };
    // In these rows a pending select already counts as open, so quit is offered and select is not;
    // a pending quit turns that round. A pending logout leaves just the abort of the LT, and a
    // pending abort leaves nothing.
    const Case cases[] = {
        {"logged out", "ap closed", {false, false, true, false, false, false}},
        {"logged in", "ap closed", {true, false, false, false, true, true}},
        {"logged in", "ap open", {true, true, false, true, true, false}},
        {"logged in", "select pending", {true, true, false, true, true, false}},
        {"logged in", "quit pending", {true, true, false, false, true, true}},
        {"logout pending", "ap closed", {true, false, false, false, false, false}},
        {"abort pending", "abort pending", {false, false, false, false, false, false}},
        {"login pending", "ap closed", {true, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        const MenuState m = menu_state_for(c.lt, c.ap);
        const std::string at = std::string(c.lt) + " / " + c.ap;
        EXPECT_EQ(m.abortLt, c.m.abortLt) << at;
        EXPECT_EQ(m.abortAp, c.m.abortAp) << at;
        EXPECT_EQ(m.login, c.m.login) << at;
        EXPECT_EQ(m.quit, c.m.quit) << at;
        EXPECT_EQ(m.logout, c.m.logout) << at;
        EXPECT_EQ(m.select, c.m.select) << at;
    }
}

TEST(SloKeys, TheTransformAppliedTwiceGivesTheKeyBackAsTheMessageProcessDoes) {
    unsigned char key[16], sent[16], back[16];
    // Gives sixteen different bytes, from 3 and 20 up to 258, which the cast wraps to 2, so bytes
    // that change places would be noticed.
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 17 + 3);
    key_transform(key, sent);
    EXPECT_NE(std::memcmp(key, sent, 16), 0);
    key_transform(sent, back);
    EXPECT_EQ(std::memcmp(key, back, 16), 0);
    // The message process's own call recovers it.
    unsigned char storage[8], operand[16], recovered[16];
    // Ties the two programs together: slinkop's transform and this call must use the same operand
    // and storage key. If just one side changed, the message process would recover a wrong key.
    tpz_storage_key(storage);
    tpz_key_transform_operand(operand);
    fjkst1(operand, storage, sent, recovered);
    EXPECT_EQ(std::memcmp(key, recovered, 16), 0);
}

// The reader's key generation: a result of 1 to 4 (sending, or a warning in
// the reply) still leaves a key; 5 or more is a failure with the reader's
// reason, which the program shows as 8909.
TEST(SloKeys, AReaderResultUpToFourIsAKeyFiveOrMoreAFailureWithItsReason) {
    auto reply = [](char statusClass, char detail) {
        resp00_s r{};
        std::memcpy(r.head.ident, "KGEN20", 6);
        r.head.status_class = statusClass;
        r.head.status_detail = detail;
        return r;
    };
    const resp00_s done = reply('0', '0');
    // With a good reply, the results 1 to 4 are all turned into 0, so the caller need not tell
    // them apart.
    for (int16_t sent = 1; sent <= 4; ++sent) {
        char text[CR_ERROR_TEXT_SIZE] = "";
        EXPECT_EQ(reader_key_result(sent, &done, text), 0) << sent;
    }
    for (int16_t sent : {5, 8, 12}) {
        char text[CR_ERROR_TEXT_SIZE] = "";
        EXPECT_EQ(reader_key_result(sent, &done, text), sent) << sent;
    }
    struct Case {
        char statusClass, detail;
        int result;
    };
    // With a sending result of 0 the reply decides, and by its class alone: '0' followed by '1' is
    // still a key, while class '1', class '3' and a reply left at zero give 8.
    for (const Case& c : {Case{'0', '0', 0}, Case{'0', '1', 0}, Case{'1', '0', 8}, Case{'3', '0', 8},
                          Case{0, 0, 8}}) {
        const resp00_s r = reply(c.statusClass, c.detail);
        char text[CR_ERROR_TEXT_SIZE] = "";
        EXPECT_EQ(reader_key_result(0, &r, text), c.result) << c.statusClass << c.detail;
        if (c.result != 0) {
            EXPECT_NE(std::strlen(text), 0u) << c.statusClass << c.detail;
        }
    }
}

TEST(SloKeys, PaperTableRowsAndTheirTexts) {
    // Starting at -1 makes the range check below prove that the call really set rand.
    int rand = -1, resp = -1;
    EXPECT_EQ(paper_table_keys(0, &rand, &resp), 0);
    EXPECT_GE(rand, 0);
    EXPECT_LE(rand, 9999);
    EXPECT_EQ(paper_table_keys(599, &rand, &resp), 0);
    // Rows run from 0 to 599; one beyond either end gives 8.
    EXPECT_EQ(paper_table_keys(600, &rand, &resp), 8);
    EXPECT_EQ(paper_table_keys(-1, &rand, &resp), 8);
    EXPECT_EQ(paper_key_text(7), "0007");
    EXPECT_EQ(paper_key_text(999), "0999");
    EXPECT_EQ(paper_key_text(1000), "1000");
    EXPECT_EQ(paper_key_text(9876), "9876");
}

TEST(SloWaitForAnswer, SixtyReadsOfASecondThenFour) {
    using namespace std::chrono;
    // The clock, the pause and the read are all handed in, so the minute passes in simulated time
    // and the test does not wait.
    steady_clock::time_point now{};
    int reads = 0;
    milliseconds paused{0};
    // A read that comes back at once (the pipe's creator is gone) is waited out.
    int rc = wait_answer([&] { return ++reads, 4; },
                         [&](milliseconds ms) {
                             paused += ms;
                             now += ms;
                         },
                         [&] { return now; });
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(reads, 60);
    EXPECT_EQ(paused, seconds(60));
    // A read that waits its second itself is not waited out again.
    reads = 0;
    paused = milliseconds(0);
    // This time the read moves the clock on by its own second. Nothing is left to pause, so the
    // count stays at 60 and the sum of the pauses at zero.
    rc = wait_answer([&] { return now += seconds(1), ++reads, 4; }, [&](milliseconds ms) { paused += ms; },
                     [&] { return now; });
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(reads, 60);
    EXPECT_EQ(paused, milliseconds(0));
    reads = 0;
    // The third read succeeds and ends the wait there; no further read follows.
    EXPECT_EQ(wait_answer([&] { return ++reads == 3 ? 0 : 4; }, [&](milliseconds ms) { now += ms; },
                          [&] { return now; }),
              0);
    EXPECT_EQ(reads, 3);
}

}  // namespace

namespace {

// The sample customization of a new installation: valid network data, and the
// sample LT first, so that INIT is refused until the installation's LTs replace it.
TEST(SloSampleCustomization, HasValidNetworkDataAndTheSampleLtFirst) {
    smiset::ImageSet set = smiset::sampleSet();
    slinkdata_s s;
    mvadata_s m;
    // The sample set holds its products as raw areas, so the records are copied out bytewise:
    // product 4 has the network data and product 1 the terminals.
    std::memcpy(&s, set.products[4].area.raw, sizeof s);
    std::memcpy(&m, &set.products[1].area.swift, sizeof m);
    char field[64];
    EXPECT_EQ(check_network_data(&s, field), 1) << field;
    std::string text;
    // The refusal comes from the terminal name, since the network data has just passed the same
    // check that build_init makes first.
    EXPECT_EQ(build_init(&s, &m, fakeQueues, &text), INIT_SAMPLE_LT);
    EXPECT_EQ(text, "JUXZIBOLX");
}

}  // namespace

namespace {

TEST(SloPaperTableFile, IsTakenWholeOrNotAtAll) {
    std::string whole;
    for (int i = 0; i < 600; ++i) {
        char line[32];
        // Every row is 14 characters long with its line end, which is what the removal of the last
        // row below counts on. Row 599 reads "599 0599 9400".
        std::snprintf(line, sizeof line, "%03d %04d %04d\n", i, i, 9999 - i);
        whole += line;
    }
    int rand[PAPER_TABLE_ROWS], resp[PAPER_TABLE_ROWS];
    ASSERT_TRUE(parse_paper_table(whole, rand, resp));
    EXPECT_EQ(rand[0], 0);
    EXPECT_EQ(resp[0], 9999);
    EXPECT_EQ(rand[599], 599);
    EXPECT_FALSE(parse_paper_table(whole.substr(0, whole.size() - 14), rand, resp));  // row 599 missing
    // All 600 rows are there, yet a repeated number spoils the whole table; the later row does not
    // replace the earlier one.
    EXPECT_FALSE(parse_paper_table(whole + "007 1111 2222\n", rand, resp));             // row 7 twice
    // Row numbers end at 599, so an extra row 600 is refused rather than skipped, as is the stray
    // text in the next check.
    EXPECT_FALSE(parse_paper_table(whole + "600 1111 2222\n", rand, resp));
    EXPECT_FALSE(parse_paper_table(whole + "x\n", rand, resp));
    EXPECT_FALSE(parse_paper_table("", rand, resp));
}

}  // namespace
