// The transport layer's traffic as a capture: X.25 Data packets inside XOT,
// which tshark with the project's Lua mapping decodes as COTP, every TPDU
// well formed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/tlharness.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "usereqs/timers.h"

namespace {

using tlbench::Bench;
using tlbench::Bytes;
using tlbench::hex;

// The low octet goes first, so 0x0700 is sent as 00 07. The connection id from the bench takes the
// same form when it is the destination reference of an injected TPDU.
Bytes ref(uint16_t r) { return {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The test moves this clock by hand, so a minute passes without waiting.
time_t now = 1700000000;
time_t clockNow() { return now; }

// A command that cannot be started also gives an empty string, and the exit status is dropped, so
// callers can judge by the output alone.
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

using zibol::test::count;

class Capture : public zibol::test::InstanceTest {};

TEST_F(Capture, TsharkDecodesEveryTpduAsCotpWithNothingMalformed) {
    if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed (scripts/test.sh installs it)";
    const std::string pcap = inst.root() + "/transport.pcap";
    now = 1700000000;
    fjkSetClock(clockNow);
    {
        // The inner block matters: leaving it destroys the bench, which closes the capture file
        // before tshark reads it.
        Bench bench;
        bench.capture(pcap);
        bench.init();
        bench.networkUp();
        const uint16_t id = bench.connect(Bytes(16, '1'), Bytes(12, '2'));
        const Bytes peer = ref(0x0700);
        // C0 01 08 agrees on TPDUs of 256 octets. With five octets of DT header that leaves 251
        // for data, so the 600 octets below go out as 251 + 251 + 98.
        bench.inject(cat({hex("09 DF"), ref(id), peer, hex("30 C0 01 08")}));
        // Segmented data both ways.
        EXPECT_EQ(bench.data(id, Bytes(600, 'o')), 0);
        // The number 02 acknowledges DTs 0 and 1 and leaves DT 2 open, which the later RJ with 02
        // makes the layer send again.
        bench.inject(cat({hex("04 6F"), ref(id), hex("02")}));
        bench.inject(cat({hex("04 F0"), ref(id), hex("00"), Bytes(251, 'o')}));
        bench.inject(cat({hex("04 F0"), ref(id), hex("81"), Bytes(40, 'o')}));
        now += 61;
        bench.tick();  // our AK
        // The peer asks for the last DT again, with ISO's RJ.
        bench.inject(cat({hex("04 5F"), ref(id), hex("02")}));
        bench.disconnect(id);
        bench.inject(cat({hex("05 C0"), ref(id), peer}));
        bench.terminate();
    }
    fjkSetClock(nullptr);
    const std::string lua = ZIBOL_COTP_LUA;
    const std::string out = run("tshark --disable-protocol t125 -r '" + pcap + "' -X lua_script:'" + lua + "' 2>&1");
    EXPECT_EQ(count(out, "Malformed"), 0u) << out;
    EXPECT_EQ(count(out, "CR TPDU"), 1u) << out;
    EXPECT_EQ(count(out, "CC TPDU"), 1u) << out;
    // Three DTs carry our 600 octets, two come from the peer, and one is the repeat after the RJ.
    EXPECT_EQ(count(out, "DT TPDU"), 3u + 2u + 1u) << out;
    EXPECT_EQ(count(out, "AK TPDU"), 2u) << out;
    EXPECT_EQ(count(out, "RJ TPDU"), 1u) << out;
    EXPECT_EQ(count(out, "DR TPDU"), 1u) << out;
    EXPECT_EQ(count(out, "DC TPDU"), 1u) << out;
    EXPECT_NE(out.find("Call req."), std::string::npos) << out;
}

}  // namespace
