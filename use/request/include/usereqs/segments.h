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
