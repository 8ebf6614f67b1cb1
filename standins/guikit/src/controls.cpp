// Operations on kit objects and controls: enable, show, titles, geometry,
// focus, check boxes, edit fields, lists and drop-downs, scroll bars, multi-line
// texts and fonts. Changes made here do not send control events, except the
// text change of an edit field, which the program sees as the kit reports it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit.h"

using namespace gk;

namespace {

// Null for an unknown id as well as for an object without a widget, so callers need one test for
// both.
QWidget* widgetOf(GkWin obj) {
    Obj* o = find(obj);
    return o != nullptr ? o->widget : nullptr;
}

// Null when the id is unknown or the widget is of another class. The functions below rely on this:
// called for the wrong kind of control, they do nothing or return their empty value.
template <typename T>
T* as(GkWin obj) {
    return qobject_cast<T*>(widgetOf(obj));
}

// Converts to the local 8-bit encoding and cuts to the buffer: "abcdef" with n = 4 gives "abc" and
// the zero byte. Without a usable buffer the result is null.
char* copyOut(const QString& text, char* buf, int n) {
    if (buf == nullptr || n <= 0) return nullptr;
    QByteArray bytes = text.toLocal8Bit();
    snprintf(buf, static_cast<size_t>(n), "%s", bytes.constData());
    return buf;
}

// The kit marks a shortcut letter with '~', Qt with '&'. For a button "~Open" becomes "&Open";
// other texts keep their '~'.
QString fromTitle(const char* text, bool button) {
    QString t = QString::fromLocal8Bit(text != nullptr ? text : "");
    if (button) t.replace('~', '&');
    return t;
}

// Controls are named by their window's resource id and their own, as in "control 100 5 enabled";
// other objects by kind and id, as in "window 100 disabled".
void transcriptState(Obj* o, const char* state) {
    Obj* win = find(o->parent);
    std::string where = win != nullptr ? std::to_string(win->resId) + " " : "";
    if (o->kind == OBJ_CONTROL)
        transcriptLine("control " + where + std::to_string(o->resId) + " " + state);
    else
        transcriptLine(std::string(kindName(o)) + " " + std::to_string(o->resId) + " " + state);
}

}  // namespace

void gk_vobj_set_enabled(GkWin obj, bool enabled) {
    Obj* o = find(obj);
    // An unchanged state returns here, so repeated calls leave no lines in the transcript.
    if (o == nullptr || o->widget == nullptr || o->widget->isEnabled() == enabled) return;
    o->widget->setEnabled(enabled);
    transcriptState(o, enabled ? "enabled" : "disabled");
}

bool gk_vobj_is_enabled(GkWin obj) {
    QWidget* w = widgetOf(obj);
    return w != nullptr && w->isEnabled();
}

void gk_vobj_set_visible(GkWin obj, bool visible) {
    Obj* o = find(obj);
    if (o == nullptr || o->widget == nullptr) return;
    o->widget->setVisible(visible);
}

bool gk_vobj_is_visible(GkWin obj) {
    Obj* o = find(obj);
    if (o == nullptr || o->widget == nullptr) return false;
    // For a control its own hidden flag counts, so a control on a window not yet shown is still
    // reported as visible. Windows are asked whether they are really on the screen.
    return o->kind == OBJ_CONTROL ? !o->widget->isHidden() : o->widget->isVisible();
}

// The widget's class decides where the text is found. The result is null for an unknown object or
// an unusable buffer, and an empty string for a control without a known text.
char* gk_vobj_get_title(GkWin obj, char* buf, int n) {
    Obj* o = find(obj);
    if (o == nullptr || o->widget == nullptr) return nullptr;
    QWidget* w = o->widget;
    if (o->kind != OBJ_CONTROL) return copyOut(w->windowTitle(), buf, n);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return copyOut(e->text(), buf, n);
    if (auto* c = qobject_cast<QComboBox*>(w)) return copyOut(c->currentText(), buf, n);
    if (auto* d = qobject_cast<QDateEdit*>(w)) return copyOut(d->date().toString("dd.MM.yyyy"), buf, n);
    // Tested before QPlainTextEdit, so that a widget which is both gives its full text and not
    // what the editor shows at the moment.
    if (auto* t = dynamic_cast<KitText*>(w)) return copyOut(t->fullText(), buf, n);
    if (auto* l = qobject_cast<QLabel*>(w)) return copyOut(l->text(), buf, n);
    // Turns Qt's shortcut mark back into the kit's, the reverse of fromTitle.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return copyOut(b->text().replace('&', '~'), buf, n);
    if (auto* g = qobject_cast<QGroupBox*>(w)) return copyOut(g->title(), buf, n);
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return copyOut(t->toPlainText(), buf, n);
    return copyOut(QString(), buf, n);
}

// Tests the classes in the same order as gk_vobj_get_title, so that a text is written to the place
// where it will be read.
void gk_vobj_set_title(GkWin obj, const char* title) {
    Obj* o = find(obj);
    if (o == nullptr || o->widget == nullptr) return;
    QWidget* w = o->widget;
    if (o->kind != OBJ_CONTROL) {
        w->setWindowTitle(fromTitle(title, false));
        transcriptState(o, ("title " + quoteText(title != nullptr ? title : "")).c_str());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(fromTitle(title, false));  // the program sees the change
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A drop-down without an edit field ignores the title; its text follows from the selected
        // line.
        if (c->lineEdit() != nullptr) c->lineEdit()->setText(fromTitle(title, false));
    } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
        const QDate date = QDate::fromString(fromTitle(title, false), "dd.MM.yyyy");
        // A text that is not a date in the form 31.12.2024 leaves the field as it is.
        if (date.isValid()) {
            Quiet q;
            d->setDate(date);
        }
    } else if (auto* t = dynamic_cast<KitText*>(w)) {
        t->setFullText(fromTitle(title, false));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(fromTitle(title, false));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(fromTitle(title, true));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(fromTitle(title, false));
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
        t->setPlainText(fromTitle(title, false));
    }
}

void gk_vobj_get_rect(GkWin obj, GkRect* rect) {
    QWidget* w = widgetOf(obj);
    if (w == nullptr || rect == nullptr) return;
    // Right and bottom are computed from the size because QRect::right() is one less. A widget at
    // left 10 and 100 wide gives right 110, which gk_vobj_move turns back into a width of 100.
    QRect g = w->geometry();
    *rect = GkRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void gk_vobj_move(GkWin obj, const GkRect* rect) {
    QWidget* w = widgetOf(obj);
    if (w == nullptr || rect == nullptr) return;
    // An empty or reversed rectangle still gives a size of at least 1 by 1.
    w->setGeometry(rect->left, rect->top, std::max(1, rect->right - rect->left), std::max(1, rect->bottom - rect->top));
}

// The rectangle starts at 0,0, so right and bottom are the width and height. The client widget is
// measured if the window has one, otherwise the window's own widget.
void gk_win_get_client_rect(GkWin win, GkRect* rect) {
    Obj* o = find(win);
    if (o == nullptr || rect == nullptr) return;
    QWidget* c = o->client != nullptr ? o->client : o->widget;
    if (c == nullptr) return;
    *rect = GkRect{0, 0, c->width(), c->height()};
}

// Looks up by the resource id within the window. 0 means that the window or the control does not
// exist.
GkWin gk_win_get_ctl(GkWin win, int ctlId) {
    Obj* o = find(win);
    if (o == nullptr) return 0;
    auto it = o->controls.find(ctlId);
    return it == o->controls.end() ? 0 : it->second;
}

void gk_set_focus(GkWin obj) {
    Obj* o = find(obj);
    if (o == nullptr || o->widget == nullptr) return;
    // A control takes the keyboard focus within its window, while a window or dialog is activated
    // and brought to the front.
    if (o->kind == OBJ_CONTROL) {
        o->widget->setFocus(Qt::OtherFocusReason);
    } else {
        o->widget->activateWindow();
        o->widget->raise();
    }
}

GkWin gk_get_focus() {
    QWidget* f = QApplication::instance() != nullptr ? QApplication::focusWidget() : nullptr;
    // The focus may sit on an inner widget that the kit does not know, such as the edit field
    // inside a drop-down. Climbing the parents leads to the control, or to the window if no
    // control matches.
    for (; f != nullptr; f = f->parentWidget()) {
        Obj* o = objOfWidget(f);
        if (o != nullptr) return o->id;
    }
    return 0;
}

// Gives the active window's id when the kit knows it. Otherwise it falls back to the newest window
// that is visible and not being destroyed, or 0.
GkWin gk_get_focus_top() {
    if (QApplication::instance() == nullptr) return 0;
    QWidget* a = QApplication::activeWindow();
    Obj* o = a != nullptr ? objOfWidget(a) : nullptr;
    if (o != nullptr) return o->id;
    // Without a window system (offscreen) nothing is active: the newest window.
    std::vector<GkWin> tops = topLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Obj* t = find(*it);
        if (t != nullptr && !t->destroying && t->widget != nullptr && t->widget->isVisible()) return t->id;
    }
    return 0;
}

void gk_win_invalidate(GkWin win) {
    Obj* o = find(win);
    if (o == nullptr || o->widget == nullptr) return;
    o->widget->update();
    // The update event is sent from the event loop and not from inside this call, so a handler
    // that invalidates its own window does not recurse. Qt may merge repaints, but each call here
    // queues its own event.
    QTimer::singleShot(0, [win]() {
        // The window may have been destroyed between the call and the timer, so it is looked up by
        // id.
        Obj* w = find(win);
        if (w == nullptr || !w->created || w->destroying) return;
        GkEvent ev;
        ev.type = GK_E_UPDATE;
        deliver(w, ev);
    });
}

// setChecked does not emit clicked, so setting the mark here is not the same as a press by the
// user.
void gk_ctl_set_checked(GkWin ctl, bool checked) {
    if (auto* b = as<QAbstractButton>(ctl)) b->setChecked(checked);
}

bool gk_ctl_is_checked(GkWin ctl) {
    auto* b = as<QAbstractButton>(ctl);
    return b != nullptr && b->isChecked();
}

// Clears the other members first and sets the chosen one last. The last call also marks it when
// the group is null or does not contain it.
void gk_ctl_check_radio(GkWin ctl, const GkWin* group, int n) {
    for (int i = 0; group != nullptr && i < n; ++i) gk_ctl_set_checked(group[i], group[i] == ctl);
    gk_ctl_set_checked(ctl, true);
}

namespace {

// The edit field itself or the one inside an editable drop-down, which lets the gk_edit functions
// serve both. A drop-down without an edit field gives null.
QLineEdit* editOf(GkWin ctl) {
    if (auto* e = as<QLineEdit>(ctl)) return e;
    if (auto* c = as<QComboBox>(ctl)) return c->lineEdit();
    return nullptr;
}

}  // namespace

void gk_edit_set_selection(GkWin ctl, long start, long end) {
    QLineEdit* e = editOf(ctl);
    if (e == nullptr) return;
    long len = e->text().size();
    // Positions outside the text are moved to its ends: in a text of 5 characters, 2 to 99 selects
    // the last 3.
    start = std::clamp(start, 0L, len);
    end = std::clamp(end, 0L, len);
    // Equal positions just place the cursor. With start after end the length below is negative,
    // which Qt takes as a selection to the left.
    if (start == end) e->setCursorPosition(static_cast<int>(end));
    else e->setSelection(static_cast<int>(start), static_cast<int>(end - start));
}

bool gk_edit_get_selection(GkWin ctl, long* start, long* end) {
    QLineEdit* e = editOf(ctl);
    if (e == nullptr) return false;
    // Without a selection both results are the cursor position, matching what
    // gk_edit_set_selection accepts for an empty one.
    bool sel = e->hasSelectedText();
    if (start != nullptr) *start = sel ? e->selectionStart() : e->cursorPosition();
    if (end != nullptr) *end = sel ? e->selectionEnd() : e->cursorPosition();
    return true;
}

void gk_edit_set_password(GkWin ctl, char maskChar) {
    QLineEdit* e = editOf(ctl);
    if (e == nullptr) return;
    e->setEchoMode(QLineEdit::Password);
    // The style sheet wants the character as a number, so '*' is passed as 42. The cast to
    // unsigned char keeps characters above 127 from turning negative.
    e->setStyleSheet(QString("lineedit-password-character: %1").arg(static_cast<int>(static_cast<unsigned char>(maskChar))));
}

// The first test covers edit fields and editable drop-downs, the second multi-line texts. A
// control matches at most one of them.
void gk_edit_set_readonly(GkWin ctl, bool readOnly) {
    if (QLineEdit* e = editOf(ctl)) e->setReadOnly(readOnly);
    if (auto* t = as<QPlainTextEdit>(ctl)) t->setReadOnly(readOnly);
}

void gk_edit_set_limit(GkWin ctl, int maxChars) {
    // A limit of 0 or less means no special limit: 32767 is what QLineEdit uses by default.
    if (QLineEdit* e = editOf(ctl)) e->setMaxLength(maxChars > 0 ? maxChars : 32767);
}

void gk_button_set_default(GkWin ctl) {
    if (auto* b = as<QPushButton>(ctl)) b->setDefault(true);
}

void gk_button_press(GkWin ctl) {
    auto* b = as<QPushButton>(ctl);
    // Goes through click(), so the program gets the same signal as for a press by the user. A
    // disabled button is left alone.
    if (b != nullptr && b->isEnabled()) b->click();
}

// The color is packed as 0xRRGGBB: 0xff8000 gives red 255, green 128 and blue 0. It replaces the
// widget's WindowText color and leaves the rest of the palette.
void gk_ctl_set_color(GkWin ctl, unsigned long rgb) {
    QWidget* w = widgetOf(ctl);
    if (w == nullptr) return;
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                                            static_cast<int>(rgb & 0xff)));
    w->setPalette(p);
}

// The handle is the window's own id and owns nothing, so there is nothing to free when it is
// destroyed.
long gk_nav_create(GkWin win) { return find(win) != nullptr ? win : 0; }
void gk_nav_destroy(long) {}

// --- Lists ---

namespace {

// Kept as properties of the list widget, so that the two values live and die with it.
constexpr const char* kWidestLine = "gkWidestLine";  // pixels, at the list's font
constexpr const char* kWidestFont = "gkWidestFont";  // the font it was measured at

// Returns the stored width as long as the font is the same. After a font change all lines are
// measured once more. The delegate asks for this while laying out lines, so it has to be cheap.
int widestLine(const QListWidget* l) {
    if (l->property(kWidestFont).toString() != l->font().key()) {
        // Measured at another font: measure again.
        auto* list = const_cast<QListWidget*>(l);
        list->setProperty(kWidestLine, 0);
        QStringList lines;
        for (int i = 0; i < l->count(); ++i) lines << l->item(i)->text();
        // Stores the new font's key along with the width, so the next call takes the stored value.
        noteListLines(list, lines);
    }
    return l->property(kWidestLine).toInt();
}

// Gives each line the width of the widest, so that the one size the list
// takes from its first line fits them all and the list scrolls to their end.
class WholeLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Adds the missing width to the line's normal size. With a widest line of 300 pixels, a line
    // of 120 whose normal size is 130 becomes 130 + 180 = 310, the same as the widest line with
    // its margin of 10.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        auto* l = qobject_cast<const QListWidget*>(option.widget);
        // Without the list there is no stored width to compare with, so the normal size stands.
        if (l == nullptr) return size;
        const int own = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        size.setWidth(size.width() + std::max(0, widestLine(l) - own));
        return size;
    }
};

}  // namespace

void gk::keepListLinesWhole(QListWidget* list) {
    // The list is the delegate's Qt parent and deletes it; setItemDelegate itself does not take
    // ownership.
    list->setItemDelegate(new WholeLineDelegate(list));
    list->setTextElideMode(Qt::ElideNone);
}

// Raises the stored width for lines about to be added or changed. Callers do this before touching
// the list, so that the layout that follows already finds the new width.
void gk::noteListLines(QListWidget* list, const QStringList& lines) {
    const QFontMetrics fm(list->font());
    int widest = list->property(kWidestFont).toString() == list->font().key() ? list->property(kWidestLine).toInt() : 0;
    // In a fixed-pitch font the longest line of Latin-1 characters is the
    // widest of them: measuring each line of a long list would cost more
    // than filling it.
    const bool fixedPitch = fm.horizontalAdvance(QLatin1Char('i')) == fm.horizontalAdvance(QLatin1Char('M'));
    const QString* longest = nullptr;
    for (const QString& line : lines) {
        // Characters beyond Latin-1 may be wider than one cell even in a fixed-pitch font, so such
        // lines are measured one by one.
        const bool latin1 = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x100; });
        if (!fixedPitch || !latin1) widest = std::max(widest, fm.horizontalAdvance(line));
        else if (longest == nullptr || line.size() > longest->size()) longest = &line;
    }
    // Of the lines that were not measured in the loop, this one stands for the rest.
    if (longest != nullptr) widest = std::max(widest, fm.horizontalAdvance(*longest));
    list->setProperty(kWidestLine, widest);
    list->setProperty(kWidestFont, list->font().key());
}

namespace {

bool sorted(GkWin ctl) {
    Obj* o = find(ctl);
    return o != nullptr && (o->flags & GK_F_SORTED) != 0;
}

// The row after the last line that is not greater, so equal texts keep the order in which they
// were added. In "a", "c" both "a" and "b" get row 1. It relies on the lines already being in
// order.
int sortedRow(QListWidget* l, const QString& text) {
    int row = 0;
    while (row < l->count() && l->item(row)->text() <= text) ++row;
    return row;
}

int sortedIndex(QComboBox* c, const QString& text) {
    int row = 0;
    while (row < c->count() && c->itemText(row) <= text) ++row;
    return row;
}

}  // namespace

// A sorted control ignores the index and finds the place itself. Otherwise an index below 0 or
// beyond the end appends. False means a null text or a control that is neither a list nor a
// drop-down.
bool xvt_list_add(GkWin ctl, int index, const char* text) {
    if (text == nullptr) return false;
    QString t = QString::fromLocal8Bit(text);
    // Inserting can change the current line of the control, which must not look like a choice by
    // the user.
    Quiet q;
    if (auto* l = as<QListWidget>(ctl)) {
        int row = sorted(ctl) ? sortedRow(l, t) : index < 0 || index > l->count() ? l->count() : index;
        noteListLines(l, {t});
        l->insertItem(row, t);
        return true;
    }
    if (auto* c = as<QComboBox>(ctl)) {
        int row = sorted(ctl) ? sortedIndex(c, t) : index < 0 || index > c->count() ? c->count() : index;
        // QComboBox picks a current line by itself when the first one is inserted. So an editable
        // drop-down gets its typed text back, and another one is returned to having no choice
        // after its first line.
        QString edit = c->isEditable() ? c->currentText() : QString();
        c->insertItem(row, t);
        if (c->isEditable()) c->setEditText(edit);
        else if (c->count() == 1) c->setCurrentIndex(-1);
        return true;
    }
    return false;
}

// A plain list is filled in one step. Sorted lists and drop-downs go through the function above
// line by line.
bool xvt_list_add(GkWin ctl, int index, const GkSList* lines) {
    // The elements are walked in order (an index lookup per element would
    // make a long list quadratic); an unsorted list takes them in one insert.
    if (auto* l = as<QListWidget>(ctl); l != nullptr && !sorted(ctl)) {
        QStringList texts;
        for (const GkSListElt* e = xvt_slist_get_first(lines); e != nullptr; e = xvt_slist_get_next(lines, e))
            texts << QString::fromLocal8Bit(xvt_slist_get(lines, e, nullptr));
        Quiet q;
        // The new lines are measured together, so in a fixed-pitch font one measurement can stand
        // for many of them.
        noteListLines(l, texts);
        l->insertItems(index < 0 || index > l->count() ? l->count() : index, texts);
        return true;
    }
    int i = 0;
    // Counts the position along, so that the lines keep their order: with index 3 they go to 3, 4,
    // 5. A negative index appends each one. If a line is refused, those before it stay in the
    // control.
    for (const GkSListElt* e = xvt_slist_get_first(lines); e != nullptr; e = xvt_slist_get_next(lines, e), ++i)
        if (!xvt_list_add(ctl, index < 0 ? -1 : index + i, xvt_slist_get(lines, e, nullptr))) return false;
    // An empty set of lines is a success too, provided that the control can hold lines.
    return as<QListWidget>(ctl) != nullptr || as<QComboBox>(ctl) != nullptr;
}

bool xvt_list_clear(GkWin ctl) {
    Quiet q;
    if (auto* l = as<QListWidget>(ctl)) {
        l->clear();
        // Otherwise new short lines would be padded to the width of lines that are gone.
        l->setProperty(kWidestLine, 0);
        return true;
    }
    if (auto* c = as<QComboBox>(ctl)) {
        c->clear();
        return true;
    }
    return false;
}

bool gk_list_rem(GkWin ctl, int index) {
    Quiet q;
    if (auto* l = as<QListWidget>(ctl)) {
        if (index < 0 || index >= l->count()) return false;
        // takeItem hands the line over to the caller, who has to delete it.
        delete l->takeItem(index);
        return true;
    }
    if (auto* c = as<QComboBox>(ctl)) {
        if (index < 0 || index >= c->count()) return false;
        c->removeItem(index);
        return true;
    }
    return false;
}

// Replaces the text of an existing line. An index outside the lines gives false and does not
// append.
bool gk_list_set_elt(GkWin ctl, int index, const char* text) {
    QString t = QString::fromLocal8Bit(text != nullptr ? text : "");
    if (auto* l = as<QListWidget>(ctl)) {
        if (index < 0 || index >= l->count()) return false;
        noteListLines(l, {t});
        l->item(index)->setText(t);
        return true;
    }
    if (auto* c = as<QComboBox>(ctl)) {
        if (index < 0 || index >= c->count()) return false;
        c->setItemText(index, t);
        return true;
    }
    return false;
}

int gk_list_count(GkWin ctl) {
    if (auto* l = as<QListWidget>(ctl)) return l->count();
    if (auto* c = as<QComboBox>(ctl)) return c->count();
    return 0;
}

// Null when the index is outside the lines, the buffer is unusable or the control has no lines;
// otherwise the buffer with the text, cut to fit.
char* gk_list_get_elt(GkWin ctl, int index, char* buf, int n) {
    if (auto* l = as<QListWidget>(ctl)) {
        if (index < 0 || index >= l->count()) return nullptr;
        return copyOut(l->item(index)->text(), buf, n);
    }
    if (auto* c = as<QComboBox>(ctl)) {
        if (index < 0 || index >= c->count()) return nullptr;
        return copyOut(c->itemText(index), buf, n);
    }
    return nullptr;
}

// The topmost selected line, which in a list need not be the one with the cursor. -1 means that
// nothing is selected.
int gk_list_get_first_sel(GkWin ctl) {
    if (auto* l = as<QListWidget>(ctl)) {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected()) return i;
        return -1;
    }
    if (auto* c = as<QComboBox>(ctl)) return c->currentIndex();
    return -1;
}

int gk_list_get_sel_count(GkWin ctl) {
    if (auto* l = as<QListWidget>(ctl)) return static_cast<int>(l->selectedItems().size());
    if (auto* c = as<QComboBox>(ctl)) return c->currentIndex() >= 0 ? 1 : 0;
    return 0;
}

// Fills at most n places in ascending order and returns how many were written. To size the array,
// ask gk_list_get_sel_count first.
int gk_list_get_sel_indexes(GkWin ctl, int* indexes, int n) {
    int found = 0;
    if (auto* l = as<QListWidget>(ctl)) {
        for (int i = 0; i < l->count() && found < n; ++i)
            if (l->item(i)->isSelected()) indexes[found++] = i;
    } else if (auto* c = as<QComboBox>(ctl)) {
        if (c->currentIndex() >= 0 && n > 0) indexes[found++] = c->currentIndex();
    }
    return found;
}

bool gk_list_is_sel(GkWin ctl, int index) {
    if (auto* l = as<QListWidget>(ctl)) return index >= 0 && index < l->count() && l->item(index)->isSelected();
    if (auto* c = as<QComboBox>(ctl)) return index >= 0 && c->currentIndex() == index;
    return false;
}

// Selects or deselects without a control event. In a list, index -1 means the whole list; in a
// drop-down it means no choice.
bool gk_list_set_sel(GkWin ctl, int index, bool selected) {
    Quiet q;
    if (auto* l = as<QListWidget>(ctl)) {
        if (index == -1) {
            if (selected) l->selectAll();
            else l->clearSelection();
            return true;
        }
        if (index < 0 || index >= l->count()) return false;
        QListWidgetItem* item = l->item(index);
        // Moves the cursor line along with the selection, so that the arrow keys go on from there.
        if (selected && l->selectionMode() == QAbstractItemView::SingleSelection) l->setCurrentItem(item);
        item->setSelected(selected);
        if (selected) l->scrollToItem(item);
        return true;
    }
    if (auto* c = as<QComboBox>(ctl)) {
        if (index < -1 || index >= c->count()) return false;
        // Deselecting clears the choice whatever valid index is given, since a drop-down has no
        // more than one.
        c->setCurrentIndex(selected ? index : -1);
        return true;
    }
    return false;
}

// Calls are counted, so painting stops with the first suspend and returns with the matching last
// resume. An extra resume is ignored.
void gk_list_suspend(GkWin ctl) {
    Obj* o = find(ctl);
    if (o == nullptr || o->widget == nullptr) return;
    if (o->suspended++ == 0) o->widget->setUpdatesEnabled(false);
}

void gk_list_resume(GkWin ctl) {
    Obj* o = find(ctl);
    if (o == nullptr || o->widget == nullptr || o->suspended == 0) return;
    if (--o->suspended == 0) o->widget->setUpdatesEnabled(true);
}

int gk_list_get_top(GkWin ctl) {
    auto* l = as<QListWidget>(ctl);
    if (l == nullptr || l->count() == 0) return 0;
    // Asks for the line just inside the upper left corner of the visible area, in pixels. If no
    // line is there the answer is 0.
    QListWidgetItem* item = l->itemAt(2, 2);
    return item != nullptr ? l->row(item) : 0;
}

// The list scrolls as far as it can, so a line near the end may not reach the top.
void gk_list_set_top(GkWin ctl, int index) {
    auto* l = as<QListWidget>(ctl);
    if (l == nullptr || index < 0 || index >= l->count()) return;
    l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
}

char* gk_list_get_sel_text(GkWin ctl, char* buf, int n) {
    // For a drop-down this is the text shown, which in an editable one may have been typed and
    // match no line.
    if (auto* c = as<QComboBox>(ctl)) return copyOut(c->currentText(), buf, n);
    int sel = gk_list_get_first_sel(ctl);
    return sel < 0 ? nullptr : gk_list_get_elt(ctl, sel, buf, n);
}

// Selects the first line that equals the text and returns its index, or -1. With n above 0 just
// the first n bytes count: with n = 3, "abcdef" finds "abcxyz". With n of 0 or less the whole
// texts are compared.
int gk_list_set_sel_text(GkWin ctl, const char* text, int n) {
    std::string want = text != nullptr ? text : "";
    if (n > 0 && want.size() > static_cast<size_t>(n)) want.resize(static_cast<size_t>(n));
    char buf[1024];
    for (int i = 0; i < gk_list_count(ctl); ++i) {
        if (gk_list_get_elt(ctl, i, buf, sizeof buf) == nullptr) continue;
        std::string line = buf;
        if (n > 0 && line.size() > static_cast<size_t>(n)) line.resize(static_cast<size_t>(n));
        if (line == want) {
            gk_list_set_sel(ctl, i, true);
            return i;
        }
    }
    return -1;
}

// --- Scroll bars ---

void gk_sbar_set_range(GkWin ctl, int min, int max) {
    // A new range can move the position to its nearest end, which would otherwise reach the
    // program as scrolling by the user.
    Quiet q;
    if (auto* s = as<QScrollBar>(ctl)) s->setRange(min, max);
}

void gk_sbar_set_pos(GkWin ctl, int pos) {
    Quiet q;
    if (auto* s = as<QScrollBar>(ctl)) s->setValue(pos);
}

void gk_sbar_set_thumb(GkWin ctl, int size) {
    // The page step sets both the thumb's length and the distance of a page jump, and is kept at 1
    // or more.
    if (auto* s = as<QScrollBar>(ctl)) s->setPageStep(size > 0 ? size : 1);
}

int gk_sbar_get_pos(GkWin ctl) {
    auto* s = as<QScrollBar>(ctl);
    return s != nullptr ? s->value() : 0;
}

void gk_sbar_get_range(GkWin ctl, int* min, int* max) {
    auto* s = as<QScrollBar>(ctl);
    *min = s != nullptr ? s->minimum() : 0;
    *max = s != nullptr ? s->maximum() : 0;
}

// --- Multi-line texts ---

void gk_tx_clear(GkWin ctl) {
    if (auto* t = as<QPlainTextEdit>(ctl)) t->clear();
}

void gk_tx_add_par(GkWin ctl, const char* text) {
    if (auto* t = as<QPlainTextEdit>(ctl)) t->appendPlainText(QString::fromLocal8Bit(text != nullptr ? text : ""));
}

int gk_tx_get_num_pars(GkWin ctl) {
    auto* t = as<QPlainTextEdit>(ctl);
    // An empty QTextDocument still has one empty block, which must not count as a paragraph.
    if (t == nullptr || t->document()->isEmpty()) return 0;
    return t->document()->blockCount();
}

char* gk_tx_get_par(GkWin ctl, int index, char* buf, int n) {
    auto* t = as<QPlainTextEdit>(ctl);
    // Paragraphs are numbered from 0. Since an empty text counts none, asking it for paragraph 0
    // gives null.
    if (t == nullptr || index < 0 || index >= gk_tx_get_num_pars(ctl)) return nullptr;
    return copyOut(t->document()->findBlockByNumber(index).text(), buf, n);
}

void gk_tx_set_key_filter(GkWin ctl, GkKeyFilter filter) {
    Obj* o = find(ctl);
    // Just stores the filter with the object; a null filter clears it.
    if (o != nullptr) o->keyFilter = filter;
}

// --- Fonts ---

namespace {
std::map<long, QFont>& fonts() {
    static std::map<long, QFont> f;
    return f;
}
long nextFont = 1;
}  // namespace

// Points into the table and is valid until gk_font_destroy is called for this font; fonts added
// later do not move it.
const QFont* gk::kitFont(long font) {
    auto it = fonts().find(font);
    return it == fonts().end() ? nullptr : &it->second;
}

// Returns a font id from 1 up, or 0 if the descriptor has fewer than four parts.
// "01\courier\1\12\" gives a bold fixed-pitch font of 12 points.
long gk_font_create(const char* descriptor) {
    // "01\family\style\size\": version, family, style bits (1 bold, 2 italic), points.
    std::vector<std::string> parts;
    std::string d = descriptor != nullptr ? descriptor : "";
    size_t start = 0;
    // Runs one step past the end, so that a last part without a closing backslash is stored too.
    for (size_t i = 0; i <= d.size(); ++i)
        if (i == d.size() || d[i] == '\\') {
            parts.push_back(d.substr(start, i - start));
            start = i + 1;
        }
    if (parts.size() < 4) return 0;
    QFont font;
    std::string family = parts[1];
    if (family == "courier" || family == "fixed") font = QFont("Monospace");
    else if (family == "times") font = QFont("Serif");
    else if (family == "helvetica" || family == "system") font = QFont("Sans Serif");
    else font = QFont(QString::fromStdString(family));
    // Asks Qt for a fixed-pitch substitute if the named family is not installed.
    if (family == "courier" || family == "fixed") font.setStyleHint(QFont::TypeWriter);
    // The bits can be combined: 3 is bold and italic. A part that is not a number reads as 0,
    // which means plain.
    int style = atoi(parts[2].c_str());
    font.setBold((style & 1) != 0);
    font.setItalic((style & 2) != 0);
    int size = atoi(parts[3].c_str());
    // Without a positive size the font keeps Qt's default size.
    if (size > 0) font.setPointSize(size);
    long id = nextFont++;
    fonts()[id] = font;
    return id;
}

void gk_ctl_set_font(GkWin ctl, long font) {
    QWidget* w = widgetOf(ctl);
    auto it = fonts().find(font);
    // The widget keeps its own copy, so the font may be destroyed afterwards. In a list, the
    // changed font key makes widestLine measure again.
    if (w != nullptr && it != fonts().end()) w->setFont(it->second);
}

void gk_font_destroy(long font) { fonts().erase(font); }

bool gk_date_set(GkWin ctl, int day, int month, int year) {
    auto* d = as<QDateEdit>(ctl);
    const QDate date(year, month, day);
    // A date outside the field's range is refused, since QDateEdit itself would move it to the
    // nearest limit. An impossible date such as 31 February fails isValid().
    if (d == nullptr || !date.isValid() || date < d->minimumDate() || date > d->maximumDate()) return false;
    Quiet q;
    d->setDate(date);
    return true;
}

// Null pointers are skipped, so a caller can ask for just the parts it needs.
bool gk_date_get(GkWin ctl, int* day, int* month, int* year) {
    auto* d = as<QDateEdit>(ctl);
    if (d == nullptr) return false;
    const QDate date = d->date();
    if (day != nullptr) *day = date.day();
    if (month != nullptr) *month = date.month();
    if (year != nullptr) *year = date.year();
    return true;
}
