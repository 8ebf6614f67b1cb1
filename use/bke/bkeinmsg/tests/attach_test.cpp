// The attach of the queue client against a stand-in of qmgt_attach: the first
// free name of the series TPZIN001, TPZIN002 ... is taken, another refusal
// ends the attach at once, and a series whose every name is attached by
// another program ends after TPZIN999 instead of growing past the 8
// characters of the name.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tpzci960.h"

namespace {

std::vector<std::string> tried;
int freeFrom = 0;        // the first number that attaches (0: none)
int32_t otherReason = 0;  // a refusal for another reason

int32_t standIn(QMGTCA* ca) {
    tried.emplace_back(ca->requester, strnlen(ca->requester, sizeof ca->requester));
    if (otherReason != 0) {
        ca->rc = 12;
        ca->reason = otherReason;
    } else if (freeFrom != 0 && static_cast<int>(tried.size()) >= freeFrom) {
        ca->rc = 0;
    } else {
        ca->rc = 12;
        ca->reason = QMGT_RS_ENTRY_EXISTS;
    }
    return ca->rc;
}

struct Case {
    const char* name;
    int freeFrom;
    int32_t otherReason;
    int result;
    size_t tries;
    const char* last;
    int number;
};

TEST(BkeinmsgAttach, TakesTheFirstFreeNameUpToTPZIN999) {
    tpzQueueBuffer = static_cast<QMGTBUF*>(std::calloc(1, sizeof(QMGTBUF) + 1000));
    tpz_qmgt_attach = standIn;
    const Case cases[] = {
        {"first free", 1, 0, 0, 1, "TPZIN001", 1},
        {"third free", 3, 0, 0, 3, "TPZIN003", 3},
        {"refused otherwise", 0, 144, 1, 1, "TPZIN001", 0},
        {"every name in use", 0, 0, 1, 999, "TPZIN999", 0},
    };
    for (const Case& c : cases) {
        tried.clear();
        freeFrom = c.freeFrom;
        otherReason = c.otherReason;
        EXPECT_EQ(attach_q(), c.result) << c.name;
        ASSERT_EQ(tried.size(), c.tries) << c.name;
        EXPECT_EQ(tried.back(), c.last) << c.name;
        EXPECT_EQ(tried.front(), "TPZIN001") << c.name;
        EXPECT_EQ(tpz_requester_number(), c.number) << c.name;
        EXPECT_EQ(std::memcmp(tpzQueueBuffer->qmgtca.id, "QMGTCA", 6), 0) << c.name;
        EXPECT_EQ(tpzQueueBuffer->qmgtca.ca_length, 165u) << c.name;
    }
    std::free(tpzQueueBuffer);
    tpzQueueBuffer = nullptr;
}

}  // namespace
