// The main menu (menuwndw): the program through which a user logs on, sees the
// program groups and programs permitted to him, starts them and logs off. One
// GUI thread; the handlers of signals 15, 20 and 30 run on the signal reader
// thread of the operating-system layer and only touch the atomic flags below.
#pragma once

#include <atomic>
#include <cstdint>

#include "dmnobjts/dmnobjts.h"
#include "guikit/guikit.h"
#include "ufmclnt/ufmclnt.h"

// Windows, menu bars and controls of the resources (menuwndw.res).
enum : int { WIN_MAIN = 101, WIN_LOGON = 104, MENU_TASK = 1000, MENU_LOGON = 1006 };
enum : int { LOGON_OK = 1, LOGON_CANCEL = 2, LOGON_PASSWORD = 3, LOGON_WELCOME = 4, LOGON_PROMPT = 5, LOGON_USER = 6 };
enum : int { MAIN_GROUPS = 1, MAIN_PROGRAMS = 2 };
enum : long {
    POPUP_SETUP = 1002,
    POPUP_SELECTED = 1022,
    CMD_START = 1001,
    CMD_LOG_LEVEL = 1003,
    CMD_PRINTER = 1004,
    CMD_TITLES = 1007,
    CMD_MESSAGES = 1012,
    CMD_HELP_ON_HELP = 32452,
    CMD_HELP_SEARCH = 32455,
    CMD_HELP_ABOUT = 32460,
    CMD_HELP_CONTENTS = 32462,
    CMD_HELP_ENABLE = 32450,
};
// The start request the main window sends itself.
constexpr long USER_START_REQUEST = 4711;
// The logon is done: the task window opens the main window.
constexpr long USER_OPEN_MAIN = 4712;

// Kinds of the message boxes.
enum : int { MSG_NOTE = 1, MSG_ERROR = 2 };

// Exit code of an end after a failure (a logoff, Cancel and a quit end with 0).
constexpr int MENU_EXIT_FAILURE = 8;

// One listed program, in the order in which the rows were read.
struct PrgEntry {
    int32_t groupId;
    char groupName[26];
    char title[41];
    char program[29];
    PrgEntry* next;
};

struct MenuState {
    UFMUserData* session = nullptr;  // process id and user id, for the rights checks
    char userId[9] = "";             // the login name of the process user
    char password[9] = "";           // the text typed into the password field
    char systemPassword[9] = "";     // kept while the product password is asked for
    bool productPassword = false;    // the logon window asks for the product password
    bool signedOn = false;
    int exitCode = 0;

    long logo = 0;                   // the logo bitmap (0: none)
    int logoWidth = 0, logoHeight = 0;
    long savedPalette = 0, ownPalette = 0;
    long nav = 0;                    // keyboard navigation of the logon window
    GkWin logon = 0, main = 0;

    char* mainCatalog = nullptr;     // "msgcatmain": texts shown
    char* plugCatalog = nullptr;     // "msgcatplug": texts traced

    PrgEntry* first = nullptr;       // the program list
    int32_t firstGroup = 0;
    char programDir[256] = "";

    // Program start.
    bool busy = false;
    std::atomic<bool> signalled{false};
    std::atomic<bool> ended{false};
    std::atomic<long> lastEnded{0};  // sender of the last signal 20
    std::atomic<long> childPid{0};
    long lastError = 0;
    long waitTimer = 0;
    int pauses = 0;
    bool argsRead = false;
    char designated[1025] = "";      // the program of the program parameter
    char extraArgs[1025] = "";       // and its extra arguments
    QRXOSProcess process;
};

extern MenuState menu;

// Message functions (menumsg.cpp).
// Catalogue text number with one insert shown as a note or error box; an
// informational text loses its 10-character id first. Kept as the last message.
void MenuShowMessage(int kind, int number, const char* insert);
// The same with a number as insert.
void MenuShowMessageCode(int kind, int number, long code);
// The same text into buffer (size bytes), kept as the last message.
void MenuMessageText(int number, const char* insert, char* buffer, int size);
// Text number of "msgcatplug" as a program trace record (component of five
// blanks). A failed write shows message 4308 and ends the program: false then.
bool MenuTraceMessage(int number, int level, const char* module, const char* function, int rc, int reason,
                      const char* insert);
// A diagnosis record of the module with text.
void MenuDiagRecord(const char* module, const char* text);
// The main catalogue's message for a code of user and function management.
int MenuMappedMessage(int32_t code);
// Opens both catalogues and checks that they can be read: false when not.
bool MenuOpenCatalogs();
void MenuCloseCatalogs();
// Ends the program after a failure.
void MenuFail();

// The logon window (logon.cpp).
long MenuLogonWindow(GkWin win, GkEvent* ev);
// Logoff asked by closing the main window: false when the menu stays open.
bool MenuLogoff();
// Opens the main window in place of the logon window.
void MenuOpenMain();

// The settings dialogs (settings.cpp).
void MenuLogLevelDialog();
void MenuPrinterDialog();
void MenuTitlesDialog();

// The main window and the program list (mainwin.cpp).
long MenuMainWindow(GkWin win, GkEvent* ev);
void MenuFreeEntries();

// Program start (progstart.cpp).
// Installs the handler of signal 20 (a child ended): false on failure.
bool MenuInstallChildEnded();
// Starts program; 8 when it could not be started (the wait runs on).
long startPgm(const char* program);
// A tick of the one-second wait timer.
void MenuWaitTick();
