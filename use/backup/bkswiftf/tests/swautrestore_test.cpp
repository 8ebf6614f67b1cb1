// Restores of SWIFT key data through the router: files of the writers and
// files built here from the layout of the format (so that reader and writer
// are not only checked against each other), over a fresh control database
// with an STK. The round trip, the start and file checks, the two modes, bad
// key slots and addresses, and the record states of version 2.
#include "swiftfixture.h"

namespace {

using namespace swifttest;

// A key slot of a file: type, direction, date, check value, key text, time.
struct Slot {
    // A blank type means an empty slot: slotText then ignores the other fields and gives 63
    // blanks.
    char type = ' ';
    char direction = '1';
    std::string date = "240301";
    // Must be given as 8 characters for a used slot. A shorter value would move the key text and
    // time to the left, and the padding in slotText would hide it.
    std::string kcv;
    std::string key;  // 32 hexadecimal characters
    std::string time = "      ";
};

// Builds 1 + 1 + 1 + 6 + 8 + 32 + 6 = 55 characters and pads them to 63. A slot without key text
// gets 32 blanks in its place, so the time keeps its offset of 49.
std::string slotText(const Slot& s) {
    if (s.type == ' ') return std::string(63, ' ');
    std::string t = std::string(1, s.type) + "B" + s.direction + s.date + s.kcv;
    t += s.key.empty() ? std::string(32, ' ') : s.key;
    t += s.time;
    t.resize(63, ' ');
    return t;
}

// A BKE key in the file's form: the key as the store keeps it.
Slot bkeKey(unsigned char seed, const char* date = "240301", char type = '0') {
    // The slot is built by the same helper that fills stored records, so its key already has the
    // stored form and only has to be written as hexadecimal text. Different seeds give the tests
    // different keys.
    auth_key_slot k;
    bkeSlot(&k, seed, date, 0);
    Slot s;
    s.type = type;
    s.date = date;
    // The check value is a field of 8 characters taken by length, not as a null-terminated string.
    s.kcv = std::string(k.kcv, 8);
    s.key = hexOf(k.key);
    s.time = "123000";
    return s;
}

// Puts together 8 + 8 + 1 + 1 + 6 + 6 + 4 = 34 characters and six slots of 63, 412 in all. Missing
// slots are filled with empty ones, and entries after the third in a list are ignored. The size
// check catches an address or date of the wrong length, which would shift everything behind it.
std::string dataRecord(const char* own, const char* cor, const std::vector<Slot>& send = {},
                       const std::vector<Slot>& receive = {}, char type = '0', char test = '1',
                       const char* start = "      ", const char* end = "      ") {
    std::string r = std::string(own) + cor + test + type + start + end + "    ";
    for (int i = 0; i < 3; ++i) r += slotText(i < static_cast<int>(send.size()) ? send[i] : Slot{});
    for (int i = 0; i < 3; ++i) r += slotText(i < static_cast<int>(receive.size()) ? receive[i] : Slot{});
    EXPECT_EQ(r.size(), 412u);
    return r;
}

// A one-volume file of the records, version 2 with its MAC.
std::string swiftFile(int version, const char* kma, char complete, const std::vector<std::string>& records,
                      const char* kcv = "89ABCDEF") {
    // Starting from zeros leaves "00000000" in the MAC field of a version 2 file without records,
    // just as the writer does.
    std::string h(412, '0');
    h.replace(0, 10, version == 1 ? "********01" : "AUTHKEYS02");
    std::string k(kma);
    k.resize(11, ' ');
    h.replace(10, 11, k);
    h.replace(21, 10, "2412011200");
    h[31] = complete;
    char numbers[17];
    // The header counts as a record, so two data records give "0101000003000003": volume 01 of 01,
    // 3 in the volume, 3 in all.
    std::snprintf(numbers, sizeof numbers, "0101%06zu%06zu", records.size() + 1, records.size() + 1);
    h.replace(32, 16, numbers);
    h.replace(48, 8, kcv);
    if (version == 1) {
        // Version 1 has no MAC field: everything from offset 56 is blank.
        h.replace(56, 356, std::string(356, ' '));
    } else {
        h.replace(64, 348, std::string(348, ' '));
        Volume body;
        // macOf takes whole volumes, so a blank block stands where the header would be. The header
        // cannot be used here because the MAC is still to be put into it.
        body.bytes = std::string(412, ' ');
        for (const auto& r : records) body.bytes += r;
        if (!records.empty()) h.replace(56, 8, macOf({body}));
    }
    std::string file = h;
    for (const auto& r : records) file += r;
    return file;
}

std::string write(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path goes to a reader.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class SwiftRestore : public SwiftStore {
protected:
    // Gives today's GMT date as six digits. A stored date of eight digits is compared with "20" in
    // front of it.
    std::string stamp() {
        char today[7] = {};
        get_gm_date13(today);
        return today;
    }
    std::string kma(const auth_sxxx& r, bool own) { return own ? r.kma_usr : r.kma_cor; }
};

}  // namespace

// A full round trip: three records are written by the backup, removed from the database and
// restored from the file. The originals stay in a, b and c, so the restored keys can be compared
// byte by byte.
TEST_F(SwiftRestore, AVersion2BackupComesBackInMigrateMode) {
    storeStk();
    auth_sxxx a = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBB");
    approve(&a);
    bkeSlot(&a.snd_keys[0], 0x10, "240115", 0, '1');
    bkeSlot(&a.rcv_keys[0], 0x20, "240201", 0, '1');
    add(a);
    auth_sxxx b = bare("ABCDBEBB", "CORBFRPP", "ABCDBEBB");
    approve(&b);
    bkeSlot(&b.snd_keys[0], 0x30, "240301", 0);
    std::memcpy(b.susp_approved, "S", 2);
    std::strcpy(b.susp_date_2, "20240610");
    add(b);
    auth_sxxx c = bare("ABCDBEBB", "CORCFRPP", "ABCDBEBB");
    approve(&c);
    c.exclusion_val[0] = 1;
    add(c);
    const std::string file = dir + "/keys.bak";
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, file), 0u);
    // Both tables are emptied so that whatever is found later came from the file. The STK must
    // survive this, since the restore compares its check value with the header's and the keys are
    // stored under it.
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);

    bktest::reset();
    userLogEntries.clear();
    // Gives the KMA for each correspondent, in the 11-character or the 8-character form. The file
    // carries no correspondent KMA, so this table is where KMAAFRPPXXX comes from.
    tbl_dest_kma_s table[3] = {{"CORAFRPP", "KMAAFRPPXXX"}, {"CORBFRPP", "KMABFRPP"}, {"CORCFRPP", "KMACFRPP"}};
    back_rswift_aut_s o = migrateOptions();
    o.tt_entries = 3;
    o.tt = table;
    // The file is a complete one, so the restore asks whether to delete the KMA's records first.
    // With the tables empty there is nothing to delete.
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(restore(file, &o), 0u) << ::testing::PrintToString(bktest::codes());
    EXPECT_EQ(records(), 3);

    const auth_sxxx ra = stored("ABCDBEBB", "CORAFRPP");
    EXPECT_STREQ(ra.kma_usr, "ABCDBEBB");
    EXPECT_STREQ(ra.kma_cor, "KMAAFRPPXXX");
    EXPECT_EQ(std::memcmp(ra.snd_keys[0].key, a.snd_keys[0].key, 16), 0);
    EXPECT_EQ(std::string(ra.snd_keys[0].kcv, 8), std::string(a.snd_keys[0].kcv, 8));
    EXPECT_EQ(std::string(ra.snd_keys[0].eff_date, 6), "240115");
    // A key slot in the file has no end date. It is set during the restore.
    EXPECT_EQ(std::string(ra.snd_keys[0].end_date, 6), "240721");
    // The result 1 means that the key under the STK agrees with its check value, so the pair can
    // be used and not merely compared.
    EXPECT_EQ(fCheckKey(0, kStk, ra.snd_keys[0].kcv, ra.snd_keys[0].key), 1);
    EXPECT_EQ(std::memcmp(ra.rcv_keys[0].key, a.rcv_keys[0].key, 16), 0);
    EXPECT_EQ(fCheckKey(0, kStk, ra.rcv_keys[0].kcv, ra.rcv_keys[0].key), 1);
    EXPECT_EQ(ra.preag_state, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ra.val_pr) + 10, 4), "0001");
    EXPECT_NE(ra.val_pr[1], 0);  // a renewal period from the defaults
    EXPECT_STREQ(ra.user_ids[1], "restorer");
    EXPECT_STREQ(ra.upd_user, "Restore ");
    EXPECT_EQ(std::string(ra.del_approved), "N");

    const auth_sxxx rb = stored("ABCDBEBB", "CORBFRPP");
    EXPECT_STREQ(rb.kma_cor, "KMABFRPP");
    EXPECT_EQ(rb.susp_approved[0], 'S');
    // The file holds 240610, and the restore puts the century back in front.
    EXPECT_STREQ(rb.susp_date_2, "20240610");
    EXPECT_EQ(std::memcmp(rb.snd_keys[0].key, b.snd_keys[0].key, 16), 0);
    const auth_sxxx rc = stored("ABCDBEBB", "CORCFRPP");
    // An excluded record travels without keys. Its state comes back from the record type alone.
    EXPECT_EQ(rc.exclusion_val[0], 1);

    EXPECT_EQ(dataOf(BK_PROGRESS_READ), 3u);
    EXPECT_EQ(dataOf(BK_PROGRESS_ADDED), 3u);
    EXPECT_EQ(dataOf(BK_PROGRESS_UPDATED), 0u);
    EXPECT_TRUE(logged("TPZ6034I: "));
    EXPECT_TRUE(logged("TPZ6128I: "));
    bool summary = false;
    // Both texts must stand in the same entry; finding them in two separate entries would not do.
    for (const auto& e : userLogEntries)
        summary = summary ||
                  (e.second.find("Finished restoring records, 3 data records read, 3 records added, 0 records updated") !=
                       std::string::npos &&
                   e.second.find("KMA: ABCDBEBB") != std::string::npos);
    EXPECT_TRUE(summary);
}

// Options are checked before the file's records are used: after three refusals the store is still
// empty. The refused value goes out with the message, 0 for the own period and 100 for the
// correspondent's.
TEST_F(SwiftRestore, StartChecksAndTheLoggedDefaults) {
    storeStk();
    const std::string file = write(dir + "/one.bak", swiftFile(2, "ABCDBEBB", '1', {dataRecord("ABCDBEBB", "CORAFRPP", {bkeKey(0x10)})}));
    back_rswift_aut_s o = migrateOptions();
    o.own_period = 0;
    EXPECT_EQ(restore(file, &o), BK_OWN_PERIOD);
    EXPECT_EQ(dataOf(BK_OWN_PERIOD), 0u);
    EXPECT_TRUE(logged("Error TPZ6070: The own renewal"));
    bktest::reset();
    // The options are set up afresh before each change, so that a refusal cannot come from the
    // value spoiled in the step before.
    o = migrateOptions();
    o.cor_period = 100;
    EXPECT_EQ(restore(file, &o), BK_COR_PERIOD);
    EXPECT_EQ(dataOf(BK_COR_PERIOD), 100u);
    bktest::reset();
    o = migrateOptions();
    o.preag.date_given = 1;
    std::strcpy(o.preag.valid_from, "20240101");
    EXPECT_EQ(restore(file, &o), BK_DATE_BEFORE_TODAY);
    EXPECT_TRUE(logged("Error TPZ6071: "));
    EXPECT_EQ(records(), 0);

    bktest::reset();
    o = migrateOptions();
    EXPECT_EQ(restore(file, &o), 0u);
    EXPECT_TRUE(logged("  Own Key Renewal Period          : 6"));
    EXPECT_TRUE(logged("  Key Direction in pre-agreement  : bi-directional, own"));
    EXPECT_TRUE(logged("  Records are migrated to ZIBOL"));
    bktest::reset();
    // Mode 0 distributes keys instead of migrating the records, and the logged settings must say
    // so. The record is already stored by the run above, so this run meets an existing one.
    o.mode = 0;
    EXPECT_EQ(restore(file, &o), 0u);
    EXPECT_TRUE(logged("  BKE NOT automatically started because of key distribution"));
    EXPECT_TRUE(logged("  Keys are distributed to ZIBOL"));
}

TEST_F(SwiftRestore, FileChecksComeBeforeAnythingIsStored) {
    storeStk();
    const std::vector<std::string> recs = {dataRecord("ABCDBEBB", "CORAFRPP", {bkeKey(0x10)}),
                                           dataRecord("ABCDBEBB", "CORBFRPP", {bkeKey(0x20)})};
    std::string bytes = swiftFile(2, "ABCDBEBB", '1', recs);
    // Index 924 is offset 100 of the second record, inside its empty second send slot. Flipping
    // the lowest bit turns a blank into '!', while the slot's type stays blank, so it is the MAC
    // that shows the change.
    bytes[412 + 412 + 100] ^= 1;
    back_rswift_aut_s o = migrateOptions();
    EXPECT_EQ(restore(write(dir + "/changed.bak", bytes), &o), BK_BAD_HEADER);
    EXPECT_TRUE(logged("TPZ6127I: "));
    EXPECT_TRUE(logged("Error TPZ6131: "));
    EXPECT_NE(dataOf(BK_BAD_HEADER), 0xFFFFFFFFu);
    // The first record is undamaged and still not stored: the whole file is checked before the
    // first record is written.
    EXPECT_EQ(records(), 0);

    bktest::reset();
    // The records and their MAC are unchanged; only the header's check value differs from the
    // 89ABCDEF of the stored STK.
    EXPECT_EQ(restore(write(dir + "/otherstk.bak", swiftFile(2, "ABCDBEBB", '1', recs, "11111111")), &o),
              BK_STK_DIFFERS);
    EXPECT_TRUE(logged("Error TPZ6079: "));
    EXPECT_EQ(records(), 0);

    // A complete file asks to delete the KMA's records first.
    auth_sxxx old = bare("ABCDBEBB", "OLDXFRPP", "ABCDBEBB");
    approve(&old);
    add(old);
    auth_sxxx other = bare("OTHRBEBB", "OLDXFRPP", "OTHRBEBB");
    approve(&other);
    add(other);
    const std::string complete = write(dir + "/complete.bak", swiftFile(1, "ABCDBEBB", '0', recs));
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_CANCEL;
    // Cancelling at the question ends the restore with 1, and both stored records remain.
    EXPECT_EQ(restore(complete, &o, REST_SWAUT), 1u);
    EXPECT_TRUE(logged("TPZ6033I: "));
    EXPECT_TRUE(logged("Warning TPZ6132: "));
    EXPECT_EQ(records(), 2);
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    EXPECT_EQ(restore(complete, &o, REST_SWAUT), 0u);
    // The answer no keeps the two old records and adds the two of the file: 2 + 2 = 4.
    EXPECT_EQ(records(), 4);
    bktest::reset();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_YES;
    // The answer yes removes the three records of ABCDBEBB, the old one and the two just restored,
    // and leaves the one of OTHRBEBB. The file then adds two, which gives 3 records and 2 added,
    // not updated.
    EXPECT_EQ(restore(complete, &o, REST_SWAUT), 0u);
    bool deleteAsked = false;
    for (const auto& s : bktest::sent())
        if (s.code == BK_ASK_DELETE_KMA) deleteAsked = s.text == "ABCDBEBB";
    EXPECT_TRUE(deleteAsked);
    EXPECT_NE(dataOf(BK_PROGRESS_DELETING), 0xFFFFFFFFu);
    // A version_flag of 0 tells that no such record was found, 1 that it is there.
    EXPECT_EQ(stored("ABCDBEBB", "OLDXFRPP").version_flag, 0);
    EXPECT_EQ(stored("OTHRBEBB", "OLDXFRPP").version_flag, 1);
    EXPECT_EQ(records(), 3);
    EXPECT_EQ(dataOf(BK_PROGRESS_ADDED), 2u);
}

// A version 1 file carries no MAC: it is restored only when the operator
// confirms it; a version 2 file without a data record has no MAC to prove it
// whole and is refused as damaged.
TEST_F(SwiftRestore, AnUnprotectedFileNeedsTheOperatorAndAnEmptyVersion2FileIsDamaged) {
    storeStk();
    const std::vector<std::string> recs = {dataRecord("ABCDBEBB", "CORAFRPP", {bkeKey(0x10)})};
    const std::string v1 = write(dir + "/v1.bak", swiftFile(1, "ABCDBEBB", '1', recs));
    back_rswift_aut_s o = migrateOptions();
    bktest::answers()[BK_ASK_NO_MAC] = BK_ANS_CANCEL;
    EXPECT_EQ(restore(v1, &o, REST_SWAUT), 1u);
    bool asked = false;
    for (const auto& sent : bktest::sent())
        if (sent.code == BK_ASK_NO_MAC) asked = sent.text.find("v1.bak") != std::string::npos;
    EXPECT_TRUE(asked) << "the question names the file";
    EXPECT_TRUE(logged("TPZ6033I: "));
    EXPECT_EQ(records(), 0) << "nothing stored without the confirmation";

    bktest::reset();
    bktest::answers()[BK_ASK_NO_MAC] = BK_ANS_OK;
    EXPECT_EQ(restore(v1, &o, REST_SWAUT), 0u);
    EXPECT_EQ(records(), 1);

    bktest::reset();
    // A backup that selects nothing writes a header like this one, with zeros for the MAC. The
    // single record counted below is from the confirmed version 1 file.
    EXPECT_EQ(restore(write(dir + "/empty.bak", swiftFile(2, "ABCDBEBB", '1', {})), &o), BK_BAD_HEADER);
    EXPECT_TRUE(logged("Error TPZ6131: "));
    EXPECT_EQ(records(), 1);
}

// One file is restored twice over the same store, first to migrate and then with mode 0. Its four
// records meet four cases: a new address, a wildcard, a record stored under a different KMA and an
// existing record without keys.
TEST_F(SwiftRestore, NewAndExistingRecordsByMode) {
    storeStk();
    auth_sxxx foreign = bare("ABCDBEBB", "CORXFRPP", "ZZZZBEBB");
    approve(&foreign);
    add(foreign);
    auth_sxxx existing = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBB");
    add(existing);
    const Slot key = bkeKey(0x44);
    const std::string file = write(dir + "/modes.bak", swiftFile(1, "ABCDBEBB", '1',
                                                                 {dataRecord("ABCDBEBB", "ABCDEFGH", {key}),
                                                                  dataRecord("ABCDBEBB", "ABCDEF??", {key}),
                                                                  dataRecord("ABCDBEBB", "CORXFRPP", {key}),
                                                                  dataRecord("ABCDBEBB", "CORAFRPP", {key})}));
    back_rswift_aut_s o = migrateOptions();
    // A rejected record does not make the restore fail: the result is 0, and the reason is found
    // in the log under the record's address.
    ASSERT_EQ(restore(file, &o, REST_SWAUT), 0u);
    // Without an entry in the table, the correspondent's own address becomes its KMA.
    EXPECT_STREQ(stored("ABCDBEBB", "ABCDEFGH").kma_cor, "ABCDEFGH");
    // The '?' of the file are turned into '*' before storing and logging, so both look-ups use
    // that form. Migrating refuses the wildcard; mode 0 below accepts it and stores ABCD**** as
    // its KMA.
    EXPECT_EQ(stored("ABCDBEBB", "ABCDEF**").version_flag, 0);
    EXPECT_TRUE(logged("ABCDEF**: Error TPZ6082: "));
    EXPECT_TRUE(logged("CORXFRPP: Error TPZ6123: "));
    // The record under the foreign KMA is left as it was: the key of the file did not get into it.
    EXPECT_EQ(stored("ABCDBEBB", "CORXFRPP").snd_keys[0].key_size, 0);

    bktest::reset();
    o.mode = 0;
    ASSERT_EQ(restore(file, &o, REST_SWAUT), 0u);
    EXPECT_STREQ(stored("ABCDBEBB", "ABCDEF**").kma_cor, "ABCD****");
    const auth_sxxx updated = stored("ABCDBEBB", "CORAFRPP");
    EXPECT_EQ(std::string(updated.snd_keys[0].kcv, 8), key.kcv);
    EXPECT_EQ(fCheckKey(0, kStk, updated.snd_keys[0].kcv, updated.snd_keys[0].key), 1);
    EXPECT_TRUE(logged("CORAFRPP: TPZ6032I: "));
    // ABCDEFGH was added by the first run, so now it is updated as well as CORAFRPP.
    EXPECT_GE(dataOf(BK_PROGRESS_UPDATED), 2u);
}

TEST_F(SwiftRestore, ABadSlotOrAddressRejectsOnlyItsRecord) {
    storeStk();
    // A manual key whose clear second half is zero, protected by its check value.
    unsigned char clear[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Slot manual;
    manual.type = '1';
    manual.kcv = kcvOf(clear);
    unsigned char enc[16];
    std::memcpy(enc, clear, 16);
    // A manual key stands in the file protected with its check value, so that value has to be
    // computed from the clear key first.
    fCipherKey(0, kStk, manual.kcv.c_str(), enc);
    manual.key = hexOf(enc);
    Slot badType = bkeKey(0x10), badDirection = bkeKey(0x11), badDate = bkeKey(0x12), badKcv = bkeKey(0x13);
    badType.type = 'X';
    badDirection.direction = '4';
    // The 31st of February has six digits but is not a date, and the G below is not hexadecimal.
    // Both fields have the right length, so the content has to be checked.
    badDate.date = "240231";
    badKcv.kcv = "1234567G";
    Slot failing = bkeKey(0x14), futureFailing = bkeKey(0x15, "250301", '2');
    // The same wrong check value is given to a key in force and to one still to come, type '2',
    // because the two are handled differently: the first rejects its record, the second does not.
    failing.kcv = futureFailing.kcv = "00000000";
    const std::string file = write(dir + "/slots.bak",
                                   swiftFile(2, "ABCDBEBB", '1',
                                             {dataRecord("ABCDBEBB", "CORAFRPP", {manual}),
                                              dataRecord("ABCDBEBB", "CORBFRPP", {badType}),
                                              dataRecord("ABCDBEBB", "CORCFRPP", {badDirection}),
                                              dataRecord("ABCDBEBB", "CORDFRPP", {badDate}),
                                              dataRecord("ABCDBEBB", "COREFRPP", {badKcv}),
                                              dataRecord("ABCDBEBB", "CORFFRPP", {failing}),
                                              dataRecord("ABCDBEBB", "CORGFRPP", {bkeKey(0x16), futureFailing}),
                                              dataRecord("ABCDBEBB", "CORHFRPP", {bkeKey(0x17)}, {}, '0', '0'),
                                              dataRecord("AB1DBEBB", "CORIFRPP", {bkeKey(0x18)}),
                                              dataRecord("ABCDBEBB", "CORZFRPP", {bkeKey(0x19)})}));
    back_rswift_aut_s o = migrateOptions();
    ASSERT_EQ(restore(file, &o), 0u) << ::testing::PrintToString(bktest::codes());
    // Of ten records, CORA, CORG and CORZ are stored. CORG is among the logged errors too, but it
    // loses just its failing future key.
    EXPECT_EQ(records(), 3) << ::testing::PrintToString(bktest::logged());
    const auth_sxxx m = stored("ABCDBEBB", "CORAFRPP");
    EXPECT_EQ(m.snd_keys[0].key_size, 16);
    EXPECT_EQ(m.snd_keys[0].key_id[0], 'M');
    // The check value is not kept for a manual key; the field holds eight null bytes.
    EXPECT_EQ(std::string(m.snd_keys[0].kcv, 8), std::string(8, '\0'));
    unsigned char back[16];
    std::memcpy(back, m.snd_keys[0].key, 16);
    // The stored key opens with the STK and no check value, unlike the form in the file, so the
    // restore has changed its protection and not merely copied it.
    fCipherKey(1, kStk, nullptr, back);
    EXPECT_EQ(std::memcmp(back, clear, 16), 0);
    for (const char* id : {"CORBFRPP: Error TPZ6087: ", "CORCFRPP: Error TPZ6088: ", "CORDFRPP: Error TPZ6089: ",
                           "COREFRPP: Error TPZ6090: ", "CORFFRPP: Error TPZ6091: ", "CORGFRPP: Error TPZ6130: ",
                           "CORHFRPP: Error TPZ6083: ", "Error TPZ6080: The own address AB1DBEBB"})
        EXPECT_TRUE(logged(id)) << id;
    const auth_sxxx future = stored("ABCDBEBB", "CORGFRPP");
    // The slot of the failing future key is kept with status 6, but its 16 key bytes are zero.
    EXPECT_EQ(future.snd_keys[1].status, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(future.snd_keys[1].key), 16), std::string(16, '\0'));
    // This record comes last in the file, so finding it proves that the run went on past the
    // rejected ones.
    EXPECT_EQ(stored("ABCDBEBB", "CORZFRPP").version_flag, 1);
    // Neither the key text of the file nor the clear key may appear in the log, even with this
    // many errors reported.
    EXPECT_FALSE(logged(manual.key));
    EXPECT_FALSE(logged(hexOf(clear)));
}

// Three cases of deletion with mode 0. ABSN is deleted in the file and unknown here, so it is not
// created. PRES is deleted in the file and present here, so it gets the deletion mark. GONE is
// deleted here, and the file's key must not revive it.
TEST_F(SwiftRestore, Version2StatesAndADeletedPair) {
    storeStk();
    auth_sxxx present = bare("ABCDBEBB", "PRESFRPP", "ABCDBEBB");
    add(present);
    auth_sxxx gone = bare("ABCDBEBB", "GONEFRPP", "ABCDBEBB");
    approve(&gone);
    std::memcpy(gone.del_approved, "D", 2);
    add(gone);
    const std::string file = write(dir + "/states.bak",
                                   swiftFile(2, "ABCDBEBB", '1',
                                             {dataRecord("ABCDBEBB", "ABSNFRPP", {}, {}, '4'),
                                              dataRecord("ABCDBEBB", "GONEFRPP", {bkeKey(0x10)}),
                                              dataRecord("ABCDBEBB", "PRESFRPP", {}, {}, '4')}));
    back_rswift_aut_s o = migrateOptions();
    o.mode = 0;
    ASSERT_EQ(restore(file, &o), 0u) << ::testing::PrintToString(bktest::codes());
    EXPECT_EQ(stored("ABCDBEBB", "ABSNFRPP").version_flag, 0);
    EXPECT_TRUE(logged("ABSNFRPP: TPZ6141I: "));
    const auth_sxxx p = stored("ABCDBEBB", "PRESFRPP");
    EXPECT_EQ(p.del_approved[0], 'D');
    // The deletion carries the day of the restore and the restoring user; the record in the file
    // has no date.
    EXPECT_EQ(std::string(p.del_date_ext), "20" + stamp());
    EXPECT_STREQ(p.user_ids[3], "restorer");
    EXPECT_TRUE(logged("PRESFRPP: TPZ6142I: "));
    EXPECT_TRUE(logged("GONEFRPP: Warning TPZ6143: "));
    EXPECT_EQ(stored("ABCDBEBB", "GONEFRPP").snd_keys[0].key_size, 0);
}

namespace {

// The operator's answers to the volume requests: the file of the volume asked for.
std::string volumeShelf;
// Keeps the code and volume number of each request in order, so that a test can check the sequence
// of volumes.
std::vector<std::pair<uint32_t, int32_t>> volumeRequests;
// Serves both the restore and the backup. What data means depends on the code: a pointer to a
// request to be filled in for the two restore codes, a plain volume number for the insert request.
// The code must therefore be tested before the cast.
uint32_t giveVolume(uint32_t code, uintptr_t data) {
    if (code == BK_ASK_VOLUME_FILE || code == BK_WRONG_VOLUME) {
        auto* request = reinterpret_cast<back_volume_req_s*>(data);
        volumeRequests.emplace_back(code, request->volume);
        std::snprintf(request->file, BK_VOLUME_FILE_SIZE, "%s/vol%02d", volumeShelf.c_str(), request->volume);
    }
    if (code == BK_ASK_INSERT_VOLUME) {
        // The backup's diskette changes: the volume in the drive goes to the shelf.
        const std::string inDrive = volumeShelf + "/../a/k.bak";
        if (fs::exists(inDrive)) fs::rename(inDrive, volumeShelf + "/vol" + readFile(inDrive).at(32, 2));
        char wanted[8];
        std::snprintf(wanted, sizeof wanted, "vol%02u", static_cast<unsigned>(data));
        if (fs::exists(volumeShelf + "/" + wanted)) fs::rename(volumeShelf + "/" + wanted, inDrive);
    }
    return bktest::respond(code, data);
}

}  // namespace

// With 2472 bytes per diskette, the eight records are split into two volumes with a header and
// four records each. The volumes are opened singly first and then restored as one file.
TEST_F(SwiftRestore, AFileOfTwoVolumesIsReadVolumeByVolume) {
    storeStk();
    for (int i = 0; i < 8; ++i) {
        char cor[9];
        std::snprintf(cor, sizeof cor, "COR%cFRPP", 'A' + i);
        auth_sxxx r = bare("ABCDBEBB", cor, "ABCDBEBB");
        approve(&r);
        bkeSlot(&r.snd_keys[0], static_cast<unsigned char>(0x10 + i), "240301", 0);
        add(r);
    }
    const std::string diskette = dir + "/a";
    volumeShelf = dir + "/shelf";
    fs::create_directories(diskette);
    fs::create_directories(volumeShelf);
    setenv("QRX_REMOVABLE_MEDIA", (diskette + ",2472").c_str(), 1);
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, diskette + "/k.bak", giveVolume), 0u);
    // The backup ends with volume 1 in the drive. Moving it to the shelf gives both volumes the
    // names that giveVolume builds.
    fs::rename(diskette + "/k.bak", volumeShelf + "/vol01");
    ASSERT_EQ(direct.runScript("DELETE FROM BK_DATA; DELETE FROM QRXXAUTK;"), 0);

    // The volumes one by one, as a reader of another format opens them.
    char file[BK_VOLUME_FILE_SIZE] = {}, kma[12] = {}, mac[8] = {}, complete = 0, firstKcv[8] = {};
    std::snprintf(file, sizeof file, "%s/vol01", volumeShelf.c_str());
    uint32_t read = 0, expected = 1, recordsOf = 0;
    int handle = 0;
    // Called with expected at 1 and an empty KMA. It takes the KMA, the complete flag and the
    // record count from the header, counts the header itself as read, and moves expected on to 2.
    ASSERT_EQ(fOpenVolAut2Rest(&handle, file, kma, "89ABCDEF", 1, mac, &complete, &read, &expected, &recordsOf,
                               firstKcv, giveVolume),
              0);
    EXPECT_STREQ(kma, "ABCDBEBB");
    EXPECT_EQ(complete, '0');
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(expected, 2u);
    EXPECT_EQ(recordsOf, 5u);
    fCloseVolRest(handle);
    // The test does not set the file name again. With expected at 2 the call ends on volume 2, as
    // its MAC shows, and expected stays at 2 because there is no further volume.
    ASSERT_EQ(fOpenVolAut2Rest(&handle, file, kma, "89ABCDEF", 1, mac, &complete, &read, &expected, &recordsOf,
                               firstKcv, giveVolume),
              0);
    EXPECT_EQ(expected, 2u);
    EXPECT_EQ(std::string(mac, 8), readFile(volumeShelf + "/vol02").at(56, 8));
    fCloseVolRest(handle);

    // Volume 2 given first: volume 1 is asked for.
    bktest::reset();
    // The single opens above may have left requests in the list, and the check below compares the
    // whole list.
    volumeRequests.clear();
    back_rswift_aut_s o = migrateOptions();
    bktest::answers()[BK_ASK_DELETE_KMA] = BK_ANS_NO;
    ASSERT_EQ(restore(volumeShelf + "/vol02", &o, REST_SWAUT2, giveVolume), 0u)
        << ::testing::PrintToString(bktest::logged());
    // The volumes are gone through twice. After the wrong volume is replaced by 1, volume 2
    // follows to complete the check of the file; then 1 and 2 are asked for again to store the
    // records.
    EXPECT_EQ(volumeRequests, (std::vector<std::pair<uint32_t, int32_t>>{{BK_WRONG_VOLUME, 1},
                                                                         {BK_ASK_VOLUME_FILE, 2},
                                                                         {BK_ASK_VOLUME_FILE, 1},
                                                                         {BK_ASK_VOLUME_FILE, 2}}));
    EXPECT_EQ(records(), 8);
    EXPECT_EQ(dataOf(BK_PROGRESS_READ), 8u);
    EXPECT_TRUE(logged("TPZ6128I: "));
}

// Two records and the header are 1236 bytes; the cut leaves 1136, so the second record has 312 of
// its 412 bytes.
TEST_F(SwiftRestore, AFileCutInsideARecordIsDamaged) {
    storeStk();
    std::string bytes = swiftFile(1, "ABCDBEBB", '1',
                                  {dataRecord("ABCDBEBB", "CORAFRPP", {bkeKey(0x10)}),
                                   dataRecord("ABCDBEBB", "CORBFRPP", {bkeKey(0x11)})});
    bytes.resize(bytes.size() - 100);
    back_rswift_aut_s o = migrateOptions();
    EXPECT_EQ(restore(write(dir + "/cut.bak", bytes), &o, REST_SWAUT), BK_FILE_DAMAGED);
    // Version 1 has no MAC that could show the damage beforehand, so the first record is already
    // stored when the cut is met, and it stays there.
    EXPECT_EQ(records(), 1);
    EXPECT_TRUE(logged("TPZ6035I: "));
    EXPECT_TRUE(logged("Error TPZ6036: "));
}
