// The routing table routines on a table of the tests' own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "qrxczfr.h"

namespace {

// Runs the RTR_ functions on a vector of records that the fixture hands over with RTR_SetTable
// before each test. Record 0 is a header: its sourceQueue holds the record count as text and its
// group the last group number given out, so data starts at record 1. The tests fill the table
// through RTR_AddDefinition and append, then read single records or compare byte copies to see
// what a call changed.
class RoutingTable : public ::testing::Test {
protected:
    void SetUp() override {
        records.assign(RTR_MAX_RECORDS + 4, RTR_ROUTE_STRU{});
        memcpy(records[0].sourceQueue, "0", 2);
        // The functions work on the vector's own storage from here on, so records must not grow or
        // be reassigned within a test.
        RTR_SetTable(records.data());
    }
    // A condition record of group with target and one condition.
    RTR_ROUTE_STRU condition(uint16_t group, const char* target, const char* fieldName = "FIELD1", uint16_t op = 1,
                             const char* value = "CONST1", uint16_t connector = 3) {
        RTR_ROUTE_STRU r{};
        r.group = group;
        memcpy(r.sourceQueue, "0", 2);
        strncpy(r.targetQueue, target, 8);
        strncpy(r.cond[0].name, fieldName, 8);
        r.cond[0].op = op;
        strncpy(r.cond[0].value, value, 10);
        r.cond[0].connector = connector;
        return r;
    }
    // Only the count in the header is updated. The header's group stays as it is, so the caller
    // passes the number of a group that a definition already opened.
    void append(const RTR_ROUTE_STRU& r) {
        int n = RTR_Count();
        records[n + 1] = r;
        CopyFixedText(records[0].sourceQueue, sizeof records[0].sourceQueue, std::to_string(n + 1));
    }
    // Takes in the slots beyond the count too, so a stray write behind the last record shows up in
    // a comparison.
    std::string bytes() { return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(RTR_ROUTE_STRU)); }
    std::vector<RTR_ROUTE_STRU> records;
};

TEST_F(RoutingTable, AddingADefinitionStopsAtTheTablesRoom) {
    snprintf(records[0].sourceQueue, sizeof records[0].sourceQueue, "%d", RTR_MAX_RECORDS);
    const std::string full = bytes();
    EXPECT_EQ(RTR_AddDefinition("QUEUEA"), -1);
    EXPECT_EQ(bytes(), full);

    // One slot is left. The new definition takes the last index, and the header's group 7 becomes
    // 8 in both the header and the new record.
    snprintf(records[0].sourceQueue, sizeof records[0].sourceQueue, "%d", RTR_MAX_RECORDS - 1);
    records[0].group = 7;
    EXPECT_EQ(RTR_AddDefinition("QUEUEA"), RTR_MAX_RECORDS);
    const RTR_ROUTE_STRU& r = records[RTR_MAX_RECORDS];
    EXPECT_STREQ(r.sourceQueue, "QUEUEA");
    EXPECT_STREQ(r.defaultQueue, "ZBMERROR");
    EXPECT_EQ(r.cond[0].op, RTR_DEFINITION);
    EXPECT_EQ(r.group, 8);
    EXPECT_EQ(records[0].group, 8);
    EXPECT_EQ(RTR_Count(), RTR_MAX_RECORDS);
    EXPECT_EQ(RTR_FindDefinition("QUEUEA"), RTR_MAX_RECORDS);
    EXPECT_EQ(RTR_GetGroup("QUEUEA"), 8);
    EXPECT_EQ(RTR_GetGroup("NONE"), 0);
}

TEST_F(RoutingTable, RemovingKeepsDefinitionsAndTakesAQueuesWholeGroup) {
    int a = RTR_AddDefinition("QUEUEA");
    append(condition(1, "QUEUEB"));
    RTR_AddDefinition("QUEUEC");
    append(condition(1, "QUEUED"));  // not adjacent to its group
    const std::string before = bytes();
    // Record 1 is a definition: the call returns 1 yet the table stays byte for byte the same.
    EXPECT_EQ(RTR_RemoveRecord(a), 1);
    EXPECT_EQ(bytes(), before);

    // Records 1, 2 and 4 belong to group 1 and go; QUEUEC moves from 3 to 1.
    RTR_RemoveQueue("QUEUEA");
    EXPECT_EQ(RTR_Count(), 1);
    EXPECT_STREQ(records[1].sourceQueue, "QUEUEC");

    RTR_AddDefinition("QUEUEE");
    append(condition(3, "QUEUEF"));
    // Record 3 is a condition, so the same result 1 now comes with a count that drops from 3 to 2.
    EXPECT_EQ(RTR_RemoveRecord(3), 1);
    EXPECT_EQ(RTR_Count(), 2);
}

TEST_F(RoutingTable, InsertedAndSortedRecordsKeepTheirGroupsOrder) {
    RTR_AddDefinition("QUEUEA");
    append(condition(1, "FIRST"));
    RTR_AddDefinition("QUEUEB");
    append(condition(2, "OTHER"));
    const std::string sorted = bytes();
    RTR_SortTable();
    EXPECT_EQ(bytes(), sorted);

    // Appended as record 5, LAST must move to 3, behind FIRST of the same group, which pushes
    // QUEUEB to 4.
    append(condition(1, "LAST"));
    RTR_SortTable();
    EXPECT_STREQ(records[2].targetQueue, "FIRST");
    EXPECT_STREQ(records[3].targetQueue, "LAST");
    EXPECT_STREQ(records[4].sourceQueue, "QUEUEB");

    RTR_ROUTE_STRU in[2] = {condition(1, "NEW1"), condition(1, "NEW2")};
    RTR_InsertRecords(1, 2, in, "QUEUEA");
    EXPECT_EQ(RTR_Count(), 7);
    // The empty first element only lines up the indexes; the loop starts at 1 and compares records
    // 2 to 5.
    const char* targets[] = {"", "FIRST", "NEW1", "NEW2", "LAST"};
    for (int i = 1; i <= 4; ++i) EXPECT_STREQ(records[i + 1].targetQueue, targets[i]) << i;
}

TEST_F(RoutingTable, ANameIsUsedByTargetsConditionsAndForeignDefaults) {
    RTR_AddDefinition("QUEUEA");
    strncpy(records[1].defaultQueue, "QUEUEA", 8);  // its own default is no use
    append(condition(1, "QUEUEB"));
    append(condition(1, "QUEUEX", "FIELD1", 1, "QUEUEB"));
    RTR_AddDefinition("QUEUEC");
    strncpy(records[4].defaultQueue, "QUEUEA", 8);
    EXPECT_EQ(RTR_CheckNameUse("QUEUEA"), (std::vector<std::string>{"1", "QUEUEC"}));
    // QUEUEB is a target in record 2 and a condition value in record 3, but the owning queue is
    // listed once.
    EXPECT_EQ(RTR_CheckNameUse("QUEUEB"), (std::vector<std::string>{"1", "QUEUEA"}));
    EXPECT_EQ(RTR_CheckNameUse("FIELD1"), (std::vector<std::string>{"1", "QUEUEA"}));
    EXPECT_TRUE(RTR_CheckNameUse("NOWHERE").empty());
}

TEST_F(RoutingTable, CodesAndReadableForms) {
    EXPECT_STREQ(RTR_CodeText(0, RTR_Operators), " ");
    EXPECT_STREQ(RTR_CodeText(9, RTR_Operators), " ");
    EXPECT_STREQ(RTR_CodeText(7, RTR_Operators), " is not FOUND");
    // The blanks are part of the text, so the same operator without them is not found.
    EXPECT_EQ(RTR_TextCode(" >= ", RTR_Operators), 4);
    EXPECT_EQ(RTR_TextCode(">=", RTR_Operators), -1);
    EXPECT_EQ(RTR_TextCode(".", RTR_Connectors), 3);

    RTR_AddDefinition("QUEUEA");
    RTR_ROUTE_STRU r = condition(1, "QUEUEB");
    memcpy(r.furtherRouting, "EXIT", 5);
    append(r);
    std::string text;
    RTR_BuildText(2, &text, "QUEUEA");
    EXPECT_EQ(text, "QUEUEA to QUEUEB when FIELD1 = CONST1... then stop.");

    // Connectors 0 and 2 go on with " or "; the fourth condition ends the form.
    r = condition(1, "QUEUEB", "F1", 2, "V1", 0);
    for (int k = 1; k < 4; ++k) {
        strncpy(r.cond[k].name, ("F" + std::to_string(k + 1)).c_str(), 8);
        r.cond[k].op = 1;
        strncpy(r.cond[k].value, "V", 10);
        r.cond[k].connector = k == 1 ? 1 : 2;
    }
    append(r);
    text.clear();
    RTR_BuildText(3, &text, "QUEUEA");
    EXPECT_EQ(text, "QUEUEA to QUEUEB when F1 > V1 or F2 = V and F3 = V or F4 = V");

    // Text already in the string is kept and the form is added behind it, up to RTR_TEXT_MAX
    // characters in all.
    for (const std::string prefix : {"", "routing: "}) {
        text = prefix + std::string(150, 'x');
        RTR_BuildText(2, &text, "QUEUEA");
        EXPECT_EQ(text.size(), RTR_TEXT_MAX) << prefix;
        EXPECT_EQ(text.substr(0, prefix.size() + 150), prefix + std::string(150, 'x'));
    }
}

}  // namespace
