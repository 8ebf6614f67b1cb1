// The RERID Avod operating program slinkop: the records and functions that its
// windows, dialogs and back end share. The back end builds every command to
// the message process in one command record (slo_cmd) and sends it whole over
// the GPA command pipe; the LT list keeps one slo_lt_s per LT.
//
// records.cpp holds what needs neither a display nor an instance (record
// building, list lines, checks, the key transform, the paper table), so that
// the tests drive it directly; backend.cpp, ltlist.cpp, keys.cpp and
// slinkop.cpp hold the rest.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "ctltabls/btrecords.h"
#include "guikit/guikit.h"
#include "usereqs/fjkdint.h"
#include "usereqs/readercmds.h"
#include "usereqs/segments.h"

// ---- records -------------------------------------------------------------------

#pragma pack(push, 1)
// The network data record of the control table entry of purpose "RERID AVOD"
// (its data part, from byte 100 of the entry). Texts are NUL-terminated.
struct slinkdata_s {
    uint16_t line_type;      // 0 leased line, 1 shared PSTN, 2 dedicated PSTN, 3 PSPDN
    char phone[30];          // 2
    char unused32[2];
    char text34[7];          // 34: travels unnamed (with the byte at 41)
    char text41[6];          // 41: NUL-terminated text
    char text47[5];          // 47
    char unused52[2];
    char acktime[5];         // 54: acknowledge timeout, 4 digits
    char asstime[5];         // 59: association timeout
    uint16_t pdu_size;       // 64
    uint16_t dial_type;      // 66: 1 manual, 3 automatic
    char text68[3];          // 68
    char unused71;
    char dirname[9];         // 72: link name
    char localadr[16];       // 81: local phone number
    char destinat[9];        // 97: symbolic address, destination
    char connid[3];          // 106: symbolic address, connection id
    char localdte[16];       // 109
    char remotedte[16];      // 125
    uint16_t suspend;        // 141
    char unused143[18];
    uint32_t retries;        // 161
    int32_t delay;           // 165
    uint32_t maxdelay;       // 169
};

// The terminal list of the control table entry of purpose "SWIFT MSG PROCESSING".
struct mvadata_s {
    char tid[16][13];        // a 9-character LT name first
    uint16_t flag[16];       // 1 master terminal, else a synonym of the one before
};
#pragma pack(pop)
static_assert(offsetof(slinkdata_s, acktime) == 54 && offsetof(slinkdata_s, pdu_size) == 64 &&
              offsetof(slinkdata_s, dirname) == 72 && offsetof(slinkdata_s, localadr) == 81 &&
              offsetof(slinkdata_s, destinat) == 97 && offsetof(slinkdata_s, connid) == 106 &&
              offsetof(slinkdata_s, localdte) == 109 && offsetof(slinkdata_s, remotedte) == 125 &&
              offsetof(slinkdata_s, suspend) == 141 && offsetof(slinkdata_s, retries) == 161 &&
              offsetof(slinkdata_s, delay) == 165 && offsetof(slinkdata_s, maxdelay) == 169);
static_assert(sizeof(slinkdata_s) == 173 && sizeof(mvadata_s) == 240);

// Key sources of an LT's login or select.
enum : int16_t { KEY_DISK_OR_READER = 1, KEY_DISK = 2, KEY_READER = 3, KEY_MANUAL = 4 };
// Technologies.
enum : int16_t { TECH_PAPER = 1, TECH_ICC = 2 };

// slinkop's operating record of one LT.
struct slo_lt_s {
    char name[10];
    int16_t login_source = KEY_DISK_OR_READER;
    int16_t select_source = KEY_DISK_OR_READER;
    int32_t show_login = 1;
    int32_t show_select = 1;
    int32_t show_logout = 0;
    int32_t show_quit = 0;
    int16_t technology = TECH_ICC;
    char select_state[3];
    char delivery[181];       // 30 fields of 6 characters; trailing blanks as NUL bytes
    char reader[8];
    char login_seq[4];
    char select_seq[4];
    int16_t kernel;
    int16_t whitelist;
    int16_t icc_set;
};

// The block a command hands to the dialog it opens (the dialog frees it).
enum : int16_t { DLG_LOGIN = 1, DLG_SELECT = 2, DLG_LOGOUT = 3, DLG_QUIT = 4, DLG_SETTINGS = 5 };
enum : int16_t { DLG_MODE_COMMAND = 1, DLG_MODE_SETTINGS = 2 };
struct slo_dlgparm_s {
    GkWin owner;
    int16_t kind;
    int16_t mode;
};

// One per refreshing window.
struct slo_refresh_s {
    GkWin win;
    int16_t interval;      // in force, seconds (0: no timer)
    int16_t new_interval;  // chosen in the Refresh interval dialog
};

// ---- record building (records.cpp) ---------------------------------------------

// The command record that every command is built in, and the answer record.
extern fjkdint_s slo_cmd;
extern fjkdint_s slo_ret;
inline char* cmd_data() { return slo_cmd.data; }

// Clears the first n data bytes of the command.
void clear_cmd(int n);
void put_i16(int offset, int16_t v);
void put_i32(int offset, int32_t v);
// Copies at most width characters of text (stopping at its NUL) to offset.
void put_text(int offset, const char* text, int width);

// What stopped INIT from being built.
enum InitFault : int {
    INIT_OK = 0,
    INIT_NETWORK = 1,      // text: the faulty field
    INIT_SAMPLE_LT = 2,    // text: the LT name
    INIT_QUEUE_LIST = 3,   // text: the terminal
    INIT_NO_RECEIVE = 4,   // text: the log text
    INIT_NO_SEND = 5,      // text: the log text
};
// The queue list of a terminal (13 bytes): 0 or a failure.
typedef int (*TidQListFn)(const char* tid, bstr_tidq* list);
// Builds the INIT command into slo_cmd (header words, link parameters, LT
// entries) from the two control table records: INIT_OK, else the fault with
// its text.
int build_init(const slinkdata_s* s, const mvadata_s* m, TidQListFn queues, std::string* text);
// 1 valid; 0 invalid with the name of the first faulty field in text.
int check_network_data(const slinkdata_s* s, char* text);

// The operator commands' data, built in slo_cmd (clearing their bytes first).
void build_terminate();
void build_quit(const char* lt, const char* stamp);
void build_logout(const char* lt, const char* stamp);
void build_abort(const char* lt, const char* ap);
// LOGIN / SELECT prepared from an LT record and a 4-character sequence number
// (clearing the data); the codes are set by finish_login / finish_select.
void prepare_login(const slo_lt_s* lt, const char* seq);
void prepare_select(const slo_lt_s* lt, const char* seq);
void finish_login();
void finish_select();
// The random and response keys of a paper table login or select.
void put_paper_keys(int16_t kind, const char* seq, const char* rand, const char* resp);
// The session key (16 bytes, already transformed) into the LOGIN or SELECT data,
// also as 32 upper-case hexadecimal characters.
void put_session_key(int16_t kind, const unsigned char* key);
// The trace texts of the commands (keys masked).
std::string login_trace_text();
std::string select_trace_text();

// The key transform of every key that slinkop puts into a command: its own
// inverse, so that the message process recovers the key with the same call.
void key_transform(const unsigned char* in, unsigned char* out);
// Paper table row: 0 with the random and response key as numbers; 8 for a row
// outside 0 to 599.
int paper_table_keys(int row, int* rand, int* resp);
// The paper table file's text: one line per row, "nnn rrrr ssss", every row 0
// to 599 exactly once. True with the keys in rand and resp (600 each); false
// for any other text (the arrays may then be partly written).
constexpr int PAPER_TABLE_ROWS = 600;
bool parse_paper_table(const std::string& text, int* rand, int* resp);
// A paper table key as shown: "%d" above 999, "0%3.3d" otherwise.
std::string paper_key_text(int key);

// The list line of an LT entry and its FIN application entry (71 characters).
std::string format_lt_line(const lttentry_s* lt, const lttentry_s* ap);
// The state text of an entry (LT entry: kind 0, application entry: kind 1),
// as 4 blanks and the text padded to 17.
std::string state_text(const lttentry_s* e, int kind);
std::string padded_state(const char* text);
// The line with both state texts replaced by "logged out" and "ap closed".
std::string reset_line(const std::string& line);
// The LT and application state texts of a list line (without the blanks).
std::string line_lt_state(const std::string& line);
std::string line_ap_state(const std::string& line);
// Menu items enabled for a line's two state texts (Part of the menu logic).
struct MenuState {
    bool abortLt, abortAp, login, quit, logout, select;
};
MenuState menu_state_for(const std::string& ltState, const std::string& apState);

// Waits for an answer: read gives 0 when it read one. At most 60 reads; a read
// that came back empty within a second is waited out to the second. 0 read, 4
// none.
int wait_answer(const std::function<int()>& read, const std::function<void(std::chrono::milliseconds)>& pause,
                const std::function<std::chrono::steady_clock::time_point()>& now);

// ---- back end (backend.cpp) ------------------------------------------------------

// Process-wide state.
extern ltthead_s* slo_ltt;         // the mapped LT table, or null
extern slo_lt_s* slo_lts;          // the LT records
extern int slo_lt_count;
extern bool slo_ended;             // RERID Avod has ended (abend or stop byte seen)
extern int slo_connected;          // line status: 1 connected
extern int16_t slo_intervals[3];   // refresh intervals: LT list, Display Messages, LT Status
extern char slo_user[34];          // the user block; the user id from byte 1
const char* slo_user_id();

// The pauses after a start, a command and INIT: seconds of the message
// process's pauses (gpa_pause_second_ms).
void slo_sleep_seconds(int n);
// The milliseconds of a kit timer of seconds (the windows' refresh intervals,
// the key information's display): 1000 a second, unless QRX_SLINKOP_SECOND_MS
// sets 10 to 1000 (test instances see a refresh or the display's end without
// waiting out the operator's seconds).
long slo_timer_ms(long seconds);
int send_gpa_cmd();
int cmd_login();
int cmd_select();
int cmd_quit(const char* lt, const char* stamp);
int cmd_logout(const char* lt, const char* stamp);
int cmd_abort(const char* lt, const char* ap);
int cmd_terminate();
int start_slink(int startFlag);
int stop_slink();
int wait_gpa_answer(int checkFlag);
int gpa_running();
int load_lt_list(GkWin win);
int refresh_lt_list(GkWin win);
slo_lt_s* find_lt_entry(const char* name);
lttentry_s* find_ltt_entry(const char* name);
void reset_lt_lines(GkWin list);
int refresh_after_cmd(GkWin win);
// Forgets the mapped LT table, so that the next refresh maps the one that a
// newly started message process made.
void slo_forget_ltt();
int save_defaults();
int load_refresh_defaults();
int open_msg_cats();
int close_msg_cats();
// Creates the two GPA pipe handles (once) and frees them.
void create_gpa_pipes();
void free_gpa_pipes();
// New handles in place of those of a message process that has ended.
void renew_gpa_pipes();

// Message kinds of show_msg.
enum : int { MSG_ERROR = 1, MSG_WARNING = 2, MSG_NOTE = 3 };
// Main catalogue message with one text insert (null: none).
void get_msg_text(int number, char* buffer, const char* insert);
void show_msg(int kind, int number, const char* insert = nullptr);
void show_msg_code(int kind, int number, long code);
// A question with the buttons "No" (default) and "Yes": true for "Yes". Any
// other answer ends the program with the kit's fatal error.
bool ask_msg(int number, const char* insert = nullptr);
// Program trace record with a text of the plug-in catalogue (one text insert).
void trace_msg(int number, int level, const char* function, int rc, int reason, const char* insert);
// A program trace record with a plain text.
void trace_text(int level, const char* function, const std::string& text);
// A user-log record of slinkop.
void slo_userlog(int action, const char* function, const char* text);

// ---- LT list window (ltlist.cpp) -------------------------------------------------

extern GkWin slo_list_win;        // the LT list window, or 0
extern bool slo_status_open;      // an LT Status window is open
extern GkWin slo_display_win;     // the Display Messages window, or 0
long lt_list_handler(GkWin win, GkEvent* ev);
// The commands of menu bar 1000 that the Display Messages and LT Status
// windows pass on (through the task window).
long slo_menu_command(GkWin win, long command);
// The menu state for the window's selected line: 0, or 8 when its LT is unknown.
int set_menu_state(GkWin win);
// The selected LT's record (null with message 4000 when unknown).
slo_lt_s* selected_lt(GkWin win);
std::string selected_line(GkWin win);
// Shows the Technology marks of an LT.
void set_technology_marks(GkWin win, const slo_lt_s* lt);
// The dialogs 102, 104 to 108 and 110 (with a new block of kind and mode) and
// the windows 112 and 113: false when they could not be opened (the failure
// shown).
bool open_definition_dialog(int resId, GkWin owner, int16_t kind, int16_t mode);
bool open_document_window(int resId, GkWin owner);
// Opens a dialog with a new block: false after "Can't open dialog" or 4002.
bool open_dialog(int resId, GkHandler handler, GkWin owner, int16_t kind, int16_t mode);

// ---- key sources and key dialogs (keys.cpp) --------------------------------------

int key_from_disk(slo_lt_s* lt, int16_t kind, unsigned char* key, char app, char* reason);
int key_from_reader(slo_lt_s* lt, int16_t kind, unsigned char* key, char kindChar, const char* reader, char* reason);
// Judges the reader's key generation (the result of sending it and the reply):
// 0 when the reply holds a key (done, or a warning up to 4), else the result
// (5 or more) with the reader's reason in text.
int reader_key_result(int16_t sent, const resp00_s* reply, char* text);
// The key of the given source for a prepared LOGIN or SELECT: 0 and the key
// put into the command, else the result with the reason text.
int get_session_key(slo_lt_s* lt, int16_t kind, int16_t source, char* reason);
long dlg_paper_table(GkWin win, GkEvent* ev);    // 111
long dlg_manual_key(GkWin win, GkEvent* ev);     // 114
long dlg_key_info(GkWin win, GkEvent* ev);       // 115
// Checks a manual key (32 hexadecimal characters) and its check value (4):
// true when both are complete and the check value matches.
bool manual_key_ok(const std::string& key, const std::string& check);
