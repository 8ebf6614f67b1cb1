// The password digest and the installation's padding file: the digests of the
// padding 5820193746 byte for byte, the padding appended only below 10
// characters, the text form cut at the first zero byte while the stored
// digest keeps all 16, and a padding file made once for the instance's group.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <unistd.h>
#include <string>

#include <openssl/evp.h>

#include "rdx/instance.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "ufmclnt/cryptpw.h"

namespace {

// The expected value comes straight from OpenSSL, independent of the functions under test. The
// string is built with its length, so zero bytes inside the digest survive.
std::string md5(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a negative char would give a negative index into
    // digits for bytes from 0x80 up.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string digestOf(const char* user, const char* password) {
    unsigned char d[UFM_DIGEST_LENGTH];
    EXPECT_EQ(CryptZibolPasswordDigest(user, password, d), UFM_PW_OK) << user << "/" << password;
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

std::string text(const char* user, const char* password, const char* third = "") {
    return std::string(CryptZibolPassword(user, password, third));
}

using zibol::test::slurp;

class CryptPw : public zibol::test::InstanceTest {
protected:
    // No padding file is made here; each test creates the one it needs or relies on its absence.
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);  // makes the instance directory
        ASSERT_EQ(UFMPaddingPath(&path), UFM_PW_OK);
    }
    std::string path;
};

}  // namespace

TEST_F(CryptPw, DigestsOfTheDefaultPaddingAreTheRfc1321Digests) {
    ASSERT_EQ(UFMCreatePadding(UFM_DEFAULT_PADDING), UFM_PW_OK);
    // hex is the expected text form, so it has fewer than 32 digits where the digest contains a
    // zero byte. "zibol" with "pw27" has 9 characters and is padded; with "pw108" it has 10 and is
    // not.
    struct Case {
        const char *user, *password, *hex;
    } cases[] = {
        {"AB", "cd", "336bc8d90210bcb40826d17278e5cf2e"},        // "abcd5820193746"
        {"ab", "cd", "336bc8d90210bcb40826d17278e5cf2e"},        // the user id's case does not count
        {"abcdefgh", "xy", "a57a1c80fb965ecf66116bbaded8b69c"},  // 10 characters: not padded
        {"zibol", "pw27", "7a72"},                               // the digest's third byte is 0
        {"zibol", "pw108", ""},                                  // its first byte is 0
        {"zibol", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        EXPECT_EQ(hex(text(c.user, c.password)), c.hex);
        // CryptUserPassword must agree with CryptZibolPassword although its third argument
        // differs, "x" against the empty default.
        EXPECT_EQ(std::string(CryptUserPassword(QRXString(c.user), QRXString(c.password), QRXString("x"))),
                  text(c.user, c.password));
    }
    EXPECT_EQ(text("zibol", "abcd", "a"), text("zibol", "abcd", "b")) << "the third text does not count";
    EXPECT_NE(text("zibol", "Secret"), text("zibol", "secret"));
    EXPECT_EQ(hex(digestOf("zibol", "pw108")).substr(0, 2), "00") << "the stored digest keeps all 16 bytes";
}

TEST_F(CryptPw, PaddingIsAppendedOnlyBelowTenCharacters) {
    // A padding other than the default shows that the digest uses what the file holds and not the
    // built-in constant.
    ASSERT_EQ(UFMCreatePadding("0123456789"), UFM_PW_OK);
    EXPECT_EQ(digestOf("zibol", "abcd"), md5("zibolabcd0123456789")) << "9 characters are padded";
    EXPECT_EQ(digestOf("zibol", "abcde"), md5("zibolabcde")) << "10 characters are not";
    // The limit applies to user id and password together: 8 + 2 = 10 characters, so even a
    // two-character password goes unpadded here.
    EXPECT_EQ(digestOf("operator", "x1"), md5("operatorx1")) << "a long user id alone avoids the padding";
    EXPECT_EQ(digestOf("ZiBoL", "Secret"), digestOf("zibol", "Secret"));
    unsigned char d[UFM_DIGEST_LENGTH];
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "", d), UFM_PW_EMPTY);
}

TEST_F(CryptPw, PaddingFileIsMadeOnceForTheInstanceGroupOnly) {
    // The first text has too few characters; the second has ten, but one of them is a letter.
    EXPECT_EQ(UFMCreatePadding("12345"), UFM_PW_NO_PADDING);
    EXPECT_EQ(UFMCreatePadding("58201937x6"), UFM_PW_NO_PADDING);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "an invalid padding writes nothing";

    ASSERT_EQ(UFMCreatePadding(UFM_DEFAULT_PADDING), UFM_PW_OK);
    EXPECT_EQ(slurp(path), "5820193746\n");
    struct stat st{}, dir{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &dir), 0);
    // Read-only for owner and group, with no access for others. The group must be that of the
    // directory holding the file.
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    EXPECT_EQ(st.st_gid, dir.st_gid);

    // Another padding would change the digests of all texts below 10 characters, so an intact file
    // has to win over a later call.
    EXPECT_EQ(UFMCreatePadding("1111111111"), UFM_PW_EXISTS);
    EXPECT_EQ(slurp(path), "5820193746\n") << "a later fill keeps the padding";
}

TEST_F(CryptPw, MissingOrDamagedPaddingGivesNoDigestForShortTexts) {
    unsigned char d[UFM_DIGEST_LENGTH];
    // SetUp made no file, and "zibolab" has 7 characters, so the digest cannot be formed. The 13
    // characters of the third check need no padding.
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "ab", d), UFM_PW_NO_PADDING);
    EXPECT_EQ(text("zibol", "ab").length(), 0u);
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "abcdefgh", d), UFM_PW_OK) << "no padding needed";

    // One digit short. The temporary stream is closed at the end of the statement, so the text is
    // on disk before the next call reads it.
    std::ofstream(path) << "123456789\n";
    EXPECT_EQ(CryptZibolPasswordDigest("zibol", "ab", d), UFM_PW_NO_PADDING);
    EXPECT_EQ(UFMCreatePadding(UFM_DEFAULT_PADDING), UFM_PW_NO_PADDING) << "a damaged file is reported, not replaced";
    EXPECT_EQ(slurp(path), "123456789\n");
}
