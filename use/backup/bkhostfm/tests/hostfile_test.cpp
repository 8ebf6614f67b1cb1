// Host key files through the router over a fresh control database with an
// STK. No host file exists here: the files are built by this test from the
// layout (EBCDIC text, the record prefix as a record descriptor word of 6500,
// scrambled record areas), so files of a real host remain unverified.
#include "bkutilty/bkrecord.h"
#include "bkutilty/fields.h"
#include "swiftfixture.h"

namespace {

using namespace swifttest;

// Eight characters: the same text scrambles the built files and goes into the run's options, where
// exactly 8 bytes are copied.
constexpr char kPassword[] = "HOSTPASS";
// The STK of the pretended host, separate from the store's own kStk. Release 2 keys are enciphered
// under it, so a later check against kStk succeeds only for a key that was brought over to the
// store's STK.
const unsigned char kHostStk[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

// Converts in place on its by-value copy and passes the length, so the caller's string stays as it
// was and the result has the same size.
std::string ebcdic(std::string s) {
    fAscii2Ebcdic(s.data(), static_cast<int32_t>(s.size()));
    return s;
}

// One key slot in readable form; slotBytes lays it out. State 0, the default, means an unused
// slot, so a usable one needs a nonzero state, a kcv of 8 characters and 16 key bytes.
struct HostSlot {
    unsigned char state = 0;
    char origin = 'B';
    char direction = '1';
    std::string eff = "240101", end = "250101";
    std::string kcv;
    std::string key;  // 16 bytes as the file carries them
};

// A key of the host: clear (release 1) or under the host's STK (release 2).
HostSlot hostKey(unsigned char seed, int release, unsigned char state = 1) {
    unsigned char clear[16];
    // Gives different bytes for each seed, wrapping at 256: seed 0x10 starts 0x10, 0x1D, 0x2A.
    for (int i = 0; i < 16; ++i) clear[i] = static_cast<unsigned char>(seed + 13 * i);
    // The order matters from here: padding changes the key, so it comes before the check value,
    // and the check value is taken from the clear key, because the enciphering then overwrites the
    // same buffer.
    if (state == 2) key_padding(clear, 8);
    HostSlot s;
    s.state = state;
    s.kcv = kcvOf(clear);
    if (release == 2) fCipherKey(0, kHostStk, s.kcv.c_str(), clear);
    s.key = std::string(reinterpret_cast<const char*>(clear), 16);
    return s;
}

// Lays out 48 bytes: key at 0 to 15, EBCDIC text at 16 to 45, a zero byte, and the state as a
// binary byte at 47. An unused slot is all zeros.
std::string slotBytes(const HostSlot& s) {
    std::string b(48, '\0');
    if (s.state == 0) return b;
    b.replace(0, 16, s.key);
    // The text is 1 + 1 + 6 + 8 + 4 + 6 + 4 = 30 characters. A kcv or date of another length would
    // make replace resize the slot and shift everything behind it.
    b.replace(16, 30, ebcdic(std::string(1, s.origin) + s.direction + s.eff + s.kcv + "    " + s.end + "    "));
    b[47] = static_cast<char>(s.state);
    return b;
}

// A record as the host writes it, with defaults that restore without further setting. The tests
// change only the fields they are about.
struct HostRecord {
    std::string own = "ABCDBEBB", cor = "CORAFRPP", user = "HOSTUSR1";
    std::vector<HostSlot> send, receive;
    std::string start, end, suspended, newStart, newEnd;  // release 2: YYMMDD or empty
    char state = '0', second = '0';
    std::string bytes(int release) const {
        std::string r(release == 2 ? 650 : 611, '\0');
        // 8 + 8 + 8 + 10 = 34 characters, so own, cor and user must have exactly 8 each; a shorter
        // one would move all later offsets.
        r.replace(0, 34, ebcdic(own + cor + user + std::string(10, ' ')));
        // Three send slots fill 34 to 177 and three receive slots 178 to 321. Missing slots are
        // written as unused, and a fourth in either vector is ignored.
        for (int i = 0; i < 3; ++i) {
            r.replace(34 + 48 * i, 48, slotBytes(i < static_cast<int>(send.size()) ? send[i] : HostSlot{}));
            r.replace(178 + 48 * i, 48, slotBytes(i < static_cast<int>(receive.size()) ? receive[i] : HostSlot{}));
        }
        if (release == 2) {
            // An empty date leaves its six bytes zero rather than EBCDIC blanks.
            auto date = [&](int at, const std::string& d) {
                if (!d.empty()) r.replace(at, 6, ebcdic(d));
            };
            date(611, start);
            date(617, end);
            date(623, suspended);
            r.replace(629, 1, ebcdic(std::string(1, state)));
            date(630, newStart);
            date(636, newEnd);
            r.replace(648, 1, ebcdic(std::string(1, second)));
        }
        return r;
    }
};

// The check value of an STK in clear, as the STK's entry computes it.
std::string stkKcvOf(const unsigned char* stk) {
    unsigned char again[16];
    char kcv[9] = {};
    // The key goes in as hex digits with a second part of 32 zeros; only the check value is used,
    // the key given back is dropped.
    gen_stk(hexOf(stk).c_str(), std::string(32, '0').c_str(), again, kcv);
    return std::string(kcv, 8);
}

// A host file: header and blocks, with or without the record prefix; release 2
// carries the host's STK under the key file protection key given (the
// installation's own when none is).
std::string hostFile(int release, const std::vector<HostRecord>& records, bool prefix = true,
                     const char* password = kPassword, const unsigned char* keyFileKey = nullptr) {
    const size_t block = prefix ? 6500 : 6496, header = prefix ? 6500 : 6492;
    // Ten records of 611 take 6110 bytes and nine of 650 take 5850, so both fit into the scrambled
    // area with a remainder of zeros.
    const size_t perBlock = release == 1 ? 10 : 9, size = release == 1 ? 611 : 650;
    const size_t area = release == 1 ? 6112 : block - 4;
    std::string h(header, '\0');
    // The explicit length 4 keeps the two zero bytes, at which a plain C string would end. 0x1964
    // is 6500.
    const std::string rdw("\x19\x64\x00\x00", 4);
    const std::string title = ebcdic(release == 1 ? "Z V3 R1" : "Z V3 R3");
    if (prefix) h.replace(0, 11, rdw + title);
    else h.replace(0, 7, title);
    if (release == 2) {
        // The header's check value is that of the real host STK whichever key protects the stored
        // STK, so a wrong protection key leaves the two in disagreement.
        h.replace(12, 8, ebcdic(stkKcvOf(kHostStk)));
        unsigned char modifier[8], stored[16];
        const unsigned char zeros[16] = {};
        if (keyFileKey) std::memcpy(modifier, keyFileKey, 8);
        else tpz_keyfile_key(modifier);
        fjkst1(zeros, modifier, kHostStk, stored);
        h.replace(20, 16, std::string(reinterpret_cast<const char*>(stored), 16));
    }
    std::string file = h;
    // Each pass builds one block. A last block that is not full keeps zeros behind its records,
    // which is how the reader finds the end of the data.
    for (size_t at = 0; at < records.size(); at += perBlock) {
        std::string b(block, '\0');
        b.replace(0, 4, rdw);
        for (size_t i = 0; i < perBlock && at + i < records.size(); ++i) b.replace(4 + i * size, size, records[at + i].bytes(release));
        // Scrambles in place, so it must follow the copying of the records. The first four bytes
        // stay readable; in release 1 the bytes behind the 6112 stay plain too.
        fEncodeRecord(password, static_cast<int32_t>(area), reinterpret_cast<unsigned char*>(b.data()) + 4);
        file += b;
    }
    return file;
}

class HostFiles : public SwiftStore {
protected:
    // Static because it serves as a default argument of restoreHost, where no object is available.
    static back_rhost_s hostOptions() {
        back_rhost_s o{};
        o.preag.approved = 1;
        o.key_direction = '2';
        o.own_period = 6;
        o.cor_period = 6;
        std::memcpy(o.password, kPassword, 8);
        return o;
    }
    uint32_t restoreHost(int release, const std::string& bytes, back_rhost_s o = hostOptions(),
                         const char* name = "host.dat") {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before restore opens it. Binary mode keeps the bytes from being translated.
        std::ofstream(path, std::ios::binary) << bytes;
        return restore(path, &o, release == 1 ? REST_WYB : REST_WYB96NOV);
    }
};

}  // namespace

TEST_F(HostFiles, BlocksWithAndWithoutThePrefix) {
    storeStk();
    std::vector<HostRecord> ten;
    for (int i = 0; i < 10; ++i) {
        HostRecord r;
        r.cor = std::string("COR") + static_cast<char>('A' + i) + "FRPP";
        r.send = {hostKey(static_cast<unsigned char>(i), 1)};
        ten.push_back(r);
    }
    // Exactly one whole block: the data ends with the file, 6076 is not logged.
    ASSERT_EQ(restoreHost(1, hostFile(1, ten)), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_EQ(records(), 10);
    EXPECT_FALSE(logged("TPZ6076I: "));
    EXPECT_EQ(dataOf(BK_FILE_DAMAGED), 0xFFFFFFFFu);
    const auth_sxxx with = stored("ABCDBEBB", "CORCFRPP");
    // The store is emptied so that the second count of 10 and the compared keys can come only from
    // the file without the prefix.
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);
    bktest::reset();
    ASSERT_EQ(restoreHost(1, hostFile(1, ten, false)), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_EQ(records(), 10);
    const auth_sxxx without = stored("ABCDBEBB", "CORCFRPP");
    EXPECT_EQ(std::memcmp(with.snd_keys, without.snd_keys, sizeof with.snd_keys), 0);

    // A third record that begins with a zero byte ends the data after two.
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);
    bktest::reset();
    ASSERT_EQ(restoreHost(1, hostFile(1, {ten[0], ten[1]})), 0u);
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(dataOf(BK_PROGRESS_READ), 2u);
    EXPECT_FALSE(logged("TPZ6076I: "));
}

TEST_F(HostFiles, KeysOfBothReleasesComeUnderTheCurrentStk) {
    storeStk();
    HostRecord r;
    // Slot states 1, 2 and 3 in one record. State 2 is the key padded from 8 bytes, hence the
    // expected size 16 against 32, and state 3 is expected to arrive with status 6.
    r.send = {hostKey(0x10, 1, 1), hostKey(0x20, 1, 2), hostKey(0x30, 1, 3)};
    r.send[1].eff = "240601";
    r.send[1].end = "250601";
    r.send[2].eff = "240901";
    r.send[2].end = "991399";  // no date: the renewal date
    ASSERT_EQ(restoreHost(1, hostFile(1, {r})), 0u) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx one = stored("ABCDBEBB", "CORAFRPP");
    EXPECT_EQ(one.snd_keys[0].key_size, 32);
    EXPECT_EQ(one.snd_keys[1].key_size, 16);
    EXPECT_EQ(one.snd_keys[2].key_size, 32);
    EXPECT_EQ(one.snd_keys[0].status, 0);
    EXPECT_EQ(one.snd_keys[1].status, 0);
    EXPECT_EQ(one.snd_keys[2].status, 6);
    EXPECT_EQ(fCheckKey(0, kStk, one.snd_keys[0].kcv, one.snd_keys[0].key), 1);
    EXPECT_EQ(fCheckKey(0, kStk, one.snd_keys[1].kcv, one.snd_keys[1].key), 1);
    EXPECT_TRUE(logged("Error TPZ6056: "));
    char renewal[7] = {};
    get_new_date("240901", 6, renewal);
    EXPECT_EQ(std::string(one.snd_keys[2].end_date, 6), renewal);
    EXPECT_TRUE(logged("Warning TPZ6134: "));

    // Release 2 under the host's STK; a bad slot state or origin drops the record's keys only.
    bktest::reset();
    HostRecord two;
    two.cor = "CORBFRPP";
    two.send = {hostKey(0x40, 2)};
    two.receive = {hostKey(0x50, 2)};
    HostRecord badState = two;
    badState.cor = "CORCFRPP";
    badState.receive[0].state = 9;
    HostRecord badOrigin = two;
    badOrigin.cor = "CORDFRPP";
    badOrigin.send[0].origin = 'X';
    ASSERT_EQ(restoreHost(2, hostFile(2, {two, badState, badOrigin})), 0u) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx b = stored("ABCDBEBB", "CORBFRPP");
    EXPECT_EQ(fCheckKey(0, kStk, b.snd_keys[0].kcv, b.snd_keys[0].key), 1);
    EXPECT_EQ(fCheckKey(0, kStk, b.rcv_keys[0].kcv, b.rcv_keys[0].key), 1);
    for (const char* cor : {"CORCFRPP", "CORDFRPP"}) {
        const auth_sxxx x = stored("ABCDBEBB", cor);
        EXPECT_EQ(x.version_flag, 1) << cor;
        // The good key of the other direction must be gone as well, so both sizes are summed; the
        // record itself is still stored.
        EXPECT_EQ(x.snd_keys[0].key_size + x.rcv_keys[0].key_size, 0) << cor;
    }
    EXPECT_TRUE(logged("CORCFRPP: Error TPZ6054: "));
    EXPECT_TRUE(logged("CORDFRPP: Error TPZ6057: "));
    EXPECT_FALSE(logged("Warning TPZ6134: "));
}

// A file whose STK was protected with another key file protection key would
// give every key wrong: it is refused before a record is stored.
TEST_F(HostFiles, AFileOfAnotherKeyFileProtectionKeyIsRefused) {
    storeStk();
    HostRecord r;
    r.send = {hostKey(0x40, 2)};
    const unsigned char other[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(restoreHost(2, hostFile(2, {r}, true, kPassword, other)), BK_STK_DIFFERS);
    EXPECT_TRUE(logged("Error TPZ6135: "));
    EXPECT_EQ(records(), 0);
}

TEST_F(HostFiles, APasswordAndTheConsentToClearKeys) {
    storeStk();
    HostRecord r;
    r.send = {hostKey(0x10, 1)};
    // The file is scrambled with another password than the one in the options, and the run must
    // end before any record is stored.
    EXPECT_EQ(restoreHost(1, hostFile(1, {r}, true, "OTHERPWD")), BK_BAD_PASSWORD);
    EXPECT_TRUE(logged("Error TPZ6030: "));
    EXPECT_EQ(records(), 0);

    bktest::reset();
    // Prepares the answer to the question about clear keys. Cancelling must end the run with 1 and
    // an empty store, and the question must be the first message sent, with the file's path as its
    // text.
    bktest::answers()[BK_ASK_CLEAR_KEYS] = BK_ANS_CANCEL;
    EXPECT_EQ(restoreHost(1, hostFile(1, {r}), hostOptions(), "clear.dat"), 1u);
    ASSERT_FALSE(bktest::sent().empty());
    EXPECT_EQ(bktest::sent()[0].code, BK_ASK_CLEAR_KEYS);
    EXPECT_EQ(bktest::sent()[0].text, dir + "/clear.dat");
    EXPECT_EQ(records(), 0);
}

TEST_F(HostFiles, NewRecordsGetAPreagreementFromTheDefaults) {
    storeStk();
    HostRecord r;
    r.send = {hostKey(0x10, 1), hostKey(0x11, 1, 3)};
    r.send[1].eff = "240601";
    HostRecord wild;
    wild.cor = "ABCDEF**";
    ASSERT_EQ(restoreHost(1, hostFile(1, {r, wild})), 0u) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx a = stored("ABCDBEBB", "CORAFRPP");
    // The counters are expected one above the number of keys: two send keys give 3, no receive
    // keys give 1.
    EXPECT_EQ(a.own_counter, 3);
    EXPECT_EQ(a.cor_counter, 1);
    EXPECT_STREQ(a.kma_usr, "ABCDBEBB");
    EXPECT_TRUE(logged("CORAFRPP: TPZ6121I: The own KMA is ABCDBEBB."));
    EXPECT_EQ(a.preag_state, 2);
    EXPECT_NE(bkrec::approved(a)->ownPeriod, 0);
    EXPECT_STREQ(a.user_ids[1], "HOSTUSR1");
    // The masked correspondent is reported with TPZ6072, yet its record counts among the two
    // added.
    EXPECT_STREQ(stored("ABCDBEBB", "ABCDEF**").kma_cor, "ABCD****");
    EXPECT_TRUE(logged("ABCDEF**: Error TPZ6072: "));
    EXPECT_TRUE(logged("TPZ6034I: 2 records read, 2 records added, 0 records updated"));
    bool summary = false;
    // Only the beginning of an entry is compared, so whatever follows the two counts may vary.
    for (const auto& e : userLogEntries)
        summary = summary || e.second.find("Finished restoring records, 2 data records read, 2 records added") == 0;
    EXPECT_TRUE(summary);
}

TEST_F(HostFiles, Release2StatesAndDates) {
    storeStk();
    auth_sxxx existing = bare("ABCDBEBB", "EXISFRPP", "ABCDBEBB");
    approve(&existing);
    add(existing);
    auth_sxxx gone = bare("ABCDBEBB", "GONEFRPP", "ABCDBEBB");
    // Two bytes, so that the terminating zero is copied with the D.
    std::memcpy(gone.del_approved, "D", 2);
    add(gone);
    // The key's seed is the fourth character of the correspondent.
    auto record = [](const char* cor, char state) {
        HostRecord r;
        r.cor = cor;
        r.state = state;
        r.send = {hostKey(static_cast<unsigned char>(cor[3]), 2)};
        return r;
    };
    HostRecord excluded = record("EXCLFRPP", '2'), suspended = record("SUSPFRPP", '3'), deleted = record("DELEFRPP", '4');
    HostRecord wrong = record("WRONFRPP", '1'), dated = record("DATEFRPP", '0');
    suspended.suspended = "240610";
    dated.start = "240101";
    dated.end = "251231";
    HostRecord exclExisting = record("EXISFRPP", '2'), suspExisting = record("EXISFRPP", '3');
    HostRecord delExisting = record("EXISFRPP", '4'), keepDates = record("EXISFRPP", '0');
    keepDates.start = "240101";
    // Ten records at nine to a block, so GONEFRPP stands alone in a second block. EXISFRPP comes
    // four times, each time meeting the record added above.
    ASSERT_EQ(restoreHost(2, hostFile(2, {excluded, suspended, deleted, wrong, dated, exclExisting, suspExisting,
                                          delExisting, keepDates, record("GONEFRPP", '0')})),
              0u)
        << ::testing::PrintToString(bktest::logged());
    EXPECT_EQ(bkrec::approved(stored("ABCDBEBB", "EXCLFRPP"))->exclusion, 1);
    const auth_sxxx s = stored("ABCDBEBB", "SUSPFRPP");
    EXPECT_EQ(s.susp_approved[0], 'S');
    // The file's six-digit dates are stored with the century: 240610 becomes 20240610.
    EXPECT_STREQ(s.susp_date_2, "20240610");
    // States 4 and 1 of a new correspondent store nothing: version_flag is 0 here, against 1 for a
    // record stored without keys.
    EXPECT_EQ(stored("ABCDBEBB", "DELEFRPP").version_flag, 0);
    EXPECT_EQ(stored("ABCDBEBB", "WRONFRPP").version_flag, 0);
    const auth_sxxx d = stored("ABCDBEBB", "DATEFRPP");
    EXPECT_STREQ(bkrec::approved(d)->start, "20240101");
    EXPECT_STREQ(bkrec::approved(d)->end, "20251231");
    for (const char* id : {"DELEFRPP: TPZ6141I: ", "WRONFRPP: Error TPZ6145: ", "EXISFRPP: Warning TPZ6146: ",
                           "EXISFRPP: Warning TPZ6147: ", "EXISFRPP: Warning TPZ6148: ", "EXISFRPP: Warning TPZ6144: ",
                           "GONEFRPP: Warning TPZ6143: "})
        EXPECT_TRUE(logged(id)) << id;
    // The restore must not undo a deletion already approved in the store.
    EXPECT_EQ(stored("ABCDBEBB", "GONEFRPP").del_approved[0], 'D');
}
