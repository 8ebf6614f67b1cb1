// The template area of an instance and the request to its server: the records
// that the template server, its stop tool and every reader of the area share
// byte for byte. The area is mapped at different addresses in each process, so
// it holds offsets only; integers are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Request ids of TptRequest.
enum : int32_t {
    TPT_REQ_GET_TEMPLATE = 1,  // GetTmplt: load one template
    TPT_REQ_GET_LIST = 2,      // GetList: reload the list
    TPT_REQ_INV_TEMPLATE = 3,  // InvTmplt: mark one template as not loaded
    TPT_REQ_INV_LIST = 4,      // InvList: mark the list as invalid
    TPT_REQ_STOP = 5,          // StopTptProc
};

#pragma pack(push, 1)
// One request on the server's queue, sent as a message of type 0.
struct TptRequest {
    int32_t request_id;
    char user_id[9];       // zero-terminated requester, for the server's log texts
    char template_id[11];  // zero-terminated identifier (8 characters at most)
};

// The header at the start of the area.
struct TptSharedArea {
    int32_t area_size;     // TPT_AREA_SIZE
    int32_t entry_offset;  // 36; the entry table starts at 36 x entry_offset
    int32_t entries_end;   // 36 + 192 x entry_count
    int32_t text_low;      // lowest byte used by texts; TPT_TEXT_TOP when none
    int32_t entry_count;
    int32_t list_change;   // moved on by every list reload and invalidation
    char reserved[8];
    int32_t list_invalid;  // 1 after InvList, 0 after GetList
};

// One template of the entry table.
struct TptEntry {
    char template_id[9];     // trailing blanks removed
    char description[101];
    char template_lt[13];    // empty: for every LT
    char application[9];
    char category[9];
    char message_type[9];
    char owner_user[9];
    char owner_stamp[11];
    char reserved[2];
    int32_t data_offset;     // template data, while loaded is 1
    int32_t text_offset;     // second text, while loaded is 1
    int32_t change_count;    // +1 modulo 128 at every reload, invalidation or miss
    int32_t loaded;          // 1: both texts are in the text area
    int32_t missing;         // 1: asked for but not in the database
};
#pragma pack(pop)

static_assert(sizeof(TptRequest) == 24);
static_assert(offsetof(TptRequest, user_id) == 4);
static_assert(offsetof(TptRequest, template_id) == 13);

static_assert(sizeof(TptSharedArea) == 36);
static_assert(offsetof(TptSharedArea, entries_end) == 8);
static_assert(offsetof(TptSharedArea, text_low) == 12);
static_assert(offsetof(TptSharedArea, entry_count) == 16);
static_assert(offsetof(TptSharedArea, list_change) == 20);
static_assert(offsetof(TptSharedArea, list_invalid) == 32);

static_assert(sizeof(TptEntry) == 192);
static_assert(offsetof(TptEntry, description) == 9);
static_assert(offsetof(TptEntry, template_lt) == 110);
static_assert(offsetof(TptEntry, application) == 123);
static_assert(offsetof(TptEntry, category) == 132);
static_assert(offsetof(TptEntry, message_type) == 141);
static_assert(offsetof(TptEntry, owner_user) == 150);
static_assert(offsetof(TptEntry, owner_stamp) == 159);
static_assert(offsetof(TptEntry, data_offset) == 172);
static_assert(offsetof(TptEntry, text_offset) == 176);
static_assert(offsetof(TptEntry, change_count) == 180);
static_assert(offsetof(TptEntry, loaded) == 184);
static_assert(offsetof(TptEntry, missing) == 188);

constexpr int32_t TPT_AREA_SIZE = 4194304;
constexpr int32_t TPT_ENTRY_OFFSET = 36;
constexpr int32_t TPT_TEXT_TOP = TPT_AREA_SIZE - 1;
constexpr int32_t TPT_ENTRY_SIZE = static_cast<int32_t>(sizeof(TptEntry));
// Where the entry table starts with the stored entry_offset.
constexpr int32_t TPT_TABLE_START = TPT_ENTRY_OFFSET * TPT_ENTRY_OFFSET;
// change_count moves modulo this.
constexpr int32_t TPT_CHANGE_MODULO = 128;
// Most readers inside the area at once (the reader count semaphore's maximum).
constexpr int32_t TPT_MAX_READERS = 10;

// The registry of the readers inside, in the bytes between the header and the
// entry table that the records leave unused. A reader writes its process id
// into a free slot once it is inside and clears it when it leaves; the server
// writes its own id into writer_pid while it changes the area. So the server
// can tell the readers that ended inside (and reclaim their count), and a
// reader that finds a change begun steps out again: a reader that ends
// cannot block the server, and no reader reads while the server writes.
struct TptReaderRegistry {
    int32_t writer_pid;
    int32_t reader_pid[TPT_MAX_READERS];
};
constexpr size_t TPT_REGISTRY_OFFSET = sizeof(TptSharedArea);
static_assert(TPT_REGISTRY_OFFSET + sizeof(TptReaderRegistry) <= static_cast<size_t>(TPT_TABLE_START));
static_assert(TPT_REGISTRY_OFFSET % alignof(int32_t) == 0);

inline TptSharedArea* TptHeader(void* area) { return static_cast<TptSharedArea*>(area); }
inline TptReaderRegistry* TptRegistry(void* area) {
    return reinterpret_cast<TptReaderRegistry*>(static_cast<char*>(area) + TPT_REGISTRY_OFFSET);
}
// Entry i of the table, placed as every reader places it: 36 x entry_offset.
inline TptEntry* TptEntryAt(void* area, int32_t i) {
    return reinterpret_cast<TptEntry*>(static_cast<char*>(area) + TptHeader(area)->entry_offset * TPT_ENTRY_OFFSET +
                                       static_cast<size_t>(i) * sizeof(TptEntry));
}
