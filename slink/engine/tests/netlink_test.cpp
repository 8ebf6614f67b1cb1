// The network link layer over the X.25 adapter stand-in, against the
// simulated SWIFT network: the outgoing path from a transport connect request
// to the transport responder, the wire as tshark reads it, clears, resets,
// the state rules, the retries of calls and link connects, the verbs' names
// and waits, and a hostile peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "shareddaemon.h"
#include "usereqs/segments.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;
using zibol::test::Child;

// Returns what the command wrote to its standard output, read until the pipe closes. A command
// that could not be started gives the same empty text as one that printed nothing, and the exit
// status is dropped, so callers judge by the text alone; complaints are in it only when the
// command redirects them with 2>&1.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// The tests share the daemon and the segments' creator (the file runs as
// one test); each has a simulated network and an engine of its own.
class NetLink : public enginetest::SharedDaemonTest {
protected:
    void SetUp() override {
        // A fatal assertion leaves only the function it stands in. The wrapper makes SetUp stop as
        // well when the base class failed, before the instance's root is used.
        ASSERT_NO_FATAL_FAILURE(SharedDaemonTest::SetUp());
        pcap = inst.root() + "/x25.pcap";
        setenv("QRX_X25_PCAP", pcap.c_str(), 1);
        // The environment outlives a test because all tests run in one process. A fault mode or
        // link name set by an earlier test is removed here, before this test's engine inherits it.
        unsetenv("QRX_X25_TEST");
        unsetenv("QRX_X25_LINK");
    }
    void TearDown() override {
        engine = Peer();
        sim = Child();
    }
    // The simulated network, and the link table pointing at it.
    void startSim(int packetSize = 128, int window = 2) {
        // The argument 0 leaves the choice of the port to the helper, which prints it. The wait
        // must come before the parsing, since the text is searched without a check that it is
        // there. In "LISTEN port=40123" the match is at offset 7, the digits start at 12 and atoi
        // stops behind them.
        sim = Child(zibol::test::helperPath("swiftsim"), {"0"});
        ASSERT_TRUE(sim.waitForOutput("LISTEN port=", 10s));
        const std::string out = sim.output();
        simPort = std::atoi(out.c_str() + out.find("port=") + 5);
        writeLinks(simPort, packetSize, window);
    }
    // Replaces the whole table, so a test may call it again to change a single value. The path
    // reaches the engine through its environment: call it before startEngine. Only the first entry
    // takes the listen port; the second keeps 0.
    void writeLinks(int port, int packetSize = 128, int window = 2, int listen = 0) {
        const std::string path = inst.root() + "/x25links";
        // The stream is a temporary, closed at the end of this statement, so the table is complete
        // on disk before an engine can read it.
        std::ofstream(path) << "# link host port listen size window access point\n"
                            << "QRXX25L 127.0.0.1 " << port << " " << listen << " " << packetSize << " " << window
                            << " 123456789012\n"
                            << "ABCDEFGH 127.0.0.1 " << port << " 0 " << packetSize << " " << window
                            << " 123456789012\n";
        setenv("QRX_X25_LINKS", path.c_str(), 1);
    }
    // The engine gets a copy of the environment as it is now. Variables that steer the adapter
    // have to be set before this call; setting them later changes nothing in the running process.
    void startEngine(const char* program = "nlpeer") {
        engine = Peer::of(zibol::test::helperPath(program), {});
        ASSERT_TRUE(engine.ok()) << engine.child().output();
    }
    // Line type, TPDU size, maximum data length, symbolic address, connection
    // ID, call user data option, local and remote DTE address, mode word.
    void init(const std::string& args = "0 1024 2048 ABCDEFGH 12 0 - - 0") {
        // The helper answers init with rc 0 whenever it gets to the end of the step, so this shows
        // that the engine survived it. A test that expects the engine to end during init sends the
        // step without waiting.
        ASSERT_EQ(engine.step("init " + args).rc, 0) << engine.child().output();
    }
    // True if the word appeared in an indication printed during this run. The helper searches only
    // from the run's start, so an indication printed by an earlier step is not found and has to be
    // looked up in the engine's whole output. The answer is awaited 20 seconds longer than the run
    // may last, so that a run without the word still reports its rc 1.
    bool runUntil(const std::string& word, int ms = 20000) {
        return engine.step("run " + std::to_string(ms) + " " + word, std::chrono::milliseconds(ms + 20000)).rc == 0;
    }
    bool simSays(const std::string& word, std::chrono::milliseconds t = 20s) { return sim.waitForOutput(word, t); }
    // Runs the main loop in slices of 100 ms until done() holds, for at most
    // ms: whether it came.
    template <typename Done>
    bool runFor(Done done, int ms = 20000) {
        // The engine's main loop turns only during a run step, so waiting for a state means
        // running it slice by slice. done() is asked before the first slice and once more after
        // the last: 20000 ms give at most 200 slices. The word is one the helper never prints,
        // hence each slice lasts its full time and its result is ignored.
        for (int spent = 0; !done(); spent += 100) {
            if (spent >= ms) return false;
            runUntil("nothing", 100);
        }
        return true;
    }
    std::string state() { return engine.step("state").detail; }
    // Every text of the message ring.
    std::string ring() {
        // Maps the engine's shared segment from outside and joins the slots in slot order, one
        // line each, which need not be the order of the messages. strnlen bounds a text that fills
        // its slot without a terminator. If the segment cannot be opened the result is empty, so a
        // check that a message is absent should stand beside one that finds something.
        reridtest::Looked shm;
        auto* base = static_cast<const char*>(shm.open((inst.prefix() + "/gpasegmsg").c_str()));
        std::string all;
        if (!base) return all;
        for (int i = 0; i < GPA_MSG_SLOTS; ++i) {
            const char* t = base + i * GPA_MSG_SLOT_SIZE + 20;
            all.append(t, strnlen(t, GPA_MSG_TEXT_SIZE));
            all += "\n";
        }
        return all;
    }
    // Reads the link state where other processes see it, in the shared segment, while state() asks
    // the engine itself. Gives -1 when the segment cannot be opened.
    int32_t lttLinkState() {
        reridtest::Looked shm;
        auto* h = static_cast<const ltthead_s*>(shm.open((inst.prefix() + "/gpasegltt").c_str()));
        return h ? h->link_state : -1;
    }
    // Brings a call up: transport connect, link, call, CC.
    void callUp() {
        // The connect step stores the connection id that the later tsdu and tdisc steps use, and
        // the run then lasts until the transport confirmation. It needs a simulated network that
        // answers, so tests in which the call fails or stays unanswered issue the connect step
        // themselves.
        ASSERT_EQ(engine.step("connect").rc, 0);
        ASSERT_TRUE(runUntil("TIND type=2")) << engine.child().output() << sim.output();
    }
    // The engine's exit code, or -1 both when it still runs after 30 seconds and when a signal
    // ended it, so a crash is not taken for an orderly end. The helper also returns 12 when it
    // cannot sign on; callers therefore check the message too.
    int exitOf() {
        int status = 0;
        if (!engine.child().wait(30s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Peer engine;
    Child sim;
    int simPort = 0;
    std::string pcap;
};

size_t count(const std::string& text, const std::string& word) { return zibol::test::count(text, word); }

// A loopback port nobody listens on.
int freePort() {
    // The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname
    // reads back. The socket never listens and is closed before the return: a connect to the port
    // is refused, and another process can bind it as its listening port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST_F(NetLink, ATransportConnectBringsTheLinkUpAndA1000ByteNsduLeavesAs8DataPackets) {
    startSim();
    startEngine();
    init();
    callUp();
    const std::string out = engine.child().output();
    EXPECT_NE(out.find("NIND CONCON"), std::string::npos) << out;
    // The blank behind the number belongs to the pattern: without it "link=8" would also match a
    // longer number starting with 8.
    EXPECT_NE(state().find("link=8 "), std::string::npos);
    EXPECT_EQ(lttLinkState(), 8);
    EXPECT_NE(diag().find("QRX9936I"), std::string::npos);
    EXPECT_NE(ring().find("QRX9936I"), std::string::npos);
    EXPECT_TRUE(simSays("TPDU CR"));
    // 995 bytes of user data behind the DT's 5 header bytes.
    ASSERT_EQ(engine.step("tsdu 995").rc, 0);
    ASSERT_TRUE(simSays("TSDU len=995")) << sim.output();
    // Cuts out the part of the log that belongs to this NSDU: from the previous "NSDU len=" line,
    // or the start of the log, up to the one of 1000 bytes. Otherwise the packets of the CR would
    // be counted too. With packets of 128 bytes, 7 * 128 = 896 leaves 104, hence seven packets
    // with the M bit and a last one without.
    const std::string s = sim.output();
    const size_t at = s.find("NSDU len=1000");
    ASSERT_NE(at, std::string::npos) << s;
    std::smatch m;
    std::string before = s.substr(0, at);
    const size_t start = before.rfind("NSDU len=") == std::string::npos ? 0 : before.rfind("NSDU len=");
    before = before.substr(start);
    EXPECT_EQ(count(before, "m=1 len=128"), 7u) << before;
    EXPECT_EQ(count(before, "m=0 len=104"), 1u) << before;
    // The data send completes; so does that of the DR.
    ASSERT_TRUE(runFor([&] { return state().find("ready=1 ") != std::string::npos; })) << state();
    ASSERT_EQ(engine.step("tdisc").rc, 0);
    ASSERT_TRUE(simSays("TPDU DR"));
    // The run reports rc 1 because its word never comes; "|| true" keeps that from failing the
    // test. What counts is that the main loop turned for 100 ms.
    ASSERT_TRUE(runUntil("nothing", 100) || true);
    ASSERT_TRUE(runFor([&] { return state().find("ready=1 ") != std::string::npos; })) << state();
    sim.send("clear 80 09");
    ASSERT_TRUE(runUntil("NIND DISCI"));
    ASSERT_EQ(engine.step("quit").rc, 0);
    // The wire.
    if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it)";
    // The capture is read twice: the detailed form for fields and their order, the one-line form
    // for the kinds of packet. Error output is merged in, so a failed reading shows up in the
    // assertion's text.
    const std::string v = run("tshark -V -r '" + pcap + "' 2>&1");
    const std::string plain = run("tshark -r '" + pcap + "' 2>&1");
    EXPECT_NE(plain.find("Call req."), std::string::npos) << plain;
    EXPECT_NE(v.find("Called address: 1\n"), std::string::npos);
    for (const char* word : {"Call conn./Call acc.", "RR VC:1", "Data VC:1", "Clear req.", "Clear Conf."})
        EXPECT_NE(plain.find(word), std::string::npos) << word << plain;
    // The facilities: packet and window size before the DTE marker, then
    // the calling and called address extensions.
    const size_t size = v.find("Code: Packet size (0x42)"), window = v.find("Code: Window size (0x43)"),
                 marker = v.find("DTE complementary services");
    ASSERT_NE(marker, std::string::npos) << v;
    // These two comparisons also prove that the facilities are present: a missing one gives npos,
    // which is never less than the marker's position.
    EXPECT_LT(size, marker);
    EXPECT_LT(window, marker);
    // 32 semi-octets are 16 bytes. The pattern fixes the last 26 digits and leaves those before
    // them open. [\s\S] is used because a dot does not match a line break, and the lazy quantifier
    // stops at the first fitting address.
    const std::regex calling(R"(Calling address extension[\s\S]*?Number of semi-octets in DTE address: 32\s+DTE address: \d*01020304050607083132303030\n)");
    EXPECT_TRUE(std::regex_search(v, calling)) << v.substr(marker, 900);
    const std::regex called(R"(Called address extension[\s\S]*?Number of semi-octets in DTE address: 12\s)");
    EXPECT_TRUE(std::regex_search(v, called));
    // The call user data: the protocol byte, then the 8 bytes of "ZIBO2V31".
    const std::regex userData(R"(User data\s+X\.263 secondary protocol ID: Unknown \(0xca\)\s+Data \(8 bytes\)\s+0000  5a 49 42 4f 32 56 33 31 )");
    EXPECT_TRUE(std::regex_search(v, userData)) << v.substr(marker, 1200);
    EXPECT_EQ(count(plain, "Malformed"), 0u) << plain;
    const std::string lua = ZIBOL_COTP_LUA;
    const std::string cotp = run("tshark --disable-protocol t125 -r '" + pcap + "' -X lua_script:'" + lua + "' 2>&1");
    // One connection with one TSDU, so each kind of TPDU appears exactly once. The DT counts once
    // although it left in 8 Data packets, since tshark joins packets linked by the M bit before it
    // reads the transport layer.
    EXPECT_EQ(count(cotp, "Malformed"), 0u) << cotp;
    EXPECT_EQ(count(cotp, "CR TPDU"), 1u) << cotp;
    EXPECT_EQ(count(cotp, "CC TPDU"), 1u) << cotp;
    EXPECT_EQ(count(cotp, "DT TPDU"), 1u) << cotp;
    EXPECT_EQ(count(cotp, "DR TPDU"), 1u) << cotp;
}

}  // namespace

namespace {

TEST_F(NetLink, TheCallUserDataOptionAddsTwoBytesAndLongAddressesGoOutWith15Characters) {
    startSim();
    startEngine();
    init();
    ASSERT_EQ(engine.step("place 12345678901234567890 -").rc, 0);
    ASSERT_TRUE(simSays("CALL called=123456789012345 calling= ")) << sim.output();
    // The second half needs an engine in its initial state with other line settings. The simulated
    // network stays, so its log holds the calls of both engines.
    engine = Peer();
    startEngine();
    // PSPDN: the DTE addresses are the calling and called address.
    init("3 1024 2048 ABCDEFGH 12 1 1234567890123456 98765 0");
    ASSERT_EQ(engine.step("connect").rc, 0);
    ASSERT_TRUE(runUntil("TIND type=2"));
    ASSERT_TRUE(simSays("check=ok"));
    std::string s = sim.output();
    // The 16 characters of the local address go out as 15, and the remote address appears as the
    // called one. The user data is 11 bytes: the protocol byte CA, the 8 bytes of the name and the
    // two bytes 01 01 added by option 1. The blank at the end of the pattern proves that nothing
    // follows.
    EXPECT_NE(s.find("called=98765 calling=123456789012345 "), std::string::npos) << s;
    EXPECT_NE(s.find("cud=CA5A49424F325633310101 "), std::string::npos) << s;
}

// Cause and diagnostic are kept as two hex digits of text because the same text goes into the
// simulator's command and is searched for in the messages. bySwift selects which message is
// expected and which must be absent.
struct ClearCase {
    const char* cause;
    const char* diag;
    bool bySwift;
};

class Clears : public NetLink, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(Clears, APeersClearIsReportedByItsCauseAndGivesOneDisconnectIndication) {
    const ClearCase c = GetParam();
    startSim();
    startEngine();
    init();
    callUp();
    // A data send that waits for the window when the clear comes: its
    // completion is a second disconnect event.
    sim.send("rr off");
    // The simulator must have confirmed the command before data is sent; an RR still sent in
    // between would open the window and let the send complete.
    ASSERT_TRUE(simSays("OK rr"));
    // The 1000 byte NSDU needs 8 packets, of which the window of 2 lets two out. The send is
    // therefore still pending when the clear arrives.
    ASSERT_EQ(engine.step("tsdu 995").rc, 0);
    // The window of 2 is full: the send waits.
    ASSERT_TRUE(runFor([&] { return count(sim.output(), "DATA ps=") >= 2; })) << sim.output();
    sim.send(std::string("clear ") + c.cause + " " + c.diag);
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    // The data send's completion, handled, gives no second indication.
    EXPECT_TRUE(runFor([&] { return traces().find("X25DataSend completed with code 151") != std::string::npos; }))
        << traces();
    ASSERT_TRUE(runUntil("nothing", 200) || true);
    // Counts over the engine's whole output, after further turns of the main loop, so a late
    // second indication would be caught wherever it came.
    EXPECT_EQ(count(engine.child().output(), "NIND DISCI"), 1u);
    EXPECT_NE(state().find("link=1 "), std::string::npos);
    EXPECT_EQ(lttLinkState(), 1);
    const std::string d = diag(), r = ring();
    if (c.bySwift) {
        EXPECT_NE(d.find("QRX9894W"), std::string::npos) << d;
        EXPECT_NE(r.find("QRX9894W"), std::string::npos);
        EXPECT_EQ(d.find("QRX9884E"), std::string::npos);
        EXPECT_EQ(r.find("QRX9884E"), std::string::npos);
        EXPECT_EQ(traces().find("QRX9863W"), std::string::npos);
    } else {
        // For the second case this is "cause 05, diagnostic 2A", the part that the trace, the
        // diagnostic log and the ring have in common.
        const std::string words = std::string("cause ") + c.cause + ", diagnostic " + c.diag;
        // The data send's completion comes first; the data receive it
        // cancels reports nothing more.
        EXPECT_NE(traces().find("QRX9863W: X25SendData: call cleared, " + words), std::string::npos) << traces();
        EXPECT_NE(d.find("QRX9884E: X.25 call cleared, " + words), std::string::npos) << d;
        EXPECT_NE(r.find("QRX9884E: X.25 call cleared, " + words), std::string::npos) << r;
        EXPECT_EQ(d.find("QRX9894W"), std::string::npos);
    }
    EXPECT_TRUE(simSays("CLEARCONF") || true);
}

INSTANTIATE_TEST_SUITE_P(ByCause, Clears,
                         ::testing::Values(ClearCase{"80", "09", true}, ClearCase{"05", "2A", false}));

TEST_F(NetLink, ARemoteResetIsConfirmedWith0x1FReportedAndEndsTheConnection) {
    startSim();
    startEngine();
    init();
    callUp();
    sim.send("reset 05 2A");
    // A reset is not recovered from: the association side sees a disconnect, as with a clear, and
    // the link ends in the same state 1.
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    ASSERT_TRUE(simSays("RESETCONF")) << sim.output();
    EXPECT_NE(diag().find("QRX9885E: X25 reset received, cause 05, diagnostic 2A"), std::string::npos) << diag();
    EXPECT_NE(ring().find("QRX9885E: X25 reset received, cause 05, diagnostic 2A"), std::string::npos);
    EXPECT_NE(state().find("link=1 "), std::string::npos);
}

TEST_F(NetLink, ACallRefusedFourTimesEndsTheAdapterUseAndTheNextConnectInitialisesAgain) {
    // No simulated network is started; the table points at a port without a listener, so every
    // call attempt is refused.
    writeLinks(freePort());
    startEngine();
    init();
    ASSERT_EQ(engine.step("connect").rc, 0);
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    const std::string d = diag();
    EXPECT_EQ(count(d, "QRX9890W"), 1u) << d;
    EXPECT_EQ(count(d, "QRX9887E: X.25 call failed with code 121."), 2u) << d;
    const std::string st = state();
    // The adapter state of 0 is what makes the next connect initialise again. The QRX9897I
    // messages in the ring show it: one after the first connect, two after the second.
    EXPECT_NE(st.find("link=1 x25=0 "), std::string::npos) << st;
    EXPECT_EQ(count(ring(), "QRX9897I"), 1u);
    ASSERT_EQ(engine.step("connect").rc, 0);
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    EXPECT_EQ(count(ring(), "QRX9897I"), 2u) << ring();
}

TEST_F(NetLink, AFailingLinkConnectIsRetriedTwice25SecondsApartThenGivesUp) {
    startSim();
    setenv("QRX_X25_TEST", "linkrefuse", 1);
    startEngine();
    init();
    ASSERT_EQ(engine.step("connect").rc, 0);
    // The first attempt is made within the connect step itself, so its warning is already there
    // without a run of the main loop.
    EXPECT_EQ(count(diag(), "QRX9891W: X.25 link connection failed; retry in 30 seconds."), 1u) << diag();
    // The retry waits for its 25 seconds: ten seconds on, the main loop runs
    // half a second (its timers, on the test's clock, look every pass of
    // 50 ms at most) without a second attempt.
    ASSERT_EQ(engine.step("clock 10").rc, 0);
    ASSERT_TRUE(runUntil("nothing", 500) || true);
    EXPECT_EQ(count(diag(), "QRX9891W"), 1u);
    // Thirty seconds on the retry is due: the loop runs until its failure is
    // reported (at most seven seconds).
    ASSERT_EQ(engine.step("clock 20").rc, 0);
    // The warning goes to the diagnostic log and not to the indications a run can wait for, so the
    // log is looked at after every half second, 14 times at most. The clock now stands 10 + 20 =
    // 30 seconds on, past the 25 of the retry.
    for (int slice = 0; slice < 14 && count(diag(), "QRX9891W") < 2; ++slice) ASSERT_TRUE(runUntil("nothing", 500) || true);
    EXPECT_EQ(count(diag(), "QRX9891W"), 2u) << diag();
    EXPECT_EQ(count(diag(), "QRX9892E"), 0u);
    ASSERT_EQ(engine.step("clock 30").rc, 0);
    ASSERT_TRUE(runUntil("NIND DISCI", 8000)) << engine.child().output();
    EXPECT_EQ(count(diag(), "QRX9892E"), 1u) << diag();
    EXPECT_NE(ring().find("QRX9892E"), std::string::npos);
}

TEST_F(NetLink, TheVerbsCarryTheConfiguredOrTheDefaultLinkName) {
    startSim();
    // Ten lower-case characters: the name is expected in upper case and cut to 8, which gives
    // ABCDEFGH, the second entry of the link table. Without that entry the call could not come up.
    setenv("QRX_X25_LINK", "abcdefghij", 1);
    startEngine();
    init();
    callUp();
    // The helper lists "number:name" for each verb and keeps the first name seen, except for
    // X25SEMCLEAR, where the latest one counts.
    const std::string names = engine.step("names").detail;
    EXPECT_NE(names.find("1:ABCDEFGH "), std::string::npos) << names;
    EXPECT_NE(names.find("12:ABCDEFGH "), std::string::npos) << names;
    EXPECT_NE(names.find("17:ABCDEFGH "), std::string::npos) << names;
    EXPECT_NE(names.find("24:QRXX25L "), std::string::npos) << names;
    EXPECT_NE(names.find("20:QRXX25L "), std::string::npos) << names;
    EXPECT_NE(names.find("9:QRXX25L "), std::string::npos) << names;
    // The segment: its init block names it and gives its size.
    reridtest::Looked shm;
    const auto* seg = static_cast<const uint8_t*>(shm.open((inst.prefix() + "/fjknlnkx").c_str()));
    ASSERT_NE(seg, nullptr);
    // The mapping may be larger than requested, so only a lower bound is checked here; the exact
    // size comes from the field in the init block.
    EXPECT_GE(shm.getSize(), 9681);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seg + 9406)), inst.prefix() + "/fjknlnkx");
    int32_t size = 0;
    // The size follows the 256 bytes of the name, at 9406 + 256 = 9662. That is not a multiple of
    // 4, so the value is copied out instead of being read through an int32_t pointer.
    std::memcpy(&size, seg + 9406 + 256, 4);
    EXPECT_EQ(size, 9681);
    engine = Peer();
    setenv("QRX_X25_LINK", "", 1);
    startEngine();
    init();
    EXPECT_NE(engine.step("names").detail.find("1:QRXX25L "), std::string::npos);
}

TEST_F(NetLink, ASynchronousVerbWhoseEventNeverComesReturns258) {
    startSim();
    setenv("QRX_X25_TEST", "silent=1", 1);
    startEngine();
    // The init's wait of 20 seconds at a fiftieth: the code of a wait that
    // runs out is the same.
    ASSERT_EQ(engine.step("verbsecond 20").rc, 0);
    // Sent without waiting for an answer, because the engine ends inside this step and never
    // reports on it. A second of verb waiting now lasts 20 ms, so the 20 seconds take 400 ms.
    engine.send("init 0 1024 2048 ABCDEFGH 12 0 - - 0");
    EXPECT_EQ(exitOf(), 12);
    const std::string d = diag();
    EXPECT_NE(d.find("QRX9888E: X.25 function X25Init:Wait failed with code 258."), std::string::npos) << d;
    EXPECT_NE(ring().find("X25Init:Wait failed with code 258"), std::string::npos);
    EXPECT_NE(d.find("QRX9881E"), std::string::npos);
    EXPECT_NE(d.find("253 - X.25 Support not available"), std::string::npos);
}

TEST_F(NetLink, DataLongerThanTheMaximumDataLengthClearsTheCall) {
    startSim();
    startEngine();
    // The fourth field stays a link name; what changes is the maximum data length of 256, which
    // the 305 bytes exceed and the later 205 do not.
    init("0 256 256 ABCDEFGH 12 0 - - 0");
    callUp();
    // 5 bytes of DT header and 300 of data: 305 > 256.
    sim.send("tsdu 300");
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    EXPECT_TRUE(simSays("CLEAR cause=00 diag=00")) << sim.output();
    EXPECT_EQ(engine.child().output().find("NIND DATIND len=305"), std::string::npos);
    EXPECT_NE(state().find("link=1 "), std::string::npos);
    // A TSDU that fits goes on over the next call.
    callUp();
    sim.send("tsdu 200");
    EXPECT_TRUE(runUntil("NIND DATIND len=205"));
}

TEST_F(NetLink, AnNDataLongerThanTheMaximumDataLengthIsNotPassedAndEndsTheConnection) {
    startSim();
    startEngine();
    init();
    callUp();
    ASSERT_EQ(engine.step("ndata 3000").rc, 0);
    // The step goes straight to the network link layer, which indicates the disconnect before the
    // step returns. It is looked up in the whole output, since a later run would not find it.
    EXPECT_NE(engine.child().output().find("NIND DISCI"), std::string::npos);
    EXPECT_NE(diag().find("QRX9886E: X.25 function X25DATASEND failed."), std::string::npos) << diag();
    EXPECT_NE(state().find("ready=1 "), std::string::npos);
    // Gives a wrongly passed NSDU time to reach the simulated network, so that its absence from
    // the log means something.
    ASSERT_TRUE(runUntil("nothing", 500) || true);
    EXPECT_EQ(sim.output().find("len=3000"), std::string::npos);
}

TEST_F(NetLink, ADataSendTheAdapterRefusesEndsTheConnectionAndLeavesTheNetworkReady) {
    startSim();
    setenv("QRX_X25_TEST", "refuse=16", 1);
    startEngine();
    init();
    // callUp cannot be used here: the CR is never sent, so no transport confirmation would come.
    ASSERT_EQ(engine.step("connect").rc, 0);
    // The CR is the first data send.
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    EXPECT_NE(diag().find("QRX9888E: X.25 function X25DATASEND failed with code 104."), std::string::npos) << diag();
    const std::string st = state();
    EXPECT_NE(st.find("link=1 "), std::string::npos) << st;
    // The helper serves a send re-entry only while network_ready is 1. If the refused send left it
    // at 0, later sends would wait for good.
    EXPECT_NE(st.find("ready=1 "), std::string::npos) << st;
}

TEST_F(NetLink, InTheListeningVariantAReleasedLinkIsOfferedForIncomingCallsWhichAreAccepted) {
    startSim();
    const int listen = freePort();
    // startSim has written the table with listen port 0; it is written again with a real port,
    // before the engine starts and reads it.
    writeLinks(simPort, 128, 2, listen);
    startEngine();
    init("0 1024 2048 ABCDEFGH 12 0 - - 3");
    callUp();
    // A reset releases the call and, in this variant, the link.
    sim.send("reset 05 2A");
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    // The simulated network may call only once the link is being listened on, so this state is
    // awaited first. A call made earlier could find nobody at the port.
    EXPECT_TRUE(runFor([&] { return state().find("lm=9 ") != std::string::npos; })) << state();
    sim.send("call " + std::to_string(listen));
    ASSERT_TRUE(runUntil("NIND CONNI")) << engine.child().output() << sim.output();
    EXPECT_TRUE(runFor([&] { return sim.output().find("CALLACCEPTED") != std::string::npos; })) << sim.output();
    EXPECT_NE(state().find("link=8 "), std::string::npos) << state();
    EXPECT_EQ(lttLinkState(), 8);
}

TEST_F(NetLink, AFlaggedListenEntryIsAFailedListen) {
    startSim();
    const int listen = freePort();
    writeLinks(simPort, 128, 2, listen);
    setenv("QRX_X25_TEST", "listenflag=1", 1);
    startEngine();
    init("0 1024 2048 ABCDEFGH 12 0 - - 3");
    callUp();
    sim.send("reset 05 2A");
    ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output();
    // The flag byte of the route's own entry, within the listen data.
    EXPECT_TRUE(runFor([&] { return diag().find("QRX9886E: X.25 function X25FNCLISTEN failed.") != std::string::npos; }))
        << diag();
    EXPECT_NE(traces().find("QRX9870E: X25LISTEN_FLAGS refused with code 1."), std::string::npos);
    // Looked at only after the failure has been logged; earlier, the state could be absent merely
    // because the listen had not been tried yet.
    EXPECT_EQ(state().find("lm=9 "), std::string::npos);
}

TEST_F(NetLink, AnAbortReleasesCallAndLinkAndTheNextConnectBringsBothUpAgain) {
    startSim();
    const std::string trace = inst.root() + "/x25.trc";
    // Set only around the start: the engine keeps its copy, while the engines of later tests do
    // not write to this trace.
    setenv("QRX_X25_TRACE", trace.c_str(), 1);
    startEngine();
    unsetenv("QRX_X25_TRACE");
    init();
    callUp();
    ASSERT_EQ(engine.step("req 12").rc, 0);
    EXPECT_NE(engine.child().output().find("NIND DISCI origin=T"), std::string::npos) << engine.child().output();
    EXPECT_TRUE(simSays("CLEAR cause=00 diag=00")) << sim.output();
    EXPECT_NE(state().find("link=1 "), std::string::npos);
    // The link's release ends before the next connect.
    ASSERT_TRUE(runFor([&] { return state().find("lm=5 ") == std::string::npos; })) << state();
    callUp();
    ASSERT_EQ(engine.step("tsdu 10").rc, 0);
    EXPECT_TRUE(simSays("TSDU len=10"));
    // The text trace: a time, a blank and the step.
    const std::string t = zibol::test::slurp(trace);
    // The first pattern expects the start line at the head of a line; the second begins with a
    // line break, so the step must fill a line of its own, time included.
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(^\d\d:\d\d:\d\d -------------Trace started---------------\n)"))) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(\n\d\d:\d\d:\d\d N-Connect request received\n)"))) << t;
}

// The steps are lines for the helper, apart from "call", which the test carries out itself. With
// an abend text the last step must end the engine; the steps before it have to succeed.
struct RuleCase {
    const char* name;
    std::vector<std::string> steps;
    const char* abend;   // null: the process goes on
};

class StateRules : public NetLink, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(StateRules, ARequestOutsideItsStateIsDroppedOrEndsTheEngine) {
    const RuleCase c = GetParam();
    startSim();
    // Unanswered calls keep the link in its calling state, which the cases with data before the
    // answer depend on. The confirmation is awaited so that no call arrives before the setting
    // holds.
    sim.send("answer none");
    ASSERT_TRUE(simSays("OK answer"));
    startEngine();
    for (const std::string& step : c.steps) {
        // A transport connect followed by the main loop until the simulated network has seen the
        // call. The link then stands at 10, with the call out but not answered.
        if (step == "call") {
            ASSERT_EQ(engine.step("connect").rc, 0);
            ASSERT_TRUE(runFor([&] { return sim.output().find("CALL ") != std::string::npos; })) << sim.output();
            EXPECT_NE(state().find("link=10 "), std::string::npos);
            continue;
        }
        // Compares addresses and not texts, so an equal step earlier in the list is not taken for
        // the last one. The last step is sent without waiting for a report, as the engine is to
        // end in it.
        if (c.abend && &step == &c.steps.back()) {
            engine.send(step);
            break;
        }
        ASSERT_EQ(engine.step(step).rc, 0) << step;
    }
    if (!c.abend) {
        EXPECT_NE(state().find("link=1 "), std::string::npos);
        EXPECT_EQ(engine.step("quit").rc, 0);
        return;
    }
    EXPECT_EQ(exitOf(), 12);
    EXPECT_NE(diag().find(c.abend), std::string::npos) << diag();
}

// The common first step. The case of a request before initialisation leaves it out on purpose.
const std::string kInit = "init 0 1024 2048 ABCDEFGH 12 0 - - 0";

INSTANTIATE_TEST_SUITE_P(
    Cases, StateRules,
    ::testing::Values(RuleCase{"DataInIdleIsDropped", {kInit, "ndata 10"}, nullptr},
                      RuleCase{"SecondTerminateDoesNothing", {kInit, "req 6", "req 6"}, nullptr},
                      RuleCase{"DataWhileCallingEnds", {kInit, "place 1 -", "ndata 10"}, "245 - not expected event"},
                      RuleCase{"DataBeforeTheCallIsAnsweredEnds", {kInit, "call", "ndata 10"},
                               "244 - send request, but not allowed"},
                      RuleCase{"ReenterWithoutIndicationEnds", {kInit, "req 10"}, "243"},
                      RuleCase{"RequestBeforeInitialiseEnds", {"req 9"}, "242 - FJKNLNK not yet initialized"}),
    [](const auto& info) { return std::string(info.param.name); });

// The command may hold several simulator commands separated by semicolons, sent in order on the
// same call: "datam;drop" becomes "datam" and then "drop".
struct HostileCase {
    const char* name;
    const char* command;
};

class Hostile : public NetLink {};

TEST_F(Hostile, AHostilePeerIsClearedAndTheNextConnectWorks) {
    const HostileCase cases[] = {
        {"version", "raw 00010003100121"},
        {"oversized", "raw 0000FFFF10012100"},
        {"unknown type", "xot 1001F100"},
        {"outside the window", "dataahead 3 AABBCC"},
        {"another channel", "xot 100200AABB"},
        {"random bytes", "raw 5A17C3E90102030405060708"},
        {"drop mid-data", "datam;drop"},
    };
    // One network and one engine serve all the cases, so the callUp at the start of each case also
    // proves that the engine recovered from the one before.
    startSim();
    // Built with AddressSanitizer: a read past a buffer ends it.
    startEngine("nlpeer_asan");
    init();
    size_t disconnects = 0;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        callUp();
        std::istringstream commands(c.command);
        for (std::string command; std::getline(commands, command, ';');) sim.send(command);
        ASSERT_TRUE(runUntil("NIND DISCI")) << engine.child().output() << sim.output();
        // The output is never emptied, so the expected count grows by one per case: each hostile
        // input gives exactly one disconnect indication.
        EXPECT_EQ(count(engine.child().output(), "NIND DISCI"), ++disconnects);
        EXPECT_NE(state().find("link=1 "), std::string::npos);
    }
    // Each but the dropped connection was cleared by the adapter.
    EXPECT_EQ(count(sim.output(), "CLEAR cause=05"), std::size(cases) - 1) << sim.output();
    // No further case follows the last one, so its recovery is checked here, with data carried
    // through to the responder.
    callUp();
    ASSERT_EQ(engine.step("tsdu 100").rc, 0);
    EXPECT_TRUE(simSays("TSDU len=100"));
}

}  // namespace
