// Backups of SWIFT key data through the router over a fresh control database
// holding the test's key records and an STK: the file's header and records,
// the keys in the peer's form, the record states and exception records, the
// volumes of a diskette, and the refusals and stops.
#include "swiftfixture.h"

namespace {

using namespace swifttest;

// The diskette changes of the operator: on 6387 the volume in the drive goes
// to the shelf, and the volume asked for comes back from it when it is there.
std::string diskette, shelf;
// Moves volumes between drive and shelf as the backup asks for them. The number of the file in the
// drive comes from its own header, two digits at offset 32, so volume 1 goes to the shelf as
// "vol01". If data is 2 and the shelf has no "vol02", the drive is left empty for a new file; if
// it is there, it comes back as k.bak.
uint32_t changeDiskette(uint32_t code, uintptr_t data) {
    if (code == BK_ASK_INSERT_VOLUME) {
        const std::string inDrive = diskette + "/k.bak";
        if (fs::exists(inDrive)) {
            const Volume v = readFile(inDrive);
            // This move has to come before the one below: both volumes are called k.bak in the
            // drive, and a rename onto an existing file would replace it.
            fs::rename(inDrive, shelf + "/vol" + v.at(32, 2));
        }
        char wanted[8];
        std::snprintf(wanted, sizeof wanted, "vol%02u", static_cast<unsigned>(data));
        if (fs::exists(shelf + "/" + wanted)) fs::rename(shelf + "/" + wanted, inDrive);
    }
    return bktest::respond(code, data);
}

// The stop is requested from inside the callback while the backup is still running. The message
// itself gets its normal answer, so the run ends through StopBackRest and not through a refused
// question.
uint32_t stopAtFirstRecord(uint32_t code, uintptr_t data) {
    if (code == BK_PROGRESS_RECORD) StopBackRest();
    return bktest::respond(code, data);
}

class SwiftBackup : public SwiftStore {};

}  // namespace

// Five records are stored and three must come out. The first is approved and has a key, the second
// is not approved but has a receive key set up with 4, and the third is approved without a key.
// The fourth has neither approval nor a key other than those set up with 2, and the fifth belongs
// to another own address.
TEST_F(SwiftBackup, Version2OfThreeSelectedRecordsToAFixedDisk) {
    storeStk();
    auth_sxxx a = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBBXXX");
    bkeSlot(&a.snd_keys[0], 0x10, "240301", 0);
    approve(&a);
    add(a);
    auth_sxxx b = bare("ABCDBEBB", "CORBFRPP", "ABCDBEBBXXX");
    bkeSlot(&b.rcv_keys[0], 0x20, "240302", 4);
    add(b);
    auth_sxxx c = bare("ABCDBEBB", "CORCFRPP", "ABCDBEBB");
    approve(&c);
    add(c);
    auth_sxxx notSelected = bare("ABCDBEBB", "CORDFRPP", "ABCDBEBBXXX");
    bkeSlot(&notSelected.snd_keys[0], 0x30, "240303", 2);
    bkeSlot(&notSelected.rcv_keys[0], 0x40, "240303", 2);
    add(notSelected);
    add(bare("OTHRBEBB", "CORAFRPP", "OTHRBEBBXXX"));

    const std::string file = dir + "/keys.bak";
    // The 1 asks for a complete backup, which the header shows the other way round: '0' at offset
    // 31 is complete, '1' is partial.
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, file), 0u) << ::testing::PrintToString(bktest::codes());
    const Volume v = readFile(file);
    // The file is a plain row of 412-byte blocks, here the header and three data records, 1648
    // bytes.
    ASSERT_EQ(v.bytes.size(), 4u * 412);
    EXPECT_EQ(v.at(0, 10), "AUTHKEYS02");
    EXPECT_EQ(v.at(10, 11), "ABCDBEBB   ");
    // Read as '0' for complete, volume 01, 01 volumes, 000004 records in this volume and 000004 in
    // all volumes. The header counts as a record, so three data records give 4.
    EXPECT_EQ(v.at(31, 17), "00101000004000004");
    EXPECT_EQ(v.at(48, 8), "89ABCDEF");
    // The MAC stands in the header but protects the data records: the restore also accepts files
    // whose MAC was computed behind a blank header.
    EXPECT_EQ(v.at(56, 8), macOf({v}));
    EXPECT_EQ(v.at(64, 348), std::string(348, ' '));
    EXPECT_NE(recordOf(v, "ABCDBEBBCORAFRPP"), "");
    EXPECT_NE(recordOf(v, "ABCDBEBBCORBFRPP"), "");
    EXPECT_NE(recordOf(v, "ABCDBEBBCORCFRPP"), "");
    EXPECT_EQ(dataOf(BK_PROGRESS_BACKED_UP), 3u);
    EXPECT_TRUE(logged("TPZ6004I: "));
    ASSERT_EQ(userLogEntries.size(), 2u);
    EXPECT_EQ(userLogEntries[0].first, 123);
    EXPECT_NE(userLogEntries[0].second.find("Starting Backup with KMA ABCDBEBB"), std::string::npos);
    EXPECT_NE(userLogEntries[1].second.find("Finished to back up records, 3 records backed up"), std::string::npos);
    RESTFORMAT type = REST_NONE;
    EXPECT_EQ(fGetFileType(file.c_str(), &type, bktest::respond), 0);
    EXPECT_EQ(type, REST_SWAUT2);
}

// Offsets in a record: own address 0, correspondent 8, test flag 16, record type 17, two dates at
// 18 and 24, four blanks, then six key slots of 63 from offset 34. The send slots start at 34, 97
// and 160, the receive slots at 223, 286 and 349, which ends at 412. Within a slot come type, 'B',
// direction, date (6), check value (8), key text (32), time (6) and eight blanks.
TEST_F(SwiftBackup, KeySlotsInThePeersForm) {
    storeStk();
    auth_sxxx r = bare("ABCDBEB0", "CORAFRPP", "ABCDBEB0XXX");
    approve(&r);
    bkeSlot(&r.snd_keys[0], 0x10, "240301", 0, '3');
    bkeSlot(&r.snd_keys[1], 0x50, "250301", 6);
    const unsigned char single[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    manualSlot(&r.rcv_keys[0], single, 16, "240401");
    bkeSlot(&r.rcv_keys[1], 0x60, "240501", 0);
    r.rcv_keys[1].kcv[0] = r.rcv_keys[1].kcv[0] == 'A' ? 'B' : 'A';  // no longer its key's check value
    add(r);

    // Both formats are written from the same stored record. They differ in the slot of the key not
    // yet in force, so that is where the checks branch.
    for (BACKFORMAT format : {BACK_SWAUT, BACK_SWAUT2}) {
        SCOPED_TRACE(format);
        bktest::reset();
        // The format number in the name keeps the two files apart, so the second pass cannot read
        // the first one's file.
        const std::string file = dir + "/slots" + std::to_string(format) + ".bak";
        ASSERT_EQ(backup(format, "ABCDBEB0", 1, file), 0u) << ::testing::PrintToString(bktest::codes());
        const std::string rec = recordOf(readFile(file), "ABCDBEB0CORAFRPP");
        ASSERT_EQ(rec.size(), 412u);
        EXPECT_EQ(rec[16], '0');  // the KMA of a test and training system
        EXPECT_EQ(rec[17], '0');
        const std::string send1 = rec.substr(34, 63), send2 = rec.substr(97, 63);
        const std::string recv1 = rec.substr(223, 63), recv2 = rec.substr(286, 63);
        // A key in force: as the store keeps it, with the pre-agreement's time.
        EXPECT_EQ(send1.substr(0, 17), "0B3240301" + std::string(r.snd_keys[0].kcv, 8));
        EXPECT_EQ(send1.substr(17, 32), hexOf(r.snd_keys[0].key));
        EXPECT_EQ(send1.substr(49, 14), "123000        ");
        // A key not yet in force.
        if (format == BACK_SWAUT) {
            // Version 1 announces such a key with type '2' and leaves the key text and time blank.
            // Version 2 writes it in full as type '0' with the time 000100.
            EXPECT_EQ(send2.substr(0, 17), "2B1250301" + std::string(r.snd_keys[1].kcv, 8));
            EXPECT_EQ(send2.substr(17), std::string(46, ' '));
        } else {
            EXPECT_EQ(send2.substr(0, 49), "0B1250301" + std::string(r.snd_keys[1].kcv, 8) + hexOf(r.snd_keys[1].key));
            EXPECT_EQ(send2.substr(49, 6), "000100");
        }
        EXPECT_EQ(rec.substr(160, 63), std::string(63, ' '));
        // A manual single-length key: the check value of its padded form, protected by it.
        unsigned char padded[16];
        std::memcpy(padded, single, 16);
        // Only the first 8 bytes are key material. The padding fills the second half, and the
        // check value has to be taken after it, since it is the padded 16 bytes that go into the
        // file.
        fKeyPadding(padded, 8);
        const std::string kcv = kcvOf(padded);
        // A manual key has slot type '1', where the BKE keys above have '0'.
        EXPECT_EQ(recv1.substr(0, 17), "1B2240401" + kcv);
        unsigned char back[16];
        short n = 0;
        ASSERT_EQ(trans_to_cbt(recv1.substr(17, 32).c_str(), 32, back, &n), 0);
        fCipherKey(0, kStk, kcv.c_str(), back);
        EXPECT_EQ(std::memcmp(back, padded, 16), 0);
        EXPECT_EQ(recv1.substr(49, 6), "123000");
        // A key that fails its check value: written, without a time.
        EXPECT_EQ(recv2[0], '0');
        EXPECT_EQ(recv2.substr(49, 6), "      ");
        EXPECT_TRUE(logged("Warning TPZ6159: "));
        // The clear key must not reach the log in either format, not even beside the warning about
        // the other slot.
        EXPECT_FALSE(logged(hexOf(single)));
    }
}

TEST_F(SwiftBackup, RecordStatesAndExceptionRecords) {
    storeStk();
    auth_sxxx deleted = bare("ABCDBEBB", "DELEFRPP", "ABCDBEBBXXX");
    approve(&deleted);
    bkeSlot(&deleted.snd_keys[0], 0x10, "240301", 0);
    // Two bytes are copied so that the terminating null goes along with the letter.
    std::memcpy(deleted.del_approved, "D", 2);
    add(deleted);
    auth_sxxx suspended = bare("ABCDBEBB", "SUSPFRPP", "ABCDBEBBXXX");
    approve(&suspended);
    bkeSlot(&suspended.snd_keys[0], 0x20, "240301", 0);
    std::memcpy(suspended.susp_approved, "S", 2);
    std::strcpy(suspended.susp_date_2, "20240610");
    add(suspended);
    auth_sxxx excluded = bare("ABCDBEBB", "EXCLFRPP", "ABCDBEBBXXX");
    approve(&excluded);
    bkeSlot(&excluded.snd_keys[0], 0x30, "240301", 0);
    excluded.exclusion_val[0] = 1;
    std::strcpy(excluded.start_date_val, "20240101");
    std::strcpy(excluded.end_date_val, "20251231");
    add(excluded);
    // WXYZDEAA has no wildcard itself but falls under both WXYZDE** and WXYZ****. It must still
    // give a single exception record, which the exact list below proves.
    for (const char* cor : {"WXYZDE**", "WXYZDEAA", "WXYZ****"}) {
        auth_sxxx w = bare("ABCDBEBB", cor, "ABCDBEBBXXX");
        approve(&w);
        add(w);
    }
    auth_sxxx ownWild = bare("ABCD****", "QQQQFRPP", "ABCDBEBBXXX");
    approve(&ownWild);
    add(ownWild);

    // Partial version 2: the deleted relationship too, without keys.
    const std::string partial = dir + "/partial.bak";
    // The 0 makes the backup partial, and the header then carries '1' at offset 31.
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 0, partial), 0u) << ::testing::PrintToString(bktest::codes());
    const Volume v = readFile(partial);
    EXPECT_EQ(v.at(31, 1), "1");
    EXPECT_EQ(v.at(56, 8), macOf({v}));
    const std::string del = recordOf(v, "ABCDBEBBDELEFRPP");
    ASSERT_EQ(del.size(), 412u);
    // The type at offset 17 tells the states apart: '0' normal, '1' exception record, '2'
    // excluded, '3' suspended, '4' deleted. A deleted pair keeps its key in the store, but the
    // slots in the file are blank.
    EXPECT_EQ(del.substr(17, 1), "4");
    EXPECT_EQ(del.substr(34), std::string(412 - 34, ' '));
    const std::string susp = recordOf(v, "ABCDBEBBSUSPFRPP");
    // The stored date 20240610 loses its century and becomes 240610 in the first date field; the
    // second stays blank. Unlike the deleted and the excluded record, a suspended one keeps its
    // keys.
    EXPECT_EQ(susp.substr(17, 13), "3240610      ");
    EXPECT_EQ(susp[34], '0');
    const std::string excl = recordOf(v, "ABCDBEBBEXCLFRPP");
    EXPECT_EQ(excl.substr(17, 13), "2240101251231");
    EXPECT_EQ(excl.substr(34), std::string(412 - 34, ' '));
    // The stored '*' wildcards are written as '?', so the record must be looked up in that form.
    EXPECT_EQ(recordOf(v, "ABCD????QQQQFRPP").substr(16, 2), "10");
    // After the 7 key records, one exception record per covered pair, once, in address order.
    ASSERT_EQ(v.records(), 1u + 7 + 4);
    std::vector<std::string> exceptions;
    for (size_t i = 8; i < v.records(); ++i) exceptions.push_back(v.record(i).substr(0, 18));
    EXPECT_EQ(exceptions, (std::vector<std::string>{"ABCD????QQQQFRPP11", "ABCDBEBBWXYZ????11", "ABCDBEBBWXYZDE??11",
                                                    "ABCDBEBBWXYZDEAA11"}));
    EXPECT_EQ(v.record(11).substr(18), std::string(412 - 18, ' '));

    // Complete version 2 leaves the deleted one out; version 1 writes an excluded one without keys.
    bktest::reset();
    const std::string complete = dir + "/complete.bak";
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, complete), 0u);
    EXPECT_EQ(recordOf(readFile(complete), "ABCDBEBBDELEFRPP"), "");
    bktest::reset();
    const std::string v1 = dir + "/v1.bak";
    ASSERT_EQ(backup(BACK_SWAUT, "ABCDBEBB", 1, v1), 0u);
    const Volume one = readFile(v1);
    EXPECT_EQ(one.at(0, 10), "********01");
    EXPECT_EQ(one.at(56, 356), std::string(356, ' '));
    const std::string excl1 = recordOf(one, "ABCDBEBBEXCLFRPP");
    // Version 1 shows the excluded record as type '0' with blank dates, so the exclusion cannot be
    // read back from the file.
    EXPECT_EQ(excl1.substr(17, 1), "0");
    EXPECT_EQ(excl1.substr(18), std::string(412 - 18, ' '));
    EXPECT_TRUE(logged("Warning TPZ6157: "));
    EXPECT_TRUE(logged("Warning TPZ6155: "));
    EXPECT_TRUE(logged("Warning TPZ6152: "));
}

TEST_F(SwiftBackup, NothingSelectedGivesOneHeaderWithoutAMac) {
    storeStk();
    add(bare("OTHRBEBB", "CORAFRPP", "OTHRBEBBXXX"));
    const std::string file = dir + "/empty.bak";
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, file), 0u);
    const Volume v = readFile(file);
    ASSERT_EQ(v.bytes.size(), 412u);
    // Even an empty selection yields a valid header that counts itself: one record in the volume
    // and one in all. With no data record, the MAC field stays at zeros.
    EXPECT_EQ(v.at(31, 17), "00101000001000001");
    EXPECT_EQ(v.at(56, 8), "00000000");
    EXPECT_EQ(dataOf(BK_PROGRESS_BACKED_UP), 0u);
}

// The limit of 2472 bytes is six blocks, yet a volume is closed after five: the header and four
// records. Eight records therefore fill two volumes of five blocks, 10 in all.
TEST_F(SwiftBackup, AFullDisketteGoesOnOnTheNextVolume) {
    storeStk();
    for (int i = 0; i < 8; ++i) {
        char cor[9];
        std::snprintf(cor, sizeof cor, "COR%dFRPP", i);
        auth_sxxx r = bare("ABCDBEBB", cor, "ABCDBEBBXXX");
        approve(&r);
        add(r);
    }
    diskette = dir + "/a";
    shelf = dir + "/shelf";
    fs::create_directories(diskette);
    fs::create_directories(shelf);
    setenv("QRX_REMOVABLE_MEDIA", (diskette + ",2472").c_str(), 1);
    ASSERT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, diskette + "/k.bak", changeDiskette), 0u)
        << ::testing::PrintToString(bktest::codes());
    std::vector<uint32_t> asked;
    for (const auto& s : bktest::sent())
        if (s.code == BK_ASK_INSERT_VOLUME) asked.push_back(static_cast<uint32_t>(s.data));
    // Volume 1 is asked for again after volume 2 is written. The run thus ends with volume 1 in
    // the drive and volume 2 on the shelf, where the next lines read them.
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 1}));
    const Volume first = readFile(diskette + "/k.bak");
    const Volume second = readFile(shelf + "/vol02");
    ASSERT_EQ(first.records(), 5u);
    ASSERT_EQ(second.records(), 5u);
    EXPECT_EQ(first.at(0, 8), "AUTHKEYS");
    // A volume that is not the last has zeros for the number of volumes and the total, and no MAC.
    // Those stand in the last volume: 02 of 02, 5 here, 10 in all, with a MAC over the records of
    // both.
    EXPECT_EQ(first.at(31, 17), "00100000005000000");
    EXPECT_EQ(first.at(56, 8), "00000000");
    EXPECT_EQ(second.at(0, 8), "AUTHKEYS");
    EXPECT_EQ(second.at(31, 17), "00202000005000010");
    EXPECT_EQ(second.at(56, 8), macOf({first, second}));
    EXPECT_EQ(dataOf(BK_PROGRESS_BACKED_UP), 8u);
    EXPECT_TRUE(logged("TPZ6020I: "));
    EXPECT_TRUE(logged("TPZ6026I: "));

    // A diskette that cannot take a header and two records is asked to be changed first.
    bktest::reset();
    fs::remove_all(diskette);
    fs::create_directories(diskette);
    // A header and two records need 3 times 412, 1236 bytes, so 1000 is too small. The cancelled
    // question ends the run before a file is created.
    setenv("QRX_REMOVABLE_MEDIA", (diskette + ",1000").c_str(), 1);
    bktest::answers()[BK_ASK_CHANGE_MEDIUM] = BK_ANS_CANCEL;
    EXPECT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, diskette + "/k.bak"), BK_BACKUP_STOPPED);
    EXPECT_EQ(bktest::codes(), (Codes{BK_ASK_CHANGE_MEDIUM, BK_BACKUP_NOTHING, BK_BACKUP_STOPPED}));
    EXPECT_FALSE(fs::exists(diskette + "/k.bak"));
}

TEST_F(SwiftBackup, RefusalsAndAStop) {
    // No STK.
    auth_sxxx r = bare("ABCDBEBB", "CORAFRPP", "ABCDBEBBXXX");
    approve(&r);
    add(r);
    // With a second record there is still work left when the stop comes at the first one.
    auth_sxxx r2 = bare("ABCDBEBB", "CORBFRPP", "ABCDBEBBXXX");
    approve(&r2);
    add(r2);
    const std::string file = dir + "/k.bak";
    EXPECT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, file), BK_NO_STK);
    // The missing STK is reported together with the message that nothing was backed up, while the
    // invalid KMA below is reported alone.
    EXPECT_EQ(bktest::codes(), (Codes{BK_NO_STK, BK_BACKUP_NOTHING}));
    EXPECT_TRUE(logged("Error TPZ6077: "));
    EXPECT_FALSE(fs::exists(file));

    // An invalid KMA.
    storeStk();
    bktest::reset();
    EXPECT_EQ(backup(BACK_SWAUT, "AB1", 1, file), BK_BAD_KMA);
    ASSERT_EQ(bktest::codes(), (Codes{BK_BAD_KMA}));
    EXPECT_EQ(bktest::sent()[0].text, "AB1");
    EXPECT_TRUE(logged("Error TPZ6001: "));
    EXPECT_FALSE(fs::exists(file));

    // Stopped at the first record: the file stays unusable.
    bktest::reset();
    EXPECT_EQ(backup(BACK_SWAUT2, "ABCDBEBB", 1, file, stopAtFirstRecord), BK_BACKUP_STOPPED);
    const Codes codes = bktest::codes();
    ASSERT_GE(codes.size(), 3u);
    // The number of progress messages before the stop is left open; the last two codes are fixed.
    EXPECT_EQ(Codes(codes.end() - 2, codes.end()), (Codes{BK_BACKUP_NOTHING, BK_BACKUP_STOPPED}));
    EXPECT_TRUE(logged("TPZ6007I: "));
    // The first eight bytes hold this mark where a finished file has AUTHKEYS, so fGetFileType
    // refuses the file and it cannot pass for a short but good backup.
    EXPECT_EQ(readFile(file).at(0, 8), "INVINVIN");
    RESTFORMAT type = REST_NONE;
    EXPECT_EQ(fGetFileType(file.c_str(), &type, bktest::respond), static_cast<int32_t>(BK_NOT_BACKUP_FILE));
}
