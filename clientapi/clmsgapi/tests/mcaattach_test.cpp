// The attachment to queue management and the message handle list, against
// stand-in queue calls that record what the library asks of them: the
// requester name, the refusals, the release of locked messages at detach and
// a detach that still happens when a release fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcastate.h"
#include "loglibry/loglibry.h"
#include "testsupport/instance.h"

namespace {

// Checks the life of an attachment and of the handle list that goes with it. The fakes append each
// attach, request and detach to seen, in call order, so a test can check both what reached queue
// management and in which sequence. Results set in attachResult and requestResult make a fake
// fail, and mcaState() shows what the library kept afterwards. Each test attaches by itself, since
// the attach is part of what is tested.
struct Call {
    std::string what;       // "attach", "detach" or "request"
    std::string requester;
    uint16_t request = 0;
    std::string mrn;
};

std::vector<Call> seen;
int32_t attachResult = 0;
int32_t requestResult = 0;
int32_t requestReason = 0;

int32_t fakeAttach(QMGTCA* ca) {
    seen.push_back({"attach", ca->requester, 0, ""});
    // The reason is filled in on failure only; a successful attach leaves the field as the library
    // passed it.
    if (attachResult) ca->reason = 161;
    return attachResult;
}

int32_t fakeRequest(QMGTBUF* buf) {
    // The requester is taken from the control area inside the buffer, so a test can check that
    // requests carry the same name as the attach.
    seen.push_back({"request", buf->qmgtca.requester, buf->request, buf->mrn});
    buf->qmgtca.reason = requestReason;
    return requestResult;
}

int32_t fakeDetach(uint16_t, QMGTCA* ca) {
    seen.push_back({"detach", ca->requester, 0, ""});
    return 0;
}

class McaAttach : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        static const McaQueueCalls fakes = {fakeAttach, fakeRequest, fakeDetach};
        mcaSetQueueCalls(&fakes);
        seen.clear();
        // These outlive a single test, so a failure set by one would otherwise reach the next.
        attachResult = requestResult = requestReason = 0;
    }
    void TearDown() override {
        // Detaches only if the test left the process attached, and before the fakes are removed.
        if (mcaState().attached) MCADetachQM();
        mcaSetQueueCalls(nullptr);
    }
    // A message got with a lock, as the get operation leaves it.
    static uint32_t addLocked(const char* mrn) {
        QMGTBUF* buf = nullptr;
        EXPECT_EQ(fncCreateQmgtBuf(&buf), 0);
        std::strcpy(buf->mrn, mrn);
        uint32_t handle = 0;
        // Needs an earlier attach in the tests here: the attach buffer takes handle 0, so the
        // first message added gets 1.
        EXPECT_EQ(fncAddMsgToList(buf, MCA_MSG_LOCKED, &handle), 0);
        return handle;
    }
    static uint32_t addCreated() {
        QMGTBUF* buf = nullptr;
        EXPECT_EQ(fncCreateQmgtBuf(&buf), 0);
        uint32_t handle = 0;
        EXPECT_EQ(fncAddMsgToList(buf, MCA_MSG_CREATED, &handle), 0);
        return handle;
    }
};

TEST_F(McaAttach, AttachesUnderItsRequesterNameOnceAndDetachesOnce) {
    ASSERT_EQ(MCAAttachQM(), 0);
    const std::string name = mcaRequesterNameFor(getpid());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "attach");
    EXPECT_EQ(seen[0].requester, name);

    EXPECT_EQ(MCAAttachQM(), MCA_RC_FAILED);
    EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("User/Process is already attached"), std::string::npos)
        << QRXLogGetLastMsg(1);
    // Still one call: the second attach was refused inside the library and never reached queue
    // management.
    EXPECT_EQ(seen.size(), 1u);

    EXPECT_EQ(MCADetachQM(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].what, "detach");
    EXPECT_EQ(seen[1].requester, name);

    EXPECT_EQ(MCADetachQM(), MCA_RC_NOT_ATTACHED);
    EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("QRX5100E"), std::string::npos) << QRXLogGetLastMsg(1);
    // The second detach is likewise refused before any queue call.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(McaAttach, HandlesCountFromOneBehindTheAttachBufferAndAreLookedUpByKind) {
    ASSERT_EQ(MCAAttachQM(), 0);
    QMGTBUF* buf = nullptr;
    EXPECT_EQ(fncFindMsg(0, MCA_MSG_ATTACH_BUFFER, &buf), 0);
    EXPECT_NE(buf, nullptr);
    const uint32_t created = addCreated();
    const uint32_t locked = addLocked("MRN0000000000001");
    EXPECT_EQ(created, 1u);
    EXPECT_EQ(locked, 2u);
    struct Case {
        uint32_t handle, mask;
        int32_t code;
    };
    const Case cases[] = {
        {created, 1, 0}, {created, 2, 29}, {created, 3, 0}, {locked, 2, 0}, {locked, 1, 29},
        {locked, 3, 0},  {0, 2, 29},       {7, 3, 21},
    };
    for (const Case& c : cases) {
        // Starts from a non-null value that is never dereferenced, so the check below proves that
        // a failed lookup sets the pointer to null.
        buf = reinterpret_cast<QMGTBUF*>(1);
        EXPECT_EQ(fncFindMsg(c.handle, c.mask, &buf), c.code) << c.handle << "/" << c.mask;
        EXPECT_EQ(buf == nullptr, c.code != 0) << c.handle << "/" << c.mask;
    }
    EXPECT_EQ(fncDelMsgFromList(created), 0);
    EXPECT_EQ(fncDelMsgFromList(created), MCA_RC_NOT_FOUND);
    // The attach buffer and the locked message remain.
    EXPECT_EQ(mcaState().count, 2u);
    // A handle is not handed out again before the next attach.
    EXPECT_EQ(addCreated(), 3u);
}

TEST_F(McaAttach, DetachReleasesEachLockedMessageBeforeDetaching) {
    ASSERT_EQ(MCAAttachQM(), 0);
    addLocked("MRN0000000000001");
    addCreated();
    addLocked("MRN0000000000002");
    // Drops the attach record, so the entries below start at index 0 with the detach's own calls.
    seen.clear();
    ASSERT_EQ(MCADetachQM(), 0);
    // Two releases and one detach; the created message between the locked ones causes no request.
    ASSERT_EQ(seen.size(), 3u);
    const std::string name = mcaRequesterNameFor(getpid());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].what, "request");
        EXPECT_EQ(seen[i].request, QMGT_FREE);
        EXPECT_EQ(seen[i].requester, name);
    }
    // The message added last is released first.
    EXPECT_EQ(seen[0].mrn, "MRN0000000000002");
    EXPECT_EQ(seen[1].mrn, "MRN0000000000001");
    EXPECT_EQ(seen[2].what, "detach");
    EXPECT_EQ(mcaState().count, 0u);
    // The attach buffer leaves the list too, not just the messages.
    EXPECT_EQ(mcaState().head, nullptr);
}

TEST_F(McaAttach, AFailedReleaseStillDetachesSoTheNextAttachWorks) {
    ASSERT_EQ(MCAAttachQM(), 0);
    addLocked("MRN0000000000001");
    requestResult = 8;
    requestReason = QMGT_RS_INUSE_NOT_FOUND;
    seen.clear();
    // The failed release shows in the return code only: the detach call still follows it and the
    // list is emptied, so the caller need not detach again.
    EXPECT_EQ(MCADetachQM(), MCA_RC_FAILED);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].what, "detach");
    EXPECT_FALSE(mcaState().attached);
    EXPECT_EQ(mcaState().count, 0u);
    requestResult = 0;
    // Would be refused as already attached if the failed release had left the process attached.
    EXPECT_EQ(MCAAttachQM(), 0);
    EXPECT_TRUE(mcaState().attached);
}

TEST_F(McaAttach, AFailedAttachLeavesTheProcessDetachedAndMayBeRetried) {
    attachResult = 12;
    EXPECT_EQ(MCAAttachQM(), MCA_RC_FAILED);
    EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("Error in Queue Management"), std::string::npos)
        << QRXLogGetLastMsg(1);
    EXPECT_FALSE(mcaState().attached);
    // After a failed attach there is nothing to detach, so the caller can go straight to another
    // attach.
    EXPECT_EQ(MCADetachQM(), MCA_RC_NOT_ATTACHED);
    attachResult = 0;
    EXPECT_EQ(MCAAttachQM(), 0);
    // The attach buffer the failed attach left is gone: one node, handle 0.
    EXPECT_EQ(mcaState().count, 1u);
    // Numbering starts again at 0 with the new attach.
    EXPECT_EQ(mcaState().head->handle, 0u);
}

}  // namespace
