// Menu bars of the GUI kit: built from a menu bar resource into a window's Qt
// menu bar, items and popups by id, their enable and check states, and the
// accelerators written after a tab in an item's title.
#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "kit.h"

namespace gk {

namespace {

// Codes that are not characters go through the switch, the twelve function keys map by offset, and
// small letters become the capital codes Qt uses: 'c' gives Qt::Key_A + 2, which is Qt::Key_C.
// Digits, capitals and punctuation pass unchanged, since Qt numbers those keys by their Latin-1
// code.
int qtKey(int key) {
    switch (key) {
        case GK_K_ENTER: return Qt::Key_Return;
        case GK_K_ESC: return Qt::Key_Escape;
        case GK_K_TAB: return Qt::Key_Tab;
        case GK_K_BACKTAB: return Qt::Key_Backtab;
        case GK_K_BACKSPACE: return Qt::Key_Backspace;
        case GK_K_UP: return Qt::Key_Up;
        case GK_K_DOWN: return Qt::Key_Down;
        case GK_K_LEFT: return Qt::Key_Left;
        case GK_K_RIGHT: return Qt::Key_Right;
        case GK_K_PGUP: return Qt::Key_PageUp;
        case GK_K_PGDN: return Qt::Key_PageDown;
        case GK_K_HOME: return Qt::Key_Home;
        case GK_K_END: return Qt::Key_End;
        case GK_K_DEL: return Qt::Key_Delete;
        case GK_K_INS: return Qt::Key_Insert;
        default: break;
    }
    if (key >= GK_K_F1 && key < GK_K_F1 + 12) return Qt::Key_F1 + (key - GK_K_F1);
    if (key >= 'a' && key <= 'z') return Qt::Key_A + (key - 'a');
    return key;
}

QKeySequence sequence(int key, int mods) {
    int code = qtKey(key);
    if (mods & GK_MOD_CTRL) code |= Qt::CTRL;
    if (mods & GK_MOD_ALT) code |= Qt::ALT;
    if (mods & GK_MOD_SHIFT) code |= Qt::SHIFT;
    return QKeySequence(code);
}

// Walks the resource tree recursively with exactly one of bar and menu set: the first call gets
// the bar, each popup's call its own submenu. The items and popups maps of win are filled on the
// way; actionOf, acceleratorCommand and the script's menu step find entries through them.
void addItems(Obj* win, QWidget* owner, const std::vector<ResMenuItem>& items, QMenuBar* bar, QMenu* menu) {
    for (const ResMenuItem& item : items) {
        if (item.kind == ResMenuItem::SEPARATOR) {
            // A separator directly on the bar is dropped; only menus get one.
            if (menu != nullptr) menu->addSeparator();
            continue;
        }
        std::string title = item.title;
        int key = 0, mods = 0;
        // "Copy\tCtrl+C" becomes the title "Copy" with key 'C' and GK_MOD_CTRL. When the text
        // after the tab names no key, key stays 0 and no shortcut is set.
        size_t tab = title.find('\t');
        if (tab != std::string::npos) {
            parseKeyName(title.substr(tab + 1), key, mods);
            title.erase(tab);
        }
        if (item.kind == ResMenuItem::POPUP) {
            QMenu* sub = bar != nullptr ? bar->addMenu(QString::fromStdString(title))
                                        : menu->addMenu(QString::fromStdString(title));
            if (item.flags & GK_F_DISABLED) sub->menuAction()->setEnabled(false);
            // A popup with id 0 is shown but cannot be reached by id later.
            if (item.id != 0) win->popups[item.id] = sub;
            addItems(win, owner, item.items, nullptr, sub);
            continue;
        }
        QAction* a = bar != nullptr ? bar->addAction(QString::fromStdString(title))
                                    : menu->addAction(QString::fromStdString(title));
        // Items that start unchecked stay uncheckable until gk_menu_set_checked first touches
        // them.
        if (item.flags & GK_F_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (item.flags & GK_F_DISABLED) a->setEnabled(false);
        if (key != 0) {
            a->setShortcut(sequence(key, mods));
            a->setShortcutContext(Qt::WindowShortcut);
            // The kit's own key codes are kept beside the Qt shortcut, so that acceleratorCommand
            // can compare them without translating back.
            a->setProperty("gkKey", key);
            a->setProperty("gkMods", mods);
            owner->addAction(a);  // so the accelerator works with the menu closed
        }
        long command = item.id;
        // The lambda holds the window's id and not its pointer, because the action may fire when
        // the window is already going away; it looks the object up again and checks its state
        // first.
        GkWin id = win->id;
        QObject::connect(a, &QAction::triggered, [id, command]() {
            Obj* o = find(id);
            if (o == nullptr || !o->created || o->destroying || ending()) return;
            GkEvent ev;
            ev.type = GK_E_COMMAND;
            ev.command = command;
            deliver(o, ev);
        });
        win->items[item.id] = a;
    }
}

// Items are searched before popups, so an item hides a popup that has the same id.
QAction* actionOf(GkWin win, long id) {
    Obj* o = find(win);
    if (o == nullptr) return nullptr;
    auto it = o->items.find(id);
    if (it != o->items.end()) return it->second;
    auto p = o->popups.find(id);
    return p != o->popups.end() ? p->second->menuAction() : nullptr;
}

// Called only after actionOf found an action in the same window, hence no null check on the
// object.
void note(GkWin win, long id, const char* state) {
    Obj* o = find(win);
    transcriptLine("menu " + std::string(kindName(o)) + " " + std::to_string(o->resId) + " " + std::to_string(id) + " " +
                   state);
}

}  // namespace

bool buildMenuBar(Obj* win, QMainWindow* mw, int menuId) {
    auto it = resources().menuBars.find(menuId);
    if (it == resources().menuBars.end()) {
        reportKitError(GK_ERR_NO_RESOURCE, "Menu bar resource " + std::to_string(menuId) + " not found");
        return false;
    }
    addItems(win, mw, it->second, mw->menuBar(), nullptr);
    return true;
}

// A match on a disabled item ends the search with false, so the key gives no command even if
// another item shares it. command is written only when the result is true.
bool acceleratorCommand(Obj* win, int key, int modifiers, long& command) {
    for (auto& item : win->items) {
        QAction* a = item.second;
        QVariant k = a->property("gkKey");
        if (!k.isValid() || k.toInt() != key || a->property("gkMods").toInt() != modifiers) continue;
        if (!a->isEnabled()) return false;
        command = item.first;
        return true;
    }
    return false;
}

}  // namespace gk

using namespace gk;

void gk_menu_set_enabled(GkWin win, long id, bool enabled) {
    QAction* a = actionOf(win, id);
    // Setting the state an item already has does nothing and leaves no transcript line.
    if (a == nullptr || a->isEnabled() == enabled) return;
    a->setEnabled(enabled);
    note(win, id, enabled ? "enabled" : "disabled");
}

bool gk_menu_is_enabled(GkWin win, long id) {
    QAction* a = actionOf(win, id);
    // An unknown window or id reads as disabled.
    return a != nullptr && a->isEnabled();
}

void gk_menu_set_checked(GkWin win, long id, bool checked) {
    QAction* a = actionOf(win, id);
    // An item that is not yet checkable passes this test even when it is to be unchecked, so the
    // first such call makes it checkable and is noted.
    if (a == nullptr || (a->isCheckable() && a->isChecked() == checked)) return;
    a->setCheckable(true);
    a->setChecked(checked);
    note(win, id, checked ? "checked" : "unchecked");
}

bool gk_menu_is_checked(GkWin win, long id) {
    QAction* a = actionOf(win, id);
    return a != nullptr && a->isChecked();
}

void gk_menu_update(GkWin win) {
    Obj* o = find(win);
    if (o != nullptr && o->widget != nullptr) o->widget->update();
}
