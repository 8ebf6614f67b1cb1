// The frames that carry one CPI-C conversation over a TCP connection:
//   4 bytes body length (big-endian), 1 byte type, 1 byte flags, the body.
// Shared by the library and the transaction program starter.
#pragma once

#include <cstdint>
#include <string>

namespace cpic {

enum FrameType : uint8_t {
    FRAME_ALLOCATE = 1,        // body: TP name, user id, password, local LU (fields)
    FRAME_ALLOCATE_REPLY = 2,  // body: 4-byte return code, big-endian
    FRAME_DATA = 3,            // body: one logical record
    FRAME_CONFIRM = 4,         // flags: FLAG_WITH_SEND_TURN, FLAG_WITH_DEALLOCATE
    FRAME_CONFIRMED = 5,
    FRAME_SEND_TURN = 6,       // the sender goes to receive state
    FRAME_DEALLOCATE = 7,      // flags: FLAG_ABEND
    FRAME_ERROR = 8,           // send error; FLAG_PURGE when the sender was receiving
    FRAME_PURGE_MARK = 9,      // ends what the error's sender discards
};

enum : uint8_t {
    FLAG_WITH_SEND_TURN = 1,
    FLAG_WITH_DEALLOCATE = 2,
    FLAG_ABEND = 1,
    FLAG_PURGE = 1,
    FLAG_SYNC_CONFIRM = 1,     // on FRAME_ALLOCATE
    FLAG_SECURITY_SAME = 2,    // on FRAME_ALLOCATE: the user id is the allocator's own, already verified
};

// The largest record one send may carry.
constexpr uint32_t kMaxRecord = 32767;
// The largest body any frame may have (an allocate with its fields).
constexpr uint32_t kMaxBody = kMaxRecord + 1024;

struct Frame {
    uint8_t type = 0;
    uint8_t flags = 0;
    std::string body;
};

// Writes one frame whole; false when the connection failed.
bool writeFrame(int fd, uint8_t type, uint8_t flags, const std::string& body = {});
// Reads one frame; false at the end of the connection, on a failure or on a
// malformed frame.
bool readFrame(int fd, Frame& frame);
// True when a frame (or the end of the connection) waits to be read.
bool frameWaiting(int fd);

// Length-prefixed text fields inside a body (2-byte big-endian lengths).
void putField(std::string& body, const std::string& text);
bool takeField(const std::string& body, size_t& at, std::string& text);
std::string encodeCode(int32_t code);
int32_t decodeCode(const std::string& body);

// Environment variables through which the starter hands a conversation over.
constexpr const char* kEnvConvFd = "QRX_CPIC_CONV_FD";
constexpr const char* kEnvTpName = "QRX_CPIC_TP_NAME";
constexpr const char* kEnvUserId = "QRX_CPIC_USER_ID";
constexpr const char* kEnvPartnerLu = "QRX_CPIC_PARTNER_LU";
constexpr const char* kEnvSyncLevel = "QRX_CPIC_SYNC_LEVEL";

}  // namespace cpic
