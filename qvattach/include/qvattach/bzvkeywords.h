// The keyword table of the attachment profile: every key of the common section
// "ZVQATTACHMENT" and of a link section, and the internal items, with their
// item numbers, maximum lengths and flags.
#pragma once

#include <cstdint>

// Flags in a row's code (its low byte is the keyword index, 255 for no key).
enum : uint16_t {
    BZV_KW_EMPTY_IS_ERROR = 0x100,
    BZV_KW_NOT_REPORTED = 0x200,
    BZV_KW_YES_NO = 0x400,
};

// Kinds of rows.
enum : int { BZV_KW_COMMON = 0, BZV_KW_LINK = 1, BZV_KW_INTERNAL = 2 };

// Item numbers used by name.
enum : int {
    BZV_ITEM_ZBLNAME = 0, BZV_ITEM_ZVQNAME = 1, BZV_ITEM_ZBLUSER = 2, BZV_ITEM_ZBLPWD = 3,
    BZV_ITEM_QVQMGRNAME_USED = 4, BZV_ITEM_QVQMGRNAME = 5, BZV_ITEM_QVREFQNAME = 6, BZV_ITEM_QVTRIGQNAME = 7,
    BZV_ITEM_QVTACTQNAME = 8, BZV_ITEM_QVIAERRQNAME = 9, BZV_ITEM_QVCLIENT = 10, BZV_ITEM_LOGDIR = 11,
    BZV_ITEM_LOGLEVEL = 12, BZV_ITEM_QVPIIRECOVERY = 13, BZV_ITEM_ZVPIIRECOVERY = 14, BZV_ITEM_SCANINTERVAL = 15,
    BZV_ITEM_APITRACE = 16, BZV_ITEM_REPORT = 17,
    BZV_ITEM_LKNAME = 18, BZV_ITEM_RMTUSER = 19, BZV_ITEM_CONVEXITNAME = 20, BZV_ITEM_QVRCVQNAME = 21,
    BZV_ITEM_QVSENDQNAME = 22, BZV_ITEM_ZVWAITQNAME = 23, BZV_ITEM_DATAGRAM_QNAME = 24, BZV_ITEM_REQUEST_QNAME = 25,
    BZV_ITEM_LINK_QVPIIRECOVERY = 26, BZV_ITEM_LINK_ZVPIIRECOVERY = 27, BZV_ITEM_WAIT_CHECK = 28,
    BZV_ITEM_REQUEST_CHECK = 29, BZV_ITEM_DATAGRAM_CHECK = 30, BZV_ITEM_SENDQ_NUMBER = 31, BZV_ITEM_SENDQ_START = 32,
    BZV_ITEM_SENDQ_NAME = 33, BZV_ITEM_SENDQ_SEMAPHORE = 34, BZV_ITEM_SENDQ_PRIORITY = 35,
    BZV_ITEM_SENDQ_REPORT = 36, BZV_ITEM_SENDQ_FIELDS = 37,
    BZV_ITEM_LINK_COUNT = 45, BZV_ITEM_ALL_SENDQ = 46,
    BZV_ITEM_ZVSENDQNAME = 65535, BZV_ITEM_ZVRCVQNAME = 65534,
};

struct BzvKeyword {
    const char* name;
    uint16_t code;
    uint16_t item;
    uint16_t maxLength;
    int kind;
};

// The 46 rows, in table order.
const BzvKeyword* BzvKeywords();
int BzvKeywordCount();
// The row of a key name in a kind of section (exact case), or -1.
int BzvKeywordIndex(const char* key, int kind);
// The row of an item number (the first row that holds it), or -1.
int BzvKeywordOfItem(int item);
// The name of an item, or "".
const char* BzvItemName(int item);
// The maximum length of a row's value (0 for a bad row).
int BzvKeywordMaxLength(int row);
