// What crosses the interface of key backup and restore: the backup formats and
// restore file types, the option records of a run, the response and log
// callbacks, and the codes every component sends to the response callback
// (the caller answers 101 OK, 102 Yes, 103 No, 104 Cancel). The router, the
// format libraries and their callers include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyrec/auth_sxxx.h"

// Backup format, passed by value.
enum BACKFORMAT : int32_t {
    BACK_NONE = 0,
    BACK_Z32NOV = 1,   // own-system file, second version
    BACK_SWAUT = 2,    // SWIFT key data
    BACK_SWAUT2 = 3,   // SWIFT key data, version 2
    BACK_SWPREAG = 4,  // SWIFT pre-agreement data
};

// Restore file type, recognised from the file's first 16 bytes.
enum RESTFORMAT : int32_t {
    REST_NONE = 0,
    REST_Z32 = 1,      // "V3R20000"
    REST_Z32NOV = 2,   // "V3R2NOV0"
    REST_SWAUT = 3,    // "********"
    REST_SWAUT2 = 4,   // "AUTHKEYS"
    REST_SWPREAG = 5,  // "PREAGREE"
    REST_Z31 = 6,      // "V3R1"
    REST_WYB = 7,      // host file, release 1
    REST_WYB96NOV = 8, // host file, release 3
};

// Answers of the response callback.
enum : uint32_t {
    BK_ANS_OK = 101,
    BK_ANS_YES = 102,
    BK_ANS_NO = 103,
    BK_ANS_CANCEL = 104,
};

// The codes sent to the response callback (and returned by the routine that
// sends them). The data argument of each is noted where it is not 0.
enum : uint32_t {
    BK_NO_MEMORY = 6301,
    BK_WRITE_FAILED = 6302,        // error number, or the drive type
    BK_RESERVED_6303 = 6303,
    BK_MKDIR_FAILED = 6304,        // error number
    BK_OPEN_FAILED = 6305,         // error number
    BK_READ_FAILED = 6306,
    BK_RESERVED_6308 = 6308,
    BK_RESERVED_6309 = 6309,
    BK_RESERVED_6310 = 6310,
    BK_ACCESS_DENIED = 6311,
    BK_NOT_BACKUP_FILE = 6312,     // 0, or the recognised type
    BK_LOG_FAILED = 6313,
    BK_BAD_FORMAT = 6314,
    BK_NO_FILE_NAME = 6315,        // file name
    BK_SQL_FAILED = 6316,          // SQL code
    BK_PREAG_EXISTS = 6317,        // correspondent destination
    BK_DATE_BEFORE_TODAY = 6318,   // date text
    BK_OWN_PERIOD = 6319,          // months
    BK_RESERVED_6320 = 6320,
    BK_FILE_MISSING = 6321,        // file name
    BK_DISK_FULL = 6322,
    BK_NUMBER_TOO_LONG = 6323,
    BK_WRONG_VOLUME = 6325,        // volume request
    BK_BAD_FILE_KMA = 6326,        // KMA text
    BK_FILE_DAMAGED = 6327,
    BK_NO_CLOCK = 6328,
    BK_NO_STK = 6329,
    BK_STK_DIFFERS = 6330,
    BK_BAD_HEADER_NUMBER = 6331,
    BK_BAD_HEADER = 6332,
    BK_BAD_KCV = 6333,
    BK_BAD_PASSWORD = 6334,
    BK_COR_PERIOD = 6335,          // months
    BK_CONFIRM_OWN = 6340,
    BK_CONFIRM_SWIFT = 6341,
    BK_BAD_KMA = 6342,             // KMA text
    BK_SAME_REMOVABLE = 6343,      // the drive (the removable medium's directory)
    BK_NO_SPACE = 6344,            // bytes needed
    BK_USER_LOG_FAILED = 6345,
    BK_BAD_VERSION = 6346,
    BK_HOST_NO_PREFIX = 6347,
    BK_BACKUP_STOPPED = 6350,
    BK_RESTORE_STOPPED = 6351,
    BK_ASK_MKDIR = 6381,           // path
    BK_RESERVED_6382 = 6382,
    BK_ASK_OVERWRITE = 6383,       // path
    BK_RESERVED_6384 = 6384,
    BK_ASK_CLEAR_KEYS = 6384,      // file name: a file with keys in clear, OK or Cancel
    BK_ASK_NO_MAC = 6384,          // question text: a file whose records no MAC protects, OK or Cancel
    BK_ASK_VOLUME_FILE = 6385,     // volume request
    BK_ASK_CHANGE_MEDIUM = 6386,
    BK_ASK_INSERT_VOLUME = 6387,   // volume number
    BK_ASK_DELETE_ALL = 6388,
    BK_ASK_DELETE_KMA = 6389,      // KMA text
    BK_PROGRESS_RECORD = 6390,     // record text
    BK_PROGRESS_READ = 6391,       // count
    BK_PROGRESS_RESTORED = 6392,   // count
    BK_PROGRESS_ADDED = 6393,      // count
    BK_PROGRESS_UPDATED = 6394,    // count
    BK_PROGRESS_BACKED_UP = 6395,  // count
    BK_RESTORE_NOTHING = 6396,
    BK_BACKUP_NOTHING = 6397,
    BK_PROGRESS_DELETING = 6398,
};

// The response callback: code and data (a number, a text or a structure by
// code) in, the answer out. The data carries pointers, so it is pointer-wide.
typedef uint32_t (*BACK_RESP_FN)(uint32_t code, uintptr_t data);
// The log callback: every line of the run's log, before it reaches the file.
typedef void (*BACK_LOG_FN)(const char* line);

// The data of 6325 and 6385: the volume and the file name buffer of that
// volume, which the callback may replace.
constexpr size_t BK_VOLUME_FILE_SIZE = 250;
struct back_volume_req_s {
    int32_t volume;
    char* file;  // BK_VOLUME_FILE_SIZE bytes
};

// Backup selection (formats 1 to 3; format 4 takes only the KMA selector).
struct back_bswift_aut_s {
    char kma[12];        // "ALL", or one own KMA of 8 or 11 characters
    int32_t complete;    // 1 complete file, 0 partial file
    char password[9];    // format 1: 8 characters, blank-padded, upper case
};

// Restore options of own-system files of types 1 and 2.
struct back_rz32_s {
    char password[9];
};

// Restore defaults of pre-agreements (type 5), and the start of the two records below.
struct back_rswift_preag_s {
    int32_t date_given;    // 1: valid_from is used; 0: valid from today
    char valid_from[12];   // YYYYMMDD and a NUL
    int32_t add_mt960;
    int32_t distribute;
    int32_t approved;
    int32_t auto_start;
};

// One entry of the destination-KMA translation table (21 bytes).
#pragma pack(push, 1)
struct tbl_dest_kma_s {
    char dest[9];
    char kma[12];
};
#pragma pack(pop)
static_assert(sizeof(tbl_dest_kma_s) == 21);

// Restore options of SWIFT key data (types 3 and 4).
struct back_rswift_aut_s {
    back_rswift_preag_s preag;
    char key_direction;    // '1' uni, '2' bi started by the own bank, '3' bi started by the correspondent
    int16_t own_period;    // months, 1 to 99
    int16_t cor_period;
    int32_t tt_entries;
    tbl_dest_kma_s* tt;
    int32_t mode;          // 1 migrate, 0 distribute
};

// Restore options of host key files (types 7 and 8).
struct back_rhost_s {
    back_rswift_preag_s preag;
    char key_direction;
    int16_t own_period;
    int16_t cor_period;
    int32_t tt_entries;
    tbl_dest_kma_s* tt;
    char password[12];
};

// A key entry of a bilateral key record, and its pre-agreement block.
typedef auth_key_slot bk_data_s;
struct bk_preag_s {
    char key_direction;    // "0"/"1" bi-directional, "2"/"3" uni-directional
    unsigned char rest[16];
};
static_assert(sizeof(bk_preag_s) == sizeof(auth_sxxx::val_pr));

// The option provider of Restore: fills *options for the type; 0 continue,
// 104 cancelled, another code stops.
typedef uint32_t (*BACK_OPT_FN)(RESTFORMAT type, void** options);
