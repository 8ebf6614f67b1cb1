// The alias of the segment: its limits, its effect on the next load, and the
// detach that forgets the segment.
#include <string>

#include "bttestutil.h"
#include "osfacet/kernelobj.h"

namespace {

class Alias : public bttest::BTTest {};

TEST_F(Alias, RefusedAliasKeepsTheOldOne) {
    EXPECT_EQ(BTSetTableAiasName(nullptr), 8);
    EXPECT_EQ(BTSetTableAiasName(""), 8);
    EXPECT_EQ(BTSetTableAiasName("SECONDTAB"), 0);
    EXPECT_EQ(BTSetTableAiasName(std::string(51, 'A').c_str()), 8);
    loadSample();

    QRXOSNamedSharedMemory second, live;
    EXPECT_NE(second.open("SECONDTAB"), nullptr);
    EXPECT_EQ(live.open(BT_DEFAULT_ALIAS), nullptr);
    second.close();

    // The detach's debug text is a level-4 record.
    RCODES levels;
    ASSERT_EQ(BTSetLoglevels(4, 1, 1, &levels), 0);
    EXPECT_EQ(BTDetachShrSeg(), 0);
    EXPECT_NE(baseTrace().find("Debug: QRXDGetName() returned SECONDTAB"), std::string::npos);
    // Detached and held by nobody: the segment is gone.
    EXPECT_EQ(second.open("SECONDTAB"), nullptr);
    EXPECT_EQ(BTDetachShrSeg(), 0);

    // Fifty characters are taken, but the daemon resolves aliases of at most 25:
    // the load then ends with the daemon API's refusal.
    std::string fifty(50, 'B');
    EXPECT_EQ(BTSetTableAiasName(fifty.c_str()), 0);
    writeSet(smiset::sampleSet());
    RCODES rc;
    EXPECT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 12);
    EXPECT_EQ(rc.code, 921);
    EXPECT_EQ(rc.detail1, 1011);
    EXPECT_EQ(BTSetTableAiasName(std::string(25, 'B').c_str()), 0);
    loadSample();
    QRXOSNamedSharedMemory longer;
    EXPECT_NE(longer.open(std::string(25, 'B').c_str()), nullptr);
    longer.close();
}

TEST_F(Alias, ReaderAttachesAgainAfterDetach) {
    ASSERT_EQ(BTSetTableAiasName(BT_DEFAULT_ALIAS), 0);
    loadSample();
    bttest::stampSegment();
    // A second holder keeps the segment while this process detaches and reattaches.
    QRXOSNamedSharedMemory holder;
    ASSERT_NE(holder.open(BT_DEFAULT_ALIAS), nullptr);
    EXPECT_EQ(BTDetachShrSeg(), 0);
    RCODES rc;
    uint16_t n = 0;
    EXPECT_EQ(BTTableSize(TID_NAMES, &n, &rc), 0) << bttest::rcText(rc);
    EXPECT_EQ(n, smiset::sampleSet().names.size());
    holder.close();
}

}  // namespace
