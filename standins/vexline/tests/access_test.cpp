// Access to messages: selection by message id, browse and get under cursor,
// get-wait woken by a commit, truncation, and the identity the manager records.
#include <pwd.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "qvtest.h"
#include "testsupport/instance.h"
#include "testsupport/vexline.h"

using namespace qvtest;
using zibol::test::QueueManager;
using zibol::test::nowMs;

// Runs every test against one manager that lives as long as the suite, while each test gets its
// own connection and a drained Q1. The tests put messages through the qvtest helpers, take them
// back with different get options, and check the completion code, the body and often the depth
// left behind. Q1 is the only queue drained, so a test that left messages on Q2 would pass them on
// to the next one. Handles opened in a test are not closed one by one; TearDown just ends the
// connection.
class VexlineAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qm = new QueueManager("QMA1", {"define local Q1", "define local Q2"}); }
    static void TearDownTestSuite() { delete qm; }
    void SetUp() override {
        h = connect("QMA1");
        // A fatal failure here makes gtest skip the test body but still run TearDown.
        ASSERT_NE(h, QVHC_UNUSABLE);
        // Each test starts from an empty queue.
        const QVHOBJ in = open(h, queue(), QVOO_INPUT_SHARED);
        // Each get removes a message outside any unit of work, so nothing is left to commit. The
        // loop ends at the first code other than OK, normally because the queue is empty.
        while (get(h, in, QVGMO_NO_SYNCPOINT).cc == QVCC_OK) {
        }
    }
    void TearDown() override { disconnect(h); }
    static const char* queue() { return "Q1"; }
    static QueueManager* qm;
    QVHCONN h = QVHC_UNUSABLE;
};
QueueManager* VexlineAccess::qm = nullptr;

TEST_F(VexlineAccess, GetByMessageIdTakesOnlyThatMessage) {
    const QVHOBJ o = open(h, queue(), QVOO_OUTPUT | QVOO_INPUT_SHARED);
    // One descriptor per message, because put copies the descriptor back and the generated MsgId
    // is needed later.
    std::vector<QVMD> mds(3);
    for (int i = 0; i < 3; ++i) {
        mds[i].Persistence = QVPER_PERSISTENT;
        ASSERT_EQ(put(h, o, "m" + std::to_string(i), QVPMO_NO_SYNCPOINT, &mds[i]).cc, QVCC_OK);
    }
    // If two puts shared an id, the selection below would prove nothing.
    EXPECT_NE(std::memcmp(mds[0].MsgId, mds[1].MsgId, 24), 0);
    // Only MsgId is filled in, so the other fields keep their defaults and the id alone selects.
    QVMD sel;
    std::memcpy(sel.MsgId, mds[1].MsgId, 24);
    std::string body;
    EXPECT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, &body, &sel).cc, QVCC_OK);
    EXPECT_EQ(body, "m1");
    // The same id finds nothing now, although m0 and m2 are still queued: a get by id does not
    // fall back to another message.
    EXPECT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, &body, &sel).rc, QVRC_NO_MSG_AVAILABLE);
    // By correlation id: none matches.
    QVMD byCorrel;
    std::memset(byCorrel.CorrelId, 'z', 24);
    EXPECT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, &body, &byCorrel).rc, QVRC_NO_MSG_AVAILABLE);
    // Three were put and one taken; the two failed gets removed nothing.
    EXPECT_EQ(depth(h, queue()), 2);
}

TEST_F(VexlineAccess, BrowseFirstNextThenGetUnderCursorTakesTheBrowsedMessage) {
    const QVHOBJ o = open(h, queue(), QVOO_OUTPUT | QVOO_INPUT_SHARED | QVOO_BROWSE);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(put(h, o, "b" + std::to_string(i), QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
    std::string body;
    // Browsing moves the cursor and leaves the message queued, which is why b0 can still be taken
    // further down.
    EXPECT_EQ(get(h, o, QVGMO_BROWSE_FIRST, &body).cc, QVCC_OK);
    EXPECT_EQ(body, "b0");
    EXPECT_EQ(get(h, o, QVGMO_BROWSE_NEXT, &body).cc, QVCC_OK);
    EXPECT_EQ(body, "b1");
    EXPECT_EQ(get(h, o, QVGMO_MSG_UNDER_CURSOR | QVGMO_SYNCPOINT, &body).cc, QVCC_OK);  // 258
    EXPECT_EQ(body, "b1");
    // Taking b1 leaves the cursor without a message; it does not slide on to b2.
    EXPECT_EQ(get(h, o, QVGMO_MSG_UNDER_CURSOR | QVGMO_SYNCPOINT, &body).rc, QVRC_NO_MSG_UNDER_CURSOR);
    Result r;
    // Commits the removal of b1, so the gets that follow see only b0 and b2.
    QVCMIT(h, &r.cc, &r.rc);
    EXPECT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, &body).cc, QVCC_OK);
    EXPECT_EQ(body, "b0");
    EXPECT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, &body).cc, QVCC_OK);
    EXPECT_EQ(body, "b2");
    // Browse on a handle not opened for it.
    const QVHOBJ in = open(h, queue(), QVOO_INPUT_SHARED);
    EXPECT_EQ(get(h, in, QVGMO_BROWSE_FIRST).rc, QVRC_NOT_OPEN_FOR_BROWSE);
}

TEST_F(VexlineAccess, GetWaitReturnsAtAnotherConnectionsCommitAndExpiresAfterItsInterval) {
    const QVHOBJ in = open(h, queue(), QVOO_INPUT_SHARED);
    // Taken before the waiter starts, so the measured time covers the whole wait.
    const long long start = nowMs();
    // The thread uses h and in by reference; this thread leaves h alone until waiter.get() has
    // returned.
    auto waiter = std::async(std::launch::async, [&] {
        std::string body;
        Result r = get(h, in, QVGMO_WAIT | QVGMO_SYNCPOINT | QVGMO_FAIL_IF_QUIESCING, &body, nullptr, 5000);
        return std::make_pair(r, body);
    });
    // The put needs a second connection, since h is busy with the waiting get. The message becomes
    // visible to the waiter only at the QVCMIT below.
    const QVHCONN other = connect("QMA1");
    const QVHOBJ out = open(other, queue(), QVOO_OUTPUT);
    ASSERT_EQ(put(other, out, "wake up", QVPMO_SYNCPOINT).cc, QVCC_OK);
    Result r;
    QVCMIT(other, &r.cc, &r.rc);
    auto [got, body] = waiter.get();
    EXPECT_EQ(got.cc, QVCC_OK);
    EXPECT_EQ(body, "wake up");
    // Less than the full 5000 ms shows that the commit ended the wait, not the interval.
    EXPECT_LT(nowMs() - start, 5000);
    // The waiter took its message under syncpoint on h, so its removal is committed here and the
    // queue is empty for the timed get below.
    QVCMIT(h, &r.cc, &r.rc);
    disconnect(other);

    // The caller's interval, whatever its length: a short one does.
    const long long before = nowMs();
    EXPECT_EQ(get(h, in, QVGMO_WAIT | QVGMO_NO_SYNCPOINT, nullptr, nullptr, 500).rc, QVRC_NO_MSG_AVAILABLE);
    EXPECT_GE(nowMs() - before, 500);
}

TEST_F(VexlineAccess, TruncationAcceptedOrRefused) {
    const QVHOBJ o = open(h, queue(), QVOO_OUTPUT | QVOO_INPUT_SHARED);
    const std::string hundred(100, 'x');
    ASSERT_EQ(put(h, o, hundred, QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
    std::string body;
    QVLONG len = 0;
    // Refused: the message stays.
    Result r = get(h, o, QVGMO_NO_SYNCPOINT, &body, nullptr, 0, 50, &len);
    EXPECT_EQ(r.cc, QVCC_FAILED);
    EXPECT_EQ(r.rc, QVRC_TRUNCATED_MSG_FAILED);
    // The length reported is that of the whole message, not the 50 bytes the buffer could hold.
    EXPECT_EQ(len, 100);
    EXPECT_EQ(depth(h, queue()), 1);
    r = get(h, o, QVGMO_NO_SYNCPOINT | QVGMO_ACCEPT_TRUNCATED_MSG, &body, nullptr, 0, 50, &len);
    EXPECT_EQ(r.cc, QVCC_WARNING);
    EXPECT_EQ(r.rc, QVRC_TRUNCATED_MSG_ACCEPTED);
    EXPECT_EQ(len, 100);
    // The helper cuts the body to min(100, 50) = 50 bytes.
    EXPECT_EQ(body, hundred.substr(0, 50));
    // An accepted truncation still removes the message, so the other 50 bytes cannot be fetched
    // again.
    EXPECT_EQ(depth(h, queue()), 0);
}

TEST_F(VexlineAccess, UserIdentifierIsTheConnectingUserUnlessIdentityIsSet) {
    passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // UserIdentifier holds 12 bytes, so a longer login name is compared by its first 12.
    const std::string me = std::string(pw->pw_name).substr(0, 12);
    struct Case {
        QVLONG openOptions, putOptions;
        QVLONG cc;
        // True when the identity the putter supplied must come back unchanged. That takes the
        // identity option on both the open and the put; on the put alone, the put fails.
        bool kept;
    } cases[] = {
        {QVOO_OUTPUT | QVOO_INPUT_SHARED, QVPMO_NO_SYNCPOINT, QVCC_OK, false},
        {QVOO_OUTPUT | QVOO_INPUT_SHARED | QVOO_SET_IDENTITY_CONTEXT, QVPMO_NO_SYNCPOINT | QVPMO_SET_IDENTITY_CONTEXT,
         QVCC_OK, true},
        {QVOO_OUTPUT | QVOO_INPUT_SHARED, QVPMO_NO_SYNCPOINT | QVPMO_SET_IDENTITY_CONTEXT, QVCC_FAILED, false},
    };
    for (const Case& c : cases) {
        const QVHOBJ o = open(h, queue(), c.openOptions);
        QVMD md;
        std::memcpy(md.UserIdentifier, "forged      ", 12);
        md.ApplIdentityData[31] = 15;
        ASSERT_EQ(put(h, o, "who", c.putOptions, &md).cc, c.cc);
        // A refused put queued nothing, so there is no message to get.
        if (c.cc != QVCC_OK) continue;
        QVMD got;
        ASSERT_EQ(get(h, o, QVGMO_NO_SYNCPOINT, nullptr, &got).cc, QVCC_OK);
        std::string user(got.UserIdentifier, 12);
        // Strips the blank padding: in "forged" plus six blanks the last other character is at 5,
        // so erase starts at 6. For an all-blank field npos + 1 wraps to 0 and the string becomes
        // empty.
        user.erase(user.find_last_not_of(' ') + 1);
        EXPECT_EQ(user, c.kept ? "forged" : me);
        EXPECT_EQ(got.ApplIdentityData[31], c.kept ? 15 : ' ');
        EXPECT_EQ(std::string(got.PutDate, 8).find(' '), std::string::npos);
    }
}
