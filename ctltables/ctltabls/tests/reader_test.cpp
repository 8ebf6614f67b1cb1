// Other processes of the instance reading the segment that this process loaded: the
// refusal of a segment without load stamp, and the level words shared in place.
#include <chrono>
#include <string>

#include "bttestutil.h"
#include "testsupport/child.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

class Reader : public bttest::BTTest {
protected:
    // Starts the helper process. It flushes one answer line per command, so a test sends a command
    // and waits for its answer before it relies on the effect.
    Child reader() { return Child(helperPath("bt_reader"), {helperPath("bt_reader")}); }
};

TEST_F(Reader, SegmentWithoutLoadStampIsRefusedOnceAndThenUsed) {
    loadSample();
    Child child = reader();
    child.send("access");
    // Waits for whatever answer comes and not for the expected one, so a wrong code shows up in
    // the next check and not as a time-out.
    ASSERT_TRUE(child.waitForOutput("access rc=", 10s)) << child.output();
    EXPECT_NE(child.output().find("access rc=12 code=12"), std::string::npos) << child.output();
    EXPECT_NE(baseTrace().find("SHM not valid"), std::string::npos) << baseTrace();
    EXPECT_NE(baseTrace().find("fkt=BTGetTablePtr(), rc=12"), std::string::npos) << baseTrace();
    // The reader stays attached and later calls use the segment without the test.
    child.send("access");
    // The first answer had rc=12 and cannot match this text, so only the answer to the second
    // command ends the wait.
    EXPECT_TRUE(child.waitForOutput("access rc=0 code=0", 10s)) << child.output();
    child.send("quit");
    EXPECT_TRUE(child.wait(10s));
}

// Nothing is loaded in this test. The reader gets the same 12 and 12 as for a segment without a
// stamp, so the codes alone do not tell the two apart.
TEST_F(Reader, NoSegmentAtAllIsSevere) {
    Child child = reader();
    child.send("access");
    ASSERT_TRUE(child.waitForOutput("access rc=", 10s)) << child.output();
    EXPECT_NE(child.output().find("access rc=12 code=12"), std::string::npos) << child.output();
    child.send("quit");
    EXPECT_TRUE(child.wait(10s));
}

TEST_F(Reader, LevelWordsWrittenInOneProcessAreSeenByAnotherAtOnce) {
    loadSample();
    // Without the stamp the reader's first call would be refused, as in the first test, and levels
    // could not answer 0.
    bttest::stampSegment();
    BTU16 *level = nullptr, *routing = nullptr, *queue = nullptr, *period = nullptr;
    RCODES rc;
    // The four pointers lead into the segment itself. The plain assignments below are therefore
    // writes that the reader sees without another call.
    ASSERT_EQ(BTGetLogLevelPointers(&level, &routing, &queue, &period, &rc), 0);

    Child child = reader();
    child.send("levels");
    ASSERT_TRUE(child.waitForOutput("levels rc=0 code=0", 10s)) << child.output();
    child.send("get");
    // These are the sample's own values, read before either side has written, so the later answers
    // can only come from the writes.
    ASSERT_TRUE(child.waitForOutput("get 2 0 0 30", 10s)) << child.output();

    *level = 4;
    *routing = 1;
    *queue = 2;
    *period = 9;
    child.send("get");
    ASSERT_TRUE(child.waitForOutput("get 4 1 2 9", 10s)) << child.output();

    child.send("set 1 0 1 14");
    ASSERT_TRUE(child.waitForOutput("set ok", 10s)) << child.output();
    // The cast gives the macro a copy of the word, where it would otherwise bind a reference to
    // the field in the segment.
    EXPECT_EQ(uint16_t(*level), 1);
    EXPECT_EQ(uint16_t(*routing), 0);
    EXPECT_EQ(uint16_t(*queue), 1);
    EXPECT_EQ(uint16_t(*period), 14);
    child.send("quit");
    EXPECT_TRUE(child.wait(10s));
}

// The segment is loaded and stamped, but not under the alias the reader picks. The 12 shows that
// the reader does not fall back to the other segment.
TEST_F(Reader, ReaderWithAnotherAliasFindsOnlyThatSegment) {
    loadSample();
    bttest::stampSegment();
    Child child = reader();
    child.send("alias BASETABLE_SECOND");
    ASSERT_TRUE(child.waitForOutput("alias rc=0", 10s));
    child.send("access");
    ASSERT_TRUE(child.waitForOutput("access rc=", 10s));
    EXPECT_NE(child.output().find("access rc=12"), std::string::npos) << child.output();
    child.send("quit");
    EXPECT_TRUE(child.wait(10s));
}

TEST_F(Reader, TheSecondAreaIsEachProcesssOwn) {
    // Loaded and stamped here under the customization alias, the area is not the
    // one another process finds under the same alias.
    ASSERT_EQ(BTSetTableAiasName("BASETABLE_SECOND"), 0);
    loadSample();
    bttest::stampSegment();
    RCODES rc;
    BTSysData sys;
    // This process can read the area, so the reader's 12 below cannot come from a failed load or
    // an absent stamp.
    ASSERT_EQ(BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc), 0) << bttest::rcText(rc);
    Child child = reader();
    child.send("alias BASETABLE_SECOND");
    ASSERT_TRUE(child.waitForOutput("alias rc=0", 10s));
    child.send("access");
    ASSERT_TRUE(child.waitForOutput("access rc=", 10s));
    EXPECT_NE(child.output().find("access rc=12"), std::string::npos) << child.output();
    child.send("quit");
    EXPECT_TRUE(child.wait(10s));
    BTDetachShrSeg();
}

}  // namespace
