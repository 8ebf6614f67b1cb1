// Loading the control tables from image files: the segment and table of contents
// that the sample set gives, the file-name rules, the records taken from short and
// long files, and the refusals of files and prefixes that do not fit.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "bttestutil.h"

namespace fs = std::filesystem;
using bttest::rcText;
using bttest::tableSize;
using bttest::tocEntry;

namespace {

class SmiLoad : public bttest::BTSharedLogTest {};

TEST_F(SmiLoad, SampleSetBuildsTheWholeSegmentWithTheFixedTableOfContents) {
    loadSample();
    // The object file of the segment holds a one-page header, then the segment.
    fs::path object = fs::path(inst.objDir()) / "Global\\BASETABLE";
    ASSERT_TRUE(fs::exists(object));
    EXPECT_EQ(fs::file_size(object) - 4096, BT_SEGMENT_SIZE);
    const int32_t fixed[7][2] = {{255, 124},     {1, 439},       {2, 25039},     {3, 26599},
                                 {4, 180199},    {5, 180316},    {6, 180316}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(tocEntry(k).id, fixed[k][0]) << k;
        EXPECT_EQ(tocEntry(k).offset, fixed[k][1]) << k;
    }
    // Purpose tables back to back from 856816, in steps of count x 730.
    smiset::ImageSet sample = smiset::sampleSet();
    int32_t running = 856816;
    for (int k = 7; k <= 12; ++k) {
        EXPECT_EQ(tocEntry(k).id, k);
        EXPECT_EQ(tocEntry(k).offset, running) << k;
        running += sample.products[k - 7].count * 730;
    }
    EXPECT_EQ(tableSize(TID_MENU), 0);
    EXPECT_EQ(tableSize(TID_NAMES), sample.names.size());
    // No stamp: the tables serve this process until a database load stamps them.
    EXPECT_NE(std::memcmp(bttest::segmentBase(), "Date:", 5), 0);
}

TEST_F(SmiLoad, UpperCaseTableNameOpensTheLowerCasedFile) {
    loadSample();
    RCODES rc;
    BTProductRec product;
    ASSERT_EQ(BTAccess(TID_PRODUCTS, &product, BT_KEY_TABLENAME, "SLINK", &rc), 0);
    EXPECT_STREQ(product.purposeName, BT_PURPOSE_SLINK);
    ASSERT_FALSE(fs::exists(bttest::samplePrefix() + "SLINK.smi"));
    ASSERT_TRUE(fs::exists(bttest::samplePrefix() + "slink.smi"));
    BTPurposeRec group;
    uint16_t first = 1;
    ASSERT_EQ(BTAccessPurpose(BT_PURPOSE_SLINK, &group, BT_KEY_RECNO, &first, &rc), 0) << rcText(rc);
    EXPECT_STREQ(group.groupName, "LT BANKDEFFA");
}

TEST_F(SmiLoad, FileNamesMatchIgnoringCaseButThePrefixIsKept) {
    // The media name their files in upper case; the prefix has upper-case letters too.
    dir = inst.dataDir() + "/Media/";
    mkdir(dir.c_str(), 0770);
    smiset::ImageSet set = smiset::sampleSet();
    set.products[4] = smiset::product(BT_PURPOSE_SLINK, "SlInK", 3);
    writeSet(set);
    fs::rename(dir + "products.smi", dir + "PRODUCTS.SMI");
    fs::rename(dir + "slink.smi", dir + "SLINK.SMI");
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0) << rcText(rc);
    EXPECT_EQ(tableSize(TID_PRODUCTS), 6);

    // A lower-cased prefix names another directory.
    BTDetachShrSeg();
    std::string lower = inst.dataDir() + "/media/";
    EXPECT_EQ(BTLoadSMIFile(lower.c_str(), &rc), 12);
    EXPECT_EQ(rc.code, BT_ERR_CONTROL_OPEN_FAIL);
}

TEST_F(SmiLoad, ShortTableFileKeepsTheAreaBeyondItAndMenuCountIsZero) {
    smiset::ImageSet set = smiset::sampleSet();
    set.names.resize(10);
    set.fillDirectory();
    set.directory.count[TID_NAMES] = 12;
    set.directory.count[TID_MENU] = 7;
    writeSet(set);
    RCODES rc;
    // A first load of 12 names leaves its records 11 and 12 in the area.
    smiset::ImageSet twelve = smiset::sampleSet();
    twelve.names.resize(12);
    twelve.fillDirectory();
    std::string first = inst.dataDir() + "/first/";
    mkdir(first.c_str(), 0770);
    ASSERT_TRUE(smiset::writeImageSet(twelve, first, nullptr));
    ASSERT_EQ(BTLoadSMIFile(first.c_str(), &rc), 0) << rcText(rc);
    ASSERT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0) << rcText(rc);
    EXPECT_EQ(tableSize(TID_NAMES), 12);
    EXPECT_EQ(tableSize(TID_MENU), 0);
    BTNameRec rec;
    uint16_t twelfth = 12;
    ASSERT_EQ(BTAccess(TID_NAMES, &rec, BT_KEY_RECNO, &twelfth, &rc), 0);
    EXPECT_EQ(std::memcmp(&rec, &twelve.names[11], sizeof rec), 0);
}

TEST_F(SmiLoad, ShortDirectoryFileIsAccepted) {
    writeSet(smiset::sampleSet());
    std::string full = bttest::slurp(dir + BT_DIRECTORY_FILE);
    ASSERT_TRUE(smiset::writeFile(dir + BT_DIRECTORY_FILE, full.data(), 300, nullptr));
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0) << rcText(rc);
}

TEST_F(SmiLoad, PurposeFileTakesExactlyCountRecords) {
    smiset::ImageSet set = smiset::sampleSet();
    // Longer than its count: the rest is not read.
    set.purposeFiles["tlink.smi"].push_back(smiset::group("EXTRA", 2, {}, 0, 0));
    // Count 0: needs no bytes but must open; the next table starts at the same offset.
    set.products[3].count = 0;  // ZIBOL LINK
    set.purposeFiles["zlink.smi"].clear();
    loadSet(set);
    EXPECT_EQ(tocEntry(TID_ZLINK).offset, tocEntry(TID_SLINK).offset);
    RCODES rc;
    BTPurposeRec group;
    uint16_t second = 2;
    EXPECT_EQ(BTAccessPurpose(BT_PURPOSE_TLINK, &group, BT_KEY_RECNO, &second, &rc), 8);
    EXPECT_EQ(rc.code, BT_ERR_NO_SUCH_RECORD);

    BTDetachShrSeg();
    fs::remove(dir + "zlink.smi");
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 12);
    EXPECT_EQ(rcText(rc), rcText(RCODES{BT_ERR_IMAGE_OPEN_FAIL, TID_ZLINK, static_cast<int16_t>(tocEntry(TID_ZLINK).offset), 0, 0, 7}));
}

// Each failure ends the load with 12 and the codes below.
TEST_F(SmiLoad, MissingOrShortFilesEndTheLoadWithTheirCodes) {
    struct Case {
        const char* remove;      // file removed from the set
        const char* truncateTo;  // or file cut to 730 bytes
        int16_t code, detail1, detail5;
    } cases[] = {
        {BT_DIRECTORY_FILE, nullptr, BT_ERR_CONTROL_OPEN_FAIL, 0, 8},
        {"products.smi", nullptr, BT_ERR_IMAGE_OPEN_FAIL, TID_PRODUCTS, 8},
        {"route.smi", nullptr, BT_ERR_IMAGE_OPEN_FAIL, TID_ROUTE, 8},
        {"zbase.smi", nullptr, BT_ERR_IMAGE_OPEN_FAIL, TID_ZBASE, 7},
        {nullptr, "smsgproc.smi", BT_ERR_IMAGE_READ_FAIL, TID_SMSGPROC, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove ? c.remove : c.truncateTo);
        BTDetachShrSeg();
        writeSet(smiset::sampleSet());
        if (c.remove) fs::remove(dir + c.remove);
        if (c.truncateTo) fs::resize_file(dir + c.truncateTo, 730);
        RCODES rc;
        EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 12);
        EXPECT_EQ(rc.code, c.code);
        EXPECT_EQ(rc.detail1, c.detail1);
        EXPECT_EQ(rc.detail5, c.detail5);
    }
    EXPECT_NE(baseTrace().find("fkt=fread(), rc=622"), std::string::npos);
}

TEST_F(SmiLoad, PurposeMissingFromProductsEndsTheLoadWithTheLookupsResult) {
    smiset::ImageSet set = smiset::sampleSet();
    set.products.pop_back();  // no TELEX LINK
    set.fillDirectory();
    writeSet(set);
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 4);
    EXPECT_EQ(rc.code, BT_ERR_RECORD_NOT_FOUND);
    EXPECT_NE(baseTrace().find("BTLoadSMIFile"), std::string::npos);
    EXPECT_NE(baseTrace().find("fkt=BTAccess(), rc=614"), std::string::npos);
}

// Counts that would carry a table past its area, or the purpose tables past the
// segment, are refused before anything of that table is copied.
TEST_F(SmiLoad, OversizedTablesAreRefusedBeforeCopying) {
    struct Case {
        const char* what;
        int slot;
        uint16_t count, length;
    } cases[] = {
        {"1025 names", TID_NAMES, 1025, BT_LEN_NAMES},
        {"seven products", TID_PRODUCTS, 7, BT_LEN_PRODUCTS},
        {"two workstations", TID_WSTAB, 2, BT_LEN_WSTAB},
        {"4101 routing records", TID_ROUTE, 4101, BT_LEN_ROUTE},
        {"name records longer than 150", TID_NAMES, 10, 151},
        {"60000 products", TID_PRODUCTS, 60000, BT_LEN_PRODUCTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BTDetachShrSeg();
        smiset::ImageSet set = smiset::sampleSet();
        set.directory.count[c.slot] = c.count;
        set.directory.length[c.slot] = c.length;
        writeSet(set);
        RCODES rc;
        EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 12);
        EXPECT_EQ(rcText(rc), rcText(RCODES{BT_ERR_TABLE_EXCEEDS_MEMORY, static_cast<int16_t>(c.slot),
                                            static_cast<int16_t>(c.count), static_cast<int16_t>(c.length), 0, 8}));
        // The directory was not taken, so nothing reads past the area afterwards.
        auto* directory = static_cast<BTDirectory*>(bttest::table(TID_DIRECTORY));
        EXPECT_EQ(uint16_t(directory->count[c.slot]), 0);
    }
}

TEST_F(SmiLoad, PurposeTablesBeyondTheSegmentAreRefused) {
    // 49 purpose records fit into the 36480 bytes behind ROUTE; a 50th does not.
    smiset::ImageSet set = smiset::sampleSet();
    uint16_t counts[6] = {20, 10, 5, 5, 5, 4};
    for (int k = 0; k < 6; ++k) {
        set.products[k].count = counts[k];
        std::string file = std::string(set.products[k].tableName);
        for (char& ch : file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        set.purposeFiles[file + ".smi"].resize(counts[k], smiset::group("G", 1, {}, 0, 0));
    }
    loadSet(set);
    EXPECT_EQ(tocEntry(TID_TLINK).offset + 4 * 730, 856816 + 49 * 730);

    BTDetachShrSeg();
    set.products[5].count = 5;
    set.purposeFiles["tlink.smi"].resize(5);
    writeSet(set);
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 12);
    EXPECT_EQ(rcText(rc), rcText(RCODES{BT_ERR_TABLE_EXCEEDS_MEMORY, TID_TLINK, 5, 0, 0, 7}));
    EXPECT_NE(baseTrace().find("fkt=BT_ERR_TABLE_EXCEEDS_MEMORY, rc=619"), std::string::npos);
}

TEST_F(SmiLoad, TooLongPrefixIsRefusedBeforeAnyOpen) {
    std::string prefix(5000, 'a');
    prefix += "/";
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(prefix.c_str(), &rc), 12);
    EXPECT_EQ(rc.code, BT_ERR_CONTROL_OPEN_FAIL);
    EXPECT_EQ(rc.detail5, 8);
    // Not even the segment was created (the trace's own file lock may exist).
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(inst.objDir(), ec))
        EXPECT_EQ(e.path().filename().string().find(BT_DEFAULT_ALIAS), std::string::npos) << e.path();
    EXPECT_EQ(BTLoadSMIFile(nullptr, &rc), 12);
    EXPECT_EQ(rc.code, BT_ERR_CONTROL_OPEN_FAIL);
}

TEST_F(SmiLoad, ReloadOverwritesTheTablesInPlace) {
    loadSample();
    unsigned char* before = bttest::segmentBase();
    smiset::ImageSet set = smiset::sampleSet();
    smiset::setText(set.sysdata.instanceName, 9, "SECOND");
    loadSet(set);
    EXPECT_EQ(bttest::segmentBase(), before);
    BTSysData sys;
    RCODES rc;
    ASSERT_EQ(BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc), 0);
    EXPECT_STREQ(sys.instanceName, "SECOND");
}

}  // namespace
