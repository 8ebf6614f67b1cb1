// Help in the GUI kit: topic numbers associated with windows, controls and
// menu commands, the kit's help file handle, and the help events the kit makes
// for F1 and for the Help button of its boxes. What a topic shows is up to the
// program's event hook (the help binding).
#include <sys/stat.h>

#include <map>
#include <string>

#include "kit.h"

namespace gk {

namespace {

struct HelpFile {
    std::string name, dir;
};
std::map<long, HelpFile> helpFiles;
long nextHelpFile = 1;

}  // namespace

void helpKey(Obj* top, GkWin obj) {
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = obj;
    ev.helpTopic = gk_help_get_assoc(obj);
    deliver(top, ev);
}

void helpBox(long topic) {
    Obj* task = find(gk_task_win());
    if (task == nullptr) return;
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpTopic = topic;
    deliver(task, ev);
}

}  // namespace gk

using namespace gk;

long gk_help_open_file(const char* name, const char* dir) {
    struct stat st {};
    std::string d = dir != nullptr ? dir : "";
    std::string n = name != nullptr ? name : "";
    if (d.empty() || stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || n.empty()) {
        transcriptLine("help file " + quoteText(d + "/" + n) + " not opened");
        return 0;
    }
    long handle = nextHelpFile++;
    helpFiles[handle] = HelpFile{n, d};
    transcriptLine("help file " + quoteText(d + "/" + n) + " opened");
    return handle;
}

void gk_help_close_file(long handle) { helpFiles.erase(handle); }

void gk_help_set_assoc(GkWin obj, long topic, bool withControls) {
    Obj* o = find(obj);
    if (o == nullptr) return;
    o->helpTopic = topic;
    if (!withControls) return;
    for (auto& c : o->controls) {
        Obj* ctl = find(c.second);
        if (ctl != nullptr) ctl->helpTopic = topic;
    }
}

long gk_help_get_assoc(GkWin obj) {
    Obj* o = find(obj);
    return o != nullptr ? o->helpTopic : 0;
}

void gk_help_set_menu_assoc(GkWin win, long command, long topic) {
    Obj* o = find(win);
    if (o != nullptr) o->menuHelp[command] = topic;
}

long gk_help_get_menu_assoc(GkWin win, long command) {
    Obj* o = find(win);
    if (o == nullptr) return 0;
    auto it = o->menuHelp.find(command);
    return it == o->menuHelp.end() ? 0 : it->second;
}
