// The raw queries to user and function management: the first ask with 2000
// bytes, the one repeat at the size a -203 names, the refusal of any other
// answer, and an answer size that never outgrows its buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcastate.h"
#include "loglibry/loglibry.h"
#include "testsupport/instance.h"

class McaAskUfm : public zibol::test::InstanceTest {};

TEST_F(McaAskUfm, AsksAgainOnceAtTheNeededSize) {
    struct Answer {
        int32_t rc;
        int32_t length;
    };
    struct Case {
        std::vector<Answer> answers;    // what UFM answers to each ask in turn
        std::vector<int32_t> sizesAsked;
        int32_t code;
        int32_t size;
    };
    // A first -203 with 2500 leads to a second ask with 2500 bytes; a second -203 ends in failure
    // without a third ask. An answer that claims 5000 bytes in a 2000-byte buffer is reported as
    // 2000.
    const Case cases[] = {
        {{{0, 41}}, {2000}, 0, 41},
        {{{0, 0}}, {2000}, 0, 0},
        {{{-203, 2500}, {0, 2500}}, {2000, 2500}, 0, 2500},
        {{{-203, 2500}, {-203, 3000}}, {2000, 2500}, MCA_RC_FAILED, 0},
        {{{-1, 0}}, {2000}, MCA_RC_FAILED, 0},
        {{{0, 5000}}, {2000}, 0, 2000},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> asked;
        size_t next = 0;
        auto ask = [&](char* buffer, int32_t* length) {
            // On entry the length holds the buffer size; it must be noted before the answer length
            // overwrites it.
            asked.push_back(*length);
            buffer[*length - 1] = 'x';  // the whole buffer given is there
            // at() throws when the helper asks more often than the script allows, so an endless
            // repeat cannot hang the test.
            const Answer a = c.answers.at(next++);
            *length = a.length;
            return a.rc;
        };
        std::vector<char> answer;
        // Failures must bring the size to 0, which the start value -1 makes visible.
        int32_t size = -1;
        EXPECT_EQ(mcaAskUfm(ask, answer, &size, "Error from UFMQueryMessageTypes"), c.code);
        EXPECT_EQ(asked, c.sizesAsked);
        EXPECT_EQ(size, c.size);
        EXPECT_LE(static_cast<size_t>(size), answer.size());
        if (c.code != 0) {
            EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("Error from UFMQueryMessageTypes"), std::string::npos)
                << QRXLogGetLastMsg(1);
        }
    }
}

TEST_F(McaAskUfm, WithoutASignedOnUserTheMessageTypesAre9999AndNoTree) {
    McaApplEntry* root = reinterpret_cast<McaApplEntry*>(1);
    EXPECT_EQ(MCAQueryMessageTypeList(&root), MCA_RC_FAILED);
    EXPECT_EQ(root, nullptr);
    EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("Error from QrxGetUserData()"), std::string::npos)
        << QRXLogGetLastMsg(1);
    EXPECT_EQ(MCAFreeMessageTypeList(nullptr), MCA_RC_OK);
}

TEST_F(McaAskUfm, WithoutASignedOnUserTheQueueListsAre9999AndEmpty) {
    McaQueueEntry* queues = reinterpret_cast<McaQueueEntry*>(1);
    // The junk start values show that a failing query clears the caller's pointer, so a caller may
    // hand it to the matching free function without checking the code.
    EXPECT_EQ(MCAQueryQueueList(&queues), MCA_RC_FAILED);
    EXPECT_EQ(queues, nullptr);
    McaQueueName* print = reinterpret_cast<McaQueueName*>(1);
    EXPECT_EQ(MCAQueryPrintQueues(&print), MCA_RC_FAILED);
    EXPECT_EQ(print, nullptr);
    McaQueueName* moveTo = reinterpret_cast<McaQueueName*>(1);
    EXPECT_EQ(MCAQueryMoveToQueues(&moveTo), MCA_RC_FAILED);
    EXPECT_EQ(moveTo, nullptr);
    // Only the latest log message is read, so this covers the last of the three queries.
    EXPECT_NE(std::string(QRXLogGetLastMsg(1)).find("Error from QrxGetUserData()"), std::string::npos)
        << QRXLogGetLastMsg(1);
    EXPECT_EQ(fncCreateFunctionRightList(), MCA_RC_FAILED);
    // The right list is kept in the shared state, and a failed build must leave it null there.
    EXPECT_EQ(mcaState().rights, nullptr);
    MCAFreeQueueList(nullptr);
    MCAFreePrintQueues(nullptr);
    MCAFreeMoveToQueues(nullptr);
}
