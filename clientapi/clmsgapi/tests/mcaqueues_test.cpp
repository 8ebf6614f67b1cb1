// The client queue list from UFM's queue records: the function names of each
// right in order, those the held rights and the queue's purpose add, the key
// list, and one queue per run of records of the same name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcaqueues.h"

namespace {

using Names = std::vector<std::string>;

// Turns name and right pairs into UFM records. Rows of one queue have to stand next to each other
// if they are meant to become one queue.
std::vector<UFMClientQueue> records(const std::vector<std::pair<std::string, int32_t>>& rows) {
    std::vector<UFMClientQueue> out(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::memset(&out[i], 0, sizeof out[i]);
        // strncpy writes no terminator after a full 8-character name such as ZBCRCERR; what
        // follows it are the zeros of the memset.
        std::strncpy(out[i].queue, rows[i].first.c_str(), 8);
        out[i].right = rows[i].second;
    }
    return out;
}

// Queue name -> its names-table purpose; a queue not listed has no entry.
std::map<std::string, McaQueuePurpose> table;

McaQueuePurpose lookup(const char* queue) {
    // Handed to mcaBuildQueueList as a plain function, so it can reach its data only through the
    // global table. Fill the table before calling build. An unlisted queue gives a
    // value-initialised purpose.
    auto it = table.find(queue);
    return it == table.end() ? McaQueuePurpose{} : it->second;
}

// A copy of the built list in standard containers, so that the list itself can be freed before the
// checks. The maps are keyed by name: two entries of the same name merge their functions and keys
// there, and only the queues vector shows both.
struct Built {
    std::vector<std::string> queues;
    std::map<std::string, Names> functions;
    std::map<std::string, Names> keys;
    std::map<std::string, std::string> descriptions;
};

Built build(const std::vector<std::pair<std::string, int32_t>>& rows, const McaQueueRights& rights) {
    const auto recs = records(rows);
    // Must be replaced even when there are no records, or the loop below would follow address 1.
    McaQueueEntry* root = reinterpret_cast<McaQueueEntry*>(1);
    EXPECT_EQ(mcaBuildQueueList(recs.data(), static_cast<int32_t>(recs.size()), rights, lookup, &root), MCA_RC_OK);
    Built b;
    for (const McaQueueEntry* q = root; q; q = q->next) {
        b.queues.push_back(q->name);
        b.descriptions[q->name] = q->description;
        // A map entry arises only with the first function, so at() in a test throws for a queue
        // that got none.
        for (const McaFunctionEntry* f = q->functions; f; f = f->next) b.functions[q->name].push_back(f->name);
        int16_t n = 0;
        for (const McaKeyEntry* k = q->keys; k; k = k->next, ++n) {
            // Key numbers start again at 0 for every queue and run without gaps.
            EXPECT_EQ(k->number, n);
            b.keys[q->name].push_back(k->name);
        }
    }
    mcaFreeQueueEntries(root);
    return b;
}

class McaQueues : public ::testing::Test {
protected:
    // The table outlives a single test; entries left over would add purpose names to queues called
    // Q1 elsewhere.
    void SetUp() override { table.clear(); }
};

}  // namespace

TEST_F(McaQueues, DisplayAndCreateRightsOfOneQueueInOrder) {
    table["Q1"] = {true, "RERID AVOD", 0, "Telex input"};
    const Built b = build({{"Q1", 401}, {"Q1", 2501}}, {true, false, false, false, true});
    ASSERT_EQ(b.queues, (Names{"Q1"}));
    // "Escape" comes once although there are two records, and the names of 401 stand before those
    // of 2501, as in the input. "RoutePrint", "Dispatch" and "Templates" stem from neither record:
    // they come from the held rights and the table entry set above.
    EXPECT_EQ(b.functions.at("Q1"), (Names{"Escape", "RoutePrint", "Display", "Dispatch", "Save", "Cancel", "Create",
                                           "Edit", "EditEnvTelex", "Templates"}));
    EXPECT_EQ(b.keys.at("Q1"), (Names{"ISN", "MRN", "TRN", "OSN"}));
    EXPECT_EQ(b.descriptions.at("Q1"), "Telex input");
}

TEST_F(McaQueues, NamesOfEachRightAndOfTheHeldRights) {
    struct Case {
        int32_t right;
        McaQueueRights rights;
        Names names;  // after "Escape" (and "RoutePrint" with right 401)
    };
    const McaQueueRights none{};
    McaQueueRights sequence{};
    sequence.sequence = true;
    // No table entry exists here, so each list shows the record's right alone. The sequence right
    // takes a name away instead of adding one: without it 2701 and 2801 also give "GxtNoSeqOp".
    // Right 403 still adds a function, one with an empty name.
    const Case cases[] = {
        {401, none, {"Display"}},
        {402, none, {"Delete"}},
        {403, none, {""}},
        {2501, none, {"Save", "Cancel", "Create", "Edit", "EditEnvTelex"}},
        {2601, none, {"Cancel", "Edit", "EditEnvTelex"}},
        {2701, none, {"Retype", "GxtNoSeqOp"}},
        {2701, sequence, {"Retype"}},
        {2801, none, {"CorrectInc", "GxtNoSeqOp"}},
        {2801, sequence, {"CorrectInc"}},
        {3101, none, {"AddEnvTelex", "RemoveEnvTelex"}},
        {3401, none, {"DeleteRoute", "RouteTelex", "EditEnvTelex", "Reject", "Dispatch"}},
        {9999, none, {"Complete", "RouteEdit", "TelexTestkey", "Dispatch"}},
        {10000, none, {"Complete", "Reject", "Dispatch"}},
    };
    for (const Case& c : cases) {
        const Built b = build({{"Q1", c.right}}, c.rights);
        Names expected{"Escape"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(b.functions.at("Q1"), expected) << c.right;
    }
}

TEST_F(McaQueues, PurposeNamesFollowTheNamesTableEntry) {
    table["ZBCRCERR"] = {true, "ZIBOL BASE", 1, "CRC errors"};
    table["LINKQ3"] = {true, "ZIBOL LINK", 3, "Link"};
    table["LINKQ1"] = {true, "ZIBOL LINK", 1, "Link"};
    table["TLXQ"] = {true, "RERID AVOD", 0, "Telex"};
    table["SWQ0"] = {true, "SWIFT MSG PROCESSING", 0, "Swift"};
    table["SWQ3"] = {true, "SWIFT MSG PROCESSING", 3, "Swift"};
    table["SWQ1"] = {true, "SWIFT MSG PROCESSING", 1, "Swift"};
    McaQueueRights r{};
    r.moveTo = true;
    r.route = true;
    // All eight queues have the same right and the same held rights, so the differences come from
    // the table. "MoveTo" is withheld from ZBCRCERR and LINKQ3 but given to LINKQ1, where only the
    // number differs from LINKQ3. The SWIFT queues get "DeleteRoute" with the numbers 0 and 3 but
    // not with 1.
    const Built b = build({{"ZBCRCERR", 401}, {"LINKQ3", 401}, {"LINKQ1", 401}, {"TLXQ", 401}, {"SWQ0", 401},
                           {"SWQ3", 401}, {"SWQ1", 401}, {"NOENTRY", 401}},
                          r);
    EXPECT_EQ(b.functions.at("ZBCRCERR"), (Names{"Escape", "Display"}));
    EXPECT_EQ(b.functions.at("LINKQ3"), (Names{"Escape", "Display"}));
    EXPECT_EQ(b.functions.at("LINKQ1"), (Names{"Escape", "Display", "MoveTo"}));
    EXPECT_EQ(b.functions.at("TLXQ"),
              (Names{"Escape", "Display", "MoveTo", "RouteTelex", "RouteEdit", "EnvMandTelex", "Dispatch"}));
    EXPECT_EQ(b.functions.at("SWQ0"), (Names{"Escape", "Display", "MoveTo", "DeleteRoute"}));
    EXPECT_EQ(b.functions.at("SWQ3"), (Names{"Escape", "Display", "MoveTo", "DeleteRoute"}));
    EXPECT_EQ(b.functions.at("SWQ1"), (Names{"Escape", "Display", "MoveTo"}));
    // Without a names-table entry: no description and no purpose names.
    EXPECT_EQ(b.functions.at("NOENTRY"), (Names{"Escape", "Display"}));
    EXPECT_EQ(b.descriptions.at("NOENTRY"), "");
    EXPECT_EQ(b.descriptions.at("SWQ0"), "Swift");
    EXPECT_EQ(b.queues.size(), 8u);
}

TEST_F(McaQueues, ARunOfRecordsIsOneQueueAndNoRecordsNoList) {
    const Built b = build({{"Q1", 401}, {"Q2", 402}, {"Q2", 2601}, {"Q1", 402}}, {});
    // Only neighbouring records are joined. The last Q1 record follows Q2 and so opens a second Q1
    // entry instead of extending the first.
    EXPECT_EQ(b.queues, (Names{"Q1", "Q2", "Q1"}));
    EXPECT_TRUE(build({}, {}).queues.empty());
}

TEST(McaPrintQueues, OnlyZibolBaseGroupOneStaysAndAMissingEntryIsSkipped) {
    // The first member is the result of the lookup. 614 drops just that queue, whereas 8 makes the
    // whole filter fail. PRT2 goes because of its number, LNK1 because of its name.
    const std::map<std::string, McaPrintPurpose> names = {
        {"PRT1", {0, "ZIBOL BASE", 1}}, {"PRT2", {0, "ZIBOL BASE", 2}}, {"LNK1", {0, "ZIBOL LINK", 1}},
        {"GONE", {614, "", 0}},         {"PRT3", {0, "ZIBOL BASE", 1}}, {"BAD", {8, "", 0}},
    };
    auto lookup = [&](const char* q) { return names.at(q); };
    auto list = [](const std::vector<std::string>& rows) {
        // The vector gets its full size at once because the next pointers lead into its own
        // elements; growing it later would leave them dangling.
        std::vector<McaQueueName> out(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            std::memset(&out[i], 0, sizeof out[i]);
            std::strncpy(out[i].name, rows[i].c_str(), 8);
            if (i + 1 < rows.size()) out[i].next = &out[i + 1];
        }
        return out;
    };
    const auto raw = list({"PRT1", "PRT2", "GONE", "LNK1", "PRT3"});
    McaQueueName* kept = nullptr;
    ASSERT_EQ(mcaFilterPrintQueues(raw.data(), lookup, &kept), MCA_RC_OK);
    Names got;
    for (const McaQueueName* q = kept; q; q = q->next) got.push_back(q->name);
    EXPECT_EQ(got, (Names{"PRT1", "PRT3"}));
    // The kept list has nodes of its own: it is freed here, while the raw nodes belong to the
    // vector.
    mcaFreeQueueNames(kept);

    const auto failing = list({"PRT1", "BAD", "PRT3"});
    kept = reinterpret_cast<McaQueueName*>(1);
    EXPECT_EQ(mcaFilterPrintQueues(failing.data(), lookup, &kept), MCA_RC_FAILED);
    // PRT1 had already passed when BAD failed, yet the caller gets no partial list.
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(mcaFilterPrintQueues(nullptr, lookup, &kept), MCA_RC_OK);
    EXPECT_EQ(kept, nullptr);
}
