// The parts of hlinkopr without display: list lines, spin steps, detail texts
// and the trace directory check.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "hlinkopr.h"
#include "testsupport/instance.h"

namespace {

// Checks display-independent helpers of hlinkopr: one list line from an ASP entry, the steps of
// two spin fields, short detail texts, and which trace directories are accepted. The first three
// cases fill an entry or pass plain numbers and compare exact results. The last one builds real
// directories and links inside a temporary instance, so the path check meets an actual file
// system.
TEST(HlinkoprRecords, ListLineFollowsTheColumnsOfTheHeadings) {
    ACT_ASP_ENTRY a{};
    std::strcpy(a.localAsp, "ASPA1");
    std::strcpy(a.partnerNode, "NODEB");
    a.lastConfirmed = 12;
    a.sendStatus = 3;
    std::strcpy(a.sendDiag, "TO2F05");
    a.sendActive = 1;
    a.disabled = 1;
    a.lastDelivered = 7;
    a.recvStatus = 0;
    EXPECT_EQ(hloListLine(a), "ASPA1       NODEB     nohold      12   3  TO2F05   S   disabled      7   0            ");
    a.inHold = 1;
    a.sendActive = 0;
    a.disabled = 0;
    a.recvActive = 1;
    // Names fill their whole width: cut at 8.
    std::memcpy(a.localAsp, "ASPLONGNAME", 9);
    EXPECT_EQ(hloListLine(a), "ASPLONGN    NODEB     hold        12   3  TO2F05       enabled       7   0           R");
}

TEST(HlinkoprRecords, SpinStepsWrapAsTheDialogsShowThem) {
    // The trace level moves through 0 to 3 as a ring: up from 3 gives 0, and down from 0 gives 3.
    EXPECT_EQ(hloTraceStep(3, true), 0);
    EXPECT_EQ(hloTraceStep(0, true), 1);
    EXPECT_EQ(hloTraceStep(0, false), 3);
    EXPECT_EQ(hloTraceStep(3, false), 2);
    struct Step {
        int from;
        bool up;
        int to;
    };
    // Steps are one up to 60 and ten above it, so 60 goes up to 70 but down to 59. The ends join:
    // 990 up gives 0, 0 down gives 990.
    for (const Step& s : {Step{59, true, 60}, Step{60, true, 70}, Step{60, false, 59}, Step{70, false, 60},
                          Step{990, true, 0}, Step{0, false, 990}, Step{0, true, 1}})
        EXPECT_EQ(hloRefreshStep(s.from, s.up), s.to) << s.from << (s.up ? " up" : " down");
}

TEST(HlinkoprRecords, DetailTexts) {
    ACT_ASP_ENTRY a{};
    struct Format {
        unsigned char format, encoding;
        const char* text;
    };
    for (const Format& f : {Format{'Q', 'A', "Queue Buffer"}, Format{'Q', 'E', "undef"}, Format{'N', 'A', "Net/ASCII"},
                            Format{'N', 'E', "Net/EBCDIC"}}) {
        a.transferFormat = f.format;
        a.textEncoding = f.encoding;
        EXPECT_STREQ(hloTransferFormat(a), f.text);
    }
    // A zero time gives empty text for either flag value.
    EXPECT_EQ(hloActivityText(0, true), "");
    EXPECT_EQ(hloActivityText(0, false), "");
    EXPECT_EQ(hloActivityText(86400 * 365, true).size(), 10u);
}

TEST(HlinkoprRecords, TraceDirectoryOnlyARealDirectoryUnderTheLogs) {
    zibol::test::Instance inst;
    namespace fs = std::filesystem;
    const std::string logs = inst.root() + "/logs";
    fs::create_directories(logs + "/traces/own");
    fs::create_directories(inst.root() + "/elsewhere");
    fs::create_symlink(inst.root() + "/elsewhere", logs + "/traces/link");
    // This link's target lies under the logs, yet the path is refused below because it is a link
    // itself.
    fs::create_symlink(logs + "/traces/own", logs + "/traces/linktoown");
    EXPECT_TRUE(hloTraceDirAllowed(logs + "/traces/own/", logs));
    EXPECT_TRUE(hloTraceDirAllowed(logs + "/traces/own", logs));
    EXPECT_TRUE(hloTraceDirAllowed(logs, logs));
    // The path with ".." names a real directory, but climbs from own to the instance root and so
    // leaves the logs.
    for (const std::string& bad : {inst.root() + "/elsewhere", logs + "/traces/link", logs + "/traces/linktoown/",
                                   logs + "/traces/none", logs + "/traces/own/../../../elsewhere",
                                   std::string("traces/own"), std::string("")})
        EXPECT_FALSE(hloTraceDirAllowed(bad, logs)) << bad;
}

}  // namespace
