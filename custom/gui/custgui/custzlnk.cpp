// The host link customization of the customizer: window 161 "ZIBOL Link"
// (the local node name and the ASPs), its dialogs 162 "Partner Nodes", 160
// (a partner node) and 159 (an ASP). Every change goes into working lists
// (journals of whole definition records: 5 loaded, 1 created, 3 changed, 2
// deleted); the window's OK writes them through the host link's definition
// functions into the customizer's open unit of work, which Save commits.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "hlnkcomn/hldefs.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "rdx/sqlcode.h"

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kLink[] = "ZIBOL LINK";
// The list line that stands for "no queue". choice() turns it back into an empty string, so it
// does not get into a record.
constexpr char kNone[] = "--None--";
constexpr char kCategory[] = "OZWCUST";
// Journal entries copy this many bytes whichever of the two record types they hold, so both types
// must have exactly this size.
constexpr size_t kRecord = 512;
// A journal is only appended to while the user edits. The newest entry of a name decides whether
// it exists and what it contains.
enum : int16_t { ST_LOADED = 5, ST_CREATED = 1, ST_CHANGED = 3, ST_DELETED = 2 };
enum : int16_t { WIN_UNCHANGED = 14, WIN_CHANGED = 11 };
// Tells the node and ASP dialogs whether they create a definition or edit one. It decides the name
// checks and the status of the entry they append.
enum : int16_t { MODE_NEW = 15, MODE_EDIT = 12 };
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };
static_assert(sizeof(ACT_ASP_ENTRY) == kRecord && sizeof(ACT_ISC_ENTRY) == kRecord);

// One journal entry. It is allocated with calloc, its address travels as the long value of a list
// element, and freeList releases it.
struct ZlElement {
    unsigned char record[kRecord];
    int16_t status;
};

// The state of one open host link window, passed to its dialogs as their data. The window's
// GK_E_DESTROY frees it with its lists, so no dialog may outlive the window.
struct ZlinkWork {
    GkWin win = 0;
    InitDlg* init = nullptr;
    GkSList* asp = nullptr;
    GkSList* pnode = nullptr;
    // The local definition as loaded. writeLocal takes from it the fields that the window does not
    // show.
    s_localdef local{};
    int16_t displayOnly = 0;
    int16_t change = WIN_UNCHANGED;
    // The text of control 5 right after the fill. A different text at closing means that the user
    // edited the name.
    std::string shownLocal;
    // The ASP under edit, 8 characters and a terminator. The name cannot change in edit mode; the
    // handler puts this text back.
    char aspName[9] = "";
    int16_t mode = MODE_NEW;
    // The Partner Nodes dialog.
    GkWin nodes = 0;
    // Set to 1 by a created, changed or deleted node; decides whether Cancel asks and whether OK
    // marks the window changed.
    int16_t nodesChanged = 0;
    // The window's change flag from before the dialog opened. Cancel puts it back, so undone node
    // edits do not count as changes.
    int16_t changeBefore = WIN_UNCHANGED;
    // A deep copy of the node journal taken when Partner Nodes opens. It is owned here and freed
    // when that dialog is destroyed.
    GkSList* undo = nullptr;
    // What a node or ASP dialog showed when it opened.
    unsigned char atOpen[kRecord] = {};
    // True while the code itself sets controls. The handlers then ignore control events, so a fill
    // is not taken for input from the user.
    bool filling = false;
};

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and its values start at 3.
void trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(const char* function, const char* format, ...) {
    // Longer texts are cut to 511 characters by vsnprintf.
    char text[512];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof text, format, a);
    va_end(a);
    QRXProgTrace(kComponent, 1, "qrxczfm", function, "", 0, 0, __FILE__, __LINE__, text);
}

// Record fields may fill their array with no terminator, so the length is bounded by the size of
// the array.
std::string cut(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// Takes the size from the argument itself, so it works on arrays; a pointer would give the size of
// the pointer instead.
#define FIELD(f) cut((f), sizeof(f))

// Clears the field to its end and then stores at most size - 1 bytes, so the field stays
// terminated. A 9-byte field keeps 8 characters. The zero fill matters as well, because the
// dialogs compare whole records with memcmp.
void copyField(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}
#define SET(f, v) copyField((f), sizeof(f), (v))

std::string text(GkWin dialog, int id) {
    char buf[101] = "";
    gk_vobj_get_title(gk_win_get_ctl(dialog, id), buf, sizeof buf);
    return buf;
}

// An empty result means that no line is selected; the callers read it that way.
std::string listText(GkWin dialog, int id) {
    char buf[101] = "";
    gk_list_get_sel_text(gk_win_get_ctl(dialog, id), buf, sizeof buf);
    return buf;
}

void setText(GkWin dialog, int id, const std::string& value) { gk_vobj_set_title(gk_win_get_ctl(dialog, id), value.c_str()); }

// A log entry that cannot be written is traced and otherwise ignored, so it does not stop the
// write of the definitions. Without a CustUser the entry carries an empty user id.
void custLog(const std::string& entry) {
    const char* user = CustUser != nullptr ? CustUser->UserId : "";
    if (int rc = LogCustWrite(user, kCategory, entry.c_str()); rc != 0)
        trace("custLog", "Cannot write to Customization Log ret_code: %d", rc);
}

// Adds a new state for a name and leaves the older entries in place. The record is copied, so the
// caller may reuse or wipe its own. False means out of memory, with message 4002 already shown.
bool append(GkSList* list, const std::string& name, const void* record, int16_t status) {
    auto* e = static_cast<ZlElement*>(std::calloc(1, sizeof(ZlElement)));
    if (e == nullptr) {
        FnShowError(4002, 0);
        trace("append", "Cannot allocate memory");
        return false;
    }
    std::memcpy(e->record, record, kRecord);
    e->status = status;
    // A null position puts the entry at the end. last() and current() depend on this order, oldest
    // first.
    xvt_slist_add_at_elt(list, nullptr, name.c_str(), reinterpret_cast<long>(e));
    return true;
}

// Returns the entry itself, still owned by the list; name receives the text of the list element
// when asked for.
ZlElement* elementAt(const GkSList* list, int i, std::string* name = nullptr) {
    long data = 0;
    const char* s = xvt_slist_get_elt(list, i, &data);
    if (name != nullptr) *name = s != nullptr ? s : "";
    return reinterpret_cast<ZlElement*>(data);
}

// Searches from the end, so the first match is the newest state of the name. The result may be a
// deleted entry; nullptr means that the name never occurred.
ZlElement* last(const GkSList* list, const std::string& name) {
    for (int i = xvt_slist_count(list) - 1; i >= 0; --i) {
        std::string s;
        ZlElement* e = elementAt(list, i, &s);
        if (s == name) return e;
    }
    return nullptr;
}

// Example: created and then deleted gives false, so the name may be used again; after another
// creation it gives true.
bool defined(const GkSList* list, const std::string& name) {
    const ZlElement* e = last(list, name);
    return e != nullptr && e->status != ST_DELETED;
}

// Plays the journal from oldest to newest and returns the names that exist at its end, sorted and
// without duplicates.
std::set<std::string> current(const GkSList* list) {
    std::set<std::string> names;
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        std::string s;
        const ZlElement* e = elementAt(list, i, &s);
        // Example: entries 5, 3, 2 for one name insert it, erase and insert it again, then erase
        // it, so a deleted name is missing from the result.
        if (e->status != ST_LOADED) names.erase(s);
        if (e->status == ST_LOADED || e->status == ST_CREATED || e->status == ST_CHANGED) names.insert(s);
    }
    return names;
}

// Accepts null. The entries are released first, since destroying the list does not free what its
// long values point to.
void freeList(GkSList* list) {
    if (list == nullptr) return;
    for (int i = 0; i < xvt_slist_count(list); ++i) std::free(elementAt(list, i));
    xvt_slist_destroy(list);
}

// Copies every entry with its record, so the two lists share no memory and either can be freed
// alone. Returns nullptr when memory runs out, after freeing the part already built.
GkSList* copyList(const GkSList* list) {
    GkSList* copy = xvt_slist_create();
    for (int i = 0; copy != nullptr && i < xvt_slist_count(list); ++i) {
        std::string s;
        const ZlElement* e = elementAt(list, i, &s);
        if (!append(copy, s, e->record, e->status)) {
            freeList(copy);
            return nullptr;
        }
    }
    return copy;
}

// Reads the record in place without copying it. The reference is good as long as the journal entry
// lives, and e must not be null.
const ACT_ASP_ENTRY& aspOf(const ZlElement* e) { return *reinterpret_cast<const ACT_ASP_ENTRY*>(e->record); }
const ACT_ISC_ENTRY& iscOf(const ZlElement* e) { return *reinterpret_cast<const ACT_ISC_ENTRY*>(e->record); }

// The name fills the first 8 columns. selectedAsp reads it back from there, so the two must change
// together.
std::string aspLine(const ACT_ASP_ENTRY& a) {
    char line[128];
    std::snprintf(line, sizeof line, "%-8s            %s", FIELD(a.localAsp).c_str(), FIELD(a.freeFormName).c_str());
    return line;
}

// The ASP named by the selected line of control 7.
std::string selectedAsp(GkWin win) {
    char line[128] = "";
    GkWin list = gk_win_get_ctl(win, 7);
    const int at = gk_list_get_first_sel(list);
    if (at < 0) return "";
    gk_list_get_elt(list, at, line, sizeof line);
    // Takes the 8 name columns and cuts them at the first blank: "ASP1" padded with four blanks
    // gives "ASP1". A name with a blank inside could not be found again.
    std::string name(line, strnlen(line, 8));
    if (size_t blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    return name;
}

// Rebuilds the list from the journal and selects the given name. When that is empty or not found,
// at stays 0 and the first line is selected.
void fillAspLines(GkWin win, ZlinkWork* w, const std::string& select = "") {
    GkWin list = gk_win_get_ctl(win, 7);
    xvt_list_clear(list);
    int at = 0, i = 0;
    for (const std::string& name : current(w->asp)) {
        if (name == select) at = i;
        xvt_list_add(list, -1, aspLine(aspOf(last(w->asp, name))).c_str());
        ++i;
    }
    const bool any = gk_list_count(list) > 0;
    if (any) gk_list_set_sel(list, at, true);
    // Control 9 opens the selected ASP and is offered in display-only mode too; control 10 deletes
    // it and is not.
    gk_vobj_set_enabled(gk_win_get_ctl(win, 9), any);
    gk_vobj_set_enabled(gk_win_get_ctl(win, 10), any && w->displayOnly == 0);
}

// Loads the local definition, the nodes and the ASPs, then fills the window. After false the
// caller destroys the window, and that frees whatever the journals already hold.
bool FnInitZlink(GkWin win, ZlinkWork* w) {
    int32_t rc = GetLocalDef(&w->local);
    // No row is the normal state before the first setup, so the window starts with an empty local
    // definition.
    if (rc == RDX_SQL_NOT_FOUND) {
        w->local = s_localdef{};
    } else if (rc != 0) {
        FnShowError(6784, 0);
        trace("FnInitZlink", "GetLocalDef get SQL error %d", rc);
        return false;
    }
    int32_t count = 0;
    rc = CountNodeDefs(&count);
    // "Not found" counts as no definitions at all; count stays 0 and the load is skipped.
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        FnShowError(6782, 0);
        trace("FnInitZlink", "CountNodeDefs get SQL error %d", rc);
        return false;
    }
    if (count > 0) {
        std::vector<ACT_ISC_ENTRY> nodes(static_cast<size_t>(count));
        int32_t sqlcode = 0;
        rc = GetListofNodes(nodes.data(), &sqlcode);
        // Code 4 is not fatal: the nodes are loaded, and the trace notes that a password could not
        // be decrypted.
        if (rc == 4) {
            trace("FnInitZlink", "GetListofNodes: Password(s) couldn't be decrypted");
        } else if (rc != 0) {
            FnShowError(6782, 0);
            trace("FnInitZlink", "GetListofNodes: SQL error %ld", static_cast<long>(sqlcode));
            return false;
        }
        for (const ACT_ISC_ENTRY& n : nodes) {
            auto* e = static_cast<ZlElement*>(std::calloc(1, sizeof(ZlElement)));
            if (e == nullptr) return false;
            std::memcpy(e->record, &n, kRecord);
            e->status = ST_LOADED;
            // Inserted in order of name instead of through append, which would keep the order of
            // the read. Each loaded name has one entry, so the journal's time order is not
            // affected.
            xvt_slist_add_sorted(w->pnode, FIELD(n.partnerNode).c_str(), reinterpret_cast<long>(e), true, true);
        }
        // The array holds node passwords, so it is overwritten before its memory is given back.
        explicit_bzero(nodes.data(), nodes.size() * sizeof(ACT_ISC_ENTRY));
    }
    count = 0;
    rc = CountASPDefs(&count);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        FnShowError(6783, 0);
        trace("FnInitZlink", "CountASPDefs get SQL error %d", rc);
        return false;
    }
    if (count > 0) {
        std::vector<ACT_ASP_ENTRY> asps(static_cast<size_t>(count));
        if (rc = GetListofASPs(asps.data()); rc != 0) {
            FnShowError(6783, 0);
            trace("FnInitZlink", "GetListofASPs get SQL error %d", rc);
            return false;
        }
        for (const ACT_ASP_ENTRY& a : asps) {
            auto* e = static_cast<ZlElement*>(std::calloc(1, sizeof(ZlElement)));
            if (e == nullptr) return false;
            std::memcpy(e->record, &a, kRecord);
            e->status = ST_LOADED;
            xvt_slist_add_sorted(w->asp, FIELD(a.localAsp).c_str(), reinterpret_cast<long>(e), true, true);
        }
    }
    // A writable array, because InitEntryField takes its mask as a plain char pointer.
    char mask[] = "nnnnnnnn";
    char name[9];
    std::snprintf(name, sizeof name, "%s", w->local.nodeName);
    w->filling = true;
    InitEntryField(gk_win_get_ctl(win, 5), mask, name);
    w->filling = false;
    // Read back from the control instead of copied from the record, so whatever the entry field
    // does to the text does not look like an edit at closing.
    w->shownLocal = text(win, 5);
    fillAspLines(win, w);
    if (w->displayOnly != 0)
        for (int id : {int(CTL_OK), 8, 10}) gk_vobj_set_enabled(gk_win_get_ctl(win, id), false);
    gk_set_focus(gk_win_get_ctl(win, 7));
    return true;
}

// --- Queue choices ---

// The queues of group of "ZIBOL LINK"; false after the message of a read error.
bool linkQueues(uint16_t group, std::vector<std::string>* out) {
    // Asks for the number of queues first and then for the names, because the caller has to
    // provide the buffer. out is replaced only on success.
    RCODES rc{};
    uint16_t count = 0;
    if (BTGetGroupQCount(kLink, group, &count, &rc) != 0) {
        FnShowError(6654, 0);
        trace("linkQueues", "BTGetGroupQCount: Code: %d Data: %d %d %d %d %d", rc.code, rc.detail1, rc.detail2,
              rc.detail3, rc.detail4, rc.detail5);
        return false;
    }
    // Each name takes 9 bytes, 8 characters and a terminator. The 9 spare bytes keep the buffer
    // from being empty when the group has no queues.
    std::vector<char> names(static_cast<size_t>(count) * 9 + 9, '\0');
    if (count > 0 && BTGetGroupList(kLink, group, &count, names.data(), &rc) != 0) {
        FnShowError(6654, 0);
        trace("linkQueues", "BTGetGroupList: Code: %d Data: %d %d %d %d %d", rc.code, rc.detail1, rc.detail2,
              rc.detail3, rc.detail4, rc.detail5);
        return false;
    }
    out->clear();
    for (uint16_t i = 0; i < count; ++i) {
        // Name i starts at byte i * 9, so the third one at byte 18. Trailing blanks are removed
        // and a name of blanks alone is dropped.
        std::string q(&names[i * 9], strnlen(&names[i * 9], 8));
        while (!q.empty() && q.back() == ' ') q.pop_back();
        if (!q.empty()) out->push_back(q);
    }
    return true;
}

void fillChoice(GkWin dialog, int id, const std::vector<std::string>& entries, const std::string& selected) {
    GkWin list = gk_win_get_ctl(dialog, id);
    xvt_list_clear(list);
    for (const std::string& e : entries) xvt_list_add(list, -1, e.c_str());
    // A stored value that is no longer among the entries is put on top and selected. Without this,
    // opening the dialog and pressing OK would silently lose it.
    if (gk_list_set_sel_text(list, selected.c_str(), 0) < 0 && !selected.empty()) {
        xvt_list_add(list, 0, selected.c_str());
        gk_list_set_sel(list, 0, true);
    }
}

// The reverse of queueOr in fillAsp: "--None--" becomes the empty string that records use for "no
// queue".
std::string choice(GkWin dialog, int id) {
    const std::string t = listText(dialog, id);
    return t == kNone ? "" : t;
}

// --- ASP dialog 159 ---

const char* const kFormats[] = {"Queue Buffer", "Line ASCII", "Line EBCDIC"};

// Two fields make one choice: 'N' with 'E' is "Line EBCDIC", 'N' with another encoding is "Line
// ASCII", and any other format is "Queue Buffer" whatever the encoding.
std::string formatText(const ACT_ASP_ENTRY& a) {
    if (a.transferFormat == 'N') return a.textEncoding == 'E' ? kFormats[2] : kFormats[1];
    return kFormats[0];
}

// Every value but 1 reads as TCP/IP, 0 included. fillAsp therefore turns an unset 0 into 1 before
// it calls this.
std::string connText(uint16_t type) { return type == 1 ? "APPC" : "TCP/IP"; }

// The record the controls of dialog 159 show.
ACT_ASP_ENTRY aspFromControls(GkWin d) {
    // Starts from zero bytes, so two reads of the same controls give identical records and memcmp
    // can compare them. Fields without a control stay zero; alarmName is set later, in writeAsps.
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, text(d, 7));
    SET(a.freeFormName, text(d, 5));
    SET(a.partnerAsp, text(d, 9));
    SET(a.localMtp, text(d, 11));
    SET(a.partnerMtp, text(d, 13));
    SET(a.partnerNode, listText(d, 15));
    SET(a.sendQueue[0], choice(d, 18));
    SET(a.sendQueue[1], choice(d, 20));
    SET(a.sendQueue[2], choice(d, 22));
    SET(a.receiveQueue, choice(d, 32));
    SET(a.ackWaitQueue, choice(d, 34));
    auto checked = [&](int id) -> unsigned char { return gk_ctl_is_checked(gk_win_get_ctl(d, id)) ? 1 : 0; };
    a.autoStart = checked(23);
    a.authenticate = checked(24);
    a.encrypt = checked(25);
    const std::string format = listText(d, 27);
    // No selection counts as "Queue Buffer". "Line EBCDIC" gives 'N' with 'E', and the other two
    // choices give encoding 'A'.
    a.transferFormat = format == kFormats[0] || format.empty() ? 'Q' : 'N';
    a.textEncoding = format == kFormats[2] ? 'E' : 'A';
    // Without a selection the connection becomes 1, APPC.
    a.prefConnection = listText(d, 29) == "TCP/IP" ? 2 : 1;
    a.disabled = checked(37);
    const std::string level = text(d, 48);
    // Takes the first character as a digit from 0 to 3; empty or other text gives 0.
    a.traceLevel = static_cast<unsigned char>(!level.empty() && level[0] >= '0' && level[0] <= '3' ? level[0] - '0' : 0);
    // One check box sets both audit fields, so they stay equal.
    a.auditFlag = a.auditCopy = checked(44);
    a.userExitFlag1 = checked(45);
    a.userExitFlag2 = checked(46);
    SET(a.applExit, text(d, 40));
    SET(a.securityExit, text(d, 41));
    SET(a.keyModifier, text(d, 43));
    return a;
}

// The send queues that another currently defined ASP holds.
std::set<std::string> takenSendQueues(const ZlinkWork* w, const std::string& except) {
    std::set<std::string> taken;
    for (const std::string& name : current(w->asp)) {
        // The ASP under edit is left out, or its own queues would be missing from its lists. With
        // an empty name no ASP is skipped.
        if (name == except) continue;
        // Uses the newest journal state, so a queue released in this session can be chosen before
        // anything has been written.
        const ACT_ASP_ENTRY& a = aspOf(last(w->asp, name));
        for (const auto& q : a.sendQueue)
            if (q[0] != '\0') taken.insert(FIELD(q));
    }
    return taken;
}

// Fills dialog 159 from a; false (after its message) when it must close.
bool fillAsp(GkWin d, ZlinkWork* w, const ACT_ASP_ENTRY& a) {
    w->filling = true;
    std::vector<std::string> sendGroup, receiveGroup, ackGroup;
    // Group 2 holds the send queues, 1 the receive queues and 3 the acknowledgement queues. The
    // chain stops at the first failure, so the user sees one message.
    bool ok = linkQueues(2, &sendGroup) && linkQueues(1, &receiveGroup) && linkQueues(3, &ackGroup);
    std::vector<std::string> send = {kNone};
    const std::set<std::string> taken = takenSendQueues(w, w->mode == MODE_EDIT ? w->aspName : "");
    for (const std::string& q : sendGroup)
        if (taken.count(q) == 0) send.push_back(q);
    // A size of 1 means that only "--None--" is left: each send queue of the group is held by
    // another ASP, or the group is empty.
    if (ok && send.size() == 1) {
        FnShowError(6778, 0);
        ok = false;
    }
    // Tested before "--None--" is added below. An empty group 3 is no error, since the
    // acknowledgement queue is optional.
    if (ok && receiveGroup.empty()) {
        FnShowError(6798, 0);
        ok = false;
    }
    if (ok) {
        receiveGroup.insert(receiveGroup.begin(), kNone);
        ackGroup.insert(ackGroup.begin(), kNone);
        auto queueOr = [](const char* q) { return q[0] != '\0' ? std::string(q) : std::string(kNone); };
        // Comes from the journal, so nodes that were added but not yet written can be chosen and
        // deleted ones cannot.
        const std::set<std::string> names = current(w->pnode);
        fillChoice(d, 15, std::vector<std::string>(names.begin(), names.end()), FIELD(a.partnerNode));
        // Leaves a new ASP without a node, so that checkAsp makes the user choose one.
        if (a.partnerNode[0] == '\0') gk_list_set_sel(gk_win_get_ctl(d, 15), -1, false);
        fillChoice(d, 18, send, queueOr(a.sendQueue[0]));
        fillChoice(d, 20, send, queueOr(a.sendQueue[1]));
        fillChoice(d, 22, send, queueOr(a.sendQueue[2]));
        fillChoice(d, 32, receiveGroup, queueOr(a.receiveQueue));
        fillChoice(d, 34, ackGroup, queueOr(a.ackWaitQueue));
        fillChoice(d, 27, {kFormats[0], kFormats[1], kFormats[2]}, formatText(a));
        fillChoice(d, 29, {"APPC", "TCP/IP"}, connText(a.prefConnection == 0 ? 1 : a.prefConnection));
        // The edit fields with their masks, one mask character for each character allowed. The
        // GK_E_DESTROY branch of aspHandler frees the same ids, so a field added here must be
        // added there.
        const struct {
            int id;
            char* mask;
            std::string value;
        } fields[] = {
            {7, const_cast<char*>("UUUUUUUU"), FIELD(a.localAsp)},
            {9, const_cast<char*>("UUUUUUUU"), FIELD(a.partnerAsp)},
            {11, const_cast<char*>("UUUUUUUU"), FIELD(a.localMtp)},
            {13, const_cast<char*>("UUUUUUUU"), FIELD(a.partnerMtp)},
            {5, const_cast<char*>("llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll"), FIELD(a.freeFormName)},
            {40, const_cast<char*>("AAAAAAAA"), FIELD(a.applExit)},
            {41, const_cast<char*>("AAAAAAAA"), FIELD(a.securityExit)},
            {43, const_cast<char*>("AAAAAAAA"), FIELD(a.keyModifier)},
        };
        for (const auto& f : fields) {
            // InitEntryField takes a writable, terminated text, so each value goes through a
            // buffer of its own.
            std::vector<char> value(f.value.begin(), f.value.end());
            value.push_back('\0');
            InitEntryField(gk_win_get_ctl(d, f.id), f.mask, value.data());
        }
        gk_ctl_set_checked(gk_win_get_ctl(d, 23), a.autoStart == 1);
        gk_ctl_set_checked(gk_win_get_ctl(d, 24), a.authenticate == 1);
        gk_ctl_set_checked(gk_win_get_ctl(d, 25), a.encrypt == 1);
        // Controls 36 and 37 show the two sides of one flag; aspFromControls reads 37 alone.
        gk_ctl_set_checked(gk_win_get_ctl(d, 36), a.disabled == 0);
        gk_ctl_set_checked(gk_win_get_ctl(d, 37), a.disabled != 0);
        gk_ctl_set_checked(gk_win_get_ctl(d, 44), a.auditFlag == 1);
        gk_ctl_set_checked(gk_win_get_ctl(d, 45), a.userExitFlag1 == 1);
        gk_ctl_set_checked(gk_win_get_ctl(d, 46), a.userExitFlag2 == 1);
        setText(d, 48, std::to_string(a.traceLevel));
        gk_sbar_set_range(gk_win_get_ctl(d, 49), 0, 100);
    }
    // Reached on the failure paths as well; if the flag stayed set, the handlers would ignore the
    // user from then on.
    w->filling = false;
    return ok;
}

// The checks of the ASP dialog's OK: the focus control of a failure, 0 when
// all pass, -1 when a failure names none.
int checkAsp(const ACT_ASP_ENTRY& a, ZlinkWork* w) {
    const std::string name = FIELD(a.localAsp);
    if (name.empty()) {
        FnShowError(6763, 0);
        return 7;
    }
    // Checked for a new ASP only, because an edited one is of course defined already. A name
    // deleted in this session may be used again.
    if (w->mode == MODE_NEW && defined(w->asp, name)) {
        FnShowError(6786, 0);
        return 7;
    }
    if (a.partnerAsp[0] == '\0') {
        FnShowError(6771, 0);
        return 9;
    }
    if (a.partnerNode[0] == '\0') {
        FnShowError(6773, 0);
        return 15;
    }
    // No two ASPs may have the same partner ASP on the same partner node. Message 6796 names the
    // ASP that already has the pair.
    for (const std::string& other : current(w->asp)) {
        // The ASP's own older entry would always match when its partner stays the same.
        if (other == name) continue;
        const ACT_ASP_ENTRY& o = aspOf(last(w->asp, other));
        if (FIELD(o.partnerAsp) == FIELD(a.partnerAsp) && FIELD(o.partnerNode) == FIELD(a.partnerNode)) {
            FnShowError(6796, 1, other.c_str());
            return 9;
        }
    }
    const std::string q[3] = {FIELD(a.sendQueue[0]), FIELD(a.sendQueue[1]), FIELD(a.sendQueue[2])};
    if (q[0].empty() && q[1].empty() && q[2].empty()) {
        FnShowError(6766, 0);
        return 20;
    }
    // Empty queues are left out of the comparison: A, none, A fails, while A, none, none passes.
    if ((!q[0].empty() && (q[0] == q[1] || q[0] == q[2])) || (!q[1].empty() && q[1] == q[2])) {
        FnShowError(6767, 0);
        return -1;
    }
    if (a.receiveQueue[0] == '\0') {
        FnShowError(6765, 0);
        return 32;
    }
    // Encryption is accepted only together with authentication.
    if (a.encrypt == 1 && a.authenticate == 0) {
        FnShowError(6774, 0);
        return -1;
    }
    return 0;
}

void FnGetASPInfo(GkWin d, ZlinkWork* w) {
    const ACT_ASP_ENTRY a = aspFromControls(d);
    if (int focus = checkAsp(a, w); focus != 0) {
        // With -1 the fault lies between several controls, so the focus stays where it is.
        if (focus > 0) gk_set_focus(gk_win_get_ctl(d, focus));
        return;
    }
    const std::string name = FIELD(a.localAsp);
    // Editing an ASP created in this session leaves two entries, 1 and then 3; the write later
    // runs the add and then the update. If memory runs out, the dialog stays open with the user's
    // input.
    if (!append(w->asp, name, &a, w->mode == MODE_NEW ? ST_CREATED : ST_CHANGED)) return;
    // The refill sorts the ASP into its place and keeps it selected.
    fillAspLines(w->win, w, name);
    w->change = WIN_CHANGED;
    gk_vobj_destroy(d);
}

void FnExitASPInfo(GkWin d, ZlinkWork* w) {
    const ACT_ASP_ENTRY a = aspFromControls(d);
    // Reads the controls the same way as at opening, so equal bytes mean that nothing was changed
    // and no question is needed.
    if (std::memcmp(&a, w->atOpen, kRecord) == 0 || FnAskNoYes("No", "Yes", nullptr, 6643, 0) == 1) gk_vobj_destroy(d);
}

// The stored values shown again after a refused change.
void refuseAspChange(GkWin d, ZlinkWork* w) {
    // Works on a copy of the snapshot, and fillAsp raises the filling flag, so putting the values
    // back does not trigger another refusal.
    ACT_ASP_ENTRY a;
    std::memcpy(&a, w->atOpen, kRecord);
    fillAsp(d, w, a);
    gk_beep();
}

long aspHandler(GkWin d, GkEvent* ev) {
    auto* w = reinterpret_cast<ZlinkWork*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2311, true);
        ACT_ASP_ENTRY a{};
        if (w->mode == MODE_EDIT) {
            // Takes the newest journal entry, so edits made earlier in this session are shown even
            // though they are not stored yet.
            if (const ZlElement* e = last(w->asp, w->aspName)) a = aspOf(e);
        } else {
            // A new ASP starts with APPC, "Queue Buffer" and ASCII.
            a.prefConnection = 1;
            a.transferFormat = 'Q';
            a.textEncoding = 'A';
        }
        if (!fillAsp(d, w, a)) {
            gk_vobj_destroy(d);
            break;
        }
        // Read back from the controls rather than taken from the record. Fields without a control,
        // such as the alarm name, would otherwise make each later comparison fail.
        const ACT_ASP_ENTRY shown = aspFromControls(d);
        std::memcpy(w->atOpen, &shown, kRecord);
        gk_vobj_set_enabled(gk_win_get_ctl(d, CTL_OK), w->displayOnly == 0);
        gk_set_focus(gk_win_get_ctl(d, w->mode == MODE_NEW ? 7 : 5));
        break;
    }
    case GK_E_CONTROL: {
        // Setting texts and selections can raise events of its own, which must not be handled as
        // input.
        if (w->filling) break;
        if (ev->ctlId == CTL_OK) {
            if (w->displayOnly == 0) FnGetASPInfo(d, w);
            break;
        }
        if (ev->ctlId == CTL_CANCEL) {
            FnExitASPInfo(d, w);
            break;
        }
        if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
            break;
        }
        const bool change = ev->action == GK_CA_CHANGE || ev->action == GK_CA_SELECT || ev->action == GK_CA_CLICK;
        // The bar steps the trace level in field 48 between 0 and 3; direction 1 is up and 2 is
        // down.
        if (ev->ctlId == 49 && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
            if (w->displayOnly != 0) {
                gk_beep();
                break;
            }
            FnSpinValue(ev->ctl, gk_win_get_ctl(d, 48), ev->action == GK_CA_LINE_UP ? 1 : 2, 0, 3);
            break;
        }
        if (!change) break;
        if (w->displayOnly != 0) {
            refuseAspChange(d, w);
            break;
        }
        // The name is the key of the journal and of the stored definition, so in edit mode a typed
        // change is put back at once.
        if (ev->ctlId == 7 && w->mode == MODE_EDIT && text(d, 7) != w->aspName) {
            w->filling = true;
            setText(d, 7, w->aspName);
            w->filling = false;
            gk_beep();
            break;
        }
        if (ev->action == GK_CA_CHANGE && gk_vobj_get_type(ev->ctl) == GK_CTL_EDIT) {
            long position = 0;
            EntryFieldCheckProc(ev->ctl, &position);
        } else if (ev->action == GK_CA_CLICK && gk_vobj_get_type(ev->ctl) == GK_CTL_CHECKBOX) {
            // Check boxes do not switch by themselves; the handler inverts them.
            gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
        }
        break;
    }
    case GK_E_CLOSE: FnExitASPInfo(d, w); break;
    case GK_E_DESTROY:
        for (int id : {5, 7, 9, 11, 13, 40, 41, 43})
            if (GkWin f = gk_win_get_ctl(d, id)) FreeEntryField(f);
        gk_help_set_assoc(d, 0, true);
        break;
    default: break;
    }
    return 0;
}

void openAsp(GkWin win, ZlinkWork* w, int16_t mode, int focus) {
    w->mode = mode;
    if (mode == MODE_EDIT) {
        // The name is copied into the work area because the dialog, the queue lists and the name
        // check use it while the dialog is open.
        std::snprintf(w->aspName, sizeof w->aspName, "%s", selectedAsp(win).c_str());
        if (w->aspName[0] == '\0') return;
    }
    // The dialog is modal, so the lines after this run when the user has finished with it. A
    // result of 0 means that it could not be opened.
    if (gk_dlg_create_res(GK_MODAL, 159, aspHandler, reinterpret_cast<long>(w)) == 0) {
        FnShowError(4014, 0);
        trace("openAsp", "Error when calling dialog 'ASP Information'");
    }
    gk_set_focus(gk_win_get_ctl(win, focus));
}

void FnDeleteASP(GkWin win, ZlinkWork* w) {
    const std::string name = selectedAsp(win);
    const ZlElement* e = name.empty() ? nullptr : last(w->asp, name);
    if (e == nullptr) return;
    const std::string what = "the ASP " + name;
    if (FnAskNoYes("No", "Yes", nullptr, 6631, 1, what.c_str()) != 1) return;
    const ZlElement copy = *e;
    // The deletion is one more entry with the last known record. An ASP that was also created in
    // this session is therefore added and then deleted by the write.
    if (!append(w->asp, name, copy.record, ST_DELETED)) return;
    GkWin list = gk_win_get_ctl(win, 7);
    const int at = gk_list_get_first_sel(list);
    gk_list_rem(list, at);
    const int n = gk_list_count(list);
    if (n == 0) {
        gk_vobj_set_enabled(gk_win_get_ctl(win, 9), false);
        gk_vobj_set_enabled(gk_win_get_ctl(win, 10), false);
        gk_set_focus(gk_win_get_ctl(win, 8));
    } else {
        gk_list_set_sel(list, at < n ? at : n - 1, true);
    }
    w->change = WIN_CHANGED;
}

// --- Node dialog 160 and Partner Nodes dialog 162 ---

ACT_ISC_ENTRY iscFromControls(GkWin d, const ZlinkWork* w) {
    ACT_ISC_ENTRY n{};
    SET(n.partnerNode, text(d, 4));
    SET(n.symbolicDestination, text(d, 5));
    SET(n.tpName, text(d, 6));
    SET(n.hostName, text(d, 7));
    // The cast keeps 16 bits, so a typed 70000 becomes 4464. FnGetISCInfo therefore checks the
    // text of the field and not this number.
    n.msgPort = static_cast<uint16_t>(std::strtoul(text(d, 8).c_str(), nullptr, 10));
    SET(n.csi[0].userId, text(d, 9));
    // The password is asked from the password entry functions and not read as the control's title,
    // since control 10 is given the password style.
    const char* password = PSWGetEntry(gk_win_get_ctl(d, 10));
    // The field holds up to 8 bytes and may be full without a terminator; shorter passwords are
    // followed by the zeros from above.
    std::memcpy(n.csi[0].password, password, strnlen(password, 8));
    const bool basic = listText(d, 22) == "basic";
    n.pwMethod = basic ? 1 : 0;
    SET(n.gatewayNode, listText(d, 25));
    (void)w;
    return n;
}

void fillNode(GkWin d, ZlinkWork* w, const ACT_ISC_ENTRY& n) {
    w->filling = true;
    // The port stays blank for a new node and shows the stored number, even 0, for an existing
    // one. GK_E_DESTROY in nodeHandler frees the same seven ids.
    const struct {
        int id;
        const char* mask;
        std::string value;
    } fields[] = {
        {4, "nnnnnnnn", FIELD(n.partnerNode)},
        {5, "bbbbbbbb", FIELD(n.symbolicDestination)},
        {6, "bbbbbbbb", FIELD(n.tpName)},
        {7, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", FIELD(n.hostName)},
        {8, "99999", n.partnerNode[0] != '\0' ? std::to_string(n.msgPort) : std::string()},
        {9, "xxxxxxxx", FIELD(n.csi[0].userId)},
        {10, "llllllll", std::string(reinterpret_cast<const char*>(n.csi[0].password), strnlen(reinterpret_cast<const char*>(n.csi[0].password), 8))},
    };
    for (const auto& f : fields) {
        std::vector<char> mask(f.mask, f.mask + std::strlen(f.mask) + 1);
        std::vector<char> value(f.value.begin(), f.value.end());
        value.push_back('\0');
        InitEntryField(gk_win_get_ctl(d, f.id), mask.data(), value.data());
        explicit_bzero(value.data(), value.size());
    }
    SetPasswordStyle(gk_win_get_ctl(d, 10));
    GkWin method = gk_win_get_ctl(d, 22);
    xvt_list_clear(method);
    xvt_list_add(method, -1, "basic");
    // "basic" is selected for a new node and for method 1. An existing node with method 0 shows no
    // selection, which FnGetISCInfo takes as "keep the method".
    if (n.partnerNode[0] == '\0' || n.pwMethod == 1) gk_list_set_sel(method, 0, true);
    GkWin gateway = gk_win_get_ctl(d, 25);
    xvt_list_clear(gateway);
    for (int i = 0; i < xvt_slist_count(w->pnode); ++i) xvt_list_add(gateway, -1, xvt_slist_get_elt(w->pnode, i, nullptr));
    setText(d, 25, FIELD(n.gatewayNode));
    w->filling = false;
}

// Works only while Partner Nodes is open, because w->nodes is 0 at other times.
GkWin nodesList(const ZlinkWork* w) { return gk_win_get_ctl(w->nodes, 4); }

std::string selectedNode(const ZlinkWork* w) {
    char buf[16] = "";
    GkWin list = nodesList(w);
    const int at = gk_list_get_first_sel(list);
    return at < 0 ? "" : gk_list_get_elt(list, at, buf, sizeof buf);
}

// Does for the nodes what fillAspLines does for the ASPs: rebuilds the list from the journal,
// selects the given name or else the first, and sets the buttons that need a selection.
void fillNodeNames(ZlinkWork* w, const std::string& select = "") {
    GkWin list = nodesList(w);
    xvt_list_clear(list);
    int at = 0, i = 0;
    for (const std::string& n : current(w->pnode)) {
        if (n == select) at = i;
        xvt_list_add(list, -1, n.c_str());
        ++i;
    }
    const bool any = gk_list_count(list) > 0;
    if (any) gk_list_set_sel(list, at, true);
    gk_vobj_set_enabled(gk_win_get_ctl(w->nodes, 6), any);
    gk_vobj_set_enabled(gk_win_get_ctl(w->nodes, 7), any && w->displayOnly == 0);
}

void FnGetISCInfo(GkWin d, ZlinkWork* w) {
    ACT_ISC_ENTRY n = iscFromControls(d, w);
    const std::string name = FIELD(n.partnerNode);
    if (name.empty()) {
        FnShowError(4047, 1, "Partner Node Name");
        gk_set_focus(gk_win_get_ctl(d, 4));
        return;
    }
    // Edit mode skips this test, because its name field is disabled and the node exists already.
    if (w->mode == MODE_NEW && defined(w->pnode, name)) {
        FnShowError(6785, 0);
        return;
    }
    // Tests the typed text, because the record's 16-bit port has already lost the higher bits.
    if (std::strtoul(text(d, 8).c_str(), nullptr, 10) >= 65536) {
        FnShowError(6795, 0);
        gk_set_focus(gk_win_get_ctl(d, 8));
        return;
    }
    // A node of method 0 keeps it unless "basic" was chosen.
    if (w->mode == MODE_EDIT && listText(d, 22).empty())
        if (const ZlElement* e = last(w->pnode, name)) n.pwMethod = iscOf(e).pwMethod;
    const bool added = append(w->pnode, name, &n, w->mode == MODE_NEW ? ST_CREATED : ST_CHANGED);
    // The record holds the password in clear, so the local copy is wiped before the result is
    // looked at, on success and on failure alike.
    explicit_bzero(&n, sizeof n);
    if (!added) return;
    // An edit cannot change the name, so the list of names needs a refill only after a creation.
    if (w->mode == MODE_NEW) fillNodeNames(w, name);
    w->nodesChanged = 1;
    gk_vobj_destroy(d);
}

void FnExitISCInfo(GkWin d, ZlinkWork* w) {
    ACT_ISC_ENTRY n = iscFromControls(d, w);
    const bool same = std::memcmp(&n, w->atOpen, kRecord) == 0;
    // Wiped before the question, so the password does not stay in this copy while the user
    // decides.
    explicit_bzero(&n, sizeof n);
    if (same || FnAskNoYes("No", "Yes", nullptr, 6643, 0) == 1) gk_vobj_destroy(d);
}

long nodeHandler(GkWin d, GkEvent* ev) {
    auto* w = reinterpret_cast<ZlinkWork*>(gk_vobj_get_data(d));
    // Puts the values from opening back after a change in display-only mode, and beeps.
    auto refill = [&] {
        ACT_ISC_ENTRY n;
        std::memcpy(&n, w->atOpen, kRecord);
        fillNode(d, w, n);
        explicit_bzero(&n, sizeof n);
        gk_beep();
    };
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2310, true);
        ACT_ISC_ENTRY n{};
        // Looks up the line selected in Partner Nodes, which stays open below this dialog. The
        // newest entry is used, so unsaved edits show.
        if (w->mode == MODE_EDIT)
            if (const ZlElement* e = last(w->pnode, selectedNode(w))) n = iscOf(e);
        fillNode(d, w, n);
        explicit_bzero(&n, sizeof n);
        const ACT_ISC_ENTRY shown = iscFromControls(d, w);
        // The snapshot comes from the controls, so it can be compared byte by byte at closing. It
        // contains the password, and GK_E_DESTROY wipes it for that reason.
        std::memcpy(w->atOpen, &shown, kRecord);
        // The name is the key, so it can be typed for a new node only.
        gk_vobj_set_enabled(gk_win_get_ctl(d, 4), w->mode == MODE_NEW && w->displayOnly == 0);
        gk_vobj_set_enabled(gk_win_get_ctl(d, 10), w->displayOnly == 0);
        gk_vobj_set_enabled(gk_win_get_ctl(d, CTL_OK), w->displayOnly == 0);
        gk_set_focus(gk_win_get_ctl(d, w->mode == MODE_NEW ? 4 : 5));
        break;
    }
    case GK_E_CONTROL:
        if (w->filling) break;
        if (ev->ctlId == CTL_OK) {
            if (w->displayOnly == 0) FnGetISCInfo(d, w);
        } else if (ev->ctlId == CTL_CANCEL) {
            FnExitISCInfo(d, w);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if (ev->action == GK_CA_CHANGE || ev->action == GK_CA_SELECT) {
            if (w->displayOnly != 0) {
                refill();
            } else if (ev->ctlId == 10) {
                // The password field has its own check; a result of 0 sends the focus back to the
                // field.
                if (PSWFieldCheckProc(ev->ctl) == 0) gk_set_focus(ev->ctl);
            } else if (ev->action == GK_CA_CHANGE && gk_vobj_get_type(ev->ctl) == GK_CTL_EDIT) {
                long position = 0;
                EntryFieldCheckProc(ev->ctl, &position);
            }
        }
        break;
    case GK_E_CLOSE: FnExitISCInfo(d, w); break;
    case GK_E_DESTROY:
        for (int id : {4, 5, 6, 7, 8, 9, 10})
            if (GkWin f = gk_win_get_ctl(d, id)) FreeEntryField(f);
        explicit_bzero(w->atOpen, kRecord);
        gk_help_set_assoc(d, 0, true);
        break;
    default: break;
    }
    return 0;
}

void openNode(ZlinkWork* w, int16_t mode) {
    w->mode = mode;
    // Without a selected node there is nothing to edit, so no dialog is opened.
    if (mode == MODE_EDIT && selectedNode(w).empty()) return;
    if (gk_dlg_create_res(GK_MODAL, 160, nodeHandler, reinterpret_cast<long>(w)) == 0) {
        FnShowError(4014, 0);
        trace("openNode", "Error when calling dialog 'ISC Information'");
    }
}

void FnDeletePNode(ZlinkWork* w) {
    const std::string name = selectedNode(w);
    const ZlElement* e = name.empty() ? nullptr : last(w->pnode, name);
    if (e == nullptr) return;
    // A node that a current ASP names must stay. The journal decides, so after that ASP is deleted
    // in this session the node can go too, before anything is written.
    for (const std::string& asp : current(w->asp))
        if (FIELD(aspOf(last(w->asp, asp)).partnerNode) == name) {
            FnShowError(6789, 0);
            return;
        }
    const std::string what = "the Partner Node " + name;
    if (FnAskNoYes("No", "Yes", nullptr, 6631, 1, what.c_str()) != 1) return;
    const ZlElement copy = *e;
    if (!append(w->pnode, name, copy.record, ST_DELETED)) return;
    GkWin list = nodesList(w);
    const int at = gk_list_get_first_sel(list);
    gk_list_rem(list, at);
    const int n = gk_list_count(list);
    // As for the ASPs, the next line is selected, or the last one when the end of the list was
    // removed.
    if (n > 0) gk_list_set_sel(list, at < n ? at : n - 1, true);
    gk_vobj_set_enabled(gk_win_get_ctl(w->nodes, 6), n > 0);
    gk_vobj_set_enabled(gk_win_get_ctl(w->nodes, 7), n > 0);
    // With no node left button 7 has just been disabled, so the focus goes to button 5, which adds
    // one.
    gk_set_focus(gk_win_get_ctl(w->nodes, n > 0 ? 7 : 5));
    w->nodesChanged = 1;
}

long nodesHandler(GkWin d, GkEvent* ev) {
    auto* w = reinterpret_cast<ZlinkWork*>(gk_vobj_get_data(d));
    // Shared by Cancel and by closing the window: asks when something was changed, then puts back
    // the nodes and the change flag from opening.
    auto cancel = [&] {
        if (w->nodesChanged == 1 && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) return;
        // Restores a fresh copy instead of undo itself, because GK_E_DESTROY frees undo; handing
        // that list over would leave pnode pointing to freed memory.
        if (GkSList* restored = copyList(w->undo)) {
            freeList(w->pnode);
            w->pnode = restored;
        }
        w->change = w->changeBefore;
        gk_vobj_destroy(d);
    };
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(d, 2310, true);
        w->nodes = d;
        // Saved before the flag is cleared in the next line. OK later combines the two, and Cancel
        // puts the saved value back.
        w->changeBefore = w->change;
        w->change = WIN_UNCHANGED;
        w->nodesChanged = 0;
        // Must be taken before the user can touch the nodes, since Cancel goes back to exactly
        // this state.
        w->undo = copyList(w->pnode);
        fillNodeNames(w);
        gk_vobj_set_enabled(gk_win_get_ctl(d, 5), w->displayOnly == 0);
        gk_vobj_set_enabled(gk_win_get_ctl(d, CTL_OK), w->displayOnly == 0);
        gk_set_focus(nodesList(w));
        break;
    case GK_E_CONTROL:
        if (ev->ctlId == CTL_OK) {
            // Changes made before this dialog opened still count when no node was touched in it.
            w->change = w->changeBefore == WIN_CHANGED || w->nodesChanged == 1 ? WIN_CHANGED : WIN_UNCHANGED;
            gk_vobj_destroy(d);
        } else if (ev->ctlId == CTL_CANCEL) {
            cancel();
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if (ev->ctlId == 5 && ev->action == GK_CA_CLICK && w->displayOnly == 0) {
            openNode(w, MODE_NEW);
        } else if ((ev->ctlId == 6 && ev->action == GK_CA_CLICK) || (ev->ctlId == 4 && ev->action == GK_CA_DBLCLICK)) {
            // Also allowed in display-only mode, where the node dialog opens with its OK disabled.
            openNode(w, MODE_EDIT);
        } else if (ev->ctlId == 7 && ev->action == GK_CA_CLICK && w->displayOnly == 0) {
            FnDeletePNode(w);
        }
        break;
    case GK_E_CLOSE: cancel(); break;
    case GK_E_DESTROY:
        freeList(w->undo);
        w->undo = nullptr;
        w->nodes = 0;
        gk_help_set_assoc(d, 0, true);
        break;
    default: break;
    }
    return 0;
}

// --- The write of the window's OK ---

const char* method(unsigned char m) { return m == 1 ? "basic" : "crypt"; }

// Stores the local node name and returns true when the row is written. A missing row is added, and
// an existing one is replaced by a delete and a put.
bool writeLocal(GkWin win, ZlinkWork* w) {
    const std::string name = text(win, 5);
    if (name.empty()) {
        FnShowError(6762, 0);
        gk_set_focus(gk_win_get_ctl(win, 5));
        return false;
    }
    // Starts from the loaded definition, so fields that the window does not show, such as the
    // trace levels, are kept.
    s_localdef next = w->local;
    SET(next.nodeName, name);
    s_localdef stored{};
    // Reads the stored row again. It tells whether to add or replace, is the row to delete, and
    // supplies the old values for the log.
    const int32_t read = GetLocalDef(&stored);
    int32_t rc = 0;
    if (read == RDX_SQL_NOT_FOUND) {
        if (rc = PutLocalDef(&next); rc != 0) {
            FnShowError(6781, 0);
            trace("FnWriteISCASP", "PutLocalDef get SQL error %d when creating new Local Node Name", rc);
            return false;
        }
        custLog("ADDED Node:" + name + "  ");
    } else if (read == 0) {
        if (rc = DeleteLocalDef(&stored); rc != 0) {
            FnShowError(6781, 0);
            trace("FnWriteISCASP", "DeleteLocalDef get SQL error %d when updating Local Node Name", rc);
            return false;
        }
        if (rc = PutLocalDef(&next); rc != 0) {
            FnShowError(6781, 0);
            trace("FnWriteISCASP", "PutLocalDef get SQL error %d when updating Local Node Name", rc);
            return false;
        }
        const std::string old = FIELD(stored.nodeName);
        // The row is rewritten on every OK, but the log gets an entry only when the name differs.
        if (!old.empty() && old != name) custLog("CHANGED NODE  OLD PNODE:" + old + " NEW PNODE:" + name);
        char entry[96];
        if (stored.tpiTraceLevel != next.tpiTraceLevel) {
            std::snprintf(entry, sizeof entry, "CHANGED APPC Trace OLD TRACE:%d NEW PNODE:%d", stored.tpiTraceLevel,
                          next.tpiTraceLevel);
            custLog(entry);
        }
        if (stored.tciTraceLevel != next.tciTraceLevel) {
            std::snprintf(entry, sizeof entry, "CHANGED APPC Trace OLD TRACE:%d NEW PNODE:%d", stored.tciTraceLevel,
                          next.tciTraceLevel);
            custLog(entry);
        }
    } else {
        FnShowError(6779, 0);
        trace("FnWriteISCASP", "GetLocalDef get SQL error %d", read);
        return false;
    }
    // Makes the written definition the base for another OK, in case a later step fails and the
    // window stays open.
    w->local = next;
    return true;
}

void logNodeChanges(const ACT_ISC_ENTRY& o, const ACT_ISC_ENTRY& n) {
    const std::string head = "CHANGED FIELD for PNODE: " + FIELD(n.partnerNode) + ". ";
    // Writes one log entry for each field that differs. Example: a port changed from 5000 to 5001
    // adds " OLD PORT: 5000 NEW PORT: 5001" to the head.
    auto pair = [&](const char* what, const std::string& a, const std::string& b) {
        if (a != b) custLog(head + " OLD " + what + ": " + a + " NEW " + what + ": " + b);
    };
    pair("SYMB DEST", FIELD(o.symbolicDestination), FIELD(n.symbolicDestination));
    pair("TP", FIELD(o.tpName), FIELD(n.tpName));
    pair("HOST", FIELD(o.hostName), FIELD(n.hostName));
    pair("PORT", std::to_string(o.msgPort), std::to_string(n.msgPort));
    pair("UID", FIELD(o.csi[0].userId), FIELD(n.csi[0].userId));
    pair("PEM", method(o.pwMethod), method(n.pwMethod));
    // The log says that the password changed and shows neither value. All 8 bytes are compared,
    // because the field need not be terminated.
    if (std::memcmp(o.csi[0].password, n.csi[0].password, 8) != 0) custLog(head + " PASSWORD WAS CHANGED");
    pair("ALTERNATE GATEWAY", FIELD(o.gatewayNode), FIELD(n.gatewayNode));
}

// Writes the journal from oldest to newest, so a node created and then edited is added before it
// is updated. Stops at the first failure with the later entries still pending.
bool writeNodes(ZlinkWork* w) {
    for (int i = 0; i < xvt_slist_count(w->pnode); ++i) {
        std::string name;
        ZlElement* e = elementAt(w->pnode, i, &name);
        if (e->status == ST_LOADED) continue;
        ACT_ISC_ENTRY n;
        // The definition functions may alter the record they get, so they work on a copy and the
        // journal keeps what the user entered.
        std::memcpy(&n, e->record, kRecord);
        // Noted before the call, since the password bytes may look different after it.
        const bool passwordSet = n.csi[0].password[0] != '\0';
        int32_t rc = 0;
        const char* call = "";
        if (e->status == ST_CREATED) {
            call = "AddNodeDef";
            // The entry tells what the user gave; the write changes the record.
            const unsigned char chosenMethod = n.pwMethod;
            rc = AddNodeDef(&n);
            if (rc == 0) {
                char entry[400];
                std::snprintf(entry, sizeof entry,
                              "ADDED PARTNER NODE:%s SYMB_DEST:%s TP:%s HOST:%s PORT:%d UID:%s PWD USED:%s PEM:%s "
                              "ALTERNATE GATEWAY:%s",
                              FIELD(n.partnerNode).c_str(), FIELD(n.symbolicDestination).c_str(),
                              FIELD(n.tpName).c_str(), FIELD(n.hostName).c_str(), n.msgPort,
                              FIELD(n.csi[0].userId).c_str(), passwordSet ? "YES" : "NO",
                              method(chosenMethod), FIELD(n.gatewayNode).c_str());
                custLog(entry);
            }
        } else if (e->status == ST_DELETED) {
            call = "DeleteNodeDef";
            rc = DeleteNodeDef(&n);
            if (rc == 0) custLog("DELETED PNODE:  " + name + " ");
        } else {
            ACT_ISC_ENTRY stored{};
            const int32_t read = GetNodeDef(&stored, name.c_str());
            // An undecryptable old password is tolerated, because the stored record serves only
            // for the comparison in the log.
            if (read == 4) {
                trace("FnWriteISCASP", "GetNodeDef: Password couldn't be decrypted");
            } else if (read != 0) {
                FnShowError(6779, 0);
                trace("FnWriteISCASP", "GetNodeDef get SQL error %d", read);
                explicit_bzero(&n, sizeof n);
                return false;
            }
            call = "UpdateNodeDef";
            // The log must compare what the user entered, so this copy is made before
            // UpdateNodeDef can change n.
            ACT_ISC_ENTRY compared = n;
            rc = UpdateNodeDef(&n);
            if (rc == 0) logNodeChanges(stored, compared);
            explicit_bzero(&stored, sizeof stored);
            explicit_bzero(&compared, sizeof compared);
        }
        // Common to the three calls; call names the one that failed in the trace.
        if (rc != 0) {
            FnShowError(6779, 0);
            trace("FnWriteISCASP", "%s: SQL Error: %ld  PNode: %s  Host: %s  Port: %d", call, static_cast<long>(rc),
                  FIELD(n.partnerNode).c_str(), FIELD(n.hostName).c_str(), n.msgPort);
            explicit_bzero(&n, sizeof n);
            return false;
        }
        explicit_bzero(&n, sizeof n);
        // Written: a second OK after a later failure does not write it again.
        e->status = ST_LOADED;
    }
    return true;
}

std::string transText(const ACT_ASP_ENTRY& a) { return formatText(a); }

// One new ASP gives three log entries, numbered (1) to (3): names and partner, queues and
// transfer, exits and flags.
void logAspAdded(const ACT_ASP_ENTRY& a) {
    char entry[512];
    std::snprintf(entry, sizeof entry, "ADDED ASP(1) ASP:%s DESCR: %s MTP:%s PASP:%s PMTP:%s PNODE:%s",
                  FIELD(a.localAsp).c_str(), FIELD(a.freeFormName).c_str(), FIELD(a.localMtp).c_str(),
                  FIELD(a.partnerAsp).c_str(), FIELD(a.partnerMtp).c_str(), FIELD(a.partnerNode).c_str());
    custLog(entry);
    std::snprintf(entry, sizeof entry,
                  "ADDED ASP(2) SQ_URG:%s SQ_NRM:%s SQ_LOW:%s REC_QU:%s ACK_QU:%s AUTO:%d AUTH:%d ENCR:%d CONN:%s TRANS:%s",
                  FIELD(a.sendQueue[0]).c_str(), FIELD(a.sendQueue[1]).c_str(), FIELD(a.sendQueue[2]).c_str(),
                  FIELD(a.receiveQueue).c_str(), FIELD(a.ackWaitQueue).c_str(), a.autoStart, a.authenticate, a.encrypt,
                  connText(a.prefConnection).c_str(), transText(a).c_str());
    custLog(entry);
    std::snprintf(entry, sizeof entry, "ADDED ASP(3) APPL_EXIT:%s SEC_EXIT:%s SEC_KEY_MOD:%s FLAG1:%d FLAG2:%d AUDIT:%d",
                  FIELD(a.applExit).c_str(), FIELD(a.securityExit).c_str(), FIELD(a.keyModifier).c_str(),
                  a.userExitFlag1, a.userExitFlag2, a.auditFlag);
    custLog(entry);
}

void logAspChanges(const ACT_ASP_ENTRY& o, const ACT_ASP_ENTRY& n) {
    const std::string asp = FIELD(n.localAsp);
    // The format receives the ASP name, the old value and the new value, in this order. Equal
    // values write nothing.
    auto text = [&](const char* format, const std::string& a, const std::string& b) {
        if (a == b) return;
        char entry[512];
        std::snprintf(entry, sizeof entry, format, asp.c_str(), a.c_str(), b.c_str());
        custLog(entry);
    };
    auto number = [&](const char* format, int a, int b) {
        if (a == b) return;
        char entry[256];
        std::snprintf(entry, sizeof entry, format, asp.c_str(), a, b);
        custLog(entry);
    };
    text("CHANGED FIELD for ASP:%s OLD MTP: %s  NEW MTP: %s", FIELD(o.localMtp), FIELD(n.localMtp));
    text("CHANGED FIELD for ASP:%s OLD PASP: %s  NEW PASP: %s", FIELD(o.partnerAsp), FIELD(n.partnerAsp));
    text("CHANGED FIELD for ASP:%s OLD PMTP: %s  NEW PMTP: %s", FIELD(o.partnerMtp), FIELD(n.partnerMtp));
    text("CHANGED FIELD for ASP:%s OLD PNODE: %s  NEW PNODE: %s", FIELD(o.partnerNode), FIELD(n.partnerNode));
    text("CHANGED FIELD for ASP:%s OLD SQ_URG: %s  NEW SQ_URG: %s", FIELD(o.sendQueue[0]), FIELD(n.sendQueue[0]));
    text("CHANGED FIELD for ASP:%s OLD SQ_NRM: %s  NEW SQ_NRM: %s", FIELD(o.sendQueue[1]), FIELD(n.sendQueue[1]));
    text("CHANGED FIELD for ASP:%s OLD SQ_LOW: %s  NEW SQ_LOW: %s", FIELD(o.sendQueue[2]), FIELD(n.sendQueue[2]));
    text("CHANGED FIELD for ASP:%s OLD REC_QU: %s  NEW REC_QU: %s", FIELD(o.receiveQueue), FIELD(n.receiveQueue));
    text("CHANGED FIELD for ASP:%s OLD ACK_QU: %s  NEW ACK_QU: %s", FIELD(o.ackWaitQueue), FIELD(n.ackWaitQueue));
    // Compares the display texts, so two stored numbers that both read as TCP/IP give no entry.
    text("CHANGED FIELD for ASP:%s OLD CONN: %s  NEW_CONN: %s", connText(o.prefConnection), connText(n.prefConnection));
    // Format and encoding are compared as one text; a different encoding under "Queue Buffer" is
    // no change.
    text("CHANGED FIELD for ASP:%s OLD TRANS: %s  NEW TRANS: %s", transText(o), transText(n));
    number("CHANGED FIELD for ASP:%s OLD ENCR: %d  NEW ENCR: %d", o.encrypt, n.encrypt);
    number("CHANGED FIELD for ASP:%s OLD AUTH: %d  NEW AUTH: %d", o.authenticate, n.authenticate);
    number("CHANGED FIELD for ASP:%s OLD AUTO: %d  NEW AUTO: %d", o.autoStart, n.autoStart);
    number("CHANGED FIELD for ASP:%s OLD USER FLAG 1: %d  NEW USER FLAG 1: %d", o.userExitFlag1, n.userExitFlag1);
    number("CHANGED FIELD for ASP:%s OLD USER FLAG 2: %d  NEW USER FLAG 2: %d", o.userExitFlag2, n.userExitFlag2);
    number("CHANGED FIELD for ASP:%s OLD TRACE: %d  NEW TRACE: %d", o.traceLevel, n.traceLevel);
    text("CHANGED FIELD for ASP: %s OLD APPLICATION USER EXIT: %s  NEW APPLICATION USER EXIT: %s", FIELD(o.applExit),
         FIELD(n.applExit));
    text("CHANGED FIELD for ASP: %s OLD SECURITY USER EXIT: %s  NEW SECURITY USER EXIT: %s", FIELD(o.securityExit),
         FIELD(n.securityExit));
    text("CHANGED FIELD for ASP: %s OLD SECURITY KEY MODIFIER: %s  NEW SECURITY SECURITY MODIFIER: %s",
         FIELD(o.keyModifier), FIELD(n.keyModifier));
    number("CHANGED FIELD for ASP: %s OLD AUDIT LOGGING: %d  NEW AUDIT LOGGING: %d", o.auditFlag, n.auditFlag);
}

// The alarm of an Autostart ASP and the queue events of its send queues.
bool writeAspAlarm(ACT_ASP_ENTRY* a, const char* action) {
    // Runs before the ASP itself is stored, because the name made here becomes part of its record.
    int16_t number = 0;
    if (int32_t rc = SqlGetZlinkAlarmNext(&number); rc != 0) {
        FnShowError(6779, 0);
        trace("FnWriteISCASP", "SqlGetZlinkAlarmNext get SQL error %d", rc);
        return false;
    }
    char name[16];
    // The number is padded to four digits: 7 gives "OZWS0007".
    std::snprintf(name, sizeof name, "%s%4.4d", "OZWS", number);
    // Keeping the name in the ASP lets dropAspAlarm find the alarm when the ASP is later changed
    // or deleted.
    SET(a->alarmName, std::string(name));
    adt record;
    FnBuildAlarm(&record, name, "", 0);
    if (SqlWriteADT(&record) != 0) {
        FnShowError(6754, 0);
        trace("FnWriteISCASP", "SqlWriteADT:  Alarm: %s  Programname: %s  Action: %s", name, record.programField, action);
        return false;
    }
    // One event for each send queue in use. dropAspAlarm removes them by the same pairs of alarm
    // and queue.
    for (const auto& q : a->sendQueue)
        if (q[0] != '\0' && SqlWriteQEDT(name, FIELD(q).c_str()) != 0) {
            FnShowError(6754, 0);
            trace("FnWriteISCASP", "SqlWriteQEDT");
            return false;
        }
    return true;
}

// Drops the alarm of a stored Autostart ASP; false when a failure stops the write.
bool dropAspAlarm(const ACT_ASP_ENTRY& a, const char* why, bool stopOnEvents) {
    const std::string alarm = FIELD(a.alarmName);
    // An alarm that is already gone counts as deleted.
    if (int32_t rc = SqlDeleteADT(alarm.c_str()); rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        FnShowError(6754, 0);
        trace("FnWriteISCASP", "SqlDeleteADT (Alarm: %s) (%s)", alarm.c_str(), why);
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (a.sendQueue[i][0] == '\0') continue;
        if (int32_t rc = SqlDeleteQEDT(alarm.c_str(), FIELD(a.sendQueue[i]).c_str()); rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            FnShowError(6754, 0);
            trace("FnWriteISCASP", "SqlDeleteQEDT (Alarm: %s, Queue: %s) (%s sq%d)", alarm.c_str(),
                  FIELD(a.sendQueue[i]).c_str(), why, i + 1);
            // A failed event deletion stops an update, but during the deletion of an ASP the loop
            // goes on with the next queue after the message.
            if (stopOnEvents) return false;
        }
    }
    return true;
}

// Works through the journal in the same way as writeNodes, and also keeps the alarms in step with
// each ASP's Autostart setting.
bool writeAsps(ZlinkWork* w) {
    for (int i = 0; i < xvt_slist_count(w->asp); ++i) {
        std::string name;
        ZlElement* e = elementAt(w->asp, i, &name);
        if (e->status == ST_LOADED) continue;
        ACT_ASP_ENTRY a;
        std::memcpy(&a, e->record, kRecord);
        if (e->status == ST_CREATED) {
            // Cleared first, so an ASP without Autostart is stored with no alarm name.
            a.alarmName[0] = '\0';
            if (a.autoStart == 1 && !writeAspAlarm(&a, "ADDED")) return false;
            if (int32_t rc = AddASPDef(&a); rc != 0) {
                FnShowError(6780, 0);
                trace("FnWriteISCASP", "AddASPDef: SQL Error: %ld  ASP: %s  PASP: %s  PNode: %s", static_cast<long>(rc),
                      name.c_str(), FIELD(a.partnerAsp).c_str(), FIELD(a.partnerNode).c_str());
                return false;
            }
            logAspAdded(a);
        } else if (e->status == ST_DELETED) {
            // The alarm to drop is the one in the database. A record taken from the dialog carries
            // no alarm name, so the stored one is preferred and the journal's is used only when
            // the read fails.
            ACT_ASP_ENTRY stored{};
            SET(stored.localAsp, name);
            const ACT_ASP_ENTRY& gone = GetASPDef(&stored) == 0 ? stored : a;
            if (gone.autoStart == 1 && !dropAspAlarm(gone, "Delete ASP", false)) return false;
            if (int32_t rc = DeleteASPDef(&a); rc != 0) {
                FnShowError(6780, 0);
                trace("FnWriteISCASP", "DeleteASPDef: SQL error: %ld  ASP: >>%s<<", static_cast<long>(rc), name.c_str());
                return false;
            }
            custLog("DELETED ASP:  " + name + " PARTNERNODE: " + FIELD(a.partnerNode));
        } else {
            ACT_ASP_ENTRY stored{};
            SET(stored.localAsp, name);
            if (int32_t rc = GetASPDef(&stored); rc != 0) {
                FnShowError(6754, 0);
                trace("FnWriteISCASP", "GetASPDef get SQL error %d", rc);
                return false;
            }
            // The stored record supplies the old alarm name and the old send queues, which the
            // user may just have changed. The new alarm below gets a new number and the new
            // queues.
            if (stored.autoStart == 1 && !dropAspAlarm(stored, "Update ASP", true)) return false;
            a.alarmName[0] = '\0';
            if (a.autoStart == 1 && !writeAspAlarm(&a, "NAME_EDIT")) return false;
            if (int32_t rc = UpdateASPDef(&a); rc != 0) {
                FnShowError(6780, 0);
                trace("FnWriteISCASP", "UpdateASPDef: SQL Error: %ld  ASP: %s  PASP: %s  PNode: %s",
                      static_cast<long>(rc), name.c_str(), FIELD(a.partnerAsp).c_str(), FIELD(a.partnerNode).c_str());
                return false;
            }
            // Logged after the update succeeded, against the record read before it.
            logAspChanges(stored, a);
        }
        e->status = ST_LOADED;
    }
    return true;
}

bool FnWriteISCASP(GkWin win, ZlinkWork* w) {
    QRXFuncTrace trace(kComponent, "FnWriteISCASP", __FILE__, __LINE__);
    // The chain stops at the first part that fails. The window then stays open, and a second OK
    // starts again with the local node.
    return writeLocal(win, w) && writeNodes(w) && writeAsps(w);
}

void closeWindow(GkWin win, ZlinkWork* w) {
    // Typing in field 5 does not set the change flag, so its text is compared separately.
    // Display-only mode closes without a question.
    if ((w->change == WIN_CHANGED || text(win, 5) != w->shownLocal) && w->displayOnly == 0 &&
        FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1)
        return;
    gk_vobj_destroy(win);
}

}  // namespace

long FnWinZlink(GkWin win, GkEvent* ev) {
    // At GK_E_CREATE the slot holds the InitDlg pointer and not yet the work area.
    auto* w = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<ZlinkWork*>(gk_vobj_get_data(win));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(win));
        gk_help_set_assoc(win, 2300, true);
        gk_help_set_menu_assoc(win, 1015, 2310);
        // Set while the window exists; the GK_E_DESTROY branch clears it again, also after a
        // failed start.
        CustHostLinkWindowOpen = true;
        w = new (std::nothrow) ZlinkWork;
        if (w == nullptr || (w->asp = xvt_slist_create()) == nullptr || (w->pnode = xvt_slist_create()) == nullptr) {
            FnShowError(4002, 0);
            delete w;
            // Without this the GK_E_DESTROY branch would take the InitDlg pointer in the slot for
            // a work area and free it.
            gk_vobj_set_data(win, 0);
            gk_vobj_destroy(win);
            break;
        }
        w->win = win;
        w->init = init;
        w->displayOnly = init->displayOnly;
        // Stored before the load, so that destroying the window after a failed load releases the
        // journals.
        gk_vobj_set_data(win, reinterpret_cast<long>(w));
        if (!FnInitZlink(win, w)) {
            FnShowError(4015, 0);
            trace("FnWinZlink", "FnInitZlink returns error");
            gk_vobj_destroy(win);
        }
        break;
    }
    case GK_E_CONTROL:
        if (w == nullptr || w->filling) break;
        switch (ev->ctlId) {
        case CTL_OK:
            // The window closes only when everything was written; otherwise the user's edits stay
            // and OK can be pressed again.
            if (w->displayOnly == 0 && FnWriteISCASP(win, w)) {
                CustState = CUST_CHANGED;
                gk_vobj_destroy(win);
            }
            break;
        case CTL_CANCEL: closeWindow(win, w); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(win, ev); break;
        case 5:
            if (ev->action != GK_CA_CHANGE) break;
            if (w->displayOnly != 0) {
                // The flag keeps the restored text from being handled as yet another change.
                w->filling = true;
                setText(win, 5, w->shownLocal);
                w->filling = false;
                gk_beep();
            } else {
                long position = 0;
                EntryFieldCheckProc(ev->ctl, &position);
            }
            break;
        case 7:
            if (ev->action == GK_CA_DBLCLICK) openAsp(win, w, MODE_EDIT, 7);
            break;
        case 8:
            if (w->displayOnly != 0) break;
            // checkAsp demands a partner node, so a new ASP makes no sense until at least one node
            // exists.
            if (current(w->pnode).empty())
                FnShowError(6788, 0);
            else
                openAsp(win, w, MODE_NEW, 8);
            break;
        // Allowed in display-only mode as well; the dialog then opens with its OK disabled.
        case 9: openAsp(win, w, MODE_EDIT, 9); break;
        case 10:
            if (w->displayOnly == 0) FnDeleteASP(win, w);
            break;
        default: break;
        }
        break;
    case GK_E_COMMAND:
        if (w == nullptr) break;
        // The menu command that opens Partner Nodes. The dialog is modal and works on the same
        // work area.
        if (ev->command == 1015) {
            if (gk_dlg_create_res(GK_MODAL, 162, nodesHandler, reinterpret_cast<long>(w)) == 0) {
                FnShowError(4014, 0);
                trace("FnWinZlink", "Error when calling dialog 'Partner Nodes'");
            }
            gk_set_focus(gk_win_get_ctl(win, 7));
        }
        break;
    case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
    case GK_E_CLOSE:
        // Without a work area there is nothing to ask about, so the window is closed directly.
        if (w != nullptr)
            closeWindow(win, w);
        else
            gk_vobj_destroy(win);
        break;
    case GK_E_DESTROY:
        CustHostLinkWindowOpen = false;
        if (GkWin f = gk_win_get_ctl(win, 5)) FreeEntryField(f);
        gk_help_set_assoc(win, 0, true);
        // The work area is the sole owner of the journals, so they go first and then the area.
        // Clearing the slot makes later events find no state.
        if (w != nullptr) {
            freeList(w->asp);
            freeList(w->pnode);
            freeList(w->undo);
            delete w;
            gk_vobj_set_data(win, 0);
        }
        break;
    default: break;
    }
    return 0;
}

// Looks for the queue in the stored ASP definitions, not in the journals of an open window.
// Returns 0 when the search ran and 8 when it could not; names receives the ASPs that use the
// queue, separated by commas.
int FnCheckQUsedInZLink(const char* queue, int32_t* found, char* names, int32_t size) {
    *found = 0;
    // Not even a terminator would fit, so nothing is written to names.
    if (size < 1) return 8;
    names[0] = '\0';
    int32_t count = 0;
    // On a read error found is set to 1, so a caller that looks at found alone sees the queue as
    // in use.
    if (int32_t rc = CountASPDefs(&count); rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        *found = 1;
        FnShowError(6783, 0);
        trace("FnCheckQUsedInZLink", "CountASPDefs get SQL error %d", rc);
        return 8;
    }
    if (count <= 0) return 0;
    std::vector<ACT_ASP_ENTRY> asps(static_cast<size_t>(count));
    if (int32_t rc = GetListofASPs(asps.data()); rc != 0) {
        *found = 1;
        FnShowError(6783, 0);
        trace("FnCheckQUsedInZLink", "GetListofASPs get SQL error %d", rc);
        return 8;
    }
    std::string list;
    bool full = false;
    for (const ACT_ASP_ENTRY& a : asps) {
        const std::string q = queue;
        // A queue counts as used in any of the five places: three send queues, the receive queue
        // and the acknowledgement queue.
        const bool uses = FIELD(a.sendQueue[0]) == q || FIELD(a.sendQueue[1]) == q || FIELD(a.sendQueue[2]) == q ||
                          FIELD(a.receiveQueue) == q || FIELD(a.ackWaitQueue) == q;
        if (!uses) continue;
        *found = 1;
        // The search goes on without adding names; once one did not fit, a shorter one after it is
        // not added either.
        if (full) continue;
        const std::string next = (list.empty() ? "" : ", ") + FIELD(a.localAsp);
        // Only whole names are added, with room for the terminator. Example: with size 10, "ASPA"
        // fits, but ", ASPB" would need 4 + 6 + 1 = 11 bytes, so names ends as "ASPA".
        if (list.size() + next.size() + 1 > static_cast<size_t>(size)) {
            full = true;
            continue;
        }
        list += next;
    }
    std::snprintf(names, static_cast<size_t>(size), "%s", list.c_str());
    return 0;
}
