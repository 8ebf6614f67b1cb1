// The operating GUI's side of the GPA pipes to the message process: the command
// pipe "GPA_CMD_PIPE" and the return pipe "GPA_RET_PIPE", reached through
// handles of the operating-system layer's plain-function queue interface.
// Every command is one whole fjkdint_s record; the functions keep no state
// between calls and are called from one thread. Results: 0 done, 8 failure,
// unless said otherwise; nothing here ends the process.
#pragma once

#include "usereqs/fjkdint.h"

// Opens "GPA_CMD_PIPE" into *cmd and then "GPA_RET_PIPE" into *ret, creating
// a pipe that does not exist yet (an opened handle is kept): 0 or 8.
int attach_umodpipes(void** cmd, void** ret);
// Closes the command and then the return pipe, freeing and clearing each
// handle: 0; 8 at the first that fails.
int detach_gpapipes(void** cmd, void** ret);
// Sends record as a whole-record message: the queue's send result (0 sent).
int write_gpa_cmd(fjkdint_s* record, void** cmd);
// Waits at most about a second for one message and copies it into record: 0;
// 4 when none came, or the pipe's creator has ended. The caller repeats the
// read for as long as it waits for an answer.
int read_gpa_ret(fjkdint_s* record, void** ret);
// As write_gpa_cmd.
int write_gpa_ret(fjkdint_s* record, void** pipe);
// Discards every waiting message: the flush's result (0 done).
int qflush(void** pipe);
