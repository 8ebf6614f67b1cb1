// Units of work: what a connection does under syncpoint shows to others only at
// commit, a killed client's unit is undone, a killed manager comes back with
// exactly its committed messages, and a get woken by a commit takes its message
// once, whenever the manager is killed.
#include <signal.h>

#include <future>
#include <map>

#include "qvtest.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/vexline.h"

using namespace qvtest;
using zibol::test::QueueManager;

TEST(VexlineUnits, SyncpointPutsShowToOthersOnlyAtCommit) {
    QueueManager qm("QMU1", {"define local Q1"});
    const QVHCONN a = connect("QMU1"), b = connect("QMU1");
    ASSERT_NE(a, QVHC_UNUSABLE);
    ASSERT_NE(b, QVHC_UNUSABLE);
    const QVHOBJ o = open(a, "Q1", QVOO_OUTPUT);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(put(a, o, "m" + std::to_string(i), QVPMO_SYNCPOINT).cc, QVCC_OK);
    EXPECT_EQ(depth(b, "Q1"), 0);
    const QVHOBJ ib = open(b, "Q1", QVOO_INPUT_SHARED);
    EXPECT_EQ(get(b, ib, QVGMO_NO_SYNCPOINT).rc, QVRC_NO_MSG_AVAILABLE);
    Result r;
    QVCMIT(a, &r.cc, &r.rc);
    EXPECT_EQ(r.cc, QVCC_OK);
    EXPECT_EQ(depth(b, "Q1"), 3);
    // A get under syncpoint that is backed out comes back, first in line again.
    const QVHOBJ ia = open(a, "Q1", QVOO_INPUT_SHARED);
    std::string body;
    QVMD md;
    EXPECT_EQ(get(a, ia, QVGMO_SYNCPOINT, &body, &md).cc, QVCC_OK);
    EXPECT_EQ(body, "m0");
    QVBACK(a, &r.cc, &r.rc);
    QVMD again;
    EXPECT_EQ(get(b, ib, QVGMO_NO_SYNCPOINT, &body, &again).cc, QVCC_OK);
    EXPECT_EQ(body, "m0");
    EXPECT_EQ(again.BackoutCount, 1);
    disconnect(a);
    disconnect(b);
}

TEST(VexlineUnits, KilledClientsUnitIsUndone) {
    QueueManager qm("QMU2", {"define local IN", "define local OUT"});
    const QVHCONN h = connect("QMU2");
    const QVHOBJ in = open(h, "IN", QVOO_OUTPUT | QVOO_INPUT_SHARED);
    ASSERT_EQ(put(h, in, "taken by the client", QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
    zibol::test::Child client(zibol::test::helperPath("qvunit"), {"QMU2", "IN", "OUT"});
    ASSERT_TRUE(client.waitForOutput("READY", std::chrono::seconds(30)));
    EXPECT_EQ(depth(h, "OUT"), 0);
    client.kill(SIGKILL);
    // The manager backs the unit out when it sees the connection end: the get comes back.
    std::string body;
    EXPECT_EQ(get(h, in, QVGMO_WAIT | QVGMO_NO_SYNCPOINT, &body, nullptr, 30000).cc, QVCC_OK);
    EXPECT_EQ(body, "taken by the client");
    EXPECT_EQ(depth(h, "OUT"), 0);
    disconnect(h);
}

TEST(VexlineUnits, KilledManagerKeepsEveryCommittedMessageAndNoOther) {
    QueueManager qm("QMU3", {"define local Q1", "define local Q2"});
    std::map<std::string, QVMD> committed;  // body -> descriptor as the put gave it back
    {
        const QVHCONN h = connect("QMU3");
        const QVHOBJ o = open(h, "Q1", QVOO_OUTPUT | QVOO_SET_IDENTITY_CONTEXT);
        for (int i = 0; i < 4; ++i) {
            QVMD md;
            std::memcpy(md.Format, "USERFMT ", 8);
            md.Persistence = QVPER_PERSISTENT;
            md.Priority = i % 2 ? 5 : 0;
            std::memset(md.CorrelId, 'a' + i, 24);
            md.ApplIdentityData[0] = 'W';
            md.ApplIdentityData[31] = 13;
            std::string body(1000 + i, static_cast<char>(i));
            body[0] = 'c';
            body += std::to_string(i);
            ASSERT_EQ(put(h, o, body, i < 2 ? QVPMO_NO_SYNCPOINT : QVPMO_SYNCPOINT | QVPMO_SET_IDENTITY_CONTEXT, &md)
                          .cc,
                      QVCC_OK);
            committed[body] = md;
        }
        Result r;
        QVCMIT(h, &r.cc, &r.rc);
        ASSERT_EQ(r.cc, QVCC_OK);
        // Left in an open unit when the manager dies: puts that must vanish, a get that must come back.
        EXPECT_EQ(put(h, o, "never committed", QVPMO_SYNCPOINT).cc, QVCC_OK);
        const QVHOBJ o2 = open(h, "Q2", QVOO_OUTPUT);
        EXPECT_EQ(put(h, o2, "never committed either", QVPMO_SYNCPOINT).cc, QVCC_OK);
        const QVHOBJ in = open(h, "Q1", QVOO_INPUT_SHARED);
        EXPECT_EQ(get(h, in, QVGMO_SYNCPOINT).cc, QVCC_OK);
        ASSERT_TRUE(qm.kill());
        EXPECT_EQ(put(h, o, "after the kill", QVPMO_NO_SYNCPOINT).rc, QVRC_CONNECTION_BROKEN);
        disconnect(h);
    }
    Result r;
    connect("QMU3", &r);
    EXPECT_EQ(r.rc, QVRC_Q_MGR_NOT_AVAILABLE);
    ASSERT_TRUE(qm.start());
    const QVHCONN h = connect("QMU3");
    EXPECT_EQ(depth(h, "Q2"), 0);
    const QVHOBJ in = open(h, "Q1", QVOO_INPUT_SHARED);
    std::map<std::string, QVMD> back;
    for (;;) {
        std::string body;
        QVMD md;
        const Result g = get(h, in, QVGMO_NO_SYNCPOINT, &body, &md);
        if (g.cc != QVCC_OK) {
            EXPECT_EQ(g.rc, QVRC_NO_MSG_AVAILABLE);
            break;
        }
        back[body] = md;
    }
    ASSERT_EQ(back.size(), committed.size());
    for (auto& [body, md] : committed) {
        ASSERT_TRUE(back.count(body)) << body.substr(body.size() - 2);
        EXPECT_EQ(std::memcmp(&back[body], &md, QVMD_V1_LENGTH), 0) << "descriptor of " << body.back();
    }
    disconnect(h);
}

// A get outside a unit of work is answered once its removal is written and
// synced: a manager killed after the answer comes back without the message,
// and one connection's such get leaves the others' answers in order.
TEST(VexlineUnits, AnAnsweredGetOutsideAUnitStaysTakenAcrossAKill) {
    QueueManager qm("QMU5", {"define local Q1"});
    {
        const QVHCONN a = connect("QMU5"), b = connect("QMU5");
        const QVHOBJ oa = open(a, "Q1", QVOO_OUTPUT | QVOO_INPUT_SHARED), ob = open(b, "Q1", QVOO_INPUT_SHARED);
        for (const char* body : {"first", "second", "third"})
            ASSERT_EQ(put(a, oa, body, QVPMO_NO_SYNCPOINT).cc, QVCC_OK);
        std::string taken;
        ASSERT_EQ(get(a, oa, QVGMO_NO_SYNCPOINT, &taken).cc, QVCC_OK);
        EXPECT_EQ(taken, "first");
        ASSERT_EQ(get(b, ob, QVGMO_NO_SYNCPOINT, &taken).cc, QVCC_OK);
        EXPECT_EQ(taken, "second");
        EXPECT_EQ(depth(a, "Q1"), 1);
        ASSERT_TRUE(qm.kill());
        disconnect(a);
        disconnect(b);
    }
    ASSERT_TRUE(qm.start());
    const QVHCONN h = connect("QMU5");
    const QVHOBJ in = open(h, "Q1", QVOO_INPUT_SHARED);
    std::string left;
    EXPECT_EQ(get(h, in, QVGMO_NO_SYNCPOINT, &left).cc, QVCC_OK);
    EXPECT_EQ(left, "third");
    EXPECT_EQ(get(h, in, QVGMO_NO_SYNCPOINT).rc, QVRC_NO_MSG_AVAILABLE);
    disconnect(h);
}

// The commit is answered before the waiter it wakes is served. Whenever the
// manager is killed after that answer, the message is still there unless the
// waiter got it, and gone when the waiter's own commit was answered (a commit
// whose answer the kill took may have happened or not).
TEST(VexlineUnits, AGetWokenByACommitTakesTheMessageOnceAcrossAKill) {
    QueueManager qm("QMU4", {"define local Q1"});
    struct Taken {
        std::string body;  // the get's answer
        bool committed = false;
    };
    for (int round = 0; round < 3; ++round) {
        auto waiter = std::async(std::launch::async, [] {
            Taken t;
            const QVHCONN w = connect("QMU4");
            const QVHOBJ in = open(w, "Q1", QVOO_INPUT_SHARED);
            Result r = get(w, in, QVGMO_WAIT | QVGMO_SYNCPOINT, &t.body, nullptr, 60000);
            if (r.cc != QVCC_OK) t.body.clear();
            else QVCMIT(w, &r.cc, &r.rc);
            t.committed = !t.body.empty() && r.cc == QVCC_OK;
            disconnect(w);
            return t;
        });
        const QVHCONN h = connect("QMU4");
        const QVHOBJ o = open(h, "Q1", QVOO_OUTPUT);
        const std::string sent = "woken " + std::to_string(round);
        ASSERT_EQ(put(h, o, sent, QVPMO_SYNCPOINT).cc, QVCC_OK);
        Result r;
        QVCMIT(h, &r.cc, &r.rc);
        ASSERT_EQ(r.cc, QVCC_OK);
        ASSERT_TRUE(qm.kill());
        disconnect(h);
        const Taken taken = waiter.get();
        ASSERT_TRUE(taken.body.empty() || taken.body == sent) << taken.body;
        ASSERT_TRUE(qm.start());
        const QVHCONN again = connect("QMU4");
        const QVHOBJ in = open(again, "Q1", QVOO_INPUT_SHARED);
        std::string left;
        const Result g = get(again, in, QVGMO_NO_SYNCPOINT, &left);
        if (taken.body.empty()) {
            EXPECT_EQ(left, sent) << "a committed message was lost";
        }
        if (taken.committed) {
            EXPECT_EQ(g.rc, QVRC_NO_MSG_AVAILABLE) << "a message was taken twice: " << left;
        }
        disconnect(again);
    }
}
