// The online help binding of the GUI programs: opens the GUI kit's help file
// and installs the kit event hook that answers the help menu commands and help
// events with pages of the program's HTML help, and shows the full description
// of a system message (found by its label) in the messages help. Programs hand
// it every message text they show (qrx_SetMessageBuffer), so that help asked
// for on a message box describes that message.
//
// Help files: $QRX_PATH/help/<file>.chm (see the htmlhelp stand-in). All
// functions run on the GUI thread; the buffer and paths are process globals.
#pragma once

#include "guikit/guikit.h"

// Remembers text (at most 799 characters) as the last message shown.
void qrx_SetMessageBuffer(const char* text);

// Opens the kit's help file "zibol" and installs the help hook, once the
// program's help file is known: the kit help file handle, 0 when none (also
// when QRX_PATH is not set; then no hook is installed). Without HELP in the
// environment the user is told so once, and HELP is set to $QRX_PATH/help.
long qrx_XVT_OpenHelpFile();
// Does nothing (the help file is opened by qrx_XVT_OpenHelpFile): 0.
long qrx_KVFX_Create(const char* title, const char* file, GkWin window);
// Forgets the program's and the messages' help file paths: 0.
long qrx_KVFX_Destroy();
// Dispatches event to window as a help event of the window itself, so that the
// hook shows the window's topic; the dispatch's result.
long qrx_KVFX_DisplayTopic(GkWin window, GkEvent* event);

// Results of QrxCheckMsgLabel.
enum : int {
    QRX_LABEL_OK = 0,
    QRX_LABEL_BAD_PREFIX = 1,    // none of "QRX", "TPZ", "BZV", "GXT"
    QRX_LABEL_BAD_SEVERITY = 2,  // character 7 none of "A", "E", "I", "W"
    QRX_LABEL_BAD_NUMBER = 3,    // characters 3 to 6 not all digits
};
// Checks the message label at the start of message (the last failing check
// decides); label (at least 9 bytes, may be null) receives its first 8
// characters.
int QrxCheckMsgLabel(const char* message, char* label);
// Opens the full description of message in the messages help: the label
// check's result (0 also when the help did not open; then the QRX4061I note is
// shown instead).
int qrx_KVFX_ShowFullDescription(const char* message, GkWin window);

// Shows help context number context of the help file at path (a
// "<dir>/<name>.chm" of the HTML Help stand-in), for a library that keeps a
// help file of its own: the help window's number, or 0 when it cannot be shown.
long qrx_KVFX_ShowContext(const char* path, long context);

// The parts the binding is made of.
long qrx_KVFX_HelpHook(GkWin window, GkEvent* event);
// Shows the QRX4060E error box when handle is 0.
void QrxCheckHelpInstance(long handle);
// Sets HELP to $QRX_PATH/help (empty without QRX_PATH) and returns that text.
const char* QrxSetHelpPath();
// A new buffer (free() it) with $QRX_PATH/help/<help file of name>; null when
// QRX_PATH is not set or empty.
char* QrxGetHelpFilePath(const char* name);
