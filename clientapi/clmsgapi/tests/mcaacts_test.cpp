// The acts on messages against stand-in queue calls that record each request:
// what a release sends for a created and a locked message, a refused release,
// the last-change stamp of a write-back, and the refusals that send nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "testsupport/instance.h"
#include "ufmclnt/ufmclnt.h"

namespace {

// Checks what the message acts ask of queue management and what they leave in the handle list. The
// fixture installs the fakes, sets a user and attaches, so an act called by a test ends in
// fakeRequest. That fake copies the buffer fields into requests and answers with requestResult and
// requestReason, which a test sets before the act to play a refusal. Tests then compare the return
// code, the recorded requests and whether the handle can still be found.
struct Request {
    uint16_t request;
    std::string sent;
    std::string mrn;
};

std::vector<Request> requests;
int32_t requestResult = 0;
int32_t requestReason = 0;

int32_t fakeAttach(QMGTCA*) { return 0; }
int32_t fakeDetach(uint16_t, QMGTCA*) { return 0; }
int32_t fakeRequest(QMGTBUF* buf) {
    // Copies the fields at the time of the call, so the tests can read them after the library has
    // dropped the buffer.
    requests.push_back({buf->request, buf->sent, buf->mrn});
    buf->qmgtca.reason = requestReason;
    return requestResult;
}

class McaActs : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        // Static because the library is handed a pointer to the table, which is still needed after
        // SetUp returns.
        static const McaQueueCalls fakes = {fakeAttach, fakeRequest, fakeDetach};
        mcaSetQueueCalls(&fakes);
        requests.clear();
        requestResult = requestReason = 0;
        UFMUserData user{};
        user.pid = 1;
        // The write-back stamp is checked against this id, so the two must change together.
        std::strcpy(user.UserId, "clerk1");
        ASSERT_EQ(UFMSetUserData(user), 0);
        // Must follow mcaSetQueueCalls, or the attach would not reach the fakes.
        ASSERT_EQ(MCAAttachQM(), 0);
    }
    void TearDown() override {
        // A test may leave a refusal set; clearing it lets the detach release messages that are
        // still locked.
        requestResult = 0;
        // Runs while the fakes are still installed. The check covers a test that has already
        // detached and a SetUp that stopped before attaching.
        if (mcaState().attached) MCADetachQM();
        mcaSetQueueCalls(nullptr);
    }
    // A message got with a lock, as the get leaves its buffer.
    static uint32_t locked(const char* mrn) {
        QMGTBUF* buf = nullptr;
        EXPECT_EQ(fncCreateQmgtBuf(&buf), 0);
        std::strcpy(buf->mrn, mrn);
        std::strcpy(buf->queue, "USERIN");
        std::strcpy(buf->queues, "USERIN");
        uint32_t handle = 0;
        EXPECT_EQ(fncAddMsgToList(buf, MCA_MSG_LOCKED, &handle), 0);
        return handle;
    }
    static bool holds(uint32_t handle) {
        QMGTBUF* buf = nullptr;
        // The mask takes either kind, so false means the handle is gone, not that its kind
        // differs.
        return fncFindMsg(handle, MCA_MSG_CREATED | MCA_MSG_LOCKED, &buf) == 0;
    }
};

TEST_F(McaActs, ReleasingACreatedMessageSendsNothingALockedOneAFree) {
    QMGTBUF* buf = nullptr;
    ASSERT_EQ(fncCreateQmgtBuf(&buf), 0);
    uint32_t created = 0;
    ASSERT_EQ(fncAddMsgToList(buf, MCA_MSG_CREATED, &created), 0);
    EXPECT_EQ(MCAReleaseMsg(created), 0);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(holds(created));

    const uint32_t h = locked("ZIBOLXXX00000001");
    EXPECT_EQ(MCAReleaseMsg(h), 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, QMGT_FREE);
    EXPECT_EQ(requests[0].mrn, "ZIBOLXXX00000001");
}

TEST_F(McaActs, AReleaseThatQueueManagementRefusesStillDropsTheHandle) {
    const uint32_t h = locked("ZIBOLXXX00000002");
    requestResult = 8;
    requestReason = QMGT_RS_NOT_IN_USE;
    // The caller gets the general 9999, not the 8 from the queue call, and must not use the handle
    // again.
    EXPECT_EQ(MCAReleaseMsg(h), 9999);
    EXPECT_FALSE(holds(h));
}

TEST_F(McaActs, AWriteBackIsStampedWhenUpdatedOrRoutedAfterAnEdit) {
    const struct {
        int32_t route;
        const char* action;
        uint16_t request;
        bool stamped;
    } cases[] = {
        {0, "Display", QMGT_UPDATE, true},
        {1, "Edit", QMGT_ROUTE, true},
        {1, "Display", QMGT_ROUTE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.route));
        requests.clear();
        const uint32_t h = locked("ZIBOLXXX00000003");
        MsgRData rdata{};
        MsgType type{};
        const AuditLog audit = {"CLIENT", "", c.action, ""};
        char rq[MCA_RQUEUES_SIZE];
        const int32_t rc = MCAReplaceMsg(h, "body", &rdata, nullptr, c.route, &audit, &type, rq);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].request, c.request);
        char today[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(today, sizeof today, "%Y%m%d", std::localtime(&now));
        // The user id is padded with blanks to eight characters, then the local date follows as
        // eight digits, making 16 in all. An unstamped request carries an empty field.
        EXPECT_EQ(requests[0].sent, c.stamped ? std::string("clerk1  ") + today : "");
        if (c.request == QMGT_UPDATE) {
            EXPECT_EQ(rc, 0);
            // The update's lock ends with the write-back.
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].request, QMGT_FREE);
        }
    }
}

TEST_F(McaActs, ARoutingRefusalKeepsTheHandle) {
    const uint32_t h = locked("ZIBOLXXX00000004");
    MsgRData rdata{};
    MsgType type{};
    const AuditLog audit = {"CLIENT", "", "Edit", ""};
    char rq[MCA_RQUEUES_SIZE];
    requestResult = 8;
    requestReason = QMGT_RS_ROUTING;
    // Unlike a refused release, this refusal gives its own code, 51, and the message stays in the
    // list for another try.
    EXPECT_EQ(MCAReplaceMsg(h, "body", &rdata, nullptr, 1, &audit, &type, rq), 51);
    EXPECT_TRUE(holds(h));
}

TEST_F(McaActs, HandlesOfTheWrongKindOrNoneSendNothing) {
    QMGTBUF* buf = nullptr;
    ASSERT_EQ(fncCreateQmgtBuf(&buf), 0);
    uint32_t created = 0;
    ASSERT_EQ(fncAddMsgToList(buf, MCA_MSG_CREATED, &created), 0);
    char key[MCA_PRIMKEY_SIZE];
    // The handle exists, but a created message is the wrong kind for a delete; 99 was never handed
    // out. Both give 9999.
    EXPECT_EQ(MCADelMsg(created), 9999);
    EXPECT_EQ(MCADelMsg(99), 9999);
    EXPECT_EQ(MCACopyMsg(0, "USEROUT", key), 9999) << "handle 0 is the attach buffer";
    uint32_t count = 0;
    EXPECT_EQ(MCAQueryQueue("TOOLONGNAME", &count), 9999);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(MCADetachQM(), 0);
    // The same handle gave 9999 while attached, so 31 tells the caller that the attachment is
    // missing, not that the handle is bad.
    EXPECT_EQ(MCADelMsg(created), 31) << "after the detach";
}

}  // namespace
