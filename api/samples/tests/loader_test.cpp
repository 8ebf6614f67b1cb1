// The sample message loader and unloader end to end: SWIFT messages of a
// file routed through API_IN to API_OUT, unloaded again byte for byte, and
// the refusals of broken files, which leave nothing locked or half-added.
#include <string>

#include "samplerun.h"

namespace {

using samplerun::Outcome;
using samplerun::SampleTest;
using samplerun::lengthField;
using samplerun::record;
using samplerun::writeFile;

// Runs the demomsg program as a separate step for each load or unload and judges it by exit
// status, printed text, queue rows and the file written. The two constants are well-formed
// messages that the tests wrap in records, alone or next to damaged ones. Messages are added to
// API_IN but looked for in API_OUT, where routing takes them and where the unload reads. Within a
// test the queues keep their content from one run to the next.
const std::string kMt103 = "{1:F01BANKDEFFAXXX0000000001}{2:I103BANKUSNYXXXXN}{4:\r\n:20:REF1\r\n-}";
const std::string kMt202 = "{1:F01BANKDEFFAXXX0000000002}{2:I202BANKGB2LXXXXN}{4:\r\n:20:REF2\r\n-}";

// The message file shipped with the samples.
std::string shipped() { return apirun::slurp(std::string(std::getenv("QRX_PATH")) + "/samples/api/demomsg.dat"); }

TEST_F(SampleTest, LoadRoutesThroughApiInAndUnloadWritesTheSameRecordsAndEmptiesApiOut) {
    // Has to run before the first load, while API_OUT is empty. The output file is opened for
    // writing before the queue is queried, so an empty file is left behind.
    Outcome empty = sample("demomsg", {"u", path("empty.bin")});
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_NE(empty.out.find("\nUnloading messages \n0 messages unloaded.\n"), std::string::npos) << empty.out;
    EXPECT_EQ(apirun::slurp(path("empty.bin")), "");

    const std::string in = shipped();
    // The length fields of three records alone take 12 bytes, so a file no larger than that could
    // not hold the three messages expected below.
    ASSERT_GT(in.size(), 12u);
    writeFile(path("in.bin"), in);
    // Only the first letter of the mode counts, in either case, so Load works like l and U like u.
    Outcome load = sample("demomsg", {"Load", path("in.bin")});
    EXPECT_EQ(load.status, 0) << load.out;
    EXPECT_NE(load.out.find("\nLoading messages ...\n3 messages loaded.\n"), std::string::npos) << load.out;
    EXPECT_EQ(rows(), std::vector<std::string>(3, "API_OUT inuse=0 netw=2")) << "routed from API_IN";

    Outcome unload = sample("demomsg", {"U", path("out.bin")});
    EXPECT_EQ(unload.status, 0) << unload.out;
    EXPECT_NE(unload.out.find("\nUnloading messages ...\n3 messages unloaded.\n"), std::string::npos) << unload.out;
    EXPECT_EQ(apirun::slurp(path("out.bin")), in) << "the same records, in the same order";
    EXPECT_TRUE(rows().empty());

    // The unloaded file loads again.
    Outcome again = sample("demomsg", {"l", path("out.bin")});
    EXPECT_NE(again.out.find("\n3 messages loaded.\n"), std::string::npos) << again.out;
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SampleTest, BrokenFilesEndTheLoadWithTheirMessageAndLeaveNothingLockedOrHalfAdded) {
    struct Case {
        const char* name;
        std::string file;
        std::string printed;
        // Messages added before the load stopped; they stay in the queue.
        int loaded;
    };
    // The lengths probe the reader's limits. 28005 less the field's own 4 bytes is 28001, one
    // above the maximum of 28000, and 0xFFFFFFFF is refused the same way before any text is read.
    // Lengths 0 to 3 are below the field's own size, while 4 is a valid empty record that fails
    // only the header check. Two stray bytes are no whole length field, so they count as the
    // normal end of the file and print no error.
    const Case cases[] = {
        {"text block first", record("{4:\r\n:20:REF\r\n-}") + record(kMt103),
         "\nMessage 1 header is not SWIFT II format\n", 0},
        {"second record not SWIFT", record(kMt103) + record("HELLO"), "\nMessage 2 header is not SWIFT II format\n", 1},
        {"length 28005", record(kMt103) + lengthField(28005) + std::string(28001, 'X'),
         "\nThe message exceeds the maximum length.\n", 1},
        {"length 0xFFFFFFFF", lengthField(0xFFFFFFFF) + kMt103, "\nThe message exceeds the maximum length.\n", 0},
        {"truncated last record", record(kMt103) + record(kMt202).substr(0, 30), "\nMessage length in error.\n", 1},
        {"length 0", lengthField(0) + kMt103, "\nMessage length in error.\n", 0},
        {"length 1", lengthField(1) + kMt103, "\nMessage length in error.\n", 0},
        {"length 2", lengthField(2) + kMt103, "\nMessage length in error.\n", 0},
        {"length 3", lengthField(3) + kMt103, "\nMessage length in error.\n", 0},
        {"length 4", record(kMt103) + lengthField(4), "\nMessage 2 header is not SWIFT II format\n", 1},
        {"a length cut short", record(kMt103) + std::string("\x10\x00", 2), "", 1},
        {"random bytes", std::string("\x93\x1f\x00\x00\xc4\x7b\x31\x3a\xff\x00", 10) + std::string(8100, '\xa5'),
         "\nMessage 1 header is not SWIFT II format\n", 0},
        {"header rules", record("{1:F01BANKDEFFAXXX00}"), "\nCould not add message to queue, rc = 115\n", 0},
    };
    // Nothing empties the queue between cases, so the expected rows add up over the loop.
    size_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("broken.bin"), c.file);
        Outcome r = sample("demomsg", {"l", path("broken.bin")});
        // A broken file ends the load with status 0; only a failing API call passes its code on,
        // here 115 from the add.
        EXPECT_EQ(r.status, std::string(c.name) == "header rules" ? 115 : 0) << r.out;
        // The count has to follow the error text directly; on a mismatch the last 4000 characters
        // of the API trace are shown.
        EXPECT_NE(r.out.find(c.printed + "\n" + std::to_string(c.loaded) + " messages loaded.\n"), std::string::npos)
            << r.out << apiTrace().substr(apiTrace().size() > 4000 ? apiTrace().size() - 4000 : 0);
        total += static_cast<size_t>(c.loaded);
        EXPECT_EQ(rows(), std::vector<std::string>(total, "API_OUT inuse=0 netw=2")) << "nothing locked or half-added";
    }
}

TEST_F(SampleTest, AnUnloadThatCannotWriteLeavesTheMessageInItsQueueAndFree) {
    writeFile(path("in.bin"), record(kMt103) + record(kMt202));
    ASSERT_EQ(sample("demomsg", {"l", path("in.bin")}).status, 0);
    // Every write to /dev/full fails for lack of space. The writer flushes right after the length
    // field, so the failure shows there and not later from the stream's buffer.
    Outcome full = sample("demomsg", {"u", "/dev/full"});
    // The program returns -4, and an exit status keeps only the low eight bits: 256 - 4 = 252.
    EXPECT_EQ(full.status, 252) << full.out;
    EXPECT_NE(full.out.find("\nWrite error\n"), std::string::npos) << full.out;
    // Both rows remain because a message is deleted only after its record is written, and the
    // failed one is unlocked before the program returns.
    EXPECT_EQ(rows(), std::vector<std::string>(2, "API_OUT inuse=0 netw=2"));
    Outcome unload = sample("demomsg", {"u", path("out.bin")});
    EXPECT_EQ(unload.status, 0) << unload.out;
    EXPECT_EQ(apirun::slurp(path("out.bin")), record(kMt103) + record(kMt202));
}

}  // namespace
