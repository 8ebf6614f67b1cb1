// The message row QMGTMSGREC of the message table QRXQTAB1, and its moves
// between the request buffer and the table. Every operation of the queue store
// writes or reads these columns; character values go in and come back as the
// exact bytes, because the row checksums are computed over exactly those bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Widths of the columns in characters (bytes); each field of the row below is
// one byte longer and holds its value zero-terminated.
enum : uint32_t {
    QMGT_MRN_LENGTH = 16,
    QMGT_TIMESTAMP_LENGTH = 26,  // YYYY-MM-DD-HH.MM.SS.NNNNNN
    QMGT_ID_LENGTH = QMGT_MRN_LENGTH + QMGT_TIMESTAMP_LENGTH,  // PRIM_KEY, 42
    QMGT_QUEUE_LENGTH = 8,
    QMGT_DOMAIN_LENGTH = 8,
    QMGT_MRN_DIGITS = 8,         // the counter part of an MRN
};

// The queue that receives rows whose checksums no longer match, and the queue
// whose only effect is the deletion of what is routed to it.
inline constexpr const char QMGT_CRC_ERROR_QUEUE[] = "ZBCRCERR";
inline constexpr const char QMGT_DELETE_QUEUE[] = "ZBDELETE";

// The lowest and highest create timestamps that bound the walks of get and read.
inline constexpr const char QMGT_LOWEST_TIMESTAMP[] = "0001-01-01-00.00.00.000000";
inline constexpr const char QMGT_HIGHEST_TIMESTAMP[] = "9999-12-31-24.00.00.000000";

// One row of QRXQTAB1. Not a record that crosses processes: the store's host
// variables, sized as the columns plus a terminator.
struct QMGTMSGREC {
    char prim_key[QMGT_ID_LENGTH + 1];  // MRN followed by the create timestamp
    char spec_key1[25];
    char spec_key2[25];
    char spec_key3[25];
    char msgqueue[9];
    char msgtid[13];
    char msgsent[27];
    int16_t msgprt;
    int16_t msgnetw;
    char msgtruid[9];
    char msgtrfun[9];
    char msgtrerr[5];
    char msgtrdat[9];
    char msgtrtim[7];
    char msgok[9];
    char msgack[128];
    char msgroute[20];
    char msgtxt1[9];
    char msgtxt2[50];
    char msgtxt3[9];
    char msgtxt4[1001];                 // VARCHAR: stored with the length of the text
    char msgtxt5[1001];
    char msgcomm[2001];
    uint16_t msgtextlg_length;          // bytes of msgtextlg, 0 to QMGT_MAX_TEXT
    char msgtextlg[QMGT_MAX_TEXT + 1];  // the message text (bytes, not zero-terminated)
    int16_t crc_queue;
    int16_t crc_keys;
    int16_t crc_msgstats;
    int16_t crc_trace;
    int16_t crc_control;
    int16_t crc_text;
    char queueentry[27];                // when the message entered its queue
    int16_t inuse;                      // nonzero while a requester holds the message
    char inuse_req[9];                  // requester name of the holder
    char inuse_ws[9];                   // workstation name of the holder
    char inuse_time[27];                // time of the mark; empty when none
};

// The message id of mrn and createtime (each zero-terminated, at most 16 and 26
// characters taken) into id: both joined, zero-terminated.
void q_message_id(const char* mrn, const char* createtime, char (&id)[QMGT_ID_LENGTH + 1]);

// Clears row and fills it from the message fields of buf as a put or an update
// takes them: the id from mrn and createtime, every character field up to its
// terminator (at most its width), and the text only when withText and buf's
// length lies between 1 and QMGT_MAX_TEXT (else the row's text is empty). The
// checksums are computed by q_row_checksums; the in-use mark stays clear.
void q_row_from_buffer(const QMGTBUF& buf, bool withText, QMGTMSGREC* row);

// The six checksums of a row to be written: queue name, keys, message status,
// trace and control groups from buf (which must hold the target queue and the
// create timestamp of the row), the text checksum from the row's own text.
void q_row_checksums(const QMGTBUF& buf, QMGTMSGREC* row);

// Inserts row as a new message: the id, the 29 message and checksum columns,
// QUEUEENTRY from row.queueentry, not in use. -911 repeats the insert up to 10
// more times. The SQL code (0, -803 for an id that exists, or negative). The
// unit of work stays open.
int32_t q_insert_row(const QMGTMSGREC& row);

// Reads the whole row of the id into row: 0, 100 when there is none, or the
// negative SQL code. A value longer than its field (changed from outside) is
// cut to the field, which its checksum then shows.
int32_t q_select_row(const char* id, QMGTMSGREC* row);

// Writes every message field of row into buf: mrn and createtime from the id,
// queuetime from QUEUEENTRY, the text and its length only when the row holds 1
// to QMGT_MAX_TEXT bytes (else buf's length and text stay as they were).
void q_row_to_buffer(const QMGTMSGREC& row, QMGTBUF* buf);
