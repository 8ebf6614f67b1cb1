// The LT definition dialogs of slinkop (Network Data 102, Select/Login
// Application 104, Delivery Subsets 105, Select State 106, Logout/Quit 107,
// Dialog behaviour 108, Refresh interval 110) and its two document windows
// (Display Messages 112, LT Status 113).
//
// defrules.cpp holds their rules without a display (field steps, enabling
// tables, the "not before" check, the ring lines, the status texts), which the
// tests drive directly; definitions.cpp and docwindows.cpp hold the dialogs
// and windows.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "slinkop.h"
#include "usereqs/segments.h"

// ---- rules of the dialogs (defrules.cpp) -------------------------------------------

// Network Data: the values shown for stored ones out of range.
int shown_retries(uint32_t stored);    // above 40: 3
int shown_delay(int32_t stored);       // outside 20 to 300: 40
int shown_recovery(uint32_t stored);   // above 60: 10
// The scroll bar steps of the three number fields.
int step_retries(int value, bool up);   // 0 to 40, wrapping
int step_delay(int value, bool up);     // 20 to 300, wrapping
int step_recovery(int value, bool up);  // 0 to 60, wrapping
// The PDU sizes offered, and the entry of a stored size ("4096" for one not offered).
extern const int kPduSizes[7];
int pdu_size_index(int stored);
// The fields enabled for a line type 0 to 3.
struct NetEnabling {
    bool dialType, suspend, phone, dte;
};
NetEnabling net_enabling(int lineType);

// Select/Login Application: the fields enabled for a key source 1 to 4.
struct KeyEnabling {
    bool reader, kernel, whitelist, iccSet;
};
KeyEnabling key_enabling(int source);

// Select State: 8920 when output messages "Y", the LT-directed queue state "N"
// and no delivery subsets (180 bytes of blanks or NULs) go together, else 0.
int select_state_refusal(char output, char ltQueue, const char* delivery);

// Logout/Quit: OK is enabled when the three fields are all filled or all empty.
bool not_before_complete(const std::string& day, const std::string& hour, const std::string& minute);
// The 6-byte time stamp DDHHMM of the three fields (each below 10 with a
// leading '0'), or six zero bytes without a day.
std::string not_before_stamp(const std::string& day, const std::string& hour, const std::string& minute);
// The check of a time stamp against the local date and time now: 0 valid
// (also an empty stamp), 1 a bad day, 2 a bad time.
int check_not_before(const std::string& stamp, const std::tm& now);
// The same against the clock (local time).
int check_not_before(const std::string& stamp);

// Refresh interval: one step of the scroll bar, or of the hidden buttons.
int refresh_step(int value, bool up, bool button);

// ---- message ring (defrules.cpp) ----------------------------------------------------

// The list line of a ring slot: "%2.2d:%2.2d:%2.2d  %s" of its local time and
// its text, newlines shown as blanks.
std::string ring_line(const gpa_msg_entry& slot);

// What the Display Messages list is filled into.
struct RingList {
    std::function<int()> count;
    std::function<void(const std::string&)> add;
    std::function<void()> removeFirst;
};
// Where the window stands in the ring.
struct RingPosition {
    bool loaded = false;
    int next = 0;       // the slot after the last one shown
    int32_t last = 0;   // time of the last entry shown
};
// Fills the (cleared) list from slot 0 on, every slot written, at most 200.
void ring_fill(const gpa_msg_entry* slots, RingPosition* pos, const RingList& list);
// Appends the entries written since: 0, or 8 when nothing was loaded yet.
int ring_append(const gpa_msg_entry* slots, RingPosition* pos, const RingList& list);

// ---- LT status texts (defrules.cpp) -----------------------------------------------

// The status of an LT entry (kind 0) or its application entry (kind 1).
std::string status_text(const lttentry_s* e, int kind);
// The association by the first of r0 to r5 set, else "closed".
std::string association_text(const lttentry_s* e);
// The next expected sequence number after a 6-digit last one: "%6.6d", and
// "000000" past 999999.
std::string next_expected(const char* last);
// A message count as shown.
std::string count_text(long count);
// A send queue name (8 characters, NUL-padded) without padding.
std::string queue_name(const char* field);

// ---- dialogs (definitions.cpp) -----------------------------------------------------

long dlg_network_data(GkWin win, GkEvent* ev);     // 102
long dlg_sls_params(GkWin win, GkEvent* ev);       // 104
long dlg_delivery(GkWin win, GkEvent* ev);         // 105
long dlg_select_state(GkWin win, GkEvent* ev);     // 106
long dlg_not_before(GkWin win, GkEvent* ev);       // 107
long dlg_behaviour(GkWin win, GkEvent* ev);        // 108
long dlg_refresh(GkWin win, GkEvent* ev);          // 110, with a slo_refresh_s

// ---- windows (docwindows.cpp) ------------------------------------------------------

long msg_display_handler(GkWin win, GkEvent* ev);  // 112
long lt_status_handler(GkWin win, GkEvent* ev);    // 113
int load_msg_ring(GkWin win);
int update_msg_ring(GkWin win);
int fill_lt_status(GkWin win, const char* lt);
int get_queue_count(const char* queue, long* count);
long SQL_start_using_msg_db();
long stop_using_db();
long SQL_get_msg_count(const char* queue, long* count);
