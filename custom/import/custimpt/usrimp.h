// The user rights component: what the reading hands the control-database
// writer, and the queues a right may carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UserRightsMessageTypes {
    std::string application, category, text;  // the text without trailing blanks
    bool include;                              // the text is a filter
};

struct UserRightsGrant {
    int32_t rightId;
    std::vector<std::string> queues;
    std::vector<UserRightsMessageTypes> messageTypes;  // only under "Messages - Create"
};

struct UserRightsUser {
    std::string userId, lt;
    std::vector<UserRightsGrant> grants;
};

// The queues of the purpose groups a right information text names (pairs of
// product and purpose group numbers): 0 built (possibly empty); 8 malformed;
// 6 a control-table call failed (message 6415 given).
int BuildQueueListforRight(std::vector<std::string>* queues, const std::string& info);

// Case 131 of the control-database writer: empties the user tables, writes
// the built-in administrator again and inserts the users, waiting for
// approval, with the digest of the initial password setting and their check
// values. 0 written; 4 after the messages of a failure, its SQL code in *sqlcode.
int WriteUserRights(const std::vector<UserRightsUser>& users, int32_t* sqlcode);
