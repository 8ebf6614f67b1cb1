// Key entries of a restored record: their order and dates, keys that take
// effect later, the default key direction, the KMA of a destination, check
// values, keys enciphered and checked, and the record scrambler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "recorder.h"
#include "testsupport/instance.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usetabls/hexconv.h"

namespace {

// Builds one key entry from literals. The fields have fixed widths and no terminator, so exactly 2
// bytes of the id and 6 of each date are copied. With key false, the key bytes and key_size stay
// zero; the tests use such an entry for a free slot.
bk_data_s entry(const char* id, const char* eff, const char* end, int16_t status, bool key = true) {
    bk_data_s e{};
    if (key) {
        std::memset(e.key, 0x3C, sizeof e.key);
        e.key_size = 32;
    }
    std::memcpy(e.key_id, id, 2);
    std::memcpy(e.eff_date, eff, 6);
    std::memcpy(e.kcv, "0123ABCD", 8);
    std::memcpy(e.end_date, end, 6);
    e.status = status;
    return e;
}

// Takes all six bytes by length, since the field has no terminator. NUL bytes stay in the result,
// so a cleared date compares equal to six NULs.
std::string eff(const bk_data_s& e) { return std::string(e.eff_date, 6); }
std::string end(const bk_data_s& e) { return std::string(e.end_date, 6); }

// Gives each test an emptied recorder and a log of its own in the instance's directory. The
// functions under test report through that log, and the tests read its lines back through logLine.
class KeyEntries : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        bktest::reset();
        fLogSetCtl("msgcatmain");
        ASSERT_EQ(fLogOpen((inst.root() + "/run.log").c_str(), bktest::logLine), 0);
    }
    void TearDown() override { fLogClose(); }

    // The logged lines, each without the prefix "P: ".
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // Searching from position 0 finds the prefix only at the start of a line; a line without
        // it is kept whole.
        for (const auto& l : bktest::logged()) out.push_back(l.rfind("P: ", 0) == 0 ? l.substr(3) : l);
        return out;
    }
};

}  // namespace

// Status 2 makes the first entry unusable here, so B1, B2, B3 become B2, B3, B1. The two usable
// keys keep their order and dates.
TEST_F(KeyEntries, AnUnusableFirstEntryGoesToTheBackWithItsDatesCleared) {
    bk_data_s e1 = entry("B1", "240101", "240601", 2), e2 = entry("B2", "240601", "241201", 0),
              e3 = entry("B3", "241201", "250601", 0);
    fCheckKeyDates("P: ", 1, &e1, &e2, &e3, bktest::respond);
    EXPECT_EQ(std::string(e1.key_id, 2), "B2");
    EXPECT_EQ(std::string(e2.key_id, 2), "B3");
    EXPECT_EQ(std::string(e3.key_id, 2), "B1");
    // Cleared means NUL bytes, not blanks.
    EXPECT_EQ(eff(e3), std::string(6, '\0'));
    EXPECT_EQ(end(e3), std::string(6, '\0'));
    EXPECT_EQ(end(e1), "241201");
}

// Three repairs, each logged with one line. The third argument position of the call decides
// nothing here; the number after the prefix names the keys in the text, 1 for send and 2 for
// receive.
TEST_F(KeyEntries, DatesAreMadeContiguous) {
    {
        // The only key would take effect on 240601, after its end on 240101. The effective date is
        // moved back to 700101 and the end date is not mentioned in the log.
        bk_data_s e1 = entry("M1", "240601", "240101", 0), e2 = entry("  ", "", "", 0, false), e3 = e2;
        fCheckKeyDates("P: ", 1, &e1, &e2, &e3, bktest::respond);
        EXPECT_EQ(eff(e1), "700101");
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0], "TPZ6064I: The effective date of send key 1 became 700101.");
    }
    // Empties the recorded lines, because each block compares the whole list with its own single
    // line.
    bktest::reset();
    {
        // The second key starts on 240101, before the first on 240601, so the two change places.
        // After that the first ends on 240601, just when the second starts, and no further line
        // about dates is logged.
        bk_data_s e1 = entry("B1", "240601", "241201", 0), e2 = entry("B2", "240101", "240601", 0),
                  e3 = entry("  ", "", "", 0, false);
        fCheckKeyDates("P: ", 2, &e1, &e2, &e3, bktest::respond);
        EXPECT_EQ(std::string(e1.key_id, 2), "B2");
        EXPECT_EQ(lines(), std::vector<std::string>{"TPZ6065I: The receive keys 1 and 2 were exchanged."});
    }
    bktest::reset();
    {
        // The first key ends on 240531 and the second starts on 240601. The gap is closed by
        // moving the end of the first key, not the start of the second.
        bk_data_s e1 = entry("B1", "240101", "240531", 0), e2 = entry("B2", "240601", "241201", 0),
                  e3 = entry("  ", "", "", 0, false);
        fCheckKeyDates("P: ", 1, &e1, &e2, &e3, bktest::respond);
        EXPECT_EQ(end(e1), "240601");
        EXPECT_EQ(lines(), std::vector<std::string>{"TPZ6063I: The end date of send key 1 became 240601."});
    }
}

// A second key is moved forward only when the first one is not in effect yet either. The outcome
// depends on the current date: 680101 and 690101 have to lie after today.
TEST_F(KeyEntries, FutureKeysMoveForward) {
    const bk_data_s none = entry("  ", "      ", "      ", 0, false);
    {
        bk_data_s e1 = entry("B1", "240101", "690101", 0), e2 = entry("B2", "690101", "690601", 0), e3 = none;
        // The first key is already in effect, so the second has to wait in its place. The copy
        // lets the test compare every byte of the entry.
        const bk_data_s before2 = e2;
        EXPECT_EQ(fCheck4FutureKeys("P: ", 1, &e1, &e2, &e3, bktest::respond), 0);
        EXPECT_EQ(std::memcmp(&e2, &before2, sizeof e2), 0);
        EXPECT_TRUE(lines().empty());
    }
    {
        // Both keys lie in the future. The second takes the first place, B1 is dropped from there,
        // and the second slot is left with key size 0.
        bk_data_s e1 = entry("B1", "680101", "690101", 0), e2 = entry("B2", "690101", "690601", 0), e3 = none;
        EXPECT_EQ(fCheck4FutureKeys("P: ", 1, &e1, &e2, &e3, bktest::respond), 0);
        EXPECT_EQ(std::string(e1.key_id, 2), "B2");
        EXPECT_EQ(e2.key_size, 0);
        ASSERT_EQ(lines().size(), 2u);
        EXPECT_EQ(lines()[0], "Error TPZ6066: The send keys 1 and 2 both take effect after today.");
        // Only the id is compared, at the very start of the line.
        EXPECT_EQ(lines()[1].rfind("TPZ6068I: ", 0), 0u);
    }
}

// The direction depends on the default and on how the two KMAs compare. BANKBEBBXXX and BANKBEBB,
// alike in their first eight characters, give '1' although the default is 2. Default 1 gives '3'.
// Default 2 with the own KMA sorting first, and default 3 with it sorting last, both give '0';
// only the logged text tells these two apart.
TEST_F(KeyEntries, DefaultKeyDirectionFollowsTheOrderOfTheKMAs) {
    struct Case {
        int32_t def;
        const char* own;
        const char* cor;
        char direction;
        const char* logged;
    } cases[] = {
        {2, "BANKBEBBXXX", "BANKBEBB", '1', "TPZ6061I: "},
        {1, "ZZZZBEBB", "AAAADEFF", '3', "TPZ6073I: Key direction in pre-agreement: uni-directional."},
        {2, "AAAABEBB", "ZZZZDEFF", '0', "TPZ6073I: Key direction in pre-agreement: bi-directional, own."},
        {3, "ZZZZBEBB", "AAAADEFF", '0', "TPZ6073I: Key direction in pre-agreement: bi-directional, correspondent."},
    };
    for (const Case& c : cases) {
        // Each case expects exactly one line, so the lines of the case before have to go first.
        bktest::reset();
        bk_preag_s preag{};
        fGetDefKeyDirection(c.def, c.own, c.cor, "P: ", &preag, bktest::respond);
        EXPECT_EQ(preag.key_direction, c.direction) << c.own;
        ASSERT_EQ(lines().size(), 1u);
        EXPECT_EQ(lines()[0].rfind(c.logged, 0), 0u) << lines()[0];
    }
}

// A table row may hold asterisks: ABCD**** serves the destination ABCD**EF. A destination without
// a row is its own KMA, as IJKLFRPP shows, unless it holds asterisks itself.
TEST_F(KeyEntries, KmaOfADestination) {
    tbl_dest_kma_s table[2] = {};
    std::strcpy(table[0].dest, "ABCD****");
    std::strcpy(table[0].kma, "ABCDBEBBXXX");
    std::strcpy(table[1].dest, "EFGHDEFF");
    std::strcpy(table[1].kma, "EFGHDEFF");
    char kma[12];
    EXPECT_EQ(fGetKMA(2, table, "ABCD**EF", kma), 1);
    // All 12 bytes are compared, which shows that the rest of the buffer behind a shorter KMA is
    // filled with NULs. The explicit length keeps the NULs in the expected string.
    EXPECT_EQ(std::string(kma, 12), std::string("ABCDBEBBXXX\0", 12));
    EXPECT_EQ(fGetKMA(2, table, "EFGHDEFF", kma), 1);
    EXPECT_EQ(std::string(kma, 12), std::string("EFGHDEFF\0\0\0\0", 12));
    EXPECT_EQ(fGetKMA(2, table, "IJKLFRPP", kma), 1);
    EXPECT_STREQ(kma, "IJKLFRPP");
    // IJKL**PP matches no row and cannot stand as a KMA because of its asterisks, so the result is
    // 0 and the buffer is cleared.
    EXPECT_EQ(fGetKMA(2, table, "IJKL**PP", kma), 0);
    EXPECT_EQ(std::string(kma, 12), std::string(12, '\0'));
}

// Eight blanks have a return code of their own, different from a value with a wrong character.
// Both letter cases count as hexadecimal, and eight NULs are accepted.
TEST_F(KeyEntries, CheckValues) {
    EXPECT_EQ(fCheckKCV("        "), BK_RC_NOT_HEX);
    EXPECT_EQ(fCheckKCV("0123abCD"), 0);
    EXPECT_EQ(fCheckKCV(std::string(8, '\0').c_str()), 0);
    EXPECT_EQ(fCheckKCV("1234567G"), static_cast<int32_t>(BK_BAD_KCV));
    // A blank is refused as a bad digit when the other positions are filled.
    EXPECT_EQ(fCheckKCV("1234 678"), static_cast<int32_t>(BK_BAD_KCV));
}

TEST_F(KeyEntries, AKeyEncipheredUnderTheStkFitsItsCheckValue) {
    unsigned char stk[16];
    for (int i = 0; i < 16; ++i) stk[i] = static_cast<unsigned char>(0x11 * i + 3);
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(0xA0 + i);
    char hex[33] = {};
    short written = 0;
    // The check value belongs to the clear key, so its hexadecimal form is taken before fCipherKey
    // works on the same buffer.
    trans_to_rdr(key, 16, hex, &written);
    char kcv[9] = {};
    gen_bk_kcv(hex, 32, kcv);
    ASSERT_EQ(fCipherKey(0, stk, kcv, key), 0);
    EXPECT_EQ(fCheckKey(0, stk, kcv, key), 1);
    // One changed bit in the enciphered key is enough for the check value to no longer fit.
    key[5] ^= 0x01;
    EXPECT_EQ(fCheckKey(0, stk, kcv, key), 0);
    // With 1 as first argument the same altered key is accepted, so the result then says nothing
    // about the check value.
    EXPECT_EQ(fCheckKey(1, stk, kcv, key), 1);

    // An 8-byte key in a 16-byte buffer: fKeyPadding has to fill the second half just as
    // key_padding does.
    unsigned char single[16] = {1, 2, 3, 4, 5, 6, 7, 8}, expected[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(fKeyPadding(single, 8), 0);
    key_padding(expected, 8);
    EXPECT_EQ(std::memcmp(single, expected, 16), 0);
}

// Pins the exact bytes, so that a change to the scrambler that would make existing records
// unreadable is noticed. Encoding and decoding need the same name.
TEST_F(KeyEntries, ScrambledRecordsComeBack) {
    EXPECT_EQ(fScramble("ABCDEFGH"), 0x87898B8Cu);
    unsigned char record[10] = {0, 0, 0, 0, 0, 0, 0, 1, 0xEE, 0xFF};
    fEncodeRecord("ABCDEFGH", 10, record);
    // The first four zero bytes become the value of fScramble itself. The 1 in the eighth byte
    // shows up in the seventh, as 0x83 instead of 0x8B. Ten bytes hold two whole groups of four;
    // the last two bytes, 0xEE and 0xFF, stay as they are.
    const unsigned char frozen[10] = {0x87, 0x89, 0x8B, 0x8C, 0x87, 0x89, 0x83, 0x8C, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(record, frozen, 10), 0);
    fDecodeRecord("ABCDEFGH", 10, record);
    const unsigned char plain[10] = {0, 0, 0, 0, 0, 0, 0, 1, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(record, plain, 10), 0);
}
