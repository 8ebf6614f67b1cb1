// The executer's state between the records of a conversation and the helpers
// its parts share: the conversation log, replies, the status file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "rapiexec/rapicnvt.h"
#include "rapiexec/tsirecord.h"

namespace rapiexec {

constexpr const char* kPrefix = "QRXTSI_tst";

// The 8-byte status record of an application name, numbers least significant
// byte first.
#pragma pack(push, 1)
struct TsiStatus {
    uint16_t state = 0;
    unsigned char token[4] = {0, 0, 0, 0};
    uint16_t rc = 99;
};
#pragma pack(pop)
static_assert(sizeof(TsiStatus) == 8);
enum : uint16_t { TSI_STATE_NONE = 0, TSI_STATE_REPLIED = 1, TSI_STATE_CARRIED_OUT = 3 };

struct TsiState {
    TsiRecord* record = nullptr;
    unsigned char* data = nullptr;
    uint16_t length = 0;        // of the current data area, server's order
    FILE* log = nullptr;
    int trace = 0;
    char appl[RAPI_APPL_SIZE + 1] = "";
    bool refused = false;
    bool statusBroken = false;  // a status write failed: only QRXDetach runs
    char* text = nullptr;       // the API's text buffer, once a create or read returned it
    RapiConversion cnv;
    int statusFd = -1;
    std::string statusPath;
    unsigned char token[4] = {0, 0, 0, 0};
};

TsiState& state();

void tlog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the length field to 34 + n and runs the outbound exits: 0, 7015 or 7014.
uint16_t prepareReply(size_t n);
// The error reply: result and return code field set to code, a 42-byte reply.
void errorReply(uint16_t code);

// The status file of the session's application name: opened (or created with
// state 0, token 0, return code 99) and locked for the conversation. 0, 7099
// or 7019.
uint16_t openStatus();
void closeStatus();
// 0 with the record, or 7019.
uint16_t readStatus(TsiStatus* status);
// 0, or 7019 after the file was closed and deleted.
uint16_t writeStatus(uint16_t stateValue, const unsigned char token[4], uint16_t rc);

// DELIVER of one valid id whose record passed the checks: runs the call and
// prepares its reply.
void runCall(unsigned id);

}  // namespace rapiexec
