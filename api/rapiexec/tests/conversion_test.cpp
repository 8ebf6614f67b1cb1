// The partner conversions: CP037 texts against iconv's IBM037, numbers and
// field widths per kind, and a text that grows in its target page cut to its
// length with message 3770.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rapiexec/rapicnvt.h"
#include "rapiexec/tsirecord.h"
#include "testsupport/instance.h"

namespace {

class Conversion : public zibol::test::InstanceTest {};

// Bytes C1 C2 C3 are "ABC" in page 037. The text is converted in place and back, so the first byte
// must be C1 again at the end. The number checks show that kinds 'e' and 'r' swap bytes, 0x0102
// becoming 0x0201, while 'a' leaves them alone.
TEST_F(Conversion, EbcdicTextsAndReversedNumbers) {
    RapiConversion e('e');
    e.setPages("1252", "037");
    unsigned char t[4] = {0xC1, 0xC2, 0xC3, 0};
    EXPECT_EQ(e.textIn(t, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t)), "ABC");
    EXPECT_EQ(e.textOut(t, 3), 3u);
    EXPECT_EQ(t[0], 0xC1);
    EXPECT_EQ(e.u16(0x0102), 0x0201);
    EXPECT_EQ(RapiConversion('a').u16(0x0102), 0x0102);
    EXPECT_EQ(RapiConversion('r').u32(0x01020304u), 0x04030201u);
    EXPECT_EQ(RapiConversion('x').kind(), RAPI_KIND_ASCII) << "an unknown kind converts nothing";
}

// The 20-letter value fills field 0 for kind 'a' but is cut to 16 characters for 'r'.
TEST_F(Conversion, FieldWidthsCutForEAndROnly) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    for (unsigned char kind : {'a', 'r'}) {
        unsigned char v[2002] = {};
        std::memcpy(v, twenty.data(), twenty.size());
        RapiConversion(kind).fieldIn(0, v);
        EXPECT_EQ(std::strlen(reinterpret_cast<char*>(v)), kind == 'a' ? 20u : 16u) << kind;
    }
    // Field 2 is a 16-bit number here: the bytes 00 02 must read as 2 in host order after fieldIn,
    // and fieldOut must restore the same two bytes.
    unsigned char n[2002] = {0x00, 0x02};
    RapiConversion('r').fieldIn(2, n);
    uint16_t host;
    std::memcpy(&host, n, 2);
    EXPECT_EQ(host, 2);
    RapiConversion('r').fieldOut(2, n);
    EXPECT_EQ(n[0], 0x00);
    EXPECT_EQ(n[1], 0x02);
}

TEST_F(Conversion, AGrowingTextIsCutAndLogged) {
    RapiConversion e('e');
    e.setPages("65001", "037");
    // EBCDIC 0x51 is U+00E9, two bytes in UTF-8.
    unsigned char t[4] = {0x51, 0x51, 0xC1, 0};
    // Two 0x51 and one 0xC1 would need 2 + 2 + 1 = 5 bytes in UTF-8, yet the result must stay
    // within the 3 given.
    EXPECT_EQ(e.textIn(t, 3), 3u);
    EXPECT_EQ(t[0], 0xC3);
    EXPECT_EQ(t[1], 0xA9);
    std::ifstream trace(inst.logDir() + "/Traces/Base/qrxbase.trc");
    std::stringstream s;
    s << trace.rdbuf();
    EXPECT_NE(s.str().find("QRX3770W"), std::string::npos) << s.str();
}

}  // namespace
