// The functions that give memory back: a string and a queue name list the
// message server built, freed whole (the sanitizer build sees any leak or
// double free), and null accepted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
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
