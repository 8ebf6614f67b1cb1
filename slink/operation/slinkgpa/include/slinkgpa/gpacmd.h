// The records of the GPA command pipe between the operating GUI and the
// message process: the command codes with their parameter offsets, the INIT
// command with its LT definition entries, and the answer record. They travel
// in the data area of the pipe record fjkdint_s, little-endian, unpadded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "basetool/settingms.h"

// Command codes (int32 at offset 0 of the data area).
enum : int32_t {
    GPA_CMD_INIT = 1,
    GPA_CMD_LT_STATUS = 4,
    GPA_CMD_TERMINATE = 5,
    GPA_CMD_LOGIN = 6,
    GPA_CMD_LOGOUT = 7,
    GPA_CMD_SELECT = 8,
    GPA_CMD_QUIT = 9,
    GPA_CMD_ABORT = 10,
    GPA_CMD_ENGINE_STATUS = 11,
};

// Sizes of the INIT command and of the answer.
enum : int32_t {
    GPA_INIT_SIZE = 2708,
    GPA_INIT_MAX = 2712,
    GPA_INIT_ENTRIES = 32,
    GPA_RET_BLOCK = 320,
};

// Parameter offsets of the commands within the data area.
enum : int32_t {
    // LT status, LOGIN, LOGOUT, SELECT, QUIT, ABORT
    GPA_OFF_LT = 4,
    GPA_OFF_STATUS_AP = 13,
    GPA_OFF_LOGIN_SEQ = 13,
    GPA_OFF_LOGIN_RAND = 17,
    GPA_OFF_LOGIN_RESP = 21,
    GPA_OFF_LOGIN_KEY = 59,
    GPA_OFF_LOGIN_WHL = 75,
    GPA_OFF_LOGIN_KERNEL = 77,
    GPA_OFF_LOGIN_ICC = 79,
    GPA_OFF_LOGOUT_STAMP = 13,
    GPA_OFF_SELECT_AP = 13,
    GPA_OFF_SELECT_SEQ = 16,
    GPA_OFF_SELECT_RAND = 20,
    GPA_OFF_SELECT_RESP = 24,
    GPA_OFF_SELECT_WINDOW = 28,
    GPA_OFF_SELECT_STATE = 32,
    GPA_OFF_SELECT_DELIVERY = 35,
    GPA_OFF_SELECT_KEY = 248,
    GPA_OFF_SELECT_WHL = 264,
    GPA_OFF_SELECT_KERNEL = 266,
    GPA_OFF_SELECT_ICC = 268,
    GPA_OFF_QUIT_AP = 13,
    GPA_OFF_QUIT_STAMP = 21,
    GPA_OFF_ABORT_AP = 13,
    // INIT
    GPA_OFF_INIT_ACKTIME = 8,
    GPA_OFF_INIT_PDU1 = 12,
    GPA_OFF_INIT_PDU2 = 16,
    GPA_OFF_INIT_V20 = 20,
    GPA_OFF_INIT_V24 = 24,
    GPA_OFF_INIT_LINE = 28,
    GPA_OFF_INIT_TEXT40 = 40,
    GPA_OFF_INIT_PHONE = 45,
    GPA_OFF_INIT_TEXT75 = 75,
    GPA_OFF_INIT_ENTRIES = 105,
    GPA_OFF_INIT_DIAL = 2601,
    GPA_OFF_INIT_T2603 = 2603,
    GPA_OFF_INIT_LINK = 2607,
    GPA_OFF_INIT_LOCAL = 2616,
    GPA_OFF_INIT_DEST = 2632,
    GPA_OFF_INIT_CONNID = 2641,
    GPA_OFF_INIT_LDTE = 2644,
    GPA_OFF_INIT_RDTE = 2660,
    GPA_OFF_INIT_SUSPEND = 2676,
    GPA_OFF_INIT_RETRIES = 2696,
    GPA_OFF_INIT_DELAY = 2700,
    GPA_OFF_INIT_MAXDELAY = 2704,
};

// Entry types of ltinit_s.
enum : int32_t { LTINIT_LT = 0, LTINIT_ALIAS = 1, LTINIT_FIN = 2, LTINIT_END = 3 };

#pragma pack(push, 1)
// One LT definition entry of INIT.
struct ltinit_s {
    int32_t type;
    char lt_name[9];
    char ap_field[8];     // 'F' and blanks for a FIN application, zero for an LT
    char owner_name[9];   // types 1 and 2
    char snd_queue[4][8];
    char empty_queue[8];  // taken when all four send queues are empty fields
    char rcv_queue[8];
};

// The answer record, at the data area of the return record.
struct gret {
    int32_t kind;         // 12 INIT, LT status or invalid command; 13 engine status
    int32_t result;       // 0 done, 1 INIT repeated, 8 LT not found, 12 invalid, 16 link up
    int32_t engine_status;
    int32_t line_type;    // INIT offset 28
    int32_t link_down;    // gpaltcdc
    char lt_name[9];
    char ap_name[8];
    char nlsn[4];
    char auth_seq[4];     // characters 9 to 12 of field 501
    char session_no[4];
    char nisn[6];
    char nosn[6];
    char window;
    int32_t isno;
    int32_t osno;
    int32_t lsst[8];
    int32_t recovery_words[6];
    int32_t tx_pending;
    char selct[3];
    char delivery_text[181];
    int16_t dial_type;    // INIT offset 2601
};
#pragma pack(pop)

static_assert(sizeof(ltinit_s) == 78);
static_assert(offsetof(ltinit_s, lt_name) == 4 && offsetof(ltinit_s, ap_field) == 13 &&
              offsetof(ltinit_s, owner_name) == 21 && offsetof(ltinit_s, snd_queue) == 30 &&
              offsetof(ltinit_s, empty_queue) == 62 && offsetof(ltinit_s, rcv_queue) == 70);
static_assert(sizeof(gret) == 316);
static_assert(offsetof(gret, lt_name) == 20 && offsetof(gret, ap_name) == 29 && offsetof(gret, nlsn) == 37 &&
              offsetof(gret, auth_seq) == 41 && offsetof(gret, session_no) == 45 && offsetof(gret, nisn) == 49 &&
              offsetof(gret, nosn) == 55 && offsetof(gret, window) == 61 && offsetof(gret, isno) == 62 &&
              offsetof(gret, osno) == 66 && offsetof(gret, lsst) == 70 && offsetof(gret, recovery_words) == 102 &&
              offsetof(gret, tx_pending) == 126 && offsetof(gret, selct) == 130 &&
              offsetof(gret, delivery_text) == 133 && offsetof(gret, dial_type) == 314);
static_assert(GPA_OFF_INIT_ENTRIES + GPA_INIT_ENTRIES * sizeof(ltinit_s) == GPA_OFF_INIT_DIAL);

// A second of the pauses of the message process and of the operating GUI's
// waits for it: 1000 ms, unless QRX_GPA_SECOND_MS sets 10 to 1000 (test
// instances use it to see a start or a new INIT through without waiting out
// the pauses between its steps).
inline int gpa_pause_second_ms() {
    return static_cast<int>(SettingMs("QRX_GPA_SECOND_MS", 10, 1000, 1000));
}
