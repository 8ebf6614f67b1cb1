// The bilateral keys dialog of bkemaint (105) with its manual key (108) and
// change date (109) dialogs, in a running instance (queue management with the
// ZOV send queue, a secure transmission key stored, the stand-in UFM process
// with right 1401 and the user's terminal), over key records the tests write:
// what the dialog shows, new and changed manual keys stored enciphered, moved
// dates, discontinuations, the counters, and what is kept out of memory and
// logs. One instance serves the suite.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/fields.h"
#include "keyrec_testing.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

// Ends a script: window 101 is closed and the program must then end by itself. A script without
// this tail leaves the program running after its last step.
const char kCloseAndEnd[] = "close 101\nexpect end\n";
// The two heading lines stand over the columns that keyLine builds: "from" starts at column 10,
// "to" at 19 and "Status" at 28, counted from 0. A changed column width has to be changed in both
// places.
const char kHead16[] = "          Valid    Valid";
const char kHead15[] = "Type      from     to       Status                            BK-ID";

// Gives today moved by a number of days as YYMMDD, so -1 is yesterday. Only the first six
// characters of the current date go into the addition. The clock is read at each call, so the
// tests keep the result in a variable and use the same text for the record and for the expected
// line.
std::string shortDate(int days) {
    char d[16] = {};
    get_gm_date13(d);
    char out[8] = {};
    fAddDate(std::string(d, 6).c_str(), days, out);
    return out;
}

// Builds a line of the key list exactly as dialog 105 shows it, each column padded and cut to its
// width: 7+3+6+3+6+3+31+3+17 = 79 characters. An id such as "B0", a date, a blank and an
// eight-character check value fills its 17 exactly; a manual key has only "M0" and the date, and
// blanks follow.
std::string keyLine(const char* direction, const std::string& from, const std::string& to, const char* status,
                    const std::string& id) {
    char text[120];
    std::snprintf(text, sizeof text, "%-7.7s   %-6.6s   %-6.6s   %-31.31s   %-17.17s", direction, from.c_str(),
                  to.c_str(), status, id.c_str());
    return text;
}

// The end date of a key that starts at `from` and lives for a renewal period of `months`. It comes
// from get_new_date and not from arithmetic of its own, so the tests need no rule for the ends of
// months.
std::string renewal(const std::string& from, int months) {
    char out[8] = {};
    get_new_date(from.c_str(), months, out);
    return std::string(out, 6);
}

// A relationship's pre-agreement: type, key generation ('1' exchange, '0'
// manual), renewal periods, distribution.
struct Preag {
    // With '0' a key goes both ways and shows as "Snd/Rcv"; the tests use '2' for a relationship
    // that has a send key only.
    char type = '0';
    // A character code held in a 16-bit number, since record() copies it as two bytes into the
    // record.
    int16_t generation = '1';
    // Renewal periods in months: `own` sets the end of a send key, `cor` that of a receive key.
    // Equal values keep a key used both ways on one line, different ones split it when its date is
    // changed.
    int16_t own = 6;
    int16_t cor = 6;
    // With 1 the distribution dialog 102 follows once "Save" has closed dialog 105.
    int16_t distribute = 0;
    // Decides whether record() fills the current half of the pre-agreement or the new one that
    // still waits for approval.
    bool approved = true;
};

class BkemaintKeys : public zovtest::ZovRunning<BkemaintKeys> {
public:
    static constexpr const char* kProgram = "bkemaint";

protected:
    // Runs once for the suite. startSuite reports through `failure` and `skip`, so both are looked
    // at before the database is touched; otherwise the destination row would be written without a
    // running instance.
    static void SetUpTestSuite() {
        startSuite({"bkemaint"}, {"hold=1401", "lt=BANKBEBBAXXX"}, zovtest::zovSendQueue);
        if (!failure.empty() || !skip.empty()) return;
        // The destination row of the own bank, for the MT 966 of a discontinuation.
        if (init_use_sql() != 0) return fail("init_use_sql");
        dest_tab1_s dest{};
        gen_default_dest("BANKBEBBAXXX", &dest);
        term_use_sql();
        // Settings left in the folder by an earlier run would change which information messages
        // appear, so the suite starts without the file.
        std::remove((home + "/zblux.def").c_str());
    }
    // Brings each test to the same start. A fatal failure or a skip in the base only leaves the
    // base's own SetUp, so this one has to ask for it and stop by itself.
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Emptied tables give each test exactly one relationship, which open() insists on with
        // "count 1". The parameter row is written anew as well, because
        // UnreadableParametersAndAFailedWrite spoils and then deletes it.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA", "DELETE FROM QRXUSEPARAM"}), "");
        ASSERT_EQ(init_use_sql(), 0);
        use_tab1_s tab1{};
        // Sixteen different bytes, none of them zero, from 0x21 up to 0x21 + 7 * 15 = 0x8A, so
        // that a swapped or lost byte of the key changes the result of a cipher call.
        for (int i = 0; i < 16; ++i) tab1.stk[i] = static_cast<unsigned char>(0x21 + 7 * i);
        std::memcpy(tab1.stk_kcv, "AAAAAAAA", 8);
        EXPECT_EQ(insert_tab1(&tab1), 0);
        term_use_sql();
        // Information messages off unless a test asks for them.
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{BKE:{SETTINGS:0,0,0,0}}}";
    }
    void TearDown() override { std::remove((home + "/zblux.def").c_str()); }

    // Builds a record in memory only, without any key; a test adds its slots and changes and then
    // calls store(). Everything not set here stays zero, which also ends the texts that are copied
    // without their terminator.
    static auth_sxxx record(const char* cor, const Preag& p) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKBEBB");
        std::strcpy(r.cor_dest, cor);
        std::strcpy(r.kma_usr, "BANKBEBBXXX");
        std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
        std::strcpy(r.upd_user, "OTHER");
        // The pre-agreement is one block of bytes: the type at 0, the own period at 1 and 2, a
        // date at 3 to 8 and a time at 10 to 13; bytes 9 and 14 stay zero. The period lies at an
        // odd offset, so it is copied with memcpy and not assigned through a pointer.
        unsigned char* block = p.approved ? r.val_pr : r.new_pr;
        block[0] = static_cast<unsigned char>(p.type);
        std::memcpy(block + 1, &p.own, 2);
        std::memcpy(block + 3, "200101", 6);
        std::memcpy(block + 10, "1230", 4);
        std::memcpy(p.approved ? r.tech_val : r.tech_new, &p.generation, 2);
        const int16_t noExclusion = 2;
        std::memcpy(p.approved ? r.exclusion_val : r.exclusion_new, &noExclusion, 2);
        std::memcpy(p.approved ? r.distribute_val : r.distribute_new, &p.distribute, 2);
        std::memcpy(p.approved ? &r.keys_cor_valid_val : &r.keys_cor_valid_new, &p.cor, 2);
        // 2 stands for an approved pre-agreement alone and 1 for a new one alone. A test that
        // wants both sets 3 and fills new_pr itself.
        r.preag_state = p.approved ? 2 : 1;
        std::strcpy(r.start_date_val, "20240301");
        std::strcpy(r.end_date_val, "20990301");
        // Two bytes are copied for each of these flags: the letter and its terminating zero.
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        std::memcpy(r.suspended, "0", 2);
        std::memcpy(r.susp_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        return r;
    }
    // Works on a copy because dbm_add takes a pointer it may write through, so the caller's record
    // stays as built and can be compared later. The add is checked with EXPECT and not ASSERT, so
    // that dbm_close is reached after an error. A failed open leaves only this function, not the
    // test.
    static void store(const auth_sxxx& r) {
        auth_sxxx w = r;
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&w), 3), 0) << vsqlerr;
        dbm_close(1);
    }
    // Reads by the pair of destinations, with BANKBEBB as the own one. The function returns a
    // value, so ASSERT cannot be used here; after a failed read the test goes on with a record
    // that holds little more than the two names. It opens and closes its own database session.
    static auth_sxxx readRecord(const char* cor) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, "BANKBEBB");
        std::strcpy(r.cor_dest, cor);
        EXPECT_EQ(dbm_open(1, 'S', 1), 0);
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0) << cor;
        dbm_close(1);
        return r;
    }
    // Compares byte by byte from own_dest up to, but not including, row_stamp, so a stamp that
    // differs does not count as a change of the record.
    static bool sameRecord(const auth_sxxx& a, const auth_sxxx& b) {
        return std::memcmp(a.own_dest, b.own_dest, offsetof(auth_sxxx, row_stamp) - offsetof(auth_sxxx, own_dest)) == 0;
    }
    // A key slot of the exchange ('B') or a manual one ('M', its key
    // enciphered under the stored secure transmission key).
    static void slot(auth_key_slot& k, const char* id, const std::string& from, const std::string& to, int16_t state,
                     const char* kcv, const char* manualKey = nullptr) {
        // Clears the whole slot first: with an empty `kcv` nothing is copied over it, and the list
        // then shows no check value after the date.
        std::memset(&k, 0, sizeof k);
        // An exchange key keeps this filling as its value. No test deciphers it;
        // ChangeDateOfAFutureKey only checks that the bytes are still the same after "Save".
        std::memset(k.key, 0xA5, sizeof k.key);
        k.key_size = 32;
        std::memcpy(k.key_id, id, 2);
        std::memcpy(k.eff_date, from.c_str(), 6);
        std::memcpy(k.kcv, kcv, std::strlen(kcv));
        std::memcpy(k.end_date, to.c_str(), to.size());
        // With 0 the dialog judges the key by its dates: "Previous", "Current" or "Future". 1
        // shows as "Await MT961" and 4 as "Await MT967", whatever the dates.
        k.status = state;
        if (manualKey != nullptr) {
            std::string text = manualKey;
            // The length has to be taken before the text is filled up. A key of 16 digits keeps
            // key_size 16 although 32 digits, the last 16 of them "0", are turned into the 16
            // bytes and enciphered.
            k.key_size = static_cast<int16_t>(text.size());
            text.resize(32, '0');
            short written = 0;
            trans_to_cbt(text.c_str(), 32, k.key, &written);
            unsigned char stk[16];
            clearStk(stk);
            fCipherKey(1, stk, nullptr, k.key);
        }
    }
    // Fetches the parameter row at each call and deciphers the key in it, so slot() and clearKey()
    // work only while QRXUSEPARAM holds a readable row. It opens and ends its own database session
    // and must not be called inside another one.
    static void clearStk(unsigned char* stk) {
        init_use_sql();
        use_tab1_s row{};
        get_tab1_1(&row);
        term_use_sql();
        fDecipherSTK(row.stk, row.stk_kcv, stk);
    }
    // The clear key of a stored slot as hexadecimal text of its length.
    static std::string clearKey(const auth_key_slot& k) {
        // Works on a copy of the 16 bytes, so the record is not changed, and makes the same
        // fCipherKey call as slot(); the arguments of the two belong together. The result has 32
        // digits whatever key_size says: for a 16-digit key the tests cut it or expect 16 zeros at
        // the end.
        unsigned char stk[16], key[16];
        clearStk(stk);
        std::memcpy(key, k.key, 16);
        fCipherKey(1, stk, nullptr, key);
        char hex[33] = {};
        short written = 0;
        trans_to_rdr(key, 16, hex, &written);
        return std::string(hex, 32);
    }
    // Counts the rows that hold the text, not how often it occurs in them. It looks once and does
    // not wait, so it belongs after a waitUserLog for the same event.
    static size_t logged(const std::string& text) {
        size_t n = 0;
        for (const std::string& row : userLog())
            if (row.find(text) != std::string::npos) ++n;
        return n;
    }
    // Counts the messages of a type in the queue API_OUT by the start of their application header,
    // "{2:I966" for an MT 966. A test takes the number before its run and compares with it, as the
    // queue may already hold some.
    static size_t queued(const char* type) {
        size_t n = 0;
        for (const zovtest::Stored& m : zovtest::queueRows("API_OUT"))
            if (m.text.find(std::string("{2:I") + type) != std::string::npos) ++n;
        return n;
    }
    // The files below the instance's folder (but the scripts and pictures of
    // the tests) that hold one of the texts.
    static std::string filesHolding(const std::vector<std::string>& texts) {
        // Gives the paths of the files found, each followed by a blank, and an empty text when
        // there are none. The search is for the digits as text in exactly this spelling; a path
        // comes twice if its file holds two of the texts.
        std::string found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 inst->root(), std::filesystem::directory_options::skip_permission_denied)) {
            const std::string ext = e.path().extension().string();
            // Scripts and pictures hold the keys by their nature. The test for a regular file must
            // stay ahead of file_size, which fails on a directory; files above 64 MiB are passed
            // over so that the search does not load them into memory.
            if (!e.is_regular_file() || ext == ".script" || ext == ".png" || e.file_size() > (64u << 20)) continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const std::string& t : texts)
                if (content.find(t) != std::string::npos) found += e.path().string() + " ";
        }
        return found;
    }
    // Opens the dialog of the only relationship.
    static std::string open() { return "expect window 101\nexpect list 101 1 count 1\nselect 101 1 0\nmenu 101 1007\n"
                                       "expect dialog 105\n"; }
};

// Dialog 105 of a relationship of the key exchange: its destinations and
// KMAs, the headers, a key used both ways as one line and a uni-directional
// one, the record status, the state of the pre-agreement, the counters and
// the transaction references.
TEST_F(BkemaintKeys, ShowsTheRelationshipItsKeysCountersAndReferences) {
    auth_sxxx r = record("CORRSH01", {});
    const std::string y = shortDate(-1), ny = shortDate(365), t = shortDate(10);
    // The same id, dates and check value in a send and a receive slot make one "Snd/Rcv" line. The
    // second receive slot has no partner among the send keys and gets a line of its own as
    // "Receive".
    slot(r.snd_keys[0], "B0", y, ny, 0, "AAAA0001");
    slot(r.rcv_keys[0], "B0", y, ny, 0, "AAAA0001");
    slot(r.rcv_keys[1], "B2", t, ny, 1, "AAAA0002");
    // These two flags together give the status text "Record is Suspended, Delete pending".
    std::memcpy(r.susp_approved, "S", 2);
    std::memcpy(r.deleted, "D", 2);
    r.preag_state = 3;
    r.new_pr[0] = '0';
    const int16_t six = 6;
    std::memcpy(r.new_pr + 1, &six, 2);
    // Different values show a mix-up of the two counters: 5 must appear in control 22 and 7 in
    // control 26.
    r.own_counter = 5;
    r.cor_counter = 7;
    // Only these two references are set, one for each role and each direction, and the list must
    // have exactly two lines: an empty reference gets none.
    std::strcpy(r.trn_init_snd, "TRNINITSND000001");
    std::strcpy(r.trn_resp_rcv, "TRNRESPRCV000004");
    store(r);
    const std::string picture = shot("bkemaint105");
    // The local variable has the name of the member function and hides it already in its own
    // initializer, hence "this->". "OK" (control 1) is disabled while nothing is changed, and
    // "Cancel" then closes the dialog without a question.
    guitest::GuiRun run = this->run(
        "keys105", open() +
                       "expect title 105 \"Correspondent - Bilateral Keys\"\n"
                       "expect text 105 10 \"CORRSH01\"\nexpect text 105 11 \"BANKBEBB\"\n"
                       "expect text 105 12 \"CORRSH01XXX\"\nexpect text 105 13 \"BANKBEBBXXX\"\n"
                       "expect text 105 16 \"" + std::string(kHead16) + "\"\nexpect text 105 15 \"" + kHead15 + "\"\n"
                       "expect list 105 17 count 2\n"
                       "expect list 105 17 line 0 \"" + keyLine("Snd/Rcv", y, ny, "Current", "B0" + y + " AAAA0001") + "\"\n"
                       "expect list 105 17 line 1 \"" + keyLine("Receive", t, ny, "Await MT961", "B2" + t + " AAAA0002") + "\"\n"
                       "expect text 105 33 \"Record is Suspended, Delete pending\"\n"
                       "expect text 105 29 \"Pre-agreement\"\n"
                       "expect text 105 30 \"- Current approved\"\nexpect text 105 31 \"- New not approved\"\n"
                       "expect text 105 22 \"5\"\nexpect text 105 26 \"7\"\n"
                       "expect enabled 105 23\nexpect enabled 105 24\nexpect disabled 105 1\n"
                       "expect list 105 28 count 2\n"
                       "expect list 105 28 line 0 \"TRNINITSND000001 - sent by initiator\"\n"
                       "expect list 105 28 line 1 \"TRNRESPRCV000004 - received by responder\"\n"
                       "screenshot 105 \"" + picture + "\"\n"
                       "click 105 2\nexpect closed 105\n" + kCloseAndEnd);
    // The status covers each step of the script. The transcript and the output are printed with a
    // failure, as they alone tell which step it was.
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 780, 610), "");
}

// Without an approved pre-agreement the counters cannot be changed and the
// manual key is only shown, without OK.
TEST_F(BkemaintKeys, WithoutAnApprovedPreAgreementAManualKeyIsOnlyShown) {
    Preag p;
    // record() now fills new_pr instead of val_pr and sets the state to 1, so there is no current
    // pre-agreement to work under.
    p.approved = false;
    p.generation = '0';
    auth_sxxx r = record("CORRVW01", p);
    const std::string y = shortDate(-1), ny = shortDate(365);
    slot(r.snd_keys[0], "M2", y, ny, 0, "", "0123456789ABCDEF");
    store(r);
    const std::string picture = shot("bkemaint108view");
    // Button 18 is disabled until the key is selected and then reads "Details" and not "New".
    // Dialog 108 shows the deciphered value but keeps its OK disabled, and after it dialog 105
    // still has nothing to save.
    guitest::GuiRun run = this->run(
        "keysview", open() +
                        "expect list 105 17 line 0 \"" + keyLine("Send", y, ny, "Current", "M2" + y) + "\"\n"
                        "expect disabled 105 23\nexpect disabled 105 24\nexpect disabled 105 18\n"
                        "expect text 105 30 \"Pre-agreement\"\nexpect text 105 31 \"not approved\"\n"
                        "select 105 17 0\nexpect enabled 105 18\nexpect text 105 18 \"Details\"\nexpect disabled 105 19\n"
                        "click 105 18\nexpect dialog 108\nexpect title 108 \"View manual key - Send\"\n"
                        "expect disabled 108 1\nexpect text 108 22 \"0123456789ABCDEF\"\n"
                        "expect text 108 5 \"The following key value is currently assigned\"\n"
                        "screenshot 108 \"" + picture + "\"\n"
                        "click 108 2\nexpect closed 108\nexpect disabled 105 1\nclick 105 2\nexpect closed 105\n" +
                        kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 480, 170), "");
    EXPECT_NE(run.transcript.find("control 108 1 disabled"), std::string::npos);
}

// A manual relationship without keys offers "New"; dialog 108 refuses what
// the guidelines forbid and takes a 32-digit key with equal halves on "Yes";
// "Save" stores it enciphered in a send and a receive slot as one "Snd/Rcv"
// line valid for the own renewal period, names the user, writes user log 138
// once. "Cancel" after only a new key stores nothing and asks nothing.
TEST_F(BkemaintKeys, NewManualKeysAreCheckedAndStoredEnciphered) {
    Preag p;
    p.generation = '0';
    store(record("CORRMK01", p));
    const std::string now = shortDate(0), to = renewal(now, 6);
    // Both halves are the same on purpose: this leads to question 3607, which the script answers
    // first with "No" and then with "Yes".
    const std::string key = "0123456789ABCDEF0123456789ABCDEF";
    // Read back from the database and not taken from record(), so that the comparison after
    // "Cancel" is between two records in their stored form.
    const auth_sxxx before = readRecord("CORRMK01");
    // The new key reaches the list of the open dialog and enables "OK", but it lives only in the
    // dialog's memory: "Cancel" drops it, and the record must be byte for byte the one read
    // before.
    guitest::GuiRun cancelled = run(
        "keysnewcancel", open() + "expect text 105 18 \"New\"\nexpect enabled 105 18\nclick 105 18\n"
                                  "expect dialog 108\nsettext 108 22 \"FEDCBA9876543210\"\nclick 108 1\n"
                                  "expect closed 108\nexpect list 105 17 count 1\nexpect enabled 105 1\n"
                                  "click 105 2\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(cancelled.status, 0) << cancelled.transcript << cancelled.output;
    EXPECT_TRUE(sameRecord(before, readRecord("CORRMK01")));

    const std::string picture = shot("bkemaint108");
    // The typed text grows step by step: 15 digits leave OK disabled, the 16th enables it, and the
    // note 3606 refuses the value "0123456789ABCDEE"; a 17th digit disables OK again. Then the 32
    // digits are set at once, and a further digit and a text with "G" both leave them as they are.
    guitest::GuiRun r = run(
        "keysnew", open() +
                       "expect list 105 17 count 0\nclick 105 18\nexpect dialog 108\n"
                       "expect title 108 \"BK Manual entry/change - Snd/Rcv\"\nexpect disabled 108 1\n"
                       "expect text 108 5 \"Enter key value according to SWIFT guidelines\"\n"
                       // Lower case turns upper case; OK only at 16 or 32 digits.
                       "type 108 22 \"0123456789abcde\"\nexpect text 108 22 \"0123456789ABCDE\"\nexpect disabled 108 1\n"
                       "type 108 22 \"e\"\nexpect enabled 108 1\nclick 108 1\nexpect note 3606\n"
                       "expect dialog 108\ntype 108 22 \"0\"\nexpect disabled 108 1\n"
                       // A character that is no hexadecimal digit, a 33rd one: a beep and the text kept.
                       "settext 108 22 \"" + key + "\"\nexpect enabled 108 1\ntype 108 22 \"1\"\n"
                       "expect text 108 22 \"" + key + "\"\nsettext 108 22 \"0123G\"\nexpect text 108 22 \"" + key + "\"\n"
                       "screenshot 108 \"" + picture + "\"\n"
                       "click 108 1\nexpect ask 3607\nanswer \"No\"\nexpect dialog 108\n"
                       "click 108 1\nexpect ask 3607\nanswer \"Yes\"\nexpect closed 108\n"
                       "expect list 105 17 count 1\n"
                       "expect list 105 17 line 0 \"" + keyLine("Snd/Rcv", now, to, "Current", "M0" + now) + "\"\n"
                       "expect enabled 105 1\nclick 105 1\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 480, 170), "");
    EXPECT_NE(r.transcript.find("both half keys should be different"), std::string::npos) << r.transcript;
    // One beep for the 33rd digit and one for the text with "G"; there may be more.
    EXPECT_GE(zovtest::count(r.transcript, "beep"), 2u);
    auth_sxxx a = readRecord("CORRMK01");
    // One entry in dialog 108 fills the first slot of both directions. The key is compared after
    // deciphering, so the test fails too if the dialog stores the digits without enciphering them.
    for (const auth_key_slot* k : {&a.snd_keys[0], &a.rcv_keys[0]}) {
        EXPECT_EQ(k->key_size, 32);
        EXPECT_EQ(std::string(k->key_id, 2), "M0");
        EXPECT_EQ(std::string(k->eff_date, 6), now);
        EXPECT_EQ(std::string(k->end_date, 6), to);
        EXPECT_EQ(k->status, 0);
        EXPECT_EQ(clearKey(*k), key);
        EXPECT_NE(std::string(reinterpret_cast<const char*>(k->key), 16), std::string(16, '\0'));
    }
    EXPECT_EQ(a.snd_keys[1].key_size, 0);
    // The record names the user who entered the key, and upd_user no longer has the "OTHER" that
    // record() put there.
    EXPECT_STREQ(a.user_ext[0], "operator");
    EXPECT_STREQ(a.upd_user, "TPZBKE");
    // Waits for the row before counting, so that the counts are not taken too early. A new key
    // must be logged as added once and not as updated as well, although it fills two slots.
    EXPECT_TRUE(waitUserLog("User added authentication key (CORRMK01,BANKBEBB)")) << ::testing::PrintToString(userLog());
    EXPECT_EQ(logged("User added authentication key"), 1u);
    EXPECT_EQ(logged("User updated authentication key"), 0u);

    // A uni-directional manual relationship: a 16-digit send key, stored
    // with length 16 and 16 "0" appended.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    // Only the type changes; the generation is still manual from above. The tables were emptied
    // first because open() accepts just one relationship in the list.
    p.type = '2';
    store(record("CORRMK02", p));
    r = run("keysnew16", open() + "click 105 18\nexpect dialog 108\nexpect title 108 \"BK Manual entry/change - Send\"\n"
                                  "settext 108 22 \"5C09E2B7A1F3D846\"\nclick 108 1\nexpect closed 108\n"
                                  "click 105 1\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    a = readRecord("CORRMK02");
    EXPECT_EQ(a.snd_keys[0].key_size, 16);
    EXPECT_EQ(clearKey(a.snd_keys[0]), "5C09E2B7A1F3D8460000000000000000");
    EXPECT_EQ(a.rcv_keys[0].key_size, 0);
    // No key value in the transcript, a trace or the user log.
    const std::string all = cancelled.transcript + r.transcript + running->trace("Base/qrxbase.trc") +
                            running->diagnosis() + ::testing::PrintToString(userLog());
    // The first 16 digits also find half of the long key, and the lower-case text finds what was
    // typed before the field turned it into upper case.
    for (const std::string& k : {key.substr(0, 16), std::string("5C09E2B7A1F3D846"), std::string("0123456789abcde")})
        EXPECT_EQ(all.find(k), std::string::npos) << k;
    // Nor in any file of the instance but the test's own scripts and pictures.
    EXPECT_EQ(filesHolding({key, "5C09E2B7A1F3D846"}), "");
}

// Three keys used both ways: a new one drops the oldest send and receive
// key and starts when the last one ends.
TEST_F(BkemaintKeys, AFourthManualKeyDropsTheOldest) {
    Preag p;
    p.generation = '0';
    auth_sxxx r = record("CORRMK03", p);
    // Four dates in a row, each the end of one key and the start of the next: the first two keys
    // are over, the third is valid from ten days ago, and `d` is where the fourth has to begin.
    const std::string a = shortDate(-700), b = shortDate(-400), c = shortDate(-10), d = shortDate(300);
    slot(r.snd_keys[0], "M0", a, b, 0, "", "00112233445566778899AABBCCDDEEF0");
    slot(r.snd_keys[1], "M0", b, c, 0, "", "10112233445566778899AABBCCDDEEF0");
    slot(r.snd_keys[2], "M0", c, d, 0, "", "20112233445566778899AABBCCDDEEF0");
    // Copied slots are equal in both directions, so the six keys show as three lines. The key
    // values differ in their first digit, which tells later which key has moved into which slot.
    r.rcv_keys[0] = r.snd_keys[0];
    r.rcv_keys[1] = r.snd_keys[1];
    r.rcv_keys[2] = r.snd_keys[2];
    store(r);
    // The two halves differ, so no question 3607 comes and the script has no answer for one.
    const std::string key = "0123456789ABCDEFFEDCBA9876543210";
    // The list has three lines before and after: the line that starts at `a` goes and one that
    // starts at `d` comes.
    guitest::GuiRun run = this->run(
        "keysfourth", open() + "expect list 105 17 count 3\nexpect enabled 105 18\nexpect text 105 18 \"New\"\n"
                               "click 105 18\nexpect dialog 108\nsettext 108 22 \"" + key + "\"\nclick 108 1\n"
                               "expect closed 108\nexpect list 105 17 count 3\n"
                               "expect list 105 17 contains \"M0" + d + "\"\n"
                               "expect list 105 17 lacks \"M0" + a + "\"\n"
                               "click 105 1\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    const auth_sxxx s = readRecord("CORRMK03");
    // The slots move up by one: `b`, `c` and `d` where `a`, `b` and `c` were. Dates and key values
    // are both checked, since a key that moved without its dates would still leave three plausible
    // lines.
    EXPECT_EQ(std::string(s.snd_keys[0].eff_date, 6), b);
    EXPECT_EQ(std::string(s.snd_keys[1].eff_date, 6), c);
    EXPECT_EQ(std::string(s.snd_keys[2].eff_date, 6), d);
    EXPECT_EQ(std::string(s.rcv_keys[2].eff_date, 6), d);
    EXPECT_EQ(clearKey(s.snd_keys[0]), "10112233445566778899AABBCCDDEEF0");
    EXPECT_EQ(clearKey(s.snd_keys[2]), key);
    EXPECT_EQ(clearKey(s.rcv_keys[2]), key);
}

// A stored manual key shown in dialog 108 and changed: user log 140 once,
// written at "Save" only.
TEST_F(BkemaintKeys, AChangedManualKeyIsLoggedOnceAtSave) {
    Preag p;
    p.generation = '0';
    p.type = '2';
    auth_sxxx r = record("CORRMK04", p);
    const std::string y = shortDate(-1), ny = shortDate(365), t = shortDate(30);
    // Two send keys, of which only the first is changed. The second must keep its value, which
    // shows that the dialog writes back to the selected slot.
    slot(r.snd_keys[0], "M2", y, ny, 0, "", "0123456789ABCDEF");
    slot(r.snd_keys[1], "M2", t, ny, 0, "", "123456789ABCDEF0");
    store(r);
    const std::string changed = "23456789ABCDEF01";
    guitest::GuiRun run = this->run(
        "keyschange", open() + "select 105 17 0\nexpect enabled 105 18\nclick 105 18\nexpect dialog 108\n"
                               "expect title 108 \"BK Manual entry/change - Send\"\n"
                               "expect text 108 22 \"0123456789ABCDEF\"\nexpect enabled 108 1\n"
                               "settext 108 22 \"" + changed + "\"\nclick 108 1\nexpect closed 108\n"
                               "click 105 1\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    const auth_sxxx s = readRecord("CORRMK04");
    EXPECT_EQ(clearKey(s.snd_keys[0]).substr(0, 16), changed);
    EXPECT_EQ(clearKey(s.snd_keys[1]).substr(0, 16), "123456789ABCDEF0");
    // A change is logged as an update once and not as an addition too, the opposite of the new key
    // in NewManualKeysAreCheckedAndStoredEnciphered.
    EXPECT_TRUE(waitUserLog("User updated authentication key (CORRMK04,BANKBEBB)"))
        << ::testing::PrintToString(userLog());
    EXPECT_EQ(logged("User updated authentication key (CORRMK04"), 1u);
    EXPECT_EQ(logged("User added authentication key (CORRMK04"), 0u);
    // The old value was deciphered and shown in field 22 of dialog 108, yet it must not turn up in
    // the transcript or the trace.
    EXPECT_EQ((run.transcript + running->trace("Base/qrxbase.trc")).find("0123456789ABCDEF"), std::string::npos);
}

// Dialog 109 on a future key used both ways: the dates it refuses, today
// taken; the key gets a new end by each direction's renewal period (the two
// now differ: two lines), the key before it ends on the new date, "Change
// date" is disabled, and "Save" writes user log 83.
TEST_F(BkemaintKeys, ChangeDateOfAFutureKey) {
    Preag p;
    // Different from the own period of 6 months, so that the send and the receive side of the key
    // get different ends and no longer fit on one line.
    p.cor = 12;
    auth_sxxx r = record("CORRCD01", p);
    const std::string now = shortDate(0), y = shortDate(-1), ly = shortDate(-100), t = shortDate(20),
                      ny = shortDate(200);
    // The first key ends on the day `t` on which the second starts. Moving the start of the second
    // to today has to pull the end of the first along, or the two would overlap.
    slot(r.snd_keys[0], "B0", ly, t, 0, "AAAA0001");
    slot(r.rcv_keys[0], "B0", ly, t, 0, "AAAA0001");
    slot(r.snd_keys[1], "B0", t, ny, 0, "AAAA0002");
    slot(r.rcv_keys[1], "B0", t, ny, 0, "AAAA0002");
    store(r);
    // Cuts a YYMMDD date into the three fields of dialog 109: part 0 is the year with "20" in
    // front, 1 the month and 2 the day. "270315" gives "2027", "03" and "15".
    auto field = [](const std::string& date, int part) {
        return part == 0 ? "20" + date.substr(0, 2) : date.substr(2 * part, 2);
    };
    auto setDate = [&](const std::string& year, const std::string& month, const std::string& day) {
        return "settext 109 5 \"" + year + "\"\nsettext 109 6 \"" + month + "\"\nsettext 109 7 \"" + day + "\"\n";
    };
    const std::string picture = shot("bkemaint109");
    // A third digit and a letter in the month leave the field as it was. Yesterday is refused with
    // 3620, month 13 and 29 February 2027, no leap year, with 3608, and a month of 0 disables OK.
    // Today is accepted, and the two lines become three: the shortened old key, the send key and
    // the receive key.
    guitest::GuiRun run = this->run(
        "keysdate", open() +
                        "expect list 105 17 count 2\n"
                        "expect list 105 17 line 1 \"" + keyLine("Snd/Rcv", t, ny, "Future", "B0" + t + " AAAA0002") + "\"\n"
                        "select 105 17 1\nexpect enabled 105 20\nclick 105 20\nexpect dialog 109\n"
                        "expect title 109 \"Change date - Snd/Rcv\"\n"
                        "expect text 109 5 \"" + field(t, 0) + "\"\nexpect text 109 6 \"" + field(t, 1) + "\"\n"
                        "expect text 109 7 \"" + field(t, 2) + "\"\n"
                        "type 109 6 \"1\"\nexpect text 109 6 \"" + field(t, 1) + "\"\n"
                        "settext 109 6 \"x\"\nexpect text 109 6 \"" + field(t, 1) + "\"\n"
                        + setDate(field(y, 0), field(y, 1), field(y, 2)) +
                        "click 109 1\nexpect note 3620\nexpect dialog 109\n"
                        + setDate("2027", "13", "01") + "click 109 1\nexpect note 3608\n"
                        + setDate("2027", "02", "29") + "click 109 1\nexpect note 3608\n"
                        "settext 109 6 \"0\"\nexpect disabled 109 1\n"
                        + setDate(field(now, 0), field(now, 1), field(now, 2)) +
                        "screenshot 109 \"" + picture + "\"\n"
                        "click 109 1\nexpect closed 109\nexpect disabled 105 20\nexpect enabled 105 1\n"
                        "expect list 105 17 count 3\n"
                        "expect list 105 17 line 0 \"" + keyLine("Snd/Rcv", ly, now, "Previous", "B0" + ly + " AAAA0001") + "\"\n"
                        "expect list 105 17 contains \"" + keyLine("Send", now, renewal(now, 6), "Current", "B0" + now + " AAAA0002") + "\"\n"
                        "expect list 105 17 contains \"" + keyLine("Receive", now, renewal(now, 12), "Current", "B0" + now + " AAAA0002") + "\"\n"
                        "click 105 1\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 400, 170), "");
    const auth_sxxx s = readRecord("CORRCD01");
    EXPECT_EQ(std::string(s.snd_keys[1].eff_date, 6), now);
    EXPECT_EQ(std::string(s.snd_keys[1].end_date, 6), renewal(now, 6));
    EXPECT_EQ(std::string(s.rcv_keys[1].end_date, 6), renewal(now, 12));
    // The earlier key now ends today instead of in 20 days, in both directions.
    EXPECT_EQ(std::string(s.snd_keys[0].end_date, 6), now);
    EXPECT_EQ(std::string(s.rcv_keys[0].end_date, 6), now);
    // Only the dates move; the enciphered key must stay as it was. `r` still holds the original
    // because store() wrote a copy.
    EXPECT_EQ(std::memcmp(s.snd_keys[1].key, r.snd_keys[1].key, 16), 0);
    EXPECT_EQ(s.user_ext[0][0], 'o');
    EXPECT_TRUE(waitUserLog(" CK CORRCD01,BANKBEBB")) << ::testing::PrintToString(userLog());
}

// Dialog 109 shows two-digit years 70 to 99 as 19xx (the probe opens it on
// such a date).
TEST_F(BkemaintKeys, ChangeDateShowsTheCenturyOfTheYear) {
    // Runs the probe program in place of bkemaint, since dialog 105 of these tests has no key with
    // such an old date. Its menu entries 20 and 21 open dialog 109 with the years 95 and 69, which
    // must show as 1995 and 2069, the latter being the last year before the change of century.
    guitest::GuiProcess p = guitest::startGui(zibol::test::helperPath("bkemaintprobe"), {}, inst->root(), "century",
                                              "expect window 101\nmenu 101 20\nexpect dialog 109\n"
                                              "expect title 109 \"Change date - Send\"\n"
                                              "expect text 109 5 \"1995\"\nexpect text 109 6 \"01\"\n"
                                              "expect text 109 7 \"31\"\nclick 109 2\nexpect closed 109\n"
                                              "menu 101 21\nexpect dialog 109\nexpect text 109 5 \"2069\"\n"
                                              "click 109 2\nexpect closed 109\n" + std::string(kCloseAndEnd),
                                              env());
    guitest::GuiRun r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("change date cancelled 1"), std::string::npos) << r.transcript;
}

// A current key of the exchange discontinued: "Await MT967"; "Save" asks
// for the discontinuation (an MT 966), writes user log 141 and, as the
// pre-agreement asks for distribution, the distribution dialog follows.
TEST_F(BkemaintKeys, DiscontinueACurrentKeyAndDistribute) {
    Preag p;
    p.distribute = 1;
    auth_sxxx r = record("CORRDC01", p);
    const std::string y = shortDate(-1), ny = shortDate(365);
    slot(r.snd_keys[0], "B0", y, ny, 0, "AAAA0001");
    slot(r.rcv_keys[0], "B0", y, ny, 0, "AAAA0001");
    store(r);
    // Replaces the settings from SetUp before the program starts. With the first value at 1 the
    // information message 3613 appears, which the script waits for.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{BKE:{SETTINGS:1,0,0,0}}}";
    // Taken before the run, because only the increase by one tells that this discontinuation sent
    // its message.
    const size_t sent = queued("966");
    // "No" to question 3609 leaves the line at "Current"; "Yes" turns it to "Await MT967" at once
    // and disables the button, so the same key cannot be discontinued twice. A current exchange
    // key allows neither a manual change nor a new date.
    guitest::GuiRun run = this->run(
        "keysdisc", open() +
                        "expect disabled 105 19\nselect 105 17 0\nexpect enabled 105 19\nexpect disabled 105 20\n"
                        "expect disabled 105 18\nclick 105 19\nexpect ask 3609\nanswer \"No\"\n"
                        "expect list 105 17 line 0 \"" + keyLine("Snd/Rcv", y, ny, "Current", "B0" + y + " AAAA0001") + "\"\n"
                        "click 105 19\nexpect ask 3609\nanswer \"Yes\"\nexpect note 3613\n"
                        "expect list 105 17 line 0 \"" + keyLine("Snd/Rcv", y, ny, "Await MT967", "B0" + y + " AAAA0001") + "\"\n"
                        "expect disabled 105 19\nclick 105 1\nexpect closed 105\nexpect dialog 102\n"
                        "expect title 102 \"Distributing BKE records\"\nclick 102 1\nexpect closed 102\n" +
                        kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    // The message may reach the queue after the program has ended, so the test waits up to 30
    // seconds. Exactly one more is expected: a key used both ways needs a single MT 966.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return queued("966") == sent + 1; }, 30s)) << running->diagnosis();
    EXPECT_TRUE(waitUserLog(" SB CORRDC01,BANKBEBB:B0" + y + " AAAA0001")) << ::testing::PrintToString(userLog());
    const auth_sxxx s = readRecord("CORRDC01");
    // The one line stood for two slots, and both must have taken the new status.
    EXPECT_EQ(s.snd_keys[0].status, 4);
    EXPECT_EQ(s.rcv_keys[0].status, 4);
    // Unlike a new manual key or a moved date, a discontinuation names no user here.
    EXPECT_EQ(s.user_ext[0][0], '\0');
}

// "+ 1" asks once per dialog, "<  Reset  >" sets both counters to 1,
// "Cancel" after a change asks and stays on "No", "Save" writes user log 145.
TEST_F(BkemaintKeys, CountersAskOnceResetAndSave) {
    auth_sxxx r = record("CORRCN01", {});
    // Both counters start away from 1, so that the reset is visible in each of them.
    r.own_counter = 4;
    r.cor_counter = 9;
    store(r);
    // Own counter by step: 4 after "No", 5 after "Yes", 6 without a question, then 1 by the reset.
    // "Cancel" with changes asks 3619, and "No" keeps the dialog with its values. The second
    // dialog raises the counter again but is cancelled.
    guitest::GuiRun run = this->run(
        "keyscount", open() +
                         "click 105 23\nexpect ask 3618\nanswer \"No\"\nexpect text 105 22 \"4\"\nexpect disabled 105 1\n"
                         "click 105 23\nexpect ask 3618\nanswer \"Yes\"\nexpect text 105 22 \"5\"\nexpect enabled 105 1\n"
                         "click 105 23\nexpect text 105 22 \"6\"\n"
                         "click 105 2\nexpect ask 3619\nanswer \"No\"\nexpect dialog 105\n"
                         "click 105 24\nexpect ask 3617\nanswer \"Yes\"\nexpect text 105 22 \"1\"\n"
                         "expect text 105 26 \"1\"\nclick 105 1\nexpect closed 105\n"
                         // A new dialog asks again.
                         "menu 101 1007\nexpect dialog 105\nclick 105 23\nexpect ask 3618\nanswer \"Yes\"\n"
                         "click 105 2\nexpect ask 3619\nanswer \"yes\"\nexpect closed 105\n" + kCloseAndEnd);
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    const auth_sxxx s = readRecord("CORRCN01");
    // The reset values are stored, and the raise to 2 in the second, cancelled dialog has left no
    // trace. For the same reason the log below has just one entry.
    EXPECT_EQ(s.own_counter, 1);
    EXPECT_EQ(s.cor_counter, 1);
    EXPECT_TRUE(waitUserLog(" BC CORRCN01,BANKBEBB")) << ::testing::PrintToString(userLog());
    EXPECT_EQ(logged(" BC CORRCN01,BANKBEBB"), 1u);
}

// ZOV parameters that cannot be read: 4003, 4005 in the trace, the keys
// shown, a manual key without its value; a record that cannot be written
// keeps the dialog open with its changes; the program goes on.
TEST_F(BkemaintKeys, UnreadableParametersAndAFailedWrite) {
    Preag p;
    p.generation = '0';
    p.type = '2';
    auth_sxxx r = record("CORRBD01", p);
    const std::string y = shortDate(-1), ny = shortDate(365);
    slot(r.snd_keys[0], "M2", y, ny, 0, "", "0123456789ABCDEF");
    store(r);
    // Must come after slot(), which needs the readable key to encipher the manual one. From here
    // on the program finds a parameter row that it cannot use.
    ASSERT_EQ(zovtest::sql({"UPDATE QRXUSEPARAM SET STK = 'NOT A KEY'"}), "");
    // Does not use open(), because the error 4003 comes between the menu command and dialog 105
    // and has to be taken in its place.
    guitest::GuiRun run = this->run(
        "keysnostk", "expect window 101\nselect 101 1 0\nmenu 101 1007\nexpect error 4003\nexpect dialog 105\n"
                     "expect list 105 17 count 1\nselect 105 17 0\nclick 105 18\nexpect dialog 108\n"
                     "expect text 108 22 \"\"\nclick 108 2\nexpect closed 108\nclick 105 2\nexpect closed 105\n" +
                         std::string(kCloseAndEnd));
    ASSERT_EQ(run.status, 0) << run.transcript << run.output;
    EXPECT_NE(running->trace("Base/qrxbase.trc").find("from function get_tab1_1"), std::string::npos);

    // The record is changed by another user while the dialog is open: 3656,
    // the dialog stays with its changes and nothing is written over.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSEPARAM", "DELETE FROM QRXXAUTK", "DELETE FROM BK_DATA"}), "");
    store(record("CORRBD02", {}));
    // A file through which the test and the running script keep step: the script stops at
    // "waitfile" until it exists. One left from an earlier run would let the script go on at once,
    // so it is removed first.
    const std::string changed = inst->root() + "/keyschanged";
    std::remove(changed.c_str());
    // Both failing writes share these two pieces: the counter is raised from 1 to 2, and after the
    // error the dialog must still show 2 with "OK" enabled and ask 3619 on "Cancel".
    const std::string raise = "click 105 23\nexpect ask 3618\nanswer \"Yes\"\nexpect text 105 22 \"2\"\n";
    const std::string stays = "expect dialog 105\nexpect text 105 22 \"2\"\nexpect enabled 105 1\n"
                              "click 105 2\nexpect ask 3619\nanswer \"yes\"\nexpect closed 105\n";
    // Started without waiting for its end, as the record has to be changed from here while the
    // dialog is open.
    guitest::GuiProcess proc = start("keyswrite", open() + raise + "waitfile \"" + changed + "\"\nclick 105 1\n"
                                                  "expect error 3656\n" + stays + kCloseAndEnd);
    // Changed once the dialog has read the record and shows its counter raised.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] { return proc.transcript().find("ok: expect text 105 22 \"2\"") != std::string::npos; }, 60s))
        << proc.transcript();
    // The record is read once more in the session that writes it, as readRecord has already closed
    // its own; the destinations it left in `other` serve as the key of that read.
    auth_sxxx other = readRecord("CORRBD02");
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    ASSERT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&other), 1, DBM_EQUAL), 0);
    std::strcpy(other.user_ids[0], "OTHER2");
    EXPECT_EQ(dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&other), 3, 1), 0);
    dbm_close(1);
    // Taken after the other user's change: the comparison at the end must find this state, with
    // OTHER2 in it, and not the dialog's.
    const auth_sxxx stored = readRecord("CORRBD02");
    // Lets the script go on to "OK". This must follow the dbm_put, or the dialog could save first
    // and meet no conflict.
    std::ofstream(changed) << "x";
    guitest::GuiRun w = guitest::finishGui(proc, 120s);
    ASSERT_EQ(w.status, 0) << w.transcript << w.output;
    EXPECT_TRUE(sameRecord(stored, readRecord("CORRBD02")));

    // The store refuses the write: its error, and the dialog stays.
    const std::string trigger = "CREATE TRIGGER bkekeys_refuse BEFORE UPDATE ON QRXXAUTK ";
    // PostgreSQL needs a function before the trigger that calls it, while the other store takes
    // the refusal in the trigger itself; "SELECT 1" fills the place of the statement it does not
    // need.
    ASSERT_EQ(zovtest::sql({inst->pg() ? "CREATE FUNCTION bkekeys_refuse_f() RETURNS trigger LANGUAGE plpgsql AS "
                                         "'BEGIN RAISE EXCEPTION ''refused''; END'"
                                       : "SELECT 1",
                            inst->pg() ? trigger + "FOR EACH ROW EXECUTE FUNCTION bkekeys_refuse_f()"
                                       : trigger + "BEGIN SELECT RAISE(ABORT, 'refused'); END"}),
              "");
    // The script takes an error of any number here, as it comes from the store and not from the
    // check for a changed record.
    w = this->run("keysrefused", open() + raise + "click 105 1\nexpect error\n" + stays + kCloseAndEnd);
    // Dropped before the status is checked: a failed ASSERT would leave the test with the trigger
    // in place, and later tests could no longer update a record. The trigger goes before the
    // function it depends on.
    ASSERT_EQ(zovtest::sql({"DROP TRIGGER bkekeys_refuse" + std::string(inst->pg() ? " ON QRXXAUTK" : ""),
                            inst->pg() ? "DROP FUNCTION bkekeys_refuse_f()" : "SELECT 1"}),
              "");
    ASSERT_EQ(w.status, 0) << w.transcript << w.output;
    // The raised counter was seen only in the dialog; the record still has the 1 it was stored
    // with.
    EXPECT_EQ(readRecord("CORRBD02").own_counter, 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
