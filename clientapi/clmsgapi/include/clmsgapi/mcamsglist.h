// The message list of the client message API: a page of the messages of a
// set of the user's queues, filtered by search keys, read from the message
// table with one statement. The records are packed; on this platform a
// pointer takes 8 bytes, so the sizes differ from those of a 32-bit build
// while the order and widths of the fields stay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clmsgapi/mcalists.h"

extern "C" {

#pragma pack(push, 1)

// Key types of a search key.
enum : int16_t { MCA_KEY_SPECIAL1 = 0, MCA_KEY_MRN = 1, MCA_KEY_TRN = 2, MCA_KEY_SPECIAL2 = 3 };

// One search key, built by the message server. The library rewrites the
// client's wildcard characters of `value` in place ('_' and '%').
struct KeyListEntry {
    int16_t type;
    char value[17];
    char op[4];
    char oneWildcard;   // the client's wildcard for exactly one character
    char manyWildcard;  // the client's wildcard for any number of characters
    KeyListEntry* next;
};

// The value of one search key in a list element.
struct KeyValueEntry {
    int16_t type;
    char value[17];
    KeyValueEntry* next;
};

// One element of the list, allocated by the library.
struct MsgListEntry {
    char queue[9];
    char primKey[43];
    char user[9];        // the last transaction user
    char mrn[21];        // the first 16 characters of the primary key
    char msgType[21];    // "SWIFT103", "TELEX...", "USER...", "UNDEF..."
    char sender[21];
    char receiver[21];
    char printed[21];    // "Y" or "N"
    KeyValueEntry* keyValues;  // one per search key, null without keys
    MsgListEntry* next;
};

struct KeyOperatorEntry {
    char op[3];
    KeyOperatorEntry* next;
};

#pragma pack(pop)

static_assert(offsetof(KeyListEntry, value) == 2);
static_assert(offsetof(KeyListEntry, op) == 19);
static_assert(offsetof(KeyListEntry, oneWildcard) == 23);
static_assert(offsetof(KeyListEntry, manyWildcard) == 24);
static_assert(offsetof(KeyListEntry, next) == 25);
static_assert(offsetof(KeyValueEntry, next) == 19);
static_assert(offsetof(MsgListEntry, primKey) == 9);
static_assert(offsetof(MsgListEntry, user) == 52);
static_assert(offsetof(MsgListEntry, mrn) == 61);
static_assert(offsetof(MsgListEntry, msgType) == 82);
static_assert(offsetof(MsgListEntry, sender) == 103);
static_assert(offsetof(MsgListEntry, receiver) == 124);
static_assert(offsetof(MsgListEntry, printed) == 145);
static_assert(offsetof(MsgListEntry, keyValues) == 166);
static_assert(offsetof(KeyOperatorEntry, next) == 3);

// The 5 captions of HeadLines, 21 bytes each.
inline constexpr std::size_t MCA_HEADLINE_SIZE = 21;
inline constexpr std::size_t MCA_HEADLINES_SIZE = 5 * MCA_HEADLINE_SIZE;

// A page of the messages in the queues of pQList that are among the user's
// client queues (others are left out; 29 when none is left), under the
// search keys of pKeyList (null: none), in primary key order (usnewestfirst
// 1: ascending from beyond LastPrimKey; 0: descending from below it, so an
// empty LastPrimKey gives nothing), at most ulMaxEntries elements (0 counts
// as 1). *ppMsgList must be null; it receives the list, which the caller
// frees with MCAFreeMsgList, also after a failure. LastPrimKey (43 bytes)
// receives the last element's key; *pulEntireEntries the number of elements,
// or for a full page the number of all matching messages. HeadLines
// (MCA_HEADLINES_SIZE bytes) is always filled. 0; 1 without a queue list or
// an out-parameter; 29; 45 for usSort not 0 or usnewestfirst above 1; 46 for
// a key whose operator is not one of MCAGetKeyOperators or that uses a
// wildcard with an operator other than "=" and "<>" (the other keys still
// count); 104 without a signed-on user; 9999 on a database failure or a
// search condition above 3900 characters.
int32_t MCAMsgList(const McaQueueName* pQList, KeyListEntry* pKeyList, uint16_t usnewestfirst, uint16_t usSort,
                   char* LastPrimKey, uint32_t ulMaxEntries, uint32_t* pulEntireEntries, char* HeadLines,
                   MsgListEntry** ppMsgList);

// The six operators a search key may use: "<>", ">=", "<=", ">", "<", "=".
// 0, or 9999 with the entries built so far when memory fails.
int32_t MCAGetKeyOperators(KeyOperatorEntry** ppKeyOperators);

// Free a message list (with its key values), an operator list, and a key
// search list that the message server built through the message processing
// library; each returns 0.
int32_t MCAFreeMsgList(MsgListEntry* pMsgList);
int32_t MCAFreeKeyOperators(KeyOperatorEntry* pKeyOperators);
int32_t MCAFreeKeySearchList(KeyListEntry* pKeyList);
}
