// The conversion exit as a sender and a receiver channel call it: text between
// code pages 850 and 500, record lengths between the two byte orders, the
// descriptor's encoding and character set, the chain check and the suppression
// codes, and the trace that is written only where a setting asks for it.
#include <iconv.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "channelagent.h"

namespace {

using qvexit::ChannelAgent;
using qvexit::records;

// The exit library is loaded anew for each test, because GoogleTest builds a fixture object per
// test. The agents live in the test bodies and are gone before the fixture closes the library, so
// no agent outlasts the code it points to.
class ConversionExit : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests may call the exit
    // without checking the pointer. Both settings are environment variables of the whole process:
    // a value that one test sets would still hold in the next, so they are removed before each.
    void SetUp() override {
        ASSERT_NE(exit, nullptr) << "no QVAExit in " << qvexit::libraryPath("qvcnvxit") << ": " << dlerror();
        unsetenv("QVCNVXIT_TRACE_DIR");
        unsetenv("QVCNVXIT_CCSID");
    }
    qvexit::ExitLibrary library{"qvcnvxit"};
    // Has to stay below library, since members are initialised in the order of their declaration.
    // Inside the tests this name hides the C library's exit function.
    QVCHANNELEXIT* exit = library.entry("QVAExit");
};

// Turns the lengths of a chain from records() around and leaves the bodies alone. It relies on
// lengths of at least 4, as records() makes them; a length of 0 would keep the loop on one spot.
std::string bigEndian(const std::string& chain) {
    std::string out = chain;
    size_t at = 0;
    while (at + 4 <= out.size()) {
        int32_t n;
        // The length is read before its bytes are swapped, because it gives the step to the next
        // record: 8 and 12 lead from 0 to 8 to 20, the end. After the swap the 8 would read as
        // 0x08000000.
        std::memcpy(&n, out.data() + at, 4);
        std::swap(out[at], out[at + 3]);
        std::swap(out[at + 1], out[at + 2]);
        at += n;
    }
    return out;
}

TEST_F(ConversionExit, AStringSentToTheMainframeLeavesInCodePage500) {
    ChannelAgent a(exit, QVCHT_SENDER, "HMZ500");
    // The descriptor must be complete before message() copies it into the header; what is changed
    // in md later does not reach the buffer.
    std::memcpy(a.md.Format, QVFMT_STRING, 8);
    a.md.Encoding = 0x222;
    a.md.CodedCharSetId = 850;
    a.message("ABC\x84");
    a.call(QVXR_MSG);
    EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
    // X'84' (a-umlaut in 850) is the full inverse's X'43', not passed unchanged.
    EXPECT_EQ(a.data(), "\xC1\xC2\xC3\x43");
    EXPECT_EQ(a.resultMd().CodedCharSetId, 500);
    // 0x222 & ~0xCEE leaves 0x200, and with 0x311 the descriptor must say 0x311.
    EXPECT_EQ(a.resultMd().Encoding, (0x222 & ~0xCEE) | 0x311);
}

// Shows that the two conversions are separate: for UXQ850 the lengths alone are turned and the
// text stays, for HMZ500 the text changes its code page as well.
TEST_F(ConversionExit, StructuredMessagesToUxqAndHmzGetBigEndianLengths) {
    const std::string chain = records({"ABCD", "EFGHIJKL"});
    {
        ChannelAgent a(exit, QVCHT_SENDER, "UXQ850");
        a.md.Encoding = 0x222;
        a.message(chain);
        a.call(QVXR_MSG);
        EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
        EXPECT_EQ(a.data(), bigEndian(chain));
        // No bit of 0x222 survives the mask, so the result is 0x111, against 0x311 for HMZ500
        // below.
        EXPECT_EQ(a.resultMd().Encoding, (0x222 & ~0xEEE) | 0x111);
    }
    {
        ChannelAgent a(exit, QVCHT_SENDER, "HMZ500");
        a.md.Encoding = 0x222;
        a.message(chain);
        a.call(QVXR_MSG);
        EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
        // Both code pages have one byte per character, so the bodies keep their 4 and 8 bytes and
        // the lengths stay 8 and 12; only their byte order differs.
        EXPECT_EQ(a.data(), bigEndian(records({"\xC1\xC2\xC3\xC4", "\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3"})));
        EXPECT_EQ(a.resultMd().CodedCharSetId, 500);
        EXPECT_EQ(a.resultMd().Encoding, (0x222 & ~0xCEE) | 0x311);
    }
    // Nothing to do towards the two other systems.
    for (const char* data : {"NT_850", "OKV500"}) {
        // OKV500 names code page 500 too, yet the text must come out unconverted: the system in
        // front decides, not the code page alone.
        ChannelAgent a(exit, QVCHT_SENDER, data);
        a.message(chain);
        a.call(QVXR_MSG);
        EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK) << data;
        EXPECT_EQ(a.data(), chain) << data;
    }
}

TEST_F(ConversionExit, AMalformedChainStopsDatagramsAndRequestsOnly) {
    const std::string good = records({"ABCD", "EFGHIJKL"});  // 8 and 12: 20 bytes
    // The added record claims 8 bytes but ends after its 4-byte length, so the chain needs 28
    // bytes where 24 are there. The explicit count of 4 keeps the zero bytes, at which a plain
    // literal would end.
    const std::string overrun = good + std::string("\x08\0\0\0", 4);
    // The same broken chain is refused for datagrams and requests and let through for replies and
    // reports. The last two rows hold a length of 0, which never advances, and 2 bytes, too few
    // for a length.
    struct Case {
        std::string data;
        QVLONG type;
        QVLONG response;
        QVLONG feedback;
    } cases[] = {
        {good, QVMT_DATAGRAM, QVXCC_OK, 0},
        {overrun, QVMT_DATAGRAM, QVXCC_SUPPRESS_FUNCTION, 65545},
        {overrun, QVMT_REQUEST, QVXCC_SUPPRESS_FUNCTION, 65545},
        {overrun, QVMT_REPLY, QVXCC_OK, 0},
        {overrun, QVMT_REPORT, QVXCC_OK, 0},
        {std::string("\0\0\0\0", 4), QVMT_DATAGRAM, QVXCC_SUPPRESS_FUNCTION, 65545},
        {"AB", QVMT_DATAGRAM, QVXCC_SUPPRESS_FUNCTION, 65545},
    };
    for (const Case& c : cases) {
        ChannelAgent a(exit, QVCHT_SENDER, "UXQ850");
        a.md.MsgType = c.type;
        a.message(c.data);
        a.call(QVXR_MSG);
        EXPECT_EQ(a.cxp.ExitResponse, c.response) << c.data.size() << " type " << c.type;
        EXPECT_EQ(a.cxp.Feedback, c.feedback) << c.data.size() << " type " << c.type;
    }
    // A user format is checked on its way to UXQ too, and received chains alike.
    ChannelAgent u(exit, QVCHT_SENDER, "UXQ850");
    std::memcpy(u.md.Format, "MYFMT   ", 8);
    u.message(overrun);
    u.call(QVXR_MSG);
    EXPECT_EQ(u.cxp.Feedback, 65545);
    ChannelAgent r(exit, QVCHT_RECEIVER, "UXQ850");
    r.message(overrun);
    r.call(QVXR_MSG);
    EXPECT_EQ(r.cxp.ExitResponse, QVXCC_SUPPRESS_FUNCTION);
    // The receiving side has its own code for a broken chain, 65549 against 65545 on the sending
    // side.
    EXPECT_EQ(r.cxp.Feedback, 65549);
}

TEST_F(ConversionExit, ChannelsAndCallsItCannotServeAreSuppressedWithTheirCodes) {
    // Each row departs in one value from HMZ500, 2, 3, 12, 1, QVXR_MSG and QVFMT_STRING, a call
    // the exit converts, so the feedback can be put down to that value. A new row should keep to
    // this.
    struct Case {
        const char* userData;
        QVLONG cxpVersion, cdVersion, exitId, channelType, reason;
        const char* format;
        QVLONG response, feedback;
    } cases[] = {
        {"XYZ850", 2, 3, 12, 1, QVXR_MSG, QVFMT_STRING, -1, 65551},
        {"HMZ437", 2, 3, 12, 1, QVXR_MSG, QVFMT_STRING, -1, 65552},
        {"HMZ500", 1, 3, 12, 1, QVXR_MSG, QVFMT_STRING, -1, 65540},
        {"HMZ500", 2, 2, 12, 1, QVXR_MSG, QVFMT_STRING, -1, 65541},
        {"HMZ500", 2, 3, 13, 1, QVXR_MSG, QVFMT_STRING, -1, 65542},
        {"HMZ500", 2, 3, 12, 5, QVXR_MSG, QVFMT_STRING, -1, 65543},
        {"HMZ500", 2, 3, 12, 1, QVXR_MSG, "MYFMT   ", -1, 65546},
        {"HMZ500", 2, 3, 12, 1, QVXR_INIT, QVFMT_STRING, 0, 0},
        {"HMZ500", 2, 3, 12, 1, QVXR_TERM, QVFMT_STRING, 0, 0},
        {"HMZ500", 2, 3, 12, QVCHT_SERVER, QVXR_MSG, QVFMT_STRING, 0, 0},
        {"HMZ500", 2, 3, 12, QVCHT_REQUESTER, QVXR_MSG, QVFMT_STRING, 0, 0},
    };
    for (const Case& c : cases) {
        ChannelAgent a(exit, c.channelType, c.userData, c.exitId);
        a.cxp.Version = c.cxpVersion;
        a.cd.Version = c.cdVersion;
        std::memcpy(a.md.Format, c.format, 8);
        a.message("ABC");
        a.call(c.reason);
        EXPECT_EQ(a.cxp.ExitResponse, c.response) << c.userData << " feedback " << c.feedback;
        EXPECT_EQ(a.cxp.Feedback, c.feedback) << c.userData;
        // A conversion to code page 500 would have turned ABC into C1 C2 C3, so unchanged data
        // proves that these calls did no work.
        if (c.response == 0) {
            EXPECT_EQ(a.data(), "ABC") << "the data was left alone";
        }
    }
    // Without parameters or definition the exit returns without a word.
    ChannelAgent a(exit, QVCHT_SENDER, "HMZ500");
    a.message("ABC");
    // A value that call() would overwrite with QVXCC_OK, which is why the exit is called directly
    // below. If the 77 is still there, the exit did not touch the parameters when the definition
    // was null.
    a.cxp.ExitResponse = 77;
    exit(nullptr, &a.cd, &a.dataLength, &a.agentBufferLength, a.buffer.data(), nullptr, nullptr);
    exit(&a.cxp, nullptr, &a.dataLength, &a.agentBufferLength, a.buffer.data(), nullptr, nullptr);
    EXPECT_EQ(a.cxp.ExitResponse, 77);
}

TEST_F(ConversionExit, AReceiverTurnsBigEndianLengthsAndEbcdicIntoTheLocalForm) {
    const std::string clear = records({"ABCD", "EFGHIJKL"});
    ChannelAgent a(exit, QVCHT_RECEIVER, "HMZ500");
    a.md.Encoding = 0x111;
    a.md.CodedCharSetId = 500;
    a.message(bigEndian(records({"\xC1\xC2\xC3\xC4", "\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3"})));
    a.call(QVXR_MSG);
    EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(a.data(), clear);
    // 0x111 & ~0xDDD is 0, so the expected encoding is 0x222, the value the sender tests start
    // from.
    EXPECT_EQ(a.resultMd().Encoding, (0x111 & ~0xDDD) | 0x222);
    // 850 is the local character set as long as QVCNVXIT_CCSID is not set.
    EXPECT_EQ(a.resultMd().CodedCharSetId, 850);

    // A string, with the local character set from the setting.
    setenv("QVCNVXIT_CCSID", "437", 1);
    ChannelAgent s(exit, QVCHT_RECEIVER, "HMZ500");
    std::memcpy(s.md.Format, QVFMT_STRING, 8);
    s.md.CodedCharSetId = 500;
    s.message("\xC1\xC2\xC3\x43");
    s.call(QVXR_MSG);
    EXPECT_EQ(s.data(), "ABC\x84");
    EXPECT_EQ(s.resultMd().CodedCharSetId, 437);

    // Text in another character set is left as it is.
    ChannelAgent o(exit, QVCHT_RECEIVER, "HMZ500");
    std::memcpy(o.md.Format, QVFMT_STRING, 8);
    o.md.CodedCharSetId = 1208;
    o.message("\xC1\xC2");
    o.call(QVXR_MSG);
    EXPECT_EQ(o.data(), "\xC1\xC2");
    EXPECT_EQ(o.resultMd().CodedCharSetId, 1208);
}

// Every byte value through a string sent to the mainframe and received back.
std::string allBytes() {
    std::string s(256, '\0');
    // Position and value are the same, so after a conversion the byte at index e is what e was
    // turned into.
    for (int i = 0; i < 256; ++i) s[i] = static_cast<char>(i);
    return s;
}

TEST_F(ConversionExit, TheTablesAreIconvsForGraphicsAndInverseOfEachOther) {
    ChannelAgent r(exit, QVCHT_RECEIVER, "HMZ500");
    std::memcpy(r.md.Format, QVFMT_STRING, 8);
    r.md.CodedCharSetId = 500;
    r.message(allBytes());
    r.call(QVXR_MSG);
    const std::string to850 = r.data();
    // Fatal, since the loop below indexes the result up to 0xFE.
    ASSERT_EQ(to850.size(), 256u);

    // iconv_open takes the target first: this converts from 500 to 850, as the receiver does.
    iconv_t cd = iconv_open("IBM850", "IBM500");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int e = 0x40; e < 0xFF; ++e) {  // the graphic characters of code page 500
        // iconv moves the pointers and counts down the lengths, so each character needs its own
        // fresh set.
        char in = static_cast<char>(e), out = 0;
        char* ip = &in;
        char* op = &out;
        size_t il = 1, ol = 1;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << std::hex << e;
        EXPECT_EQ(static_cast<unsigned char>(to850[e]), static_cast<unsigned char>(out)) << "EBCDIC " << std::hex << e;
    }
    iconv_close(cd);

    ChannelAgent s(exit, QVCHT_SENDER, "HMZ500");
    std::memcpy(s.md.Format, QVFMT_STRING, 8);
    s.message(to850);
    s.call(QVXR_MSG);
    // Covers the values the comparison with iconv leaves out, below 0x40 and 0xFF. If two bytes of
    // 500 shared one byte of 850, one of them could not come back.
    EXPECT_EQ(s.data(), allBytes()) << "850 to 500 is the inverse of 500 to 850";
}

class TracedConversion : public ConversionExit {
protected:
    void SetUp() override {
        // The base part comes first: it removes the trace setting, so each test here starts
        // without a trace until it asks for one.
        ConversionExit::SetUp();
        // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
        char pattern[] = "/tmp/qvcnvxit.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // NT_850 needs no conversion, which the trace must report, and 1000 bytes are far more than
    // the dump may show.
    void sendOne() {
        ChannelAgent a(exit, QVCHT_SENDER, "NT_850");
        std::memcpy(a.md.Format, QVFMT_STRING, 8);
        a.message(std::string(1000, 'Z'));
        a.call(QVXR_MSG);
        EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
    }
    std::string dir;
};

TEST_F(TracedConversion, TheTraceIsWrittenOnlyWhereTheSettingAsksWithAShortDump) {
    const std::string here = std::filesystem::current_path();
    // A trace written to the current directory would now land in the empty test directory and be
    // noticed. The library is already loaded, so a relative library path does no harm.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    sendOne();
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no setting, no trace";

    setenv("QVCNVXIT_TRACE_DIR", dir.c_str(), 1);
    sendOne();
    const std::string trace = dir + "/QVCNVXIT.TRC";
    struct stat st;
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    // The dump holds message data, so only the owner may read the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    EXPECT_NE(t.find("QVCNVXIT.DLL trace, version 1.02 u, 27-Aug-99."), std::string::npos) << t;
    EXPECT_NE(t.find("Remote system = NT_. Nothing to do."), std::string::npos) << t;
    EXPECT_NE(t.find("Part Good End."), std::string::npos) << t;
    EXPECT_NE(t.find("End of the trace."), std::string::npos) << t;
    size_t dumped = 0;
    // Z is X'5A', dumped as 5a-. The search goes on 3 characters behind each hit, so each dumped
    // byte counts once.
    for (size_t at = t.find("5a-"); at != std::string::npos; at = t.find("5a-", at + 3)) ++dumped;
    EXPECT_EQ(dumped, 64u) << "only the first 64 data bytes are dumped";
}

TEST_F(TracedConversion, ALinkInPlaceOfTheTraceIsNotFollowed) {
    const std::string target = dir + "/elsewhere";
    std::ofstream(target) << "keep\n";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/QVCNVXIT.TRC").c_str()), 0);
    setenv("QVCNVXIT_TRACE_DIR", dir.c_str(), 1);
    sendOne();
    std::ifstream in(target);
    std::string line;
    // The first read finds a target that was emptied or overwritten, the second one below finds
    // lines added to it. sendOne() also expects QVXCC_OK, so the link must not hold up the
    // message.
    std::getline(in, line);
    EXPECT_EQ(line, "keep");
    EXPECT_FALSE(std::getline(in, line)) << "the link's target was written";
}

TEST_F(ConversionExit, TheExitsLinkNoLibraryOfTheSystem) {
    for (const char* name : {"qvcnvxit", "qvsecxit"}) {
        // Error output is joined in, so that a failed readelf explains itself in the message.
        const std::string command = "readelf -d " + qvexit::libraryPath(name) + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char chunk[512];
        while (size_t n = fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
        EXPECT_EQ(pclose(p), 0) << out;
        // Without this, output that lists no libraries at all would pass the search below.
        EXPECT_NE(out.find("NEEDED"), std::string::npos) << out;
        for (const char* ours : {"libbasetool", "libhlnkcomn", "libosfacet", "libqvm", "libqvic32", "libkobj"})
            EXPECT_EQ(out.find(ours), std::string::npos) << name << " needs " << ours;
    }
}

}  // namespace
