// The shared segments of the RERID Avod processes: the LT table "GPA_SEG_LTT"
// (its header is read and written here) and the message log ring "GPA_SEG_MSG"
// of 200 operator messages, with the ring's writer, the catalogue text fetch
// and the log level query used beside them.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    GPA_MSG_SLOTS = 200,
    GPA_MSG_SLOT_SIZE = 128,
    GPA_MSG_TEXT_SIZE = 108,
    GPA_SEG_MSG_SIZE = GPA_MSG_SLOTS * GPA_MSG_SLOT_SIZE,  // 25600
    LTT_HEAD_SIZE = 159,
    LTT_ENTRY_SIZE = 596,
};

// One slot of the message log ring.
struct gpa_msg_entry {
    int32_t time;        // seconds since 1970 (UTC); 0: never written
    char reserved[16];   // zero
    char text[GPA_MSG_TEXT_SIZE];
};
static_assert(sizeof(gpa_msg_entry) == GPA_MSG_SLOT_SIZE);
static_assert(offsetof(gpa_msg_entry, text) == 20);

// The header of the LT table segment. Address fields hold values of the
// message process's own mapping and mean nothing elsewhere; the semaphore
// handles are the engine's (fjkSemHandle).
#pragma pack(push, 1)
struct ltthead_s {
    int32_t first_entry;      // address of the first entry in the message process
    int32_t own_address;      // an address of the message process
    int16_t size;             // bytes of the segment
    char unused10[4];
    int32_t sem_handles[4];   // AEVC_OSI_C, AEVC_OSI_M, GPA_OSI_C, GPA_OSI_M
    char unused30[24];
    int16_t msg_last;         // ring slot written last
    int16_t msg_next;         // next ring slot, 0 to 199
    char unused58[4];
    int32_t gpa_pid;
    int32_t engine_pid;
    int32_t x25_pid;
    int32_t link_state;       // 8: the network connection is up
    char link_id[18];
    char abend;               // 1: a RERID Avod process ended abnormally
    char stop;                // 1: orderly stop asked for
    char reinit;
    char init_accepted;
    char unused100[59];
};
#pragma pack(pop)
static_assert(sizeof(ltthead_s) == LTT_HEAD_SIZE);
static_assert(offsetof(ltthead_s, sem_handles) == 14);
static_assert(offsetof(ltthead_s, msg_last) == 54);
static_assert(offsetof(ltthead_s, msg_next) == 56);
static_assert(offsetof(ltthead_s, gpa_pid) == 62);
static_assert(offsetof(ltthead_s, engine_pid) == 66);
static_assert(offsetof(ltthead_s, link_state) == 74);
static_assert(offsetof(ltthead_s, link_id) == 78);
static_assert(offsetof(ltthead_s, abend) == 96);
static_assert(offsetof(ltthead_s, stop) == 97);
static_assert(offsetof(ltthead_s, init_accepted) == 99);

#pragma pack(push, 1)
// One entry of the LT table: an LT, an application of an LT, or a further
// address an LT serves. Texts are fixed-width and blank-padded unless said
// otherwise; the address fields hold values of the message process's own
// mapping. The fields that get_nlsn fills from the ZOV database are written
// with a terminator behind them (the byte after each lies outside the field).
struct lttentry_s {
    int16_t entry_len;        // 596
    unsigned char end_mark;   // 0xFF in the entry after the last
    char lt_name[9];
    char ap_id;
    char login_stamp[10];
    char owner_name[9];
    char ap_name[8];
    int16_t is_lt;
    int16_t is_ap;
    int16_t is_alias;
    int16_t no_auth;
    int16_t bg_auth;
    int32_t owner;
    char cur_queue[8];
    char rcv_queue[8];
    char snd_queue[4][8];
    int16_t skip_count[4];
    int16_t reset_flag[4];
    int32_t ack_table;
    int16_t ack_slot_len;     // 77
    int32_t ack_next;
    int32_t osna_p;
    int32_t osna_s;
    int16_t osna_slot_len;    // 69
    int32_t osna_p_next;
    int32_t osna_s_next;
    int16_t window;
    int16_t isno;
    int16_t osno;
    int32_t lsst[8];
    int32_t recovery_words[6];
    int32_t tx_pending;
    char out_acks_flag;
    char unused213;
    char nlsn[4];             // login (LT) or select (application) sequence number
    char icc_set[7];          // chip card set, 6 digits and a terminator
    char kernel[2];           // kernel, 1 digit and a terminator
    char whl[3];              // whitelist, 2 digits and a terminator
    char login_rand[4];
    char login_resp[4];
    unsigned char session_key[16];
    char nisn[6];
    char nosn[6];
    char last_isn[6];
    char last_osn[6];
    char rec_isn[6];
    char rec_osn[6];
    char last_tisn[6];
    char last_tosn[6];
    char expiry[11];
    char end_stamp[6];
    char session_no[4];
    char auth_field[64];
    char selct[3];
    int16_t delivery_len;
    char delivery_text[180];
    char unused572[24];
};
#pragma pack(pop)
static_assert(sizeof(lttentry_s) == LTT_ENTRY_SIZE);
static_assert(offsetof(lttentry_s, lt_name) == 3 && offsetof(lttentry_s, ap_name) == 32 &&
              offsetof(lttentry_s, is_lt) == 40 && offsetof(lttentry_s, owner) == 50 &&
              offsetof(lttentry_s, snd_queue) == 70 && offsetof(lttentry_s, ack_table) == 118 &&
              offsetof(lttentry_s, osna_p_next) == 138 && offsetof(lttentry_s, window) == 146 &&
              offsetof(lttentry_s, lsst) == 152 && offsetof(lttentry_s, recovery_words) == 184 &&
              offsetof(lttentry_s, tx_pending) == 208 && offsetof(lttentry_s, out_acks_flag) == 212);
static_assert(offsetof(lttentry_s, nlsn) == 214 && offsetof(lttentry_s, icc_set) == 218 &&
              offsetof(lttentry_s, kernel) == 225 && offsetof(lttentry_s, whl) == 227 &&
              offsetof(lttentry_s, login_rand) == 230 && offsetof(lttentry_s, session_key) == 238 &&
              offsetof(lttentry_s, nisn) == 254 && offsetof(lttentry_s, last_tosn) == 296 &&
              offsetof(lttentry_s, expiry) == 302 && offsetof(lttentry_s, end_stamp) == 313 &&
              offsetof(lttentry_s, session_no) == 319 && offsetof(lttentry_s, auth_field) == 323 &&
              offsetof(lttentry_s, selct) == 387 && offsetof(lttentry_s, delivery_len) == 390 &&
              offsetof(lttentry_s, delivery_text) == 392);

// The LT table header in this process, set by alloc_shr (or by the creator of
// the segment); null while not mapped.
extern ltthead_s* lttp;

// Resolves alias, creates the instance's segment of size bytes or opens it when
// it exists, and zeroes size bytes of it: its address, or null when it cannot
// be created or opened, or when an existing one is smaller than size. A failed
// resolution ends the process.
void* my_alloc_shr(long size, const char* alias, void** handle);
// Resolves alias and opens the existing segment: its address or null. A failed
// resolution ends the process.
void* get_adr_shr(const char* alias, void** handle);
// Maps "GPA_SEG_MSG" (and "GPA_SEG_LTT" into lttp unless lttp is set): 0; ends
// the process when a segment is missing.
int alloc_shr(void** msgHandle, void** lttHandle);
// Appends one entry (108 bytes of text) to the ring under the ring's mutex: 0.
// Nothing is written while lttp is not set, nor when the mutex cannot be had
// within 5 seconds (a writer that ends while holding it hands it on).
int put_msg(const char* text);
// The catalogue text of number, without inserts, into buffer (800 bytes): 0.
int get_msg(int number, char* buffer);
// The log level of the system data table, or 4 when it cannot be read.
int loglevel();

// The slot addresses of this process's ring mapping (null before alloc_shr or
// my_alloc_shr of the ring).
gpa_msg_entry* fjkMsgSlot(int index);
