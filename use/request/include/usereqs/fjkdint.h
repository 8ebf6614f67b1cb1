// The record of the six RERID Avod pipes: the GPA command and return pipes
// between the operating GUI and the message process, and the four OSI pipes
// between the message process and the protocol engine. One fixed 11147-byte
// layout, little-endian, without padding, sent behind a 4-byte length word in
// an operating-system layer message of type 100.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    FJK_DINT_SIZE = 11147,           // the whole record
    FJK_DINT_HEADER = 127,           // offset of the data area
    FJK_DINT_DATA_SIZE = 11020,      // the data area
    FJK_DINT_MAX_DATA = 11028,       // maximum data length in the processes' buffers
    FJK_PIPE_MSG_TYPE = 100,         // message type of every pipe message
    FJK_PIPE_ENVELOPE = 11159,       // type, length word, record and 4 spare bytes
    FJK_PIPE_CARRIED = 11143,        // the record's first bytes, which a whole-record message carries
};

#pragma pack(push, 1)
struct fjkdint_s {
    int16_t buf_len;         // 11147, set by the owner of the buffer
    int16_t used_len;        // 123 + data_len: the meaningful bytes
    int32_t kind_flags;      // from the engine: 2 message data, 4 status indication
    int32_t ack_flags;       // bit 0 message record taken, bit 1 command record taken
    int32_t engine_flags;    // bit 0 set by the engine with kind 2
    int32_t request_flags;   // set by the message process toward the engine
    char rand_resp[8];       // login random and response
    char session_key[16];    // session key of a login or select
    char seq_rec[8];         // sequence number and recovery counter
    char name1[20];          // connection name of the first login
    char name2[20];          // LT or application name
    int16_t status_code;     // of a status indication
    int32_t status_detail;   // of a status indication
    char name3[20];          // text field of a status indication
    char unused118;
    int16_t max_data_len;    // 11028, or 2712 in the INIT command
    int16_t unused121;
    int16_t data_len;        // length of the data at 127 (see the block word)
    int16_t block_word;      // second word of a message block of the message process
    char data[FJK_DINT_DATA_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(fjkdint_s) == FJK_DINT_SIZE);
static_assert(offsetof(fjkdint_s, used_len) == 2);
static_assert(offsetof(fjkdint_s, kind_flags) == 4);
static_assert(offsetof(fjkdint_s, ack_flags) == 8);
static_assert(offsetof(fjkdint_s, engine_flags) == 12);
static_assert(offsetof(fjkdint_s, request_flags) == 16);
static_assert(offsetof(fjkdint_s, rand_resp) == 20);
static_assert(offsetof(fjkdint_s, session_key) == 28);
static_assert(offsetof(fjkdint_s, seq_rec) == 44);
static_assert(offsetof(fjkdint_s, name1) == 52);
static_assert(offsetof(fjkdint_s, name2) == 72);
static_assert(offsetof(fjkdint_s, status_code) == 92);
static_assert(offsetof(fjkdint_s, status_detail) == 94);
static_assert(offsetof(fjkdint_s, name3) == 98);
static_assert(offsetof(fjkdint_s, max_data_len) == 119);
static_assert(offsetof(fjkdint_s, data_len) == 123);
static_assert(offsetof(fjkdint_s, block_word) == 125);
static_assert(offsetof(fjkdint_s, data) == FJK_DINT_HEADER);

// The secrets of a record that no trace may show: login random, response and
// session key (bytes 20 to 43) and, in the LOGIN (6) and SELECT (8) commands
// of the GPA command pipe, their random, response and session key. Copies
// length bytes of record into out (at least length bytes) with those bytes
// replaced by '*'; withCommand also masks the command fields.
void fjkMaskRecord(const void* record, long length, void* out, bool withCommand);
