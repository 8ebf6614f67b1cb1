// Inside the message console: its state and the functions its windows share.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "../common/diaglog.h"
#include "../common/session.h"
#include "guikit/guikit.h"

// One shown component and the categories of its records that are shown.
struct ComponentSetting {
    char name[16];
    int32_t information;
    int32_t error;
    int32_t fatal;
    int32_t intervention;
};
constexpr int kComponentRows = 5;

// Window and control ids.
enum : int {
    WIN_CONSOLE = 101, DLG_COMPONENT = 103, WIN_INCLUDE = 104, WIN_DETAILS = 107, DLG_INTERVAL = 108,
    CONSOLE_LIST = 1,
};
// Menu commands.
enum : long {
    CMD_INCLUDE = 1001, CMD_INCLUDE_DETAILS = 1003, CMD_ASCENDING = 1005, CMD_DESCENDING = 1006,
    CMD_REFRESH_INTERVAL = 1007, POPUP_SELECTED = 1008, CMD_DETAILS = 1009, CMD_REFRESH_NOW = 1010,
    POPUP_VIEW = 1022, POPUP_INCLUDE_SELECTED = 1027,
};
// User events of the task window: refreshes asked by the signal handler.
enum : long { USER_SIGNAL_REFRESH = 4711, USER_NEW_LOG = 4712 };
constexpr int kMaxLines = 100;
constexpr long kWindowBytes = 10000;

struct Console {
    ComponentSetting* components = nullptr;
    bool descending = false;
    unsigned long interval = 0;
    long timer = 0;
    int timerHolds = 0;  // windows and dialogs open that stop the timer
    DiagSession session;
    bool mayWriteSettings = false;
    DiagLogEntry* entries = nullptr;  // the entries of the current fill, oldest first
    int entryCount = 0;
    GkWin main = 0;
    GkWin details = 0;
    GkWin include = 0;
    std::string logPath;  // the path of the last refresh
    bool beeped = false;
    // Records of the window whose box was shown already (those of the last fill,
    // and those met in the fill that runs).
    std::set<std::string> reported;
    std::set<std::string> seen;
    // Marks of the signal handler.
    std::mutex marks;
    bool busy = false;
    bool pending = false;
};
extern Console console;

// Refresh of the console list: 0, 4 (read failed), 8 (fill failed).
int fncFillMsgLBinit(GkWin win);
// A refresh asked while the program runs: message 4000 when it fails.
void refreshConsole();
// The entry of the list's selected line, or null (traced).
DiagLogEntry* fncGetMsgStruct(GkWin list);
// The component's display name and list code of a record's component id;
// null for an id outside the table.
const char* componentName(const char* id);

// The timer stands still while another window or dialog is open.
void holdTimer();
void releaseTimer();
void restartTimer();

void openDetails();
void openInclude();
void openIntervalDialog();

int FnReadSettings();
int FnWriteSettings();
bool init_signal_handler();
