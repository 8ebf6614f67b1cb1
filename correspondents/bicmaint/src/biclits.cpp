// The literal group dialogs (selection 115, literals 116, group name 122) on
// the user's literals file, and the Report File dialog 123.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bicmaint.h"
#include "literals.h"
#include "loglibry/loglibry.h"

namespace {

enum : int {
    // Dialog 115 has two cancel ids, and GroupsHandler treats both alike.
    GRP_OK = 1, GRP_INV_CANCEL = 2, GRP_NEW = 3, GRP_DELETE = 4, GRP_CANCEL = 5, GRP_CURRENT = 10, GRP_LIST = 11,
    GRP_ENTRIES = 12,
};
enum : int { LIT_ENTER = 1, LIT_CANCEL = 2, LIT_SAVE = 3, LIT_DELETE = 4, LIT_EDIT = 7, LIT_LIST = 8 };
enum : int { NAME_ENTER = 1, NAME_CANCEL = 2, NAME_EDIT = 6 };
enum : int { RPT_OK = 1, RPT_CANCEL = 2, RPT_NAME = 5, RPT_SPECIFY = 6, RPT_OVERWRITE = 7, RPT_APPEND = 8 };

// The text of a control, cut to what fits the 300 byte buffer; empty if the call leaves the buffer
// untouched.
std::string title(GkWin dlg, int id) {
    char text[300] = "";
    gk_vobj_get_title(gk_win_get_ctl(dlg, id), text, sizeof text);
    return text;
}

// Puts the failed step and its error number into one string, such as "fopen, 2", which becomes the
// insert of message 3544.
void traceFile(const char* step, int error) {
    char text[128];
    std::snprintf(text, sizeof text, "%s, %d", step, error);
    QRXProgTrace("     ", 1, "bicmaint", "literals", step, error, 0, __FILE__, __LINE__, bicMessage(3544, text).c_str());
}

// The groups of the file; false after message 3579 or 3580.
bool readGroups(std::vector<LitGroup>* groups, std::string* bytes) {
    // The raw bytes go back to the caller as well, because the offset and size of each group refer
    // to them.
    if (int e = LitReadFile(LiteralsPath(), bytes); e != 0) {
        traceFile("fopen", e);
        trace_msg(3579, "literals");
        ErrorEvent(3579);
        return false;
    }
    *groups = LitParse(*bytes);
    return true;
}

// The file with group index (from 0) left out, or replaced by replacement.
bool rewriteGroups(std::size_t index, const std::string* replacement) {
    std::string bytes;
    std::vector<LitGroup> groups;
    if (!readGroups(&groups, &bytes)) return false;
    std::string out;
    // The other groups are copied byte for byte through their offset and size, not encoded again.
    // With three groups, index 1 and a null replacement, the new file holds groups 0 and 2. An
    // index past the end changes no group.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i != index)
            out += bytes.substr(groups[i].offset, groups[i].size);
        else if (replacement != nullptr)
            out += *replacement;
    }
    // The whole new content is built in memory first, so a failed read above never gets as far as
    // writing.
    if (int e = LitRewriteFile(LiteralsPath(), out); e != 0) {
        traceFile("write_literals", e);
        ErrorEvent(3580);
        return false;
    }
    return true;
}

// --- Dialog 122 ---

struct NameData {
    // Filled by the caller before the dialog opens and shown in the edit field.
    std::string preset;
    std::string name;
    // Stays false on Cancel and on closing the window, which is how saveLiterals tells an
    // abandoned dialog from a name.
    bool entered = false;
};

// Works on a NameData on the stack of saveLiterals; that is sound only because the dialog is modal
// and the caller waits for it.
long NameHandler(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<NameData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dlg, 1040, true);
        gk_edit_set_limit(gk_win_get_ctl(dlg, NAME_EDIT), 11);
        gk_vobj_set_title(gk_win_get_ctl(dlg, NAME_EDIT), data->preset.c_str());
        gk_set_focus(gk_win_get_ctl(dlg, NAME_EDIT));
        break;
    case GK_E_CONTROL:
        if (ev->action != GK_CA_CLICK) break;
        if (ev->ctlId == NAME_ENTER) {
            // Cuts to the same 11 characters as the edit limit set at creation.
            std::string name = title(dlg, NAME_EDIT).substr(0, 11);
            if (name.empty()) {
                // An empty name keeps the dialog open for another try.
                gk_beep();
                break;
            }
            data->name = name;
            data->entered = true;
            gk_vobj_destroy(dlg);
        }
        if (ev->ctlId == NAME_CANCEL) gk_vobj_destroy(dlg);
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
    default: break;
    }
    return 0;
}

// --- Dialog 116 ---

struct LiteralsData {
    // Counted from 1 in file order, like g.group, so the index into the parsed groups is group -
    // 1.
    int group = 0;                        // 0: a new group
    std::string name;                     // of the edited group
    std::vector<std::string>* names;      // list 11 of dialog 115
    // Set when literals of an existing group are entered or deleted; it decides whether saving
    // proposes the group's old name.
    bool changed = false;
    bool saved = false;                   // a new group was appended
    // The last accepted text of the edit field, put back when a change is refused.
    std::string previous;
    // True while setEdit writes the field, so that the change event this causes is not checked as
    // if the user had typed it.
    bool guard = false;
};

// Every change of the edit field by the program goes through here. It keeps previous in step with
// the field and puts the caret behind the text, as setting the title alone need not leave it
// there.
void setEdit(GkWin dlg, LiteralsData* data, const std::string& text) {
    data->guard = true;
    GkWin edit = gk_win_get_ctl(dlg, LIT_EDIT);
    gk_vobj_set_title(edit, text.c_str());
    gk_edit_set_selection(edit, static_cast<long>(text.size()), static_cast<long>(text.size()));
    data->previous = text;
    data->guard = false;
}

// Collects the literals from the list box, asks for a name, then either appends a new group or
// replaces the edited one. The dialog stays open when there is nothing to save, when the name is
// cancelled and when the append fails.
void saveLiterals(GkWin dlg, LiteralsData* data) {
    GkWin list = gk_win_get_ctl(dlg, LIT_LIST);
    std::vector<std::string> literals;
    char line[32];
    for (int i = 0; i < gk_list_count(list); ++i)
        literals.emplace_back(gk_list_get_elt(list, i, line, sizeof line) ? line : "");
    if (literals.empty()) {
        trace_msg(3581, "literals");
        ErrorEvent(3581);
        return;
    }
    // Comes round again only for a name that is already taken; each round starts with a fresh
    // NameData.
    for (;;) {
        NameData name;
        // For a new or unchanged group the name field starts empty.
        if (data->group != 0 && data->changed) name.preset = data->name;
        if (gk_dlg_create_res(GK_MODAL, DLG_GROUP_NAME, NameHandler, reinterpret_cast<long>(&name)) == 0) {
            if (!gk_app_ending()) gk_dm_error("Can't open dialog");
            return;
        }
        if (!name.entered) return;
        // A group "BANKS" saved as "BANKS" is replaced in place; saved as "BANKS2" it is appended
        // as a second group and the old one stays as it was.
        const bool asNew = data->group == 0 || name.name != data->name;
        if (asNew) {
            bool exists = false;
            // An exact comparison, so names that differ only in case count as different.
            for (const std::string& n : *data->names) exists = exists || n == name.name;
            if (exists) {
                ErrorEvent(3582, name.name.c_str());
                continue;
            }
            if (int e = LitAppendFile(LiteralsPath(), LitEncode(name.name, literals)); e != 0) {
                traceFile("fwrite", e);
                ErrorEvent(3579);
                return;
            }
            // Appended last here just as in the file, which keeps the rule that names[i] belongs
            // to group i + 1. saved tells editGroup to add the name to the list box of dialog 115.
            data->names->push_back(name.name);
            data->saved = true;
            gk_vobj_destroy(dlg);
            return;
        }
        // A changed group under its own name keeps its place in the file.
        const std::string bytes = LitEncode(name.name, literals);
        if (rewriteGroups(static_cast<std::size_t>(data->group - 1), &bytes)) {
            // The current group is dropped whichever group was rewritten, since g.groupLiterals is
            // a copy that may no longer match the file. The user has to choose a group again.
            g.group = 0;
            g.groupName.clear();
            g.groupLiterals.clear();
        }
        gk_vobj_destroy(dlg);
        return;
    }
}

// Entering and deleting work on the list box only; the literals file is not touched until Save.
// LiteralsData belongs to editGroup and outlives the dialog, so its fields can still be read after
// the destroy.
long LiteralsHandler(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<LiteralsData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(dlg, 1040, true);
        GkWin list = gk_win_get_ctl(dlg, LIT_LIST);
        if (data->group != 0) {
            std::string bytes;
            std::vector<LitGroup> groups;
            // readGroups has already shown its message, so all that is left is to close the
            // dialog.
            if (!readGroups(&groups, &bytes)) {
                gk_vobj_destroy(dlg);
                break;
            }
            const std::size_t k = static_cast<std::size_t>(data->group - 1);
            // The file is read afresh here and may hold fewer groups than when dialog 115 filled
            // its list, so the index is checked again. An incomplete group is not offered for
            // editing, as saving it would make the cut permanent.
            if (k >= groups.size() || !groups[k].complete) {
                traceFile("fseek", 0);
                ErrorEvent(3580);
                gk_vobj_destroy(dlg);
                break;
            }
            for (const std::string& l : groups[k].literals) xvt_list_add(list, -1, l.c_str());
            char caption[80];
            std::snprintf(caption, sizeof caption, "Correspondent Maintenance Literalgroup %s", data->name.c_str());
            gk_vobj_set_title(dlg, caption);
        } else {
            // A new group starts with an empty list, and its dialog has no Delete button.
            gk_vobj_set_visible(gk_win_get_ctl(dlg, LIT_DELETE), false);
        }
        gk_set_focus(gk_win_get_ctl(dlg, LIT_EDIT));
        break;
    }
    case GK_E_CONTROL: {
        GkWin list = gk_win_get_ctl(dlg, LIT_LIST);
        // Checks the whole text on each change, because a paste can alter several characters at
        // once. Text that is too long or holds a character not allowed at its position is replaced
        // by the last accepted text.
        if (ev->ctlId == LIT_EDIT && ev->action == GK_CA_CHANGE && !data->guard) {
            std::string text = title(dlg, LIT_EDIT);
            bool ok = text.size() <= kLitBytes;
            for (std::size_t i = 0; ok && i < text.size(); ++i) ok = LitCharAllowed(i, text[i]);
            if (!ok) {
                gk_beep();
                setEdit(dlg, data, data->previous);
                break;
            }
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, which a plain char above 127 can give.
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Written back only when upper-casing changed something; setEdit moves the caret to
            // the end, which would disturb typing in the middle of a literal.
            if (text != title(dlg, LIT_EDIT)) setEdit(dlg, data, text);
            data->previous = text;
        } else if (ev->ctlId == LIT_LIST && ev->action == GK_CA_DBLCLICK) {
            char line[32];
            // Copies the entry into the edit field and leaves it in the list, so entering an
            // altered version adds a second literal and does not replace the first.
            if (gk_list_get_elt(list, ev->position, line, sizeof line)) setEdit(dlg, data, line);
        } else if (ev->action == GK_CA_CLICK) {
            switch (ev->ctlId) {
            case LIT_ENTER: {
                const std::string literal = title(dlg, LIT_EDIT);
                if (literal.empty()) break;
                // The literal was copied above, so the field can be emptied at once; a duplicate
                // therefore clears the field too, without a message.
                setEdit(dlg, data, "");
                gk_set_focus(gk_win_get_ctl(dlg, LIT_EDIT));
                char line[32];
                bool present = false;
                for (int i = 0; i < gk_list_count(list); ++i)
                    present = present || (gk_list_get_elt(list, i, line, sizeof line) && literal == line);
                if (!present) xvt_list_add(list, 0, literal.c_str());
                // Not needed for a new group, because saveLiterals looks at group before it looks
                // at changed.
                if (data->group != 0) data->changed = true;
                break;
            }
            case LIT_DELETE:
                // Without a selection the index is negative and nothing is removed.
                if (int sel = gk_list_get_first_sel(list); sel >= 0) {
                    gk_list_rem(list, sel);
                    data->changed = true;
                }
                break;
            case LIT_SAVE: saveLiterals(dlg, data); break;
            case LIT_CANCEL: gk_vobj_destroy(dlg); break;
            default: break;
            }
        }
        break;
    }
    case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
    default: break;
    }
    return 0;
}

// --- Dialog 115 ---

struct GroupsData {
    // In file order and in step with list 11: entry i of both is group i + 1 of the file. Adding
    // or removing a group has to change all three alike.
    std::vector<std::string> names;
    // Set when OK ends the dialog, also if no group became current.
    bool ok = false;
};

void showCurrent(GkWin dlg, const std::string& name) {
    gk_vobj_set_title(gk_win_get_ctl(dlg, GRP_CURRENT), name.empty() ? "(None selected)" : name.c_str());
}

// Opens dialog 116 for a group counted from 1, or for a new one with 0. The modal call returns
// after that dialog is gone, and lit then tells what happened.
void editGroup(GkWin dlg, GroupsData* data, int group) {
    LiteralsData lit;
    lit.group = group;
    lit.names = &data->names;
    // A copy, so it stays valid when saveLiterals adds to names and the vector moves its strings.
    if (group != 0) lit.name = data->names[static_cast<std::size_t>(group - 1)];
    const std::size_t before = data->names.size();
    if (gk_dlg_create_res(GK_MODAL, DLG_LITERALS, LiteralsHandler, reinterpret_cast<long>(&lit)) == 0) {
        if (!gk_app_ending()) gk_dm_error("Can't open dialog");
        return;
    }
    // Only an appended group needs a new list entry; a group replaced in place keeps its name and
    // position.
    if (lit.saved && data->names.size() > before)
        xvt_list_add(gk_win_get_ctl(dlg, GRP_LIST), -1, data->names.back().c_str());
}

// Turns the selection into the current group in g. No selection clears it, and the group that is
// already current is kept without reading the file. Selecting row 2 gives group 3, since rows
// count from 0.
void makeCurrent(GkWin dlg, GroupsData* data) {
    const int sel = gk_list_get_first_sel(gk_win_get_ctl(dlg, GRP_LIST));
    if (sel < 0) {
        g.group = 0;
        g.groupName.clear();
        g.groupLiterals.clear();
    } else if (sel + 1 != g.group) {
        std::string bytes;
        std::vector<LitGroup> groups;
        // Comes before the clearing below, so an unreadable file leaves both the old current group
        // and the dialog in place.
        if (!readGroups(&groups, &bytes)) return;
        const std::size_t k = static_cast<std::size_t>(sel);
        g.group = 0;
        g.groupName.clear();
        g.groupLiterals.clear();
        if (k >= groups.size() || !groups[k].complete) {
            // A group cut by the end of the file is not made current.
            traceFile("fseek", 0);
            ErrorEvent(3580);
            // The dialog still ends as with OK, but with g.group at 0; ImportCommand then shows
            // message 3584 instead of starting.
            data->ok = true;
            gk_vobj_destroy(dlg);
            return;
        }
        g.group = sel + 1;
        g.groupName = groups[k].name;
        g.groupLiterals = groups[k].literals;
    }
    data->ok = true;
    gk_vobj_destroy(dlg);
}

// Loads the group names from the file once at creation; later changes keep names and the list box
// up to date without loading them again. A selection only becomes current through OK.
long GroupsHandler(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<GroupsData*>(gk_vobj_get_data(dlg));
    GkWin list = gk_win_get_ctl(dlg, GRP_LIST);
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(dlg, 1040, true);
        std::string bytes;
        std::vector<LitGroup> groups;
        if (!readGroups(&groups, &bytes)) {
            gk_vobj_destroy(dlg);
            break;
        }
        for (const LitGroup& gr : groups) {
            data->names.push_back(gr.name);
            xvt_list_add(list, -1, gr.name.c_str());
        }
        // g.group can be larger than the number of groups if the file has shrunk since it was set;
        // then nothing is selected.
        if (g.group > 0 && g.group <= static_cast<int>(groups.size())) {
            gk_list_set_sel(list, g.group - 1, true);
            showCurrent(dlg, g.groupName);
        } else {
            showCurrent(dlg, "");
        }
        break;
    }
    case GK_E_CONTROL:
        if (ev->ctlId == GRP_LIST && ev->action == GK_CA_SELECT) {
            char name[32] = "";
            const int sel = gk_list_get_first_sel(list);
            // Changes the display only; g.group keeps its value until OK.
            showCurrent(dlg, sel >= 0 && gk_list_get_elt(list, sel, name, sizeof name) ? name : "");
        } else if (ev->ctlId == GRP_LIST && ev->action == GK_CA_DBLCLICK) {
            // A negative position is a double click that hit no entry.
            if (ev->position >= 0) editGroup(dlg, data, ev->position + 1);
        } else if (ev->action == GK_CA_CLICK) {
            switch (ev->ctlId) {
            case GRP_OK: makeCurrent(dlg, data); break;
            case GRP_NEW: editGroup(dlg, data, 0); break;
            case GRP_ENTRIES:
                if (int sel = gk_list_get_first_sel(list); sel >= 0) editGroup(dlg, data, sel + 1);
                break;
            case GRP_DELETE: {
                const int sel = gk_list_get_first_sel(list);
                if (sel < 0) break;
                // Only the answer 0 goes on with the deletion.
                if (ask_msg(3583) != 0) break;
                // The file is rewritten first. If that fails, the list box and names stay as they
                // are and still match the file.
                if (rewriteGroups(static_cast<std::size_t>(sel), nullptr)) {
                    gk_list_rem(list, sel);
                    data->names.erase(data->names.begin() + sel);
                    showCurrent(dlg, "");
                }
                break;
            }
            case GRP_CANCEL:
            case GRP_INV_CANCEL: gk_vobj_destroy(dlg); break;
            default: break;
            }
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
    default: break;
    }
    return 0;
}

// --- Dialog 123 ---

struct ReportData {
    // A working copy of the report settings: Cancel or closing the window discards it, and
    // g.report changes only on OK.
    std::string name;
    bool append = false;
};

long ReportHandler(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<ReportData*>(gk_vobj_get_data(dlg));
    // The order matters: index 0 is overwrite and index 1 append, both when the dialog opens and
    // when OK reads the choice.
    GkWin radios[] = {gk_win_get_ctl(dlg, RPT_OVERWRITE), gk_win_get_ctl(dlg, RPT_APPEND)};
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dlg, 1060, true);
        // The name cannot be typed; it changes only through the file dialog behind Specify.
        gk_edit_set_readonly(gk_win_get_ctl(dlg, RPT_NAME), true);
        gk_vobj_set_title(gk_win_get_ctl(dlg, RPT_NAME), data->name.c_str());
        gk_ctl_check_radio(radios[data->append ? 1 : 0], radios, 2);
        break;
    case GK_E_CONTROL:
        if (ev->action != GK_CA_CLICK) break;
        switch (ev->ctlId) {
        case RPT_OVERWRITE:
        case RPT_APPEND: gk_ctl_check_radio(ev->ctl, radios, 2); break;
        case RPT_SPECIFY: {
            char cwd[256] = ".", dir[256] = "", name[256] = "";
            gk_get_current_dir(cwd, sizeof cwd);
            if (gk_dm_file_save("Specify report file...", cwd, "bic.pro", dir, sizeof dir, name, sizeof name) ==
                GK_FILE_OK) {
                std::string path = dir;
                if (!path.empty() && path.back() != '/') path += '/';
                path += name;
                // A longer path is dropped without a message, and the name shown before stays in
                // force.
                if (path.size() <= 255) {
                    data->name = path;
                    gk_vobj_set_title(gk_win_get_ctl(dlg, RPT_NAME), path.c_str());
                }
            }
            break;
        }
        case RPT_OK:
            g.report.path = data->name;
            // Read from the radio button itself, as clicks do not update data->append; that field
            // only sets the button at creation.
            g.report.append = gk_ctl_is_checked(radios[1]);
            gk_vobj_destroy(dlg);
            break;
        case RPT_CANCEL: gk_vobj_destroy(dlg); break;
        default: break;
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
    default: break;
    }
    return 0;
}

}  // namespace

// True only tells that the dialog ended with OK. A caller that needs a group must still test
// g.group, which is 0 after OK without a selection.
bool SelectGroupDialog() {
    GroupsData data;
    if (gk_dlg_create_res(GK_MODAL, DLG_GROUPS, GroupsHandler, reinterpret_cast<long>(&data)) == 0) {
        // A result of 0 while the program is ending is not reported as an error.
        if (!gk_app_ending()) gk_dm_error("Can't open dialog");
        return false;
    }
    return data.ok;
}

void ReportFileDialog() {
    // Filled in member order, name and then append, so the members of ReportData must keep that
    // order.
    ReportData data{g.report.path, g.report.append};
    if (gk_dlg_create_res(GK_MODAL, DLG_REPORT_FILE, ReportHandler, reinterpret_cast<long>(&data)) == 0 &&
        !gk_app_ending())
        gk_dm_error("Can't open dialog");
}
