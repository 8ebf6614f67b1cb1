// The script driver: runs the steps of QRX_GUI_SCRIPT against the program
// while its loop waits for input. Actions act as a user would (menu, click,
// type, select, keys); expectations wait, within a time, for windows, texts,
// list lines and menu states; boxes and file dialogs are answered by the step
// that expects them. A failed step, an unexpected box, or a script that runs
// dry ends the program with exit code 3 (4 when the program ends with steps
// left). The syntax is described in README.md.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit.h"
#include "osfacet/setidguard.h"

namespace gk {

namespace {

// One line of the script. w holds its words without a closing "within N", which is moved to the
// field of that name; source keeps the line as written, for messages and the transcript.
struct Step {
    int line = 0;
    std::string source;
    std::vector<std::string> w;
    long within = -1;  // ms, -1: the default wait
};

// next is the index of the step to run, and equals the number of steps once all are done. Both
// times use -1 for "not yet": started goes back to it with each advance, dryAt leaves it when no
// step is left.
struct Script {
    bool active = false;
    std::vector<Step> steps;
    size_t next = 0;
    long long started = -1;  // when the current step was first tried
    long long dryAt = -1;    // when the last step was done
    long defaultWait = 5000;
    long stepMs = 10;  // from a done step to the next
    // Set when the process will start no further application; from then on neither schedule nor
    // step does anything.
    bool appEnded = false;
};

// The one script of the process.
Script& theScript() {
    static Script s;
    return s;
}

// After the last step the program gets this long to end by itself before step fails the run.
const long kDryGraceMs = 2000;
// Also the upper limit for the step pause that scriptLoad accepts.
const int kTickMs = 10;

long long nowMs() {
    using namespace std::chrono;
    // The steady clock is not moved by changes of the system time, which would otherwise shorten
    // or stretch the waits.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// v is left alone when s is no number, so that callers keep their default.
bool number(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    long n = strtol(s.c_str(), &end, 10);
    if (*end != '\0') return false;
    v = n;
    return true;
}

// Stricter than number(), which also takes a sign.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A box text matches a message number (its label's four digits), a label
// ("QRX4024E", compared at the start) or else a piece of text.
bool textMatches(const std::string& text, const std::string& want) {
    if (want.empty()) return true;
    if (allDigits(want)) {
        // "24" is padded to "0024" and compared with characters 3 to 6 of the text, so it matches
        // "QRX0024E ..." and does not match a 24 somewhere else in the text.
        char digits[8];
        snprintf(digits, sizeof digits, "%04ld", atol(want.c_str()));
        return text.size() >= 8 && text.compare(3, 4, digits) == 0;
    }
    // A label is eight characters long: three capitals, four digits, one capital. Anything else,
    // such as a lower-case word of eight letters, is searched for as plain text.
    bool label = want.size() == 8;
    for (size_t i = 0; label && i < 8; ++i) {
        char c = want[i];
        label = (i >= 3 && i <= 6) ? (c >= '0' && c <= '9') : (c >= 'A' && c <= 'Z');
    }
    if (label) return text.compare(0, 8, want) == 0;
    return text.find(want) != std::string::npos;
}

std::string target(const Step& s, Obj*& top, Obj*& ctl, bool wantCtl = true);

// The step as the transcript shows it: what is typed into a password or key
// field is masked, as the field itself masks it (the transcript is read by
// whoever runs or checks the script).
std::string shownSource(const Step& s) {
    // The words of the field and of the text: "type|settext W C text", "expect text W C text".
    size_t first = 1;
    // first is chosen so that the words copied below start one place before the window. For
    // "expect text 10 20 abc" they are "text 10 20 abc", the same layout as "type 10 20 abc", and
    // target() can read both.
    if (s.w.size() >= 5 && s.w[0] == "expect" && s.w[1] == "text") first = 2;
    else if (s.w.size() < 4 || (s.w[0] != "type" && s.w[0] != "settext")) return s.source;
    Step field;
    field.w.assign(s.w.begin() + static_cast<long>(first) - 1, s.w.end());
    const std::string& value = field.w[3];
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    if (value.empty() || !target(field, top, ctl).empty() || ctl == nullptr) return s.source;
    auto* edit = qobject_cast<QLineEdit*>(ctl->widget);
    // Either sign is enough: a kit flag on the control, or a line edit whose echo mode hides the
    // input.
    const bool secret = (ctl->flags & (GK_F_PASSWORD | GK_F_SECRET)) != 0 ||
                        (edit != nullptr && edit->echoMode() != QLineEdit::Normal);
    if (!secret) return s.source;
    std::string shown = s.source;
    // The search goes on one character after each hit. A value made of asterisks, which the
    // replacement leaves unchanged, is thus not found at the same place forever.
    for (size_t at = shown.find(value); at != std::string::npos; at = shown.find(value, at + 1))
        shown.replace(at, value.size(), std::string(value.size(), '*'));
    return shown;
}

std::string stepText(const Step& s) { return "line " + std::to_string(s.line) + " (" + shownSource(s) + ")"; }

void logStep(const Step& s, const char* what) {
    transcriptLine("script " + std::to_string(s.line) + " " + what + ": " + shownSource(s));
}

// "task" names the task window, any other word must be a resource id. The list is searched from
// its end, so of two windows made from the same resource the later one in the list is taken.
// Windows not yet created or already being destroyed count as not open.
Obj* topByWord(const std::string& word) {
    if (word == "task") return find(gk_task_win());
    long id = 0;
    if (!number(word, id)) return nullptr;
    std::vector<GkWin> tops = topLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Obj* o = find(*it);
        if (o != nullptr && o->resId == id && o->created && !o->destroying) return o;
    }
    return nullptr;
}

Obj* ctlByWord(Obj* top, const std::string& word) {
    long id = 0;
    // A null window is allowed and gives a null control.
    if (top == nullptr || !number(word, id)) return nullptr;
    return find(gk_win_get_ctl(top->id, static_cast<int>(id)));
}

// n counts the keyword too: need(s, 3) asks for two arguments. The result is empty when there are
// enough words, otherwise the error text.
std::string need(const Step& s, size_t n) {
    return s.w.size() < n ? "\"" + s.w[0] + "\" needs " + std::to_string(n - 1) + " arguments" : "";
}

// Finds the window and control of words 1 and 2.
std::string target(const Step& s, Obj*& top, Obj*& ctl, bool wantCtl) {
    std::string e = need(s, wantCtl ? 3 : 2);
    if (!e.empty()) return e;
    top = topByWord(s.w[1]);
    if (top == nullptr) return "no open window or dialog " + s.w[1];
    // ctl is left as the caller set it, which is null in the actions here.
    if (!wantCtl) return "";
    ctl = ctlByWord(top, s.w[2]);
    if (ctl == nullptr) return "no control " + s.w[2] + " in " + s.w[1];
    return "";
}

// Widgets can be changed from code even when disabled or hidden, so actions that stand for user
// input ask here first. isHidden looks at the control's own state and not at whether its window is
// on screen.
std::string usable(Obj* ctl) {
    if (ctl->widget == nullptr || !ctl->widget->isEnabled()) return "control " + std::to_string(ctl->resId) + " is disabled";
    if (ctl->widget->isHidden()) return "control " + std::to_string(ctl->resId) + " is invisible";
    return "";
}

// Handles list boxes, combo boxes and multi-line texts. Other controls give no lines, which looks
// the same as an empty list.
std::vector<std::string> listLines(Obj* ctl) {
    std::vector<std::string> lines;
    if (auto* l = qobject_cast<QListWidget*>(ctl->widget)) {
        for (int i = 0; i < l->count(); ++i) lines.push_back(l->item(i)->text().toLocal8Bit().toStdString());
    } else if (auto* c = qobject_cast<QComboBox*>(ctl->widget)) {
        for (int i = 0; i < c->count(); ++i) lines.push_back(c->itemText(i).toLocal8Bit().toStdString());
    } else if (qobject_cast<QPlainTextEdit*>(ctl->widget) != nullptr) {
        char buf[4096];
        for (int i = 0; i < gk_tx_get_num_pars(ctl->id); ++i)
            lines.push_back(gk_tx_get_par(ctl->id, i, buf, sizeof buf) != nullptr ? buf : "");
    }
    return lines;
}

std::string ctlText(Obj* ctl) {
    char buf[4096] = "";
    gk_vobj_get_title(ctl->id, buf, sizeof buf);
    return buf;
}

// --- Actions ---

std::string actMenu(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl, false)).empty()) return e;
    e = need(s, 3);
    long command = 0;
    if (!e.empty() || !number(s.w[2], command)) return e.empty() ? "bad command " + s.w[2] : e;
    // Only items are searched; the id of a popup counts as not found.
    auto it = top->items.find(command);
    if (it == top->items.end()) return "no menu item " + s.w[2] + " in " + s.w[1];
    // The event below goes to the window without passing through the QAction, so nothing else here
    // would stop a disabled item.
    if (!it->second->isEnabled()) return "menu item " + s.w[2] + " is disabled";
    GkEvent ev;
    ev.type = GK_E_COMMAND;
    ev.command = command;
    deliver(top, ev);
    return "";
}

std::string actClick(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty() || !(e = usable(ctl)).empty()) return e;
    auto* b = qobject_cast<QAbstractButton*>(ctl->widget);
    if (b == nullptr) return "control " + s.w[2] + " is no button";
    // The program's handler runs inside this call and may destroy the button, so the widget is not
    // used afterwards.
    b->click();
    return "";
}

// Serves both keywords: "settext" replaces the whole text in one change, "type" inserts at the
// caret and leaves the rest of the text in place.
std::string actType(const Step& s) {
    const std::string& kw = s.w[0];
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty() || !(e = usable(ctl)).empty()) return e;
    if ((e = need(s, 4)).size()) return e;
    QLineEdit* edit = qobject_cast<QLineEdit*>(ctl->widget);
    // An editable combo box is typed into through its inner line edit. Qt returns null for one
    // that is not editable, and the step then fails as no edit field.
    if (edit == nullptr)
        if (auto* c = qobject_cast<QComboBox*>(ctl->widget)) edit = c->lineEdit();
    if (edit == nullptr) return "control " + s.w[2] + " is no edit field";
    // Qt lets code change a read-only field, so the refusal a user would meet has to be made here.
    if (edit->isReadOnly()) return "edit field " + s.w[2] + " is read-only";
    GkWin id = ctl->id;
    if (kw == "settext") {
        edit->setText(QString::fromLocal8Bit(s.w[3].c_str()));
        return "";
    }
    for (char c : s.w[3]) {  // one change per character, at the caret
        // The program sees each change and may close the window in response. The control is
        // therefore looked up again before the next character touches its line edit.
        if (find(id) == nullptr) break;
        edit->insert(QString(QChar(static_cast<unsigned char>(c))));
    }
    return "";
}

std::string actSetDate(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty() || !(e = usable(ctl)).empty()) return e;
    if ((e = need(s, 4)).size()) return e;
    auto* d = qobject_cast<QDateEdit*>(ctl->widget);
    if (d == nullptr) return "control " + s.w[2] + " is no date field";
    const QDate date = QDate::fromString(QString::fromStdString(s.w[3]), "dd.MM.yyyy");
    // A day that does not exist, such as 31.02.2024, fails here as well as a wrongly written one.
    if (!date.isValid()) return "no date dd.mm.yyyy: \"" + s.w[3] + "\"";
    d->setDate(date);  // as the user picks it: the program sees the change
    return "";
}

// The line is given by index or by its exact text, and the number is tried first, so a line whose
// text is itself a number can only be chosen by index. index stays -1 when no line is given, which
// only "deselect" accepts.
std::string actSelect(const Step& s) {
    const std::string& kw = s.w[0];
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty() || !(e = usable(ctl)).empty()) return e;
    long index = -1;
    if (s.w.size() >= 4 && !number(s.w[3], index)) {
        std::vector<std::string> lines = listLines(ctl);
        for (size_t i = 0; i < lines.size() && index < 0; ++i)
            if (lines[i] == s.w[3]) index = static_cast<long>(i);
        if (index < 0) return "no line \"" + s.w[3] + "\"";
    }
    if (kw != "deselect" && index < 0) return "\"" + kw + "\" needs a line";
    if (auto* l = qobject_cast<QListWidget*>(ctl->widget)) {
        // Of negative values only those of "deselect" get this far; they mean the whole selection.
        if (index >= l->count()) return "no line " + std::to_string(index);
        GkWin id = ctl->id;
        // A user scrolls to a line before clicking it.
        if (index >= 0) l->scrollToItem(l->item(static_cast<int>(index)));
        if (kw == "deselect") {
            if (index < 0) l->clearSelection();
            else l->item(static_cast<int>(index))->setSelected(false);
        } else if (l->selectionMode() == QAbstractItemView::MultiSelection && kw == "select") {
            // In a multiple-selection list "select" toggles the line as a click does, so selecting
            // the same line twice leaves it unselected.
            QListWidgetItem* item = l->item(static_cast<int>(index));
            item->setSelected(!item->isSelected());
        } else {
            // Single-selection lists and double clicks make the line the current and only selected
            // one.
            l->setCurrentRow(static_cast<int>(index), QItemSelectionModel::ClearAndSelect);
        }
        // The handler of the selection may have destroyed the control, so it is looked up again by
        // id before the double click is sent.
        if (kw == "dblclick" && find(id) != nullptr) controlEvent(find(id), GK_CA_DBLCLICK, static_cast<int>(index));
        return "";
    }
    if (auto* c = qobject_cast<QComboBox*>(ctl->widget)) {
        if (index >= c->count()) return "no line " + std::to_string(index);
        c->setCurrentIndex(static_cast<int>(index));
        // Qt signals no change when the index is already the current one; sent explicitly, the
        // event reaches the control in that case too.
        controlEvent(ctl, GK_CA_SELECT, static_cast<int>(index));
        return "";
    }
    return "control " + s.w[2] + " is no list";
}

// Does not use target(), because the control word may be "0": the key then goes to the window with
// focus id 0, and the focus is not moved.
std::string actKey(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if ((e = need(s, 4)).size()) return e;
    top = topByWord(s.w[1]);
    if (top == nullptr) return "no open window or dialog " + s.w[1];
    GkWin focus = 0;
    if (s.w[2] != "0") {
        ctl = ctlByWord(top, s.w[2]);
        if (ctl == nullptr) return "no control " + s.w[2];
        focus = ctl->id;
        gk_set_focus(focus);
    }
    int key = 0, mods = 0;
    if (!parseKeyName(s.w[3], key, mods)) return "unknown key " + s.w[3];
    // Goes through the kit's key handling with the same key codes that the menu accelerators are
    // stored with.
    dispatchKey(top, focus, key, mods);
    return "";
}

std::string actSpin(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty() || !(e = usable(ctl)).empty()) return e;
    auto* bar = qobject_cast<QScrollBar*>(ctl->widget);
    if (bar == nullptr || s.w.size() < 4 || (s.w[3] != "up" && s.w[3] != "down")) return "spin needs a scroll bar and up or down";
    // Up subtracts a step, as a scroll bar's value grows downwards.
    bar->triggerAction(s.w[3] == "up" ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    return "";
}

std::string actFocus(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty()) return e;
    gk_set_focus(ctl->id);
    return "";
}

std::string actMouse(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl, false)).empty()) return e;
    long x = 0, y = 0;
    if (s.w.size() < 4 || !number(s.w[2], x) || !number(s.w[3], y)) return "mouse needs a window, x and y";
    std::string how = s.w.size() >= 5 ? s.w[4] : "click";
    GkWin id = top->id;
    // Looks the window up for each event, since the handler of an earlier one may have closed it;
    // the remaining events are then dropped.
    auto send = [&](int type) {
        Obj* o = find(id);
        if (o == nullptr) return;
        GkEvent ev;
        ev.type = type;
        ev.x = static_cast<int>(x);
        ev.y = static_cast<int>(y);
        ev.button = 1;
        deliver(o, ev);
    };
    // A double click is sent as down, up, double, up: the second press arrives as the double-click
    // event and not as another GK_E_MOUSE_DOWN.
    if (how == "double") {
        send(GK_E_MOUSE_DOWN);
        send(GK_E_MOUSE_UP);
        send(GK_E_MOUSE_DBL);
        send(GK_E_MOUSE_UP);
    } else if (how == "click") {
        send(GK_E_MOUSE_DOWN);
        send(GK_E_MOUSE_UP);
    } else {
        return "mouse: click or double";
    }
    return "";
}

std::string actQuit(const Step&) {
    Obj* task = find(gk_task_win());
    GkEvent ev;
    ev.type = GK_E_QUIT;
    ev.query = 1;
    deliver(task, ev);
    return "";
}

std::string actClose(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl, false)).empty()) return e;
    GkEvent ev;
    ev.type = GK_E_CLOSE;
    deliver(top, ev);
    return "";
}

std::string actHelp(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    // The control is looked for only when a third word is given; without one, help is asked for
    // the window itself.
    if (!(e = target(s, top, ctl, s.w.size() >= 3)).empty()) return e;
    helpKey(top, ctl != nullptr ? ctl->id : top->id);
    return "";
}

std::string actScreenshot(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl, false)).empty() || !(e = need(s, 3)).empty()) return e;
    return gk_screenshot(top->id, s.w[2].c_str()) ? "" : "screenshot not saved to " + s.w[2];
}

std::string actDump(const Step& s) {
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    std::string e;
    if (!(e = target(s, top, ctl)).empty()) return e;
    std::vector<std::string> lines = listLines(ctl);
    if (auto* t = dynamic_cast<KitText*>(ctl->widget)) {
        // What the text control shows, and its tooltip when the text is cut.
        lines.push_back(t->text().toStdString());
        if (!t->toolTip().isEmpty()) lines.push_back("tooltip " + t->toolTip().toStdString());
    } else if (lines.empty() && qobject_cast<QListWidget*>(ctl->widget) == nullptr) {
        lines.push_back(ctlText(ctl));
    }
    // The count comes first, so a reader of the transcript knows how many lines starting with a
    // bar belong to this dump.
    transcriptLine("dump " + s.w[1] + " " + s.w[2] + " " + std::to_string(lines.size()) + " lines");
    for (const std::string& l : lines) transcriptLine("| " + l);
    return "";
}

// The actions by their keyword.
const struct {
    const char* keyword;
    // Returns an empty text on success, otherwise the reason, with which step() ends the script.
    std::string (*run)(const Step& s);
} kActions[] = {
    {"menu", actMenu},
    {"click", actClick},
    {"type", actType},
    {"settext", actType},
    {"setdate", actSetDate},
    {"select", actSelect},
    {"dblclick", actSelect},
    {"deselect", actSelect},
    {"key", actKey},
    {"spin", actSpin},
    {"focus", actFocus},
    {"mouse", actMouse},
    {"quit", actQuit},
    {"close", actClose},
    {"help", actHelp},
    {"screenshot", actScreenshot},
    {"dump", actDump},
};

// Waits, expectations, "answer" and "file" are dealt with in step() and do not get this far, so
// any keyword missing from the table is an error.
std::string doAction(const Step& s) {
    for (const auto& a : kActions)
        if (s.w[0] == a.keyword) return a.run(s);
    return "unknown step \"" + s.w[0] + "\"";
}

// --- Expectations: "" and done when it holds, "" and not done to wait. ---

std::string check(const Step& s, bool& done) {
    // A returned text makes step() fail the script at once, so it is kept for steps that cannot
    // succeed by waiting. A state that may still come returns "" with done false and is tried
    // again on the next tick.
    done = false;
    const std::string& what = s.w.size() > 1 ? s.w[1] : "";
    Obj* top = nullptr;
    Obj* ctl = nullptr;
    if (what == "window" || what == "dialog" || what == "closed") {
        if (s.w.size() < 3) return "expect " + what + " needs an id";
        top = topByWord(s.w[2]);
        // Also holds if the window was never opened.
        if (what == "closed") done = top == nullptr;
        else done = top != nullptr && (top->kind == OBJ_DIALOG) == (what == "dialog");
        return "";
    }
    if (what == "end") return "";  // satisfied by the end of the program
    if (what == "error" || what == "note" || what == "ask") return "";  // met only when the box is shown
    // Without "expect" the words have the layout of an action, with the window at index 1 and the
    // control at index 2.
    Step t = s;
    t.w.erase(t.w.begin());  // the target words follow "expect <what>"
    if (what == "title") {
        if (t.w.size() < 3) return "expect title needs a window and a text";
        top = topByWord(t.w[1]);
        done = top != nullptr && top->widget != nullptr && top->widget->windowTitle().toLocal8Bit().toStdString() == t.w[2];
        return "";
    }
    if (what == "menu") {
        if (t.w.size() < 4) return "expect menu needs a window, a command and a state";
        top = topByWord(t.w[1]);
        long command = 0;
        if (top == nullptr || !number(t.w[2], command)) return "";
        const std::string& state = t.w[3];
        // "disabled" and "unchecked" are plain negations, so they also hold for a command the
        // window's menu does not have.
        if (state == "enabled") done = gk_menu_is_enabled(top->id, command);
        else if (state == "disabled") done = !gk_menu_is_enabled(top->id, command);
        else if (state == "checked") done = gk_menu_is_checked(top->id, command);
        else if (state == "unchecked") done = !gk_menu_is_checked(top->id, command);
        else return "unknown menu state " + state;
        return "";
    }
    if (t.w.size() < 3) return "expect " + what + " needs a window and a control";
    top = topByWord(t.w[1]);
    // A window that is not open yet may still appear, so the step waits. A control missing from an
    // open window is reported at once.
    if (top == nullptr) return "";
    ctl = ctlByWord(top, t.w[2]);
    if (ctl == nullptr) return "no control " + t.w[2] + " in " + t.w[1];
    if (what == "enabled" || what == "disabled") {
        done = gk_vobj_is_enabled(ctl->id) == (what == "enabled");
        return "";
    }
    if (what == "checked" || what == "unchecked") {
        done = gk_ctl_is_checked(ctl->id) == (what == "checked");
        return "";
    }
    if (what == "focus") {
        done = gk_get_focus() == ctl->id;
        return "";
    }
    if (what == "text") {
        if (t.w.size() < 4) return "expect text needs a text";
        done = ctlText(ctl) == t.w[3];
        return "";
    }
    if (what == "list") {
        if (t.w.size() < 4) return "expect list needs a condition";
        std::vector<std::string> lines = listLines(ctl);
        const std::string& cond = t.w[3];
        long n = 0;
        if (cond == "count" && t.w.size() >= 5 && number(t.w[4], n)) {
            done = static_cast<long>(lines.size()) == n;
        } else if (cond == "line" && t.w.size() >= 6 && number(t.w[4], n)) {
            // An index past the end is no error, since the list may still be filling.
            done = n >= 0 && n < static_cast<long>(lines.size()) && lines[static_cast<size_t>(n)] == t.w[5];
        } else if ((cond == "contains" || cond == "lacks") && t.w.size() >= 5) {
            bool found = false;
            for (const std::string& l : lines) found = found || l.find(t.w[4]) != std::string::npos;
            // "lacks" holds for an empty list too, so it can be met before the program has filled
            // the list.
            done = cond == "contains" ? found : !found;
        } else if (cond == "selected" && t.w.size() >= 5) {
            done = t.w[4] == "none" ? gk_list_get_sel_count(ctl->id) == 0
                                    : number(t.w[4], n) && gk_list_is_sel(ctl->id, static_cast<int>(n));
        } else {
            // Reached also by a known condition with too few words or with a bad number.
            return "unknown list condition";
        }
        return "";
    }
    return "unknown expectation \"" + what + "\"";
}

bool isExpect(const Step& s) { return s.w[0] == "expect"; }

// Clearing started makes the time of the next step begin when it is first tried and not when this
// one ended.
void advance() {
    Script& sc = theScript();
    ++sc.next;
    sc.started = -1;
    if (sc.next >= sc.steps.size()) sc.dryAt = nowMs();
}

void tick();

// The one timer of the steps (a child of the application, so it ends with
// it), started again by each tick.
QPointer<QTimer>& stepTimer() {
    // Becomes null by itself when the application deletes the timer, and schedule then makes a new
    // one for the next application of the process.
    static QPointer<QTimer> t;
    return t;
}

void schedule(int ms) {
    if (theScript().appEnded || QApplication::instance() == nullptr) return;
    QPointer<QTimer>& t = stepTimer();
    if (t.isNull()) {
        t = new QTimer(QApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, tick);
    }
    // Starting a running single-shot timer replaces its pending time, so there is at most one tick
    // to come.
    t->start(ms);
}

void step();

// A step that waits is looked at again every tick; one that is done lets the
// next follow after the step pause (QRX_GUI_SCRIPT_STEP_MS), at 0 as soon as the
// program has handled what it posted (a zero timer runs after the posted
// events). The timer is started before the step, so that steps go on in the
// loop of a modal dialog that an action opens.
void tick() {
    schedule(kTickMs);
    const size_t before = theScript().next;
    step();
    // Only a finished step gets the shorter pause. At the default of 10 ms the tick set above
    // already has the right length.
    if (theScript().next != before && theScript().stepMs < kTickMs) schedule(static_cast<int>(theScript().stepMs));
}

// Tries the current step once and returns; nothing here blocks. Steps that wait leave next
// unchanged and are tried again, actions move on before they run. Any failure goes through
// scriptFail, which does not return, so no branch needs a return after it.
void step() {
    Script& sc = theScript();
    // While the program is busy a step is not even tried, so its time does not start to run
    // either.
    if (sc.appEnded || ending() || !idle()) return;
    if (sc.next >= sc.steps.size()) {
        if (sc.dryAt >= 0 && nowMs() - sc.dryAt > kDryGraceMs) scriptFail("script ran dry: the program still runs");
        return;
    }
    // The list of steps does not change after loading, so the reference stays valid while next
    // moves on.
    const Step& s = sc.steps[sc.next];
    long long now = nowMs();
    if (sc.started < 0) sc.started = now;
    // "within 0" is a real limit; only -1 stands for the default.
    long limit = s.within >= 0 ? s.within : sc.defaultWait;
    if (s.w[0] == "wait") {
        long ms = 0;
        if (s.w.size() < 2 || !number(s.w[1], ms)) scriptFail(stepText(s) + ": wait needs milliseconds");
        // Counted from the first try of this step, so the pause before it is not part of the wait.
        if (now - sc.started >= ms) {
            logStep(s, "done");
            advance();
        }
        return;
    }
    if (s.w[0] == "waitfile") {
        struct stat st {};
        if (s.w.size() < 2) scriptFail(stepText(s) + ": waitfile needs a path");
        if (stat(s.w[1].c_str(), &st) == 0) {
            logStep(s, "done");
            advance();
        } else if (now - sc.started > limit) {
            scriptFail(stepText(s) + ": the file did not appear");
        }
        return;
    }
    // scriptBox takes an "answer" together with the question before it. One that is reached here
    // has no box to go to.
    if (s.w[0] == "answer") scriptFail(stepText(s) + ": no question box is waiting");
    // scriptFile takes this step when the program opens the dialog; here only its time is watched.
    if (s.w[0] == "file") {
        if (now - sc.started > limit) scriptFail(stepText(s) + ": no file dialog within " + std::to_string(limit) + " ms");
        return;
    }
    if (isExpect(s)) {
        bool done = false;
        std::string e = check(s, done);
        if (!e.empty()) scriptFail(stepText(s) + ": " + e);
        if (done) {
            logStep(s, "ok");
            advance();
        } else if (now - sc.started > limit) {
            scriptFail(stepText(s) + ": not met within " + std::to_string(limit) + " ms");
        }
        return;
    }
    Step copy = s;
    advance();  // before acting: what the action opens sees the next step
    // Logged before acting, so that the lines the action causes in the transcript follow the step
    // they belong to.
    logStep(copy, "do");
    std::string e = doAction(copy);
    if (!e.empty()) scriptFail(stepText(copy) + ": " + e);
}

}  // namespace

bool scriptActive() { return theScript().active; }

// Without a script, or with one already loaded, the result is true and nothing changes. False
// comes with error filled in, for a file that cannot be read or a line with an open quote.
bool scriptLoad(std::string& error) {
    const char* value = getenv("QRX_GUI_SCRIPT");
    if (value == nullptr || *value == '\0') return true;
    const std::string named = perProgramPath(value);
    const char* path = named.c_str();
    Script& sc = theScript();
    if (sc.active) return true;  // loaded by an earlier application of the process
    std::stringstream in;
    if (QRXOSStartGuardConfined()) {
        // A set-id process reads only a script that root put in the GUI folder.
        int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The checks are made on the open descriptor, so they apply to the very file that is read
        // even if the path changes meanwhile. O_NOFOLLOW makes the open fail when the last part of
        // the path is a symbolic link.
        bool trusted = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
        char buf[4096];
        ssize_t n = 0;
        while (trusted && (n = ::read(fd, buf, sizeof buf)) > 0) in.write(buf, n);
        if (fd >= 0) ::close(fd);
        // n is still 0 when nothing was read and negative after a failed read, so a script that
        // breaks off in the middle is refused as well.
        if (!trusted || n < 0) {
            error = std::string("cannot read script ") + path + ": not a file of root's";
            return false;
        }
    } else {
        std::ifstream file(path);
        if (!file) {
            error = std::string("cannot read script ") + path;
            return false;
        }
        in << file.rdbuf();
    }
    const char* wait = getenv("QRX_GUI_SCRIPT_WAIT");
    // Zero, a negative value or a word leaves the default of 5000 ms.
    if (wait != nullptr && atol(wait) > 0) sc.defaultWait = atol(wait);
    const char* pause = getenv("QRX_GUI_SCRIPT_STEP_MS");
    if (pause != nullptr && *pause != '\0') {
        char* end = nullptr;
        const long ms = strtol(pause, &end, 10);
        // Values outside 0 to kTickMs are ignored: "20" leaves the pause at 10 ms.
        if (*end == '\0' && ms >= 0 && ms <= kTickMs) sc.stepMs = ms;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counts the skipped lines too, so messages name the line of the script file.
        ++n;
        bool ok = true;
        Step s;
        s.line = n;
        s.w = splitWords(line, ok);
        if (!ok) {
            error = "script line " + std::to_string(n) + ": unterminated text";
            return false;
        }
        if (s.w.empty() || s.w[0][0] == '#') continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        s.source = line.substr(line.find_first_not_of(" \t"));
        long ms = 0;
        // "expect window 100 within 2000" becomes the words "expect window 100" with a limit of
        // 2000 ms. At least three words are required, so that a keyword remains when two are taken
        // off.
        if (s.w.size() >= 3 && s.w[s.w.size() - 2] == "within" && number(s.w.back(), ms)) {
            s.within = ms;
            s.w.resize(s.w.size() - 2);
        }
        sc.steps.push_back(s);
    }
    sc.active = true;
    // A script without steps is dry from the start, and the program gets the grace time to end.
    if (sc.steps.empty()) sc.dryAt = nowMs();
    return true;
}

void scriptStart() {
    Script& sc = theScript();
    // A step's time counts from this application on, not from an earlier one.
    sc.started = -1;
    // The grace time starts anew as well, or a second application could be ended for time that
    // passed before it ran.
    if (sc.dryAt >= 0) sc.dryAt = nowMs();
    if (sc.active) schedule(kTickMs);
}

// A box that the program shows before the next tick may follow a state the
// script still waits for (a dialog opened by the same handler): a wait whose
// state holds now is met before the box is matched.
void meetHeldStates() {
    Script& sc = theScript();
    while (sc.next < sc.steps.size()) {
        const Step& s = sc.steps[sc.next];
        // Stops at the first step that is an action or a box expectation, or whose state does not
        // hold yet. Errors from check are not reported here; step() or the box match deals with
        // that step afterwards.
        if (!isExpect(s) || s.w.size() < 2) return;
        const std::string& what = s.w[1];
        if (what == "error" || what == "note" || what == "ask" || what == "end") return;
        bool done = false;
        if (!check(s, done).empty() || !done) return;
        logStep(s, "ok");
        advance();
    }
}

// Answers a box from the script without showing it: the current step must expect this kind and
// text, and for a question the step after it gives the button. Returns the button's index, -1 for
// a box that is closed, and 0 for errors and notes. Whatever does not fit ends the process.
int scriptBox(const char* kind, const std::string& text, const std::vector<std::string>& buttons) {
    Script& sc = theScript();
    meetHeldStates();
    std::string shown = std::string(kind) + " " + quoteText(text);
    if (sc.next >= sc.steps.size()) scriptFail("unexpected " + shown + " after the end of the script");
    const Step& s = sc.steps[sc.next];
    bool expected = isExpect(s) && s.w.size() >= 2 && s.w[1] == kind;
    // In "expect error 4024 help" the wanted text is "4024". In "expect error help" there is none,
    // and any text matches.
    std::string want = expected && s.w.size() >= 3 && s.w[2] != "help" ? s.w[2] : "";
    if (!expected || !textMatches(text, want)) scriptFail("unexpected " + shown + " at " + stepText(s));
    bool help = s.w.back() == "help";
    Step expect = s;
    advance();
    int answer = 0;
    const Step* answerStep = nullptr;
    if (std::string(kind) == "ask") {
        if (sc.next >= sc.steps.size() || sc.steps[sc.next].w[0] != "answer" || sc.steps[sc.next].w.size() < 2)
            scriptFail(shown + " needs an \"answer\" step after " + stepText(expect));
        answerStep = &sc.steps[sc.next];
        const Step& a = *answerStep;
        long index = 0;
        if (a.w[1] == "close") {
            answer = -1;
        } else if (number(a.w[1], index) && index >= 0 && index < static_cast<long>(buttons.size())) {
            answer = static_cast<int>(index);
        } else {
            // -2 marks "not found", as -1 already stands for closing the box.
            answer = -2;
            for (size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == a.w[1]) answer = static_cast<int>(i);
            if (answer == -2) scriptFail(stepText(a) + ": the box has no such button");
        }
        advance();
    }
    std::string line = shown;
    if (answerStep != nullptr) {
        line += " buttons";
        for (const std::string& b : buttons) line += " " + quoteText(b);
        line += " -> " + std::to_string(answer);
    }
    transcriptLine(line);
    logStep(expect, "ok");
    if (answerStep != nullptr) logStep(*answerStep, "do");
    // The script has already moved past this box, so whatever the help handler shows is matched
    // against the steps that follow.
    if (help) helpBox(std::string(kind) == "error" ? GK_HELP_ERROR_BOX
                      : std::string(kind) == "note" ? GK_HELP_NOTE_BOX
                                                    : GK_HELP_ASK_BOX);
    return answer;
}

// dir and name are written only for GK_FILE_OK; after cancel or fail they keep what the caller put
// in.
int scriptFile(const char* title, const std::string& startDir, const std::string& proposed, std::string& dir,
               std::string& name) {
    Script& sc = theScript();
    std::string shown = std::string("file dialog ") + quoteText(title);
    // A slash is added only where it is needed: "/tmp" and "/tmp/" both give "/tmp/a.txt" for the
    // proposed name "a.txt".
    if (!proposed.empty()) shown += " proposing " + quoteText(startDir + (startDir.empty() || startDir.back() == '/' ? "" : "/") + proposed);
    if (sc.next >= sc.steps.size() || sc.steps[sc.next].w[0] != "file" || sc.steps[sc.next].w.size() < 2)
        scriptFail("unexpected " + shown);
    const Step& s = sc.steps[sc.next];
    int result = GK_FILE_OK;
    // "cancel" and "fail" are tested first and so cannot serve as directory names in this form.
    if (s.w[1] == "cancel") {
        result = GK_FILE_CANCEL;
    } else if (s.w[1] == "fail") {
        result = GK_FILE_FAIL;
    } else if (s.w.size() >= 3) {
        dir = s.w[1];
        name = s.w[2];
    } else {
        scriptFail(stepText(s) + ": file needs a directory and a name, cancel or fail");
    }
    logStep(s, "do");
    advance();
    transcriptLine(shown + " -> " + (result == GK_FILE_OK ? quoteText(dir + "/" + name) : s.w[1]));
    return result;
}

// Steps that the end itself fulfils are taken off first: "expect end", and "expect closed" if the
// window is gone. Steps still left then are an error, unless another application of the process is
// to follow.
void scriptAppEnded(bool continues) {
    Script& sc = theScript();
    if (!sc.active || sc.appEnded) return;
    if (!continues) sc.appEnded = true;
    while (sc.next < sc.steps.size()) {
        const Step& s = sc.steps[sc.next];
        bool done = false;
        if (isExpect(s) && s.w.size() >= 2 && s.w[1] == "end") done = true;
        else if (isExpect(s) && s.w.size() >= 2 && s.w[1] == "closed") check(s, done);
        if (!done) break;
        logStep(s, "ok");
        ++sc.next;
    }
    if (continues) return;  // the next application of the process takes the steps left
    if (sc.next < sc.steps.size()) {
        std::string why = "the program ended before " + stepText(sc.steps[sc.next]);
        transcriptLine("script FAILED: " + why);
        fprintf(stderr, "guikit script: %s\n", why.c_str());
        // _exit flushes no streams and runs no destructors, so the transcript has to be closed by
        // hand first.
        transcriptClose();
        _exit(4);
    }
}

// Never returns, and callers depend on that: scriptBox and scriptFile go on to read the current
// step right after a check that would have failed here if there were none.
void scriptFail(const std::string& why) {
    transcriptLine("script FAILED: " + why);
    fprintf(stderr, "guikit script: %s\n", why.c_str());
    transcriptClose();
    _exit(3);
}

}  // namespace gk
