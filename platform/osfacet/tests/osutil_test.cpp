// The layer's plain functions and file tools: the exact results that callers
// store, print or compare.
#include "osfacet/osutil.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "osfacet/filetools.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::helperPath;

// Each call hands in the pointer left by the one before, because these functions free the old text
// and store a new allocation. The pointer therefore starts as null.
TEST(OsStrings, AllocAndCatJoinsBothTextsAndReturnsTheLength) {
    char* s = nullptr;
    // A length of -1 takes the whole text: 7 characters of prefix plus 3 gives 10, the terminator
    // not counted.
    EXPECT_EQ(OsAllocAndCatStr(&s, "Global\\", "abc", -1, -1), 10);
    EXPECT_STREQ(s, "Global\\abc");
    // The two limits cut each text separately: the first 7 characters of "Global\\xyz" plus the
    // first 2 of "abcdef" make 9.
    EXPECT_EQ(OsAllocAndCatStr(&s, "Global\\xyz", "abcdef", 7, 2), 9);  // frees the old text
    EXPECT_STREQ(s, "Global\\ab");
    // Two empty texts still give a real, terminated string; a null pointer would fail the
    // comparison on the next line.
    EXPECT_EQ(OsAllocAndCatStr(&s, "", "", -1, -1), 0);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(OsAllocAndCpyStr(&s, "abcdef", 3), 3);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(OsAllocAndCpyStr(&s, "abcdef", -1), 6);
    EXPECT_STREQ(s, "abcdef");
    // Freeing also nulls the caller's pointer, which is why a second free of the same variable
    // does nothing.
    OsFreeStr(&s);
    EXPECT_EQ(s, nullptr);
    OsFreeStr(&s);
    EXPECT_EQ(s, nullptr);
}

// The result only tells equal (0) from different (1) and gives no order: "abc" against "abcd" is 1
// in both directions, so it can't serve as a sort comparison.
TEST(OsStrings, StrCmpiIgnoresCaseOnly) {
    struct {
        const char* a;
        const char* b;
        long expected;
    } cases[] = {{"daemonsv", "DAEMONSV", 0}, {"abc", "abcd", 1}, {"abcd", "abc", 1}, {"", "", 0},
                 {"a1_Z", "A1_z", 0},          {"abc", "abd", 1},  {"", "a", 1}};
    for (const auto& c : cases) EXPECT_EQ(OSStrCmpi(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// In "QRXT_A=b=c" the name ends at the first equals sign and the value starts after the last, so
// "b" is lost. When nothing follows the last sign, or there is no sign at all, the variable gets
// its own name as value rather than an empty one.
TEST(OsEnvironment, PutenvEqSplitsAtTheFirstAndTakesTheValueAfterTheLastEquals) {
    struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {{"ZBLNLS=C:\\nls", "ZBLNLS", "C:\\nls"},
                 {"QRXT_A=b=c", "QRXT_A", "c"},
                 {"QRXT_B=", "QRXT_B", "QRXT_B"},
                 {"QRXT_C", "QRXT_C", "QRXT_C"}};
    for (const auto& c : cases) {
        EXPECT_EQ(OSPutenvEq(c.text), 0) << c.text;
        ASSERT_NE(std::getenv(c.name), nullptr) << c.text;
        EXPECT_STREQ(std::getenv(c.name), c.value) << c.text;
    }
    EXPECT_EQ(OSPutenv("QRXT_D", "x y"), 0);
    EXPECT_STREQ(OSGetenv("QRXT_D"), "x y");
}

TEST(OsEnvironment, GetenvCutsTo254CharactersAndGivesNullWhenUnset) {
    // Removed first so that a value inherited from the calling shell can't decide the result.
    unsetenv("QRXT_UNSET");
    EXPECT_EQ(OSGetenv("QRXT_UNSET"), nullptr);
    std::string longValue(400, 'v');
    setenv("QRXT_LONG", longValue.c_str(), 1);
    char* v = OSGetenv("QRXT_LONG");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::strlen(v), 254u);
    // A variable that is set but empty gives a pointer to an empty string; null is kept for unset
    // ones, so callers can tell the two apart.
    setenv("QRXT_EMPTY", "", 1);
    ASSERT_NE(OSGetenv("QRXT_EMPTY"), nullptr);
    EXPECT_STREQ(OSGetenv("QRXT_EMPTY"), "");
}

// The value must consist of one to ten digits and nothing else. An eleventh digit, a sign, a
// leading blank or a trailing letter turns the whole result into 0 instead of a partly read
// number.
TEST(OsEnvironment, GetPpidReadsUpToTenDigits) {
    struct {
        const char* value;
        long expected;
    } cases[] = {{"1234", 1234},       {"4194304", 4194304}, {"1234567890", 1234567890},
                 {"12345678901", 0},   {"12x", 0},           {"-5", 0},
                 {"", 0},              {" 12", 0}};
    for (const auto& c : cases) {
        setenv("QRX_PPID", c.value, 1);
        EXPECT_EQ(OSGetPPID(), c.expected) << "[" << c.value << "]";
    }
    unsetenv("QRX_PPID");
    EXPECT_EQ(OSGetPPID(), 0);
}

TEST(OsProcess, IdsNamesAndDirectories) {
    long pid = 0;
    OsGetPid(&pid);
    EXPECT_EQ(pid, static_cast<long>(getpid()));

    // The stale text and the zeroed pid show that the call overwrites both arguments; success is 1
    // here, not 0.
    QRXString name("stale");
    pid = 0;
    EXPECT_EQ(OsGetUserName(name, pid), 1);
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    // The expected name belongs to the effective user, which differs from the real one in a
    // set-user-ID process.
    passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(name, pw->pw_name);

    char host[256];
    EXPECT_EQ(OSGetCompName(host, sizeof host), 0);
    char expected[256];
    gethostname(expected, sizeof expected);
    EXPECT_STREQ(host, expected);
    // Two bytes hold one character and the terminator, so a longer host name is refused with 8.
    char tiny[2];
    EXPECT_EQ(OSGetCompName(tiny, sizeof tiny), 8);

    char cwd[256];
    long n = OsGetCurrentDirectory(cwd);
    char real[4096];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    EXPECT_STREQ(cwd, real);
    EXPECT_EQ(n, static_cast<long>(std::strlen(real)));
}

// The argument text is rebuilt from separate arguments: one that is empty or holds a blank is put
// in double quotes, the others are joined as they are.
TEST(OsProcess, ProgramNameAndArgumentsComeFromTheCommandLine) {
    struct {
        std::vector<std::string> args;
        const char* name;
        const char* text;
    } cases[] = {
        {{"-x", "1"}, "proc_progname", "-x 1"},
        {{}, "proc_progname", ""},
        {{"two words", "", "z"}, "proc_progname", "\"two words\" \"\" z"},
    };
    for (const auto& c : cases) {
        zibol::test::Child child(helperPath("proc_progname"), c.args);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait(5000ms));
        std::string out = child.output();
        // The brackets and the newline are part of the search text, so a longer or shorter result
        // can't match.
        EXPECT_NE(out.find(std::string("NAME=[") + c.name + "]\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("ARGS=[") + c.text + "]\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SHORTNAME=[proc]\n"), std::string::npos) << out;
        // The short forms keep the first four characters: "-x 1" fits whole, while the quoted case
        // is cut to its opening quote and "two".
        EXPECT_NE(out.find("SHORTARGS=[" + std::string(c.text).substr(0, 4) + "]\n"), std::string::npos)
            << out;
    }
}

TEST(OsClock, MicroSecondCounterAdvancesWithTime) {
    long a = OSGetMicroSecs();
    std::this_thread::sleep_for(20ms);
    long b = OSGetMicroSecs();
    // A difference of 32-bit counts, as callers take it (the counter may wrap).
    int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
    // Unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x4E10 gives 16 + 19984 = 20000.
    // The bound sits 1 ms below the sleep to leave some slack.
    EXPECT_GE(diff, 19000);
    EXPECT_NE(a, -1);
}

TEST(OsDisk, FreeSpaceSaturatesInsteadOfWrapping) {
    unsigned long bytes = 0;
    char root[] = "/";
    ASSERT_EQ(OsGetDiskSpace(root, &bytes), 0);
    struct statvfs fs{};
    ASSERT_EQ(statvfs("/", &fs), 0);
    // Counts the blocks open to unprivileged users, in fragment-size units, multiplied in 64 bits
    // so that the product is not cut on large disks.
    unsigned long long real = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    EXPECT_LE(bytes, 0xFFFFFFFFul);
    // From 4 GiB - 1 upwards the result must be exactly the cap. Below it the two readings may
    // differ by 64 MiB, since other processes can write to the disk between them.
    if (real >= 0xFFFFFFFFull) EXPECT_EQ(bytes, 0xFFFFFFFFul);
    else EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(real), 64.0 * 1024 * 1024);
    char missing[] = "/nonexistent-zz/dir";
    EXPECT_EQ(OsGetDiskSpace(missing, &bytes), 8);
}

TEST(OsText, WideTextBecomesCodePage1252) {
    const uint16_t text[] = {'A', 0xE4, 0x20AC, 0x201C, 0x4E2D, 0x81, 'z', 0};
    char out[16];
    qrxUni2ASCII(text, out, sizeof out);
    // The euro sign maps to 0x80 and the left double quote to 0x93. The Chinese character has no
    // place in the code page and becomes "?", while 0x81, which the code page leaves undefined,
    // passes through unchanged.
    EXPECT_STREQ(out, "A\xE4\x80\x93?\x81z");
    const uint16_t abc[] = {'a', 'b', 'c', 'd', 'e', 0};
    char small[3];
    qrxUni2ASCII(abc, small, sizeof small);
    // The size includes the terminator, so three bytes keep two characters.
    EXPECT_STREQ(small, "ab");
    // A surrogate pair is one character in two units and must give a single "?", not two.
    const uint16_t surrogate[] = {'x', 0xD83D, 0xDE00, 'y', 0};
    qrxUni2ASCII(surrogate, out, sizeof out);
    EXPECT_STREQ(out, "x?y");
}

class OsFiles : public zibol::test::InstanceTest {};

TEST_F(OsFiles, StreamFunctionsWriteAppendSeekAndRead) {
    std::string path = inst.root() + "/stream.txt";
    FILE* f = OsOpenForNew(path.c_str());
    ASSERT_NE(f, nullptr);
    // The result counts items, not bytes: four bytes written as two items of two give 2.
    EXPECT_EQ(OsWrite("abcd", 2, 2, f), 2u);
    EXPECT_EQ(OsFlush(f), 0);
    OsClose(f);
    f = OsOpenForAppend(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(OsWrite("ef", 1, 2, f), 2u);
    OsClose(f);
    f = OsOpenForRead(path.c_str());
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(OsSeek(f, 2, 0), 0);
    // Asking for 8 bytes with 4 left after offset 2 gives a short count and sets the end-of-file
    // mark checked below. The zeroed buffer supplies the terminator.
    EXPECT_EQ(OsRead(buf, 1, 8, f), 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_NE(OsEOF(f), 0);
    // Origin 2 counts from the end, so this lands on the last byte; a successful seek also clears
    // the end-of-file mark.
    EXPECT_EQ(OsSeek(f, -1, 2), 0);
    EXPECT_EQ(OsEOF(f), 0);
    EXPECT_EQ(OsRead(buf, 1, 1, f), 1u);
    EXPECT_EQ(buf[0], 'f');
    // The position is 6 here, so 100 back from it would lie before the start and the seek is
    // refused.
    EXPECT_NE(OsSeek(f, -100, 1), 0);
    OsClose(f);
    EXPECT_EQ(OsOpenForRead((inst.root() + "/missing").c_str()), nullptr);
}

TEST_F(OsFiles, IsDirectoryHoldsOnlyForDirectories) {
    std::string file = inst.root() + "/regular.txt";
    FILE* f = OsOpenForNew(file.c_str());
    ASSERT_NE(f, nullptr);
    OsClose(f);
    QRXOSFiletools ft;
    EXPECT_EQ(ft.fileExists(file.c_str()), 1);
    EXPECT_EQ(ft.isDirectory(file.c_str()), 0);  // a writable regular file is no directory
    EXPECT_EQ(ft.fileExists(inst.root().c_str()), 1);
    EXPECT_EQ(ft.isDirectory(inst.root().c_str()), 1);
    EXPECT_EQ(ft.fileExists((inst.root() + "/missing").c_str()), 0);
    EXPECT_EQ(ft.isDirectory((inst.root() + "/missing").c_str()), 0);
}

TEST_F(OsFiles, CreateDirectoryWithGroupAccess) {
    QRXOSFiletools ft;
    std::string plain = inst.root() + "/plain";
    // Non-zero means created and 0 means not created, the reverse of the 0-for-success results of
    // many functions here. An existing directory also gives 0, so callers can't take 0 alone to
    // mean that the path is missing.
    EXPECT_NE(ft.createDirectory(plain.c_str(), 0, nullptr), 0);
    EXPECT_EQ(ft.isDirectory(plain.c_str()), 1);
    EXPECT_EQ(ft.createDirectory(plain.c_str(), 0, nullptr), 0);  // exists already

    std::string guarded = inst.root() + "/guarded";
    ASSERT_NE(ft.createDirectory(guarded.c_str(), 1, "zibolsys"), 0);
    struct stat st{};
    ASSERT_EQ(stat(guarded.c_str(), &st), 0);
    group* g = getgrnam("zibolsys");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(st.st_gid, g->gr_gid);
    // The set-group-ID bit makes entries created inside inherit the directory's group, whichever
    // group their creator runs under.
    EXPECT_TRUE(st.st_mode & S_ISGID);
    EXPECT_EQ(st.st_mode & 0007, 0u);  // nothing for others

    // An unknown group leaves no directory behind.
    std::string bad = inst.root() + "/badgroup";
    EXPECT_EQ(ft.createDirectory(bad.c_str(), 1, "no-such-group-zz"), 0);
    EXPECT_EQ(ft.fileExists(bad.c_str()), 0);
    // Only the last path component is created; a missing parent makes the call fail.
    EXPECT_EQ(ft.createDirectory((inst.root() + "/no/parent").c_str(), 0, nullptr), 0);
}

}  // namespace
