// hlinkopr: the host link's operating program. The state of the program, the
// list lines of the ASP entries, the spin steps of its dialogs and the check of
// a trace directory (hlinkopr_records, without display), and the windows and
// dialogs on the GUI kit.
#pragma once

#include <cstdint>
#include <string>

#include "guikit/guikit.h"
#include "hlnkcomn/act.h"

// Rights mask bits.
enum : int { HLO_RIGHT_KICKOFF = 1, HLO_RIGHT_OPERATE = 2, HLO_RIGHT_ISC = 4, HLO_RIGHT_MIP = 8 };

// Operations on the selected ASPs.
enum : int {
    HLO_OP_KICKOFF = 0,
    HLO_OP_DISABLE = 1,
    HLO_OP_ENABLE = 2,
    HLO_OP_START = 3,
    HLO_OP_STOP = 4,
    HLO_OP_RESET_RECEIVER = 7,
    HLO_OP_RESET_SENDER = 8,
    HLO_OP_REFRESH = -1,
};

// Menu commands and popups of menu 1000.
enum : long {
    CMD_START = 1001, CMD_DESELECT_ALL = 1002, CMD_RESET_RECEIVER = 1003, CMD_SELECT_ALL = 1004, CMD_STOP = 1005,
    CMD_ENABLE = 1006, CMD_OUT_TRACE = 1007, CMD_DISABLE = 1009, CMD_IN_TRACE = 1010, CMD_REFRESH_DLG = 1011,
    CMD_REFRESH_NOW = 1012, CMD_RESET_SENDER = 1013, CMD_DETAILS = 1015, CMD_KICKOFF = 1016, CMD_TRACE_DIR = 1019,
    MENU_ASP_LIST = 1022, MENU_SELECTED = 1023, MENU_VIEW = 1008,
};

// User events: the refresh of the main window to the ASP details, the end of
// the refresh dialog to the main window.
enum : long { HLO_EVENT_REFRESH = 2222, HLO_EVENT_REFRESH_CLOSED = 1111 };

struct HloState {
    int rights = 0;
    unsigned interval = 1;       // refresh interval in seconds; 0: none
    bool intervalChanged = false;
    GkWin mainWin = 0;
    GkWin list = 0;
    GkWin details = 0;           // the open ASP details dialog
    GkWin iscDialog = 0;         // the open partner node information dialog
    ACT_ASP_ENTRY* detailsAsp = nullptr;
    ACT_ISC_ENTRY* isc = nullptr;
    char user[9] = {};
    bool signedOn = false;
    bool registered = false;
    bool attached = false;
    ACT_HEADER* act = nullptr;
    bool inboundTrace = false;   // kind of the trace level dialog
    long timer = 0;
};
extern HloState hlo;

// --- records (no display) ---

// The list line of an ASP entry.
std::string hloListLine(const ACT_ASP_ENTRY& asp);
// One spin step of a trace level (0 to 3, wrapping) and of the refresh interval.
int hloTraceStep(int level, bool up);
int hloRefreshStep(int seconds, bool up);
// Whether path may become the trace directory: an existing directory, not a
// symbolic link, at or under logDir, with no link or ".." on the way from logDir.
bool hloTraceDirAllowed(const std::string& path, const std::string& logDir);
// "yes" / "no" and the like of the details.
const char* hloYesNo(unsigned char flag);
// The transfer format text of an ASP entry.
const char* hloTransferFormat(const ACT_ASP_ENTRY& asp);
// The date ("%m/%d/%Y") or time ("%H:%M:%S") of an activity time; empty for 0.
std::string hloActivityText(uint32_t time, bool date);

// --- program ---

// Logs a catalogue message of msgcatmain or msgcatplug under "ZLINK" with a
// text insert (may be null) and returns its text.
const char* logMain(int number, const char* function, long rc, const char* insert);
const char* logPlug(int number, const char* function, long rc, const char* insert);
// The refresh and the operations of the main window (false: the ACT is lost
// and the program ends).
bool FillListBoxWindow(int operation);
// The ACT is still named "OZWACT"; else the lost-ACT handling runs.
bool hloActAlive();
void hloStartTimer();
void hloStopTimer();
// Writes the refresh interval into the user's defaults file.
void hloWriteInterval();

// Dialogs (hldialogs.cpp).
void hloOpenDetails();
void hloOpenTraceLevels(bool inbound);
void hloOpenTraceDirectory();
void hloOpenRefresh();

// Boxes that also keep their text for the help on messages, and the log call
// of a message whose insert is a number.
void hloNote(const char* text);
void hloError(const char* text);
const char* logMainNumber(int number, const char* function, long rc, int code);
