// The frame of the ZOV operator programs: the application's main, the task
// window's start (help, daemon sign-on, message catalogues, control database,
// registration with user and function management and the rights, the
// program's own steps, main window 101) and the shut-down that undoes exactly
// the steps that were done, in reverse order. Each program describes itself in
// one ZovProgram record; its own window, menu and dialogs live in its sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guikit/guikit.h"
#include "ufmclnt/ufmclnt.h"

// The message functions a program shows its frame messages through.
struct ZovMessages {
    short (*open)();
    short (*close)();
    // An error box of main-catalogue message number with the insert.
    void (*error)(int number, void* insert);
    // Traces the failed connection to the control database (may be null):
    // its SQL code and the text "<code> from function init_use_sql".
    void (*sqlTrace)(long code, const char* insert);
};

// A right the program asks for at its start.
struct ZovRight {
    int32_t number;
    bool optional;  // false: required, or one of the alternatives when alternatives is set
};

// Where the connection to the control database comes in the start.
enum ZovSqlStep : int {
    ZOV_SQL_BEFORE_NOTIFY = 0,  // after the catalogues, before the registration
    ZOV_SQL_AFTER_RIGHTS = 1,   // after the rights
    ZOV_SQL_NONE = 2,           // the program connects no ZOV tables
};

// Results of a program's own start steps.
enum ZovExtraResult : int {
    ZOV_EXTRA_OK = 0,
    ZOV_EXTRA_END = 1,        // the start ends (the step showed its message)
    ZOV_EXTRA_NO_WINDOW = 2,  // the program runs on without its main window
};

struct ZovHelpTopic {
    long command;
    long topic;
};

struct ZovProgram {
    const char* name;       // sign-on and base name
    const char* title;      // task-window title
    const char* usage;      // the --help text
    ZovMessages messages;
    const ZovRight* rights;
    int rightCount;
    bool alternatives;      // the non-optional rights are alternatives: one suffices
    ZovSqlStep sqlStep;
    // The program's own steps before the main window (may be null).
    int (*extraSteps)();
    // Frees the program's own start-up data at the shut-down (may be null);
    // extrasFirst: before the help binding is closed.
    void (*shutdownExtras)();
    bool extrasFirst;
    bool closeCatalogsAlways;  // also when the program did not sign on
    GkHandler mainWindow;
    // The menu commands of the task window and of the main window.
    void (*menu)(GkWin win, long command);
    const ZovHelpTopic* taskHelp;
    int taskHelpCount;
};

// Runs the program: sets the kit attributes and creates the kit application
// with menu bar 1000 and the frame's task-window handler. The exit status.
int FnZovMain(int argc, char** argv, const ZovProgram* program);

// The task-window handler and its close and quit query (always 1).
long FnTaskWinEvent(GkWin win, GkEvent* ev);
int FnCanQuit();

// What the start left for the program.
bool zov_right_held(int32_t right);
UFMUserData* zov_user();
// The user id of the registration (8 characters at most).
const char* zov_user_id();
const ZovProgram* zov_program();

// The main window conventions. Create: Help item 32450, the help topic of the
// window (with its controls), the menu items' topics, the help instance and the
// title from the user's title settings.
void zov_main_window_create(GkWin win, long topic, const char* helpTitle, const char* helpFile);
// Destroy, close, update and character events of a main window: true when
// handled. Destroy ends the program.
bool zov_main_window_event(GkWin win, GkEvent* ev, int listId);

// A modal dialog from resource resId whose data is a zeroed record of size
// bytes from the kit's memory, its first field the parent window: message 4002
// when the record cannot be had, "Can't open dialog" when the kit cannot make
// the dialog. The record is freed when the dialog has ended.
void zov_run_dialog(int resId, GkHandler handler, GkWin parent, size_t size);
