// The installation fill as the installation runs it: fillctrl on a fresh
// instance's databases with the installation data, run twice, with the checks
// of its command line, the initial user's digest and check values, the message
// database's counter row, and the image file step with a missing purpose, a
// purpose area overrun and a second fill running at the same time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crcsum16/crcsum16.h"
#include "osfacet/kernelobj.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "smiset.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/cryptpw.h"

namespace fs = std::filesystem;

namespace {

using zibol::test::slurp;

struct Outcome {
    int exitCode = -1000;
    std::string out;
};

std::string qrxPath() { return std::getenv("QRX_PATH"); }

class FillCtrl : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        installDir = qrxPath() + "/samples/install";
        // The import's message files are written into the current directory.
        work = inst.root() + "/work";
        fs::create_directories(work);
        ASSERT_EQ(chdir(work.c_str()), 0);
        schema("QRXCNTRL", "qrxcntrl.sql");
        schema("QRXQMSGC", "qrxqmsgc.sql");
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }
    static void schema(const char* alias, const char* file) {
        ASSERT_EQ(rdx::createDatabase(alias), 0);
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open(alias, &c), 0);
        ASSERT_EQ(c.runScriptFile(qrxPath() + "/samples/schema/" + file), 0);
        c.close();
    }
    static Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        zibol::test::Child child(qrxPath() + "/bin/fillctrl", args, env);
        Outcome r;
        int status = 0;
        EXPECT_TRUE(child.wait(std::chrono::seconds(120), &status));
        r.out = child.output();
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        return r;
    }
    // A copy of the installation data in dir, with the image files of set.
    std::string copyInstall(const std::string& name, const smiset::ImageSet* set = nullptr) {
        std::string dir = inst.root() + "/" + name;
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(installDir))
            fs::copy_file(e.path(), dir + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
        if (set) {
            std::string error;
            EXPECT_TRUE(smiset::writeImageSet(*set, dir + "/", &error)) << error;
        }
        return dir;
    }

    // Every row of the control database's tables, one text per table, with the
    // insertion time of the currency records left out (it is the clock's).
    static std::map<std::string, std::string> contents(const char* alias = "QRXCNTRL") {
        rdx::Connection c;
        EXPECT_EQ(rdx::Connection::open(alias, &c), 0);
        std::vector<std::string> tables;
        EXPECT_EQ(c.listTables(&tables), 0);
        std::map<std::string, std::string> out;
        for (const auto& t : tables) {
            std::vector<rdx::ColumnInfo> cols;
            c.tableColumns(t, &cols);
            rdx::Statement st(c, "SELECT * FROM \"" + t + "\"");
            EXPECT_EQ(st.open(), 0) << t;
            std::vector<std::string> rows;
            while (st.fetch() == 0) {
                std::string row;
                for (int k = 1; k <= st.columnCount(); ++k) {
                    std::string v;
                    int16_t ind = 0;
                    if (cols[k - 1].kind == rdx::ColumnKind::Blob)
                        st.columnBlob(k, &v, &ind);
                    else
                        st.columnText(k, &v, &ind);
                    if (t == "QRXCCURR" && v.size() == 269) v.replace(7, 19, 19, '\0');
                    row += (ind < 0 ? std::string("<null>") : v) + "|";
                }
                rows.push_back(row);
            }
            st.close();
            std::sort(rows.begin(), rows.end());
            for (const auto& r : rows) out[t] += r + "\n";
        }
        c.close();
        return out;
    }
    static std::vector<std::vector<std::string>> rows(const std::string& sql, const char* alias = "QRXCNTRL") {
        rdx::Connection c;
        EXPECT_EQ(rdx::Connection::open(alias, &c), 0);
        rdx::Statement st(c, sql);
        EXPECT_EQ(st.open(), 0) << sql;
        std::vector<std::vector<std::string>> out;
        while (st.fetch() == 0) {
            std::vector<std::string> row;
            for (int k = 1; k <= st.columnCount(); ++k) {
                std::string v;
                int16_t ind = 0;
                st.columnText(k, &v, &ind);
                row.push_back(ind < 0 ? "<null>" : v);
            }
            out.push_back(row);
        }
        st.close();
        c.close();
        return out;
    }
    static int64_t count(const std::string& table, const char* alias = "QRXCNTRL") {
        return std::stoll(rows("SELECT COUNT(*) FROM " + table, alias).at(0).at(0));
    }

    std::string installDir;
    std::string work;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST_F(FillCtrl, LowerCaseControlFillWritesTheDefaultsAndASecondRunGivesTheSameContents) {
    Outcome r = run({installDir, "qrxcntrl"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(rows("SELECT ALARMNAME, ENABLED, SWITCH2, PRGSWITCH, PRGFIELD, EVENTNAME FROM QRXOADT ORDER BY ALARMNAME"),
              (Rows{{"QRXP0001", "1", "1", "0", "0", "QRXFILE"},
                    {"QRXP0002", "1", "1", "0", "0", "QRXFILE"},
                    {"QRXP0003", "1", "1", "0", "0", "QRXFILE"}}));
    EXPECT_EQ(rows("SELECT ALARMNAME, QUEUENAME FROM QRXOQEDT ORDER BY ALARMNAME"),
              (Rows{{"QRXP0001", "PRINT1  "}, {"QRXP0002", "PRINT2  "}, {"QRXP0003", "SLPRINT2"}}));
    EXPECT_EQ(rows("SELECT * FROM QRXUSEDEF"),
              (Rows{{"3", "7", "12", "30", "SWHQBECAACKC", "SWHQBECAACMC", "SWHQUSUSAXXX"}}));
    EXPECT_EQ(count("QRXCCURR"), 44);
    // Every row of the delimited files of the installation.
    for (const auto& [file, table] : {std::pair{"qrxfkdef.del", "QRXFKDEF"}, std::pair{"qrxrinfo.del", "QRXRINFO"},
                                      std::pair{"qrxprggp.del", "QRXPRGGP"}, std::pair{"qrxprg.del", "QRXPRG"}}) {
        std::ifstream in(installDir + "/" + file);
        int lines = 0;
        for (std::string line; std::getline(in, line);) lines += !line.empty();
        EXPECT_GT(lines, 0) << file;
        EXPECT_EQ(count(table), lines) << table;
    }
    EXPECT_EQ(count("QRXUSER"), 1);
    EXPECT_EQ(count("QRXRIGHT"), 4);
    EXPECT_EQ(count("QRXRGHSD"), 4);
    EXPECT_EQ(count("PRODUCTS"), 6);
    EXPECT_EQ(count("ROUTE"), 47);
    EXPECT_EQ(count("SLINK"), 3);
    EXPECT_EQ(count("TLINK"), 1);
    EXPECT_TRUE(fs::exists(work + "/qrxfkdef.log")) << "an import without warnings keeps its message file";

    auto first = contents();
    Outcome again = run({installDir, "QRXCNTRL"});
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(contents(), first);
}

TEST_F(FillCtrl, UnknownDatabaseNameOrDatabaseDirectoryIsRefusedAndWritesNothing) {
    auto before = contents();
    std::string log = inst.root() + "/fill.log";
    Outcome typo = run({installDir, "QRXCNTLR", log});
    EXPECT_EQ(typo.exitCode, 255) << typo.out;
    EXPECT_NE(typo.out.find("QRXCNTLR is not a database of the installation: give QRXCNTRL or QRXQMSGC !"),
              std::string::npos)
        << typo.out;
    EXPECT_FALSE(fs::exists(log));

    std::string missing = inst.root() + "/no/such/rdx";
    Outcome home = run({installDir, "QRXCNTRL"}, {"RDX_HOME=" + missing});
    EXPECT_EQ(home.exitCode, 255) << home.out;
    EXPECT_NE(home.out.find("The database directory " + missing + " (RDX_HOME) does not exist !"),
              std::string::npos)
        << home.out;
    EXPECT_FALSE(fs::exists(inst.root() + "/no"));

    EXPECT_EQ(contents(), before);
    EXPECT_EQ(count("QRXOADT"), 0);
    EXPECT_FALSE(fs::exists(work + "/qrxfkdef.log"));
}

TEST_F(FillCtrl, TrailingSlashOnSmiPathMakesNoDifference) {
    ASSERT_EQ(run({installDir, "QRXCNTRL"}).exitCode, 0);
    auto without = contents();
    Outcome r = run({installDir + "/", "QRXCNTRL"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(contents(), without);
}

TEST_F(FillCtrl, CommandLineAndSmiPathAreCheckedBeforeAnythingIsWritten) {
    std::string file = inst.root() + "/plain";
    std::ofstream(file) << "x";
    chmod(file.c_str(), 0666);
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    const Case cases[] = {
        {{file, "QRXCNTRL"}, " is not a directory !"},
        {{inst.root() + "/missing", "QRXCNTRL"}, "Can not access directory "},
        {{installDir}, "fillctrl SMIPATH {QRXCNTRL | QRXQMSGC} [LOGFILE]"},
        {{installDir, "QRXCNTRL", "log", "extra"}, "fillctrl SMIPATH {QRXCNTRL | QRXQMSGC} [LOGFILE]"},
        {{"", "QRXCNTRL"}, ""},
        {{std::string(258, 'a'), "QRXCNTRL"}, ""},
        {{installDir, "QRXCNTRL", ""}, ""},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, 255) << c.args[0].substr(0, 40);
        EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
    }
    EXPECT_EQ(count("QRXOADT"), 0);
    EXPECT_EQ(count("QRXCCURR"), 0);
}

TEST_F(FillCtrl, AnInitialPasswordLongerThanTheLogonTakesIsRefusedBeforeTheDatabaseIsTouched) {
    Outcome refused = run({installDir, "QRXCNTRL"}, {"QRX_INITIAL_PASSWORD=Nine-char", "QRX_PASSWORD_PADDING=0123456789"});
    EXPECT_EQ(refused.exitCode, 255) << refused.out;
    EXPECT_NE(refused.out.find("\nThe initial password of QRX_INITIAL_PASSWORD has 9 characters; the logon takes at "
                               "most 8.\n"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("Nine-char"), std::string::npos) << "the password itself is never shown";
    EXPECT_EQ(count("QRXOADT"), 0);
    EXPECT_EQ(count("QRXUSRSD"), 0);

    Outcome taken = run({installDir, "QRXCNTRL"}, {"QRX_INITIAL_PASSWORD=Eight-ch", "QRX_PASSWORD_PADDING=0123456789"});
    EXPECT_EQ(taken.exitCode, 0) << taken.out;
    EXPECT_EQ(count("QRXUSRSD"), 1);
}

TEST_F(FillCtrl, InitialUserHasTheWholeDigestOfTheInitialPasswordAndMatchingCheckValues) {
    Outcome r = run({installDir, "QRXCNTRL"}, {"QRX_INITIAL_PASSWORD=Start#1", "QRX_PASSWORD_PADDING=0123456789"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    rdx::Statement shadow(c, "SELECT USERID, UPDATEBY, APPROVEBY, PASSWORD, CRCUSER, CRCRIGHT, CRCQUEUE FROM QRXUSRSD");
    ASSERT_EQ(shadow.selectRow(), 0);
    std::string user, updater, approver, stored;
    shadow.columnText(1, &user);
    shadow.columnText(2, &updater);
    shadow.columnText(3, &approver);
    shadow.columnBlob(4, &stored);
    EXPECT_EQ(user, "zibol   ");
    EXPECT_EQ(updater, user);
    EXPECT_EQ(approver, user);
    unsigned char digest[UFM_DIGEST_LENGTH];
    ASSERT_EQ(CryptZibolPasswordDigest("zibol", "Start#1", digest), UFM_PW_OK);
    EXPECT_EQ(stored, std::string(reinterpret_cast<char*>(digest), sizeof digest));
    std::string text(CryptZibolPassword("zibol", "Start#1", ""));
    EXPECT_EQ(stored.substr(0, text.size()), text) << "the shown form is the stored digest cut at a zero byte";

    // The check values over the rows as they are read back.
    std::vector<unsigned char> rights = {'z', 'i', 'b', 'o', 'l', 0};
    rdx::Statement cursor(c, "SELECT RIGHTID FROM QRXRIGHT WHERE USERID = 'zibol   ' ORDER BY RIGHTID");
    ASSERT_EQ(cursor.open(), 0);
    std::vector<int32_t> ids;
    while (cursor.fetch() == 0) {
        int32_t id = 0;
        cursor.column(1, &id);
        ids.push_back(id);
        rights.push_back(static_cast<unsigned char>(id >> 8));
        rights.push_back(static_cast<unsigned char>(id & 0xFF));
    }
    cursor.close();
    EXPECT_EQ(ids, (std::vector<int32_t>{501, 502, 503, 505}));
    crc_tab_init();
    auto crc = [](const void* p, size_t n) {
        return static_cast<int16_t>(calccrc(static_cast<const unsigned char*>(p), 1, static_cast<unsigned>(n)));
    };
    rdx::Statement values(c, "SELECT CRCUSER, CRCRIGHT, CRCQUEUE FROM QRXUSER WHERE USERID = 'zibol   '");
    ASSERT_EQ(values.selectRow(), 0);
    int16_t u = 0, rr = 0, q = 0;
    values.column(1, &u);
    values.column(2, &rr);
    values.column(3, &q);
    EXPECT_EQ(u, crc("zibol", 6));
    EXPECT_EQ(rr, crc(rights.data(), rights.size()));
    EXPECT_EQ(q, crc("zibol", 5)) << "no queues: the user id alone";
    int16_t su = 0, sr = 0, sq = 0;
    shadow.column(5, &su);
    shadow.column(6, &sr);
    shadow.column(7, &sq);
    EXPECT_EQ(su, u);
    EXPECT_EQ(sr, rr);
    EXPECT_EQ(sq, q);
    c.close();

    // The padding is the setting's; without the settings the built-in initial
    // password is used, and the padding made first is kept.
    std::string padding;
    std::string path;
    ASSERT_EQ(UFMPaddingPath(&path), 0);
    std::ifstream(path) >> padding;
    EXPECT_EQ(padding, "0123456789");
    ASSERT_EQ(run({installDir, "QRXCNTRL"}).exitCode, 0);
    std::string again;
    std::ifstream(path) >> again;
    EXPECT_EQ(again, padding);
    ASSERT_EQ(CryptZibolPasswordDigest("zibol", "zibol", digest), UFM_PW_OK);
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    rdx::Statement pw(c, "SELECT PASSWORD FROM QRXUSRSD");
    ASSERT_EQ(pw.selectRow(), 0);
    pw.columnBlob(1, &stored);
    EXPECT_EQ(stored, std::string(reinterpret_cast<char*>(digest), sizeof digest));
    c.close();
}

TEST_F(FillCtrl, MessageDatabaseGetsItsCounterRowAndAFailedInsertKeepsTheOldRows) {
    Outcome r = run({installDir, "qrxqmsgc"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(rows("SELECT MRN_COUNTER FROM QRXQTAB4", "QRXQMSGC"), (Rows{{"0"}}));
    EXPECT_EQ(run({installDir, "QRXQMSGC"}).exitCode, 0);
    EXPECT_EQ(rows("SELECT MRN_COUNTER FROM QRXQTAB4", "QRXQMSGC"), (Rows{{"0"}}));

    // A trigger refuses the insert (each engine's own form of one).
    if (inst.pg()) {
        std::string out;
        ASSERT_TRUE(inst.pg()->psql("QRXQMSGC",
                                    "UPDATE QRXQTAB4 SET MRN_COUNTER = 4711;"
                                    "CREATE FUNCTION qrxqtab4_refuse() RETURNS trigger LANGUAGE plpgsql "
                                    "AS $$BEGIN RAISE EXCEPTION 'refused'; END$$;"
                                    "CREATE TRIGGER QRXQTAB4_REFUSE BEFORE INSERT ON QRXQTAB4 "
                                    "FOR EACH ROW EXECUTE FUNCTION qrxqtab4_refuse();",
                                    &out))
            << out;
    } else {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        ASSERT_EQ(c.runScript("UPDATE QRXQTAB4 SET MRN_COUNTER = 4711;"
                              "CREATE TRIGGER QRXQTAB4_REFUSE BEFORE INSERT ON QRXQTAB4 "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                  0);
        c.close();
    }
    r = run({installDir, "QRXQMSGC"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("Insert into the message database (table QRXQTAB4) failed, rc = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error occured while filling message database !"), std::string::npos);
    EXPECT_EQ(rows("SELECT MRN_COUNTER FROM QRXQTAB4", "QRXQMSGC"), (Rows{{"4711"}}));
}

TEST_F(FillCtrl, ASecondFillAtTheSameTimeCannotTakeOverTheSegment) {
    QRXOSNamedSharedMemory held;
    ASSERT_NE(held.create("fillctrl", 4096), nullptr);
    Outcome r = run({installDir, "QRXCNTRL"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("Can't attach shared memory for BTLoadSMI(), rc=12"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("An error occured while loading SMI files, rc=12"), std::string::npos);
    EXPECT_EQ(count("QRXOADT"), 0) << "the steps before are rolled back";
    EXPECT_EQ(count("PRODUCTS"), 0);
}

TEST_F(FillCtrl, MissingPurposeEmptiesItsTableAndTheOtherPurposesAreStillSaved) {
    ASSERT_EQ(run({installDir, "QRXCNTRL"}).exitCode, 0);
    ASSERT_EQ(count("TMSGPROC"), 2);

    // Media without the telex products: the link tables behind it are replaced,
    // not left from the earlier installation.
    smiset::ImageSet set = smiset::sampleSet();
    set.products.erase(set.products.begin() + 2);
    set.purposeFiles["zlink.smi"].pop_back();
    set.products[2].count = 1;  // ZIBOL LINK now holds one group
    set.fillDirectory();
    std::string dir = copyInstall("notelex", &set);
    Outcome r = run({dir, "QRXCNTRL"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(count("PRODUCTS"), 5);
    EXPECT_EQ(count("TMSGPROC"), 0);
    EXPECT_EQ(count("ZLINK"), 1);
    EXPECT_EQ(count("SLINK"), 3);
    EXPECT_EQ(count("TLINK"), 1);
}

TEST_F(FillCtrl, PurposeTablesBeyondTheirSharedRoomAreRefused) {
    smiset::ImageSet set = smiset::sampleSet();
    set.products[0].count = 50;  // 50 x 730 bytes exceed the 36480 of the area
    std::string dir = copyInstall("toolarge", &set);
    Outcome r = run({dir, "QRXCNTRL"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("An error occured while loading SMI files, rc=12"), std::string::npos) << r.out;
    EXPECT_EQ(count("PRODUCTS"), 0);
}

// A fill is one unit of work: whatever step fails, the database is as the
// last good fill left it, and the output names the file at fault.
TEST_F(FillCtrl, BadInstallationFileFailsTheFillAndLeavesTheDatabaseAsItWas) {
    ASSERT_EQ(run({installDir, "QRXCNTRL"}).exitCode, 0);
    const auto before = contents();
    std::string random(3000, '\0');
    std::mt19937 gen(7);
    for (char& c : random) c = static_cast<char>(gen());
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const std::string&)> spoil;
        std::vector<std::string> expected;
        const char* keptLog;  // the import's log of rejected rows
    } cases[] = {
        {"a malformed row", "qrxprg.del",
         [](const std::string& p) { std::ofstream(p, std::ios::app) << "\"broken\",notanumber,\"x\"\n"; },
         {"An error occured while importing DEL file qrxprg.del into the control database",
          "1 of 23 rows were rejected; they are listed in qrxprg.log"},
         "qrxprg.log"},
        {"random bytes", "qrxprg.del", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << random; },
         {"An error occured while importing DEL file qrxprg.del", "rows were rejected; they are listed in qrxprg.log"},
         "qrxprg.log"},
        {"a missing import file", "qrxrinfo.del", [](const std::string& p) { fs::remove(p); },
         {"An error occured while importing DEL file qrxrinfo.del into the control database", "\nSQLCODE = "},
         nullptr},
        {"an image file cut short", "route.smi", [](const std::string& p) { fs::resize_file(p, 100); },
         {"An error occured while loading SMI files, rc=8"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(work + "/qrxprg.log");
        std::string dir = copyInstall("bad");
        c.spoil(dir + "/" + c.file);
        Outcome r = run({dir, "QRXCNTRL"});
        EXPECT_EQ(r.exitCode, 255) << r.out;
        for (const auto& text : c.expected) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(dir + "/" + c.file), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("The control database was left as it was before the fill."), std::string::npos);
        if (c.keptLog) {
            EXPECT_NE(slurp(work + "/" + c.keptLog).find(" rejected: "), std::string::npos);
        }
        EXPECT_TRUE(contents() == before);
    }
}

TEST_F(FillCtrl, LogFileGetsTheFillLineAndTheSegmentLineOnly) {
    std::string log = inst.root() + "/fill.log";
    std::ofstream(log) << "earlier\n";
    ASSERT_EQ(run({installDir, "QRXCNTRL", log}).exitCode, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "earlier\nFCN=main, rc=0, rs=0, msg=Fill ZIBOL/UX control database ...\n\n"
              "\nShared memory for BTLoadSMI() succ. attached\n");
}

TEST_F(FillCtrl, FileNamesLongerThan256CharactersAreRefusedNotCut) {
    // A directory whose path leaves no room for "currency.txt" within 256.
    std::string dir = inst.root();
    while (dir.size() < 250) dir += "/" + std::string(std::min<size_t>(40, 250 - dir.size() - 1), 'd');
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(installDir))
        fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
    Outcome r = run({dir, "QRXCNTRL"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("\nCannot open file " + dir + "/currency.txt"), std::string::npos) << r.out;
    EXPECT_EQ(count("QRXCCURR"), 0);
}

TEST_F(FillCtrl, PaddingIsTheBuiltInDefaultWithAWarningUnlessTheSettingNamesAnother) {
    zibol::test::Child child(qrxPath() + "/bin/fillctrl", {installDir, "QRXCNTRL"});
    ASSERT_TRUE(child.wait(std::chrono::seconds(120)));
    std::string path, padding;
    ASSERT_EQ(UFMPaddingPath(&path), 0);
    std::ifstream(path) >> padding;
    EXPECT_EQ(padding, UFM_DEFAULT_PADDING);
    std::ifstream trace(inst.logDir() + "/Traces/Base/qrxbase.trc");
    std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(traced.find("built-in password padding"), std::string::npos);

    ASSERT_EQ(unlink(path.c_str()), 0);
    Outcome bad = run({installDir, "QRXCNTRL"}, {"QRX_PASSWORD_PADDING=12345"});
    EXPECT_NE(bad.exitCode, 0) << bad.out;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a padding of other than 10 digits is refused";
}

// The login and select key tables come from their seeds and the transform
// operand from its setting; each setting that is not given leaves the
// built-in value, with a warning that names the setting.
TEST_F(FillCtrl, ZovKeyTablesAndOperandAreTheSettingsOrTheBuiltInOnesWithAWarning) {
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    const std::string path = dir + "/qrxzovky";
    auto lineOf = [&](const std::string& start) {
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(start, 0) == 0) return l;
        return std::string();
    };
    const std::vector<std::string> names = {"QRX_ZOV_LOGIN_SEED", "QRX_ZOV_SELECT_SEED", "QRX_ZOV_TRANSFORM_OPERAND",
                                            "QRX_ZOV_KEYFILE_KEY"};

    Outcome builtIn = run({installDir, "QRXCNTRL"}, {"QRX_ZOV_STORAGE_KEY=0011223344556677"});
    ASSERT_EQ(builtIn.exitCode, 0) << builtIn.out;
    const std::string builtInLogin = lineOf("login 000 ");
    EXPECT_EQ(lineOf("transform-operand "), "") << "a file without the line means the built-in operand";
    EXPECT_EQ(lineOf("keyfile-key "), "") << "a file without the line means the built-in key file key";
    std::ifstream trace(inst.logDir() + "/Traces/Base/qrxbase.trc");
    std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    for (const std::string& n : names) EXPECT_NE(traced.find("Warning: " + n + " not set"), std::string::npos) << n;
    EXPECT_EQ(traced.find("Warning: QRX_ZOV_STORAGE_KEY not set"), std::string::npos);

    ASSERT_EQ(unlink(path.c_str()), 0);
    Outcome bad = run({installDir, "QRXCNTRL"}, {"QRX_ZOV_LOGIN_SEED=12345"});
    EXPECT_NE(bad.exitCode, 0) << "a seed of other than 8 hexadecimal digits is refused";
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    const size_t before = fs::file_size(inst.logDir() + "/Traces/Base/qrxbase.trc");
    Outcome own = run({installDir, "QRXCNTRL"},
                      {"QRX_ZOV_STORAGE_KEY=0011223344556677", "QRX_ZOV_LOGIN_SEED=0BADF00D",
                       "QRX_ZOV_SELECT_SEED=12345678", "QRX_ZOV_TRANSFORM_OPERAND=00112233445566778899AABBCCDDEEFF",
                       "QRX_ZOV_KEYFILE_KEY=A1B2C3D4E5F60718"});
    ASSERT_EQ(own.exitCode, 0) << own.out;
    EXPECT_EQ(lineOf("transform-operand "), "transform-operand 00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(lineOf("keyfile-key "), "keyfile-key A1B2C3D4E5F60718");
    EXPECT_NE(lineOf("login 000 "), builtInLogin);
    EXPECT_EQ(lineOf("login 000 ").size(), 18u);
    std::ifstream after(inst.logDir() + "/Traces/Base/qrxbase.trc");
    std::string all((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("Warning: QRX_ZOV_", before), std::string::npos) << all.substr(before);
}

// The storage key has no built-in value: without the setting the fill
// refuses with the line that names it and stores nothing.
TEST_F(FillCtrl, ZovStorageKeyIsTheSettingsOrTheFillIsRefusedAndTheFileIsKept) {
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    const std::string path = dir + "/qrxzovky";
    const auto before = contents();
    Outcome none = run({installDir, "QRXCNTRL"}, {"QRX_ZOV_STORAGE_KEY="});
    EXPECT_NE(none.exitCode, 0) << none.out;
    EXPECT_NE(none.out.find("The installation's storage key is missing: set QRX_ZOV_STORAGE_KEY"), std::string::npos)
        << none.out;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(contents(), before) << "nothing stored";

    Outcome bad = run({installDir, "QRXCNTRL"}, {"QRX_ZOV_STORAGE_KEY=12345"});
    EXPECT_NE(bad.exitCode, 0) << "a storage key of other than 16 hexadecimal digits is refused";
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    Outcome own = run({installDir, "QRXCNTRL"}, {"QRX_ZOV_STORAGE_KEY=0011223344556677"});
    ASSERT_EQ(own.exitCode, 0) << own.out;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    std::string word, key;
    std::ifstream(path) >> word >> key;
    EXPECT_EQ(word + " " + key, "storage-key 0011223344556677");

    // With the file made, a fill needs the setting no more, and keeps the file.
    ASSERT_EQ(run({installDir, "QRXCNTRL"}, {"QRX_ZOV_STORAGE_KEY="}).exitCode, 0);
    std::ifstream(path) >> word >> key;
    EXPECT_EQ(key, "0011223344556677") << "the file made first is kept";
}
