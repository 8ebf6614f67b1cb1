// Random TSDUs from the network on open associations, with AddressSanitizer:
// whatever arrives, the association layer ends in an indication or a
// protocol error of that association, never in an abend or a read past the
// TSDU.
#include <gtest/gtest.h>

#include <random>

#include "upper/aibench.h"

using namespace aibench;

namespace {

class AssocRandom : public zibol::test::InstanceTest {};

bool wellFormed(const Bytes& pdu) {
    if (pdu.empty()) return false;
    switch (pdu[0]) {
    case 1: return pdu.size() >= 113;
    case 2: return true;
    case 3: return pdu.size() >= 105;
    case 4: return pdu.size() >= 52;
    case 5: return pdu.size() >= 113;
    case 6: return true;
    default: return false;
    }
}

TEST_F(AssocRandom, TenThousandRandomTsdusEndInAnIndicationOrAProtocolError) {
    Bench bench(inst);
    std::mt19937 rng(20261217);
    const char* const layers[] = {"LTC", "APC", "FIN"};
    int aborted = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::string layer = layers[i % 3];
        const uint16_t id = bench.open(layer, "RANDOM" + layer);
        // Lengths around the fixed parts of the layouts, types mostly known.
        const size_t lengths[] = {0, 1, 2, 20, 50, 52, 104, 105, 112, 113, 114, 300};
        size_t length = lengths[rng() % 12];
        if (rng() % 4 == 0) length = rng() % 400;
        Bytes pdu(length);
        for (uint8_t& b : pdu) b = static_cast<uint8_t>(rng());
        if (!pdu.empty() && rng() % 4 != 0) pdu[0] = static_cast<uint8_t>(rng() % 8);
        bench.data(id, pdu);
        const auto d = bench.takeDeliveries();
        if (!wellFormed(pdu)) {
            ASSERT_EQ(d.size(), 1u) << i;
            EXPECT_EQ(d[0].event, "AIAB-IND") << i;
            EXPECT_TRUE(d[0].error2 & 2) << i;
            EXPECT_EQ(bench.state("RANDOM" + layer), "") << i;
            ++aborted;
        }
        bench.request("AICLOSE-REQ", layer, "RANDOM" + layer);
        bench.serve();
        bench.takeRequests();
        bench.takeDeliveries();
        bench.takeRecords();
        ASSERT_EQ(bench.blockCount(), 0) << i;
    }
    EXPECT_GT(aborted, 1000);
}

}  // namespace
