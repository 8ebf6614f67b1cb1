// The routing names of the customizer: the working list of the names table
// (one entry per name as loaded, every change a further entry after the
// entries of its name), the dialog "Constants" (124) with "New Constant"
// (136) and "Delete Routing Parameters" (145), and the write of a dialog's
// changes into the names table of the customizer's control tables. The
// dialogs Constants, Fields (123) and Queues (120) share one frame
// (namesDialog): the state, OK, Cancel, close and destroy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "ufmsrvr/userrec.h"

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kBase[] = "ZIBOL BASE";
// The two values of NamesState::dirty. mayDrop asks only at 7, so code that changes the working
// list has to set DIRTY_CHANGED itself, or Cancel drops the change without a question.
enum : int16_t { DIRTY_CLEAN = 6, DIRTY_CHANGED = 7 };
// The button numbers shared by the dialogs of the frame, their sub-dialogs and Conditions. Dialog
// 145 numbers its buttons differently: there 3 deletes, 2 cancels and 1 is the help.
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };
// The limit counts the two double quotes, so at most 30 characters stand between them.
constexpr size_t kValueMax = 32;

// What the names dialogs (Constants, Fields, Queues and Conditions) hold
// alike: the working list of the names and whether it changed.
struct NamesState {
    GkWin dialog = 0;
    // Owns the list and its entries. An entry's change code says what FnWrite does with it: 1
    // created, 2 deleted, 3 changed, 5 as loaded or already written. Entries of one name stand in
    // the order in which the operator made them.
    GkSList* names = nullptr;
    int16_t dirty = DIRTY_CLEAN;
    int16_t displayOnly = 0;
    // What the dialog got as its create data; FnWrite needs its lists for queues. It is not freed
    // with the state.
    InitDlg* init = nullptr;
    // True while the code itself sets control texts. The handlers then ignore the events, which
    // would otherwise look like the operator's typing and be answered with a beep or a refill.
    bool filling = false;
};

// Shared by the dialog Constants and the modal dialog 136 it opens. The pointer selected refers to
// an entry inside names and owns nothing, so it must be looked up again whenever the list is
// replaced.
struct ConstantsState : NamesState {
    NamesListEntry* selected = nullptr;
    int16_t isNew = 0;
    std::string nameAtOpen, valueAtOpen;
};

// Input and answer of dialog 145. The entry that marks the deletion goes into copy, and result
// becomes 1 only when it is there; until then the caller's own list is untouched.
struct DeleteRequest {
    GkWin list = 0;
    int16_t result = 0;
    uint16_t kind = BT_NAME_CONSTANT;
    GkSList* copy = nullptr;
    std::string name;
    std::string part;  // of a field: the message part it belongs to
};

// Answers the entry kept as the element's long data, and on request the element's text, which is
// the name. A missing text becomes an empty string, since a std::string cannot be made from null.
NamesListEntry* entryAt(const GkSList* list, int i, std::string* name = nullptr) {
    long data = 0;
    const char* s = xvt_slist_get_elt(list, i, &data);
    if (name != nullptr) *name = s != nullptr ? s : "";
    return reinterpret_cast<NamesListEntry*>(data);
}

// The length is bounded by the array, so a name that fills it without a closing null is read
// correctly.
std::string nameOf(const BTNameRec& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }
std::string valueOf(const BTNameRec& r) {
    return std::string(r.u.constant.value, strnlen(r.u.constant.value, kValueMax));
}

// Reads at most 100 characters and the closing null; the callers cut to the record's own limits.
std::string ctlText(GkWin dialog, int id) {
    char buf[101] = "";
    gk_vobj_get_title(gk_win_get_ctl(dialog, id), buf, sizeof buf);
    return buf;
}

// Puts entry after the last entry of its name, else by name order.
bool insertEntry(GkSList* list, NamesListEntry* entry) {
    const std::string name = nameOf(entry->record);
    int last = -1;
    // The search runs to the end of the list because the last entry of the name counts, not the
    // first.
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        std::string s;
        entryAt(list, i, &s);
        if (s == name) last = i;
    }
    if (last < 0) return xvt_slist_add_sorted(list, name.c_str(), reinterpret_cast<long>(entry), true, true) != nullptr;
    GkSListElt* at = xvt_slist_get_first(list);
    // Steps one element past the last entry of the name. With the entries A, B, B, C and a new B,
    // last is 2, the loop steps three times and stops at C, so the new entry lands between the
    // second B and C. The order matters: currentNames replays the entries of a name from front to
    // back.
    for (int i = 0; i <= last && at != nullptr; ++i) at = xvt_slist_get_next(list, at);
    return xvt_slist_add_at_elt(list, at, name.c_str(), reinterpret_cast<long>(entry)) != nullptr;
}

// The names that the list holds now among the entries keep admits, sorted:
// an entry that deletes its name (change 2) takes it out again.
template <class Keep>
std::vector<std::string> currentNames(const GkSList* list, Keep keep) {
    std::set<std::string> names;
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        std::string s;
        const NamesListEntry* e = entryAt(list, i, &s);
        // A deletion is seen only when keep admits its entry too. An entry with change 2 therefore
        // needs the same kind, and for a field the same part or for a queue the same purpose and
        // group, as the entry it takes out.
        if (!keep(e)) continue;
        // Later entries overrule earlier ones: loaded (5) then deleted (2) leaves the name out,
        // and a further created (1) brings it back.
        if (e->change == 2)
            names.erase(s);
        else
            names.insert(s);
    }
    return {names.begin(), names.end()};
}

// Shows names in the list box, with the name select selected, else the one at
// position (the last one when there are fewer).
void showNames(GkWin list, const std::vector<std::string>& names, const std::string& select, int position) {
    xvt_list_clear(list);
    // Stays 0 when select is not among the names, so the first name is selected then.
    int at = 0, i = 0;
    for (const std::string& n : names) {
        if (n == select) at = i;
        xvt_list_add(list, -1, n.c_str());
        ++i;
    }
    // After a deletion the old position may lie past the end: with three names left, position 5
    // becomes 2. An empty list gives -1, and nothing is selected.
    if (select.empty()) at = std::min(position, static_cast<int>(names.size()) - 1);
    if (!names.empty()) gk_list_set_sel(list, at < 0 ? 0 : at, true);
}

// Null when FnFindName answers a negative position. The pointer stays valid only as long as the
// list does, and deleteOnCopy replaces the list.
NamesListEntry* latest(const GkSList* list, const std::string& name) {
    const int at = FnFindName(name.c_str(), list);
    return at < 0 ? nullptr : entryAt(list, at);
}

std::string selectedText(GkWin list) {
    const int at = gk_list_get_first_sel(list);
    // Room for 15 characters; the longest message part of kParts has 14.
    char buf[16] = "";
    return at < 0 ? "" : gk_list_get_elt(list, at, buf, sizeof buf);
}

void traceRc(const char* function, const char* call, const RCODES& rc) {
    CustTrace(1, function, "%s: Code: %d Data: %d %d %d %d %d", call, rc.code, rc.detail1, rc.detail2, rc.detail3,
              rc.detail4, rc.detail5);
}

}  // namespace

// Loads the names table into names, whose entries then belong to the caller. The answer is 0 for
// success and 1 for a failure, after which the entries added so far are still in the list and must
// be freed with it.
int FnFillNames(GkSList* names) {
    QRXFuncTrace trace(kComponent, "FnFillNames", __FILE__, __LINE__);
    RCODES rc{};
    uint16_t count = 0;
    void* table = nullptr;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0 || BTGetTablePtr(TID_NAMES, &table, &rc) != 0) {
        FnShowError(6612, 0);
        traceRc("FnFillNames", "BTTableSize", rc);
        return 1;
    }
    const auto* records = static_cast<const BTNameRec*>(table);
    std::set<std::string> seen;
    for (uint16_t i = 0; i < count; ++i) {
        const BTNameRec& r = records[i];
        // Records with another state than 0 are left out before their name is noted, so a later
        // record of the same name with state 0 still gets in. Of several such records the first
        // one counts.
        if (r.state != 0 || !seen.insert(nameOf(r)).second) continue;
        // Entries come from calloc or malloc throughout, because FnFreeSlistBuffer gives them back
        // with free. An entry made with new would break that.
        auto* e = static_cast<NamesListEntry*>(std::calloc(1, sizeof(NamesListEntry)));
        if (e == nullptr) {
            FnShowError(4002, 0);
            return 1;
        }
        e->record = r;
        e->change = 5;
        xvt_slist_add_sorted(names, nameOf(r).c_str(), reinterpret_cast<long>(e), true, true);
    }
    return 0;
}

// Frees the entries but not the list. The callers destroy the list right after, as its elements
// still hold the old pointers.
void FnFreeSlistBuffer(GkSList* list) {
    if (list == nullptr) return;
    for (int i = 0; i < xvt_slist_count(list); ++i) std::free(entryAt(list, i));
}

// Copies each entry, so that source and target can be freed independently. On 0 the target keeps
// the entries copied so far, and the caller frees them.
int FnCopySlistBuffer(GkSList* target, const GkSList* source) {
    for (int i = 0; i < xvt_slist_count(source); ++i) {
        std::string s;
        const NamesListEntry* e = entryAt(source, i, &s);
        auto* copy = static_cast<NamesListEntry*>(std::malloc(sizeof(NamesListEntry)));
        if (copy == nullptr || xvt_slist_add_at_elt(target, nullptr, s.c_str(), reinterpret_cast<long>(copy)) == nullptr) {
            // Covers both failures: free does nothing on null, and a copy that did not get into
            // the list has no other owner.
            std::free(copy);
            FnShowError(4002, 0);
            return 0;
        }
        *copy = *e;
    }
    return 1;
}

// Deletes one name from the names table, with what hangs on it if it is a queue. The answer is 1
// when the name is gone or was not there, 0 when the write must stop. The kind is taken from the
// stored record, the log text from the entry.
int FnWriteDelete(const NamesListEntry* entry, InitDlg* init) {
    const std::string name = nameOf(entry->record);
    BTNameRec stored{};
    RCODES rc{};
    char key[sizeof stored.name] = {};
    std::snprintf(key, sizeof key, "%s", name.c_str());
    // A name that is not in the table changes nothing.
    if (BTAccess(TID_NAMES, &stored, BT_KEY_NAME, key, &rc) != 0) return 1;
    if (stored.kind == BT_NAME_QUEUE) {
        // The users' right queues go in the customizer's own unit of work:
        // the save commits them with the tables, the exit drops them.
        if (long answer = del_queue_from_zibol(name.c_str()); answer != 0 && answer != RDX_SQL_NOT_FOUND) {
            FnShowError(6749, 0);
            CustTrace(1, "FnWriteDelete", "del_queue_from_zibol(%s) returned %ld", name.c_str(), answer);
        }
        // The log counts purpose groups from 1, the record from 0: groupIndex 1 is logged as
        // purpose_group 2.
        const std::string text = "Queue " + name + " parent_component = " + entry->record.purposeName +
                                 " purpose_group = " + std::to_string(entry->record.u.queue.groupIndex + 1) +
                                 " DELETED";
        FnWriteCustLog("RoutParam", text.c_str());
        RTR_RemoveQueue(name.c_str());
        // Queues in the first two groups of the base purpose (groupIndex 0 or 1) also lose their
        // entries in the lists of init. Without init that step is left out.
        if (std::string(entry->record.purposeName) == kBase && entry->record.u.queue.groupIndex <= 1 &&
            init != nullptr && FnDeleteQEDT("", name.c_str(), init->slistADT, init->slistQEDT) != 1)
            return 0;
    }
    if (BTDelete(TID_NAMES, BT_KEY_NAME, key, &rc) != 0) {
        FnShowError(6612, 0);
        traceRc("FnWriteDelete", "BTDelete", rc);
        return 0;
    }
    if (stored.kind == BT_NAME_CONSTANT) {
        const std::string text = "Constant " + name + "=" + valueOf(entry->record) + " DELETED";
        FnWriteCustLog("RoutParam", text.c_str());
    } else if (stored.kind == BT_NAME_FIELD) {
        const auto& f = entry->record.u.field;
        auto t = [](const char* v, size_t n) { return std::string(v, strnlen(v, n)); };
        // A data type of 0 adds nothing to the text. Added as a character it would be a null in
        // the middle, and c_str() would end the log line before DELETED.
        const std::string text = "Field " + name + " type=" + t(f.part, sizeof f.part) + " pattern1=" +
                                 t(f.startTag, sizeof f.startTag) + " pattern2=" + t(f.endTag, sizeof f.endTag) +
                                 " length=" + t(f.length, sizeof f.length) + " offset=" + t(f.offset, sizeof f.offset) +
                                 " datatype=" + (f.dataType != 0 ? std::string(1, f.dataType) : std::string()) +
                                 " DELETED";
        FnWriteCustLog("RoutParam", text.c_str());
    }
    return 1;
}

// Carries the working list into the names table in two passes. On 0 the dialog stays open; on 1
// the frame destroys it.
int FnWrite(GkSList* names, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnWrite", __FILE__, __LINE__);
    gk_set_busy();
    // Deletions go first, so that a name deleted and then created again is free in the table when
    // its new entry is written.
    for (int i = 0; i < xvt_slist_count(names); ++i) {
        NamesListEntry* e = entryAt(names, i);
        if (e->change == 2 && FnWriteDelete(e, init) != 1) return 0;
    }
    // The second pass follows the order of the list. A queue needs its routing definition before
    // its record goes into the table.
    for (int i = 0; i < xvt_slist_count(names); ++i) {
        NamesListEntry* e = entryAt(names, i);
        if (e->change == 1 || e->change == 3) {
            const std::string name = nameOf(e->record);
            const bool queue = e->record.kind == BT_NAME_QUEUE;
            if (queue) {
                if (RTR_AddDefinition(name.c_str()) < 0) {
                    FnShowError(6601, 1, "4096");
                    return 0;
                }
                // A base queue with groupIndex 1, the second group, also gets its print alarm
                // here. Only this group gets it, while a deletion clears up for groupIndex 0 and
                // 1.
                if (std::string(e->record.purposeName) == kBase && e->record.u.queue.groupIndex == 1 &&
                    FnAddPrintAlarm(name.c_str(), init) != 1)
                    return 0;
            }
            RCODES rc{};
            if (BTWrite(TID_NAMES, &e->record, &rc) != 0) {
                FnShowError(rc.code == 619 ? 6735 : 6667, 0);
                traceRc("FnWrite", "BTWrite", rc);
                // A new queue whose record could not be written must not leave its definition
                // behind, so both steps taken before the write are undone. A changed entry (3) is
                // not a new definition and keeps it.
                if (queue && e->change == 1) {
                    RTR_RemoveQueue(name.c_str());
                    if (FnDeleteQEDT("", name.c_str(), init->slistADT, init->slistQEDT) != 1) return 0;
                }
            }
            FnWriteCustLog("RoutParam", e->audit);
            // Written: a second OK after a later failure does not write it again.
            e->change = 5;
        } else if (e->change == 2) {
            // Needed for a name that was created and deleted in the same session, with the entries
            // 1 and 2. The first pass finds nothing to delete, this pass writes the entry 1, and
            // the deletion behind it takes it out again. For a name already deleted in the first
            // pass this does nothing.
            if (FnWriteDelete(e, init) != 1) return 0;
        }
    }
    // Tells the rest of the customizer that its control tables differ from what was loaded.
    CustState = CUST_CHANGED;
    return 1;
}

namespace {

// Looks up the entry of the selected name and shows its value. It also renews s->selected, so it
// has to run after every change of the list or of the selection.
void FnShowConstant(GkWin dialog, ConstantsState* s) {
    const std::string name = selectedText(gk_win_get_ctl(dialog, 4));
    s->selected = name.empty() ? nullptr : latest(s->names, name);
    s->filling = true;
    gk_vobj_set_title(gk_win_get_ctl(dialog, 5), s->selected != nullptr ? valueOf(s->selected->record).c_str() : "");
    s->filling = false;
}

void enableDelete(GkWin dialog, ConstantsState* s) {
    // A record with lock 1 cannot be deleted, but the edit button below stays enabled for it.
    const bool may = s->displayOnly == 0 && s->selected != nullptr && s->selected->record.lock != 1;
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 8), may);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 7), s->displayOnly == 0 && s->selected != nullptr);
}

// Refills the names, then the value, then the buttons. The order counts: the value depends on the
// selection made by showNames, and enableDelete reads the entry that FnShowConstant found.
void FnFillConstantLB(GkWin dialog, ConstantsState* s, const std::string& select = "", int position = 0) {
    showNames(gk_win_get_ctl(dialog, 4),
              currentNames(s->names, [](const NamesListEntry* e) { return e->record.kind == BT_NAME_CONSTANT; }),
              select, position);
    FnShowConstant(dialog, s);
    enableDelete(dialog, s);
}

// The value completed with its double quotes; false when it cannot be.
bool quoted(std::string value, std::string* out) {
    // A lone double quote both begins and ends the value, so the test below would take it for
    // complete. It is turned into an empty constant of two quotes instead.
    if (value.empty() || value == "\"") {
        *out = "\"\"";
        return true;
    }
    if (value.size() == 1) {
        *out = "\"" + value + "\"";
        return true;
    }
    const bool begins = value.front() == '"', ends = value.back() == '"';
    // Refuses what would exceed 32 characters with its quotes. 31 characters without a quote would
    // need 33; 31 with one quote become 32 and pass; 32 pass only when both quotes are there
    // already.
    if ((value.size() == kValueMax - 1 && !begins && !ends) || (value.size() == kValueMax && !(begins && ends)))
        return false;
    if (!ends) value += '"';
    if (!begins) value.insert(value.begin(), '"');
    *out = value;
    return true;
}

// Checks the input of dialog 136 and puts it into the working list, not yet into the table. The
// answer is 1 when the dialog may close; on 0 the focus is back on the field to correct, unless
// memory ran out.
int FnGetConstant(GkWin d, ConstantsState* s) {
    const std::string name = ctlText(d, 4).substr(0, 8);
    const std::string value = ctlText(d, 5).substr(0, kValueMax);
    if (name.empty()) {
        FnShowError(6714, 1, "Constant");
        gk_set_focus(gk_win_get_ctl(d, 4));
        return 0;
    }
    const int16_t state = FnGetNameState(name.c_str(), s->names);
    // A new name is accepted only in the states 4 and 2 of FnGetNameState; any other is refused
    // with 6690. An edited constant is expected to exist, so it is not tested.
    if (s->isNew == 1 && state != 4 && state != 2) {
        FnShowError(6690, 0);
        gk_set_focus(gk_win_get_ctl(d, 4));
        return 0;
    }
    std::string complete;
    if (!quoted(value, &complete)) {
        FnShowError(6729, 0);
        gk_set_focus(gk_win_get_ctl(d, 5));
        return 0;
    }
    // When quotes were added, the operator sees the completed value first and must press OK again.
    // ABC is replaced by "ABC" with a note, and the second OK finds nothing to complete and stores
    // it. A lone quote is stored at once as two quotes.
    if (complete != value && value != "\"") {
        gk_vobj_set_title(gk_win_get_ctl(d, 5), complete.c_str());
        FnShowNote(6702, 0);
        gk_set_focus(gk_win_get_ctl(d, 5));
        return 0;
    }
    if (s->isNew == 1) {
        auto* e = static_cast<NamesListEntry*>(std::calloc(1, sizeof(NamesListEntry)));
        if (e == nullptr) {
            FnShowError(4002, 0);
            return 0;
        }
        std::snprintf(e->record.name, sizeof e->record.name, "%s", name.c_str());
        std::snprintf(e->record.purposeName, sizeof e->record.purposeName, "%s", kBase);
        e->record.kind = BT_NAME_CONSTANT;
        // 32 characters and the closing null.
        std::snprintf(e->record.u.constant.value, kValueMax + 1, "%s", complete.c_str());
        e->change = 1;
        std::snprintf(e->audit, sizeof e->audit, "CREATED Constant %s=%s", name.c_str(), complete.c_str());
        // The list owns the entry only once it has been inserted; until then it must be freed
        // here.
        if (!insertEntry(s->names, e)) {
            std::free(e);
            FnShowError(4002, 0);
            return 0;
        }
        // The refill goes to the dialog Constants behind this one, hence s->dialog and not d, and
        // selects the new name.
        FnFillConstantLB(s->dialog, s, name);
        s->dirty = DIRTY_CHANGED;
    } else if (complete != s->valueAtOpen) {
        // An edit changes the name's entry in place instead of adding one. For an entry created in
        // this session change 3 replaces 1, which makes no difference to FnWrite for a constant.
        NamesListEntry* e = latest(s->names, name);
        if (e != nullptr) {
            // Cleared first, since snprintf ends the text but leaves the rest of a longer old
            // value behind it in the record.
            std::memset(e->record.u.constant.value, 0, sizeof e->record.u.constant.value);
            std::snprintf(e->record.u.constant.value, kValueMax + 1, "%s", complete.c_str());
            e->change = 3;
            std::snprintf(e->audit, sizeof e->audit, "CHANGED Constant %s=%s", name.c_str(), complete.c_str());
            s->dirty = DIRTY_CHANGED;
        }
        FnShowConstant(s->dialog, s);
    }
    return 1;
}

long constantHandler(GkWin d, GkEvent* ev) {
    auto* s = reinterpret_cast<ConstantsState*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2130, true);
        // One mask character for each input position: 8 for the name, 32 for the value, as many as
        // FnGetConstant keeps. The masks and the start values are writable arrays because
        // InitEntryField takes plain char pointers.
        char nameMask[] = "uuuuuuuu";
        char valueMask[] = "llllllllllllllllllllllllllllllll";
        std::string name, value;
        if (s->isNew == 0 && s->selected != nullptr) {
            name = nameOf(s->selected->record);
            value = valueOf(s->selected->record);
            gk_vobj_set_title(d, ("Edit Constant " + name).c_str());
            gk_vobj_set_title(gk_win_get_ctl(d, 8), "Constant to be changed");
        }
        std::vector<char> n(name.begin(), name.end()), v(value.begin(), value.end());
        n.push_back('\0');
        v.push_back('\0');
        s->filling = true;
        InitEntryField(gk_win_get_ctl(d, 4), nameMask, n.data());
        InitEntryField(gk_win_get_ctl(d, 5), valueMask, v.data());
        s->filling = false;
        // The start texts serve three purposes: Cancel and close compare with them, an edited name
        // is set back to nameAtOpen, and FnGetConstant skips an edit that left valueAtOpen as it
        // was.
        s->nameAtOpen = name;
        s->valueAtOpen = value;
        gk_set_focus(gk_win_get_ctl(d, s->isNew == 1 ? 4 : 5));
        break;
    }
    case GK_E_CONTROL:
        if (s->filling) break;
        if (ev->ctlId == CTL_OK) {
            if (FnGetConstant(d, s) == 1) FnCloseDialog(1, d);
        } else if (ev->ctlId == CTL_CANCEL) {
            if ((ctlText(d, 4) != s->nameAtOpen || ctlText(d, 5) != s->valueAtOpen) &&
                FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1)
                break;
            FnCloseDialog(1, d);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if (ev->action == GK_CA_CHANGE) {
            if (ev->ctlId == 4 && s->isNew == 0 && ctlText(d, 4) != s->nameAtOpen) {
                // The name of an existing constant cannot be edited: the old text is put back with
                // a beep. The flag keeps this correction from being handled as another change.
                s->filling = true;
                gk_vobj_set_title(ev->ctl, s->nameAtOpen.c_str());
                s->filling = false;
                gk_beep();
            } else {
                long position = 0;
                EntryFieldCheckProc(ev->ctl, &position);
            }
        }
        break;
    case GK_E_CLOSE:
        if ((ctlText(d, 4) != s->nameAtOpen || ctlText(d, 5) != s->valueAtOpen) &&
            FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1)
            break;
        FnCloseDialog(1, d);
        break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

// "&Delete" of dialog 145.
int FnDeleteName(GkWin d, DeleteRequest* r) {
    // A queue may go only when it holds no message. A failed check refuses as well, since it does
    // not show that the queue is empty.
    if (r->kind == BT_NAME_QUEUE) {
        int16_t absent = 1;
        if (QMGTCheckMessageInQueue(CustQueueInfo, r->name.c_str(), &absent) != 0) {
            FnShowError(6725, 0);
            return 0;
        }
        if (absent == 0) {
            FnShowError(6726, 0);
            return 0;
        }
    }
    // Switched off before the search through the routing, so that no second click comes in while
    // the dialog says it is waiting.
    for (int id : {1, 2, 3}) gk_vobj_set_enabled(gk_win_get_ctl(d, id), false);
    gk_vobj_set_title(gk_win_get_ctl(d, 4), ("Deleting " + r->name).c_str());
    gk_vobj_set_title(gk_win_get_ctl(d, 5), "Please wait...");
    const std::vector<std::string> users = RTR_CheckNameUse(r->name.c_str());
    // A name that the routing still uses is not deleted, or a condition would refer to something
    // that no longer exists. The text of its users is cut at 80 characters for the message.
    if (!users.empty()) {
        std::string joined;
        for (size_t i = 1; i < users.size(); ++i) joined += (joined.empty() ? "" : ", ") + users[i];
        if (joined.size() > 80) joined.resize(80);
        FnShowError(6672, 2, r->name.c_str(), joined.c_str());
        return 0;
    }
    auto* e = static_cast<NamesListEntry*>(std::calloc(1, sizeof(NamesListEntry)));
    if (e == nullptr) {
        FnShowError(4002, 0);
        return -1;
    }
    std::snprintf(e->record.name, sizeof e->record.name, "%s", r->name.c_str());
    std::snprintf(e->record.purposeName, sizeof e->record.purposeName, "%s", kBase);
    e->record.kind = r->kind;
    // Takes the purpose and group index from the queue's first entry. Without them the deletion
    // would not match isQueueOf, and currentNames would go on showing the queue.
    if (r->kind == BT_NAME_QUEUE)
        for (int i = 0; i < xvt_slist_count(r->copy); ++i) {
            std::string n;
            const NamesListEntry* first = entryAt(r->copy, i, &n);
            if (n != r->name) continue;
            e->record = first->record;
            e->record.state = 0;
            e->record.lock = 0;
            break;
        }
    if (r->kind == BT_NAME_FIELD) {
        std::snprintf(e->record.u.field.unused50, sizeof e->record.u.field.unused50, "%s", r->name.c_str());
        // The part has to match as well, because FnFillFieldLB filters by it; a deletion without
        // the part would never reach the field's name.
        std::snprintf(e->record.u.field.part, sizeof e->record.u.field.part, "%s", r->part.c_str());
    }
    // The entry goes behind the others of its name and does not replace them. FnWrite carries it
    // out at the OK of the calling dialog.
    e->change = 2;
    if (!insertEntry(r->copy, e)) {
        std::free(e);
        FnShowError(4002, 0);
        return -1;
    }
    r->result = 1;
    return 1;
}

long deleteHandler(GkWin d, GkEvent* ev) {
    auto* r = reinterpret_cast<DeleteRequest*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2100, true);
        char text[QRX_MSG_BUFFER_SIZE];
        CustMessageText(6631, text, sizeof text, r->name.c_str());
        gk_vobj_set_title(gk_win_get_ctl(d, 4), text);
        CustMessageText(6633, text, sizeof text, nullptr);
        gk_vobj_set_title(gk_win_get_ctl(d, 5), text);
        break;
    }
    case GK_E_CONTROL:
        if (ev->ctlId == 3) {
            if (FnDeleteName(d, r) >= 0) gk_vobj_destroy(d);
        } else if (ev->ctlId == 2) {
            gk_vobj_destroy(d);
        } else if (ev->ctlId == 1) {
            qrx_KVFX_DisplayTopic(d, ev);
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(d); break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

// Asks 6643 before changed names are dropped; true when the dialog may go.
bool mayDrop(const NamesState* s) {
    return s->dirty != DIRTY_CHANGED || FnAskNoYes("No", "Yes", nullptr, 6643, 0) == 1;
}

// Runs "Delete Routing Parameters" (145) for r on a copy of the names, which
// replaces them when the operator deleted: true then.
bool deleteOnCopy(NamesState* s, DeleteRequest& r, const char* caller) {
    // Working on a copy means that a refused or cancelled deletion needs no undoing: the copy is
    // thrown away and s->names is as before.
    r.copy = xvt_slist_create();
    if (r.copy == nullptr || FnCopySlistBuffer(r.copy, s->names) != 1) {
        FnFreeSlistBuffer(r.copy);
        xvt_slist_destroy(r.copy);
        return false;
    }
    if (gk_dlg_create_res(GK_MODAL, 145, deleteHandler, reinterpret_cast<long>(&r)) == 0) {
        FnShowError(4014, 0);
        CustTrace(1, caller, "Error when calling dialog 'Delete Routing Parameters'");
    }
    // Also reached when the dialog could not be created, since result is still 0 then. The code
    // relies on the modal call coming back only when the dialog is closed.
    if (r.result != 1) {
        FnFreeSlistBuffer(r.copy);
        xvt_slist_destroy(r.copy);
        return false;
    }
    // From here the old entries are gone, and a pointer into them, such as selected of the
    // constants, is invalid. The callers refill their list box at once, which looks the entry up
    // again.
    FnFreeSlistBuffer(s->names);
    xvt_slist_destroy(s->names);
    s->names = r.copy;
    s->dirty = DIRTY_CHANGED;
    return true;
}

// What one of the dialogs Constants, Fields and Queues adds to their frame.
template <class State>
struct NamesDialog {
    int help;        // the dialog's help topic
    int addControl;  // the button that adds a name, off with OK for display only
    int focus;       // the control that has the focus after the create; 0 none
    void (*show)(GkWin dialog, State* s);  // shows the names at the create
    // The dialog's own controls: true when it took the event; OK (write),
    // Cancel and Help are the frame's otherwise.
    bool (*control)(GkWin dialog, State* s, GkEvent* ev);
    // The buttons that change the names (0 for none): for display only the
    // frame takes their events and does nothing.
    int changeControls[3];

    bool changes(int ctlId) const {
        // The test for 0 keeps a control number 0 from matching the unused places: {8, 9} leaves
        // the third element 0.
        return ctlId != 0 && std::find(std::begin(changeControls), std::end(changeControls), ctlId) !=
                                 std::end(changeControls);
    }
};

// The frame of the dialogs Constants, Fields and Queues: the state made at
// the create with the names of the table, OK that writes them, Cancel and
// close that ask before changes are dropped, the destroy that frees them.
template <class State>
long namesDialog(GkWin dialog, GkEvent* ev, const NamesDialog<State>& d) {
    // At the create the window data still holds the InitDlg; it is exchanged for the state there.
    // Reading it as a state any earlier would misinterpret the memory.
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<State*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, d.help, true);
        s = new (std::nothrow) State;
        if (s == nullptr || (s->names = xvt_slist_create()) == nullptr) {
            FnShowError(4002, 0);
            delete s;
            // The data is cleared before the window goes, so the destroy event finds no state and
            // does not free it again.
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        s->dialog = dialog;
        s->init = init;
        s->displayOnly = init->displayOnly;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        FnFillNames(s->names);
        d.show(dialog, s);
        // The buttons that start or save a change are off for display only. The other change
        // buttons follow the selection and are set by the dialog's own functions.
        for (int id : {d.addControl, int(CTL_OK)}) gk_vobj_set_enabled(gk_win_get_ctl(dialog, id), s->displayOnly == 0);
        if (d.focus != 0) gk_set_focus(gk_win_get_ctl(dialog, d.focus));
        break;
    }
    case GK_E_CONTROL:
        // The order decides: first the display-only lock, then the dialog's own controls, and only
        // what they leave goes to OK, Cancel and Help below.
        if (s == nullptr || (s->displayOnly != 0 && d.changes(ev->ctlId)) || d.control(dialog, s, ev)) break;
        switch (ev->ctlId) {
        case CTL_OK:
            // When the write fails, the dialog stays open with its working list, so the operator
            // can press OK again or cancel.
            if (s->displayOnly == 0 && FnWrite(s->names, s->init) == 1) gk_vobj_destroy(dialog);
            break;
        case CTL_CANCEL:
            if (mayDrop(s)) gk_vobj_destroy(dialog);
            break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        default: break;
        }
        break;
    case GK_E_CLOSE:
        if (s == nullptr || mayDrop(s)) gk_vobj_destroy(dialog);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        if (s != nullptr) {
            FnFreeSlistBuffer(s->names);
            // The entries are freed before the list that leads to them, and the state last,
            // because it holds the list pointer.
            xvt_slist_destroy(s->names);
            delete s;
            gk_vobj_set_data(dialog, 0);
        }
        break;
    default: break;
    }
    return 0;
}

void deleteConstant(GkWin dialog, ConstantsState* s) {
    GkWin list = gk_win_get_ctl(dialog, 4);
    const int position = gk_list_get_first_sel(list);
    DeleteRequest r;
    r.list = list;
    r.kind = BT_NAME_CONSTANT;
    r.name = selectedText(list);
    if (r.name.empty()) return;
    // Selects the name before the deleted one: after deleting the third name (position 2) the
    // second is selected, after deleting the first the new first.
    if (deleteOnCopy(s, r, "deleteConstant")) FnFillConstantLB(dialog, s, "", position > 0 ? position - 1 : 0);
}

void openConstant(GkWin dialog, ConstantsState* s, int16_t isNew) {
    s->isNew = isNew;
    if (isNew == 0 && s->selected == nullptr) return;
    if (gk_dlg_create_res(GK_MODAL, 136, constantHandler, reinterpret_cast<long>(s)) == 0) {
        FnShowError(4014, 0);
        CustTrace(1, "openConstant", isNew == 1 ? "Error when calling dialog 'New Constant'"
                                                : "Error when calling dialog 'New/Edit Constant'");
    }
    // Runs after dialog 136 has closed, whichever way it ended, so the value and the buttons match
    // the entry as it is now.
    FnShowConstant(dialog, s);
    enableDelete(dialog, s);
}

}  // namespace

long FnDlgConstants(GkWin dialog, GkEvent* ev) {
    // The functions are lambdas without captures, as the struct holds plain function pointers;
    // everything they need comes in through the state. One static description therefore serves
    // every event.
    static const NamesDialog<ConstantsState> kConstants{
        2130, 6, 4, [](GkWin d, ConstantsState* s) { FnFillConstantLB(d, s); },
        [](GkWin d, ConstantsState* s, GkEvent* e) {
            if (s->filling) return true;
            switch (e->ctlId) {
            case 4:
                if (e->action == GK_CA_SELECT) {
                    FnShowConstant(d, s);
                    enableDelete(d, s);
                } else if (e->action == GK_CA_DBLCLICK && s->displayOnly == 0) {
                    // The list is not among the change controls, as selecting must work for
                    // display only too. A double click opens the editor, so it has to test
                    // displayOnly itself.
                    openConstant(d, s, 0);
                }
                return true;
            case 5:
                if (e->action == GK_CA_CHANGE) {
                    // The value is only shown here and edited in dialog 136: typing over it brings
                    // back the stored value.
                    FnShowConstant(d, s);
                    gk_beep();
                }
                return true;
            case 6: openConstant(d, s, 1); return true;
            case 7: openConstant(d, s, 0); return true;
            case 8: deleteConstant(d, s); return true;
            default: return false;
            }
        },
        {6, 7, 8}};
    return namesDialog(dialog, ev, kConstants);
}

// --- Fields (123) and New Field (138) ---

namespace {

struct MessagePart {
    const char* name;
    long end;  // the largest end position a field of the part may have
};
const MessagePart kParts[] = {
    {"MESSAGE BUFFER", 28000}, {"SWIFT TEXT", 28000},  {"MSGOK FIELD", 8},      {"MSGACK FIELD", 127},
    {"MSGROUTE FIELD", 19},    {"MSGCOMM FIELD", 1999}, {"MSGUSER FIELD", 8},    {"MSGTRUSR FIELD", 8},
    {"MRN FIELD", 16},         {"MSGTXT1 FIELD", 8},    {"MSGTXT2 FIELD", 49},   {"MSGTXT3 FIELD", 8},
    {"MSGTXT4 FIELD", 999},    {"MSGTXT5 FIELD", 999},  {"MSGNETID FIELD", 1},
};

// Shared by Fields and the field dialog 138. The field dialog works on fieldName and looks its
// entry up again when needed, so no entry pointer is kept.
struct FieldsState : NamesState {
    std::string fieldName;
    int16_t isNew = 0;
    // The field dialog.
    std::string keptStart, keptEnd;
    // The input as FnGetFieldInput gave it right after the create; Cancel compares with it.
    std::string atOpen;
};

std::string fieldText(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }
// A macro because sizeof must see the array itself. Handed to a function as a pointer, the array
// would lose its size.
#define FTEXT(f) fieldText((f), sizeof(f))

std::string partOf(const BTNameRec& r) { return FTEXT(r.u.field.part); }

// Reads from s->dialog, so FnCheckField gets the right part even though it runs for the field
// dialog on top.
std::string selectedPart(const FieldsState* s) { return selectedText(gk_win_get_ctl(s->dialog, 4)); }

// Shows the fields of the selected message part and sets the buttons. Editing needs a field,
// deleting also an unlocked one outside display only; when the part has no field the focus goes to
// the button for a new one.
void FnFillFieldLB(GkWin dialog, FieldsState* s, const std::string& select = "", int position = 0) {
    const std::string part = selectedPart(s);
    const std::vector<std::string> shown = currentNames(s->names, [&](const NamesListEntry* e) {
        return e->record.kind == BT_NAME_FIELD && partOf(e->record) == part;
    });
    GkWin list = gk_win_get_ctl(dialog, 5);
    showNames(list, shown, select, position);
    const bool any = !shown.empty();
    const NamesListEntry* e = any ? latest(s->names, selectedText(list)) : nullptr;
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 7), any);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 9), any && s->displayOnly == 0 && e != nullptr && e->record.lock != 1);
    if (!any) gk_set_focus(gk_win_get_ctl(dialog, 8));
}

void FnFillMessageParts(GkWin dialog, FieldsState* s) {
    std::set<std::string> parts;
    // The set sorts the parts by name, so the list box does not follow the order of kParts.
    for (const MessagePart& p : kParts) parts.insert(p.name);
    GkWin list = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(list);
    for (const std::string& p : parts) xvt_list_add(list, -1, p.c_str());
    gk_list_set_sel(list, 0, true);
    FnFillFieldLB(dialog, s);
}

// The field dialog's input as text, for the change check at its end.
std::string FnGetFieldInput(GkWin d) {
    // The separators keep neighbouring inputs apart: an offset of 1 with length 23 gives 1|23, and
    // 12 with 3 gives 12|3, which would look alike if simply joined.
    return ctlText(d, 4) + "|" + (gk_ctl_is_checked(gk_win_get_ctl(d, 5)) ? "1" : "0") + "|" + ctlText(d, 6) + "|" +
           ctlText(d, 7) + "|" + ctlText(d, 8) + "|" + ctlText(d, 9) + "|" +
           (gk_ctl_is_checked(gk_win_get_ctl(d, 10)) ? "T" : "N");
}

// Keeps the check box and what depends on it together: both tags and the controls 12 and 13 are
// usable only while scanning is on.
void setScan(GkWin d, bool on) {
    gk_ctl_set_checked(gk_win_get_ctl(d, 5), on);
    for (int id : {6, 7, 12, 13}) gk_vobj_set_enabled(gk_win_get_ctl(d, id), on);
}

// Fills the dialog from the field's entry, or with scanning on and type text for a new field. For
// display only it runs again after each attempted input and so puts the stored values back.
void FnShowField(GkWin d, FieldsState* s) {
    s->filling = true;
    char name[] = "uuuuuuuu", tag[] = "LLLLLL", number[] = "99999";
    std::string n, start, end, offset, length;
    bool scan = true, text = true;
    if (s->isNew == 0)
        if (const NamesListEntry* e = latest(s->names, s->fieldName)) {
            const auto& f = e->record.u.field;
            n = s->fieldName;
            start = FTEXT(f.startTag);
            end = FTEXT(f.endTag);
            offset = FTEXT(f.offset);
            length = FTEXT(f.length);
            // The stored flag is reversed: 0 means that scanning is on. FnCheckField writes it the
            // same way round.
            scan = f.scanFlag == 0;
            text = f.dataType == 'T';
        }
    auto init = [&](int id, char* mask, const std::string& value) {
        std::vector<char> v(value.begin(), value.end());
        v.push_back('\0');
        InitEntryField(gk_win_get_ctl(d, id), mask, v.data());
    };
    init(4, name, n);
    init(6, tag, scan ? start : "");
    init(7, tag, scan ? end : "");
    init(8, number, offset);
    init(9, number, length);
    // The tags are remembered even when scanning is off and the controls show nothing, so that
    // switching it on brings them back.
    s->keptStart = start;
    s->keptEnd = end;
    setScan(d, scan);
    GkWin radios[] = {gk_win_get_ctl(d, 10), gk_win_get_ctl(d, 11)};
    gk_ctl_check_radio(radios[text ? 0 : 1], radios, 2);
    gk_vobj_set_enabled(gk_win_get_ctl(d, 4), s->isNew == 1);
    s->filling = false;
}

// Reads and checks the input into record: 1 accepted, 0 refused.
int FnCheckField(GkWin d, FieldsState* s, BTNameRec* record) {
    const std::string part = selectedPart(s);
    const std::string name = ctlText(d, 4), start = ctlText(d, 6), end = ctlText(d, 7);
    const std::string offsetText = ctlText(d, 8), lengthText = ctlText(d, 9);
    const bool scan = gk_ctl_is_checked(gk_win_get_ctl(d, 5));
    const long offset = std::atol(offsetText.c_str()), length = std::atol(lengthText.c_str());
    // The start tag counts towards the end position only when the field is searched by its tags.
    const long tagLength = scan ? static_cast<long>(start.size()) : 0;
    if (s->isNew == 1) {
        if (name.empty()) {
            FnShowError(6714, 1, "Field");
            gk_set_focus(gk_win_get_ctl(d, 4));
            return 0;
        }
        const int16_t state = FnGetNameState(name.c_str(), s->names);
        if (state != 4 && state != 2) {
            FnShowError(6690, 0);
            gk_set_focus(gk_win_get_ctl(d, 4));
            return 0;
        }
    }
    long largest = 0;
    for (const MessagePart& p : kParts)
        if (part == p.name) largest = p.end;
    // The field has to end within its part. In MSGACK FIELD (127) offset 100, length 20 and a
    // start tag of 6 characters give 126 and pass; with length 22 the sum is 128, refused with
    // 6604 and the 127 as its text.
    if (offset + length + tagLength > largest) {
        FnShowError(6604, 1, static_cast<int>(largest));
        gk_set_focus(gk_win_get_ctl(d, tagLength > 0 ? 6 : 8));
        return 0;
    }
    if (part == "SWIFT TEXT") FnShowNote(6623, 0);
    if (scan && start.empty()) {
        FnShowError(6618, 0);
        gk_set_focus(gk_win_get_ctl(d, 6));
        return 0;
    }
    // A field without a length needs an end tag, and the operator gets a note about it. With
    // scanning off the end tag is blank, so a length must be given then. An empty length text
    // counts as 0.
    if (length == 0) {
        if (end.empty()) {
            FnShowError(6620, 0);
            gk_set_focus(gk_win_get_ctl(d, 9));
            return 0;
        }
        FnShowNote(6622, 0);
    }
    // An edit starts from the stored record, so lock, state, kind and purpose stay as they were.
    // Only the union is cleared and filled from the input.
    BTNameRec r{};
    if (s->isNew == 0)
        if (const NamesListEntry* e = latest(s->names, s->fieldName)) r = e->record;
    // For an edit the name comes from the state, not from the control.
    const std::string key = s->isNew == 1 ? name : s->fieldName;
    std::memset(&r.u, 0, sizeof r.u);
    std::snprintf(r.name, sizeof r.name, "%s", key.c_str());
    if (s->isNew == 1) {
        std::snprintf(r.purposeName, sizeof r.purposeName, "%s", kBase);
        r.kind = BT_NAME_FIELD;
        r.lock = 0;
        r.state = 0;
    }
    auto& f = r.u.field;
    std::snprintf(f.unused50, sizeof f.unused50, "%s", key.c_str());
    std::snprintf(f.startTag, sizeof f.startTag, "%s", scan ? start.c_str() : "");
    std::snprintf(f.endTag, sizeof f.endTag, "%s", scan ? end.c_str() : "");
    std::snprintf(f.offset, sizeof f.offset, "%s", offsetText.c_str());
    std::snprintf(f.length, sizeof f.length, "%s", lengthText.c_str());
    std::snprintf(f.part, sizeof f.part, "%s", part.c_str());
    f.dataType = gk_ctl_is_checked(gk_win_get_ctl(d, 10)) ? 'T' : 'N';
    f.scanFlag = scan ? 0 : 1;
    *record = r;
    // The caller's record is set only on acceptance. FnAddField leaves its own uninitialized until
    // then and must not read it after a 0.
    return 1;
}

std::string fieldAudit(const BTNameRec& r) {
    const auto& f = r.u.field;
    // The data type is T or N here, as FnCheckField sets it, so it can go into the text untested.
    return nameOf(r) + " type=" + FTEXT(f.part) + " pattern1=" + FTEXT(f.startTag) + " pattern2=" + FTEXT(f.endTag) +
           " length=" + FTEXT(f.length) + " offset=" + FTEXT(f.offset) + " datatype=" + std::string(1, f.dataType);
}

void FnAddField(GkWin d, FieldsState* s) {
    BTNameRec r;
    // A refusal leaves the dialog open; FnCheckField has shown the message and placed the focus.
    if (FnCheckField(d, s, &r) != 1) return;
    if (s->isNew == 1) {
        auto* e = static_cast<NamesListEntry*>(std::calloc(1, sizeof(NamesListEntry)));
        if (e == nullptr) {
            FnShowError(4002, 0);
            return;
        }
        e->record = r;
        e->change = 1;
        std::snprintf(e->audit, sizeof e->audit, "CREATED Field %s", fieldAudit(r).c_str());
        if (!insertEntry(s->names, e)) {
            std::free(e);
            FnShowError(4002, 0);
            return;
        }
        FnFillFieldLB(s->dialog, s, nameOf(r));
    } else if (NamesListEntry* e = latest(s->names, s->fieldName)) {
        // The edited entry is overwritten in place. The list box needs no refill, as neither the
        // name nor the part can change here.
        e->record = r;
        e->change = 3;
        std::snprintf(e->audit, sizeof e->audit, "CHANGED Field %s", fieldAudit(r).c_str());
    }
    // An accepted edit counts as a change even when the input stayed the same, unlike a constant,
    // whose value is compared first.
    s->dirty = DIRTY_CHANGED;
    FnCloseDialog(2, d);
}

long fieldHandler(GkWin d, GkEvent* ev) {
    auto* s = reinterpret_cast<FieldsState*>(gk_vobj_get_data(d));
    auto refuse = [&] {
        FnShowField(d, s);
        gk_beep();
    };
    auto cancel = [&] {
        if (FnGetFieldInput(d) != s->atOpen && s->displayOnly == 0 && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1)
            return;
        FnCloseDialog(2, d);
    };
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(d, 2121, true);
        if (s->isNew == 0) gk_vobj_set_title(d, ("Edit field " + s->fieldName).c_str());
        FnShowField(d, s);
        // Read back from the controls and not from the record, so that the later comparison has
        // both sides in the same form.
        s->atOpen = FnGetFieldInput(d);
        gk_vobj_set_enabled(gk_win_get_ctl(d, CTL_OK), s->displayOnly == 0);
        gk_set_focus(gk_win_get_ctl(d, s->isNew == 1 ? 4 : 8));
        break;
    case GK_E_CONTROL:
        if (s->filling) break;
        if (ev->ctlId == CTL_OK) {
            if (s->displayOnly == 0) FnAddField(d, s);
        } else if (ev->ctlId == CTL_CANCEL) {
            cancel();
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if (s->displayOnly != 0 && (ev->action == GK_CA_CHANGE || ev->action == GK_CA_CLICK)) {
            // For display only the field can be looked at but not changed: input and clicks put
            // the stored values back.
            refuse();
        } else if (ev->ctlId == 5 && ev->action == GK_CA_CLICK) {
            // The state read here is the one before the click, so its opposite is wanted; setScan
            // then sets the box itself.
            const bool on = !gk_ctl_is_checked(ev->ctl);
            s->filling = true;
            if (!on) {
                // The tags are put aside before the controls are emptied. Blank tags are what the
                // check for a missing length relies on, and the kept ones return with the next
                // click.
                s->keptStart = ctlText(d, 6);
                s->keptEnd = ctlText(d, 7);
                gk_vobj_set_title(gk_win_get_ctl(d, 6), "");
                gk_vobj_set_title(gk_win_get_ctl(d, 7), "");
            } else {
                gk_vobj_set_title(gk_win_get_ctl(d, 6), s->keptStart.c_str());
                gk_vobj_set_title(gk_win_get_ctl(d, 7), s->keptEnd.c_str());
            }
            s->filling = false;
            setScan(d, on);
        } else if ((ev->ctlId == 10 || ev->ctlId == 11) && ev->action == GK_CA_CLICK) {
            GkWin radios[] = {gk_win_get_ctl(d, 10), gk_win_get_ctl(d, 11)};
            gk_ctl_check_radio(ev->ctl, radios, 2);
        } else if (ev->action == GK_CA_CHANGE) {
            if (ev->ctlId == 4 && s->isNew == 0 && ctlText(d, 4) != s->fieldName) {
                s->filling = true;
                gk_vobj_set_title(ev->ctl, s->fieldName.c_str());
                s->filling = false;
                gk_beep();
            } else {
                long position = 0;
                EntryFieldCheckProc(ev->ctl, &position);
            }
        }
        break;
    case GK_E_CLOSE: cancel(); break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

void openField(GkWin dialog, FieldsState* s, int16_t isNew) {
    s->isNew = isNew;
    // An edit needs a selected field and does nothing without one. The state's field name is what
    // the dialog then works on.
    if (isNew == 0) {
        s->fieldName = selectedText(gk_win_get_ctl(dialog, 5));
        if (s->fieldName.empty()) return;
    }
    if (gk_dlg_create_res(GK_MODAL, 138, fieldHandler, reinterpret_cast<long>(s)) == 0) {
        FnShowError(4014, 0);
        CustTrace(1, "openField", isNew == 1 ? "Error when calling dialog 'New Field'"
                                             : "Error when calling dialog 'New/Edit Field'");
    }
}

void deleteField(GkWin dialog, FieldsState* s) {
    GkWin list = gk_win_get_ctl(dialog, 5);
    const int position = gk_list_get_first_sel(list);
    DeleteRequest r;
    r.list = list;
    r.kind = BT_NAME_FIELD;
    r.name = selectedText(list);
    if (r.name.empty()) return;
    // Only a field needs its part in the request: FnDeleteName writes it into the deletion, so
    // that the entry is found under this part.
    r.part = selectedPart(s);
    if (deleteOnCopy(s, r, "deleteField")) FnFillFieldLB(dialog, s, "", position > 0 ? position - 1 : 0);
}

}  // namespace

long FnDlgFields(GkWin dialog, GkEvent* ev) {
    static const NamesDialog<FieldsState> kFields{
        2120, 8, 0, FnFillMessageParts, [](GkWin d, FieldsState* s, GkEvent* e) {
            switch (e->ctlId) {
            case 4:
                if (e->action == GK_CA_SELECT) FnFillFieldLB(d, s);
                return true;
            case 5:
                if (e->action == GK_CA_DBLCLICK) openField(d, s, 0);
                else if (e->action == GK_CA_SELECT) FnFillFieldLB(d, s, selectedText(gk_win_get_ctl(d, 5)));
                return true;
            // Allowed for display only as well, and so not among the change controls below: the
            // field dialog itself refuses the input then.
            case 7: openField(d, s, 0); return true;
            case 8: openField(d, s, 1); return true;
            case 9: deleteField(d, s); return true;
            default: return false;
            }
        },
        {8, 9}};
    return namesDialog(dialog, ev, kFields);
}

// --- Queues (120) and New Queue Name (135) ---

namespace {

struct PurposeGroupItem {
    uint16_t group;  // record number in the product's purpose table, from 1
    uint16_t word;
    std::string purpose;
};

// Shared by Queues, New Queue Name and Conditions. The group in selected decides which queues are
// listed and where a new queue goes.
struct QueuesState : NamesState {
    PurposeGroupItem selected;
    // 1 for Conditions, 0 for Queues. It decides which groups are listed and which button is
    // switched on or off.
    int16_t mode = 0;
    std::vector<std::pair<std::string, PurposeGroupItem>> groups;
    // The Conditions dialog: the table at opening and the pending audit texts.
    std::vector<RTR_ROUTE_STRU> saved;
    AuditLog* auditHead = nullptr;
    AuditLog* auditEnd = nullptr;
};

bool isQueueOf(const NamesListEntry* e, const PurposeGroupItem& g) {
    // The record counts groups from 0, the item from 1. An item without a group has 0 and matches
    // no queue, since the left side is at least 1.
    return e->record.kind == BT_NAME_QUEUE && g.purpose == std::string(e->record.purposeName) &&
           e->record.u.queue.groupIndex + 1 == g.group;
}

void FnFillPurposeGroup(GkWin dialog, QueuesState* s) {
    s->groups.clear();
    // Collects the purpose groups of the active products among the records 1 to 6. When a read
    // fails, the groups found so far are dropped too, so the dialog shows none rather than a part
    // of them.
    for (uint16_t p = 1; p <= 6; ++p) {
        BTProductRec product{};
        RCODES rc{};
        if (BTAccess(TID_PRODUCTS, &product, BT_KEY_RECNO, &p, &rc) != 0) {
            FnShowError(6668, 0);
            traceRc("FnFillPurposeGroup", "BTAccess", rc);
            s->groups.clear();
            break;
        }
        if (product.active != 1) continue;
        for (uint16_t g = 1; g <= product.count; ++g) {
            BTPurposeRec group{};
            if (BTAccessPurpose(product.purposeName, &group, BT_KEY_RECNO, &g, &rc) != 0) {
                FnShowError(6670, 0);
                traceRc("FnFillPurposeGroup", "BTAccessPurpose", rc);
                s->groups.clear();
                // The break leaves only the inner loop; the 7 ends the outer one as well.
                p = 7;
                break;
            }
            // Groups with assignCode 0 are listed in both dialogs. Those with 1 appear in
            // Conditions, and in Queues only when userFlag is 1; other codes are never listed.
            const bool listed = group.assignCode == 0 ||
                                (group.assignCode == 1 && (s->mode == 1 || group.userFlag == 1));
            if (listed) s->groups.push_back({group.groupName, {g, product.groupWord, product.purposeName}});
        }
    }
    std::set<std::string> shown;
    for (const auto& [name, item] : s->groups) shown.insert(name);
    GkWin list = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(list);
    for (const std::string& n : shown) xvt_list_add(list, -1, n.c_str());
    if (!shown.empty()) gk_list_set_sel(list, 0, true);
}

// FnFillQueueLB calls this for both dialogs, whose buttons have different numbers: 6 opens the
// definitions in Conditions, 10 deletes in Queues.
void FnEnableDelete(GkWin dialog, QueuesState* s) {
    if (s->mode == 1) {
        // The Conditions dialog edits the routing of the selected queue.
        GkWin queues = gk_win_get_ctl(dialog, 5);
        gk_vobj_set_enabled(gk_win_get_ctl(dialog, 6), gk_list_count(queues) > 0);
        if (gk_list_count(queues) > 0) gk_set_focus(gk_win_get_ctl(dialog, 4));
        return;
    }
    const std::string name = selectedText(gk_win_get_ctl(dialog, 5));
    const NamesListEntry* e = name.empty() ? nullptr : latest(s->names, name);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 10), s->displayOnly == 0 && e != nullptr && e->record.lock != 1);
}

void FnFillQueueLB(GkWin dialog, QueuesState* s, const std::string& select = "", int position = 0) {
    const std::string groupName = selectedText(gk_win_get_ctl(dialog, 4));
    // Reset first, so that without a selected group no queue is shown and none from the previous
    // group remains.
    s->selected = PurposeGroupItem{};
    for (const auto& [name, item] : s->groups)
        if (name == groupName) s->selected = item;
    showNames(gk_win_get_ctl(dialog, 5),
              currentNames(s->names, [&](const NamesListEntry* e) { return isQueueOf(e, s->selected); }), select,
              position);
    FnEnableDelete(dialog, s);
}

// Answers 1 when the group can take no further queue, and also when its record cannot be read. A
// maximum of 0 means no limit.
int FnCheckMaxQueues(const PurposeGroupItem& g, const GkSList* names) {
    BTPurposeRec group{};
    RCODES rc{};
    if (BTAccessPurpose(g.purpose.c_str(), &group, BT_KEY_RECNO, &g.group, &rc) != 0) return 1;
    if (group.maxQueues == 0) return 0;
    int count = 0;
    for (int i = 0; i < xvt_slist_count(names); ++i) {
        const NamesListEntry* e = entryAt(names, i);
        if (!isQueueOf(e, g)) continue;
        // Counts the working list, not the table, so unsaved changes are included. With a maximum
        // of 3 and three loaded queues, one deletion gives 3 - 1 = 2 and a new queue is possible;
        // after it the count is 3 again and the next is refused. Change 3 is not set for queues
        // here.
        if (e->change == 1 || e->change == 5) ++count;
        if (e->change == 2) --count;
    }
    return count >= group.maxQueues ? 1 : 0;
}

// Looks for the queue in the 16 slots of the base product. The answer is 0 when the check could be
// made, with the result in used, and 8 when a table could not be read. The text is filled only
// when the queue was found and the name fits.
int FnCheckQUsedInSWIFT(const char* queue, int32_t* used, char* text, int32_t size) {
    *used = 0;
    BTProductRec base{};
    RCODES rc{};
    if (BTAccess(TID_PRODUCTS, &base, BT_KEY_PURPOSE, kBase, &rc) != 0) {
        FnShowError(6668, 0);
        traceRc("FnCheckQUsedInSWIFT", "BTAccess", rc);
        *used = 1;
        return 8;
    }
    for (int t = 0; t < 16; ++t)
        for (const auto& q : base.area.tidq[t].queue) {
            // Bounded at 8, since a queue name of full length has no closing null.
            if (std::string(q, strnlen(q, 8)) != queue) continue;
            *used = 1;
            BTProductRec swift{};
            if (BTAccess(TID_PRODUCTS, &swift, BT_KEY_PURPOSE, "SWIFT MSG PROCESSING", &rc) != 0) {
                FnShowError(6668, 0);
                traceRc("FnCheckQUsedInSWIFT", "BTAccess", rc);
                return 8;
            }
            // The slot that holds the queue has the same index as the terminal it belongs to in
            // the second record. Its 12 characters and the null need a size of 13, which
            // deleteQueue passes.
            const std::string tid(swift.area.swift.tid[t], strnlen(swift.area.swift.tid[t], 12));
            if (static_cast<int32_t>(tid.size()) < size) std::snprintf(text, static_cast<size_t>(size), "%s", tid.c_str());
            return 0;
        }
    return 0;
}

// Checks the name and adds the queue to the working list under the selected group; the routing
// definition and the table follow in FnWrite. It closes its dialog itself, so the handler does not
// use the answer.
int FnAddQueue(GkWin d, QueuesState* s) {
    const std::string name = ctlText(d, 4).substr(0, 8);
    if (name.empty()) {
        FnShowError(6714, 1, "Queue");
        gk_set_focus(gk_win_get_ctl(d, 4));
        return 0;
    }
    const int16_t state = FnGetNameState(name.c_str(), s->names);
    if (state != 4 && state != 2) {
        FnShowError(6690, 0);
        gk_set_focus(gk_win_get_ctl(d, 4));
        return 0;
    }
    auto* e = static_cast<NamesListEntry*>(std::calloc(1, sizeof(NamesListEntry)));
    if (e == nullptr) {
        FnShowError(4002, 0);
        return 0;
    }
    std::snprintf(e->record.name, sizeof e->record.name, "%s", name.c_str());
    std::snprintf(e->record.purposeName, sizeof e->record.purposeName, "%s", s->selected.purpose.c_str());
    e->record.kind = BT_NAME_QUEUE;
    // The item counts from 1 and the record from 0. The audit text below keeps the count from 1,
    // as the text of a deletion does.
    e->record.u.queue.groupIndex = static_cast<uint16_t>(s->selected.group - 1);
    e->change = 1;
    std::snprintf(e->audit, sizeof e->audit, "CREATED Queue %s parent_component %s purpose_group %u", name.c_str(),
                  s->selected.purpose.c_str(), s->selected.group);
    if (!insertEntry(s->names, e)) {
        std::free(e);
        FnShowError(4002, 0);
        return 0;
    }
    FnFillQueueLB(s->dialog, s, name);
    s->dirty = DIRTY_CHANGED;
    FnCloseDialog(3, d);
    return 1;
}

long newQueueHandler(GkWin d, GkEvent* ev) {
    auto* s = reinterpret_cast<QueuesState*>(gk_vobj_get_data(d));
    auto cancel = [&] {
        // An empty name means nothing to lose, so Cancel and close ask only after something was
        // typed.
        if (!ctlText(d, 4).empty() && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) return;
        FnCloseDialog(3, d);
    };
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2111, true);
        char mask[] = "uuuuuuuu";
        char empty[] = "";
        s->filling = true;
        InitEntryField(gk_win_get_ctl(d, 4), mask, empty);
        s->filling = false;
        gk_set_focus(gk_win_get_ctl(d, 4));
        break;
    }
    case GK_E_CONTROL:
        if (s->filling) break;
        if (ev->ctlId == CTL_OK) {
            FnAddQueue(d, s);
        } else if (ev->ctlId == CTL_CANCEL) {
            cancel();
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if (ev->ctlId == 4 && ev->action == GK_CA_CHANGE) {
            long position = 0;
            if (EntryFieldCheckProc(ev->ctl, &position) != 0) gk_set_focus(ev->ctl);
        }
        break;
    case GK_E_CLOSE: cancel(); break;
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

void deleteQueue(GkWin dialog, QueuesState* s) {
    GkWin list = gk_win_get_ctl(dialog, 5);
    const int position = gk_list_get_first_sel(list);
    const std::string name = selectedText(list);
    if (name.empty()) return;
    int32_t used = 0;
    char text[200] = "";
    // A failed check stops the deletion as well as a found use. The text is tested because after a
    // failed read the queue may be marked as used without a name; the read error has been shown
    // already.
    if (FnCheckQUsedInSWIFT(name.c_str(), &used, text, 13) != 0 || used == 1) {
        if (used == 1 && text[0] != '\0') FnShowError(6799, 1, text);
        return;
    }
    // Emptied so that the second check starts without the text of the first.
    text[0] = '\0';
    if (FnCheckQUsedInZLink(name.c_str(), &used, text, sizeof text) != 0 || used == 1) {
        if (used == 1) FnShowError(6666, 1, text);
        return;
    }
    DeleteRequest r;
    r.list = list;
    r.kind = BT_NAME_QUEUE;
    r.name = name;
    // Keeps the position, so the name that moves up is selected; showNames corrects it after the
    // last one. Of three queues, deleting position 2 leaves two and selects position 1.
    if (deleteOnCopy(s, r, "deleteQueue")) FnFillQueueLB(dialog, s, "", position);
}

}  // namespace

long FnDlgQueues(GkWin dialog, GkEvent* ev) {
    static const NamesDialog<QueuesState> kQueues{
        2110, 9, 0,
        [](GkWin d, QueuesState* s) {
            // The groups come first: filling the queues reads the group selected in the list box
            // and looks it up in s->groups.
            FnFillPurposeGroup(d, s);
            FnFillQueueLB(d, s);
        },
        [](GkWin d, QueuesState* s, GkEvent* e) {
            switch (e->ctlId) {
            case 4:
                if (e->action == GK_CA_SELECT) FnFillQueueLB(d, s);
                return true;
            case 5:
                if (e->action == GK_CA_SELECT) FnEnableDelete(d, s);
                return true;
            case 9:
                // Tested before the name is asked for, so the operator does not type a name that
                // the group cannot take.
                if (FnCheckMaxQueues(s->selected, s->names) == 1) {
                    FnShowError(6703, 0);
                } else if (gk_dlg_create_res(GK_MODAL, 135, newQueueHandler, reinterpret_cast<long>(s)) == 0) {
                    FnShowError(4014, 0);
                    CustTrace(1, "FnDlgQueues", "Error when calling dialog 'New Queue Name'");
                }
                return true;
            case 10: deleteQueue(d, s); return true;
            default: return false;
            }
        },
        {9, 10}};
    return namesDialog(dialog, ev, kQueues);
}

namespace {

void openDefinitions(GkWin dialog, QueuesState* s) {
    const std::string queue = selectedText(gk_win_get_ctl(dialog, 5));
    if (queue.empty()) return;
    // The definitions dialog gets the addresses of the audit list and the dirty flag, so its
    // changes arrive in this state directly. The link lives on the stack and is valid only while
    // the modal dialog runs.
    ConditionsLink link{&s->auditHead, &s->auditEnd, &s->dirty, s->displayOnly, {}};
    // One character less than the array: the link was made with zeros, so the last one stays as
    // the closing null.
    strncpy(link.queue, queue.c_str(), sizeof link.queue - 1);
    const int16_t before = s->dirty;
    // Set to clean so that the definitions dialog starts from its own changes only. Afterwards an
    // earlier change is restored: changed before and clean now gives changed, and a change made
    // just now stays in any case.
    s->dirty = DIRTY_CLEAN;
    if (gk_dlg_create_res(GK_MODAL, 141, FnDlgRoutingDefinitions, reinterpret_cast<long>(&link)) == 0)
        FnShowError(4014, 0);
    if (before == DIRTY_CHANGED) s->dirty = DIRTY_CHANGED;
}

void cancelConditions(GkWin dialog, QueuesState* s) {
    if (!mayDrop(s)) return;
    // Puts back the routing table as it was at the opening; the count includes one record behind
    // the last. If the table grew from 3 routes to 5, six records are cleared and four copied
    // back, so nothing of the added ones remains. The count must be taken before the old table is
    // written over it.
    memset(CustRouteTable, 0, sizeof(RTR_ROUTE_STRU) * static_cast<size_t>(RTR_Count() + 1));
    std::copy(s->saved.begin(), s->saved.end(), CustRouteTable);
    gk_vobj_destroy(dialog);
}

}  // namespace

// Has its own event handling instead of namesDialog because it saves something else: the names are
// loaded only to list the queues, and FnWrite is never called. The routing table is changed in
// place by the definitions dialog, OK keeps it and Cancel restores it.
long FnDlgConditions(GkWin dialog, GkEvent* ev) {
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<QueuesState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, 2141, true);
        gk_vobj_set_enabled(gk_win_get_ctl(dialog, CTL_OK), init->displayOnly == 0);
        s = new (std::nothrow) QueuesState;
        if (s == nullptr || (s->names = xvt_slist_create()) == nullptr) {
            FnShowError(4002, 0);
            CustTrace(1, "FnDlgConditions", "WIN: Conditions || EVNT: Create (pInitDlgQueue): Cannot allocate memory");
            delete s;
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            FnExit(init->mainWindow);
            break;
        }
        s->dialog = dialog;
        s->init = init;
        // Must be set before the groups are filled, as FnFillPurposeGroup and FnEnableDelete read
        // it.
        s->mode = 1;
        s->displayOnly = init->displayOnly;
        // A copy of the routing table with the record behind its last, taken before a change is
        // possible. cancelConditions needs it for the way back.
        s->saved.assign(CustRouteTable, CustRouteTable + RTR_Count() + 1);
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        FnFillNames(s->names);
        FnFillPurposeGroup(dialog, s);
        FnFillQueueLB(dialog, s);
        break;
    }
    case GK_E_CONTROL:
        if (s == nullptr) break;
        switch (ev->ctlId) {
        case CTL_OK:
            if (s->displayOnly != 0) break;
            // The audit texts are written only here, so a cancelled change leaves no trace in the
            // log. The list must be written before the destroy, which frees it.
            RTR_WriteAuditLog(s->auditHead);
            gk_vobj_destroy(dialog);
            CustState = CUST_CHANGED;
            break;
        case CTL_CANCEL: cancelConditions(dialog, s); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
            if (ev->action == GK_CA_SELECT) FnFillQueueLB(dialog, s);
            break;
        case 5:
            if (ev->action == GK_CA_DBLCLICK) openDefinitions(dialog, s);
            break;
        case 6: openDefinitions(dialog, s); break;
        default: break;
        }
        break;
    case GK_E_CLOSE:
        if (s != nullptr) cancelConditions(dialog, s);
        else gk_vobj_destroy(dialog);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        if (s != nullptr) {
            // Frees the pending texts after OK and after Cancel alike; writing them does not give
            // them up.
            RTR_FreeAuditLog(s->auditHead);
            FnFreeSlistBuffer(s->names);
            xvt_slist_destroy(s->names);
            delete s;
            gk_vobj_set_data(dialog, 0);
        }
        break;
    default: break;
    }
    return 0;
}
