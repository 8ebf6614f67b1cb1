// What the windows and dialogs of the correspondent maintenance share: the
// program's state, the message boxes and the dialogs' entry points.
#pragma once

#include <string>
#include <vector>

#include "corrlkup/corrlkup.h"
#include "guikit/guikit.h"
#include "protocol.h"

enum : int {
    WIN_MAIN = 101, DLG_LOADING = 102, WIN_LIST = 103, DLG_FIND = 114, DLG_GROUPS = 115, DLG_LITERALS = 116,
    DLG_GROUP_NAME = 122, DLG_REPORT_FILE = 123,
};
enum : long {
    CMD_NEW = 1007, CMD_DELETE = 1010, CMD_DETAILS = 1021, CMD_FIND = 1013, CMD_LITERALS = 1018,
    CMD_REPORT = 1016, CMD_AUTODELETE = 1017, CMD_REPORT_FILE = 1019,
    MENU_OPTIONS = 1004, MENU_SETTINGS = 1015,
};
constexpr int32_t kPage = 1000;

struct BicState {
    bool mayImport = false, mayDelete = false, mayCreate = false;
    bool autodelete = false;
    bool connected = false;
    long command = 0;
    bool refreshPending = false;
    long refreshTimer = 0;
    bool skipLoading = false;
    bool searchActive = false;
    corr_search_s search{};
    bool searchPathKnown = false;  // the defaults file can be found
    Report report;
    std::string home;              // ends with "/" or is empty
    std::string user;
    // The current literal group (0: none), its name and literals.
    int group = 0;
    std::string groupName;
    std::vector<std::string> groupLiterals;
    GkWin main = 0, list = 0;
};
extern BicState g;

// Catalogue texts: of the main catalogue and of the second one.
std::string bicMessage(int number, ...);
std::string logPlug(int number, ...);
// A box with the main catalogue's text.
void ErrorEvent(int number, ...);
void InfoEvent(int number, ...);
// A diagnosis log entry with the main catalogue's text.
void trace_msg(int number, const char* function, ...);
void BicBox(bool error, const std::string& text);
// A question with the main catalogue's text and "Yes", "No": 0 for Yes.
int ask_msg(int number, ...);

std::string LiteralsPath();

// The find dialog and the saved search.
void FindDialog();
void ReadSearchCriteria();
bool WriteSearchCriteria();
// The literal group selection: true when OK ended it.
bool SelectGroupDialog();
void ReportFileDialog();
// The details window of a correspondent (null: a new one), and whether it is open.
void DetailsWindow(const corr_record_s* record);
bool DetailsOpen();
// The length of the program's second in ms (QRX_BICMAINT_SECOND_MS).
long BicSecondMs();
// "Import all" (1006) and "Import selective" (1009).
void ImportCommand(long command);
// An import holds the report file until its dialog closes.
bool ImportRunning();
