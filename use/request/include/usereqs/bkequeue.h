// The library's own client of queue management, through which the key
// exchange functions put their messages (MT 960, MT 966, MT 999 key reports)
// into the queues: one queue buffer and one attachment per process under a
// requester name of its own ("KD" and six digits from the login name), or the
// ZOV batch process's attachment ("USEBTCH1") once the attach indicator is
// set. Also the key report senders and the working key derived from the secure
// transmission key, which stays in this process's memory only.
#pragma once

#include <cstdint>

#include "keyrec/auth_sxxx.h"
#include "usereqs/csmbuild.h"

// Detaches when attached. 0.
int16_t tpz_detach_q();
// The caller is attached as "USEBTCH1" already: every request carries that
// name and no attach is made. 0.
int16_t tpz_set_attach_ind();
// Detaches when attached: 16.
int32_t fjkabnd(const char* text);

// Sends the MT 999 key report of the record from queue_snd_c: 0; 16 when the
// secure transmission key cannot be read (9116) or queue management refused;
// 32 when the buffer or the attach failed. The record is not stored again.
int16_t tpz_dist_bk(auth_sxxx* record);
// Sends the MT 999 deletion report of the record: 0 once attached, else 32.
int16_t tpz_del_cor(auth_sxxx* record);

// While a command of the batch process runs, the library puts its messages
// through the caller's buffer and attachment (callers); null gives the
// library its own buffer back.
struct QMGTBUF;
void tpz_lend_buffer(QMGTBUF* callers);

// The catalogue text of the last message that the key exchange functions
// logged (empty after tpz_note_message("")), for the answers to the host.
void tpz_note_message(const char* text);
const char* tpz_noted_message();

// Copies the library's message area (text and information) into its queue
// buffer. 0.
int16_t set_qbuf();

// --- Within the library ---

// The message area, its information text (128) and source queue (9).
apdu01tx_s* tpz_msg_area();
char* tpz_msg_info();
// Allocates the buffer and attaches when not attached: 0, 16 when queue
// management refused the attach, 32 without buffer.
int16_t tpz_attach_q();
// A new message reference number (16 characters and a zero) into mrn: 0 or 16.
int16_t tpz_get_mrn(char* mrn);
// set_qbuf, then the message routed from sourceQueue with the routing name
// "QRXCUSE ": 0, or 16 when queue management answered above 4.
int16_t tpz_route_msg(const char* sourceQueue);
// Copies the record's text (cut to the longest message), the information
// text (null: none) and cleared trace fields into buffer.
void tpz_copy_record(QMGTBUF* buffer, const apdu01tx_s* record, const char* information);
// Fills the route request of buffer: source queue, the routing name (null:
// left as it is), the "ok" field, and the message fields cleared.
void tpz_route_request(QMGTBUF* buffer, const char* queue, const char* routeName, const char* ok);
// The requester name the library uses ("" before its first attach).
const char* tpz_requester();

// The working key: deciphered from the secure transmission key of ZOV table 1
// once per process. 0 with key filled (derived now or before); 4 when no
// secure transmission key is installed (key unset); else the SQL code of the
// table read. kcv receives the table's check value (8 blanks without a row).
long tpz_working_key(unsigned char* key, char* kcv);
