// The message identifier, MSGKEY3, the audit text and the zero-run
// compression.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnksvc/hlnksvc.h"

namespace {

// Checks four independent services with fixed inputs and exact outputs: the message identifier,
// the 24-character key built from a name and that identifier, the audit text that takes such a key
// apart, and the compression of zero bytes. The identifier and key tests depend on exact lengths,
// 16 and 24 characters plus a terminating zero. The compression tests go both ways and also feed
// damaged input.
TEST(MessageIdTest, EightBase36CharactersThenTheMrnTail) {
    char iam[64];
    OzwGenIam(iam, "DOMAIN0112345678");
    ASSERT_EQ(std::strlen(iam), 16u);
    EXPECT_EQ(std::string(iam + 8), "12345678");
    // A 32-bit value never fills all eight places: the first stays "0".
    EXPECT_EQ(iam[0], '0');
    // Seven base 36 digits reach about 78 billion, well over the 4.3 billion of 32 bits, which is
    // why the first place stays zero. The length check above matters here too, as strchr would
    // also accept a terminating zero.
    for (int i = 0; i < 8; ++i) EXPECT_NE(std::strchr("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", iam[i]), nullptr) << i;
    // Five characters are too few for a tail of eight, so only the generated part remains.
    OzwGenIam(iam, "SHORT");
    EXPECT_EQ(std::strlen(iam), 8u);
}

TEST(MsgKey3Test, NamePaddedWithLetterBThenTheIdentifier) {
    struct Row {
        const char* name;
        const char* key;
    };
    // "ABC" gets five letters b to fill eight places; with the 16 of the identifier that makes 24,
    // and key[24] takes the zero.
    const Row rows[] = {{"ABC", "ABCbbbbb0A1B2C3D12345678"}, {"ASPNAME8", "ASPNAME80A1B2C3D12345678"}, {"", "bbbbbbbb0A1B2C3D12345678"}};
    for (const Row& r : rows) {
        char key[25];
        std::memset(key, 'x', sizeof key);
        EXPECT_EQ(PutIamToMSGKEY3(key, r.name, "0A1B2C3D12345678"), 0);
        EXPECT_EQ(std::string(key), r.key) << r.name;
        EXPECT_EQ(key[24], '\0');
        char iam[17];
        EXPECT_EQ(GetIamFromMSGKEY3(iam, key), 0);
        EXPECT_EQ(std::string(iam), "0A1B2C3D12345678");
    }
}

TEST(AuditTextTest, AddressAndTypeOrNotFoundWithTheNetworkWord) {
    const char key[] = "ASP1bbbb0A1B2C3D12345678";
    struct Row {
        const char* text;
        int netw;
        const char* audit;
    };
    const Row rows[] = {
        {"no block here", 2, "MRN1not found  SWFTsending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        {"", 3, "MRN1not found   TLXsending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        {"x", 4, "MRN1not found   USRsending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        {"x", 9, "MRN1not found  UDEFsending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        {"{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XABCN}{4:", 2,
         "MRN1BANKUS33ABC 103sending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        {"{2:O1031200010103BANKBEBBAXXX22221234560101031201N}", 2,
         "MRN1BANKBEBBXXX 103sending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
        // Another letter ends the text behind the MRN; a block cut short gives
        // what there is.
        {"{2:X103BANK}", 2, "MRN1"},
        {"{2:I10", 2, "MRN1 10sending ASP:ASP1bbbb IAM-Id:0A1B2C3D12345678"},
    };
    for (const Row& r : rows) {
        char out[256];
        ozw_audittext("MRN1", r.text, r.netw, key, out);
        EXPECT_EQ(std::string(out), r.audit) << r.text;
    }
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& in, int32_t* rc) {
    std::vector<unsigned char> out(in.size() + 2);
    uint32_t n = 0;
    *rc = OzwCompr(in.data(), out.data(), static_cast<uint32_t>(in.size()), &n);
    out.resize(n);
    return out;
}

TEST(CompressionTest, ZeroRunsBecomeCountsAndExpandBack) {
    int32_t rc = -1;
    // A run is written as a zero byte and a two-byte count, low byte first: 100 zeros give 0, 100,
    // 0.
    EXPECT_EQ(compress(std::vector<unsigned char>(100, 0), &rc), (std::vector<unsigned char>{0, 100, 0}));
    EXPECT_EQ(rc, 0);
    compress(std::vector<unsigned char>(50, 'A'), &rc);
    // Without zeros there is nothing to gain, and the result is 1 instead of 0.
    EXPECT_EQ(rc, 1);

    // The first run, positions 1 to 299, needs the high byte of the count. The second, 301 to
    // 69998, is 69698 zeros long and exceeds the 65535 a two-byte count can hold, so it must be
    // split.
    std::vector<unsigned char> in(70000, 0);
    in[0] = 'A';
    in[300] = 'B';
    in[69999] = 'C';
    std::vector<unsigned char> packed = compress(in, &rc);
    ASSERT_EQ(rc, 0);
    std::vector<unsigned char> back(in.size());
    uint32_t n = 0;
    EXPECT_EQ(OzwDecompr(back.data(), packed.data(), &n, static_cast<uint32_t>(packed.size()),
                         static_cast<uint32_t>(back.size())),
              0);
    EXPECT_EQ(n, in.size());
    EXPECT_EQ(back, in);
    // Too little room: 1.
    EXPECT_EQ(OzwDecompr(back.data(), packed.data(), &n, static_cast<uint32_t>(packed.size()), 1000), 1);
    // The output is filled up to the given room and n reports just that.
    EXPECT_EQ(n, 1000u);
}

TEST(CompressionTest, ZeroByteWithoutItsCountFailsWithoutReadingOn) {
    // Each input sits at the end of its own allocation, so a read past it is
    // caught by the sanitizer build.
    const std::vector<std::vector<unsigned char>> inputs = {{'A', 0}, {'A', 0, 5}, {0}, {0, 2, 0, 0, 1}};
    for (const auto& input : inputs) {
        std::unique_ptr<unsigned char[]> in(new unsigned char[input.size()]);
        std::memcpy(in.get(), input.data(), input.size());
        unsigned char out[16];
        // Starts above the 16 bytes of out, so the last check also proves that n is set on
        // failure.
        uint32_t n = 99;
        EXPECT_NE(OzwDecompr(out, in.get(), &n, static_cast<uint32_t>(input.size()), sizeof out), 0);
        EXPECT_LE(n, sizeof out);
    }
}

}  // namespace
