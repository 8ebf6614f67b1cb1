// The functions that give memory back: a string and a queue name list the
// message server built, freed whole (the sanitizer build sees any leak or
// double free), and null accepted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcamsglist.h"
#include "testsupport/instance.h"

class McaFree : public zibol::test::InstanceTest {};

TEST_F(McaFree, StringsAndQueueListsAreFreedWholeAndNullIsAccepted) {
    char* text = static_cast<char*>(std::malloc(32));
    std::strcpy(text, "{1:F01BANKBEBBAXXX}");
    EXPECT_EQ(MCAFreeString(text), MCA_RC_OK);
    EXPECT_EQ(MCAFreeString(nullptr), MCA_RC_OK);

    McaQueueName* head = nullptr;
    for (const char* name : {"Q3", "Q2", "Q1"}) {
        auto* q = static_cast<McaQueueName*>(std::calloc(1, sizeof(McaQueueName)));
        std::strcpy(q->name, name);
        q->next = head;
        head = q;
    }
    EXPECT_EQ(MCAFreeQueues(head), MCA_RC_OK);
    EXPECT_EQ(MCAFreeQueues(nullptr), MCA_RC_OK);
}

// A message list as a failed MCAMsgList leaves it (elements with their key
// values, the last one without), the operator list and a key search list the
// message server built: each freed whole.
TEST_F(McaFree, ListsOfTheMessageListAreFreedWhole) {
    MsgListEntry* list = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* e = static_cast<MsgListEntry*>(std::calloc(1, sizeof(MsgListEntry)));
        for (int k = 0; k < (i == 0 ? 0 : 2); ++k) {
            auto* v = static_cast<KeyValueEntry*>(std::calloc(1, sizeof(KeyValueEntry)));
            v->next = e->keyValues;
            e->keyValues = v;
        }
        e->next = list;
        list = e;
    }
    EXPECT_EQ(MCAFreeMsgList(list), MCA_RC_OK);
    EXPECT_EQ(MCAFreeMsgList(nullptr), MCA_RC_OK);
    KeyOperatorEntry* ops = nullptr;
    ASSERT_EQ(MCAGetKeyOperators(&ops), MCA_RC_OK);
    EXPECT_EQ(MCAFreeKeyOperators(ops), MCA_RC_OK);
    KeyListEntry* keys = nullptr;
    for (int i = 0; i < 2; ++i) {
        auto* k = static_cast<KeyListEntry*>(std::calloc(1, sizeof(KeyListEntry)));
        k->next = keys;
        keys = k;
    }
    EXPECT_EQ(MCAFreeKeySearchList(keys), MCA_RC_OK);
}
