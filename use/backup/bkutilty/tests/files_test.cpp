// The file layer: restore file types from their headers, opening new and
// existing files with their questions, the record cache at the end of a file,
// and the drive of a path over a mount table of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "recorder.h"
#include "testsupport/instance.h"

namespace {

namespace fs = std::filesystem;

// The count includes the descriptor that the directory iterator itself holds. That is the same on
// each call, so only the difference between two counts means anything.
int openDescriptors() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

// Fixture that gives each test a directory of its own below the instance root, an open log and a
// cleared recorder.
class BackupFiles : public zibol::test::InstanceTest {
protected:
    // The directory must exist before the log is opened in it.
    void SetUp() override {
        bktest::reset();
        dir = inst.root() + "/files";
        fs::create_directories(dir);
        fLogSetCtl("msgcatmain");
        ASSERT_EQ(fLogOpen((dir + "/run.log").c_str(), bktest::logLine), 0);
    }
    // The media variable and the drive sources hold for the whole process, so both are reset here;
    // left in place, they would change how later tests classify drives.
    void TearDown() override {
        fLogClose();
        fCloseVolRest(0);
        unsetenv("QRX_REMOVABLE_MEDIA");
        fSetDriveSources(nullptr, nullptr);
    }

    // The temporary stream closes at the end of its statement, so the bytes are on file before the
    // path is returned. An earlier file of the same name is replaced, which lets loops reuse one
    // name.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool loggedId(const std::string& id) {
        for (const auto& l : bktest::logged())
            if (l.find(id) != std::string::npos) return true;
        return false;
    }

    std::string dir;
};

// Pads with blanks to 16 bytes, so a case has to spell out only the start that decides the type.
std::string header(const std::string& start) {
    std::string h = start;
    h.resize(16, ' ');
    return h;
}

}  // namespace

TEST_F(BackupFiles, HeadersGiveTheirTypesAndLabels) {
    // The length is explicit because the prefix contains zero bytes, which would end a C string
    // early.
    const std::string rdw("\x19\x64\x00\x00", 4);
    // These are the host code page bytes of "Z V3 R1" and "Z V3 R3". The first is accepted with or
    // without the four-byte prefix, the second only with it.
    const std::string r1("\xE9\x40\xE5\xF3\x40\xD9\xF1", 7), r3("\xE9\x40\xE5\xF3\x40\xD9\xF3", 7);
    struct Case {
        std::string bytes;
        RESTFORMAT type;
        const char* label;
    } cases[] = {
        {header("V3R2000001"), REST_Z32, "ZIBOL/OKV V3.2"},
        {header("V3R2NOV001"), REST_Z32NOV, "ZIBOL/OKV V3.2 V2"},
        {header("********01"), REST_SWAUT, "SWIFT key data"},
        {header("AUTHKEYS02"), REST_SWAUT2, "SWIFT key data V2"},
        {header("PREAGREE01"), REST_SWPREAG, "SWIFT pre-ag data"},
        {header("V3R1    01"), REST_Z31, "ZIBOL/OKV V3.1"},
        {header(rdw + r1), REST_WYB, "ZIBOL/WYB V3 R1"},
        {header(r1), REST_WYB, "ZIBOL/WYB V3 R1"},
        {header(rdw + r3), REST_WYB96NOV, "ZIBOL/WYB V3 R2"},
    };
    // Taken before the loop so that the count at the end shows that no header check left its file
    // open.
    const int before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bktest::reset();
        RESTFORMAT type = REST_NONE;
        EXPECT_EQ(fGetFileType(write("f", c.bytes).c_str(), &type, bktest::respond), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_TRUE(bktest::sent().empty());
        std::string label = c.label;
        // Labels are blank-padded to 19 characters, so the expected text is padded the same way.
        label.resize(19, ' ');
        EXPECT_EQ(fGetRestLabel(type), label);
    }
    // A number beyond the known types gives null, while type 0 gives an empty text, so a caller
    // has to tell the two apart.
    EXPECT_EQ(fGetRestLabel(9), nullptr);
    EXPECT_EQ(fGetBackLabel(5), nullptr);
    EXPECT_STREQ(fGetBackLabel(3), "SWIFT key data V2  ");
    EXPECT_STREQ(fGetRestLabel(0), "");
    EXPECT_EQ(openDescriptors(), before);
}

// Each refusal returns the same code that it sends, exactly once. With a wrong version the type is
// still filled in, so the return code and not the type tells whether the file is usable. A file of
// 10 bytes, shorter than a header, is refused as no backup file.
TEST_F(BackupFiles, RefusedHeadersSendTheirCodes) {
    struct Case {
        std::string bytes;
        int32_t rc;
        RESTFORMAT type;
    } cases[] = {
        {header("AUTHKEYS01"), BK_BAD_VERSION, REST_SWAUT2},
        {header("********02"), BK_BAD_VERSION, REST_SWAUT},
        {header(std::string("\xE9\x40\xE5\xF3\x40\xD9\xF3", 7)), BK_HOST_NO_PREFIX, REST_NONE},
        {std::string(10, 'A'), BK_NOT_BACKUP_FILE, REST_NONE},
        {header("NOTABACKUP"), BK_NOT_BACKUP_FILE, REST_NONE},
    };
    const int before = openDescriptors();
    for (const Case& c : cases) {
        bktest::reset();
        RESTFORMAT type = REST_NONE;
        EXPECT_EQ(fGetFileType(write("f", c.bytes).c_str(), &type, bktest::respond), c.rc);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bktest::codes(), std::vector<uint32_t>{static_cast<uint32_t>(c.rc)});
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(BackupFiles, AnExistingFileIsOverwrittenOnlyOnYes) {
    const std::string path = write("keys.bak", "old contents");
    int fd = 0;
    // The answer no reaches the caller as a cancel. The question must come before the file is
    // truncated, or the old contents would already be lost at that point.
    bktest::answers()[BK_ASK_OVERWRITE] = BK_ANS_NO;
    EXPECT_EQ(fOpenWriteFile(path.c_str(), 2, &fd, bktest::respond), BK_ANS_CANCEL);
    ASSERT_EQ(bktest::codes(), std::vector<uint32_t>{BK_ASK_OVERWRITE});
    EXPECT_EQ(bktest::sent()[0].text, path);
    EXPECT_EQ(read(path), "old contents");
    EXPECT_TRUE(loggedId("TPZ6007I: "));

    bktest::reset();
    bktest::answers()[BK_ASK_OVERWRITE] = BK_ANS_YES;
    ASSERT_EQ(fOpenWriteFile(path.c_str(), 2, &fd, bktest::respond), 0);
    fCloseFile(fd);
    // After a yes the file is emptied on opening, before anything is written.
    EXPECT_EQ(read(path), "");
}

TEST_F(BackupFiles, MissingDirectoriesAreCreatedPrivateWhateverTheUmask) {
    const std::string path = dir + "/one/two/keys.bak";
    // With a mask of 0 the system removes no permission bits, so the modes 0600 and 0700 seen
    // below must have been asked for by the code itself.
    const mode_t old = umask(0);
    int fd = 0;
    bktest::answers()[BK_ASK_MKDIR] = BK_ANS_NO;
    EXPECT_EQ(fOpenWriteFile(path.c_str(), 2, &fd, bktest::respond), BK_ANS_CANCEL);
    // A refusal must leave no part of the path behind, not even the first directory.
    EXPECT_FALSE(fs::exists(dir + "/one"));
    bktest::answers()[BK_ASK_MKDIR] = BK_ANS_YES;
    ASSERT_EQ(fOpenWriteFile(path.c_str(), 2, &fd, bktest::respond), 0);
    fCloseFile(fd);
    umask(old);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* d : {"/one", "/one/two"}) {
        ASSERT_EQ(stat((dir + d).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    // The file is new, so no overwrite question follows the one about the directories.
    EXPECT_EQ(bktest::sent().back().code, BK_ASK_MKDIR);
}

TEST_F(BackupFiles, ReadAndWriteFailuresAreReportedOnce) {
    int fd = 0;
    const std::string missing = dir + "/absent.bak";
    EXPECT_EQ(fOpenReadFile(missing.c_str(), &fd, bktest::respond), BK_FILE_MISSING);
    ASSERT_EQ(bktest::codes(), std::vector<uint32_t>{BK_FILE_MISSING});
    EXPECT_EQ(bktest::sent()[0].text, missing);

    bktest::reset();
    // Linux lets a directory be opened for reading but fails the read itself, which gives a real
    // read error without a damaged file.
    ASSERT_EQ(fOpenReadFile(dir.c_str(), &fd, bktest::respond), 0);
    char buffer[64];
    uint32_t n = 0;
    EXPECT_EQ(fReadFile(fd, buffer, sizeof buffer, &n, bktest::respond), BK_READ_FAILED);
    fCloseFile(fd);
    EXPECT_EQ(bktest::codes(), std::vector<uint32_t>{BK_READ_FAILED});
    EXPECT_TRUE(loggedId("Error TPZ6125: "));

    ASSERT_EQ(fOpenReadFile(write("short", "abc").c_str(), &fd, bktest::respond), 0);
    // Fewer bytes than asked for has its own code, and the count tells how many arrived: 3 of 64.
    EXPECT_EQ(fReadFile(fd, buffer, sizeof buffer, &n, bktest::respond), BK_RC_SHORT_READ);
    EXPECT_EQ(n, 3u);
    fCloseFile(fd);

    bktest::reset();
    // Writes to this device fail with ENOSPC, as on a full disk. The message must carry that error
    // number as its data.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(fWriteFile(full, "data", 4, &n, bktest::respond), BK_WRITE_FAILED);
    close(full);
    ASSERT_EQ(bktest::codes(), std::vector<uint32_t>{BK_WRITE_FAILED});
    EXPECT_EQ(bktest::sent()[0].data, static_cast<uintptr_t>(ENOSPC));
    EXPECT_TRUE(loggedId("Error TPZ6126: "));
}

// The cache holds two records of 1024 bytes. Five records end in a half-filled cache and four
// exactly at its edge, and both must report the end of the file; a rest of 1000 bytes must be
// reported as a part record, and an empty file as the end at once.
TEST_F(BackupFiles, ReadCacheTellsAPartRecordFromTheEnd) {
    struct Case {
        int records;
        uint32_t lastBytes;
        int32_t rc;
    } cases[] = {{5, 1024, BK_RC_END_OF_FILE}, {4, 1024, BK_RC_END_OF_FILE}, {1, 1000, BK_RC_PART_RECORD},
                 {0, 0, BK_RC_END_OF_FILE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        std::string bytes;
        // A short last record is left out of the whole ones: the row with 1 record and 1000 bytes
        // writes none here and 1000 bytes of 'z' next. The row of zeros runs no pass and adds
        // nothing.
        for (int i = 0; i < c.records - (c.lastBytes < 1024 ? 1 : 0); ++i) bytes += std::string(1024, char('a' + i));
        if (c.lastBytes < 1024) bytes += std::string(c.lastBytes, 'z');
        int fd = 0;
        ASSERT_EQ(fOpenReadFile(write("cache", bytes).c_str(), &fd, bktest::respond), 0);
        ASSERT_EQ(fGetCache(2048), 0);
        char record[1024];
        const int whole = static_cast<int>(bytes.size() / 1024);
        for (int i = 0; i < whole; ++i) {
            ASSERT_EQ(fReadCache(fd, record, 1024, bktest::respond), 0) << i;
            // First and last byte are both compared, so a record shifted by a refill of the cache
            // would show.
            EXPECT_EQ(record[0], char('a' + i));
            EXPECT_EQ(record[1023], char('a' + i));
        }
        EXPECT_EQ(fReadCache(fd, record, 1024, bktest::respond), c.rc);
        // Closes the file and gives up the cache, so the next case starts with a fresh one.
        fCloseVolRest(fd);
    }
}

TEST_F(BackupFiles, WriteCacheWritesItsFillBeforeARecordThatDoesNotFit) {
    const std::string path = dir + "/cache.bak";
    int fd = 0;
    ASSERT_EQ(fOpenWriteFile(path.c_str(), 2, &fd, bktest::respond), 0);
    ASSERT_EQ(fGetCache(2048), 0);
    // The record stays in memory, so the file still has size 0.
    ASSERT_EQ(fWriteCache(fd, std::string(1000, 'a').data(), 1000, 0, bktest::respond), 0);
    EXPECT_EQ(fs::file_size(path), 0u);
    // 1000 + 1048 is exactly the 2048 of the cache, and that already counts as not fitting: the
    // first 1000 bytes go to the file and the new record stays behind as the fill.
    ASSERT_EQ(fWriteCache(fd, std::string(1048, 'b').data(), 1048, 0, bktest::respond), 0);
    EXPECT_EQ(fs::file_size(path), 1000u);
    EXPECT_EQ(fCacheFill(), 1048u);
    // The fourth argument of 1 writes out what is held, this record included, so the file ends at
    // 1000 + 1048 + 10 = 2058 bytes.
    ASSERT_EQ(fWriteCache(fd, std::string(10, 'c').data(), 10, 1, bktest::respond), 0);
    EXPECT_EQ(read(path), std::string(1000, 'a') + std::string(1048, 'b') + std::string(10, 'c'));
    fCloseVolRest(fd);
    EXPECT_EQ(fCacheFill(), 0u);
}

TEST_F(BackupFiles, DrivesAreClassifiedByTheirMount) {
    const std::string sysfs = dir + "/sys";
    fs::create_directories(sysfs + "/dev/block/8:1");
    fs::create_directories(sysfs + "/dev/block/8:17");
    std::ofstream(sysfs + "/dev/block/8:1/removable") << "0\n";
    std::ofstream(sysfs + "/dev/block/8:17/removable") << "1\n";
    const std::string table = dir + "/mountinfo";
    std::ofstream(table) << "22 1 8:1 / /srv rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "23 1 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
                            "24 1 0:40 / /net/home rw - nfs4 server:/home rw\n"
                            "25 1 0:41 / /net/share rw - cifs //server/share rw\n"
                            "26 1 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                            "27 1 0:42 / /run/ram rw - tmpfs tmpfs rw\n"
                            "28 1 8:1 / /srv/with\\040blank rw - ext4 /dev/sda1 rw\n";
    fSetDriveSources(table.c_str(), sysfs.c_str());
    struct Case {
        const char* path;
        int32_t kind;
        uint32_t os;
    } cases[] = {
        {"/srv/keys/keys.bak", BK_DRIVE_FIXED, BK_OS_DRIVE_FIXED},
        {"/media/usb/keys.bak", BK_DRIVE_REMOVABLE, BK_OS_DRIVE_REMOVABLE},
        {"/net/home/a/keys.bak", BK_DRIVE_FIXED, BK_OS_DRIVE_REMOTE},
        {"/net/share/keys.bak", BK_DRIVE_FIXED, BK_OS_DRIVE_REMOTE},
        {"/media/cd/keys.bak", BK_DRIVE_FIXED, BK_OS_DRIVE_CDROM},
        {"/run/ram/keys.bak", BK_DRIVE_FIXED, BK_OS_DRIVE_RAMDISK},
        {"/nowhere/keys.bak", BK_DRIVE_NONE, BK_OS_DRIVE_NO_ROOT},
        {"", BK_DRIVE_NONE, BK_OS_DRIVE_NO_ROOT},
    };
    for (const Case& c : cases) {
        uint32_t os = 99;
        EXPECT_EQ(fIsDriveFloppy(c.path, &os), c.kind) << c.path;
        EXPECT_EQ(os, c.os) << c.path;
    }
    // The mount table writes a blank as \040, which must be decoded before comparing. The longer
    // mount has to win over /srv, which also contains this path.
    EXPECT_EQ(fDriveOf("/srv/with blank/x"), "/srv/with blank");
}

TEST_F(BackupFiles, AListedDirectoryIsADisketteOfItsCapacity) {
    const std::string diskette = dir + "/a";
    fs::create_directories(diskette);
    write("a/old.bak", std::string(30000, 'x'));
    // Entries are separated by colons, and a comma adds the capacity in bytes. The directory is no
    // mount of its own, so being listed is what makes it removable.
    setenv("QRX_REMOVABLE_MEDIA", (dir + "/other:" + diskette + ",100000").c_str(), 1);
    uint32_t os = 0;
    EXPECT_EQ(fIsDriveFloppy((diskette + "/keys.bak").c_str(), &os), BK_DRIVE_REMOVABLE);
    EXPECT_EQ(os, BK_OS_DRIVE_REMOVABLE);
    uint64_t bytes = 0;
    ASSERT_EQ(fFreeDiskSpace((diskette + "/keys.bak").c_str(), &bytes), 0);
    // Free space is the given capacity less the files already there: 100000 - 30000 = 70000.
    EXPECT_EQ(bytes, 70000u);
    EXPECT_EQ(fDriveOf((diskette + "/keys.bak").c_str()), diskette);
    // This path lies outside the listed directories, so the real file system answers, and only a
    // value above zero can be expected.
    ASSERT_EQ(fFreeDiskSpace((dir + "/keys.bak").c_str(), &bytes), 0);
    EXPECT_GT(bytes, 0u);
}
