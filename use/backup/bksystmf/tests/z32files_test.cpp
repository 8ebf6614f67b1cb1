// Own-system key files through the router over a fresh control database: a
// round trip of whole key records, the layout read back through this test's
// own unprotect, the transport protection (another STK and storage key, a
// wrong password, a changed byte, the old protection), field errors, existing
// records and the selection.
#include <openssl/evp.h>

#include "bkutilty/bkrecord.h"
#include "swiftfixture.h"

namespace {

using namespace swifttest;

// The password is eight characters with its blanks counted: unprotect passes length 8 to PBKDF2,
// and the password fields are filled with an 8-byte memcpy, so no terminator is carried.
constexpr char kPassword[] = "ABC     ";

// The test's own unprotect of a record of the current format.
std::string unprotect(const std::string& header, std::string record, uint32_t volume, uint32_t number) {
    unsigned char salt[16];
    // The salt stands in the header as 32 hex digits from offset 80, two for each byte: the digits
    // "0A" give the byte 10.
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<unsigned char>(std::stoi(header.substr(80 + 2 * i, 2), nullptr, 16));
    // The iteration count is eight decimal digits at offset 112, directly behind the salt.
    const int iterations = std::stoi(header.substr(112, 8));
    // PBKDF2 yields 96 bytes; the cipher key of the records is the 32 bytes from offset 32.
    unsigned char keys[96];
    PKCS5_PBKDF2_HMAC(kPassword, 8, salt, 16, iterations, EVP_sha256(), 96, keys);
    // The counter block starts with the volume and the record number, high byte first, and ends in
    // eight zero bytes. Volume 1, record 2 gives 00 00 00 01 00 00 00 02. A record of 1656 bytes
    // uses 104 blocks counted up in the zero part, so two records never share key stream.
    unsigned char iv[16] = {static_cast<unsigned char>(volume >> 24), static_cast<unsigned char>(volume >> 16),
                            static_cast<unsigned char>(volume >> 8), static_cast<unsigned char>(volume),
                            static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
                            static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    // In counter mode enciphering and deciphering are the same XOR with the key stream, so the
    // encrypt call also unprotects. There is no padding and thus no final call.
    EVP_EncryptInit_ex(c, EVP_aes_256_ctr(), nullptr, keys + 32, iv);
    // The record is changed in place; it came by value, so the caller's bytes stay as read.
    auto* p = reinterpret_cast<unsigned char*>(record.data());
    EVP_EncryptUpdate(c, p, &n, p, static_cast<int>(record.size()));
    EVP_CIPHER_CTX_free(c);
    return record;
}

void text(char* field, size_t size, const std::string& value) {
    // Clearing first leaves a NUL behind a shorter value. A value as long as the field fills it
    // and leaves no terminator, so callers pass a size one larger than the longest text.
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(size, value.size()));
}

// A whole key record: keys of both origins, counters, references, both
// pre-agreements, texts; every seventh suspended, excluded or deleted.
auth_sxxx full(int i, const char* kma) {
    char cor[9];
    // The index becomes two letters: 0 gives CRAAFRPP, 3 gives CRADFRPP, 27 gives CRBBFRPP. The
    // tests name records by these letters; indexes up to 675 stay within A to Z.
    std::snprintf(cor, sizeof cor, "CR%c%cFRPP", 'A' + i / 26, 'A' + i % 26);
    auth_sxxx r = bare(kma, cor, kma);
    text(r.kma_cor, sizeof r.kma_cor, cor);
    text(r.kma_usr_ext, sizeof r.kma_usr_ext, kma);
    text(r.kma_cor_ext, sizeof r.kma_cor_ext, cor);
    bkeSlot(&r.snd_keys[0], static_cast<unsigned char>(i), "240101", 0);
    std::memcpy(r.snd_keys[0].end_date, "250101", 6);
    // Every fifth record also has a manually entered key in its second send slot. Its clear bytes
    // depend on the index: record 5 has 15 to 30.
    if (i % 5 == 0) {
        unsigned char clear[16];
        for (int k = 0; k < 16; ++k) clear[k] = static_cast<unsigned char>(i * 3 + k);
        manualSlot(&r.snd_keys[1], clear, 32, "250101");
        // Replaces the check value left by manualSlot with zero bytes. The test of the blank check
        // value fills this slot again without this step.
        std::memset(r.snd_keys[1].kcv, 0, 8);
        std::memcpy(r.snd_keys[1].end_date, "260101", 6);
    }
    // The last argument is the direction: the layout test reads '0' for this receive slot and '1'
    // for the send slot. The seed is moved by 100 to set it apart from the send key's.
    bkeSlot(&r.rcv_keys[0], static_cast<unsigned char>(i + 100), "240201", 0, '0');
    std::memcpy(r.rcv_keys[0].end_date, "250201", 6);
    // The two counters lie far apart, so that an exchange of the two fields would show.
    r.own_counter = i + 1;
    r.cor_counter = 1000 + i;
    text(r.curr_date_init, 7, "240101");
    text(r.curr_date_resp, 7, "240102");
    text(r.trn_init_snd, 17, "TRN" + std::to_string(1000000 + i));
    text(r.trn_resp_rcv, 17, "RSP" + std::to_string(i));
    text(r.trn_ext[2], 17, "EXT" + std::to_string(i));
    text(r.disc_curr_date, 7, "240103");
    text(r.disc_curr_date_resp, 9, "240104");
    // The key reference is origin, direction and date followed by the check value of the first
    // send key, 16 bytes without a terminator.
    std::memcpy(r.ref_ext, "B1240101", 8);
    std::memcpy(r.ref_ext + 8, r.snd_keys[0].kcv, 8);
    r.preag_state = 3;
    bkrec::Preag& v = *bkrec::approved(r);
    v.type = '0';
    v.ownPeriod = 12;
    // The lengths 7, 5 and 9 in these copies include the NUL of the literal.
    std::memcpy(v.date, "240101", 7);
    std::memcpy(v.time, "1200", 5);
    v.autoStart = 1;
    v.techno = '1';
    v.mt960 = 1;
    v.distribute = 0;
    // Remainder 2 by seven marks an excluded record, 1 a suspended and 3 a deleted one, so no
    // record is in two of these states.
    v.exclusion = i % 7 == 2 ? 1 : 2;
    v.corPeriod = 6;
    std::memcpy(v.start, "20240101", 9);
    std::memcpy(v.end, "20991231", 9);
    bkrec::Preag& n = *bkrec::unapproved(r);
    // The unapproved pre-agreement starts as a copy and then gets another period, so that a mix-up
    // of the two shows. Its exclusion is set again because the copied value may be 1.
    n = v;
    n.ownPeriod = 3;
    n.exclusion = 2;
    // Two bytes are copied, the letter and its NUL, so the flag also reads as a string.
    std::memcpy(r.deleted, "N", 2);
    if (i % 7 == 1) {
        std::memcpy(r.susp_approved, "S", 2);
        text(r.susp_date_1, 9, "20240601");
        text(r.susp_date_2, 9, "20240602");
    }
    // Records 3, 10, 17 and so on are approved for deletion; tests that need whole records
    // compared must leave these indexes out.
    if (i % 7 == 3) {
        std::memcpy(r.deleted, "D", 2);
        std::memcpy(r.del_approved, "D", 2);
        text(r.del_date_ext, 9, "20240501");
    }
    for (int k = 0; k < 6; ++k) text(r.user_ids[k], 9, "USER" + std::to_string(k));
    // The address holds a line break, which has to survive the round trip inside the field.
    text(reinterpret_cast<char*>(r.kma_addr), 201, "Bank " + std::to_string(i) + "\r\nMain Street 1");
    text(reinterpret_cast<char*>(r.kma_addr_new), 201, "New bank " + std::to_string(i));
    text(reinterpret_cast<char*>(r.error_info), 250, "no error");
    return r;
}

// The fields the format carries, as one text to compare (whole records of a
// deletion-approved relationship: only its flags and dates).
std::string carried(const auth_sxxx& r) {
    // The fixed-size fields are taken by length. The user and date of the last update are left out
    // on purpose, because a restore sets its own.
    std::string s(r.own_dest, 8);
    s += std::string(r.cor_dest, 8) + r.deleted[0] + r.del_approved[0] + std::string(r.del_date_ext, 8) +
         r.suspended[0] + r.susp_approved[0] + r.flag_ext[0];
    if (r.del_approved[0] == 'D') return s;
    auto slot = [&](const auth_key_slot& k) {
        // Takes the raw bytes of the slot up to term1; from there on just the end date and the
        // status count, so a difference in other later fields goes unnoticed.
        return std::string(reinterpret_cast<const char*>(&k), offsetof(auth_key_slot, term1)) +
               std::string(k.end_date, 6) + std::to_string(k.status);
    };
    for (const auto& k : r.snd_keys) s += slot(k);
    for (const auto& k : r.rcv_keys) s += slot(k);
    s += std::to_string(r.own_counter) + "/" + std::to_string(r.cor_counter);
    // A length of 7 for a six-digit date includes the byte behind it, so a lost terminator shows
    // as a difference too. The references without a length are read up to their NUL.
    s += std::string(r.curr_date_init, 7) + std::string(r.curr_date_resp, 7) + r.trn_init_snd + r.trn_resp_rcv +
         r.trn_ext[2] + std::string(r.disc_curr_date, 7) + std::string(r.disc_curr_date_resp, 8) +
         std::string(r.ref_ext, 16) + r.kma_usr + "/" + r.kma_cor + "/" + r.kma_usr_ext + "/" + r.kma_cor_ext;
    s += std::to_string(r.preag_state) + std::string(reinterpret_cast<const char*>(r.val_pr), 45) +
         std::string(reinterpret_cast<const char*>(r.new_pr), 45);
    s += std::string(r.susp_date_1, 9) + std::string(r.susp_date_2, 9);
    for (const auto& u : r.user_ids) s += std::string(u) + "/";
    s += std::string(reinterpret_cast<const char*>(r.kma_addr)) + std::string(reinterpret_cast<const char*>(r.kma_addr_new)) +
         std::string(reinterpret_cast<const char*>(r.error_info));
    return s;
}

// A record of the current format built here from its layout (unprotected):
// one send key slot given as its 42 bytes, the others empty.
std::string layoutRecord(const char* own, const char* cor, const std::string& sendSlot, const char* counters,
                         const std::string& approvedPreag) {
    // Starting from blanks leaves each place not set below as the format has it for unused space.
    std::string rec(1656, ' ');
    rec.replace(0, 8, own);
    rec.replace(8, 8, cor);
    // Each replacement must have exactly the length it replaces, here 42, or all later offsets
    // move.
    rec.replace(35, 42, sendSlot);
    // Marks the five other slots as holding no key. Values 1 and 2 are the later send slots, with
    // the size at 93 and 135; 3 to 5 are the receive slots, at 177, 219 and 261.
    for (int s = 1; s < 6; ++s) rec.replace((s < 3 ? 35 : 161) + (s % 3) * 42 + 16, 2, "00");
    // The 24 digits are the own counter, six zeros, the correspondent's counter and six zeros.
    rec.replace(287, 24, counters);
    // The length 3 is given because the text begins with a NUL; without it the string would be
    // empty and the record too short.
    rec.replace(483, 11, std::string(own, 8) + std::string("\0  ", 3));
    rec.replace(494, 11, std::string(cor, 8) + std::string("\0  ", 3));
    // State 2 says that just the approved pre-agreement is present.
    rec[527] = '2';
    rec.replace(528, 60, approvedPreag);
    // The 21 digits run from 588 to 608 and so also cover the exclusion byte, which is binary and
    // is therefore written over on the next line.
    rec.replace(588, 21, "000000" "000000" "0000" "0000" "0");
    rec.replace(608, 1, std::string(1, '\x02'));
    rec.replace(609, 5, "00000");
    rec.replace(648, 2, "NN");
    rec.replace(658, 2, "0N");
    rec.replace(1643, 13, "ZBKNOVRECORD1");
    return rec;
}

std::string slotText(const auth_key_slot& k, const char* length, const char* end, const std::string& status) {
    // The parts must add up to 42 bytes: key 16, length 2, origin and direction 1 each, date 6,
    // check value 8, end date 6, status 2. The status comes as a std::string because it may hold a
    // zero byte.
    return std::string(reinterpret_cast<const char*>(k.key), 16) + length + k.key_id[0] + k.key_id[1] +
           std::string(k.eff_date, 6) + std::string(k.kcv, 8) + end + status;
}

// type, own period (5), date, time, started automatically, techno, MT 960, distribute, exclusion, correspondent period (5).
std::string preagText(const char* ownPeriod) {
    std::string p = std::string("0") + ownPeriod + "240101" "1200" "1" "1" "0" "1";
    // The binary exclusion byte is added on its own: inside one literal, the digits that follow
    // would be read as part of the hex escape.
    p += '\x02';
    p += "00006";
    // Fills up to the 60-byte space of the record; the start and end dates thereby stay blank.
    p.resize(60, ' ');
    return p;
}

// A file of the old protection: the records scrambled, the STK under the key
// file protection key given (the installation's own when none is) with the
// check value given.
std::string oldFile(const std::vector<std::string>& records, const unsigned char* stk = kStk,
                    const char* stkKcv = "89ABCDEF", const unsigned char* keyFileKey = nullptr) {
    char h[49];
    // Gives the first 48 header bytes plus a NUL. The counts include the header as record 1, so
    // one key record gives 000002 twice and five give 000006.
    std::snprintf(h, sizeof h, "V3R2NOV001AAAABEBB   24120112001" "0101%06zu%06zu", records.size() + 1,
                  records.size() + 1);
    std::string header(412, ' ');
    header.replace(0, 48, h);
    // The check value of the STK is at 48 and the protected STK at 56, 16 bytes long.
    header.replace(48, 8, stkKcv);
    unsigned char modifier[8], stored[16];
    const unsigned char zeros[16] = {};
    // A caller may give another key file protection key to build a file which this installation
    // cannot open.
    if (keyFileKey) std::memcpy(modifier, keyFileKey, 8);
    else tpz_keyfile_key(modifier);
    fjkst1(zeros, modifier, stk, stored);
    header.replace(56, 16, std::string(reinterpret_cast<const char*>(stored), 16));
    std::string file = header;
    // Each record is taken as a copy, since the scrambler works in place.
    for (std::string r : records) {
        fEncodeRecord(kPassword, 1656, reinterpret_cast<unsigned char*>(r.data()));
        file += r;
    }
    return file;
}

// Drives a backup and a restore through the router with the test password and reads the store
// back, so that each test states only its records, its answers and its expected results.
class OwnSystemFiles : public SwiftStore {
protected:
    uint32_t backupOwn(const char* kma, const std::string& file, BACK_RESP_FN resp = bktest::respond) {
        back_bswift_aut_s selection{};
        std::strcpy(selection.kma, kma);
        selection.complete = 1;
        // The selection starts zeroed and takes exactly the eight password bytes.
        std::memcpy(selection.password, kPassword, 8);
        return Backup(BACK_Z32NOV, file.c_str(), log.c_str(), "operator", bktest::logLine, resp, &selection,
                      "msgcatmain");
    }
    uint32_t restoreOwn(const std::string& file, const char* password = kPassword) {
        back_rz32_s o{};
        // Reads eight bytes whatever the text, so a password given here must be padded with blanks
        // to at least eight characters, as "WRONG   " is.
        std::memcpy(o.password, password, 8);
        return restore(file, &o, REST_Z32NOV);
    }
    // The relationships lie in two tables, and both are emptied. A failed assertion leaves this
    // method but not the calling test.
    void clearStore() { ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0); }
    std::vector<auth_sxxx> all() {
        std::vector<auth_sxxx> out;
        auth_sxxx r{};
        // Reads on until the first nonzero result, whether that is the end or an error; the tests
        // therefore check the number of records.
        for (int p = DBM_FIRST; dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, p) == 0; p = DBM_NEXT)
            out.push_back(r);
        return out;
    }
    std::string today() {
        char t[7] = {};
        get_gm_date13(t);
        return t;
    }
};

}  // namespace

TEST_F(OwnSystemFiles, WholeRecordsComeBackAsTheyWere) {
    storeStk();
    const char* kmas[] = {"AAAABEBB", "BBBBFRPP", "CCCCDEFF"};
    // Fifty records over three KMAs take in each of the variants that full makes by fives and
    // sevens.
    for (int i = 0; i < 50; ++i) add(full(i, kmas[i % 3]));
    const std::vector<auth_sxxx> before = all();
    ASSERT_EQ(before.size(), 50u);
    const std::string file = dir + "/own.bak";
    ASSERT_EQ(backupOwn("ALL", file), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_EQ(dataOf(BK_PROGRESS_BACKED_UP), 50u);
    EXPECT_NE(std::find_if(userLogEntries.begin(), userLogEntries.end(),
                           [](const auto& e) { return e.second.find("Starting Backup with KMA ALL") != std::string::npos; }),
              userLogEntries.end());

    bktest::reset();
    // The file was written for ALL, so the question is about the whole store. The records are
    // still there; only after a yes are they deleted, and all 50 then count as added.
    bktest::answers()[BK_ASK_DELETE_ALL] = BK_ANS_YES;
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_NE(dataOf(BK_PROGRESS_DELETING), 0xFFFFFFFFu);
    EXPECT_EQ(dataOf(BK_PROGRESS_ADDED), 50u);
    EXPECT_TRUE(logged("TPZ6128I: "));
    EXPECT_TRUE(logged("TPZ6151I: "));
    const std::vector<auth_sxxx> after = all();
    ASSERT_EQ(after.size(), 50u);
    // Compares by position, which holds as long as both reads give the same order.
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(carried(after[i]), carried(before[i])) << before[i].own_dest << " " << before[i].cor_dest;
        // The restore stamps its own user, eight characters with the blank, and the current date.
        EXPECT_STREQ(after[i].upd_user, "Restore ");
        EXPECT_EQ(std::string(after[i].upd_date), today());
    }
}

// A manually entered key with a blank check value, as its entry may leave it,
// comes back with the record's other keys.
TEST_F(OwnSystemFiles, AManualKeyWithABlankCheckValueRestoresWithItsRecord) {
    storeStk();
    auth_sxxx r = full(0, "AAAABEBB");
    unsigned char clear[16];
    for (int k = 0; k < 16; ++k) clear[k] = static_cast<unsigned char>(0x30 + k);
    // Fills the slot anew, so the zero check value set by full for index 0 is gone and the one
    // left by manualSlot is tested.
    manualSlot(&r.snd_keys[1], clear, 32, "250101");
    std::memcpy(r.snd_keys[1].end_date, "260101", 6);
    add(r);
    // The record is read back before the backup, so both sides of the comparison have been through
    // the store.
    const auth_sxxx before = stored("AAAABEBB", r.cor_dest);
    const std::string file = dir + "/blank.bak";
    ASSERT_EQ(backupOwn("AAAABEBB", file), 0u) << ::testing::PrintToString(bktest::logged());
    clearStore();
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_FALSE(logged("Error TPZ6060: ")) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx after = stored("AAAABEBB", r.cor_dest);
    EXPECT_EQ(carried(after), carried(before));
    EXPECT_EQ(std::string(after.snd_keys[1].kcv, 8), "        ");
    EXPECT_EQ(std::memcmp(after.snd_keys[1].key, before.snd_keys[1].key, 16), 0);
    // The receive key must still be there: an objection to the manual key would have cost the
    // record its other keys.
    EXPECT_EQ(after.rcv_keys[0].key_size, 32);
}

TEST_F(OwnSystemFiles, TheLayoutReadBack) {
    storeStk();
    auth_sxxx r = full(0, "AAAABEBB");
    r.preag_state = 2;
    bkrec::unapproved(r)->ownPeriod = 0;
    // The period 6 shows in the file as "000006" at 528: the type '0' followed by the five digits
    // 00006.
    bkrec::approved(r)->ownPeriod = 6;
    add(r);
    const std::string file = dir + "/layout.bak";
    ASSERT_EQ(backupOwn("ALL", file), 0u);
    const Volume v = readFile(file);
    // One header and one record, 2068 bytes.
    ASSERT_EQ(v.bytes.size(), 412u + 1656);
    const std::string h = v.at(0, 412);
    EXPECT_EQ(h.substr(0, 21), "V3R2NOV0" "01" "ALL        ");
    // Begins one byte before the volume number: a flag, volume 01, 01, the two counts of 2, which
    // include the header, and the check value of the STK.
    EXPECT_EQ(h.substr(31, 25), "00101000002000002" "89ABCDEF");
    // The STK is not in the header as the store keeps it.
    unsigned char storage[8];
    tpz_storage_key(storage);
    unsigned char stored[16];
    const unsigned char zeros[16] = {};
    // Builds the STK as the store keeps it, under the storage key, so that the header can be shown
    // to hold neither this form nor the clear one.
    fjkst1(zeros, storage, kStk, stored);
    EXPECT_NE(h.substr(56, 16), std::string(reinterpret_cast<const char*>(stored), 16));
    EXPECT_NE(h.substr(56, 16), std::string(reinterpret_cast<const char*>(kStk), 16));
    // The header is record 1, so the first key record is unprotected as number 2 of volume 1.
    const std::string rec = unprotect(h, v.bytes.substr(412, 1656), 1, 2);
    EXPECT_EQ(rec.substr(0, 16), "AAAABEBBCRAAFRPP");
    const std::string slot = rec.substr(35, 42);
    EXPECT_EQ(slot.substr(0, 16), std::string(reinterpret_cast<const char*>(r.snd_keys[0].key), 16));
    // Size 32, origin B, direction 1 and date 240101, then check value, end date and a one-digit
    // status with its zero byte: 26 bytes.
    EXPECT_EQ(slot.substr(16, 26), "32B1240101" + std::string(r.snd_keys[0].kcv, 8) + "250101" + std::string("0\0", 2));
    EXPECT_EQ(rec.substr(161 + 16, 4), "32B0");
    // Index 0 gives the counters 1 and 1000, each followed by six zeros.
    EXPECT_EQ(rec.substr(287, 24), "000001000000001000000000");
    EXPECT_EQ(rec.substr(483, 11), std::string("AAAABEBB\0  ", 11));
    EXPECT_EQ(rec.substr(494, 8), "CRAAFRPP");
    EXPECT_EQ(rec[527], '2');
    EXPECT_EQ(rec.substr(528, 6), "000006");
    EXPECT_EQ(rec.substr(648, 2), "NN");
    EXPECT_EQ(rec.substr(658, 2), "0N");
    EXPECT_EQ(rec.substr(945, 8), std::string("USER0\0  ", 8));
    EXPECT_EQ(rec.substr(993, 10), std::string("New bank 0", 10));
    EXPECT_EQ(rec.substr(1193, 7), "Bank 0\r");
    EXPECT_EQ(rec.substr(1643, 13), "ZBKNOVRECORD1");
}

TEST_F(OwnSystemFiles, TheProtectionTravelsWithThePasswordAlone) {
    storeStk();
    // All six indexes are multiples of five, so each record has a manual key. 10 is left out
    // because its remainder by seven is 3, which makes it a record approved for deletion.
    for (int i : {0, 5, 15, 20, 25, 30}) add(full(i, "AAAABEBB"));
    const std::vector<auth_sxxx> before = all();
    const std::string file = dir + "/protected.bak";
    ASSERT_EQ(backupOwn("AAAABEBB", file), 0u);

    // A wrong password, and a changed byte: nothing is stored.
    clearStore();
    bktest::reset();
    EXPECT_EQ(restoreOwn(file, "WRONG   "), BK_BAD_PASSWORD);
    EXPECT_TRUE(logged("Error TPZ6030: "));
    EXPECT_EQ(records(), 0);
    std::string bytes = readFile(file).bytes;
    // Changes one bit in the second record. The first is still intact, so an empty store
    // afterwards proves that the file is checked before a record is stored.
    bytes[412 + 1656 + 700] ^= 1;
    const std::string changed = dir + "/changed.bak";
    std::ofstream(changed, std::ios::binary) << bytes;
    bktest::reset();
    EXPECT_EQ(restoreOwn(changed), BK_BAD_HEADER);
    EXPECT_TRUE(logged("Error TPZ6131: "));
    EXPECT_EQ(records(), 0);

    // Another installation: another STK and another storage key.
    ASSERT_EQ(direct.runScript("DELETE FROM QRXUSEPARAM;"), 0);
    const std::string keyFile = std::string(std::getenv("RDX_HOME")) + "/" + std::getenv("RDXINSTANCE") + "/qrxzovky";
    // Without the old key file, new settings can be made; the reset that follows makes the process
    // work with them.
    std::filesystem::remove(keyFile);
    ASSERT_EQ(tpz_make_key_settings("0123456789ABCDEF"), 0);
    tpz_reset_key_settings();
    const unsigned char otherStk[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
    use_tab1_s row{};
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    tpz_storage_key(storage);
    fjkst1(zeros, storage, otherStk, row.stk);
    // Differs from the check value 89ABCDEF in the file, as the STKs themselves do.
    std::memcpy(row.stk_kcv, "FEDCBA98", 8);
    ASSERT_EQ(insert_tab1(&row), 0);
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    const std::vector<auth_sxxx> after = all();
    ASSERT_EQ(after.size(), before.size());
    int manual = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            for (const auto* pair : {&after[i].snd_keys[k], &after[i].rcv_keys[k]}) {
                if (pair->key_size == 0) continue;
                // The first argument tells a manual key from an exchanged one. Each key must match
                // its check value under the STK of the new installation.
                EXPECT_EQ(fCheckKey(pair->key_id[0] == 'M' ? 1 : 0, otherStk, pair->kcv, pair->key), 1);
            }
        }
        const auth_key_slot& m = after[i].snd_keys[1];
        if (m.key_size != 0 && m.key_id[0] == 'M') {
            // The clear manual key is the one stored before.
            unsigned char now[16], then[16];
            std::memcpy(now, m.key, 16);
            fCipherKey(1, otherStk, nullptr, now);
            tpz_reset_key_settings();
            std::memcpy(then, before[i].snd_keys[1].key, 16);
            // The manual key from before the backup can be deciphered only with the earlier
            // settings, so the new key file is moved aside for this step. It must be put back, and
            // the settings reset, before the next key is looked at.
            std::filesystem::rename(keyFile, keyFile + ".other");
            tpz_reset_key_settings();
            fCipherKey(1, kStk, nullptr, then);
            std::filesystem::rename(keyFile + ".other", keyFile);
            tpz_reset_key_settings();
            EXPECT_EQ(std::memcmp(now, then, 16), 0);
            ++manual;
        }
    }
    // Guards against a loop that compared nothing: one manual key for each of the six records.
    EXPECT_EQ(manual, 6);
}

TEST_F(OwnSystemFiles, AnOldProtectionFileRestoresAfterAWarning) {
    storeStk();
    auth_key_slot k;
    bkeSlot(&k, 0x42, "240101", 0);
    const std::string file = dir + "/old.bak";
    std::ofstream(file, std::ios::binary)
        << oldFile({layoutRecord("AAAABEBB", "COROFRPP", slotText(k, "32", "250101", std::string("0\0", 2)),
                                 "000005000000000006000000", preagText("00012"))});
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_TRUE(logged("Warning TPZ6133: "));
    const auth_sxxx r = stored("AAAABEBB", "COROFRPP");
    EXPECT_EQ(std::memcmp(r.snd_keys[0].key, k.key, 16), 0);
    // The counter text 000005 000000 000006 000000 gives 5 and 6.
    EXPECT_EQ(r.own_counter, 5);
    EXPECT_EQ(r.cor_counter, 6);
    EXPECT_EQ(bkrec::approved(r)->ownPeriod, 12);
    EXPECT_EQ(r.preag_state, 2);
}

// A file of the old protection written by another installation (another STK,
// another storage key, the same key file protection key) gives every key right,
// exchanged and manually entered; one of another key file protection key is
// refused before a record is stored, so that no key is stored wrong.
TEST_F(OwnSystemFiles, AnOldProtectionFileOfAnotherInstallationRestoresEveryKeyOrIsRefused) {
    auth_key_slot exchanged, manual;
    bkeSlot(&exchanged, 0x42, "240101", 0);
    unsigned char clear[16];
    for (int i = 0; i < 16; ++i) clear[i] = static_cast<unsigned char>(0x61 + 7 * i);
    // Supplies the dates, check value and direction; the key itself is then replaced by the clear
    // bytes enciphered as a manual key, and the origin by 'M'.
    bkeSlot(&manual, 0x61, "240101", 0);
    std::memcpy(manual.key, clear, 16);
    fCipherKey(1, kStk, nullptr, manual.key);
    manual.key_id[0] = 'M';
    unsigned char again[16];
    char stkKcv[9] = {};
    // Gets the true check value of the STK for the header. An STK opened with a wrong key file
    // protection key would not match it.
    gen_stk(hexOf(kStk).c_str(), std::string(32, '0').c_str(), again, stkKcv);
    auto record = [&](const char* cor) {
        std::string rec = layoutRecord("AAAABEBB", cor, slotText(exchanged, "32", "250101", std::string("0\0", 2)),
                                       "000005000000000006000000", preagText("00012"));
        // Puts the manual key into the second send slot, at offset 77, which layoutRecord left
        // empty.
        rec.replace(35 + 42, 42, slotText(manual, "32", "250101", std::string("0\0", 2)));
        return rec;
    };

    // This installation: another storage key and another STK.
    const std::string keyFile = std::string(std::getenv("RDX_HOME")) + "/" + std::getenv("RDXINSTANCE") + "/qrxzovky";
    std::filesystem::remove(keyFile);
    ASSERT_EQ(tpz_make_key_settings("0123456789ABCDEF"), 0);
    tpz_reset_key_settings();
    const unsigned char otherStk[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};
    use_tab1_s row{};
    const unsigned char zeros[16] = {};
    unsigned char storage[8];
    tpz_storage_key(storage);
    fjkst1(zeros, storage, otherStk, row.stk);
    gen_stk(hexOf(otherStk).c_str(), std::string(32, '0').c_str(), again, row.stk_kcv);
    ASSERT_EQ(insert_tab1(&row), 0);

    const unsigned char otherFileKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::string refused = dir + "/otherkey.bak";
    // The STK is protected under a key this installation does not have, so the whole file must be
    // refused and the store stay empty.
    std::ofstream(refused, std::ios::binary) << oldFile({record("COROFRPP")}, kStk, stkKcv, otherFileKey);
    EXPECT_EQ(restoreOwn(refused), BK_STK_DIFFERS);
    EXPECT_TRUE(logged("Error TPZ6135: "));
    EXPECT_EQ(records(), 0);

    bktest::reset();
    const std::string file = dir + "/old.bak";
    std::ofstream(file, std::ios::binary) << oldFile({record("COROFRPP")}, kStk, stkKcv);
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx r = stored("AAAABEBB", "COROFRPP");
    ASSERT_EQ(r.snd_keys[0].key_size, 32);
    ASSERT_EQ(r.snd_keys[1].key_size, 32);
    // Finds the two keys by origin, because their order in the slots is not part of what is
    // tested.
    const auth_key_slot& b = r.snd_keys[0].key_id[0] == 'B' ? r.snd_keys[0] : r.snd_keys[1];
    const auth_key_slot& m = r.snd_keys[0].key_id[0] == 'M' ? r.snd_keys[0] : r.snd_keys[1];
    EXPECT_EQ(fCheckKey(0, otherStk, b.kcv, b.key), 1);
    unsigned char now[16];
    std::memcpy(now, m.key, 16);
    // Deciphers a copy in place under the new STK and the new storage key; the result must be the
    // clear bytes from the start of the test.
    fCipherKey(1, otherStk, nullptr, now);
    EXPECT_EQ(std::memcmp(now, clear, 16), 0);
}

TEST_F(OwnSystemFiles, FieldErrorsAreLoggedAndTheRunGoesOn) {
    storeStk();
    auth_sxxx big = full(1, "AAAABEBB");
    // Seven digits do not fit the six of the field. The backup logs this, writes 000000 and still
    // ends with 0.
    big.own_counter = 1000000;
    add(big);
    const std::string file = dir + "/big.bak";
    ASSERT_EQ(backupOwn("AAAABEBB", file), 0u);
    EXPECT_TRUE(logged("Error TPZ6010: The own counter"));
    const Volume v = readFile(file);
    EXPECT_EQ(unprotect(v.at(0, 412), v.bytes.substr(412, 1656), 1, 2).substr(287, 6), "000000");

    // Bad fields of a file: the keys of the record are dropped, or the field defaulted.
    clearStore();
    bktest::reset();
    auth_key_slot k;
    bkeSlot(&k, 0x42, "240101", 0);
    const std::string good = std::string("0\0", 2);
    auth_key_slot badOrigin = k;
    badOrigin.key_id[0] = 'X';
    const std::string bad = dir + "/fields.bak";
    // Each record has one bad field: the size 24, the status AB, the origin X, an end date in
    // month 13 and an own period of 150. The correspondent's name ties each message to its record.
    std::ofstream(bad, std::ios::binary) << oldFile(
        {layoutRecord("AAAABEBB", "CORAFRPP", slotText(k, "24", "250101", good), "000001000000000001000000", preagText("00012")),
         layoutRecord("AAAABEBB", "CORBFRPP", slotText(k, "32", "250101", "AB"), "000001000000000001000000", preagText("00012")),
         layoutRecord("AAAABEBB", "CORCFRPP", slotText(badOrigin, "32", "250101", good), "000001000000000001000000",
                      preagText("00012")),
         layoutRecord("AAAABEBB", "CORDFRPP", slotText(k, "32", "251399", good), "000001000000000001000000", preagText("00012")),
         layoutRecord("AAAABEBB", "COREFRPP", slotText(k, "32", "250101", good), "000001000000000001000000", preagText("00150"))});
    ASSERT_EQ(restoreOwn(bad), 0u) << ::testing::PrintToString(bktest::logged());
    // All five relationships are stored, whatever was wrong with their fields.
    EXPECT_EQ(records(), 5);
    for (const char* id : {"CORAFRPP: Error TPZ6053: ", "CORBFRPP: Error TPZ6054: ", "CORCFRPP: Error TPZ6057: ",
                           "CORDFRPP: Error TPZ6056: ", "COREFRPP: Error TPZ6045: "})
        EXPECT_TRUE(logged(id)) << id;
    for (const char* cor : {"CORAFRPP", "CORBFRPP", "CORCFRPP"}) EXPECT_EQ(stored("AAAABEBB", cor).snd_keys[0].key_size, 0) << cor;
    char renewal[7] = {};
    // A bad end date is replaced by the one reckoned from the effective date 240101 and the own
    // period 12, and the key is kept.
    get_new_date("240101", 12, renewal);
    EXPECT_EQ(std::string(stored("AAAABEBB", "CORDFRPP").snd_keys[0].end_date, 6), renewal);
    // The own period 150 is not accepted and becomes the default 6.
    EXPECT_EQ(bkrec::approved(stored("AAAABEBB", "COREFRPP"))->ownPeriod, 6);
}

TEST_F(OwnSystemFiles, ExistingRecordsAndTheSelection) {
    storeStk();
    add(full(0, "ABCDEFGH"));
    add(full(1, "ABCDEFGH"));
    add(full(3, "ABCDEFGH"));  // deletion approved
    add(full(2, "WXYZEFGH"));
    const std::string file = dir + "/abcd.bak";
    ASSERT_EQ(backupOwn("ABCDEFGH", file), 0u);
    // Three records belong to the KMA chosen; the one of WXYZEFGH is left out.
    EXPECT_EQ(readFile(file).bytes.size(), 412u + 3 * 1656);

    // The pair of another KMA, an existing record and a deletion-approved one.
    auth_sxxx foreign = full(1, "ABCDEFGH");
    // Same pair as record 1 of the file, but held by another KMA. The stored one is deleted from
    // both tables first, so that this one can be added in its place.
    std::strcpy(foreign.kma_usr, "ZZZZEFGH");
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA WHERE BK_USER_SPEC_COR = 'CRABFRPP'; "
                               "DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CRABFRPP';"),
              0);
    add(foreign);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXXAUTK WHERE BK_USER_SPEC_COR = 'CRADFRPP'"), 1);
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(restoreOwn(file), 0u) << ::testing::PrintToString(bktest::logged());
    bool asked = false;
    for (const auto& s : bktest::sent()) asked = asked || (s.code == BK_ASK_DELETE_KMA && s.text == "ABCDEFGH");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(logged("CRABFRPP: Error TPZ6123: "));
    // The relationship of the other KMA stays untouched, while the run itself goes on and ends
    // with 0.
    EXPECT_STREQ(stored("ABCDEFGH", "CRABFRPP").kma_usr, "ZZZZEFGH");
    EXPECT_TRUE(logged("CRAAFRPP: TPZ6032I: "));
    // The store replaces a relationship whose deletion is approved when it is added again.
    EXPECT_TRUE(logged("CRADFRPP: TPZ6031I: "));
    const auth_sxxx deleted = stored("ABCDEFGH", "CRADFRPP");
    EXPECT_EQ(deleted.del_approved[0], 'D');
    EXPECT_STREQ(deleted.upd_user, "Restore ");
    // Just CRAAFRPP counts as updated: CRABFRPP was refused and CRADFRPP was added again.
    EXPECT_EQ(dataOf(BK_PROGRESS_UPDATED), 1u);

    // An empty KMA writes no record; an invalid one is refused.
    bktest::reset();
    const std::string none = dir + "/none.bak";
    ASSERT_EQ(backupOwn("", none), 0u);
    // With an empty KMA the header says ALL followed by NULs, unlike the blanks after a KMA given
    // as ALL, and the file is the header alone.
    EXPECT_EQ(readFile(none).at(10, 11), std::string("ALL\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(readFile(none).bytes.size(), 412u);
    bktest::reset();
    EXPECT_EQ(backupOwn("AB1", dir + "/bad.bak"), BK_BAD_KMA);
    EXPECT_TRUE(logged("Error TPZ6001: "));
}

namespace {

// A record of release 1 or 2 built here from its layout.
std::string releaseRecord(int release, const char* own, const char* cor, const std::string& kmaUsr,
                          const std::string& kmaCor, const std::string& sendSlot, const std::string& preag) {
    std::string rec(release == 2 ? 700 : 661, ' ');
    rec.replace(0, 8, own);
    rec.replace(8, 8, cor);
    // The slots start one byte earlier than in the current format, at 34 and 160.
    rec.replace(34, 42, sendSlot);
    for (int s = 1; s < 6; ++s) rec.replace((s < 3 ? 34 : 160) + (s % 3) * 42 + 16, 2, "00");
    // The counters follow each other directly, without the groups of zeros of the current format.
    rec.replace(286, 12, "000005000006");
    rec.replace(398, 11, kmaUsr);
    rec.replace(409, 11, kmaCor);
    // The two pre-agreements have 20 bytes each and end before the exclusion.
    rec.replace(421, 20, preag);
    rec.replace(441, 20, "000000" "000000" "0000" "0000");
    // The length 12 keeps the closing NUL, at which the address ends; the rest of its 200 bytes is
    // blank.
    rec.replace(461, 12, std::string("Old bank\r\nX\0", 12));
    // Release 1 has no check text. In release 2 it follows at 661, and blanks fill up to 700.
    if (release == 2) rec.replace(661, 15, "ZBKRELEASE2CHK0");
    return rec;
}

std::string releaseFile(int release, std::string rec) {
    std::string header(412, ' ');
    header.replace(0, 48, std::string(release == 2 ? "V3R20000" : "V3R1    ") + "01AAAABEBB   24120112000" "0101000002000002");
    header.replace(48, 8, "89ABCDEF");
    unsigned char modifier[8], stored[16];
    const unsigned char zeros[16] = {};
    tpz_keyfile_key(modifier);
    fjkst1(zeros, modifier, kStk, stored);
    header.replace(56, 16, std::string(reinterpret_cast<const char*>(stored), 16));
    // Release 2 is scrambled with the password, check text included; release 1 stays plain.
    if (release == 2) fEncodeRecord(kPassword, 700, reinterpret_cast<unsigned char*>(rec.data()));
    return header + rec;
}

// Answers the question for options with none, since a file of release 1 needs no password.
uint32_t noOptions(RESTFORMAT, void** options) {
    *options = nullptr;
    return 0;
}

}  // namespace

TEST_F(OwnSystemFiles, TheReleasesBeforeRestoreWithTheNewRecordDefaults) {
    storeStk();
    auth_key_slot k;
    bkeSlot(&k, 0x42, "240101", 0);
    const std::string slot = slotText(k, "32", "250101", std::string("0\0", 2));
    const std::string preag = "0" "00012" "240101" "1200" "1" "1" "0" "1";
    const std::string two = dir + "/release2.bak";
    std::ofstream(two, std::ios::binary)
        << releaseFile(2, releaseRecord(2, "AAAABEBB", "CORAFRPP", "AAAABEBB   ", "CORAFRPP   ", slot, preag));
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    back_rz32_s o{};
    std::memcpy(o.password, kPassword, 8);
    ASSERT_EQ(restore(two, &o, REST_Z32), 0u) << ::testing::PrintToString(bktest::logged());
    EXPECT_TRUE(logged("Warning TPZ6133: "));
    const auth_sxxx r2 = stored("AAAABEBB", "CORAFRPP");
    EXPECT_EQ(std::memcmp(r2.snd_keys[0].key, k.key, 16), 0);
    EXPECT_EQ(r2.own_counter, 5);
    EXPECT_EQ(bkrec::approved(r2)->ownPeriod, 12);
    // The correspondent's period and the exclusion are not in the old record, so 6 and 2 are the
    // defaults of a new one, as are the flags checked next.
    EXPECT_EQ(bkrec::approved(r2)->corPeriod, 6);
    EXPECT_EQ(bkrec::approved(r2)->exclusion, 2);
    EXPECT_EQ(std::string(r2.suspended), "0");
    EXPECT_EQ(std::string(r2.deleted), "N");
    EXPECT_EQ(std::string(r2.susp_approved), "N");
    EXPECT_STREQ(reinterpret_cast<const char*>(r2.kma_addr), "Old bank\r\nX");

    // Release 1: plain records, no option record; a KMA field beginning with a blank.
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    const std::string one = dir + "/release1.bak";
    std::ofstream(one, std::ios::binary)
        << releaseFile(1, releaseRecord(1, "AAAABEBB", "CORBFRPP", "   AAAABEBB", "CORBFRPP   ", slot, preag));
    // The type goes in as none and must come back as release 1, recognised from the file itself.
    RESTFORMAT type = REST_NONE;
    ASSERT_EQ(Restore(one.c_str(), log.c_str(), "restorer", &type, bktest::logLine, bktest::respond, nullptr, noOptions,
                      "msgcatmain"),
              0u)
        << ::testing::PrintToString(bktest::logged());
    EXPECT_EQ(type, REST_Z31);
    EXPECT_FALSE(logged("Warning TPZ6133: "));
    const auth_sxxx r1 = stored("AAAABEBB", "CORBFRPP");
    // The KMA field was three blanks and eight characters; the name is taken from behind the
    // blanks.
    EXPECT_STREQ(r1.kma_usr, "AAAABEBB");
    EXPECT_EQ(bkrec::approved(r1)->corPeriod, 6);
    EXPECT_EQ(fCheckKey(0, kStk, r1.snd_keys[0].kcv, r1.snd_keys[0].key), 1);

    // A wrong password of release 2 is told by its check text.
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);
    std::memcpy(o.password, "WRONG   ", 8);
    // With the wrong password the unscrambled record does not show its check text, so nothing is
    // stored.
    EXPECT_EQ(restore(two, &o, REST_Z32), BK_BAD_PASSWORD);
    EXPECT_EQ(records(), 0);
}
