// Byte layout of the control table segment "BaseTableSegment" and of every record
// in it. The same bytes travel unchanged between the segment, the image files and
// the control database, and every program of an instance reads them, so sizes and
// offsets are fixed here once and checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

// A 16-bit word that may lie at an odd address. Records are packed byte by byte,
// so the addresses handed out into the segment (the SYSDATA level words) need a
// type the compiler reads and writes without assuming alignment.
typedef uint16_t BTU16 __attribute__((aligned(1), may_alias));

// Results of the control table functions.
enum : uint16_t { BT_OK = 0, BT_WARNING = 4, BT_ERROR = 8, BT_SEVERE = 12 };

// Codes in the code word of RCODES.
enum : int16_t {
    BT_ERR_SHM_NOT_ATTACHED = 12,
    BT_ERR_SM_NOT_ENOUGH_MEMORY = 601,
    BT_ERR_ALREADY_LOADED = 606,
    BT_ERR_CONTROL_OPEN_FAIL = 607,
    BT_ERR_TABLE_NOT_FOUND = 612,
    BT_ERR_ILLEGAL_TABLE_INDEX = 613,
    BT_ERR_RECORD_NOT_FOUND = 614,
    BT_ERR_NO_SUCH_RECORD = 615,
    BT_ERR_ILLEGAL_RECORD_NUMBER = 616,
    BT_ERR_TABLE_EXCEEDS_MEMORY = 619,
    BT_ERR_IMAGE_OPEN_FAIL = 621,
    BT_ERR_IMAGE_READ_FAIL = 622,
    BT_ERR_TID_UNKNOWN = 624,
    BT_ERR_DB_DELETE = 631,
    BT_ERR_DB_INSERT = 632,
    BT_ERR_DB_SELECT = 633,
    BT_ERR_DB_OPEN = 634,
    BT_ERR_DB_FETCH = 636,
    BT_ERR_DB_CLOSE = 637,
    BT_ERR_DB_NOT_STARTED = 638,
};

// Table ids; tables 1 to 12 stand at the same positions in the table of contents,
// the directory at position 0.
enum : uint16_t {
    TID_DIRECTORY = 255,
    TID_PRODUCTS = 1,
    TID_SYSDATA = 2,
    TID_NAMES = 3,
    TID_WSTAB = 4,
    TID_MENU = 5,
    TID_ROUTE = 6,
    TID_ZBASE = 7,
    TID_SMSGPROC = 8,
    TID_TMSGPROC = 9,
    TID_ZLINK = 10,
    TID_SLINK = 11,
    TID_TLINK = 12,
};

// Key kinds of the keyed access functions.
enum : uint16_t {
    BT_KEY_RECNO = 0,         // record number from 1, a u16 at the key address
    BT_KEY_TABLENAME = 1,     // PRODUCTS table name
    BT_KEY_PURPOSE = 2,       // PRODUCTS purpose name
    BT_KEY_NAME = 3,          // NAMES name
    BT_KEY_NAME_PURPOSE = 4,  // NAMES purpose name
    BT_KEY_WORKSTATION = 5,   // WSTAB workstation name
    BT_KEY_MENU = 6,          // MENU 4-byte key
    BT_KEY_GROUP = 7,         // purpose record group name
};

// Kinds of a NAMES entry.
enum : uint16_t { BT_NAME_QUEUE = 411, BT_NAME_FIELD = 412, BT_NAME_CONSTANT = 413 };

// Sizes of the segment and its areas. Table offsets count from the table of
// contents at segment offset 20.
enum : uint32_t {
    BT_SEGMENT_SIZE = 893316,
    BT_TOC_OFFSET = 20,
    BT_TOC_ENTRIES = 13,
    BT_OFF_DIRECTORY = 124,
    BT_OFF_PRODUCTS = 439,
    BT_OFF_SYSDATA = 25039,
    BT_OFF_NAMES = 26599,
    BT_OFF_WSTAB = 180199,
    BT_OFF_MENU = 180316,
    BT_OFF_ROUTE = 180316,
    BT_OFF_PURPOSES = 856816,
    BT_ROOM_PRODUCTS = 24600,
    BT_ROOM_SYSDATA = 1560,
    BT_ROOM_NAMES = 153600,
    BT_ROOM_WSTAB = 117,
    BT_ROOM_MENU = 0,
    BT_ROOM_ROUTE = 676500,
    BT_ROOM_PURPOSES = 36480,
    BT_LEN_DIRECTORY = 315,
    BT_LEN_PRODUCTS = 4100,
    BT_LEN_SYSDATA = 1560,
    BT_LEN_NAMES = 150,
    BT_LEN_WSTAB = 117,
    BT_LEN_MENU = 306,
    BT_LEN_ROUTE = 165,
    BT_LEN_PURPOSE = 730,
    BT_MAX_PRODUCTS = 6,
    BT_MAX_NAMES = 1024,
    BT_MAX_ROUTE = 4100,
};

// The purpose names of tables 7 to 12.
#define BT_PURPOSE_ZBASE "ZIBOL BASE"
#define BT_PURPOSE_SMSGPROC "SWIFT MSG PROCESSING"
#define BT_PURPOSE_TMSGPROC "TELEX MSG PROCESSING"
#define BT_PURPOSE_ZLINK "ZIBOL LINK"
#define BT_PURPOSE_SLINK "RERID AVOD"
#define BT_PURPOSE_TLINK "TELEX LINK"

#define BT_DEFAULT_ALIAS "BASETABLE"
#define BT_LOAD_STAMP "Date:"
#define BT_DIRECTORY_FILE "qrxcntrl.smi"
#define BT_TIDQ_UNUSED "--None--"

#pragma pack(push, 1)

// Result detail of every call: the caller owns it, the called function clears it.
struct RCODES {
    int16_t code;
    int16_t detail1;
    int16_t detail2;
    int16_t detail3;
    int16_t detail4;
    int16_t detail5;
};

struct BTTocEntry {
    int32_t id;
    int32_t offset;  // of the table's first byte, from the table of contents
};

// Directory (TABCON): slot n describes table n for n = 1..6; slot 0 is unused.
struct BTDirectory {
    char unused0[30];
    char fileName[6][30];  // image file names of tables 1..6 (MENU's is never read)
    char unused210[63];
    uint16_t count[7];
    uint16_t length[7];
    uint16_t id[7];
};

// A terminal queue list: 12 queue names, "--None--" where unused.
struct bstr_tidq {
    char queue[12][9];
};

// PRODUCTS: one record per purpose.
struct BTProductRec {
    uint16_t unused0;
    char purposeName[33];
    char tableName[9];  // also the base name of the purpose table's image file
    uint16_t count;     // records of the purpose table
    uint16_t active;
    uint16_t groupWord;
    char unused50[50];
    union {
        struct {  // in the record of "SWIFT MSG PROCESSING"
            char tid[16][13];
            uint16_t tidFlag[16];  // 1: the terminal opens a group sharing one queue list
        } swift;
        bstr_tidq tidq[16];  // in the record of "ZIBOL BASE"
        char raw[4000];
    } area;
};

// SYSDATA: the single system data record.
struct BTSysData {
    char instanceName[9];
    char unused9[12];
    char dateFormat;
    char dateSeparator;
    char unused23[3];
    uint16_t authKeyCheck;
    uint16_t printSeparator;
    char unused30;
    uint16_t logLevel;
    uint16_t queueTraceLevel;
    uint16_t logPeriod;
    char unused37[1200];
    uint16_t routingTrace;
    char unused1239[256];
    char printQueue[65];
};

// NAMES: routing names (queues, message fields, constants).
struct BTNameRec {
    uint16_t state;  // 0 valid
    char name[9];
    char purposeName[35];
    uint16_t kind;  // BT_NAME_QUEUE, BT_NAME_FIELD, BT_NAME_CONSTANT
    uint16_t lock;  // 1 locked
    union {
        struct {
            char unused50[2];
            uint16_t groupIndex;  // record number of its group, minus 1
            char unused54[94];
        } queue;
        struct {
            char value[98];
        } constant;
        struct {
            char unused50[25];
            char startTag[15];
            char offset[6];
            char length[6];
            char part[25];
            char dataType;
            char unused128[3];
            uint16_t scanFlag;
            char endTag[15];
        } field;
    } u;
    uint16_t lastWord;
};

struct BTWsRec {
    uint16_t unused0;
    char name[9];
    char unused11[106];
};

struct BTMenuRec {
    char key[4];
    char unused4[302];
};

struct BTRouteCond {
    char name[9];
    uint16_t op;  // 1 "=" ... 8 "is EMPTY"; 68 in condition 1 marks a group's source record
    char value[11];
    uint16_t connector;  // 1 and, 2 or, 3 end
};

// ROUTE: record 0 is the header (record count as decimal text from offset 2).
struct BTRouteRec {
    uint16_t group;
    char sourceQueue[9];
    char unused11[24];
    BTRouteCond cond[4];
    char targetQueue[9];
    char defaultQueue[9];
    char unused149[8];
    char furtherRouting[8];  // "EXIT" ends the routing at the target queue
};

// A record of the purpose tables 7 to 12: a queue group or a definition.
struct BTPurposeRec {
    uint16_t unused0;
    char groupName[35];
    char unused37[43];
    char queue[50][9];  // the first empty name ends the list
    uint16_t groupNumber;  // the purpose id
    uint16_t maxQueues;
    uint16_t assignCode;  // the group kind; not 0: a system group
    uint16_t userFlag;    // the user may define queues of the group
    // Whether the group's queues take routed messages: 0 never, 1 only in a
    // group of kind 0, 2 always.
    uint16_t readyFlag;
    char unused540[188];
    uint16_t lastWord;
};

// The whole segment as the loads lay it out.
struct BaseTableSegment {
    char stamp[20];  // "Date:hh:mm:ss" after a completed database load
    BTTocEntry toc[BT_TOC_ENTRIES];
    char tocUnused[20];
    BTDirectory directory;
    BTProductRec products[BT_MAX_PRODUCTS];
    BTSysData sysdata;
    BTNameRec names[BT_MAX_NAMES];
    BTWsRec wstab;
    BTRouteRec route[BT_MAX_ROUTE];  // MENU has no area of its own and shares this offset
    unsigned char purposes[BT_ROOM_PURPOSES];
};

#pragma pack(pop)

static_assert(sizeof(RCODES) == 12);
static_assert(sizeof(BTTocEntry) == 8);
static_assert(sizeof(BTDirectory) == BT_LEN_DIRECTORY);
static_assert(offsetof(BTDirectory, fileName) == 30);
static_assert(offsetof(BTDirectory, count) == 273);
static_assert(offsetof(BTDirectory, length) == 287);
static_assert(offsetof(BTDirectory, id) == 301);
static_assert(sizeof(bstr_tidq) == 108);
static_assert(sizeof(BTProductRec) == BT_LEN_PRODUCTS);
static_assert(offsetof(BTProductRec, purposeName) == 2);
static_assert(offsetof(BTProductRec, tableName) == 35);
static_assert(offsetof(BTProductRec, count) == 44);
static_assert(offsetof(BTProductRec, active) == 46);
static_assert(offsetof(BTProductRec, groupWord) == 48);
static_assert(offsetof(BTProductRec, area) == 100);
static_assert(offsetof(BTProductRec, area.swift.tidFlag) == 308);
static_assert(sizeof(BTSysData) == BT_LEN_SYSDATA);
static_assert(offsetof(BTSysData, dateFormat) == 21);
static_assert(offsetof(BTSysData, dateSeparator) == 22);
static_assert(offsetof(BTSysData, authKeyCheck) == 26);
static_assert(offsetof(BTSysData, printSeparator) == 28);
static_assert(offsetof(BTSysData, logLevel) == 31);
static_assert(offsetof(BTSysData, queueTraceLevel) == 33);
static_assert(offsetof(BTSysData, logPeriod) == 35);
static_assert(offsetof(BTSysData, routingTrace) == 1237);
static_assert(offsetof(BTSysData, printQueue) == 1495);
static_assert(sizeof(BTNameRec) == BT_LEN_NAMES);
static_assert(offsetof(BTNameRec, name) == 2);
static_assert(offsetof(BTNameRec, purposeName) == 11);
static_assert(offsetof(BTNameRec, kind) == 46);
static_assert(offsetof(BTNameRec, lock) == 48);
static_assert(offsetof(BTNameRec, u.queue.groupIndex) == 52);
static_assert(offsetof(BTNameRec, u.constant.value) == 50);
static_assert(offsetof(BTNameRec, u.field.startTag) == 75);
static_assert(offsetof(BTNameRec, u.field.offset) == 90);
static_assert(offsetof(BTNameRec, u.field.length) == 96);
static_assert(offsetof(BTNameRec, u.field.part) == 102);
static_assert(offsetof(BTNameRec, u.field.dataType) == 127);
static_assert(offsetof(BTNameRec, u.field.scanFlag) == 131);
static_assert(offsetof(BTNameRec, u.field.endTag) == 133);
static_assert(offsetof(BTNameRec, lastWord) == 148);
static_assert(sizeof(BTWsRec) == BT_LEN_WSTAB);
static_assert(offsetof(BTWsRec, name) == 2);
static_assert(sizeof(BTMenuRec) == BT_LEN_MENU);
static_assert(sizeof(BTRouteCond) == 24);
static_assert(offsetof(BTRouteCond, op) == 9);
static_assert(offsetof(BTRouteCond, value) == 11);
static_assert(offsetof(BTRouteCond, connector) == 22);
static_assert(sizeof(BTRouteRec) == BT_LEN_ROUTE);
static_assert(offsetof(BTRouteRec, cond) == 35);
static_assert(offsetof(BTRouteRec, cond[0].op) == 44);
static_assert(offsetof(BTRouteRec, targetQueue) == 131);
static_assert(offsetof(BTRouteRec, defaultQueue) == 140);
static_assert(offsetof(BTRouteRec, furtherRouting) == 157);
static_assert(sizeof(BTPurposeRec) == BT_LEN_PURPOSE);
static_assert(offsetof(BTPurposeRec, groupName) == 2);
static_assert(offsetof(BTPurposeRec, queue) == 80);
static_assert(offsetof(BTPurposeRec, groupNumber) == 530);
static_assert(offsetof(BTPurposeRec, maxQueues) == 532);
static_assert(offsetof(BTPurposeRec, assignCode) == 534);
static_assert(offsetof(BTPurposeRec, userFlag) == 536);
static_assert(offsetof(BTPurposeRec, lastWord) == 728);
static_assert(sizeof(BaseTableSegment) == BT_SEGMENT_SIZE);
static_assert(offsetof(BaseTableSegment, toc) == BT_TOC_OFFSET);
static_assert(offsetof(BaseTableSegment, directory) == BT_TOC_OFFSET + BT_OFF_DIRECTORY);
static_assert(offsetof(BaseTableSegment, products) == BT_TOC_OFFSET + BT_OFF_PRODUCTS);
static_assert(offsetof(BaseTableSegment, sysdata) == BT_TOC_OFFSET + BT_OFF_SYSDATA);
static_assert(offsetof(BaseTableSegment, names) == BT_TOC_OFFSET + BT_OFF_NAMES);
static_assert(offsetof(BaseTableSegment, wstab) == BT_TOC_OFFSET + BT_OFF_WSTAB);
static_assert(offsetof(BaseTableSegment, route) == BT_TOC_OFFSET + BT_OFF_ROUTE);
static_assert(offsetof(BaseTableSegment, purposes) == BT_TOC_OFFSET + BT_OFF_PURPOSES);
