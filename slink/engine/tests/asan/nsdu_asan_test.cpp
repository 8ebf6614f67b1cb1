// The transport layer under AddressSanitizer: random NSDUs and every prefix
// of valid ones, each on a fresh open connection, end in what the partner
// gets on the wire for its faults (DR, DC, ER, or a network disconnect) or
// in nothing, never in an end of the engine or a read past the NSDU.
#include <gtest/gtest.h>

#include <random>

#include "harness/tlharness.h"
#include "testsupport/instance.h"

namespace {

using tlbench::Bench;
using tlbench::Bytes;
using tlbench::hex;
using tlbench::hexOf;

Bytes ref(uint16_t r) { return {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Nsdus : public zibol::test::InstanceTest {
protected:
    // Injects nsdu on a fresh connection; fails on anything but the answers
    // to a partner's faults.
    void tryOne(const Bytes& nsdu, bool opened = true) {
        Bench b;
        b.init();
        b.networkUp();
        uint16_t id = 0;
        if (opened) id = b.open(0x0700, 15);
        else id = b.connect(Bytes(16, 'a'), Bytes(16, 'b'));
        b.takeSent();
        const size_t before = b.requests().size();
        b.inject(patch(nsdu, id));
        for (size_t i = before; i < b.requests().size(); ++i) {
            const auto& r = b.requests()[i];
            if (r.code == 4) continue;
            ASSERT_EQ(r.code, 3) << hexOf(nsdu);
            ASSERT_GE(r.data.size(), 2u);
            const uint8_t code = r.data[1] & 0xF0;
            EXPECT_TRUE(code == 0x80 || code == 0xC0 || code == 0x70 || code == 0x60)
                << hexOf(r.data) << " for " << hexOf(nsdu);
        }
        b.takeIndications();
        b.terminate();
    }
    // Bytes "RR RR" of a pattern stand for our connection id.
    static Bytes patch(Bytes nsdu, uint16_t id) {
        for (size_t i = 0; i + 1 < nsdu.size(); ++i)
            if (nsdu[i] == 0xEE && nsdu[i + 1] == 0xEE) {
                nsdu[i] = static_cast<uint8_t>(id);
                nsdu[i + 1] = static_cast<uint8_t>(id >> 8);
            }
        return nsdu;
    }
};

TEST_F(Nsdus, RandomNsdusNeverEndTheEngineNorReadPastTheirEnd) {
    std::mt19937 rng(20261217);
    const uint8_t codes[] = {0x10, 0x20, 0x50, 0x60, 0x70, 0x80, 0xC0, 0xD0, 0xE0, 0xF0, 0x00, 0x30};
    for (int i = 0; i < 10000; ++i) {
        Bytes nsdu(rng() % 300);
        for (auto& b : nsdu) b = static_cast<uint8_t>(rng());
        // Most of them look like TPDUs for our connection, so that the checks
        // behind the NSDU walk are reached too.
        if (nsdu.size() >= 5 && rng() % 4 != 0) {
            nsdu[0] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 3 + rng() % 12);
            nsdu[1] = static_cast<uint8_t>(codes[rng() % sizeof codes] | (rng() % 3 == 0 ? rng() % 16 : 0));
            nsdu[2] = nsdu[3] = 0xEE;
        }
        tryOne(nsdu, rng() % 8 != 0);
        if (HasFatalFailure()) return;
    }
}

TEST_F(Nsdus, EveryPrefixOfValidNsdusIsHandled) {
    const Bytes peer = ref(0x0700);
    const std::vector<std::pair<Bytes, bool>> valid = {
        {cat({hex("04 F0 EE EE 80"), Bytes(20, 'd')}), true},
        {cat({hex("04 6F EE EE 00"), hex("04 F0 EE EE 80 41")}), true},
        {cat({hex("04 5F EE EE 00")}), true},
        {cat({hex("06 80 EE EE"), peer, hex("80 55 66")}), true},
        {cat({hex("05 C0 EE EE"), peer}), true},
        {cat({hex("09 70 EE EE 00 C1 03 04 F0 00")}), true},
        {cat({hex("10 E5 00 00 07 09 30 C0 01 0A C2 02 41 42 C6 01 00"), hex("55 44")}), true},
        {cat({hex("0F DF EE EE"), peer, hex("30 C0 01 07 C2 02 41 42 C6 01 00 11")}), false},
    };
    for (const auto& [nsdu, opened] : valid)
        for (size_t n = 0; n <= nsdu.size(); ++n) {
            tryOne(Bytes(nsdu.begin(), nsdu.begin() + static_cast<long>(n)), opened);
            if (HasFatalFailure()) return;
        }
}

}  // namespace
