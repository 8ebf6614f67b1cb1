// Windows and dialogs of the GUI kit: Qt widgets built from a window
// definition, the controls placed by their rectangles, the widget events turned
// into kit events (close, size, activation, keys, control signals), and the
// creation calls of the kit's interface.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit.h"

namespace gk {

namespace {

// Check boxes and radio buttons that the program toggles itself.
class KitCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this on a click, before it emits clicked. Doing nothing leaves the old check mark
    // in place, so the box changes only when setChecked or the like is called on it.
    void nextCheckState() override {}
};

class KitRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // As in the check box: a click reports but does not select, so the choice within a group stays
    // with the program.
    void nextCheckState() override {}
};

void sendClose(QWidget* w) {
    Obj* o = objOfWidget(w);
    // Until showTop sets created, and once destruction has begun, a close request is dropped, so
    // the handler sees no close outside the window's life.
    if (o == nullptr || !o->created || o->destroying) return;
    GkEvent ev;
    ev.type = GK_E_CLOSE;
    deliver(o, ev);
}

class KitWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the program decides: it destroys the window or not
        sendClose(this);
    }
    void changeEvent(QEvent* e) override {
        QMainWindow::changeEvent(e);
        // Activation changes come both when the window gains and when it loses the focus;
        // isActiveWindow tells the two apart after Qt has updated its state.
        if (e->type() != QEvent::ActivationChange) return;
        Obj* o = objOfWidget(this);
        if (o == nullptr || !o->created || o->destroying) return;
        GkEvent ev;
        ev.type = GK_E_FOCUS;
        ev.active = isActiveWindow() ? 1 : 0;
        deliver(o, ev);
    }
};

class KitDialog : public QDialog {
public:
    using QDialog::QDialog;
    // The base reject would hide the dialog and end its exec loop. Here the dialog stays open
    // until closeTopWidget ends the loop with done.
    void reject() override { sendClose(this); }  // Escape and the close box

protected:
    void closeEvent(QCloseEvent* e) override {
        // The base class is not called, because its close handling goes through reject and would
        // send the close request a second time.
        e->ignore();
        sendClose(this);
    }
};

// Turns a Qt key into the kit's code and fills mods; 0 means the kit has no code for it and the
// caller leaves the key to Qt.
int keyOf(const QKeyEvent* k, int& mods) {
    mods = 0;
    if (k->modifiers() & Qt::ShiftModifier) mods |= GK_MOD_SHIFT;
    if (k->modifiers() & Qt::ControlModifier) mods |= GK_MOD_CTRL;
    if (k->modifiers() & Qt::AltModifier) mods |= GK_MOD_ALT;
    switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return GK_K_ENTER;
        case Qt::Key_Escape: return GK_K_ESC;
        // Shift+Tab may arrive as Tab with Shift or as Backtab. Both become GK_K_BACKTAB with the
        // shift bit cleared, so a handler has one form to compare with.
        case Qt::Key_Tab: return (mods & GK_MOD_SHIFT) ? (mods &= ~GK_MOD_SHIFT, GK_K_BACKTAB) : GK_K_TAB;
        case Qt::Key_Backtab: mods &= ~GK_MOD_SHIFT; return GK_K_BACKTAB;
        case Qt::Key_Backspace: return GK_K_BACKSPACE;
        case Qt::Key_Up: return GK_K_UP;
        case Qt::Key_Down: return GK_K_DOWN;
        case Qt::Key_Left: return GK_K_LEFT;
        case Qt::Key_Right: return GK_K_RIGHT;
        case Qt::Key_PageUp: return GK_K_PGUP;
        case Qt::Key_PageDown: return GK_K_PGDN;
        case Qt::Key_Home: return GK_K_HOME;
        case Qt::Key_End: return GK_K_END;
        case Qt::Key_Delete: return GK_K_DEL;
        case Qt::Key_Insert: return GK_K_INS;
        default: break;
    }
    // Relies on the function keys being consecutive in both sets: F5 gives GK_K_F1 + 4.
    if (k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12) return GK_K_F1 + (k->key() - Qt::Key_F1);
    QString t = k->text();
    // Only one printable ASCII character passes. Shift+a gives 'A' with GK_MOD_SHIFT still set; an
    // "ä", a control character or an empty text gives 0.
    if (t.size() == 1 && t[0].unicode() >= ' ' && t[0].unicode() < 0x7f) return t[0].unicode();
    return 0;
}

// Tells the controls in which a printable key is input, so that the key filter does not also send
// it to the window as a character event.
bool typesText(const Obj* ctl) {
    return ctl != nullptr && (ctl->ctlType == GK_CTL_EDIT || ctl->ctlType == GK_CTL_COMBO || ctl->ctlType == GK_CTL_MLTEXT ||
                              ctl->ctlType == GK_CTL_DATE);
}

// Keys, F1 and the focus changes of edit fields, for every widget of the kit.
class KitFilter : public QObject {
protected:
    // Returning true swallows the event, false lets Qt handle it as usual. A key passes in turn
    // the F1 help, the control's own key filter, and then, in windows only, the delivery as
    // GK_E_CHAR.
    bool eventFilter(QObject* watched, QEvent* e) override {
        QWidget* w = qobject_cast<QWidget*>(watched);
        if (w == nullptr) return false;
        Obj* o = objOfWidget(w);
        if (o == nullptr && w->parentWidget() != nullptr) o = objOfWidget(w->parentWidget());  // a combo's edit
        if (o == nullptr) return false;
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            // The event is sent from the event loop, after Qt has finished moving the focus. The
            // control is looked up again by its id then, since it may be gone, and the direction
            // is copied now because e does not outlive this call.
            if (o->kind == OBJ_CONTROL && (o->ctlType == GK_CTL_EDIT || o->ctlType == GK_CTL_COMBO))
                QTimer::singleShot(0, [id = o->id, in = e->type() == QEvent::FocusIn]() {
                    controlEvent(find(id), in ? GK_CA_FOCUS_IN : GK_CA_FOCUS_OUT);
                });
            return false;
        }
        if (e->type() != QEvent::KeyPress) return false;
        int mods = 0;
        int key = keyOf(static_cast<QKeyEvent*>(e), mods);
        if (key == 0) return false;
        Obj* top = findWindowOf(o->id);
        // Keys that arrive while the window is being built or torn down stay with Qt.
        if (top == nullptr || !top->created || top->destroying) return false;
        GkWin ctl = o->kind == OBJ_CONTROL ? o->id : 0;
        // F1 is taken before the control's key filter, so a filter can't suppress help. Without a
        // control the help is asked for the window itself.
        if (key == GK_K_F1) {
            helpKey(top, ctl != 0 ? ctl : top->id);
            return true;
        }
        // A filter that returns false has used up the key: neither the Qt widget nor the window
        // gets it.
        if (o->kind == OBJ_CONTROL && o->keyFilter != nullptr && !o->keyFilter(o->id, key)) return true;
        // Dialogs leave their keys to Qt, which turns Escape into reject and Enter into a press of
        // the default button.
        if (top->kind != OBJ_WINDOW) return false;
        // A key that a control let through reaches its window too: only the
        // control's own filter acts on it. Without a focused control (a window
        // that the program draws) every key goes to the window.
        bool atWindow = o->kind != OBJ_CONTROL;
        // Qt passes a key that a child widget ignored on to its parent, so the same key can turn
        // up here again for the window. If another object of the kit has the focus, the key was
        // already handled there and must not be delivered twice.
        if (atWindow) {
            QWidget* f = QApplication::focusWidget();
            Obj* fo = f != nullptr ? objOfWidget(f) : nullptr;
            if (fo == nullptr && f != nullptr && f->parentWidget() != nullptr) fo = objOfWidget(f->parentWidget());
            if (fo != nullptr && fo != o) return false;
        }
        bool special = key == GK_K_ENTER || key == GK_K_ESC || key == GK_K_TAB || key == GK_K_BACKTAB;
        // An 'a' typed into an edit field stays there, while an 'a' on a focused button also goes
        // to the window. Codes from 0x100 on are left to the focused control, except for the four
        // special keys.
        if (!special && !atWindow && (key >= 0x100 || typesText(o))) return false;
        GkEvent ev;
        ev.type = GK_E_CHAR;
        ev.key = key;
        ev.modifiers = mods;
        ev.ctl = ctl;
        deliver(top, ev);
        // The special keys are swallowed even on a control, so Qt does not move the focus on Tab
        // by itself. Other keys of a control were only reported and still reach its widget.
        return special || atWindow;
    }
};

// One filter object serves all widgets; it keeps no state of its own and finds the target through
// objOfWidget on each event.
KitFilter* filter() {
    static KitFilter* f = new KitFilter;
    return f;
}

QString buttonText(const std::string& title) {
    QString t = QString::fromStdString(title);
    // Qt marks the shortcut letter with '&': "~Open" becomes "&Open" and answers to Alt+O.
    t.replace('~', '&');
    return t;
}

void place(QWidget* w, const GkRect& r) {
    // An empty or reversed rectangle still gives a widget of one pixel: left 10 and right 10 give
    // width 1, not 0.
    w->setGeometry(r.left, r.top, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
}

// Builds the Qt widget for one control and returns nullptr for an unknown type. The signal
// handlers hold the control's id and not the pointer, since the object may be gone when a signal
// arrives. Initial texts and dates are set before the change signals are connected, so building a
// control reports no change. The caller stores and binds the widget.
QWidget* makeControl(Obj* ctl, const ResControl& def, QWidget* client, bool dialog) {
    QWidget* w = nullptr;
    QString title = QString::fromStdString(def.title);
    switch (def.type) {
        case GK_CTL_BUTTON: {
            auto* b = new QPushButton(buttonText(def.title), client);
            // An auto-default button takes Enter when it has the focus, which is wanted in dialogs
            // but not in plain windows.
            b->setAutoDefault(dialog);
            if (def.flags & GK_F_DEFAULT) b->setDefault(true);
            QObject::connect(b, &QPushButton::clicked, [id = ctl->id]() { controlEvent(find(id), GK_CA_CLICK); });
            w = b;
            break;
        }
        case GK_CTL_CHECKBOX:
        case GK_CTL_RADIO: {
            QAbstractButton* b = def.type == GK_CTL_CHECKBOX ? static_cast<QAbstractButton*>(new KitCheckBox(buttonText(def.title), client))
                                                             : new KitRadioButton(buttonText(def.title), client);
            // Radio buttons with the same parent exclude each other by default in Qt. All controls
            // share the client as parent, so separate groups would otherwise clear each other's
            // choice.
            b->setAutoExclusive(false);
            b->setChecked((def.flags & GK_F_CHECKED) != 0);
            QObject::connect(b, &QAbstractButton::clicked, [id = ctl->id]() { controlEvent(find(id), GK_CA_CLICK); });
            w = b;
            break;
        }
        case GK_CTL_TEXT: {
            w = new KitText(title, client);
            break;
        }
        case GK_CTL_GROUPBOX: {
            auto* g = new QGroupBox(title, client);
            w = g;
            break;
        }
        case GK_CTL_VSCROLL:
        case GK_CTL_HSCROLL: {
            auto* s = new QScrollBar(def.type == GK_CTL_VSCROLL ? Qt::Vertical : Qt::Horizontal, client);
            s->setRange(0, 10);
            QObject::connect(s, &QAbstractSlider::actionTriggered, [s, id = ctl->id](int action) {
                // When actionTriggered is emitted the slider position has moved but the value has
                // not. With value 4 and a single step down the line, target is 5 while value() is
                // still 4.
                int target = s->sliderPosition();
                int kind = 0;
                switch (action) {
                    case QAbstractSlider::SliderSingleStepSub: kind = GK_CA_LINE_UP; break;
                    case QAbstractSlider::SliderSingleStepAdd: kind = GK_CA_LINE_DOWN; break;
                    case QAbstractSlider::SliderPageStepSub: kind = GK_CA_PAGE_UP; break;
                    case QAbstractSlider::SliderPageStepAdd: kind = GK_CA_PAGE_DOWN; break;
                    case QAbstractSlider::SliderMove: kind = GK_CA_THUMB; break;
                    default: return;
                }
                // The program moves the bar itself; the event carries where it would go.
                if (kind != GK_CA_THUMB) s->setSliderPosition(s->value());
                controlEvent(find(id), kind, target);
            });
            w = s;
            break;
        }
        case GK_CTL_LISTBOX: {
            auto* l = new QListWidget(client);
            l->setSelectionMode((def.flags & GK_F_MULTISEL) ? QAbstractItemView::MultiSelection
                                                             : QAbstractItemView::SingleSelection);
            l->setSortingEnabled(false);
            // Every line is one line of text: the list need not lay out each
            // one to know its height.
            l->setUniformItemSizes(true);
            keepListLinesWhole(l);
            QObject::connect(l, &QListWidget::itemSelectionChanged, [l, id = ctl->id]() {
                Obj* o = find(id);
                // Selection changes made under a Quiet guard are the kit's own and are not
                // reported to the program.
                if (o == nullptr || quiet()) return;
                if (o->flags & GK_F_DISPLAYONLY) {
                    // clearSelection emits itemSelectionChanged again; the guard makes that nested
                    // call return at once.
                    Quiet q;
                    l->clearSelection();
                    return;
                }
                controlEvent(o, GK_CA_SELECT, l->currentRow());
            });
            QObject::connect(l, &QListWidget::itemDoubleClicked, [l, id = ctl->id](QListWidgetItem* item) {
                controlEvent(find(id), GK_CA_DBLCLICK, l->row(item));
            });
            w = l;
            break;
        }
        case GK_CTL_DROPLIST:
        case GK_CTL_COMBO: {
            auto* c = new QComboBox(client);
            c->setEditable(def.type == GK_CTL_COMBO);
            // Enter in the edit field must not add the typed text to the list; the entries are the
            // program's.
            c->setInsertPolicy(QComboBox::NoInsert);
            // activated comes only from a choice by the user, so setting the index in code sends
            // no event back.
            QObject::connect(c, &QComboBox::activated, [id = ctl->id](int index) {
                controlEvent(find(id), GK_CA_SELECT, index);
            });
            // Only an editable box has a line edit, so setEditable must come first. A drop list
            // has none, and its title is not used.
            if (c->lineEdit() != nullptr) {
                c->lineEdit()->setText(title);
                QObject::connect(c->lineEdit(), &QLineEdit::textChanged,
                                 [id = ctl->id]() { controlEvent(find(id), GK_CA_CHANGE); });
                // Keys go to the inner line edit, which is not bound to an object itself; the
                // filter finds the combo through the parent widget.
                c->lineEdit()->installEventFilter(filter());
            }
            w = c;
            break;
        }
        case GK_CTL_MLTEXT: {
            auto* t = new QPlainTextEdit(client);
            t->setReadOnly((def.flags & GK_F_READONLY) != 0);
            if (!title.isEmpty()) t->setPlainText(title);
            w = t;
            break;
        }
        case GK_CTL_EDIT: {
            auto* e = new QLineEdit(title, client);
            e->setReadOnly((def.flags & GK_F_READONLY) != 0);
            if (def.flags & GK_F_PASSWORD) e->setEchoMode(QLineEdit::Password);
            QObject::connect(e, &QLineEdit::textChanged, [id = ctl->id]() { controlEvent(find(id), GK_CA_CHANGE); });
            w = e;
            break;
        }
        case GK_CTL_DATE: {
            // The form is fixed, whatever the locale: programs read the text back.
            auto* d = new QDateEdit(QDate::currentDate(), client);
            d->setDisplayFormat("dd.MM.yyyy");
            d->setCalendarPopup(true);
            const QDate given = QDate::fromString(title, "dd.MM.yyyy");
            // An empty title or an impossible date such as 31.02.2024 is not valid and leaves
            // today's date.
            if (given.isValid()) d->setDate(given);
            QObject::connect(d, &QDateEdit::dateChanged, [id = ctl->id]() { controlEvent(find(id), GK_CA_CHANGE); });
            w = d;
            break;
        }
        default:
            return nullptr;
    }
    if (def.flags & GK_F_FIXEDFONT) w->setFont(controlFont(def.flags));
    place(w, def.rect);
    // The box goes below its siblings, even those created before it, so that it neither covers the
    // controls inside it nor takes their mouse clicks.
    if (def.type == GK_CTL_GROUPBOX) w->lower();
    if (def.flags & GK_F_DISABLED) w->setEnabled(false);
    // A widget hidden explicitly stays hidden when its window is shown later.
    if (def.flags & GK_F_INVISIBLE) w->setVisible(false);
    w->installEventFilter(filter());
    return w;
}

// A list's heading: at most this far above the list, and at most this far
// left or right of its left edge (pixels).
constexpr int kHeadingGap = 8;
constexpr int kHeadingSlack = 4;

// Walks the top levels from the last to the first and skips those hidden or being destroyed, as a
// dialog attached to a hidden window could not be placed over it. With none left the dialog gets
// no Qt parent.
QWidget* newestTopWidget() {
    std::vector<GkWin> tops = topLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Obj* o = find(*it);
        if (o != nullptr && o->widget != nullptr && !o->destroying && o->widget->isVisible()) return o->widget;
    }
    return nullptr;
}

class SizeFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Resize) return false;
        QWidget* client = static_cast<QWidget*>(watched);
        Obj* o = objOfWidget(client);
        // The resizes that buildTop itself causes come before created is set and are not reported.
        if (o == nullptr || o->kind == OBJ_CONTROL || !o->created || o->destroying) return false;
        GkEvent ev;
        ev.type = GK_E_SIZE;
        // The filter sits on the client widget, so the size excludes the frame and the menu bar.
        // The event is only watched: returning false lets Qt lay out as usual.
        ev.width = client->width();
        ev.height = client->height();
        deliver(o, ev);
        return false;
    }
};

SizeFilter* sizeFilter() {
    static SizeFilter* f = new SizeFilter;
    return f;
}

// How far right of a list's left edge its lines' text starts: the frame and
// the margin the style keeps inside each line.
int listTextInset(const QListWidget* l) {
    // A frame of 1 and a style margin of 2 give 1 + 2 + 1 = 4 pixels.
    return l->frameWidth() + l->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, l) + 1;
}

// A fixed-font text standing just above a fixed-font list and starting at
// (about) its left edge is the list's column heading: it starts where the
// list's lines start, so that each heading stands over its column.
void alignListHeadings(const ResWindow& def, Obj* top) {
    for (const ResControl& list : def.controls) {
        if (list.type != GK_CTL_LISTBOX || (list.flags & GK_F_FIXEDFONT) == 0) continue;
        Obj* l = find(top->controls[list.id]);
        auto* lw = l != nullptr ? qobject_cast<QListWidget*>(l->widget) : nullptr;
        if (lw == nullptr) continue;
        for (const ResControl& text : def.controls) {
            // A text ending at 20 above a list starting at 24 has a gap of 4 and counts as
            // heading; one ending at 10 has 14 and does not. A negative gap means the text reaches
            // below the list's top edge. A left edge 4 pixels off still counts, 5 does not.
            const int gap = list.rect.top - text.rect.bottom;
            if (text.type != GK_CTL_TEXT || (text.flags & GK_F_FIXEDFONT) == 0 || gap < 0 || gap > kHeadingGap ||
                std::abs(text.rect.left - list.rect.left) > kHeadingSlack)
                continue;
            Obj* t = find(top->controls[text.id]);
            if (t == nullptr || t->widget == nullptr) continue;
            QRect g = t->widget->geometry();
            // Only the left edge moves; width, height and top stay as they were.
            g.moveLeft(list.rect.left + listTextInset(lw));
            t->widget->setGeometry(g);
        }
    }
}

// Where each field of a printf format starts, in characters.
std::vector<int> formatFieldStarts(const char* format) {
    // Traced for "%-8s %5d %s": the first field starts at 0 and takes 8, the blank makes 9, the
    // second takes 5 to 14, the blank makes 15, so the result is 0, 9, 15. An empty format gives
    // an empty list.
    std::vector<int> starts;
    int column = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%' || p[1] == '%') {
            // "%%" prints a single percent sign, so two characters of the format make one column.
            p += *p == '%' ? 2 : 1;
            ++column;
            continue;
        }
        ++p;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
        int width = 0, precision = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) width = width * 10 + (*p++ - '0');
        if (*p == '.') {
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p))) precision = precision * 10 + (*p++ - '0');
        }
        while (*p != '\0' && std::strchr("hlLjzt", *p) != nullptr) ++p;
        const char conversion = *p != '\0' ? *p++ : '\0';
        starts.push_back(column);
        // Counts the width the format guarantees, not what a value may need: "%s" takes the larger
        // of width and precision, "%c" at least 1, and a plain "%d" adds nothing.
        column += conversion == 's' ? std::max(width, precision) : conversion == 'c' ? std::max(width, 1) : width;
    }
    return starts;
}

}  // namespace

// Builds the whole window but neither shows it nor reports it: created stays unset, which holds
// back the events of the filters until showTop. The caller must set the handler in between.
Obj* buildTop(const ResWindow& def, bool dialog, GkWin parent) {
    Obj* obj = newObj(dialog ? OBJ_DIALOG : OBJ_WINDOW);
    obj->resId = def.id;
    obj->flags = def.flags;
    obj->parent = parent != 0 ? parent : gk_task_win();
    Obj* parentObj = find(obj->parent);
    QWidget* parentWidget = nullptr;
    // The Qt parent of a dialog is the newest visible top widget, whatever its owner in the kit
    // is, so that it opens above what the user sees.
    if (dialog) parentWidget = newestTopWidget();
    else if (parentObj != nullptr && parentObj->kind != OBJ_TASK) parentWidget = parentObj->widget;
    int width = std::max(40, def.rect.right - def.rect.left);
    int height = std::max(30, def.rect.bottom - def.rect.top);
    QWidget* client = nullptr;
    if (dialog) {
        auto* d = new KitDialog(parentWidget);
        client = d;
        obj->widget = d;
        d->resize(width, height);
    } else if ((def.flags & GK_F_CHILD) != 0 && parentObj != nullptr && parentObj->client != nullptr) {
        // A window inside its parent's client area: no frame and no menu bar.
        client = newCanvas(parentObj->client);
        client->setFocusPolicy(Qt::StrongFocus);
        obj->widget = client;
        client->setGeometry(def.rect.left, def.rect.top, width, height);
    } else {
        auto* w = new KitWindow(parentWidget);
        if (parentWidget != nullptr) w->setWindowFlag(Qt::Window, true);
        client = newCanvas(w);
        client->setFocusPolicy(Qt::ClickFocus);
        w->setCentralWidget(client);
        obj->widget = w;
        int menuHeight = 0;
        if (def.menuId != 0 && buildMenuBar(obj, w, def.menuId)) menuHeight = w->menuBar()->sizeHint().height();
        // The rectangle describes the client area, so the menu bar is added on top: a height of
        // 300 with a bar of 22 gives a window of 322.
        w->resize(width, height + menuHeight);
        client->resize(width, height);
    }
    obj->client = client;
    obj->widget->setWindowTitle(QString::fromStdString(def.title));
    // A child window already has its place within the parent's client area from setGeometry.
    if ((def.flags & GK_F_CHILD) == 0) obj->widget->move(def.rect.left, def.rect.top);
    // Both the outer widget and the client lead back to the same object, since keys are watched on
    // the one and sizes on the other.
    bindWidget(obj, obj->widget);
    bindWidget(obj, client);
    obj->widget->installEventFilter(filter());
    client->installEventFilter(sizeFilter());
    for (const ResControl& c : def.controls) {
        // The object must exist before its widget, because makeControl's signal handlers capture
        // its id.
        Obj* ctl = newObj(OBJ_CONTROL);
        ctl->resId = c.id;
        ctl->ctlType = c.type;
        ctl->flags = c.flags;
        ctl->parent = obj->id;
        QWidget* w = makeControl(ctl, c, client, dialog);
        if (w == nullptr) {
            // An unknown control type is skipped and its object dropped, so that no control stays
            // registered without a widget.
            forget(ctl->id);
            continue;
        }
        // A list or multi-line text reaching past the client area ends at its
        // edge, where its own scroll bars show the rest.
        if (c.type == GK_CTL_LISTBOX || c.type == GK_CTL_MLTEXT) {
            QRect g = w->geometry();
            // In a client 200 wide, a list at 150 with width 100 is cut to 50. One that starts
            // beyond the edge keeps one pixel.
            w->setGeometry(g.left(), g.top(), std::max(1, std::min(g.width(), width - g.left())),
                           std::max(1, std::min(g.height(), height - g.top())));
        }
        ctl->widget = w;
        bindWidget(ctl, w);
        obj->controls[c.id] = ctl->id;
    }
    // Runs after the loop because a heading and its list may stand in either order in the
    // definition.
    alignListHeadings(def, obj);
    return obj;
}

void showTop(Obj* obj, int mode) {
    GkWin id = obj->id;
    transcriptLine(std::string(kindName(obj)) + " " + std::to_string(obj->resId) + " create " +
                   quoteText(obj->widget->windowTitle().toStdString()));
    obj->created = true;
    GkEvent ev;
    ev.type = GK_E_CREATE;
    deliver(obj, ev);
    // The create handler may have destroyed the window or ended the application, so the pointer is
    // fetched again by id before it is used.
    obj = find(id);
    if (obj == nullptr || obj->destroying || ending()) return;
    if (obj->kind == OBJ_DIALOG && mode == GK_MODAL) {
        obj->modal = true;
        auto* d = static_cast<QDialog*>(obj->widget);
        d->setModal(true);
        loopEntered();
        // Blocks here until the dialog is done, so the call that creates a modal dialog returns
        // only after it has closed. The pair around it tells the kit that a nested loop runs.
        d->exec();
        loopLeft();
        // The loop also ends when the application ends; the dialog goes with it.
        if (find(id) != nullptr && !ending()) gk_vobj_destroy(id);
    } else {
        obj->widget->show();
        postUpdate(id);
    }
}

void closeTopWidget(Obj* obj) {
    QWidget* w = obj->widget;
    if (w == nullptr) return;
    // done makes exec return in showTop; without it the modal loop would go on with the dialog
    // gone.
    if (obj->kind == OBJ_DIALOG && obj->modal) static_cast<QDialog*>(w)->done(0);
    // A dialog is opened over the newest top widget, which becomes its Qt
    // parent: those still open move to this one's owner, or Qt would delete
    // them with it while the kit still holds them.
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) continue;
        const bool visible = child->isVisible();
        // setParent without flags would turn the window into an embedded child. It also hides the
        // widget, which is why its visibility was noted before and is restored after.
        child->setParent(w->parentWidget(), child->windowFlags());
        if (visible) child->show();
    }
    w->hide();
    // Deletion waits for the event loop, since this may be called from a signal of one of the
    // window's own widgets.
    w->deleteLater();
}

bool pressDefault(Obj* dlg) {
    for (auto& c : dlg->controls) {
        Obj* ctl = find(c.second);
        auto* b = ctl != nullptr ? qobject_cast<QPushButton*>(ctl->widget) : nullptr;
        if (b != nullptr && b->isDefault() && b->isEnabled()) {
            b->click();
            // Returns right after the click, as its handler may destroy the dialog and with it the
            // map being walked. A disabled default button is passed over.
            return true;
        }
    }
    return false;
}

// Handles a key given by its code instead of a Qt event. Accelerators come first, before help and
// before the control's own key filter; in a dialog the remaining keys act on the dialog and send
// no GK_E_CHAR.
void dispatchKey(Obj* top, GkWin focusCtl, int key, int modifiers) {
    GkWin id = top->id;
    long command = 0;
    if (acceleratorCommand(top, key, modifiers, command)) {
        GkEvent ev;
        ev.type = GK_E_COMMAND;
        ev.command = command;
        deliver(top, ev);
        return;
    }
    if (key == GK_K_F1) {
        helpKey(top, focusCtl != 0 ? focusCtl : id);
        return;
    }
    Obj* ctl = find(focusCtl);
    if (ctl != nullptr && ctl->keyFilter != nullptr && !ctl->keyFilter(ctl->id, key)) return;
    if (top->kind == OBJ_DIALOG) {
        if (key == GK_K_ESC) {
            sendClose(top->widget);
        } else if (key == GK_K_ENTER) {
            // A focused button takes Enter for itself; from any other control it goes to the
            // default button.
            auto* b = ctl != nullptr ? qobject_cast<QPushButton*>(ctl->widget) : nullptr;
            if (b != nullptr && b->isEnabled()) b->click();
            else pressDefault(top);
        } else if ((key == GK_K_TAB || key == GK_K_BACKTAB) && top->widget != nullptr) {
            QWidget* f = QApplication::focusWidget();
            if (f != nullptr) f->nextInFocusChain()->setFocus();
        }
        return;
    }
    GkEvent ev;
    ev.type = GK_E_CHAR;
    ev.key = key;
    ev.modifiers = modifiers;
    ev.ctl = focusCtl;
    deliver(top, ev);
}

}  // namespace gk

using namespace gk;

namespace {

GkWin createTop(const ResWindow* def, bool dialog, int mode, GkWin parent, GkHandler handler, long appData) {
    // A null definition means that resource found none and has already reported it, so 0 is
    // returned without a second message.
    if (def == nullptr || ending() || QApplication::instance() == nullptr) return 0;
    Obj* obj = buildTop(*def, dialog, dialog ? 0 : parent);
    // Handler and data must be in place before showTop, which delivers GK_E_CREATE.
    obj->handler = handler;
    obj->appData = appData;
    // Saved beforehand because the object may be gone when showTop returns; the caller then still
    // gets the id of the window that was created.
    GkWin id = obj->id;
    showTop(obj, mode);
    return id;
}

const ResWindow* resource(int resId, bool dialog) {
    auto it = resources().windows.find(resId);
    // Windows and dialogs share one table of ids. An id that exists but names the other kind
    // counts as not found.
    if (it == resources().windows.end() || it->second.dialog != dialog) {
        reportKitError(GK_ERR_NO_RESOURCE,
                       std::string(dialog ? "Dialog" : "Window") + " resource " + std::to_string(resId) + " not found");
        return nullptr;
    }
    return &it->second;
}

}  // namespace

GkWin gk_win_create_res(int resId, GkWin parent, GkHandler handler, long appData) {
    return createTop(resource(resId, false), false, GK_MODELESS, parent, handler, appData);
}

GkWin gk_dlg_create_res(int mode, int resId, GkHandler handler, long appData) {
    return createTop(resource(resId, true), true, mode, 0, handler, appData);
}

GkWin gk_win_create_def(const GkCtlDef* table, GkWin parent, GkHandler handler, long appData) {
    // The definition lives on the stack: buildTop copies what the widgets need, so nothing refers
    // to it after the call.
    ResWindow def;
    if (!windowFromTable(table, def)) {
        reportKitError(GK_ERR_BAD_DEFINITION, "Invalid window definition");
        return 0;
    }
    return createTop(&def, false, GK_MODELESS, parent, handler, appData);
}

GkWin gk_dlg_create_def(int mode, const GkCtlDef* table, GkHandler handler, long appData) {
    ResWindow def;
    if (!windowFromTable(table, def)) {
        reportKitError(GK_ERR_BAD_DEFINITION, "Invalid dialog definition");
        return 0;
    }
    return createTop(&def, true, mode, 0, handler, appData);
}

// Lays out a heading so that each title stands over its field of the row format; words[i] tells
// how many words title i has. Every check comes before the heading is touched, so a false result
// leaves it unchanged.
bool gk_list_set_heading(GkWin list, GkWin heading, const char* text, const char* rowFormat, int firstField,
                         const int* words, int n) {
    Obj* l = find(list);
    Obj* h = find(heading);
    auto* lw = l != nullptr ? qobject_cast<QListWidget*>(l->widget) : nullptr;
    auto* ht = h != nullptr ? dynamic_cast<KitText*>(h->widget) : nullptr;
    if (lw == nullptr || ht == nullptr || rowFormat == nullptr || firstField < 0 || n < 1) return false;
    const std::vector<int> starts = formatFieldStarts(rowFormat);
    if (static_cast<size_t>(firstField + n) > starts.size()) return false;
    const QStringList tokens =
        (text != nullptr ? QString::fromLocal8Bit(text) : ht->fullText()).split(' ', Qt::SkipEmptyParts);
    const int base = starts[firstField];
    QString line;
    int token = 0;
    for (int i = 0; i < n; ++i) {
        // Each title needs at least one word and enough words must be left; words beyond the last
        // title are dropped.
        if (words[i] < 1 || token + words[i] > tokens.size()) return false;
        const QString title = tokens.mid(token, words[i]).join(' ');
        token += words[i];
        int at = starts[firstField + i] - base;
        const size_t next = static_cast<size_t>(firstField + i + 1);
        // A title too long for its column moves left to end one blank before the next field. With
        // starts 0, 9, 15, "Quantity" at 9 would end at 17, past 14, so it moves to 14 - 8 = 6.
        if (next < starts.size() && at + title.size() > starts[next] - base - 1)
            at = starts[next] - base - 1 - static_cast<int>(title.size());
        // Moving left must not run into the title before: after "Identity", 8 long, the next one
        // starts at 9 even if 6 was wanted.
        at = std::max(at, line.isEmpty() ? 0 : static_cast<int>(line.size()) + 1);
        line = line.leftJustified(at, ' ') + title;
    }
    QRect g = h->widget->geometry();
    // The line counts from the first titled field, so the control itself is shifted by the base
    // columns. Measuring blanks in the list's font suits a fixed font, where each character has
    // that width.
    g.moveLeft(lw->geometry().left() + listTextInset(lw) + QFontMetrics(lw->font()).horizontalAdvance(QString(base, ' ')));
    h->widget->setGeometry(g);
    gk_vobj_set_title(heading, line.toLocal8Bit().constData());
    return true;
}
