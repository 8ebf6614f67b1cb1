// The pre-agreement file through the router: what the writer puts into each
// record (periods by the order of the KMAs, the key and key exchange start
// dates, counters), and the reader over files built here from the layout:
// counters, address texts, bad records, and a second restore of a file.
#include "swiftfixture.h"

#include "bkutilty/fields.h"

namespace {

using namespace swifttest;

// The approved pre-agreement of a record: type, own period, date, started automatically.
void preag(auth_sxxx* r, char type, int16_t own, int16_t cor, const char* date, int16_t autoStart) {
    r->preag_state = 2;
    // Clearing first leaves bytes 9 and 14 zero, so the date at 3 and the time at 10 end as C
    // strings.
    std::memset(r->val_pr, 0, sizeof r->val_pr);
    r->val_pr[0] = static_cast<unsigned char>(type);
    std::memcpy(r->val_pr + 1, &own, 2);
    std::memcpy(r->val_pr + 3, date, 6);
    std::memcpy(r->val_pr + 10, "1230", 4);
    std::memcpy(r->val_pr + 15, &autoStart, 2);
    // Only the own period lies in val_pr, at bytes 1 and 2; the correspondent's has its own field,
    // so a test must check both places.
    r->keys_cor_valid_val = cor;
}

// Builds the 1024-byte header. The KMA must have 8 characters, so that XXX makes it 11; another
// length would shift the fields behind it. Both counters include the header: 2 records give
// 0101000003000003, as the writer test expects.
std::string preagHeader(const char* kma, size_t records) {
    std::string h(1024, '0');
    h.replace(0, 10, "PREAGREE01");
    std::string k(kma);
    k += "XXX";
    h.replace(10, 11, k);
    h.replace(21, 10, "2412011200");
    char numbers[17];
    std::snprintf(numbers, sizeof numbers, "0101%06zu%06zu", records + 1, records + 1);
    h.replace(31, 16, numbers);
    return h;
}

// The defaults form a complete record, so a test changes just the fields it is about. Each string
// must keep its width, since text() replaces fixed ranges and a longer or shorter value moves what
// follows.
struct PreagRecord {
    std::string own = "ABCDBEBB", kmaUsr = "ABCDBEBBXXX", cor = "CORAFRPP", kmaCor = "CORAFRPP   ";
    char type = '2';
    std::string periods = "1203";
    std::string start = "000000";
    std::string ownCounter = "00000000000005", corCounter = "00000000000007";
    char exchange = 'A';
    char format = '9';
    std::string address;  // from byte 131
    std::string text() const {
        std::string r(1024, ' ');
        r.replace(0, 8, own);
        r.replace(8, 11, kmaUsr);
        r.replace(19, 8, cor);
        r.replace(27, 11, kmaCor);
        r[38] = type;
        r[39] = type;
        r.replace(40, 4, periods);
        r.replace(44, 6, "000000");
        r.replace(50, 6, start);
        r.replace(56, 6, "000000");
        r.replace(62, 14, ownCounter);
        r.replace(76, 14, corCounter);
        r[90] = exchange;
        r.replace(91, 39, std::string(39, '0'));
        r[130] = format;
        r.replace(131, address.size(), address);
        return r;
    }
};

std::string preagFile(const std::vector<PreagRecord>& records) {
    std::string f = preagHeader("ABCDBEBB", records.size());
    for (const auto& r : records) f += r.text();
    return f;
}

std::string padded(const std::string& s, size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    return t;
}

class SwiftPreag : public SwiftStore {
protected:
    std::string today() {
        char t[7] = {};
        get_gm_date13(t);
        return t;
    }
    uint32_t restorePreag(const std::string& file) {
        back_rswift_preag_s d{};
        d.approved = 1;
        return restore(file, &d, REST_SWPREAG);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before a restore opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

}  // namespace

TEST_F(SwiftPreag, TheWriterPutsEachApprovedPreagreementIntoARecord) {
    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSEDEF (BKESTART) VALUES (14);"), 0);
    const std::string now = today();
    char keyEnd[7], bkeStart[7];
    // The expected dates count from today, so they move with the day of the run: the key ends 580
    // ahead, and the key exchange starts 14 before that, the BKESTART value inserted above.
    fAddDate(now.c_str(), 580, keyEnd);
    fAddDate(keyEnd, -14, bkeStart);
    auth_sxxx uni = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBB");
    std::strcpy(uni.kma_cor, "ZZZZFRPP");
    preag(&uni, '2', 12, 3, "240315", 1);
    bkeSlot(&uni.snd_keys[0], 0x10, "240301", 0);
    std::memcpy(uni.snd_keys[0].end_date, keyEnd, 6);
    uni.own_counter = 0x1A2B;
    uni.cor_counter = 0;
    add(uni);
    auth_sxxx bi = bare("ABCDBEBB", "AAAAFRPP", "ABCDBEBB");
    std::strcpy(bi.kma_cor, "AAAAFRPP");
    preag(&bi, '1', 9, 0, "240315", 0);
    add(bi);
    // bare() leaves preag_state at 0, so this record must be skipped: three are stored, two
    // written.
    auth_sxxx none = bare("ABCDBEBB", "CORCFRPP", "ABCDBEBB");
    add(none);

    const std::string file = dir + "/preag.bak";
    back_bswift_aut_s selection{};
    std::strcpy(selection.kma, "ABCDBEBB");
    ASSERT_EQ(Backup(BACK_SWPREAG, file.c_str(), log.c_str(), "operator", bktest::logLine, bktest::respond, &selection,
                     "msgcatmain"),
              0u)
        << ::testing::PrintToString(bktest::codes());
    const Volume v = readFile(file);
    // One header and two records. The AAAAFRPP record stands first although it was added second,
    // so b is taken before u.
    ASSERT_EQ(v.bytes.size(), 3u * 1024);
    EXPECT_EQ(v.bytes.substr(0, 21), "PREAGREE01ABCDBEBBXXX");
    EXPECT_EQ(v.bytes.substr(31, 16), "0101000003000003");
    EXPECT_EQ(v.bytes.substr(47, 977), std::string(977, '0'));
    const std::string b = v.bytes.substr(1024, 1024), u = v.bytes.substr(2048, 1024);
    EXPECT_EQ(u.substr(0, 38), "ABCDBEBBABCDBEBBXXXCORAFRPPZZZZFRPP   ");
    EXPECT_EQ(u.substr(38, 6), "231203");
    // The key exchange start comes first, then the key's end date; the pre-agreement's own date
    // 240315 is not written here.
    EXPECT_EQ(u.substr(44, 12), std::string(bkeStart) + keyEnd);
    // Counters are 14 hexadecimal digits: 0x1A2B is padded on the left with zeros, and a zero
    // counter is written as 14 zeros.
    EXPECT_EQ(u.substr(62, 28), "00000000001A2B00000000000000");
    EXPECT_EQ(u.substr(90, 41), "A" + std::string(39, '0') + "9");
    EXPECT_EQ(u.substr(131), std::string(1024 - 131, ' '));
    // The own KMA sorts after the correspondent's: type 1 writes its period first.
    EXPECT_EQ(b.substr(38, 6), "110900");
    EXPECT_EQ(b.substr(44, 12), "000000000000");
    EXPECT_EQ(b[90], 'M');
    EXPECT_EQ(dataOf(BK_PROGRESS_BACKED_UP), 2u);
    EXPECT_TRUE(logged("Finished to back up records, 2 records backed up"));
    EXPECT_TRUE(logged("File " + file + " written"));
}

TEST_F(SwiftPreag, TheReaderAddsWhatIsNotThereAndRejectsBadRecords) {
    PreagRecord zeros;
    // A zero own counter is accepted but stored as 1, with message TPZ6094I; the correspondent's 7
    // is kept.
    zeros.ownCounter = "00000000000000";
    PreagRecord named;
    named.cor = "CORBFRPP";
    named.kmaCor = "CORBFRPP   ";
    named.format = '1';
    // 140 characters with a blank stretch in the middle: the stored text keeps one blank after
    // each line, ends it with CR LF and drops the empty part.
    named.address = padded("BANK NAME", 60) + std::string(40, ' ') + padded("THIRD LINE", 40);
    named.start = "991231";
    PreagRecord badType;
    badType.cor = "CORCFRPP";
    badType.kmaCor = "CORCFRPP   ";
    badType.type = '5';
    PreagRecord badFormat;
    badFormat.cor = "CORDFRPP";
    badFormat.kmaCor = "CORDFRPP   ";
    badFormat.format = 'X';
    const std::string file = write("pre.bak", preagFile({zeros, named, badType, badFormat}));

    // Bad records do not fail the run: it returns 0, counts 4 read and 2 restored, and logs the
    // reason under each rejected correspondent.
    ASSERT_EQ(restorePreag(file), 0u) << ::testing::PrintToString(bktest::codes());
    EXPECT_EQ(records(), 2);
    const auth_sxxx z = stored("ABCDBEBB", "CORAFRPP");
    EXPECT_EQ(z.own_counter, 1);
    EXPECT_EQ(z.cor_counter, 7);
    EXPECT_STREQ(z.kma_usr, "ABCDBEBBXXX");
    EXPECT_STREQ(z.kma_cor, "CORAFRPP");
    EXPECT_EQ(z.preag_state, 2);
    EXPECT_EQ(z.val_pr[0], '2');
    EXPECT_TRUE(logged("CORAFRPP: TPZ6094I: The own counter"));
    const auth_sxxx n = stored("ABCDBEBB", "CORBFRPP");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.kma_addr)), "BANK NAME \r\nTHIRD LINE \r\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n.val_pr) + 3, 6), "991231");
    EXPECT_TRUE(logged("CORCFRPP: Error TPZ6102: "));
    EXPECT_TRUE(logged("CORDFRPP: Error TPZ6100: "));
    EXPECT_EQ(dataOf(BK_PROGRESS_READ), 4u);
    EXPECT_EQ(dataOf(BK_PROGRESS_RESTORED), 2u);
    EXPECT_TRUE(logged("TPZ6078I: "));

    // The same file again adds nothing.
    bktest::reset();
    // The reset above matters because dataOf() returns the first match, which would otherwise be
    // the first run's count of 2.
    ASSERT_EQ(restorePreag(file), 0u);
    EXPECT_EQ(records(), 2);
    std::vector<std::string> existing;
    for (const auto& s : bktest::sent())
        if (s.code == BK_PREAG_EXISTS) existing.push_back(s.text);
    // Only the two stored pairs are reported, in file order; the bad records were not stored by
    // the first run.
    EXPECT_EQ(existing, (std::vector<std::string>{"CORAFRPP", "CORBFRPP"}));
    EXPECT_TRUE(logged("CORAFRPP: Error TPZ6093: "));
    const Codes codes = bktest::codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(Codes(codes.end() - 2, codes.end()), (Codes{BK_PROGRESS_READ, BK_PROGRESS_RESTORED}));
    EXPECT_EQ(dataOf(BK_PROGRESS_RESTORED), 0u);
}

TEST_F(SwiftPreag, AWrittenFileRestoresIntoAnEmptyStore) {
    auth_sxxx r = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBB");
    std::strcpy(r.kma_cor, "CORAFRPP");
    preag(&r, '2', 12, 4, "240315", 0);
    r.own_counter = 77;
    r.cor_counter = 88;
    add(r);
    const std::string file = dir + "/round.bak";
    back_bswift_aut_s selection{};
    std::strcpy(selection.kma, "ABCDBEBB");
    ASSERT_EQ(Backup(BACK_SWPREAG, file.c_str(), log.c_str(), "operator", bktest::logLine, bktest::respond, &selection,
                     "msgcatmain"),
              0u);
    // The reader leaves an existing pair alone, so without this deletion the checks would read the
    // record added above.
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);
    bktest::reset();
    ASSERT_EQ(restorePreag(file), 0u) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx back = stored("ABCDBEBB", "CORAFRPP");
    // 77 travels as hexadecimal 4D, so equal values show that writer and reader use the same base.
    EXPECT_EQ(back.own_counter, 77);
    EXPECT_EQ(back.cor_counter, 88);
    EXPECT_EQ(back.val_pr[0], '2');
    int16_t own = 0;
    std::memcpy(&own, back.val_pr + 1, 2);
    EXPECT_EQ(own, 12);
    EXPECT_EQ(back.keys_cor_valid_val, 4);
    // The user name passed by restore() shows that the restore wrote this record.
    EXPECT_STREQ(back.user_ids[1], "restorer");
}
