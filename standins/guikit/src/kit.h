// Inside the GUI kit: the parsed resources, the table of kit objects (each a
// number for the program, a Qt widget inside), event delivery with the depth
// counts the script driver needs, and the entry points shared by the kit's files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QString>
#include <QStringList>

#include "guikit/guikit.h"

class QWidget;
class QListWidget;
class QFont;
class QAction;
class QMenu;
class QMainWindow;
class QTimer;

namespace gk {

// --- Resources (resources.cpp) ---

struct ResControl {
    int type = 0;
    int id = 0;
    GkRect rect;
    std::string title;
    unsigned flags = 0;
};

struct ResWindow {
    bool dialog = false;
    int id = 0;
    std::string title;
    GkRect rect;
    unsigned flags = 0;
    int menuId = 0;
    std::vector<ResControl> controls;
};

struct ResMenuItem {
    enum Kind { ITEM, POPUP, SEPARATOR } kind = ITEM;
    int id = 0;
    std::string title;  // with "&" mnemonics and "\t" accelerator label
    unsigned flags = 0;
    std::vector<ResMenuItem> items;
};

struct Resources {
    std::map<int, ResWindow> windows;  // windows and dialogs share the id space
    std::map<int, std::vector<ResMenuItem>> menuBars;
    std::map<int, std::string> strings;
};

// Parses a resource text: false with a message naming the line.
bool parseResources(const char* text, Resources& out, std::string& error);
// A window definition from a definition table: false when the table is invalid.
bool windowFromTable(const GkCtlDef* table, ResWindow& out);
// Unescapes a quoted word of the resource and script syntax; splits a line into
// words ("..." kept as one word, without the quotes).
std::vector<std::string> splitWords(const std::string& line, bool& ok);
// Key code and modifiers of an accelerator label ("F5", "Alt+F5", "Enter",
// "Ctrl+P", "Esc", "a"): false when it is none.
bool parseKeyName(const std::string& name, int& key, int& modifiers);

// --- Texts (texts.cpp) ---

// What a text of width x height pixels shows at font: the text, word-wrapped,
// when it fits so (*fits true); else its longest beginning that fits followed
// by "…" (*fits false).
QString fittedText(const QString& text, const QFont& font, int width, int height, bool* fits);
// The font of a control with these resource flags.
QFont controlFont(unsigned flags);

// A text control: shows fittedText of its whole text in its rectangle, the
// whole text as its tooltip when that is cut.
class KitText : public QLabel {
public:
    KitText(const QString& text, QWidget* parent);
    const QString& fullText() const { return full_; }
    void setFullText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void changeEvent(QEvent* ev) override;

private:
    void refit();
    QString full_;
};

// Lists: every line is drawn whole however long, though the list lays its
// lines out as of one size (the first line's) for speed: a line is as wide as
// the widest line the list holds. keepListLinesWhole sets a list up so;
// noteListLines tells it of lines it is given.
void keepListLinesWhole(QListWidget* list);
void noteListLines(QListWidget* list, const QStringList& lines);

// The faults of the resources' layout, one line each: controls outside their
// window's client area, text controls whose text does not fit at the kit's fonts.
std::vector<std::string> layoutFaults(const Resources& res);

// --- Objects (app.cpp) ---

enum ObjKind { OBJ_TASK = 1, OBJ_WINDOW, OBJ_DIALOG, OBJ_CONTROL };

struct Obj {
    GkWin id = 0;
    ObjKind kind = OBJ_CONTROL;
    int resId = 0;  // windows and dialogs: resource id; controls: control id
    int ctlType = 0;
    unsigned flags = 0;
    GkHandler handler = nullptr;
    long appData = 0;
    GkWin parent = 0;
    QWidget* widget = nullptr;        // windows: the top-level widget; controls: the control
    QWidget* client = nullptr;        // windows: the widget the controls lie on
    std::map<int, GkWin> controls;    // windows: control id -> object
    std::map<long, QAction*> items;   // windows: menu command -> action
    std::map<long, QMenu*> popups;    // windows: popup id -> menu
    std::map<long, long> menuHelp;    // windows: menu command -> help topic
    long helpTopic = 0;
    bool created = false;     // GK_E_CREATE delivered (events before it are dropped)
    bool destroying = false;  // GK_E_DESTROY under way or done
    bool modal = false;
    GkKeyFilter keyFilter = nullptr;
    int suspended = 0;        // lists: drawing suspended
};

Obj* find(GkWin id);
Obj* findWindowOf(GkWin id);  // the window or dialog of a control, or the object itself
Obj* newObj(ObjKind kind);
void forget(GkWin id);
Obj* objOfWidget(const QWidget* w);
void bindWidget(Obj* obj, QWidget* w);
// Open windows and dialogs, oldest first.
std::vector<GkWin> topLevels();
const char* kindName(const Obj* obj);  // "window", "dialog", "task"

// Delivers ev to the window (hook, then handler) and keeps the handler depth.
long deliver(Obj* win, GkEvent& ev);
// A control event from a widget signal, unless the kit itself is changing the
// control (quiet) or its window is not created yet.
void controlEvent(Obj* ctl, int action, int position = 0);

// The kit changes a control without telling the program while quiet is held.
struct Quiet {
    Quiet();
    ~Quiet();
};
bool quiet();

// Loop levels: the script driver acts only when the program waits in its
// innermost loop, that is when no handler runs above that loop's entry.
void loopEntered();
void loopLeft();
bool idle();

Resources& resources();
bool ending();
void reportKitError(long number, const std::string& text);

// --- Windows (windows.cpp) ---

// Builds a window or dialog from its definition (not shown, no CREATE yet).
Obj* buildTop(const ResWindow& def, bool dialog, GkWin parent);
// Runs CREATE and shows a window; runs a modal dialog to its end.
void showTop(Obj* obj, int mode);
// Ends a dialog's loop and removes a top-level widget.
void closeTopWidget(Obj* obj);
void dispatchKey(Obj* top, GkWin focusCtl, int key, int modifiers);  // accelerator, CHAR or dialog key
bool pressDefault(Obj* dlg);

// --- Drawing (drawing.cpp) ---

// The client area of a window: a widget that keeps what the program draws and
// reports mouse clicks.
QWidget* newCanvas(QWidget* parent);
// Asks the program to draw the window (GK_E_UPDATE), once the loop is idle.
void postUpdate(GkWin win);
// A font made by gk_font_create, or null.
const QFont* kitFont(long font);

// --- Menus (menus.cpp) ---

bool buildMenuBar(Obj* win, QMainWindow* mw, int menuId);
// The menu command of an accelerator of win, if an enabled item has it.
bool acceleratorCommand(Obj* win, int key, int modifiers, long& command);

// --- Transcript and script (transcript.cpp, script.cpp) ---

void transcriptOpen();
void transcriptClose();
void transcriptLine(const std::string& line);
// A new file at path for a set-id process: created exclusively, no link
// followed; its descriptor or -1.
int createConfinedFile(const std::string& path);
// The value of a script or transcript variable with "%p" written as the
// program's name: one setting serves a program and the programs it starts.
std::string perProgramPath(const char* value);
std::string quoteText(const std::string& text);  // "..." with \n, \t, \" escapes

bool scriptActive();
bool scriptLoad(std::string& error);  // QRX_GUI_SCRIPT, if set
void scriptStart();
// A box or file dialog in script mode: the script's answer. kind "error",
// "note", "ask" or "file".
int scriptBox(const char* kind, const std::string& text, const std::vector<std::string>& buttons);
// proposed: a save dialog's proposed name in startDir, shown in the
// transcript (empty: none).
int scriptFile(const char* title, const std::string& startDir, const std::string& proposed, std::string& dir,
               std::string& name);
// Called when the application ends: a script with steps left fails.
void scriptAppEnded(bool continues);  // continues: a further application follows
// Ends the program after a script failure.
[[noreturn]] void scriptFail(const std::string& why);

// --- Help (help.cpp) ---

// F1 on an object: GK_E_HELP to its window.
void helpKey(Obj* top, GkWin obj);
// Help asked in one of the kit's boxes.
void helpBox(long topic);

}  // namespace gk
