// The router's own steps: refused formats, missing callback and file name,
// a log that cannot be opened, backup file and log on one diskette, and the
// recognition, confirmation and options of a restore file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkrouter/bkrouter.h"
#include "bkutilty/bkfiles.h"
#include "recorder.h"
#include "testsupport/instance.h"

namespace {

namespace fs = std::filesystem;

int providerCalls = 0;
// The default option provider. It counts its calls and hands back no option record, so a test can
// tell whether Restore got as far as asking for options.
uint32_t noOptions(RESTFORMAT, void** options) {
    ++providerCalls;
    *options = nullptr;
    return 0;
}

// The recorder and the call counter outlive a single test, so SetUp clears them. A test with
// several calls must also reset the recorder between them, because codes() is compared as a whole
// list.
class Router : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        bktest::reset();
        providerCalls = 0;
        dir = inst.root() + "/backup";
        fs::create_directories(dir);
        log = dir + "/tpzbare.log";
    }
    // The environment belongs to the process, so a directory left marked as removable would still
    // be marked in the tests that follow.
    void TearDown() override { unsetenv("QRX_REMOVABLE_MEDIA"); }

    // Writes a file that is one 412-byte header and nothing more. The given start is padded with
    // blanks: "AUTHKEYS02" becomes the tag, the version and 402 blanks.
    std::string file(const std::string& name, std::string header) {
        header.resize(412, ' ');
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << header;
        return path;
    }
    bool loggedId(const std::string& id) {
        for (const auto& l : bktest::logged())
            if (l.find(id) != std::string::npos) return true;
        return false;
    }
    // The format is an int so that a test can pass numbers such as 0 and 5, which the router must
    // refuse.
    uint32_t backup(int format, const std::string& target, const std::string& logFile, BACK_RESP_FN resp) {
        back_bswift_aut_s selection{};
        std::strcpy(selection.kma, "ALL");
        return Backup(static_cast<BACKFORMAT>(format), target.c_str(), logFile.c_str(), "operator", bktest::logLine,
                      resp, &selection, "msgcatmain");
    }
    uint32_t restore(const std::string& path, RESTFORMAT* type, BACK_OPT_FN provider = noOptions) {
        return Restore(path.c_str(), log.c_str(), "operator", type, bktest::logLine, bktest::respond, nullptr,
                       provider, "msgcatmain");
    }

    std::string dir, log;
};

using Codes = std::vector<uint32_t>;

}  // namespace

TEST_F(Router, RefusedFormatsAndMissingCallbacks) {
    for (int format : {0, 5}) {
        bktest::reset();
        EXPECT_EQ(backup(format, dir + "/k.bak", log, bktest::respond), BK_BAD_FORMAT);
        EXPECT_EQ(bktest::codes(), (Codes{BK_BAD_FORMAT, BK_BACKUP_NOTHING}));
        EXPECT_TRUE(loggedId("Error TPZ6051: "));
    }
    bktest::reset();
    // The format is checked before the callback: without a callback, 5 still yields BK_BAD_FORMAT,
    // while the accepted format 3 gets as far as the missing callback and yields 3.
    EXPECT_EQ(backup(5, dir + "/k.bak", log, nullptr), BK_BAD_FORMAT);
    EXPECT_EQ(backup(3, dir + "/k.bak", log, nullptr), 3u);
    RESTFORMAT type = REST_NONE;
    EXPECT_EQ(Restore((dir + "/k.bak").c_str(), log.c_str(), "operator", &type, bktest::logLine, nullptr, nullptr,
                      noOptions, "msgcatmain"),
              3u);
    EXPECT_TRUE(bktest::sent().empty());
    EXPECT_FALSE(fs::exists(dir + "/k.bak"));
}

TEST_F(Router, NoFileNameAndALogThatCannotBeOpened) {
    EXPECT_EQ(backup(3, "", log, bktest::respond), BK_NO_FILE_NAME);
    EXPECT_EQ(bktest::codes(), (Codes{BK_NO_FILE_NAME, BK_BACKUP_NOTHING}));
    EXPECT_TRUE(loggedId("TPZ6118I: "));

    bktest::reset();
    const std::string lost = dir + "/missing/tpzbare.log";
    // The answer to the log message decides: Cancel ends the run with the message's own code,
    // while OK, further down, lets it go on.
    bktest::answers()[BK_LOG_FAILED] = BK_ANS_CANCEL;
    EXPECT_EQ(backup(3, dir + "/k.bak", lost, bktest::respond), BK_LOG_FAILED);
    EXPECT_EQ(bktest::codes(), (Codes{BK_LOG_FAILED, BK_BACKUP_NOTHING}));

    bktest::reset();
    bktest::answers()[BK_LOG_FAILED] = BK_ANS_OK;
    backup(3, dir + "/k.bak", lost, bktest::respond);
    // The check is fatal because the next lines index the first two codes.
    ASSERT_GE(bktest::codes().size(), 2u);
    EXPECT_EQ(bktest::codes()[0], BK_LOG_FAILED);
    EXPECT_NE(bktest::codes()[1], BK_BACKUP_NOTHING);  // the run went on to the writer
    EXPECT_TRUE(loggedId("TPZ6120I: "));
}

TEST_F(Router, BackupAndLogOnOneDisketteAreRefused) {
    const std::string diskette = dir + "/a";
    fs::create_directories(diskette);
    setenv("QRX_REMOVABLE_MEDIA", (diskette + ",2472").c_str(), 1);
    EXPECT_EQ(backup(3, diskette + "/k.bak", diskette + "/tpzbare.log", bktest::respond), BK_SAME_REMOVABLE);
    ASSERT_EQ(bktest::codes(), (Codes{BK_SAME_REMOVABLE, BK_BACKUP_NOTHING}));
    EXPECT_EQ(bktest::sent()[0].text, diskette);
}

TEST_F(Router, RestoreRecognisesChecksAndAsks) {
    // A preset type that the file does not have.
    RESTFORMAT type = REST_SWAUT;
    // The header is recognised as REST_Z32, which contradicts the preset REST_SWAUT. The caller's
    // variable is overwritten with the recognised type even though the restore is refused.
    EXPECT_EQ(restore(file("own.bak", "V3R2000001"), &type), BK_NOT_BACKUP_FILE);
    EXPECT_EQ(type, REST_Z32);
    ASSERT_EQ(bktest::codes(), (Codes{BK_NOT_BACKUP_FILE, BK_RESTORE_NOTHING}));
    EXPECT_EQ(bktest::sent()[0].data, 1u);

    // Version bytes that do not fit the header.
    bktest::reset();
    type = REST_NONE;
    // The tag is the one of version 2, but the version bytes say "01".
    EXPECT_EQ(restore(file("v2.bak", "AUTHKEYS01"), &type), BK_BAD_VERSION);
    EXPECT_EQ(bktest::codes(), (Codes{BK_BAD_VERSION, BK_RESTORE_NOTHING}));
    EXPECT_TRUE(loggedId("TPZ6110I: File type SWIFT key data V2"));
    EXPECT_TRUE(loggedId("Error TPZ6122: "));

    // Cancel at the confirmation.
    bktest::reset();
    type = REST_NONE;
    bktest::answers()[BK_CONFIRM_SWIFT] = BK_ANS_CANCEL;
    // The recognised type is already stored when the operator cancels, and the provider must not
    // have been called: options are asked for only after the confirmation.
    EXPECT_EQ(restore(file("v2ok.bak", "AUTHKEYS02"), &type), 1u);
    EXPECT_EQ(type, REST_SWAUT2);
    EXPECT_EQ(bktest::codes(), (Codes{BK_CONFIRM_SWIFT, BK_RESTORE_NOTHING}));
    EXPECT_TRUE(loggedId("TPZ6033I: "));
    EXPECT_EQ(providerCalls, 0);

    // Options needed and no provider.
    bktest::reset();
    type = REST_NONE;
    // A null provider yields 2, and the closing message is the only code recorded.
    EXPECT_EQ(restore(file("pre.bak", "PREAGREE01"), &type, nullptr), 2u);
    EXPECT_EQ(type, REST_SWPREAG);
    EXPECT_EQ(bktest::codes(), (Codes{BK_RESTORE_NOTHING}));
}
