// The resource text of a program: windows, dialogs with their controls, menu
// bars and strings, one statement per line (syntax in README.md). Definition
// tables made in code are turned into the same window definitions.
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kit.h"

namespace gk {

namespace {

struct NamedValue {
    const char* name;
    int value;
};

const NamedValue kControlKinds[] = {
    {"button", GK_CTL_BUTTON}, {"check", GK_CTL_CHECKBOX}, {"radio", GK_CTL_RADIO},   {"text", GK_CTL_TEXT},
    {"group", GK_CTL_GROUPBOX}, {"vscroll", GK_CTL_VSCROLL}, {"hscroll", GK_CTL_HSCROLL}, {"list", GK_CTL_LISTBOX},
    {"droplist", GK_CTL_DROPLIST}, {"mltext", GK_CTL_MLTEXT}, {"edit", GK_CTL_EDIT}, {"combo", GK_CTL_COMBO},
    {"date", GK_CTL_DATE},
};

// One table serves windows, controls and menu items; options() accepts each of these words for all
// three and does not test whether the flag suits the thing it stands on.
const NamedValue kFlags[] = {
    {"disabled", GK_F_DISABLED}, {"invisible", GK_F_INVISIBLE},     {"default", GK_F_DEFAULT},
    {"readonly", GK_F_READONLY}, {"sorted", GK_F_SORTED},           {"multiple", GK_F_MULTISEL},
    {"fixed", GK_F_FIXEDFONT},   {"displayonly", GK_F_DISPLAYONLY}, {"password", GK_F_PASSWORD}, {"secret", GK_F_SECRET},
    {"checked", GK_F_CHECKED},   {"sizeable", GK_F_SIZEABLE},        {"child", GK_F_CHILD},
};

// Compares whole names, case included. On a miss value stays as it was, which lets callers preset
// a default.
bool lookup(const NamedValue* table, size_t n, const std::string& name, int& value) {
    for (size_t i = 0; i < n; ++i)
        if (name == table[i].name) {
            value = table[i].value;
            return true;
        }
    return false;
}

// The whole word must be a decimal number, with an optional sign: "-5" passes, "12x" stops at the
// x and fails. value is written only on success.
bool toInt(const std::string& word, int& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    if (*end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

// Works line by line, and its state decides who reads a line: with window_ set it is
// windowStatement, with a menu on stack_ it is menuStatement, otherwise statement itself. Windows
// and menu bars therefore cannot be nested in each other. Results go straight into out_, so after
// an error the definitions read before it are still there.
class Parser {
public:
    // A null text is read as an empty one, which parses without error and defines nothing.
    Parser(const char* text, Resources& out) : in_(text != nullptr ? text : ""), out_(out) {}

    bool run(std::string& error) {
        std::string line;
        while (nextLine(line)) {
            if (!statement()) break;
        }
        // Blocks still open are reported only if no statement failed before; otherwise the first
        // error would be followed by a misleading one about "end".
        if (error_.empty() && !stack_.empty()) fail("missing \"end\"");
        if (error_.empty() && window_ != nullptr) fail("missing \"end\" of window");
        error = error_;
        return error_.empty();
    }

private:
    bool nextLine(std::string& line) {
        while (std::getline(in_, line)) {
            // Blank and comment lines are counted too, so an error names the line as an editor
            // shows it.
            ++lineNo_;
            bool ok = true;
            words_ = splitWords(line, ok);
            if (!ok) {
                fail("unterminated text");
                return false;
            }
            // A first word written as "" has '\0' at index 0, so the line counts as a statement
            // and not as a comment.
            if (!words_.empty() && words_[0][0] != '#') return true;
        }
        return false;
    }

    // Keeps the first message only. The constant false lets callers fail and return in one
    // expression.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = "resources, line " + std::to_string(lineNo_) + ": " + why;
        return false;
    }

    // The rest of the words from index i: "rect l t r b", "menu n" and flags.
    bool options(size_t i, GkRect* rect, unsigned& flags, int* menuId) {
        // Callers pass null for what their statement does not allow. A control passes no menuId
        // and a menu item neither pointer, so "menu" or "rect" there falls through to the flags
        // and ends as an unknown word.
        while (i < words_.size()) {
            const std::string& w = words_[i];
            int v = 0;
            if (w == "rect" && rect != nullptr) {
                // With "rect" at index 3 the line needs at least eight words: 3 + 4 = 7 must still
                // be a valid index.
                if (i + 4 >= words_.size() || !toInt(words_[i + 1], rect->left) || !toInt(words_[i + 2], rect->top) ||
                    !toInt(words_[i + 3], rect->right) || !toInt(words_[i + 4], rect->bottom))
                    return fail("\"rect\" needs four numbers");
                i += 5;
            } else if (w == "menu" && menuId != nullptr) {
                if (i + 1 >= words_.size() || !toInt(words_[i + 1], *menuId)) return fail("\"menu\" needs a number");
                i += 2;
            } else if (lookup(kFlags, std::size(kFlags), w, v)) {
                flags |= static_cast<unsigned>(v);
                ++i;
            } else {
                return fail("unknown word \"" + w + "\"");
            }
        }
        return true;
    }

    bool statement() {
        const std::string& kw = words_[0];
        if (window_ != nullptr) return windowStatement();
        if (!stack_.empty()) return menuStatement();
        if (kw == "window" || kw == "dialog") {
            int id = 0;
            if (words_.size() < 3 || !toInt(words_[1], id)) return fail(kw + " needs an id and a title");
            // Tested before the operator[] below, which would hand back the existing entry and let
            // two definitions mix.
            if (out_.windows.count(id) != 0) return fail("resource " + words_[1] + " defined twice");
            ResWindow& w = out_.windows[id];
            w.dialog = kw == "dialog";
            w.id = id;
            w.title = words_[2];
            // Points into the map's own entry; it stays set until "end", and the lines up to there
            // add their controls through it.
            window_ = &w;
            return options(3, &w.rect, w.flags, &w.menuId);
        }
        if (kw == "menubar") {
            int id = 0;
            if (words_.size() != 2 || !toInt(words_[1], id)) return fail("menubar needs an id");
            if (out_.menuBars.count(id) != 0) return fail("menu bar " + words_[1] + " defined twice");
            stack_.push_back(&out_.menuBars[id]);
            return true;
        }
        if (kw == "string") {
            int id = 0;
            if (words_.size() != 3 || !toInt(words_[1], id)) return fail("string needs an id and a text");
            // A repeated string id replaces the earlier text, while windows and menu bars refuse a
            // second definition.
            out_.strings[id] = words_[2];
            return true;
        }
        return fail("unknown statement \"" + kw + "\"");
    }

    bool windowStatement() {
        if (words_[0] == "end") {
            window_ = nullptr;
            return true;
        }
        int type = 0;
        if (!lookup(kControlKinds, std::size(kControlKinds), words_[0], type))
            return fail("unknown control kind \"" + words_[0] + "\"");
        ResControl c;
        c.type = type;
        if (words_.size() < 3 || !toInt(words_[1], c.id)) return fail("a control needs an id and a title");
        // Control ids must be unique within their window only; two windows may use the same ones.
        for (const ResControl& other : window_->controls)
            if (other.id == c.id) return fail("control " + words_[1] + " defined twice");
        c.title = words_[2];
        // The control is added only after its options have parsed, so a bad line leaves no
        // half-filled control behind.
        if (!options(3, &c.rect, c.flags, nullptr)) return false;
        window_->controls.push_back(c);
        return true;
    }

    bool menuStatement() {
        const std::string& kw = words_[0];
        if (kw == "end") {
            // Closes the innermost popup, or the menu bar itself when nothing else is open; after
            // that, statement reads top-level lines again.
            stack_.pop_back();
            return true;
        }
        ResMenuItem item;
        if (kw == "separator") {
            item.kind = ResMenuItem::SEPARATOR;
            stack_.back()->push_back(item);
            return true;
        }
        if (kw != "item" && kw != "popup") return fail("unknown menu statement \"" + kw + "\"");
        item.kind = kw == "item" ? ResMenuItem::ITEM : ResMenuItem::POPUP;
        if (words_.size() < 3 || !toInt(words_[1], item.id)) return fail(kw + " needs an id and a title");
        item.title = words_[2];
        if (!options(3, nullptr, item.flags, nullptr)) return false;
        // Accelerators are checked at load time, where the line number is known. addItems in
        // menus.cpp parses the same text again and ignores the result.
        size_t tab = item.title.find('\t');
        int key = 0, mods = 0;
        if (tab != std::string::npos && !parseKeyName(item.title.substr(tab + 1), key, mods))
            return fail("unknown accelerator \"" + item.title.substr(tab + 1) + "\"");
        stack_.back()->push_back(item);
        // The following lines go into the new popup's own list. The pointer stays valid because
        // the list that holds the popup does not grow again until "end" has popped the popup's
        // list off the stack.
        if (item.kind == ResMenuItem::POPUP) stack_.push_back(&stack_.back()->back().items);
        return true;
    }

    std::istringstream in_;
    Resources& out_;
    int lineNo_ = 0;
    std::vector<std::string> words_;
    std::string error_;
    // The window or dialog whose block is open, null outside of one.
    ResWindow* window_ = nullptr;
    // The item lists of the open menu bar and its open popups, innermost last.
    std::vector<std::vector<ResMenuItem>*> stack_;
};

}  // namespace

// Words are separated by blanks, tabs or carriage returns, so lines with CR LF endings need no
// extra care. A quote opens a quoted word only at the word's start; inside a plain word it is an
// ordinary character. A quoted word may be empty and is kept: item 5 "" gives three words.
std::vector<std::string> splitWords(const std::string& line, bool& ok) {
    std::vector<std::string> words;
    ok = true;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        std::string w;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    w += d;
                }
            }
            if (!closed) {
                // The words before the open quote are still returned; callers have to look at ok.
                ok = false;
                return words;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

// Strips modifier prefixes in any order, then tries the named keys, the function keys and single
// characters. modifiers is reset even on failure, whereas key is written only when a key is found.
bool parseKeyName(const std::string& text, int& key, int& modifiers) {
    modifiers = 0;
    std::string name = text;
    for (;;) {
        // Each prefix includes its plus sign, so "Ctrl++" leaves "+", which the last test takes as
        // the key.
        if (name.rfind("Ctrl+", 0) == 0) {
            modifiers |= GK_MOD_CTRL;
            name.erase(0, 5);
        } else if (name.rfind("Alt+", 0) == 0) {
            modifiers |= GK_MOD_ALT;
            name.erase(0, 4);
        } else if (name.rfind("Shift+", 0) == 0) {
            modifiers |= GK_MOD_SHIFT;
            name.erase(0, 6);
        } else {
            break;
        }
    }
    static const NamedValue keys[] = {
        {"Enter", GK_K_ENTER}, {"Return", GK_K_ENTER}, {"Esc", GK_K_ESC},     {"Escape", GK_K_ESC},
        {"Tab", GK_K_TAB},     {"Backtab", GK_K_BACKTAB}, {"Backspace", GK_K_BACKSPACE}, {"Up", GK_K_UP},
        {"Down", GK_K_DOWN},   {"Left", GK_K_LEFT},   {"Right", GK_K_RIGHT},  {"PgUp", GK_K_PGUP},
        {"PgDn", GK_K_PGDN},   {"Home", GK_K_HOME},   {"End", GK_K_END},      {"Del", GK_K_DEL},
        {"Ins", GK_K_INS},     {"Space", ' '},
    };
    if (lookup(keys, std::size(keys), name, key)) {
        // Shift+Tab and Backtab are made the same key, so that both spellings compare equal.
        if (key == GK_K_TAB && (modifiers & GK_MOD_SHIFT) != 0) {
            key = GK_K_BACKTAB;
            modifiers &= ~GK_MOD_SHIFT;
        }
        return true;
    }
    int n = 0;
    // "F" alone is left to the single-character test. "F12" gives GK_K_F1 + 11, while "F13"
    // matches nothing and fails.
    if (name.size() >= 2 && name[0] == 'F' && toInt(name.substr(1), n) && n >= 1 && n <= 12) {
        key = GK_K_F1 + n - 1;
        return true;
    }
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) > ' ') {
        // The cast keeps characters above 127 positive where char is signed. Case is kept, so
        // "Ctrl+c" and "Ctrl+C" give different key codes.
        key = static_cast<unsigned char>(name[0]);
        return true;
    }
    return false;
}

bool parseResources(const char* text, Resources& out, std::string& error) {
    Parser parser(text, out);
    return parser.run(error);
}

// Entry 0 describes the window, the ones after it its controls. A false result may leave out
// partly filled when a later entry has an unknown kind.
bool windowFromTable(const GkCtlDef* table, ResWindow& out) {
    if (table == nullptr || (table[0].kind != GK_DEF_WINDOW && table[0].kind != GK_DEF_DIALOG)) return false;
    out = ResWindow();
    out.dialog = table[0].kind == GK_DEF_DIALOG;
    out.id = table[0].id;
    out.title = table[0].title != nullptr ? table[0].title : "";
    out.rect = table[0].rect;
    out.flags = table[0].flags;
    out.menuId = table[0].menuId;
    // Only a GK_DEF_END entry stops the loop, so every table must have one.
    for (const GkCtlDef* d = table + 1; d->kind != GK_DEF_END; ++d) {
        if (d->kind < GK_CTL_BUTTON || (d->kind > GK_CTL_MLTEXT && d->kind != GK_CTL_EDIT && d->kind != GK_CTL_COMBO &&
                                       d->kind != GK_CTL_DATE))
            return false;
        ResControl c;
        c.type = d->kind;
        c.id = d->id;
        c.rect = d->rect;
        c.title = d->title != nullptr ? d->title : "";
        c.flags = d->flags;
        out.controls.push_back(c);
    }
    return true;
}

}  // namespace gk

// The titles lie in the same block as the entries and live exactly as long as the table does. An
// unknown id gives null without a kit error.
GkCtlDef* gk_res_win_def(int resId) {
    auto it = gk::resources().windows.find(resId);
    if (it == gk::resources().windows.end()) return nullptr;
    const gk::ResWindow& w = it->second;
    // One block: the entries, then their titles.
    size_t entries = w.controls.size() + 2;
    // Room for each title with its final zero: a window "Main" with controls "OK" and "Cancel"
    // takes 5 + 3 + 7 = 15 bytes, and four entries.
    size_t textBytes = w.title.size() + 1;
    for (const gk::ResControl& c : w.controls) textBytes += c.title.size() + 1;
    char* block = static_cast<char*>(gk_mem_zalloc(entries * sizeof(GkCtlDef) + textBytes));
    if (block == nullptr) return nullptr;
    GkCtlDef* table = reinterpret_cast<GkCtlDef*>(block);
    char* text = block + entries * sizeof(GkCtlDef);
    // Copies one title to the write position and moves past it. It must run once for each title
    // counted in textBytes, or the copies would leave the block.
    auto put = [&text](const std::string& s) {
        memcpy(text, s.c_str(), s.size() + 1);
        char* at = text;
        text += s.size() + 1;
        return at;
    };
    // The code below fills all entries but the last, which keeps its initial values and closes the
    // table.
    for (size_t i = 0; i < entries; ++i) new (&table[i]) GkCtlDef();
    table[0].kind = w.dialog ? GK_DEF_DIALOG : GK_DEF_WINDOW;
    table[0].id = w.id;
    table[0].rect = w.rect;
    table[0].title = put(w.title);
    table[0].flags = w.flags;
    table[0].menuId = w.menuId;
    for (size_t i = 0; i < w.controls.size(); ++i) {
        const gk::ResControl& c = w.controls[i];
        GkCtlDef& d = table[i + 1];
        d.kind = c.type;
        d.id = c.id;
        d.rect = c.rect;
        d.title = put(c.title);
        d.flags = c.flags;
    }
    return table;
}

// An unknown id reports a kit error; a null buffer or a size below 1 gives null without one if the
// string exists.
char* gk_res_get_str(int id, char* buf, int n) {
    auto it = gk::resources().strings.find(id);
    if (it == gk::resources().strings.end() || buf == nullptr || n <= 0) {
        if (it == gk::resources().strings.end())
            gk::reportKitError(GK_ERR_NO_STRING, "String resource " + std::to_string(id) + " not found");
        return nullptr;
    }
    // Cuts the text to n - 1 characters and ends it with a zero: "Hello" with n = 4 gives "Hel".
    snprintf(buf, static_cast<size_t>(n), "%s", it->second.c_str());
    return buf;
}
