// The queue client of bkeinmsg: the attachment as requester "TPZINnnn", the
// reading of the messages of the queues of right 1501 without taking them,
// the list of the main window with the pre-agreement state of each pair, and
// the take, route and free of single messages. Every request goes through the
// one queue work buffer of the program.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"
#include "qmanager/qmgtbuf.h"

// One listed message.
struct InMsgEntry {
    char originator[9];
    char receiver[9];
    char preagExists[4];   // "yes" or "no"
    char preagStatus[13];  // "approved", "not approved" or "-"
    char mrn[17];
    char queue[9];
    int32_t listIndex;
    char type[4];          // "960" or "966"
};

// The list control of window 101.
constexpr int kInMsgList = 1;

// The queue work buffer (allocated by the program's start) and the attach
// call, which a test may replace.
extern QMGTBUF* tpzQueueBuffer;
extern int32_t (*tpz_qmgt_attach)(QMGTCA* ca);

// The requester number (0: not attached).
int tpz_requester_number();

int attach_q();
int shutdown_q();
int getnext_q(const char* queue, bool first);
int get_q(const char* queue);
int route_q(const char* queue, int kind, const char* type);
void free_q();

int FnFillLB(GkWin win);
int FnFormatRecord(const char* text, uint16_t length, const char* mrn, const char* queue, const char* type, GkWin list);
int FnReadPreAgFromDB(InMsgEntry* entry, const char* own, const char* correspondent);
void FnAddListRow(InMsgEntry* entry, GkWin list);
InMsgEntry* FnGetMsgData(int row);
int FnRouteMessages(InMsgEntry* entry);

// The row text of an entry (at least 80 bytes).
void tpz_row_text(const InMsgEntry* entry, char* text, size_t size);
// Frees the entry array (at the shut-down).
void tpz_free_entries();
