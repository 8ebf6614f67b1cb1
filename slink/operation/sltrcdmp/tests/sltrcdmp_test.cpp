// The trace dump: the dialogue, the order of the entries after a wrap, the
// area lines, an empty file, and files that are not what the writer makes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../use/request/tests/tracehelp.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "tracedump.h"

namespace {

using namespace std::chrono_literals;

class TraceDump : public zibol::test::InstanceTest {
protected:
    void TearDown() override {
        if (gpTRA->handle > 0) close(gpTRA->handle);
        gpTRA->handle = 0;
    }
    std::string base() const { return inst.root() + "/SLENGINE"; }
    // Runs the program, answers its question with name; its output and exit code.
    std::string run(const std::string& name, int* code = nullptr) {
        zibol::test::Child dump(std::string(std::getenv("QRX_PATH")) + "/bin/sltrcdmp", {});
        dump.send(name);
        int status = 0;
        EXPECT_TRUE(dump.wait(20s, &status));
        if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return dump.output();
    }
    // The dump of a file of the given bytes, through the dump function.
    std::string dumpOf(const std::string& bytes, int* code) {
        const std::string path = inst.root() + "/X.DAT";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const int fd = open(path.c_str(), O_RDONLY);
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        FILE* err = std::tmpfile();
        *code = trcdump(fd, out, err);
        std::fclose(out);
        std::fclose(err);
        close(fd);
        std::string s(text, size);
        std::free(text);
        return s;
    }
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(s.substr(at, nl - at));
        return out;
    }
};

using zibol::test::count;

std::string words(std::initializer_list<int32_t> w) {
    std::string s;
    for (int32_t v : w) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}

TEST_F(TraceDump, AfterTheWrapTheOldestEntryComesFirst) {
    tracetest::openTrace(base() + ".DAT", 1000);
    for (int i = 0; i < 5; ++i) tracetest::entryOf(200, static_cast<char>('a' + i));
    int code = -1;
    const std::string out = run(base(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.rfind("Enter trace data set name without file extension\n", 0), 0u) << out;
    ASSERT_EQ(count(out, "Trace at "), 3u) << out;
    // Entries 3, 4 and 5 hold 'c', 'd' and 'e'.
    const size_t c = out.find("cccccccccccccccc"), d = out.find("dddddddddddddddd"), e = out.find("eeeeeeeeeeeeeeee");
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(c, d);
    EXPECT_LT(d, e);
    EXPECT_EQ(out.find("aaaaaaaaaaaaaaaa"), std::string::npos);
}

TEST_F(TraceDump, AFreshFileIsEmptyAndANameWithExtensionGetsDatAllTheSame) {
    tracetest::openTrace(base() + ".DAT", 1000);
    int code = -1;
    EXPECT_NE(run(base(), &code).find("Trace dataset is empty\n"), std::string::npos);
    EXPECT_EQ(code, 0);
    zibol::test::Child dump(std::string(std::getenv("QRX_PATH")) + "/bin/sltrcdmp", {});
    dump.send(base() + ".DAT");
    int status = 0;
    ASSERT_TRUE(dump.wait(20s, &status));
    EXPECT_NE(WEXITSTATUS(status), 0);  // looked for SLENGINE.DAT.DAT
}

TEST_F(TraceDump, AreaLinesShowOffsetHexNumberAndCharacters) {
    struct Case {
        std::string data;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQ",
         {"   0  41424344 45464748 494A4B4C 4D4E4F50   0  ABCDEFGHIJKLMNOP",
          "  10  51" + std::string(39, ' ') + "Q" + std::string(15, ' ')}},
        {std::string("\x81\xC1\xF0\xC0\xD0 -_{}\x01", 11),
         {"      81C1F0C0 D0202D5F 7B7D01" + std::string(13, ' ') + " 0  aA0{}.-_{}." + std::string(5, ' ')}},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        trcdumpArea(out, 0, reinterpret_cast<const unsigned char*>(c.data.data()), static_cast<long>(c.data.size()));
        std::fclose(out);
        EXPECT_EQ(lines(std::string(text, size)), c.expected);
        std::free(text);
    }
}

TEST_F(TraceDump, SeventyThousandEntriesStillDumpOldestToNewest) {
    tracetest::openTrace(base() + ".DAT", 65536);
    for (int i = 1; i <= 70000; ++i) {
        char area[16];
        std::snprintf(area, sizeof area, "n%07d", i);
        fjkxtrac('1', area, 8);
    }
    int code = -1;
    const std::string out = run(base(), &code);
    EXPECT_EQ(code, 0);
    const size_t first = out.find("Trace at ");
    const size_t last = out.rfind("Trace at ");
    ASSERT_NE(first, last);
    // 65536 / 24 bytes hold 2730 entries: 67271 to 70000 (the last full walk
    // may leave one more or less, so the ends are checked by their order).
    const size_t newest = out.find("n0070000");
    ASSERT_NE(newest, std::string::npos) << out.substr(0, 2000);
    EXPECT_GT(newest, last);
    const size_t firstN = out.find(" n00", first);
    ASSERT_NE(firstN, std::string::npos);
    const int oldest = std::atoi(out.substr(firstN + 2, 7).c_str());
    EXPECT_GT(oldest, 67000);
    EXPECT_EQ(static_cast<size_t>(70000 - oldest + 1), count(out, "Trace at "));
}

TEST_F(TraceDump, BrokenFilesEndAbnormallyWithoutLooping) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"zero length head", words({0, 1, 0}), "Corrupt trace block"},
        {"area past its entry", words({20, 1, 0, 100, 0}) + words({980, -1, 0}), "Corrupt trace block"},
        {"negative area", words({20, 1, 0, -4, 0}) + words({980, -1, 0}), "Corrupt trace block"},
        {"chain past the end", words({500, 1, 0}), nullptr},
        {"skip head of length 0", words({16, 1, 0, 0, 0, -2, 0}), "Corrupt trace block"},
    };
    for (const Case& c : cases) {
        int code = -1;
        const std::string out = dumpOf(c.bytes, &code);
        EXPECT_EQ(code, TRCDUMP_ABEND) << c.what;
        if (c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << c.what << ": " << out;
        }
    }
    // Entries whose numbers go round in a circle are each printed once.
    std::string circle;
    const int32_t seq[4] = {1, 0x20000000, 0x40000000, 0x60000000};
    for (int32_t s : seq) circle += words({20, s, 0, 4}) + "abcd";
    circle += words({12, -1, 0});
    int code = -1;
    const std::string out = dumpOf(circle, &code);
    EXPECT_EQ(code, 0);
    EXPECT_LE(count(out, "Trace at "), 4u);
}

}  // namespace
