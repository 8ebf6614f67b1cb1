// Record access by number and key on a loaded segment: the key rules, the codes of
// the refusals, writing, appending, removing and sorting in place, and the
// failure trace the functions leave.
#include <string>
#include <vector>

#include "bttestutil.h"

using bttest::rcText;
using bttest::table;
using bttest::tableSize;

namespace {

// Exercises the record functions against one loaded segment and compares them with an in-memory
// copy of the same sample. Each test starts from a fresh load, so it may change records, counts
// and levels without putting them back. The expectations hold only while the sample files in the
// installation tree and the set built by smiset::sampleSet() agree.
class Access : public bttest::BTSharedLogTest {
protected:
    // The base class goes first because its SetUp detaches the segment; loading before it would
    // leave the test without the sample.
    void SetUp() override {
        BTSharedLogTest::SetUp();
        loadSample();
    }
    // Expected values come from here, not from the segment, so tests can still compare after they
    // have changed the tables.
    smiset::ImageSet sample = smiset::sampleSet();
};

// Builds all six words, so a comparison through rcText also proves that unused details are 0. In
// the refusals expected here, the fifth detail tells the functions apart: 1 for BTAccess and
// BTDelete, 2 for BTTableSize, 3 for BTAccessPurpose, 5 for BTWrite. An unknown table id leaves it
// 0.
RCODES codes(int code, int d1 = 0, int d2 = 0, int d3 = 0, int d4 = 0, int d5 = 0) {
    return RCODES{static_cast<int16_t>(code), static_cast<int16_t>(d1), static_cast<int16_t>(d2),
                  static_cast<int16_t>(d3), static_cast<int16_t>(d4), static_cast<int16_t>(d5)};
}

TEST_F(Access, SysdataIsCopiedWholeWhateverKindAndKey) {
    // The 0xEE filling makes a byte that the copy leaves out show up in the comparison, and the
    // 99s in rc show that success clears the codes.
    std::vector<unsigned char> buffer(BT_LEN_SYSDATA, 0xEE);
    RCODES rc = codes(99, 99);
    EXPECT_EQ(BTAccess(TID_SYSDATA, buffer.data(), BT_KEY_NAME, nullptr, &rc), 0);
    EXPECT_EQ(rcText(rc), rcText(codes(0)));
    EXPECT_EQ(std::memcmp(buffer.data(), &sample.sysdata, BT_LEN_SYSDATA), 0);
}

// Table of the key rules and refusals of BTAccess on the sample (NAMES holds
// "ROUTER" as its first record).
TEST_F(Access, KeyRulesAndRefusals) {
    const uint16_t names = static_cast<uint16_t>(sample.names.size());
    // BT_KEY_RECNO takes the address of a 16-bit number, so these must be variables that live as
    // long as the case table. Records count from 1, which makes 0 and count + 1 the nearest
    // illegal values on either side.
    const uint16_t zero = 0, above = static_cast<uint16_t>(names + 1), first = 1;
    struct Case {
        const char* what;
        uint16_t table, kind;
        // Points to text for the name-like kinds and to a uint16_t for BT_KEY_RECNO; kind decides
        // how it is read.
        const void* key;
        uint16_t result;
        RCODES rc;
    } cases[] = {
        {"whole name", TID_NAMES, BT_KEY_NAME, "ROUTER", 0, codes(0)},
        {"5 characters of a 6-character name", TID_NAMES, BT_KEY_NAME, "ROUTE", 4,
         codes(BT_ERR_RECORD_NOT_FOUND, TID_NAMES, BT_KEY_NAME, names, 0, 1)},
        {"longer than the name", TID_NAMES, BT_KEY_NAME, "ROUTERS", 4,
         codes(BT_ERR_RECORD_NOT_FOUND, TID_NAMES, BT_KEY_NAME, names, 0, 1)},
        {"other case", TID_NAMES, BT_KEY_NAME, "router", 4,
         codes(BT_ERR_RECORD_NOT_FOUND, TID_NAMES, BT_KEY_NAME, names, 0, 1)},
        {"record 0", TID_NAMES, BT_KEY_RECNO, &zero, 8,
         codes(BT_ERR_ILLEGAL_RECORD_NUMBER, TID_NAMES, 0, names, 0, 1)},
        {"count + 1", TID_NAMES, BT_KEY_RECNO, &above, 8,
         codes(BT_ERR_NO_SUCH_RECORD, TID_NAMES, 0, names, names + 1, 1)},
        {"record 1", TID_NAMES, BT_KEY_RECNO, &first, 0, codes(0)},
        {"wrong kind", TID_NAMES, BT_KEY_PURPOSE, "ZIBOL BASE", 8,
         codes(BT_ERR_ILLEGAL_TABLE_INDEX, TID_NAMES, BT_KEY_PURPOSE, 0, 0, 1)},
        {"kind of another table", TID_WSTAB, BT_KEY_MENU, "ABCD", 8,
         codes(BT_ERR_ILLEGAL_TABLE_INDEX, TID_WSTAB, BT_KEY_MENU, 0, 0, 1)},
        {"ROUTE", TID_ROUTE, BT_KEY_RECNO, &first, 8, codes(BT_ERR_TABLE_NOT_FOUND, TID_ROUTE, 0, 0, 0, 1)},
        {"directory", TID_DIRECTORY, BT_KEY_RECNO, &first, 8,
         codes(BT_ERR_TABLE_NOT_FOUND, TID_DIRECTORY, 0, 0, 0, 1)},
        {"table 13", 13, BT_KEY_RECNO, &first, 12, codes(BT_ERR_TID_UNKNOWN, 13)},
        {"product by table name", TID_PRODUCTS, BT_KEY_TABLENAME, "SLINK", 0, codes(0)},
        {"product by purpose", TID_PRODUCTS, BT_KEY_PURPOSE, BT_PURPOSE_TLINK, 0, codes(0)},
        {"workstation", TID_WSTAB, BT_KEY_WORKSTATION, "ZIBOL", 0, codes(0)},
        {"names of a purpose", TID_NAMES, BT_KEY_NAME_PURPOSE, BT_PURPOSE_TMSGPROC, 0, codes(0)},
        {"purpose table by group name", TID_ZBASE, BT_KEY_GROUP, "USER QUEUES", 0, codes(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One buffer length serves all cases, so a new successful case needs a table whose records
        // are no longer than BT_LEN_PRODUCTS.
        std::vector<unsigned char> buffer(BT_LEN_PRODUCTS);
        RCODES rc = codes(99, 99, 99, 99, 99, 99);
        EXPECT_EQ(BTAccess(c.table, buffer.data(), c.kind, c.key, &rc), c.result);
        EXPECT_EQ(rcText(rc), rcText(c.rc));
    }
    // The case table checks only results and codes; this lookup also pins down which record a
    // search by purpose hands back.
    BTNameRec rec;
    RCODES rc;
    ASSERT_EQ(BTAccess(TID_NAMES, &rec, BT_KEY_NAME_PURPOSE, BT_PURPOSE_TMSGPROC, &rc), 0);
    EXPECT_STREQ(rec.name, "TXIN");
}

TEST_F(Access, TableAddressesAndSizes) {
    RCODES rc;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(BTGetTablePtr(0, &p, &rc), 12);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TID_UNKNOWN, 0)));
    EXPECT_EQ(BTGetTablePtr(256, &p, &rc), 12);
    unsigned char* toc = bttest::segmentBase() + BT_TOC_OFFSET;
    // The BT_OFF_ values count from the table of contents, not from the start of the segment,
    // hence the added BT_TOC_OFFSET.
    EXPECT_EQ(table(TID_NAMES), toc + BT_OFF_NAMES);
    // The two ids name the same storage, yet the functions treat them differently: a write to MENU
    // is refused as full, one to ROUTE as a table that is not served.
    EXPECT_EQ(table(TID_MENU), table(TID_ROUTE));

    uint16_t n = 77;
    // The size of a purpose table is not available here; its count stands in the PRODUCTS record
    // of that purpose.
    EXPECT_EQ(BTTableSize(TID_ZBASE, &n, &rc), 8);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TABLE_NOT_FOUND, TID_ZBASE, 0, 0, 0, 2)));
    EXPECT_EQ(tableSize(TID_ROUTE), sample.route.size());
}

TEST_F(Access, WriteReplacesByKeyOrAppends) {
    RCODES rc;
    // This refusal leaves the table id out of the details, unlike the one for ROUTE below.
    EXPECT_EQ(BTWrite(TID_MENU, &sample.names[0], &rc), 4);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TABLE_EXCEEDS_MEMORY, 0, 0, 0, 0, 5)));
    EXPECT_EQ(BTWrite(TID_ROUTE, &sample.route[1], &rc), 8);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TABLE_NOT_FOUND, TID_ROUTE, 0, 0, 0, 5)));

    const uint16_t before = tableSize(TID_NAMES);
    BTNameRec rec = sample.names[0];  // ROUTER
    rec.lastWord = 4711;
    // An unchanged count together with 4711 in the first slot proves that the record was replaced
    // in place and not appended.
    EXPECT_EQ(BTWrite(TID_NAMES, &rec, &rc), 0);
    EXPECT_EQ(tableSize(TID_NAMES), before);
    EXPECT_EQ(uint16_t(static_cast<BTNameRec*>(table(TID_NAMES))[0].lastWord), 4711);

    // A record whose first byte is 1 takes no part in the key search.
    static_cast<BTNameRec*>(table(TID_NAMES))[0].state = 1;
    // With the stored ROUTER hidden from the search, the same call that replaced before now finds
    // no match and appends a second ROUTER.
    EXPECT_EQ(BTWrite(TID_NAMES, &rec, &rc), 0);
    EXPECT_EQ(tableSize(TID_NAMES), before + 1);

    // The write of SYSDATA takes the whole record.
    BTSysData sys = sample.sysdata;
    sys.logPeriod = 99;
    EXPECT_EQ(BTWrite(TID_SYSDATA, &sys, &rc), 0);
    EXPECT_EQ(uint16_t(static_cast<BTSysData*>(table(TID_SYSDATA))->logPeriod), 99);
}

TEST_F(Access, NamesHoldExactly1024Records) {
    RCODES rc;
    // The same record is added over and over, since BTAddEntry does not look for duplicates. The
    // ASSERT in the loop matters: a refused append would leave the count unchanged and the loop
    // would never end.
    BTNameRec rec = smiset::queueName("FILL", BT_PURPOSE_ZBASE, 0);
    while (tableSize(TID_NAMES) < BT_MAX_NAMES) ASSERT_EQ(BTAddEntry(TID_NAMES, &rec, &rc), 0) << rcText(rc);
    EXPECT_EQ(BTAddEntry(TID_NAMES, &rec, &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_TABLE_EXCEEDS_MEMORY);
    // The name must be new to the table, because BTWrite reaches the limit only when it has to
    // append.
    BTNameRec fresh = smiset::queueName("NEWNAME", BT_PURPOSE_ZBASE, 0);
    EXPECT_EQ(BTWrite(TID_NAMES, &fresh, &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_TABLE_EXCEEDS_MEMORY);
    EXPECT_EQ(tableSize(TID_NAMES), BT_MAX_NAMES);
    // WSTAB holds one record; ROUTE is not served.
    EXPECT_EQ(BTAddEntry(TID_WSTAB, &sample.wstab, &rc), 4);
    EXPECT_EQ(BTAddEntry(TID_ROUTE, &sample.route[1], &rc), 8);
    EXPECT_EQ(rc.code, BT_ERR_TABLE_NOT_FOUND);
}

TEST_F(Access, DeleteClosesTheGapAndOfTheLastOnlyLowersTheCount) {
    RCODES rc;
    auto* names = static_cast<BTNameRec*>(table(TID_NAMES));
    const uint16_t n = tableSize(TID_NAMES);
    BTNameRec last = names[n - 1];
    // As records count from 1, the count itself is the number of the last record, which sits at
    // index n - 1.
    EXPECT_EQ(BTDelete(TID_NAMES, BT_KEY_RECNO, &n, &rc), 0);
    EXPECT_EQ(tableSize(TID_NAMES), n - 1);
    // The removed record's bytes stay behind the end of the table; only the count says that they
    // are no longer valid.
    EXPECT_EQ(std::memcmp(&names[n - 1], &last, sizeof last), 0);

    // Copied before the delete, which moves record 3 from index 2 to index 1.
    BTNameRec third = names[2];
    EXPECT_EQ(BTDelete(TID_NAMES, BT_KEY_NAME, "ERRORQ", &rc), 0);  // record 2
    EXPECT_EQ(tableSize(TID_NAMES), n - 2);
    EXPECT_EQ(std::memcmp(&names[1], &third, sizeof third), 0);
    EXPECT_EQ(BTDelete(TID_NAMES, BT_KEY_NAME, "ERRORQ", &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_RECORD_NOT_FOUND);
    EXPECT_EQ(BTDelete(TID_SYSDATA, BT_KEY_RECNO, &n, &rc), 8);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TABLE_NOT_FOUND, TID_SYSDATA, 0, 0, 0, 1)));
    // WSTAB is searched with BT_KEY_WORKSTATION, so this fails on the key kind before the table's
    // contents matter.
    EXPECT_EQ(BTDelete(TID_WSTAB, BT_KEY_NAME, "ZIBOL", &rc), 8);
    EXPECT_EQ(rc.code, BT_ERR_ILLEGAL_TABLE_INDEX);
}

TEST_F(Access, PurposeTablesCountInTheirProductsRecord) {
    RCODES rc;
    // A removed group lowers the count of its PRODUCTS record.
    EXPECT_EQ(BTDelete(TID_ZBASE, BT_KEY_GROUP, "USER QUEUES", &rc), 0) << rcText(rc);
    BTProductRec product;
    ASSERT_EQ(BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, BT_PURPOSE_ZBASE, &rc), 0);
    // The sample has 12 groups under this purpose, so one delete leaves 11.
    EXPECT_EQ(uint16_t(product.count), 11);
    // Appending grows a table only into the gap before the next one; the last table
    // grows into the free end of the segment.
    BTPurposeRec g = smiset::group("ANOTHER", 9, {}, 0, 0);
    // The delete above made room for exactly one group: this append brings the table back to 12,
    // and the next would run into the following table. SMSGPROC has had nothing removed and has no
    // room at all.
    EXPECT_EQ(BTAddEntry(TID_ZBASE, &g, &rc), 0) << rcText(rc);
    EXPECT_EQ(BTAddEntry(TID_ZBASE, &g, &rc), 4);
    EXPECT_EQ(BTAddEntry(TID_SMSGPROC, &g, &rc), 4);
    EXPECT_EQ(BTAddEntry(TID_TLINK, &g, &rc), 0);
    BTPurposeRec out;
    // TLINK held one group, so the appended one is record 2; finding it by number shows that the
    // count in PRODUCTS rose too.
    uint16_t second = 2;
    ASSERT_EQ(BTAccessPurpose(BT_PURPOSE_TLINK, &out, BT_KEY_RECNO, &second, &rc), 0);
    EXPECT_STREQ(out.groupName, "ANOTHER");
}

TEST_F(Access, AccessPurposeMatchesAllGroupNameBytes) {
    RCODES rc;
    BTPurposeRec out;
    // The initializer fills the rest of the array with zeros, and the match depends on them: the
    // text ends at index 11, but the comparison goes on behind it. Callers need a zero-padded key
    // as well.
    char key[35] = "USER QUEUES";
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_ZBASE, &out, BT_KEY_GROUP, key, &rc), 0);
    EXPECT_EQ(uint16_t(out.groupNumber), 3);
    key[30] = 'x';  // behind the NUL
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_ZBASE, &out, BT_KEY_GROUP, key, &rc), 4);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_RECORD_NOT_FOUND, 0, 0, 0, 0, 3)));
    const uint16_t zero = 0, beyond = 13;
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_ZBASE, &out, BT_KEY_RECNO, &zero, &rc), 8);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_ILLEGAL_RECORD_NUMBER, 0, 0, 12, 0, 3)));
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_ZBASE, &out, BT_KEY_RECNO, &beyond, &rc), 8);
    // The details are laid out differently from BTAccess: the requested number 13 is in the first
    // word, where BTAccess has the table id, and BTAccess reports the number in the fourth. The
    // count, 12, is third in both.
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_NO_SUCH_RECORD, 13, 0, 12, 0, 3)));
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_ZBASE, &out, BT_KEY_NAME, key, &rc), 8);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_ILLEGAL_TABLE_INDEX, 0, BT_KEY_NAME, 0, 0, 3)));
    // A purpose missing from PRODUCTS is an ordinary "not found", 4; a purpose that is listed
    // there but has no table gives 12, as the next test shows.
    EXPECT_EQ(BTAccessPurpose("NO SUCH PURPOSE", &out, BT_KEY_RECNO, &beyond, &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_RECORD_NOT_FOUND);
}

TEST_F(Access, UnknownPurposeInProductsGivesUnknownTable) {
    // A PRODUCTS record whose purpose names no purpose table.
    RCODES rc;
    BTProductRec odd = smiset::product("ODD PURPOSE", "ODD", 1);
    auto* directory = static_cast<BTDirectory*>(table(TID_DIRECTORY));
    // The append goes by this count, so setting it to 5 directly in the segment makes the odd
    // product record 6.
    directory->count[TID_PRODUCTS] = 5;
    ASSERT_EQ(BTAddEntry(TID_PRODUCTS, &odd, &rc), 0);
    BTPurposeRec out;
    const uint16_t first = 1;
    EXPECT_EQ(BTAccessPurpose("ODD PURPOSE", &out, BT_KEY_RECNO, &first, &rc), 12);
    EXPECT_EQ(rcText(rc), rcText(codes(BT_ERR_TID_UNKNOWN, 0)));
}

TEST_F(Access, SortNamesIsStableByUnsignedNameBytes) {
    smiset::ImageSet set = sample;
    set.names.clear();
    const char* order[] = {"DUP", "\xC4XTRA", "ALPHA", "DUP", "ZULU", "DUP", "BETA"};
    for (uint16_t i = 0; i < 7; ++i) {
        set.names.push_back(smiset::queueName(order[i], BT_PURPOSE_ZBASE, 0));
        // Remembers the original position, which is the only way to tell the three DUP records
        // apart after sorting.
        set.names.back().lastWord = i;
    }
    // The directory carries the record counts, so it has to be filled again after the names were
    // exchanged and before the set is written.
    set.fillDirectory();
    BTDetachShrSeg();
    loadSet(set);
    RCODES rc;
    ASSERT_EQ(BTSortNames(&rc), 0);
    auto* names = static_cast<BTNameRec*>(table(TID_NAMES));
    // The byte C4 is 196 unsigned and sorts behind 'Z' (90); compared as signed char it would be
    // -60 and come first.
    const char* sorted[] = {"ALPHA", "BETA", "DUP", "DUP", "DUP", "ZULU", "\xC4XTRA"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(names[i].name, sorted[i]) << i;
    // DUP was entered at positions 0, 3 and 5, and a stable sort keeps that order.
    EXPECT_EQ(uint16_t(names[2].lastWord), 0);
    EXPECT_EQ(uint16_t(names[3].lastWord), 3);
    EXPECT_EQ(uint16_t(names[4].lastWord), 5);
}

TEST_F(Access, FailureTraceNamesTheStepAndAllSixWords) {
    RCODES rc;
    uint16_t n;
    // Each refusal in this test uses another table id, because baseTrace() returns the whole file
    // and an earlier record could otherwise satisfy a later search.
    EXPECT_EQ(BTTableSize(7, &n, &rc), 8);
    std::string trace = baseTrace();
    EXPECT_NE(trace.find("BTTableSize"), std::string::npos);
    EXPECT_NE(trace.find("Debug Data: fkt=BT_ERR_TABLE_NOT_FOUND, rc=612 1=7 2=0 3=0 4=0 5=2"), std::string::npos)
        << trace;
    // Passed-on failures name the called step.
    void* out;
    uint16_t first = 1;
    EXPECT_EQ(BTAccess(0, &out, BT_KEY_RECNO, &first, &rc), 12);
    // The step is the inner function that failed, not BTAccess, and the codes are those
    // BTGetTablePtr set for table 0.
    EXPECT_NE(baseTrace().find("Debug Data: fkt=BTGetTablePtr(), rc=624 1=0 2=0 3=0 4=0 5=0"), std::string::npos);

    BTDisableLog();
    // With the trace off the call still returns 8, but the file must not grow by a byte.
    size_t size = baseTrace().size();
    EXPECT_EQ(BTTableSize(8, &n, &rc), 8);
    EXPECT_EQ(baseTrace().size(), size);
    BTEnableLog();
    EXPECT_EQ(BTTableSize(9, &n, &rc), 8);
    EXPECT_NE(baseTrace().find("rc=612 1=9"), std::string::npos);
}

TEST_F(Access, LevelPointersAddressTheSysdataWordsAndLeaveTheTraceOn) {
    BTU16 *level = nullptr, *routing = nullptr, *queue = nullptr, *period = nullptr;
    RCODES rc = codes(77, 77);
    // Switched off on purpose: BTGetLogLevelPointers ends by enabling the trace whatever its state
    // was before, which the search for "1=7" below confirms.
    BTDisableLog();
    ASSERT_EQ(BTGetLogLevelPointers(&level, &routing, &queue, &period, &rc), 0);
    EXPECT_EQ(rc.code, 77);  // untouched on success
    auto* sys = static_cast<unsigned char*>(table(TID_SYSDATA));
    // The offsets are fixed by the record layout that other programs read in place, so a moved
    // field must fail here.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(level), sys + 31);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(routing), sys + 1237);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(queue), sys + 33);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(period), sys + 35);
    EXPECT_EQ(uint16_t(*level), 2);
    EXPECT_EQ(uint16_t(*period), 30);
    // A null out-argument is skipped.
    EXPECT_EQ(BTGetLogLevelPointers(nullptr, nullptr, &queue, nullptr, &rc), 0);

    uint16_t n;
    EXPECT_EQ(BTTableSize(7, &n, &rc), 8);
    EXPECT_NE(baseTrace().find("rc=612 1=7"), std::string::npos);

    // The order here is log, queue, routing, whereas BTGetLogLevelPointers takes routing before
    // queue. The pointers fetched earlier see the new values because BTWrite changes the segment
    // itself.
    ASSERT_EQ(BTSetLoglevels(3, 1, 1, &rc), 0);
    EXPECT_EQ(uint16_t(*level), 3);
    EXPECT_EQ(uint16_t(*queue), 1);
    EXPECT_EQ(uint16_t(*routing), 1);
    *period = 7;
    BTSysData copy;
    // Reads back the 7 stored through the pointer, which shows that the pointer addresses the live
    // record and not a copy.
    ASSERT_EQ(BTAccess(TID_SYSDATA, &copy, 0, nullptr, &rc), 0);
    EXPECT_EQ(uint16_t(copy.logPeriod), 7);
}

TEST_F(Access, InstanceNameGoesToSysdataAndWorkstation) {
    RCODES rc;
    // Only the first 8 of the 12 characters are kept, followed by a NUL, in both tables.
    ASSERT_EQ(BTSetWksAndDomain("LONGINSTANCE", &rc), 0);
    EXPECT_STREQ(static_cast<BTSysData*>(table(TID_SYSDATA))->instanceName, "LONGINST");
    EXPECT_STREQ(static_cast<BTWsRec*>(table(TID_WSTAB))->name, "LONGINST");
    BTWsRec ws;
    // The name is also the search key of WSTAB, so the workstation is found under its new name at
    // once.
    EXPECT_EQ(BTAccess(TID_WSTAB, &ws, BT_KEY_WORKSTATION, "LONGINST", &rc), 0);
}

TEST_F(Access, LockWordOfANameRoundTrips) {
    RCODES rc;
    // Starts at 9 so that the 0 expected next must have been written by BTQueryName; 0 means free
    // and 1 locked.
    uint16_t lock = 9;
    ASSERT_EQ(BTQueryName("SWIN", &lock, &rc), 0);
    EXPECT_EQ(lock, 0);
    ASSERT_EQ(BTLockName("SWIN", &rc), 0);
    ASSERT_EQ(BTQueryName("SWIN", &lock, &rc), 0);
    EXPECT_EQ(lock, 1);
    ASSERT_EQ(BTFreeName("SWIN", &rc), 0);
    ASSERT_EQ(BTQueryName("SWIN", &lock, &rc), 0);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(BTLockName("NOSUCH", &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_RECORD_NOT_FOUND);
}

}  // namespace
