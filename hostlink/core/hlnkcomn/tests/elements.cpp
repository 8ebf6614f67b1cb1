// The element check, the byte-order conversions, the building and reading
// primitives, the code tables and the utilities of the host link library.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "detree.h"
#include "hlnkcomn/pdu.h"

namespace {

std::string traceOf(const Bytes& tree, uint16_t (*run)(const Bytes&, FILE*), uint16_t* rc) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* trace = open_memstream(&text, &size);
    *rc = run(tree, trace);
    std::fclose(trace);
    std::string out(text, size);
    std::free(text);
    return out;
}

uint16_t check(const Bytes& t, FILE* f) { return ozwcde(t.data(), f); }
uint16_t toNetwork(const Bytes& t, FILE* f) {
    Bytes copy(t.size() + 1);
    return ozwcvo(t.data(), copy.data(), f);
}

// The tree with every prefix swapped, as the wire carries it.
Bytes onWire(const Bytes& host) {
    Bytes net(host.size());
    EXPECT_EQ(ozwcvo(host.data(), net.data(), nullptr), 0);
    return net;
}

uint16_t fromNetwork(const Bytes& t, FILE* f) {
    Bytes net = t;
    // Swap the prefixes by hand where ozwcvo would refuse the tree.
    for (std::size_t i = 0; i + 4 <= net.size();) {
        uint16_t length = net[i] | net[i + 1] << 8, id = net[i + 2] | net[i + 3] << 8;
        std::swap(net[i], net[i + 1]);
        std::swap(net[i + 2], net[i + 3]);
        i += (id & 0x8000) ? length : 4;
    }
    Bytes out(net.size() + 1);
    return ozwcvi(net.data(), out.data(), f);
}

const Bytes kFourLevels = E(0x0100, {E(0x1001, {E(0x1403, {P(0xA201, filled(3))})})});

struct CheckCase {
    const char* what;
    Bytes tree;
    uint16_t rc;
};

TEST(DataElementCheck, TableOfLengthRulesAndStructure) {
    Bytes tooLong = P(0x8122, filled(32764));  // 32768 with its prefix
    const CheckCase cases[] = {
        {"length 3", prefixed(0x9204, {}, -1), 60},
        {"length 32768 of an id not in the table", prefixed(0x7777, filled(32764)), 60},
        {"length 32768 of a listed id", tooLong, 60},
        {"fixed X'9204' of 9", P(0x9204, filled(5)), 61},
        {"fixed X'9204' of 8", P(0x9204, filled(4)), 0},
        {"max X'A101' of 13", P(0xA101, filled(9)), 62},
        {"max X'A101' of 12", P(0xA101, filled(8)), 0},
        {"children one byte short", E(0x1001, {P(0xA101, filled(4))}, +1), 63},
        {"child runs past its parent", E(0x1001, {P(0xA101, filled(4))}, -1), 63},
        {"empty constructed element", P(0x1001), 0},
        {"four levels", kFourLevels, 64},
        {"unlisted primitive of any length", P(0x9505, filled(3000)), 0},
        {"error report", E(0x1500, {P(0x9501, {0xF0, 0xF8}), P(0x9502, filled(6)), P(0xB006, {0xD5})}), 0},
        {"X'1003' of length 4", P(0x1003), 0},
        {"X'1003' with sound children", E(0x1003, {P(0xA108, filled(7)), P(0xB005, {0xF0})}), 0},
        {"X'1003' of length 32767 filled by one child", E(0x1003, {P(0x9505, filled(32759))}), 0},
        {"X'1003' whose child runs past its end", E(0x1003, {P(0xA108, filled(7))}, -2), 63},
        {"X'1004' whose children leave a remainder", E(0x1004, {P(0xA108, filled(7))}, +3), 63},
        {"X'1004' with a child over its maximum", E(0x1004, {P(0xA108, filled(9))}), 62},
        {"child of length 0 inside a segment", E(0x0100, {Bytes{0, 0, 0x01, 0xA1}}), 60},
    };
    for (const CheckCase& c : cases) EXPECT_EQ(ozwcde(c.tree.data(), nullptr), c.rc) << c.what;
}

TEST(DataElementCheck, FourthLevelIsRefusedByCheckAndBothConversionsWithTrace) {
    uint16_t rc;
    std::string trace = traceOf(kFourLevels, check, &rc);
    EXPECT_EQ(rc, 64);
    EXPECT_EQ(trace.rfind("OZWCDE     More than 3 data element levels found\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("OZWCDE     DE ID = A201,  DE length = 7\n"), std::string::npos) << trace;

    trace = traceOf(kFourLevels, toNetwork, &rc);
    EXPECT_EQ(rc, 64);
    EXPECT_EQ(trace.rfind("OZWCDE     More than 3 data element levels found\n", 0), 0u) << trace;

    trace = traceOf(kFourLevels, fromNetwork, &rc);
    EXPECT_EQ(rc, 64);
    EXPECT_EQ(trace.rfind("OZWCVI     More than 3 data element levels found\n", 0), 0u) << trace;
}

TEST(DataElementCheck, LengthFailuresNameTheRuleInTheTrace) {
    uint16_t rc;
    std::string trace = traceOf(P(0x9204, filled(5)), check, &rc);
    EXPECT_EQ(trace,
              "OZWCDE     Length of fix length data element incorrect\n"
              "OZWCDE     DE ID = 9204,  DE length = 9,  required length = 8\n");
    trace = traceOf(P(0xA101, filled(9)), check, &rc);
    EXPECT_EQ(trace,
              "OZWCDE     Maximum length of variable length data element exceded\n"
              "OZWCDE     DE ID = A101,  DE length = 13,  Max length = 12\n");
}

TEST(DataElementConversion, RoundTripSwapsEveryPrefixAndNoValue) {
    Bytes tree = E(0x0100, {E(0x1001, {P(0xA100, {0xD5, 0xF4, 0xF1, 0xF0}), P(0xA101, {0x12, 0x34})}),
                            P(0xB004, {0xE3}), P(0x9601, {0x01, 0x02, 0x03})});
    Bytes net = onWire(tree);
    EXPECT_EQ(net[0], 0x00);
    EXPECT_EQ(net[1], tree[0]);
    EXPECT_EQ(net[2], 0x01);
    EXPECT_EQ(net[3], 0x00);
    // The values are left as they stand: the last three bytes belong to X'9601'.
    EXPECT_TRUE(std::equal(net.end() - 3, net.end(), tree.end() - 3));
    Bytes back(net.size());
    EXPECT_EQ(ozwcvi(net.data(), back.data(), nullptr), 0);
    EXPECT_EQ(back, tree);
    // In place as well.
    EXPECT_EQ(ozwcvi(net.data(), net.data(), nullptr), 0);
    EXPECT_EQ(net, tree);
}

TEST(DataElementConversion, ChildRunningPastItsParentStopsTheWalk) {
    Bytes tree = E(0x0100, {E(0x1001, {P(0xA101, filled(4))})});
    Bytes net = onWire(tree);
    net[5] = 0x40;  // the child X'1001' now claims 64 bytes
    Bytes out(net.size());
    EXPECT_EQ(ozwcvi(net.data(), out.data(), nullptr), 63);
}

TEST(DataElementPrimitives, CodesAndTextsWriteAndReadBack) {
    unsigned char buf[64] = {};
    unsigned char* end = ozwiuc(buf + 4, 0xC000, 1);
    EXPECT_EQ(end, buf + 8);
    EXPECT_EQ(ozwiuc(end, 0xB002, 0), end);  // code 0 writes nothing
    end = ozwiuc(end, 0xB004, 0xE3);
    EXPECT_EQ(end, buf + 13);
    end = ozwisz(end, 0xA101, "");  // empty text writes nothing
    EXPECT_EQ(end, buf + 13);
    end = ozwisz(end, 0xA101, "NODE1");
    EXPECT_EQ(end, buf + 22);
    buf[0] = 22;
    buf[2] = 0x01;
    buf[3] = 0x10;  // X'1001'
    ASSERT_EQ(ozwcde(buf, nullptr), 0);
    EXPECT_EQ(Bytes(buf + 4, buf + 8), (Bytes{4, 0, 0x00, 0xC0}));

    unsigned char code = 99;
    EXPECT_EQ(ozwgxc(&code, buf, 0xC000, 7, 9), 7u);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ozwgxc(&code, buf, 0xB002, 7, 9), 9u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ozwgxc(&code, buf, 0xB004, 7, 9), 7u);
    EXPECT_EQ(code, 0xE3);

    char text[1025] = "junk";
    EXPECT_EQ(ozwgds(text, buf, 0xA101, 0, 44), 0u);
    EXPECT_STREQ(text, "NODE1");
    EXPECT_EQ(ozwgds(text, buf, 0xA102, 0, 44), 44u);
    EXPECT_STREQ(text, "");
    // Chained: a later missing element overrides, a present one keeps.
    EXPECT_EQ(ozwgds(text, buf, 0xA101, ozwgds(text, buf, 0xA102, 0, 44), 45), 44u);

    unsigned char copy[16] = {};
    EXPECT_EQ(ozwide(copy, buf + 8), copy + 5);
    EXPECT_EQ(ozwide(copy, nullptr), copy);
    EXPECT_EQ(ozwldn(buf, ozwlde(buf, 0xC000), 0xC000), nullptr);
}

TEST(CodeTables, RoundTripKeeps253CodesAndPrintablesMatchCp037ButThree) {
    int survivors = 0;
    for (int c = 0; c < 256; ++c)
        if (ozwEbcdicToAscii[ozwAsciiToEbcdic[c]] == c) ++survivors;
    EXPECT_EQ(survivors, 253);
    for (int c : {0x09, 0xCF, 0xD3}) EXPECT_NE(ozwEbcdicToAscii[ozwAsciiToEbcdic[c]], c) << c;
    // Spot values of the listed tables.
    EXPECT_EQ(ozwAsciiToEbcdic[0x41], 0xC1);
    EXPECT_EQ(ozwAsciiToEbcdic[0x5B], 0xAD);
    EXPECT_EQ(ozwAsciiToEbcdic[0x80], 0x43);
    EXPECT_EQ(ozwAsciiToEbcdic[0xFF], 0xFF);
    EXPECT_EQ(ozwEbcdicToAscii[0x4A], 0x9B);
    EXPECT_EQ(ozwEbcdicToAscii[0xBD], 0x5D);

    iconv_t cd = iconv_open("CP037", "ISO-8859-1");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int c = 0x20; c < 0x7F; ++c) {
        char in = static_cast<char>(c), out = 0;
        char *pi = &in, *po = &out;
        std::size_t ni = 1, no = 1;
        ASSERT_NE(iconv(cd, &pi, &ni, &po, &no), static_cast<std::size_t>(-1));
        bool differs = static_cast<unsigned char>(out) != ozwAsciiToEbcdic[c];
        EXPECT_EQ(differs, c == '[' || c == ']' || c == '^') << static_cast<char>(c);
    }
    iconv_close(cd);

    char text[] = "Abc[1]";
    ozwate(text, text);
    EXPECT_STREQ(text, "\xC1\x82\x83\xAD\xF1\xBD");
    ozweta(text, text);
    EXPECT_STREQ(text, "Abc[1]");
}

TEST(ZeroRuns, CompressionGivesTheRunsAndExpansionRestores) {
    struct {
        Bytes plain, compressed;
    } cases[] = {
        {Bytes(300, 0), {0x00, 0xFF, 0x00, 0x2D}},
        {{0x41, 0x00, 0x42}, {0x03, 0x41, 0x00, 0x42}},
        {{0x41, 0x00, 0x00, 0x42, 0x00}, {0x01, 0x41, 0x00, 0x02, 0x01, 0x42, 0x00, 0x01}},
        {Bytes(256, 0x07), [] {
             Bytes b{0xFF};
             b.insert(b.end(), 255, 0x07);
             b.push_back(0x01);
             b.push_back(0x07);
             return b;
         }()},
    };
    for (auto& c : cases) {
        Bytes out(c.plain.size() * 2 + 8);
        CX_PL pl{c.plain.data(), static_cast<uint16_t>(c.plain.size()), out.data(), 0, nullptr, nullptr};
        ozwcxd(&pl);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + pl.compressedLength), c.compressed);
        Bytes back(c.plain.size(), 0x55);
        CX_PL ex{back.data(), static_cast<uint16_t>(back.size()), c.compressed.data(),
                 static_cast<uint16_t>(c.compressed.size()), nullptr, nullptr};
        ozwcxd(&ex);
        EXPECT_EQ(ex.plainLength, c.plain.size());
        EXPECT_EQ(back, c.plain);
    }
    // Expansion never writes past the plain area.
    Bytes small(10, 0x55);
    Bytes runs{0x00, 0xFF};
    CX_PL ex{small.data(), 10, runs.data(), 2, nullptr, nullptr};
    ozwcxd(&ex);
    EXPECT_EQ(ex.plainLength, 10);
}

TEST(DumpLine, HexGroupsAndCharacterColumns) {
    char line[61];
    const unsigned char data[] = {0xC1, 0xC2, 0x40, 0x00, 0xF1, 0x20};
    ozwfxc(line, data, sizeof data, 1);
    EXPECT_EQ(std::strlen(line), 60u);
    EXPECT_STREQ(line, "C1C24000  F120                          * AB .1            *");
    const unsigned char ascii[] = {'h', 'i', 0x0A, '!'};
    ozwfxc(line, ascii, sizeof ascii, 0);
    EXPECT_STREQ(line, "68690A21                                * hi !             *");
}

}  // namespace

namespace {

TEST(ElapsedTime, FirstCallStartsThenDifferencesFollow) {
    SYS_TIME last{0, 0}, elapsed{5, 5};
    ozwtim(&elapsed, &last);
    EXPECT_EQ(elapsed.secs, 0);
    EXPECT_EQ(elapsed.usecs, 0);
    SYS_TIME started = last;
    ozwtim(&elapsed, &last);
    EXPECT_GE(elapsed.secs, 0);
    EXPECT_GE(elapsed.usecs, 0);
    EXPECT_LT(elapsed.usecs, 1000000);
    EXPECT_GE(last.secs * 1000000LL + last.usecs, started.secs * 1000000LL + started.usecs);
    ozwtim(nullptr, &last);  // does nothing
}

}  // namespace

namespace {

TEST(HiddenInput, StarsForCharactersAndBackspaceRemovesOne) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char typed[] = "pw\bx9\rrest";
    ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    close(fds[1]);
    int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    char text[256];
    testing::internal::CaptureStdout();
    ozwgbt("Password: ", text);
    std::string shown = testing::internal::GetCapturedStdout();
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_STREQ(text, "px9");
    EXPECT_EQ(shown, "Password: **\b \b**\n");
}

}  // namespace
