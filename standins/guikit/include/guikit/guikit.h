// The GUI kit of the system's GUI programs, on Qt 6 Widgets: the application and
// its event loop, windows and modal dialogs built from the program's resource
// text or from definition tables, controls addressed by id, menus and
// accelerators, standard boxes, file dialogs, timers, synchronous user events and
// help associations. Programs see only this header (no Qt), and every object is a
// GkWin number.
//
// The kit also drives programs for tests: QRX_GUI_SCRIPT names a file of actions
// and expectations run against the program, QRX_GUI_TRANSCRIPT receives one line
// per window, dialog, box and state change, and any window can be saved as PNG
// (see README.md). Everything runs on the GUI thread, except
// gk_send_event_from_thread, gk_post_event_from_thread, gk_app_destroy_from_thread
// and gk_transcript.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guikit/slist.h"

// A window, dialog, control or the task window; 0 is none. Numbers are never
// reused within a process, so a stale number is simply unknown to the kit.
typedef long GkWin;

// --- Events ---------------------------------------------------------------

enum : int {
    GK_E_CREATE = 1,  // first event of every window and dialog
    GK_E_DESTROY,     // last event; the object's controls still exist
    GK_E_CLOSE,       // close box, Escape in a dialog, close request
    GK_E_UPDATE,      // the window must be redrawn
    GK_E_CHAR,        // key (windows only): key, modifiers, ctl (the focused control or 0)
    GK_E_COMMAND,     // menu item or accelerator: command
    GK_E_CONTROL,     // control: ctlId, ctl, ctlType, action, position
    GK_E_FOCUS,       // window activated (active 1) or deactivated (0)
    GK_E_SIZE,        // new client size: width, height
    GK_E_TIMER,       // timerId
    GK_E_USER,        // userId, userData (gk_dispatch_event)
    GK_E_QUIT,        // quit request (query 1: may be refused)
    GK_E_HELP,        // help asked: helpObj (0 for a box), helpTopic, command
    GK_E_MOUSE_DOWN,  // in a window's client area: x, y, button
    GK_E_MOUSE_UP,
    GK_E_MOUSE_DBL,
};

// Kinds of controls (ctlType). The edit field and the combination of list and
// edit field have the kit's type numbers 17 and 21 that programs test for.
enum : int {
    GK_CTL_BUTTON = 1,
    GK_CTL_CHECKBOX = 2,
    GK_CTL_RADIO = 3,
    GK_CTL_TEXT = 4,       // static text
    GK_CTL_GROUPBOX = 5,
    GK_CTL_VSCROLL = 6,    // vertical scroll bar (also used as spin buttons)
    GK_CTL_HSCROLL = 7,
    GK_CTL_LISTBOX = 8,
    GK_CTL_DROPLIST = 9,   // drop-down list without edit field
    GK_CTL_MLTEXT = 10,    // multi-line text of paragraphs
    GK_CTL_EDIT = 17,
    GK_CTL_COMBO = 21,     // drop-down list with edit field
    GK_CTL_DATE = 22,      // date field: shows and takes "dd.mm.yyyy", a calendar to pick from
};

// What happened to a control (action).
enum : int {
    GK_CA_CLICK = 1,   // button, check box, radio button (the program toggles a box itself)
    GK_CA_CHANGE,      // text of an edit field changed, also by the program; date of a date field changed by the user
    GK_CA_FOCUS_IN,    // edit field got the focus
    GK_CA_FOCUS_OUT,   // edit field lost the focus
    GK_CA_SELECT,      // selection of a list or drop-down changed by the user
    GK_CA_DBLCLICK,    // double click on a list line (position: the line)
    GK_CA_LINE_UP,     // scroll bar (position: the bar's position)
    GK_CA_LINE_DOWN,
    GK_CA_PAGE_UP,
    GK_CA_PAGE_DOWN,
    GK_CA_THUMB,
};

// Key codes of GK_E_CHAR: printable characters are their own code.
enum : int {
    GK_K_BACKSPACE = 8,
    GK_K_TAB = 9,
    GK_K_ENTER = 13,
    GK_K_ESC = 27,
    GK_K_BACKTAB = 0x100,  // Shift+Tab
    GK_K_UP, GK_K_DOWN, GK_K_LEFT, GK_K_RIGHT,
    GK_K_PGUP, GK_K_PGDN, GK_K_HOME, GK_K_END, GK_K_DEL, GK_K_INS,
    GK_K_F1 = 0x121,  // F1 .. F12 follow
};
enum : int { GK_MOD_SHIFT = 1, GK_MOD_CTRL = 2, GK_MOD_ALT = 4 };

struct GkEvent {
    int type = 0;
    // GK_E_CONTROL
    int ctlId = 0;
    GkWin ctl = 0;
    int ctlType = 0;
    int action = 0;
    int position = 0;
    // GK_E_CHAR
    int key = 0;
    int modifiers = 0;
    // GK_E_COMMAND (also the menu command of a GK_E_HELP)
    long command = 0;
    // GK_E_TIMER
    long timerId = 0;
    // GK_E_USER
    long userId = 0;
    void* userData = nullptr;
    // GK_E_HELP
    GkWin helpObj = 0;
    long helpTopic = 0;
    // GK_E_SIZE
    int width = 0;
    int height = 0;
    // GK_E_FOCUS
    int active = 0;
    // GK_E_QUIT
    int query = 0;
    // GK_E_MOUSE_*: client coordinates; button 1 left, 2 right, 3 middle
    int x = 0;
    int y = 0;
    int button = 0;
};

// A window's event handler; its result is returned by gk_dispatch_event.
typedef long (*GkHandler)(GkWin win, GkEvent* ev);
// The event hook sees every event before the handler of its window: non-zero
// lets the handler have it, 0 consumes it.
typedef long (*GkEventHook)(GkWin win, GkEvent* ev);

// --- Application ----------------------------------------------------------

struct GkAppConfig {
    int menuBarId = 0;                   // menu bar of the task window (0: none)
    int aboutBoxId = 0;                  // dialog of the About command (0: none)
    const char* baseName = "";           // base application name (help file, sign-on)
    const char* appName = "";
    const char* taskTitle = "";
    const char* resources = nullptr;     // the program's resource text (gk_program_resources)
    // The program's usage text. When set, "--help" prints it at the terminal
    // without opening a window (exit 0), and any other argument is refused with
    // it on standard error (exit 2): the GUI programs take no arguments.
    const char* usage = nullptr;
    // The program reads its command line itself (and has refused what it does
    // not take): the kit only answers "--help".
    bool ownArguments = false;
    // The process goes on after this application and may run further ones (a
    // console program that shows a dialog now and then): the script carries on
    // with the next application instead of failing on the steps left.
    bool continuesAfter = false;
};

// The resource text that guikit_add_resources() compiles into a program.
extern "C" const char gk_program_resources[];

// Runs the application: parses the resources, creates the task window, gives it
// GK_E_CREATE and runs the event loop until the application is destroyed (or
// at once, when it was destroyed during the creation); the task window's
// GK_E_DESTROY has then run. 0, or 2 when the resources or the script are
// invalid or the command line is wrong (with a line on standard error), or 1
// without a display (neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM set),
// with one line instead of Qt's abort.
int gk_app_create(int argc, char** argv, const GkAppConfig* config, GkHandler taskHandler, long appData);
// True when the environment names a display (gk_app_create refuses to start
// without one): for a program that does its own work before the kit starts.
bool gk_app_display_named();
// Ends the application from anywhere: open dialogs (innermost first) and
// windows are destroyed, then the task window, then the loop ends.
void gk_app_destroy();
// True once gk_app_destroy has begun.
bool gk_app_ending();
// Runs the events that are waiting and returns.
void gk_app_process_pending_events();
// Runs the events, as a modal dialog does, until the window is destroyed (or
// the application ends); returns at once when there is no such window.
void gk_win_wait_destroyed(GkWin win);
// The answer to a GK_E_QUIT with query 1: the application ends.
void gk_app_allow_quit();
const char* gk_app_base_name();
GkWin gk_task_win();

// Kit attributes: values kept for the program (the kit gives meaning to
// GK_ATTR_TASK_WIN only, which it answers itself).
enum : long {
    GK_ATTR_TASK_WIN = 301,
    GK_ATTR_NATIVE_WIN = 602,   // of an object: non-zero when it has a native widget
    GK_ATTR_EVENT_HOOK = 710,   // set through gk_set_event_hook
    GK_ATTR_HELP_HANDLE = 711,  // the task window's help file handle
};
void gk_set_attr(long attr, long value);
long gk_get_attr(long attr);
long gk_vobj_get_attr(GkWin obj, long attr);

GkEventHook gk_set_event_hook(GkEventHook hook);  // returns the previous hook
// The kit's own error reports (number, text) go to the hook first: true means
// handled, else the kit shows the text in its error box.
typedef bool (*GkErrorHook)(long number, const char* text);
GkErrorHook gk_set_error_hook(GkErrorHook hook);
// Kit error numbers.
enum : long {
    GK_ERR_NO_RESOURCE = 0x01830001,  // a window, dialog or menu resource is missing
    GK_ERR_BAD_DEFINITION = 0x01830002,
    GK_ERR_NO_STRING = 0x01830003,    // a string resource is missing
};

// --- Windows and dialogs --------------------------------------------------

struct GkRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Flags of windows, dialogs and controls in resources and definition tables.
enum : unsigned {
    GK_F_DISABLED = 0x1,
    GK_F_INVISIBLE = 0x2,
    GK_F_DEFAULT = 0x4,       // default push button (Enter)
    GK_F_READONLY = 0x8,      // edit field or multi-line text
    GK_F_SORTED = 0x10,       // list or drop-down keeps its lines sorted
    GK_F_MULTISEL = 0x20,     // list box with several lines selectable
    GK_F_FIXEDFONT = 0x40,
    GK_F_DISPLAYONLY = 0x80,  // list whose selections are removed again
    GK_F_PASSWORD = 0x100,
    GK_F_CHECKED = 0x200,     // initial check of a box, radio button or menu item
    GK_F_SIZEABLE = 0x400,    // window with a sizing border
    GK_F_CHILD = 0x800,       // window inside its parent window's client area, without a frame
    GK_F_SECRET = 0x1000,     // edit field of a key or key part: shown, but never in the transcript
};

// One entry of a definition table; a table begins with its window or dialog
// entry and ends with an entry of kind GK_DEF_END.
enum : int { GK_DEF_END = 0, GK_DEF_WINDOW = -1, GK_DEF_DIALOG = -2 };
struct GkCtlDef {
    int kind = GK_DEF_END;  // GK_DEF_WINDOW, GK_DEF_DIALOG or a control type
    int id = 0;
    GkRect rect;            // kit units (pixels); of a window: its client area
    const char* title = "";
    unsigned flags = 0;
    int menuId = 0;         // windows: menu bar resource (0: none)
};

enum : int { GK_MODAL = 1, GK_MODELESS = 2 };

// A window from resource resId (or from table): created, given GK_E_CREATE,
// shown. Its number, or 0 when the resource is missing or the window cannot be
// made. parent 0 or the task window: a top-level window.
GkWin gk_win_create_res(int resId, GkWin parent, GkHandler handler, long appData);
GkWin gk_win_create_def(const GkCtlDef* table, GkWin parent, GkHandler handler, long appData);
// A dialog: with GK_MODAL the call returns only after the dialog has been
// destroyed (dialogs nest); GK_MODELESS returns at once. The dialog's number
// (which may be stale when the call returns), or 0 when it cannot be made.
GkWin gk_dlg_create_res(int mode, int resId, GkHandler handler, long appData);
GkWin gk_dlg_create_def(int mode, const GkCtlDef* table, GkHandler handler, long appData);
// A copy of the definition table of resource resId (one gk_mem_free block), so
// that a program can change it before gk_win_create_def; null when missing.
GkCtlDef* gk_res_win_def(int resId);
// String resource id into buf (n bytes): buf, or null when missing.
char* gk_res_get_str(int id, char* buf, int n);

// Destroys a window, dialog or control (a window's GK_E_DESTROY runs first).
// Allowed in any handler, also in the object's own GK_E_CREATE.
void gk_vobj_destroy(GkWin obj);
bool gk_vobj_exists(GkWin obj);
GkWin gk_vobj_get_parent(GkWin obj);
long gk_vobj_get_data(GkWin obj);
void gk_vobj_set_data(GkWin obj, long data);
// The control type, or GK_DEF_WINDOW / GK_DEF_DIALOG, or 0 (task window or none).
int gk_vobj_get_type(GkWin obj);
// Resource id of a window or dialog, control id of a control.
int gk_vobj_get_id(GkWin obj);
void gk_vobj_set_enabled(GkWin obj, bool enabled);
bool gk_vobj_is_enabled(GkWin obj);
void gk_vobj_set_visible(GkWin obj, bool visible);
bool gk_vobj_is_visible(GkWin obj);
// Title of a window or text of a control into buf (n bytes): buf, or null.
char* gk_vobj_get_title(GkWin obj, char* buf, int n);
void gk_vobj_set_title(GkWin obj, const char* title);
// Outer rectangle of a control within its window, or of a window on screen.
void gk_vobj_get_rect(GkWin obj, GkRect* rect);
void gk_vobj_move(GkWin obj, const GkRect* rect);
void gk_win_get_client_rect(GkWin win, GkRect* rect);
// The part of the primary screen that windows may use (left, top, right, bottom).
void gk_screen_get_rect(GkRect* rect);
GkWin gk_win_get_ctl(GkWin win, int ctlId);
void gk_set_focus(GkWin obj);
// The object that has the keyboard focus, and the window or dialog that is
// active (0 when none).
GkWin gk_get_focus();
GkWin gk_get_focus_top();
void gk_win_invalidate(GkWin win);

// From any thread (a signal handler of the operating-system layer): ends the
// application on the GUI thread as gk_app_destroy does, so that the windows'
// and the task window's GK_E_DESTROY steps (logoff, sign-off) run. False when
// the application is not running.
bool gk_app_destroy_from_thread();
// Delivers ev to win at once (hook, then handler) and returns the handler's
// result; nesting is allowed. 0 for an unknown window.
long gk_dispatch_event(GkWin win, GkEvent* ev);
// From any thread: has the GUI thread dispatch a copy of ev to win and waits
// until it has run. The handler's result, or -1 when the application ended
// first (waiters are released at its end).
long gk_send_event_from_thread(GkWin win, const GkEvent* ev);
// From any thread (the GUI thread too): queues a copy of ev for win on the GUI
// thread and returns at once. False when the application has ended.
bool gk_post_event_from_thread(GkWin win, const GkEvent* ev);

// --- Controls -------------------------------------------------------------

void gk_ctl_set_checked(GkWin ctl, bool checked);
bool gk_ctl_is_checked(GkWin ctl);
// Checks ctl and unchecks the other n members of group.
void gk_ctl_check_radio(GkWin ctl, const GkWin* group, int n);

// Edit fields (also the edit part of a combination box).
void gk_edit_set_selection(GkWin ctl, long start, long end);
// The selection (end is the caret): false when ctl is no edit field.
bool gk_edit_get_selection(GkWin ctl, long* start, long* end);
void gk_edit_set_password(GkWin ctl, char maskChar);
void gk_edit_set_readonly(GkWin ctl, bool readOnly);
void gk_edit_set_limit(GkWin ctl, int maxChars);
// Makes a push button the default button of its window.
void gk_button_set_default(GkWin ctl);
// Presses an enabled push button as the user would (its click event follows).
void gk_button_press(GkWin ctl);
// Text colour of a static text, check box or radio button (0xRRGGBB).
void gk_ctl_set_color(GkWin ctl, unsigned long rgb);

// Date fields: the date shown (a new field shows today). Setting one sends no
// event; false when ctl is no date field or the day is no calendar date.
bool gk_date_set(GkWin ctl, int day, int month, int year);
bool gk_date_get(GkWin ctl, int* day, int* month, int* year);

// Lists, drop-down lists and combination boxes: lines from 0. index -1 adds at
// the end (a sorted control sorts). False when the line cannot be added.
bool xvt_list_add(GkWin ctl, int index, const char* text);
bool xvt_list_add(GkWin ctl, int index, const GkSList* lines);
// Removes every line: false when ctl is no list.
bool xvt_list_clear(GkWin ctl);
bool gk_list_rem(GkWin ctl, int index);
bool gk_list_set_elt(GkWin ctl, int index, const char* text);
int gk_list_count(GkWin ctl);
char* gk_list_get_elt(GkWin ctl, int index, char* buf, int n);
// First selected line, or -1.
int gk_list_get_first_sel(GkWin ctl);
int gk_list_get_sel_count(GkWin ctl);
// The selected lines, at most n: their number.
int gk_list_get_sel_indexes(GkWin ctl, int* indexes, int n);
bool gk_list_is_sel(GkWin ctl, int index);
// Selects or deselects a line (index -1: all lines); no event is sent.
bool gk_list_set_sel(GkWin ctl, int index, bool selected);
// Drawing suspended while a list is filled.
void gk_list_suspend(GkWin ctl);
void gk_list_resume(GkWin ctl);
// First visible line / make a line the first visible one.
int gk_list_get_top(GkWin ctl);
void gk_list_set_top(GkWin ctl, int index);
// The selected text of a drop-down or the edit text of a combination box.
char* gk_list_get_sel_text(GkWin ctl, char* buf, int n);
// Selects the first line whose first n characters (all when n <= 0) are those
// of text: its index, or -1.
int gk_list_set_sel_text(GkWin ctl, const char* text, int n);

// The column heading of a fixed-font list, laid over the fields of its lines:
// rowFormat is the printf format of the lines (fields %s, %c, %d with flags,
// width and precision, each taken as wide as its width or, for a text, its
// precision when larger). The blank-separated words of text (null: the
// heading's own text), words[i] of them
// for field firstField + i (n fields), each start where the list draws that
// field, unless one would leave no blank before the next field, which it then
// ends one blank before; heading, a text control, moves to the x of field
// firstField. False, with nothing changed, when list is no list, heading no
// text control, or the format or the text has too few fields or words.
bool gk_list_set_heading(GkWin list, GkWin heading, const char* text, const char* rowFormat, int firstField,
                         const int* words, int n);

// Scroll bars.
void gk_sbar_set_range(GkWin ctl, int min, int max);
void gk_sbar_set_pos(GkWin ctl, int pos);
// The thumb's size (the page step).
void gk_sbar_set_thumb(GkWin ctl, int size);
int gk_sbar_get_pos(GkWin ctl);
// The range set last (0 and 0 for what is no scroll bar).
void gk_sbar_get_range(GkWin ctl, int* min, int* max);

// Multi-line texts, by paragraph (a paragraph is one line of text).
void gk_tx_clear(GkWin ctl);
void gk_tx_add_par(GkWin ctl, const char* text);
int gk_tx_get_num_pars(GkWin ctl);
char* gk_tx_get_par(GkWin ctl, int index, char* buf, int n);
// A key filter sees each key typed into the text first: false refuses it.
typedef bool (*GkKeyFilter)(GkWin ctl, int key);
void gk_tx_set_key_filter(GkWin ctl, GkKeyFilter filter);

// Fonts from a descriptor "01\family\style\size\" (family courier, times, ...).
long gk_font_create(const char* descriptor);
void gk_ctl_set_font(GkWin ctl, long font);
void gk_font_destroy(long font);

// Keyboard navigation of a window (the programs move the focus themselves on
// Tab): a handle, which only has to be given back.
long gk_nav_create(GkWin win);
void gk_nav_destroy(long nav);

// --- Drawing in a window's client area ------------------------------------
// What is drawn stays until it is drawn over; GK_E_UPDATE asks the program to
// draw the window again (after its creation, a size change, gk_win_invalidate).

typedef unsigned long GkColor;  // 0xRRGGBB
constexpr GkColor GK_COLOR_BACKGROUND = 0xFF000000UL;  // the window's standard background
constexpr GkColor GK_COLOR_NONE = 0xFE000000UL;        // no fill

void gk_dw_clear(GkWin win, GkColor color);
// Text with its baseline at y, in font (0: the window's font).
void gk_dw_text(GkWin win, int x, int y, const char* text, long font, GkColor color);
void gk_dw_rect(GkWin win, const GkRect* rect, GkColor pen, GkColor fill);
void gk_dw_line(GkWin win, int x1, int y1, int x2, int y2, GkColor pen);
// A raised (light above and left) or sunken two-tone frame.
void gk_dw_frame3d(GkWin win, const GkRect* rect, GkColor light, GkColor dark);
// Bitmaps from files (BMP, PNG): a handle, or 0.
long gk_bitmap_load(const char* path);
bool gk_bitmap_size(long bitmap, int* width, int* height);
void gk_dw_bitmap(GkWin win, long bitmap, int x, int y);
void gk_bitmap_free(long bitmap);
// Line metrics and text width of a font (0: the application's font).
void gk_font_metrics(long font, int* ascent, int* descent, int* leading);
int gk_font_text_width(long font, const char* text);
// Palettes have no meaning on this display: the calls succeed and do nothing.
long gk_palette_create(GkWin win);
void gk_palette_destroy(long palette);
long gk_palette_get(GkWin win);
void gk_palette_set(GkWin win, long palette);

// --- Directories ------------------------------------------------------------

char* gk_get_current_dir(char* buf, int n);
bool gk_set_current_dir(const char* path);

// --- Menus ----------------------------------------------------------------

// Items and whole popups, by command or popup id, in the menu bar of win.
void gk_menu_set_enabled(GkWin win, long id, bool enabled);
bool gk_menu_is_enabled(GkWin win, long id);
void gk_menu_set_checked(GkWin win, long id, bool checked);
bool gk_menu_is_checked(GkWin win, long id);
void gk_menu_update(GkWin win);

// --- Boxes and file dialogs -----------------------------------------------

// The texts are shown literally: no format is applied.
void gk_dm_error(const char* text);
void gk_dm_note(const char* text);
// Shows the text and ends the program with exit code 1.
[[noreturn]] void gk_dm_fatal(const char* text);
// Question box with two or three buttons (b3 null: two); the first is the
// default. 0, 1 or 2 by the button's position; -1 when the box was closed.
int gk_dm_ask(const char* b1, const char* b2, const char* b3, const char* text);

enum : int { GK_FILE_OK = 0, GK_FILE_CANCEL = 1, GK_FILE_FAIL = 2 };
// Choose a file: the chosen directory and file name separately.
int gk_dm_file_open(const char* title, const char* startDir, char* dir, int dirSize, char* name, int nameSize);
int gk_dm_file_save(const char* title, const char* startDir, const char* proposedName, char* dir, int dirSize,
                    char* name, int nameSize);

// --- Timers, cursor, sound, memory, debug ---------------------------------

// A timer that sends win GK_E_TIMER every ms milliseconds: its id (> 0) or 0.
long gk_timer_create(GkWin win, long ms);
void gk_timer_kill(long timerId);
void gk_beep();
// Busy cursor until the loop is next idle.
void gk_set_busy();
void* gk_mem_zalloc(size_t n);
void gk_mem_free(void* p);
// The kit's debug output: appended to the file named by QRX_GUI_DEBUG, if any.
void gk_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Help associations ----------------------------------------------------

// Help topics of the kit's own boxes (GK_E_HELP without object).
enum : long { GK_HELP_ERROR_BOX = 32050, GK_HELP_NOTE_BOX = 32060, GK_HELP_ASK_BOX = 32070 };
// The kit's help file name in dir: a handle (> 0) when dir is a directory, else 0.
long gk_help_open_file(const char* name, const char* dir);
void gk_help_close_file(long handle);
// Topic of a window, dialog or control (0: none); of a window's controls too
// when withControls. Kept from creation to destruction of the object.
void gk_help_set_assoc(GkWin obj, long topic, bool withControls = false);
long gk_help_get_assoc(GkWin obj);
// Topic of a menu command of win (0: none).
void gk_help_set_menu_assoc(GkWin win, long command, long topic);
long gk_help_get_menu_assoc(GkWin win, long command);

// --- Test facility --------------------------------------------------------

// Appends one line to the transcript (QRX_GUI_TRANSCRIPT), when there is one.
void gk_transcript(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Saves a picture of a window or dialog as PNG: true on success.
bool gk_screenshot(GkWin win, const char* path);
