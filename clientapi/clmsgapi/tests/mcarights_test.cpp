// The function right list built from the actions of the user's client
// queues: the bits of each action, "SMCREATE" beside the bits 0x10 and 0x2,
// nodes shared between queues, and no name twice in one list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcastate.h"

namespace {

// Queue name -> its action names.
using QueueRows = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A queue list as the queue-list query gives it, owned by the test.
struct Queues {
    // The list nodes live in these vectors and are linked by raw pointers, so the object must
    // outlive its use. A copy would still point into the original.
    std::vector<McaQueueEntry> queues;
    std::vector<std::vector<McaFunctionEntry>> functions;

    explicit Queues(const QueueRows& rows)
        : queues(rows.size()), functions(rows.size()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            std::memset(&queues[i], 0, sizeof queues[i]);
            std::strncpy(queues[i].name, rows[i].first.c_str(), 8);
            // Sized before the loop takes addresses, since a later resize could move the entries.
            functions[i].resize(rows[i].second.size());
            for (size_t j = 0; j < rows[i].second.size(); ++j) {
                std::memset(&functions[i][j], 0, sizeof functions[i][j]);
                std::strncpy(functions[i][j].name, rows[i].second[j].c_str(), 20);
                if (j + 1 < rows[i].second.size()) functions[i][j].next = &functions[i][j + 1];
            }
            // An empty vector has no element whose address could be taken, so a queue without
            // actions gets a null list.
            queues[i].functions = functions[i].empty() ? nullptr : &functions[i][0];
            if (i + 1 < rows.size()) queues[i].next = &queues[i + 1];
        }
    }
    const McaQueueEntry* head() const { return queues.empty() ? nullptr : &queues[0]; }
};

// bit -> its names, newest first; a bit listed twice would fail the test.
std::map<uint32_t, std::vector<std::string>> read(const McaRightNode* head) {
    std::map<uint32_t, std::vector<std::string>> out;
    for (; head; head = head->next) {
        // Has to come before out[head->bit], which creates the entry and would make the count 1
        // every time.
        EXPECT_EQ(out.count(head->bit), 0u) << "bit " << head->bit << " twice";
        std::vector<std::string>& names = out[head->bit];
        for (const McaRightQueue* q = head->queues; q; q = q->next) names.push_back(q->name);
    }
    return out;
}

std::map<uint32_t, std::vector<std::string>> build(const Queues& queues) {
    McaRightNode* head = nullptr;
    EXPECT_EQ(fncAddQueuesToRightList(queues.head(), &head), MCA_RC_OK);
    auto out = read(head);
    // The names were copied by read, so the list can go before the comparison. Freeing must also
    // reset the caller's head to null.
    fncFreeFunctionRightList(&head);
    EXPECT_EQ(head, nullptr);
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(McaRights, SaveOnOneQueueGivesSevenBitsAndSmcreateBesideTwo) {
    const auto rights = build(Queues(QueueRows{{"Q1", {"Save"}}}));
    // New names go to the front of a list. "SMCREATE" standing before "Q1" thus means that the
    // queue was entered first and "SMCREATE" after it.
    const std::map<uint32_t, Names> expected = {
        {0x10000, {"Q1"}}, {0x8000, {"Q1"}}, {0x80, {"Q1"}},           {0x20, {"Q1"}},
        {0x10, {"SMCREATE", "Q1"}}, {0x8, {"Q1"}}, {0x2, {"SMCREATE", "Q1"}},
    };
    EXPECT_EQ(rights, expected);
}

TEST(McaRights, TwoQueuesWithEditShareTheirNodes) {
    const auto rights = build(Queues(QueueRows{{"Q1", {"Edit"}}, {"Q2", {"Edit"}}}));
    // Four nodes, not eight: the second queue finds the nodes of the first and only puts its name
    // in front.
    const std::map<uint32_t, Names> expected = {
        {0x10000, {"Q2", "Q1"}}, {0x8000, {"Q2", "Q1"}}, {0x80, {"Q2", "Q1"}}, {0x8, {"Q2", "Q1"}}};
    EXPECT_EQ(rights, expected);
}

TEST(McaRights, EachActionAddsTheBitsOfItsRowOnceEach) {
    struct Case {
        std::string action;
        std::set<uint32_t> bits;
    };
    // Create and Save differ in two bits: Create has 0x200 but not 0x2, Save has 0x2 but not
    // 0x200. "Templates" and the empty name, which the queue list can contain, add nothing and are
    // no error.
    const Case cases[] = {
        {"RouteTelex", {0x10000, 0x8000, 0x80, 0x8}},
        {"RouteEdit", {0x10000, 0x8000, 0x80, 0x8}},
        {"Escape", {0x8000, 0x200}},
        {"Display", {0x8000, 0x200}},
        {"Create", {0x10000, 0x8000, 0x200, 0x80, 0x20, 0x10, 0x8}},
        {"Delete", {0x10000, 0x8000, 0x4}},
        {"DeleteRoute", {0x10000, 0x8000, 0x80, 0x8, 0x4}},
        {"Cancel", {0x8000}},
        {"Retype", {0x10000, 0x8000, 0x80, 0x40, 0x8}},
        {"Complete", {0x10000, 0x8000, 0x80, 0x40, 0x8}},
        {"Reject", {0x10000, 0x8000, 0x80, 0x40, 0x8}},
        {"CorrectInc", {0x10000, 0x8000, 0x80, 0x40, 0x8}},
        {"MoveTo", {0x10000, 0x8000, 0x1}},
        {"RoutePrint", {0x10000, 0x8000, 0x100, 0x80, 0x8}},
        {"Templates", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The action twice on the queue: still one name per list.
        const auto rights = build(Queues(QueueRows{{"Q1", {c.action, c.action}}}));
        std::set<uint32_t> bits;
        for (const auto& [bit, names] : rights) {
            bits.insert(bit);
            // Only the lists of 0x10 and 0x2 carry the extra name, so the expected list is chosen
            // by bit.
            const Names own = (bit == 0x10 || bit == 0x2) ? Names{"SMCREATE", "Q1"} : Names{"Q1"};
            EXPECT_EQ(names, own) << c.action << " bit " << bit;
        }
        // Comparing whole sets catches a surplus bit as well as a missing one.
        EXPECT_EQ(bits, c.bits) << c.action;
    }
}

TEST(McaRights, SeveralActionsOfAQueueNameItOncePerBit) {
    const auto rights = build(Queues(QueueRows{{"Q1", {"Save", "Create", "Edit"}}, {"Q2", {"Create"}}}));
    // Q1 brings 0x10 twice, by Save and by Create, and is still named once. Q2 then goes in front,
    // and "SMCREATE" is not entered again for it.
    EXPECT_EQ(rights.at(0x10), (Names{"Q2", "SMCREATE", "Q1"}));
    EXPECT_EQ(rights.at(0x8), (Names{"Q2", "Q1"}));
    // Only Save gives 0x2, and Q2 has just Create, so Q2 is absent here.
    EXPECT_EQ(rights.at(0x2), (Names{"SMCREATE", "Q1"}));
}

TEST(McaRights, NoQueuesGiveAnEmptyList) {
    McaRightNode* head = nullptr;
    EXPECT_EQ(fncAddQueuesToRightList(nullptr, &head), MCA_RC_OK);
    EXPECT_EQ(head, nullptr);
    // Freeing a list that is already empty is allowed, so callers need no check before it.
    fncFreeFunctionRightList(&head);
    // A queue without actions creates no node at all, not a node with an empty name list.
    EXPECT_TRUE(build(Queues(QueueRows{{"Q1", {}}})).empty());
}
