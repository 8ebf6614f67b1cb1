// The control tables in the control database: the save and the load round trip,
// the keys of the routing rows, MENU's rows in ROUTE's area, the connect
// answers, rows beyond a table's room, and the failures of the save's statements.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bttestutil.h"
#include "osfacet/kernelobj.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Falls back to the current directory when QRX_PATH is not set. With /work in it the result is
// /work/samples/schema/qrxcntrl.sql.
std::string schemaPath() {
    const char* path = std::getenv("QRX_PATH");
    return std::string(path ? path : ".") + "/samples/schema/qrxcntrl.sql";
}

// Every test starts with a control database built from the schema. The usual path is loadFiles
// into the segment of BASETABLE_SECOND, save from there into the database, and loadDb into the
// segment of the default alias. The two aliases keep source and result apart, so a load that did
// nothing could not pass as a good one.
class SqlLoad : public bttest::BTSharedLogTest {
protected:
    void SetUp() override {
        BTSharedLogTest::SetUp();
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        ASSERT_EQ(c.runScriptFile(schemaPath()), 0) << rdx::lastSqlca().sqlerrmc;
        c.close();
    }
    void TearDown() override {
        // Ends connections until none is left to end, including those of a test that stopped at a
        // failed assertion.
        while (rdx::connectReset() == 0) {
        }
        // The faults are cleared here as well as in the tests, because a fatal assertion leaves
        // the test before its own reset and the next test would inherit the fault.
        rdx::fault::setManagerStopped(false);
        rdx::fault::clearCallResult(rdx::fault::Call::Connect);
        BTSharedLogTest::TearDown();
    }

    // Loads set from image files into the private segment of the alias.
    void loadFiles(const smiset::ImageSet& set, const char* alias = "BASETABLE_SECOND") {
        // The alias comes first, since it decides which segment the load fills.
        ASSERT_EQ(BTSetTableAiasName(alias), 0);
        loadSet(set);
    }
    // BTSaveSMI in a unit of work of its own on the caller's connection.
    uint16_t save(RCODES* rc) {
        // BTSaveSMI leaves the end of the unit of work to its caller. Only a result of 0 is
        // committed; after any other result the rollback removes the rows written before the
        // failure. The connection is ended in both cases.
        EXPECT_EQ(rdx::connect("QRXCNTRL"), 0);
        uint16_t r = BTSaveSMI(rc);
        if (r == 0)
            EXPECT_EQ(rdx::commitWork(), 0);
        else
            rdx::rollbackWork();
        rdx::disconnect("QRXCNTRL");
        return r;
    }
    // Chooses the segment by its alias and then loads it from the database. BTLoadSMI opens its
    // own connection, so none is made here.
    uint16_t loadDb(RCODES* rc, const char* alias = BT_DEFAULT_ALIAS) {
        EXPECT_EQ(BTSetTableAiasName(alias), 0);
        return BTLoadSMI(rc);
    }
    // Takes a copy that outlives a change of alias or a reload. The explicit length keeps the zero
    // bytes in it. A segment must be attached, because segmentBase gives null without one.
    static std::string segment() {
        return std::string(reinterpret_cast<const char*>(bttest::segmentBase()), BT_SEGMENT_SIZE);
    }
    // Runs statements on a connection of the test's own and commits them.
    static void run(const std::string& sql) {
        // With a PostgreSQL cluster the text goes through psql, otherwise through the connection's
        // script call. Callers must write SQL that both accept or choose the text themselves, as
        // the trigger test does.
        if (zibol::test::PgCluster* pg = zibol::test::PgCluster::current()) {
            std::string out;
            EXPECT_TRUE(pg->psql("QRXCNTRL", sql, &out)) << sql << ": " << out;
            return;
        }
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        ASSERT_EQ(c.runScript(sql), 0) << sql << ": " << rdx::lastSqlca().sqlerrmc;
        c.close();
    }
    // The integer columns of every row of a query.
    static std::vector<std::vector<int32_t>> rows(const std::string& sql, int columns) {
        // The checks here are EXPECT because a fatal assertion cannot be used in a function that
        // returns a value.
        rdx::Connection c;
        EXPECT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        std::vector<std::vector<int32_t>> out;
        rdx::Statement st(c, sql);
        EXPECT_EQ(st.open(), 0);
        // Any result but 0 ends the loop, an error as well as the end of the rows, so a failed
        // fetch shows up as too few rows at the caller.
        while (st.fetch() == 0) {
            std::vector<int32_t> row(columns);
            // Result columns count from 1 and the vector from 0.
            for (int i = 0; i < columns; ++i) st.column(i + 1, &row[i]);
            out.push_back(row);
        }
        st.close();
        c.close();
        return out;
    }
    // Binds the record as a blob, since its bytes may hold zeros and cannot stand in the statement
    // text. The table name has to be joined in, as a parameter cannot name a table. The commit
    // makes the row visible to the load, which uses another connection.
    static void insertRecord(const std::string& table, int32_t rowno, const std::string& bytes) {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        rdx::Statement st(c, "INSERT INTO " + table + " (ROWNO, RECORD) VALUES (?, ?)");
        ASSERT_EQ(st.bindInt32(1, rowno).bindBlob(2, bytes).execute(), 0);
        ASSERT_EQ(c.commit(), 0);
        c.close();
    }
};

TEST_F(SqlLoad, SaveThenLoadGivesTheSameSegmentApartFromTheStamp) {
    loadFiles(smiset::sampleSet());
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    // Must be taken before loadDb, which switches the alias; after that segment() copies the
    // loaded segment.
    const std::string source = segment();

    ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    const std::string loaded = segment();
    // The first 20 bytes are left out because they hold the stamp, which the segment loaded from
    // files does not have.
    EXPECT_TRUE(source.compare(20, std::string::npos, loaded, 20, std::string::npos) == 0);
    const std::string stamp(loaded.data(), std::strlen(loaded.data()));
    EXPECT_TRUE(std::regex_match(stamp, std::regex("Date:[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << stamp;
    // The stamp has 13 characters, 5 for the label and 8 for the time. The 7 bytes up to offset
    // 20, where the comparison above begins, must be zero.
    EXPECT_EQ(loaded.substr(13, 7), std::string(7, '\0'));

    // The names were saved sorted, and the directory holds SYSDATA's length.
    auto* names = static_cast<BTNameRec*>(bttest::table(TID_NAMES));
    for (uint16_t i = 1; i < bttest::tableSize(TID_NAMES); ++i)
        EXPECT_LE(std::strcmp(names[i - 1].name, names[i].name), 0);
    // A copy (+) of the packed, unaligned field: gtest binds a reference.
    EXPECT_EQ(+static_cast<BTDirectory*>(bttest::table(TID_DIRECTORY))->length[TID_SYSDATA], BT_LEN_SYSDATA);
    // One row per record, TABCON and SYSDATA one each.
    EXPECT_EQ(rows("SELECT ROWNO FROM TABCON", 1).size(), 1u);
    EXPECT_EQ(rows("SELECT ROWNO FROM NAMES", 1).size(), smiset::sampleSet().names.size());
    EXPECT_EQ(rows("SELECT ROWNO FROM SLINK", 1).size(), 3u);
}

TEST_F(SqlLoad, ReloadIntoTheLoadedSegmentOverwritesItInPlace) {
    loadFiles(smiset::sampleSet());
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    unsigned char* base = bttest::segmentBase();
    // No clock gives this time, so a new stamp is recognised even if both loads fall into the same
    // second. The 14 bytes are the 13 characters and the terminating zero.
    std::memcpy(base, "Date:99:99:99", 14);
    // The database still holds the sample's level 2, so the 4 must be gone after the reload.
    static_cast<BTSysData*>(bttest::table(TID_SYSDATA))->logLevel = 4;

    // The same alias again: the process's segment is kept, filled anew, stamped anew.
    ASSERT_EQ(BTLoadSMI(&rc), 0) << bttest::rcText(rc);
    EXPECT_EQ(bttest::segmentBase(), base);
    EXPECT_EQ(static_cast<BTSysData*>(bttest::table(TID_SYSDATA))->logLevel, 2);
    EXPECT_NE(std::string(reinterpret_cast<char*>(base)), "Date:99:99:99");
}

// One routing table without its header: entry i of both lists belongs to record i + 1, the first
// with its group and the second with the sequence number expected in its row.
struct RouteCase {
    std::vector<uint16_t> groups;
    std::vector<int32_t> sequences;
};

// The sequence restarts whenever the group differs from that of the record before. Groups 5, 6, 5
// therefore give 1, 1, 1, and the key 5 with sequence 1 occurs twice. Only ROWNO tells such rows
// apart and keeps the order.
TEST_F(SqlLoad, RouteRowsCarryTheirGroupKeyAndTheirPositionInTheRun) {
    const RouteCase cases[] = {
        {{5, 5, 6}, {1, 2, 1}},
        {{5, 6, 5}, {1, 1, 1}},
        {{9, 9, 9, 2}, {1, 2, 3, 1}},
    };
    for (const RouteCase& c : cases) {
        smiset::ImageSet set = smiset::sampleSet();
        set.route.clear();
        // The header's count leaves out the header itself: for groups 5, 5, 6 it is 3 while the
        // table has 4 records.
        set.route.push_back(smiset::routeHeader(static_cast<unsigned>(c.groups.size())));
        for (uint16_t g : c.groups) set.route.push_back(smiset::routeSource(g, "SWIN", "ROUTER"));
        // The directory counts the records of each table, so it has to be filled again after the
        // routing records were replaced.
        set.fillDirectory();
        loadFiles(set);
        const std::string source(reinterpret_cast<const char*>(bttest::table(TID_ROUTE)),
                                 set.route.size() * BT_LEN_ROUTE);
        RCODES rc;
        ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);

        auto got = rows("SELECT ROWNO, GROUPKEY, SEQNO FROM ROUTE ORDER BY ROWNO", 3);
        // One row more than there are groups, for the header in row 0 with key and sequence 0.
        ASSERT_EQ(got.size(), c.groups.size() + 1);
        EXPECT_EQ(got[0], (std::vector<int32_t>{0, 0, 0}));
        for (size_t i = 0; i < c.groups.size(); ++i)
            EXPECT_EQ(got[i + 1], (std::vector<int32_t>{static_cast<int32_t>(i + 1), c.groups[i], c.sequences[i]}))
                << "record " << i + 1;
        // The load gives the records back in the order they stood, whatever their keys.
        ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bttest::table(TID_ROUTE)), source.size()), source);
    }
}

TEST_F(SqlLoad, RouteHeaderZeroSavesOnlyTheHeaderRow) {
    smiset::ImageSet set = smiset::sampleSet();
    set.route[0] = smiset::routeHeader(0);  // the routing records stay in the area
    loadFiles(set);
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    // The save goes by the count in the header and not by the records that follow it.
    EXPECT_EQ(rows("SELECT ROWNO, GROUPKEY, SEQNO FROM ROUTE", 3), (std::vector<std::vector<int32_t>>{{0, 0, 0}}));
}

TEST_F(SqlLoad, MenuRowsLandInRouteAreaAndTheRouteRowsOverwriteThem) {
    loadFiles(smiset::sampleSet());
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    // Kept for comparison before the load. It takes in the start of the area, where MENU's rows
    // would land.
    const std::string route(reinterpret_cast<const char*>(bttest::table(TID_ROUTE)), 5 * BT_LEN_ROUTE);
    // Two MENU rows, and the directory that counts them.
    BTDirectory dir;
    std::memcpy(&dir, bttest::table(TID_DIRECTORY), sizeof dir);
    dir.count[TID_MENU] = 2;
    // The saved directory row goes first, so that row 1 can be the altered one with two MENU
    // records.
    run("DELETE FROM TABCON; DELETE FROM MENU;");
    insertRecord("TABCON", 1, std::string(reinterpret_cast<const char*>(&dir), sizeof dir));
    // The 0xEE filler would show up in the comparison below if MENU's rows were loaded after
    // ROUTE's or were not fully overwritten.
    insertRecord("MENU", 1, std::string(BT_LEN_MENU, '\xEE'));
    insertRecord("MENU", 2, std::string(BT_LEN_MENU, '\xEE'));

    ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bttest::table(TID_ROUTE)), route.size()), route);
    // The load from the database keeps MENU's count, unlike the load from image files, which sets
    // it to 0.
    EXPECT_EQ(bttest::tableSize(TID_MENU), 2);
}

TEST_F(SqlLoad, PurposeWithoutRecordsTakesNoRoom) {
    smiset::ImageSet set = smiset::sampleSet();
    set.products[2].count = 0;  // TELEX MSG PROCESSING
    set.purposeFiles["tmsgproc.smi"].clear();
    loadFiles(set);
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    EXPECT_EQ(bttest::tocEntry(TID_TMSGPROC).offset, bttest::tocEntry(TID_ZLINK).offset);
    // The two purposes ahead of this one have 18 records together. With records of 730 bytes from
    // 856816 that gives 856816 + 13140 = 869956.
    EXPECT_EQ(bttest::tocEntry(TID_TMSGPROC).offset, static_cast<int32_t>(BT_OFF_PURPOSES + 18 * BT_LEN_PURPOSE));
}

TEST_F(SqlLoad, ConnectAnswers) {
    RCODES rc;
    // The manager is not started: 638, nothing is attached.
    ASSERT_EQ(rdx::fault::setManagerStopped(true), 0);
    EXPECT_EQ(loadDb(&rc), 12);
    EXPECT_EQ(rc.code, 638);
    EXPECT_EQ(rc.detail1, -1032);
    // The connect comes before the segment, so a refused connect leaves the process without one.
    EXPECT_EQ(bttest::segmentBase(), nullptr);
    EXPECT_NE(baseTrace().find("fkt=start_using_db(), rc=638 1=-1032"), std::string::npos) << baseTrace();
    ASSERT_EQ(rdx::fault::setManagerStopped(false), 0);

    // Any other refusal: 634.
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Connect, RDX_SQL_CANNOT_OPEN, 1), 0);
    EXPECT_EQ(loadDb(&rc), 12);
    EXPECT_EQ(rc.code, 634);
    EXPECT_EQ(rc.detail1, RDX_SQL_CANNOT_OPEN);

    // A database that needs a restart is restarted, and the load goes on.
    loadFiles(smiset::sampleSet());
    ASSERT_EQ(save(&rc), 0);
    BTDetachShrSeg();
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXCNTRL", true), 0);
    EXPECT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    // The load ends its own connection.
    EXPECT_FALSE(rdx::connection("QRXCNTRL").valid());
}

TEST_F(SqlLoad, RowsBeyondTheRoomOfTheirTableAreRefused) {
    loadFiles(smiset::sampleSet());
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    const std::string wstab(reinterpret_cast<const char*>(bttest::table(TID_WSTAB)), BT_LEN_WSTAB);
    BTProductRec telex;
    // The sixth product is TELEX LINK, whose table is the last of the purpose tables.
    std::memcpy(&telex, static_cast<BTProductRec*>(bttest::table(TID_PRODUCTS)) + 5, sizeof telex);
    const std::string telexRow(reinterpret_cast<const char*>(&telex), sizeof telex);
    // Only 36480 bytes lie behind ROUTE, and 50 records of 730 bytes need 36500. telexRow was
    // copied before this change and keeps the true count for the restore.
    telex.count = 50;  // the purpose tables would end beyond the segment
    const std::string bigTelex(reinterpret_cast<const char*>(&telex), sizeof telex);

    // setup spoils the database for one case. table and row are the values expected in detail1 and
    // detail2; for the purpose tables beyond the segment, row is the refused count of 50 and not a
    // row number.
    struct Case {
        const char* what;
        std::function<void()> setup;
        uint16_t table;
        int16_t row;
    };
    const Case cases[] = {
        {"a seventh PRODUCTS row",
         [] { run("INSERT INTO PRODUCTS (ROWNO, RECORD) SELECT 7, RECORD FROM PRODUCTS WHERE ROWNO = 1;"); },
         TID_PRODUCTS, 7},
        {"a second SYSDATA row", [] { run("INSERT INTO SYSDATA (ROWNO, RECORD) SELECT 2, RECORD FROM SYSDATA;"); },
         TID_SYSDATA, 2},
        {"a purpose row beyond its count",
         [] { run("INSERT INTO TLINK (ROWNO, GROUPNO, RECORD) SELECT 2, 2, RECORD FROM TLINK;"); }, TID_TLINK, 2},
        {"a row longer than its record",
         [&] {
             run("DELETE FROM WSTAB;");
             insertRecord("WSTAB", 1, wstab + wstab);
         },
         TID_WSTAB, 1},
        {"purpose tables beyond the segment",
         [&] {
             run("DELETE FROM PRODUCTS WHERE ROWNO = 6;");
             insertRecord("PRODUCTS", 6, bigTelex);
         },
         TID_TLINK, 50},
    };
    for (const Case& c : cases) {
        // The cases share one database, so each starts by removing what the others may have added
        // and by putting back the true PRODUCTS row 6 and the WSTAB row.
        run("DELETE FROM PRODUCTS WHERE ROWNO >= 6; DELETE FROM SYSDATA WHERE ROWNO = 2;"
            "DELETE FROM TLINK WHERE ROWNO = 2; DELETE FROM WSTAB;");
        insertRecord("PRODUCTS", 6, telexRow);
        insertRecord("WSTAB", 1, wstab);
        c.setup();
        BTDetachShrSeg();
        EXPECT_EQ(loadDb(&rc), 12) << c.what;
        EXPECT_EQ(rc.code, 619) << c.what;
        EXPECT_EQ(rc.detail1, static_cast<int16_t>(c.table)) << c.what;
        EXPECT_EQ(rc.detail2, c.row) << c.what;
    }
}

TEST_F(SqlLoad, SaveFailuresNameTheStatementAndTheRow) {
    loadFiles(smiset::sampleSet());
    // The trigger that fails on the third name needs a function in PostgreSQL, while the other
    // database takes the failing statement in the trigger itself.
    const bool pg = zibol::test::PgCluster::current() != nullptr;
    if (pg)
        run("CREATE FUNCTION names_full() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION 'full'; END$$; "
            "CREATE TRIGGER NAMES_FULL BEFORE INSERT ON NAMES FOR EACH ROW WHEN (NEW.ROWNO = 3) "
            "EXECUTE FUNCTION names_full();");
    else
        run("CREATE TRIGGER NAMES_FULL BEFORE INSERT ON NAMES WHEN NEW.ROWNO = 3 "
            "BEGIN SELECT RAISE(ABORT, 'full'); END;");
    RCODES rc;
    EXPECT_EQ(save(&rc), 12);
    EXPECT_EQ(rc.code, 632);
    // The SQL code depends on the database, so it is only required not to be 0. The row number, 3,
    // is the same for both.
    EXPECT_NE(rc.detail1, 0);
    EXPECT_EQ(rc.detail2, 3);
    EXPECT_NE(baseTrace().find("BTSaveSMI"), std::string::npos);
    EXPECT_NE(baseTrace().find("fkt=insert into NAMES, rc=632"), std::string::npos) << baseTrace();

    run("DROP TABLE WSTAB;");
    // The trigger on NAMES still exists, yet the answer is 631 and not 632: the save reaches the
    // delete from WSTAB before it inserts the third name.
    EXPECT_EQ(save(&rc), 12);
    EXPECT_EQ(rc.code, 631);
    EXPECT_EQ(rc.detail1, RDX_SQL_UNDEFINED_NAME);
    EXPECT_NE(baseTrace().find("fkt=delete from WSTAB, rc=631"), std::string::npos) << baseTrace();

    // A ROUTE header that asks for more records than the area holds.
    run(pg ? "CREATE TABLE WSTAB (ROWNO INTEGER NOT NULL PRIMARY KEY, RECORD BYTEA NOT NULL); DROP TRIGGER NAMES_FULL ON NAMES;"
           : "CREATE TABLE WSTAB (ROWNO INTEGER NOT NULL PRIMARY KEY, RECORD BLOB NOT NULL); DROP TRIGGER NAMES_FULL;");
    // The header counts the records after it, so 4100 means 4101 with the header, one more than
    // the area takes. The segment loaded from files is still attached and can be changed in place.
    static_cast<BTRouteRec*>(bttest::table(TID_ROUTE))[0] = smiset::routeHeader(4100);
    EXPECT_EQ(save(&rc), 12);
    EXPECT_EQ(rc.code, 619);
    EXPECT_EQ(rc.detail1, TID_ROUTE);
}

TEST_F(SqlLoad, SegmentIsCreatedUnderTheDaemonsNameForTheAlias) {
    loadFiles(smiset::sampleSet());
    RCODES rc;
    ASSERT_EQ(save(&rc), 0) << bttest::rcText(rc);
    BTDetachShrSeg();
    // From here on the test's daemon puts this prefix before the alias. The old segment was
    // detached first, so that the load has to ask for one again.
    bttest::selfDaemonPrefix() = inst.name("ipc/");
    ASSERT_EQ(loadDb(&rc), 0) << bttest::rcText(rc);
    QRXOSNamedSharedMemory byName, byAlias;
    EXPECT_NE(byName.open(inst.name("ipc/BASETABLE").c_str()), nullptr);
    // The plain alias must lead nowhere, which shows that the load used the daemon's name and not
    // the alias.
    EXPECT_EQ(byAlias.open("BASETABLE"), nullptr);
    byName.close();
}

TEST_F(SqlLoad, WithoutADaemonTheLoadMakesNoSegment) {
    QrxdPrcHandle* self = GlobalQRXDpPrcHandle;
    GlobalQRXDpPrcHandle = nullptr;
    RCODES rc;
    uint16_t r = loadDb(&rc);
    // The handle is put back before the checks, so that neither a failed check nor the tear-down
    // runs without a daemon.
    GlobalQRXDpPrcHandle = self;
    EXPECT_EQ(r, 12);
    EXPECT_EQ(rc.code, 12);     // the daemon API's result
    EXPECT_EQ(rc.detail1, 927);  // not opened
    // The failed load must not leave its database connection behind.
    EXPECT_FALSE(rdx::connection("QRXCNTRL").valid());
    QRXOSNamedSharedMemory shm;
    EXPECT_EQ(shm.open("BASETABLE"), nullptr);
}

}  // namespace
