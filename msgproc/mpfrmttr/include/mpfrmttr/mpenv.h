// The message environment strings that describe a queued message's control
// data to the message processing library: a data environment (queue control
// fields), a telex environment (telex control data) and a host link
// environment, built from the current queue buffer.
//
// A string is a run of items, each a tag (":MID:" ...), its value and one byte
// 0xFF, and ends with a zero byte; the first item is ":ZIBOL:" naming the
// string. The buffer pointer and the four buffers are process-wide and
// unguarded: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct QMGTBUF;

// Sizes of the buffers of QrxMPAllocEnv.
constexpr size_t QRX_MP_DATA_ENV_SIZE = 2700;
constexpr size_t QRX_MP_ZLINK_ENV_SIZE = 100;
constexpr size_t QRX_MP_TELEX_ENV_SIZE = 1100;
constexpr size_t QRX_MP_TELEX_RECORD_SIZE = 1100;  // holds the TELEX record read from txt4

enum : int32_t { QRX_MP_ENV_OK = 0, QRX_MP_ENV_NO_MEMORY = 8 };

// Makes buffer the current buffer whose fields the builders read (the caller
// keeps it alive while it builds).
void QrxMPSetQmgtBuf(QMGTBUF* buffer);
QMGTBUF* QrxMPGetQmgtBuf();

// Obtains the four buffers (data, host link, telex, telex record); a buffer
// already held is kept. 0, or 8 when one could not be obtained (each such one
// is logged and the others are still requested).
int32_t QrxMPAllocEnv();
// Releases the buffers obtained; 0.
int32_t QrxMPFreeEnv();

// The builders: each clears its buffer and builds its string there; the string
// stays valid until the next call of the same builder or QrxMPFreeEnv. Without
// a current buffer or without the buffers the result is an empty string.
char* QrxMPMapQmgtToData();
// Empty when the current message's netw is not 3 (telex).
char* QrxMPMapQmgtToTelexEnv();
// Empty when the message carries no host link data (key3 of 8 characters or fewer).
char* QrxMPMapQmgtToZLinkEnv();
