// The checks that a request passes before it is sent, the two functions through
// which every part of queue management records a result in a QMGTCA and in the
// program trace, and the test whether the queue management server runs.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Each check: 0 when it passes; else 8 after fill_if_error(8, reason, ...) into
// ca (buf's own QMGTCA for the buffer checks). The request is never changed.

// Request ids 3 to 15 and 17 pass; others fail with 192 "invalid request id".
int32_t q_chk_req_id(uint16_t request, QMGTCA* ca);
// The option and next values allowed for the request (both 0 pass at once): a
// bad option fails with 188, a bad next with 187, an unknown request with 192.
int32_t q_chk_options(uint16_t request, uint16_t option, uint16_t next, QMGTCA* ca);
// The queue name (skipped where the request needs none): 181 when empty, 191
// for a character other than letter, digit and underscore within the first 8
// (for MPUT: also hyphen and comma, within the first 107; a blank ends it).
int32_t q_chk_qid(QMGTBUF* buf);
// The key of READ and GET by its kind: 184 for a kind outside 1 to 9, 180 for
// an empty key field, 185 for a character other than letter, digit, underscore
// and hyphen (point and hyphen for createtime). mrn and createtime must be 16
// and 26 characters long.
int32_t q_chk_key(QMGTBUF* buf);
// For PUT, MPUT, ROUTE and UPDATE: a length above 28000 fails with 214.
int32_t q_chk_text_length(QMGTBUF* buf);

// Records an error or warning: with ca, stores rc, reason, dos_rc, sql_code and
// quorvel_rc (router_rc, more_data and bt_rc keep their values); writes a
// diagnosis record for the SQL codes -1040 and -968 (and for any code when
// function is "SqlConnectToDBs"); writes the program trace entry of "QMGT_"
// with the codes, the requester and text, followed by the database's text for
// a nonzero sql_code: at level 4 for reason 119, at level 3 for rc up to 4,
// else at level 1.
void fill_if_error(uint16_t rc, int32_t reason, int32_t dos_rc, int32_t sql_code, int32_t quorvel_rc,
                   const char* module, const char* function, const char* text, QMGTCA* ca, const char* file,
                   int32_t line);
// Clears rc, dos_rc, sql_code, reason, router_rc, quorvel_rc and bt_rc of ca
// (more_data keeps its value); nothing without ca.
void fill_if_no_error(QMGTCA* ca);

// The message text of the database client for an SQL code, in lines of 78
// characters, into buffer (at most size - 1 bytes and a zero): its length, or 0
// or less when there is none.
int q_sql_msg_text(int32_t sql_code, char* buffer, int size);

// 0 when the queue management server runs (it holds "Q_Sem_Name_Run"), 12 when
// it does not or when the test fails; the reason is traced, no QMGTCA written.
int32_t q_qmgt_not_run();
