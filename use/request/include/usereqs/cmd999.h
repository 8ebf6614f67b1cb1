// The MT 999 commands of the ZOV command queue: the key update of the host,
// the six bilateral key exchange commands, and the session key preload and
// request of an LT. A command is carried out only when the sender address of
// its block 1 is one that the setting QRX_ZOV_HOST names (one or more
// 12-character addresses separated by blanks or commas; "ZIBOLWYBXXXX", the
// address that the key reports go to, while it is unset), and only when the
// link proves that the message arrived over the LT of one of those addresses
// (its first 9 characters): the text's own sender field is written by whoever
// wrote the message.
#pragma once

#include <cstdint>

#include "usereqs/csmbuild.h"

struct QMGTBUF;

// Carries out the command of message and writes its answer into it (the
// record length follows the answer). stkKcv: the check value of the secure
// transmission key (8 characters; blank or 0xF0 first: none installed).
// request: the batch process's queue request buffer, attached, through which
// the exchange commands put their messages. 0 for a command of field 20
// (also when it failed: the answer or the diagnosis log says so); 8 for an
// unknown command and for a sender that is not the host (diagnosis record),
// both with the message untouched. originLt: the LT (9 characters) over which
// the message reached the system, as the link that received it recorded it
// (the queued message's tid, which queue management keeps only as the
// services' own programs wrote it); null when no link vouches for one (the
// command is then refused like a sender that is not the host).
int16_t proc_cmd_999(apdu01tx_s* message, const char* stkKcv, QMGTBUF* request, const char* originLt = nullptr);
