// The format process protocol: requests on the message pipe "FMSGINPUT",
// answers on "FMSGOUTPUT", each a pipe record (type, length counted from the
// length word on, data), integers in the machine's byte order. The client side
// is HandlePipe; the format process fmtprocs serves the requests one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmanager/qmgtbuf.h"

constexpr char FMT_INPUT_PIPE[] = "FMSGINPUT";
constexpr char FMT_OUTPUT_PIPE[] = "FMSGOUTPUT";

enum : int32_t {
    FMT_ID_TEXT = 0,
    FMT_ID_FORMATTED = 1,
    FMT_ID_SHUTDOWN = 9999,
    FMT_REQUEST_LENGTH = 32476,   // length word of a format request
    FMT_SHUTDOWN_LENGTH = 9,      // length word, format id, one zero byte
    FMT_ANSWER_FIXED = 17,        // length word of an answer with n = 0
    FMT_TEXT_MAX = 39999,
    FMT_RESULT_FAILED = 12,
};

#pragma pack(push, 1)
// The request area (32481 bytes): at most 32477 bytes follow the type.
struct FmtRequest {
    int32_t type;      // the requester's process id
    int32_t length;    // FMT_REQUEST_LENGTH; on a read the capacity in, the count out
    int32_t formatId;  // FMT_ID_...
    char message[QMGTQBUF_SIZE];  // the message part of the queue buffer
    char spare[1];
};
// The answer area (40021 bytes); an answer is at most 40020 bytes long.
struct FmtAnswer {
    int32_t type;        // copied from the request
    int32_t length;      // 17 + n
    int32_t result;      // 0, or 12 when the formatting failed
    int32_t formatId;    // copied from the request
    int32_t textLength;  // n, at most 39999
    char text[FMT_TEXT_MAX + 2];  // n characters and a zero
};
#pragma pack(pop)

static_assert(sizeof(FmtRequest) == 32481);
static_assert(offsetof(FmtRequest, formatId) == 8);
static_assert(offsetof(FmtRequest, message) == 12);
static_assert(offsetof(FmtRequest, message) + QMGTQBUF_SIZE == 32480);
static_assert(sizeof(FmtAnswer) == 40021);
static_assert(offsetof(FmtAnswer, result) == 8);
static_assert(offsetof(FmtAnswer, formatId) == 12);
static_assert(offsetof(FmtAnswer, textLength) == 16);
static_assert(offsetof(FmtAnswer, text) == 20);

// Capacities of the reads (the length word in, counted from the length word on).
constexpr int32_t FMT_REQUEST_CAPACITY = sizeof(FmtRequest) - 4;  // 32477
constexpr int32_t FMT_ANSWER_CAPACITY = sizeof(FmtAnswer) - 4;    // 40017

// True when an answer read with the count in its length word is whole: its
// text length lies within 0 to 39999 and within what was read, and the text
// ends with its zero. Answers come from another process and are not trusted.
bool FmtAnswerSound(const FmtAnswer& answer);

// The client side. Opens "FMSGINPUT" and "FMSGOUTPUT" when either handle is
// not yet open: 0, or the code of open_msg_pipe (message 4102; nothing stays open).
long QrxOpenProcCom(void** input, void** output);
// Sends request (the caller has set its type to its process id, its format id
// and its message part) and waits for the answer of its type: the answer's
// result (0, or 12 when the formatting failed), or the code of the pipe
// operation that failed (messages 4102, 4101, 4100). A read that fails because
// the format process has gone ends the wait; the pipes are then opened afresh
// at the next call.
long HandlePipe(FmtRequest* request, FmtAnswer* answer);
