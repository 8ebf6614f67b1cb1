// The six CRC-16 field-group checksums of a message row. A checksum that no
// longer matches its fields means that the row was changed outside the system;
// get and read test them after each fetch. A group's checksum is the sum of its
// fields' CRCs modulo 65536, kept as a signed 16-bit value, so the sums of rows
// already stored stay valid only while this arithmetic stays exactly as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Builds the CRC table. Call once per process before the first checksum (the
// request processor does so at start); without it every checksum is 0. 0.
int32_t init_crc();

// The checksum of one field: the CRC of its length bytes (0 for none).
uint16_t field_crc(size_t length, const void* address);

// The group checksums over the fields of buf, each field up to its terminator:
// keys (key1, key2, key3); message status (tid, createtime, sent, plus the value
// of prt itself); trace (truid, trfun, trerr, trdat, trtim); control (ok, ack,
// route, comment, txt1, txt2, txt3, txt4, txt5). The queue name is field_crc of
// queue; netw belongs to no group.
int16_t crc_keys(const QMGTBUF& buf);
int16_t crc_msgstats(const QMGTBUF& buf);
int16_t crc_trace(const QMGTBUF& buf);
int16_t crc_control(const QMGTBUF& buf);
// The queue name and text checksums as stored.
int16_t crc_queue(const QMGTBUF& buf);
int16_t crc_text(const QMGTBUF& buf);  // 0 when length is 0

// Tests a fetched row in buf against its six stored checksums. Which groups are
// tested follows buf's option: 0 text (when length is above 0), control, trace,
// message status, keys, queue name; QMGT_TEXT text (when length is above 0);
// QMGT_TRACE trace; QMGT_C_TRACE trace, control; QMGT_KEYS keys, message status;
// any other option none. Each group that differs is reported at once into buf's
// QMGTCA (8, reason 215, "<group> changed by external"), and the test goes on,
// so the area ends with the last mismatch. 8 if any group differed, else 0.
int32_t check_crc(QMGTBUF* buf, int16_t stored_queue, int16_t stored_keys, int16_t stored_msgstats,
                  int16_t stored_trace, int16_t stored_control, int16_t stored_text);
