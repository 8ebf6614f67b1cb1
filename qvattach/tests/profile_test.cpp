// Profile names, single keys of the common section and the password's secure form.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qvattach/bzvini.h"
#include "qvattach/bzvprofile.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class AttachmentProfile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/zibolqvprof.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string profile(const std::string& text, const std::string& name = "p.ATN") {
        writeFile(dir + "/" + name, text);
        return dir + "/" + name;
    }
};

// The scrambled value of a password, as qvpasswd hands it over.
std::string scrambledDecimal(const std::string& password) { return BzvBytesToDecimal(BzvScramblePassword(password)); }

}  // namespace

TEST_F(AttachmentProfile, APasswordIsWrittenInSecureFormKeepingItsCommentAndEveryOtherLine) {
    const std::string text = "; the attachment\n[ZVQATTACHMENT]\nZBLUser=OPER1\nZBLPwd=old     ; set by the installer\n"
                             "LogDir=/tmp\n\n[L1]\nZVSendQName=Q1,S1,8,5\n";
    const std::string p = profile(text);
    const std::string decimal = scrambledDecimal("pw12");
    ASSERT_EQ(BzvWriteKey("P", p.c_str(), decimal.c_str(), 0), 1);
    const std::string written = slurp(p);
    std::string bytes;
    ASSERT_TRUE(BzvDecimalToBytes(decimal, &bytes));
    const std::string secure = BzvEncodeSecure(bytes);
    EXPECT_EQ(secure.size(), 10 + 2 * 4 + 1u);
    EXPECT_EQ(written, "; the attachment\n[ZVQATTACHMENT]\nZBLUser=OPER1\nZBLPwd=" + secure +
                           "     ; set by the installer\nLogDir=/tmp\n\n[L1]\nZVSendQName=Q1,S1,8,5\n");
    for (char c : secure.substr(10, 8)) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << secure;
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    char value[100];
    EXPECT_EQ(BzvGetKeyValue("PF", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_EQ(BzvIsEncrypt(p.c_str(), 0), 1);
    ASSERT_EQ(BzvGetKeyValue("P", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_EQ(std::string(value), decimal);
    ASSERT_EQ(BzvGetKeyValue("U", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_STREQ(value, "OPER1");
    ASSERT_EQ(BzvWriteKey("U", p.c_str(), "OPER2", 0), 1);
    ASSERT_EQ(BzvGetKeyValue("U", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_STREQ(value, "OPER2");
    EXPECT_EQ(BzvWriteKey("PF", p.c_str(), "x", 0), 1);
    EXPECT_EQ(BzvWriteKey("NoSuchKey", p.c_str(), "x", 0), 0);
    EXPECT_EQ(BzvWriteKey("P", p.c_str(), "12", 0), 0) << "not three digits per byte";
}

TEST_F(AttachmentProfile, PlainAndBrokenSecureFormsAndMissingKeys) {
    const std::string p = profile("[zvqattachment]\nZBLPwd=<SECURE_0x>\nLogDir= /logs  # the logs\n");
    char value[100];
    EXPECT_EQ(BzvGetKeyValue("PF", p.c_str(), value, 0), 0) << "no byte between prefix and >: plain";
    EXPECT_EQ(BzvIsEncrypt(p.c_str(), 0), BZV_PROF_NO_VALUE);
    ASSERT_EQ(BzvGetKeyValue("P", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_STREQ(value, "<SECURE_0x>");
    EXPECT_EQ(BzvGetKeyValue("U", p.c_str(), value, 0), BZV_PROF_NO_VALUE);
    EXPECT_EQ(BzvGetKeyValue("Bogus", p.c_str(), value, 0), BZV_PROF_NO_VALUE);
    ASSERT_EQ(BzvGetKeyValue("LogDir", p.c_str(), value, 0), BZV_PROF_FOUND);
    EXPECT_STREQ(value, "/logs") << "a value ends at its first blank";
    EXPECT_FALSE(BzvIsSecureForm("<SECURE_0xAB", 8));
    EXPECT_TRUE(BzvIsSecureForm("<SECURE_0xAB>", 8));
    std::string bytes;
    EXPECT_FALSE(BzvDecodeSecure("<SECURE_0xA>", 8, &bytes));
    EXPECT_FALSE(BzvDecodeSecure("<SECURE_0xZZ>", 8, &bytes));
}

TEST_F(AttachmentProfile, ScrambledBytesWithAZeroSurviveTheRoundTrip) {
    // A password whose scrambled form holds a zero byte: the one whose byte
    // equals the keystream at that place.
    const std::string zeros(4, '\0');
    const std::string stream = BzvScramblePassword(zeros);
    std::string password = "ab" + stream.substr(2, 1) + "d";
    if (password[2] == '\0') password[2] = 'c';
    const std::string scrambled = BzvScramblePassword(password);
    const std::string p = profile("[ZVQATTACHMENT]\nZBLPwd=x\n");
    ASSERT_EQ(BzvWriteKey("P", p.c_str(), BzvBytesToDecimal(scrambled).c_str(), 0), 1);
    char value[100];
    ASSERT_EQ(BzvGetKeyValue("P", p.c_str(), value, 0), BZV_PROF_FOUND);
    std::string back;
    ASSERT_TRUE(BzvDecimalToBytes(value, &back));
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(BzvScramblePassword(back), password);
    if (password[2] == stream[2]) {
        EXPECT_EQ(back[2], '\0');
    }
}

TEST_F(AttachmentProfile, TheKeyIsASettingWithTheBuiltInValueAsDefault) {
    unsetenv("QVATTCH_PROFILE_KEY");
    EXPECT_TRUE(BzvProfileKeyIsDefault());
    const std::string builtIn = BzvScramblePassword("secret");
    setenv("QVATTCH_PROFILE_KEY", "0011223344556677", 1);
    EXPECT_FALSE(BzvProfileKeyIsDefault());
    EXPECT_NE(BzvScramblePassword("secret"), builtIn);
    EXPECT_EQ(BzvScramblePassword(BzvScramblePassword("secret")), "secret");
    setenv("QVATTCH_PROFILE_KEY", "00112233", 1);
    EXPECT_TRUE(BzvProfileKeyIsDefault()) << "not 16 hexadecimal digits";
    unsetenv("QVATTCH_PROFILE_KEY");
}

TEST_F(AttachmentProfile, NamesAndChecks) {
    setenv("QRX_PATH", "/opt/z/", 1);
    setenv("QRXD_IPC_DIR", "zib1", 1);
    char name[200];
    CreateDefCfgFilename(name, sizeof name);
    EXPECT_STREQ(name, "/opt/z/INSTANCES/zib1.ATN");
    CreateDefCfgFilename(name, 20);
    EXPECT_STREQ(name, "/opt/z/INSTANCES/") << "a part that does not fit ends the name";
    setenv("QRX_PATH", "/opt/z", 1);
    CreateDefCfgFilename(name, sizeof name);
    EXPECT_STREQ(name, "/opt/z/INSTANCES/zib1.ATN");
    const char* saved = std::getenv("QRX_PATH");
    std::string keep = saved ? saved : "";
    unsetenv("QRX_PATH");
    CreateDefCfgFilename(name, sizeof name);
    EXPECT_STREQ(name, "");

    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    writeFile(dir + "/prof.ATN", "[ZVQATTACHMENT]\nLogDir=/tmp\n");
    std::string full;
    EXPECT_EQ(BzvFullProfileName("prof", &full), 0);
    EXPECT_EQ(full, dir + "/prof.ATN");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(BzvFullProfileName("/x/p.cfg", &full), BZV_PROF_NOT_READABLE);
    EXPECT_EQ(full, "/x/p.cfg");
    EXPECT_TRUE(BzvProfileExtensionOk("a.atn"));
    EXPECT_TRUE(BzvProfileExtensionOk("dir.d/a"));
    EXPECT_FALSE(BzvProfileExtensionOk("a.ini"));

    EXPECT_EQ(BzvCheckProfile((dir + "/missing").c_str(), nullptr, 0), BZV_PROF_NOT_READABLE);
    const std::string ro = profile("[ZVQATTACHMENT]\nLogDir=/tmp\n", "ro.ATN");
    chmod(ro.c_str(), 0400);
    if (geteuid() != 0) {
        EXPECT_EQ(BzvCheckProfile(ro.c_str(), nullptr, 0), BZV_PROF_NOT_WRITABLE);
    }
    EXPECT_EQ(BzvCheckProfile(profile("[L1]\nx=y\n", "nocommon.ATN").c_str(), nullptr, 0), BZV_PROF_NO_COMMON);
    EXPECT_EQ(BzvCheckProfile(profile("[ZVQATTACHMENT]\nLogDir=/tmp\n", "ok.ATN").c_str(), nullptr, 0), 0);
    if (!keep.empty()) setenv("QRX_PATH", keep.c_str(), 1);
}

TEST_F(AttachmentProfile, TheIniCodeMatchesSectionsWithoutCaseAndKeysExactly) {
    BzvIniFile ini;
    ini.parse("[Zvqattachment]\nlogdir=/a\nLogDir = /b \n  ; note\n[L1]\nA=1\n[l1]\nA=2\n");
    std::string v;
    EXPECT_TRUE(ini.value("ZVQATTACHMENT", "LogDir", &v));
    EXPECT_EQ(v, "/b");
    EXPECT_FALSE(ini.value("ZVQATTACHMENT", "LOGDIR", &v));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Zvqattachment", "L1", "l1"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(ini.sectionLines("zvqattachment", &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"logdir=/a", "LogDir = /b", "; note"}));
    const std::string p = profile("[L1]\nA=1\n");
    ASSERT_TRUE(BzvIniFile::writeKey(p, "ZVQATTACHMENT", "ZBLUser", "U1"));
    EXPECT_EQ(slurp(p), "[L1]\nA=1\n[ZVQATTACHMENT]\nZBLUser=U1\n");
    EXPECT_FALSE(BzvIniFile::writeKey(p, "ZVQATTACHMENT", "ZBLUser", "a\nb")) << "one line only";
}
