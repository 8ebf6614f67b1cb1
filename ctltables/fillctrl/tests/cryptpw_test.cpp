// The password digest and the installation's padding file: made once with 10
// random digits for the instance's group only, kept by a later fill, appended
// only to texts shorter than 10 characters, and the whole 16-byte digest kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include <openssl/evp.h>

#include "rdx/instance.h"
#include "testsupport/instance.h"
#include "ufmclnt/cryptpw.h"

namespace {

std::string md5(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string digestOf(const char* user, const char* password) {
    unsigned char d[UFM_DIGEST_LENGTH];
    EXPECT_EQ(CryptZibolPasswordDigest(user, password, d), UFM_PW_OK) << user << "/" << password;
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CryptPw : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);  // makes the instance directory
        ASSERT_EQ(UFMPaddingPath(&path), UFM_PW_OK);
    }
    std::string path;
};

}  // namespace

TEST_F(CryptPw, PaddingFileIsMadeOnceForTheInstanceGroupOnly) {
    ASSERT_EQ(UFMCreatePadding(), UFM_PW_OK);
    std::string first = readFile(path);
    ASSERT_EQ(first.size(), UFM_PADDING_LENGTH + 1);
    for (std::size_t i = 0; i < UFM_PADDING_LENGTH; ++i) EXPECT_TRUE(first[i] >= '0' && first[i] <= '9') << first;
    struct stat st{}, dir{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &dir), 0);
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    EXPECT_EQ(st.st_gid, dir.st_gid);

    EXPECT_EQ(UFMCreatePadding(), UFM_PW_EXISTS);
    EXPECT_EQ(readFile(path), first) << "a later fill keeps the padding";
}

TEST_F(CryptPw, PaddingIsAppendedOnlyBelowTenCharactersAndUserIdCaseDoesNotCount) {
    ASSERT_EQ(UFMCreatePadding(), UFM_PW_OK);
    std::string padding = readFile(path).substr(0, UFM_PADDING_LENGTH);
    EXPECT_EQ(digestOf("zibol", "abcd"), md5("zibolabcd" + padding)) << "9 characters are padded";
    EXPECT_EQ(digestOf("zibol", "abcde"), md5("zibolabcde")) << "10 characters are not";
    EXPECT_EQ(digestOf("operator", "x1"), md5("operatorx1")) << "a long user id alone avoids the padding";
    EXPECT_EQ(digestOf("ZiBoL", "Secret"), digestOf("zibol", "Secret"));
    EXPECT_NE(digestOf("zibol", "Secret"), digestOf("zibol", "secret"));

    unsigned char d[UFM_DIGEST_LENGTH];
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "", d), UFM_PW_EMPTY);
    EXPECT_EQ(CryptZibolPassword("zibol", "", "ignored").length(), 0u);
    EXPECT_EQ(std::string(CryptZibolPassword("zibol", "abcd", "a")), std::string(CryptZibolPassword("zibol", "abcd", "b")))
        << "the third text does not count";
}

TEST_F(CryptPw, TextFormEndsAtTheFirstZeroByteWhileTheDigestKeepsAllSixteen) {
    ASSERT_EQ(UFMCreatePadding(), UFM_PW_OK);
    for (int i = 0; i < 5000; ++i) {
        std::string pw = "password" + std::to_string(i);
        std::string whole = digestOf("zibol", pw.c_str());
        std::size_t zero = whole.find('\0');
        if (zero == std::string::npos) continue;
        EXPECT_EQ(CryptZibolPassword("zibol", pw.c_str(), "").length(), zero);
        EXPECT_EQ(whole.size(), UFM_DIGEST_LENGTH);
        return;
    }
    FAIL() << "no digest with a zero byte found";
}

TEST_F(CryptPw, MissingOrDamagedPaddingGivesNoDigestForShortTexts) {
    unsigned char d[UFM_DIGEST_LENGTH];
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "ab", d), UFM_PW_NO_PADDING);
    EXPECT_EQ(CryptZibolPassword("zibol", "ab", "").length(), 0u);
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "abcdefgh", d), UFM_PW_OK) << "no padding needed";

    std::ofstream(path) << "123456789\n";
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "ab", d), UFM_PW_NO_PADDING);
    EXPECT_EQ(UFMCreatePadding(), UFM_PW_NO_PADDING) << "a damaged file is reported, not replaced";
    EXPECT_EQ(readFile(path), "123456789\n");
}
