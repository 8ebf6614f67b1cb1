// The ZOV customization of the customizer: the dialogs "ZOV Definitions"
// (118) and "ZOV Destination" (117). OK writes the message headers, the SWIFT
// destinations, the queues of the background process and the four numbers
// straight into the database inside the customizer's open unit of work; the
// queue name locks change in the second control-table area.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "rdx/sqlcode.h"
#include "usedfdb/usedfdb.h"

namespace {

// Both dialogs answer to these three ids. Other ids are plain numbers with a meaning per dialog: 4
// is the header list in FnDlgZOV but the destination field in destHandler.
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };
constexpr char kBase[] = "ZIBOL BASE";
constexpr char kNone[] = "--None--";
const char* const kSupportCenters[] = {"SWHQUSUSAXXX", "SWHQNLNLAXXX", "SWHQHKHKAXXX"};

GkWin ctl(GkWin dialog, int id) { return gk_win_get_ctl(dialog, id); }

std::string title(GkWin control) {
    char buf[101] = "";
    gk_vobj_get_title(control, buf, sizeof buf);
    return buf;
}

// Zeroes the whole field before copying, so no bytes of an earlier, longer text remain. Records
// filled this way are compared with memcmp, where such leftovers would count as a change.
void setField(char* to, size_t size, const std::string& text) {
    std::memset(to, 0, size);
    CopyFixedText(to, size, text);
}

void log(const std::string& text) { FnWriteCustLog("ZOV", text.c_str()); }

// A header as the list holds it. readAll leaves changed false, FnCallDestDialog sets it, and
// FnGetUSEHeaders writes just the entries that have it set.
struct Header {
    MSGHEADER record{};
    bool changed = false;
};

// Builds both the text of a list row and the key of the headers map. FnDelete and FnCallDestDialog
// find an entry by the text of its row, so the two must stay identical.
std::string lineOf(const MSGHEADER& h) { return std::string(h.destination) + "      " + h.emittingLT; }

// A destination as the database had it when the dialog opened. This list is kept apart from the
// headers map because an edited or deleted header leaves the map, while its old row must still be
// found and deleted on OK.
struct StoredDestination {
    std::string destination;
    bool deleted = false;
};

// Everything the main dialog knows between opening and OK. dest, def and queuesAtOpen keep the
// values as read and serve as the base for comparison. Current centers and numbers live in the
// controls and are read back by shownDest and shownNumbers, while queue choices go into queues as
// they are made. The window's data pointer holds this object, and FnDlgZOV deletes it on
// GK_E_DESTROY.
struct ZovState {
    GkWin dialog = 0;
    int16_t displayOnly = 0;
    std::map<std::string, Header> headers;  // by list line
    std::vector<StoredDestination> stored;
    DEST dest{};
    USEDEF def{};
    WKSTQUEUES queuesAtOpen{}, queues{};
    bool headersChanged = false;
    std::string single;  // the line that is the single selection
    // True while the program itself fills controls. FnDlgZOV then ignores control events, so its
    // own settings are not taken for input of the user.
    bool filling = false;
};

// The number fields: field, spin button, maximum.
struct NumberField {
    int field, spin, maximum;
};
// The order is certTimeout, bkeTimeout, certExpiry, bkeStart. numberAt, shownNumbers and the log
// texts in FnGetUSEDefinitions index by the same position, so a change of order has to be made in
// each of them.
const NumberField kNumbers[4] = {{13, 14, 7}, {15, 16, 14}, {17, 18, 24}, {19, 20, 999}};
// Entry i is the group that fills list control 10 + i, whose choice is stored in the field that
// queueField gives for i.
const int kQueueGroup[3] = {8, 9, 11};

// Returns a pointer into the record itself, so callers can write through it as well as read. An
// index other than 0 or 1 gives rcvCmdQueue.
char* queueField(WKSTQUEUES& w, int i) { return i == 0 ? w.rcvMsgQueue : i == 1 ? w.nakMsgQueue : w.rcvCmdQueue; }

// Rebuilds the list from the map, so rows appear in the order of their keys. Rows selected before
// are gone afterwards, which is why callers follow with resetSelection.
void showHeaders(ZovState* s) {
    GkWin list = ctl(s->dialog, 4);
    xvt_list_clear(list);
    for (const auto& [line, h] : s->headers) xvt_list_add(list, -1, line.c_str());
}

// Button 5 serves for both New and Edit. With no single line remembered, FnCallDestDialog creates
// a header, so the button says New and is disabled in display-only mode.
void resetSelection(ZovState* s) {
    s->single.clear();
    gk_vobj_set_title(ctl(s->dialog, 5), "~New");
    gk_vobj_set_enabled(ctl(s->dialog, 5), s->displayOnly == 0);
    gk_vobj_set_enabled(ctl(s->dialog, 6), false);
}

// Fills list 10 + i with the queue names of its group and selects the stored one. The entry for no
// queue goes in first, so it is at index 0 and is there even when reading the names fails.
void FnFillQueueList(ZovState* s, int i) {
    GkWin list = ctl(s->dialog, 10 + i);
    xvt_list_clear(list);
    xvt_list_add(list, -1, kNone);
    RCODES rc{};
    uint16_t count = 0;
    if (BTGetGroupQCount(kBase, static_cast<uint16_t>(kQueueGroup[i]), &count, &rc) != 0) {
        FnShowError(6613, 0);
        return;
    }
    // Each name takes nine bytes, eight characters and a terminator, and one spare slot is added.
    // Two queues give 2 * 9 + 9 = 27 bytes, and a count of zero still gives a buffer that is not
    // empty.
    std::vector<char> names(static_cast<size_t>(count) * 9 + 9, '\0');
    if (count > 0 && BTGetGroupList(kBase, static_cast<uint16_t>(kQueueGroup[i]), &count, names.data(), &rc) != 0) {
        FnShowError(6613, 0);
        return;
    }
    for (uint16_t q = 0; q < count; ++q) {
        std::string name(&names[q * 9u], strnlen(&names[q * 9u], 8));
        if (!name.empty()) xvt_list_add(list, -1, name.c_str());
    }
    const char* stored = queueField(s->queues, i);
    // A stored name that is missing from the group falls back to index 0, the entry for no queue.
    // This changes the display alone: s->queues keeps the stored name until the user picks
    // another.
    if (gk_list_set_sel_text(list, stored[0] != '\0' ? stored : kNone, 0) < 0) gk_list_set_sel(list, 0, true);
}

// Puts the three lists back to what s->queues holds, after a pick in display-only mode. The
// filling flag keeps these selections from being handled as new picks.
void showQueues(ZovState* s) {
    s->filling = true;
    for (int i = 0; i < 3; ++i) {
        const char* q = queueField(s->queues, i);
        gk_list_set_sel_text(ctl(s->dialog, 10 + i), q[0] != '\0' ? q : kNone, 0);
    }
    s->filling = false;
}

// Loads headers, destinations, queues and numbers in turn. A single row that is not found becomes
// an empty record, so a first-time setup opens with blanks and zeros. On false the message has
// already been shown, and the caller just closes the dialog.
bool readAll(ZovState* s) {
    int16_t count = 0;
    int32_t rc = SqlGetDestinationCount(&count);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        FnShowError(6754, 0);
        CustTrace(1, "FnFillUSEHeaders", "SqlGetDestinationCount: %d", rc);
        return false;
    }
    if (count > 0) {
        std::vector<MSGHEADER> all(static_cast<size_t>(count));
        rc = SqlReadAllMsgHeader(all.data(), count);
        if (rc == 0 || rc == RDX_SQL_NOT_FOUND || rc == USEDF_MORE_ROWS)
            for (const MSGHEADER& h : all) {
                // The buffer is sized by an earlier count, so the read may fill fewer rows. The
                // unfilled ones stay zeroed and are skipped here.
                if (h.destination[0] == '\0') continue;
                s->headers[lineOf(h)].record = h;
                s->stored.push_back({h.destination, false});
            }
    }
    rc = SqlReadDestination(&s->dest);
    if (rc == RDX_SQL_NOT_FOUND) s->dest = DEST{};
    else if (rc != 0) {
        FnShowError(6754, 0);
        CustTrace(1, "FnDlgZOV", "SqlReadDestination: %d", rc);
        return false;
    }
    // Trailing blanks become zero bytes because shownDest pads with zeros. Without this, "ABC"
    // followed by blanks would differ from the same text read back from the control, and an
    // untouched dialog would look changed.
    for (char* f : {s->dest.keyCertCenter, s->dest.cardMgmtCenter, s->dest.supportCenter})
        for (size_t n = std::strlen(f); n > 0 && f[n - 1] == ' '; --n) f[n - 1] = '\0';
    rc = SqlReadWorkstation(&s->queuesAtOpen);
    if (rc == RDX_SQL_NOT_FOUND) s->queuesAtOpen = WKSTQUEUES{};
    else if (rc != 0) {
        FnShowError(6754, 0);
        CustTrace(1, "FnFillUSEQueues", "SqlReadWorkstation: %d", rc);
        return false;
    }
    // The row keeps its names padded with blanks; the names table does not.
    for (char* f : {s->queuesAtOpen.workstation, s->queuesAtOpen.rcvMsgQueue, s->queuesAtOpen.nakMsgQueue,
                    s->queuesAtOpen.rcvCmdQueue})
        for (size_t n = std::strlen(f); n > 0 && f[n - 1] == ' '; --n) f[n - 1] = '\0';
    // Copied after the blanks are cut, so the two records are equal byte for byte until the user
    // picks a queue.
    s->queues = s->queuesAtOpen;
    rc = SqlReadDefinitions(&s->def);
    if (rc == RDX_SQL_NOT_FOUND) s->def = USEDEF{};
    else if (rc != 0) {
        FnShowError(6754, 0);
        CustTrace(1, "FnFillUSEDefinition", "SqlReadDefinitions: %d", rc);
        return false;
    }
    return true;
}

int16_t numberAt(const USEDEF& d, int i) {
    return i == 0 ? d.certTimeout : i == 1 ? d.bkeTimeout : i == 2 ? d.certExpiry : d.bkeStart;
}

// Reads the numbers back from their fields. The record starts zeroed and atoi turns an empty text
// into 0, so the result can be compared with s->def as a whole.
USEDEF shownNumbers(GkWin dialog) {
    USEDEF d{};
    int16_t* f[4] = {&d.certTimeout, &d.bkeTimeout, &d.certExpiry, &d.bkeStart};
    for (int i = 0; i < 4; ++i) *f[i] = static_cast<int16_t>(std::atoi(title(ctl(dialog, kNumbers[i].field)).c_str()));
    return d;
}

DEST shownDest(GkWin dialog) {
    DEST d{};
    setField(d.keyCertCenter, sizeof d.keyCertCenter, title(ctl(dialog, 7)));
    setField(d.cardMgmtCenter, sizeof d.cardMgmtCenter, title(ctl(dialog, 8)));
    char buf[32] = "";
    gk_list_get_sel_text(ctl(dialog, 9), buf, sizeof buf);
    setField(d.supportCenter, sizeof d.supportCenter, buf);
    return d;
}

// ZOV Destination (117).

struct DestWork {
    ZovState* s = nullptr;
    Header* header = nullptr;  // null: a new header
    MSGHEADER start{};
    MSGHEADER result{};
    bool done = false;
    bool filling = false;
};

void enablePeriod(GkWin d, bool on) {
    for (int id : {10, 11, 12}) gk_vobj_set_enabled(ctl(d, id), on);
}

void showHeader(GkWin d, DestWork* w) {
    w->filling = true;
    const MSGHEADER& h = w->start;
    gk_vobj_set_title(ctl(d, 4), h.destination);
    gk_vobj_set_title(ctl(d, 17), std::string(h.destination).substr(0, 4).c_str());
    // The first four characters of the emitting LT always come from the destination and appear in
    // control 17, so the field holds just the rest. "ABCDUS33AXXX" is shown as "ABCD" and
    // "US33AXXX".
    gk_vobj_set_title(ctl(d, 5), std::string(h.emittingLT).size() > 4 ? std::string(h.emittingLT).substr(4, 8).c_str() : "");
    const bool urgent = h.priority[0] == 'U';
    gk_ctl_set_checked(ctl(d, 9), urgent);
    gk_ctl_set_checked(ctl(d, 8), !urgent);
    const char m = h.delivMonitoring[0];
    // Monitoring packs two check boxes into one character: 1 is the warning in control 6, 2 the
    // notification in control 7, and 3 both. The obsolescence period is enabled just for 1 and 3,
    // the values that include the warning.
    gk_ctl_set_checked(ctl(d, 6), m == '1' || m == '3');
    gk_ctl_set_checked(ctl(d, 7), m == '2' || m == '3');
    gk_vobj_set_title(ctl(d, 11), h.obsolescence[0] != '\0' ? h.obsolescence : "3");
    enablePeriod(d, m == '1' || m == '3');
    w->filling = false;
}

// The reverse of showHeader: builds a record from the controls without checking it. Unlike a fresh
// record, it stores a blank when neither monitoring box is checked, a difference that sameHeader
// evens out.
MSGHEADER takeValues(GkWin d) {
    MSGHEADER h{};
    const std::string dest = title(ctl(d, 4)), lt = title(ctl(d, 5));
    setField(h.destination, sizeof h.destination, dest);
    // Five characters are completed with "XXX", so destination "ABCDUS33" with "US33A" gives
    // "ABCDUS33AXXX". Eight characters are used as they are, and both forms end up twelve long.
    setField(h.emittingLT, sizeof h.emittingLT, dest.substr(0, 4) + lt + (lt.size() == 5 ? "XXX" : ""));
    setField(h.obsolescence, sizeof h.obsolescence, title(ctl(d, 11)).substr(0, 3));
    setField(h.priority, sizeof h.priority, gk_ctl_is_checked(ctl(d, 8)) ? "N" : "U");
    const bool warning = gk_ctl_is_checked(ctl(d, 6)), notification = gk_ctl_is_checked(ctl(d, 7));
    setField(h.delivMonitoring, sizeof h.delivMonitoring, warning && notification ? "3" : warning ? "1" : notification ? "2" : " ");
    return h;
}

// Characters 1 to 4 letters; "*" in 5 makes 5 to 8 all "*"; else 5 and 6
// letters and the rest letters, digits or "*".
bool addressValid(const std::string& a) {
    // Eight characters fit a destination, twelve an emitting LT as takeValues builds it.
    if (a.size() != 8 && a.size() != 12) return false;
    for (size_t i = 0; i < 4; ++i)
        if (a[i] < 'A' || a[i] > 'Z') return false;
    if (a[4] == '*') return a.substr(4, 4) == "****";
    for (size_t i = 4; i < a.size(); ++i) {
        const bool letter = a[i] >= 'A' && a[i] <= 'Z';
        // Index 4 and 5 must be letters; from index 6 on digits and "*" pass too. "ABCDUS3*" is
        // accepted, while "ABCDU333" fails at index 5.
        if (i < 6 ? !letter : !(letter || (a[i] >= '0' && a[i] <= '9') || a[i] == '*')) return false;
    }
    return true;
}

bool sameHeader(const MSGHEADER& a, const MSGHEADER& b) {
    // An empty monitoring field and a blank mean the same. A new header starts with the former and
    // takeValues yields the latter, so without this an untouched dialog would count as changed.
    const char ma = a.delivMonitoring[0] == '\0' ? ' ' : a.delivMonitoring[0];
    const char mb = b.delivMonitoring[0] == '\0' ? ' ' : b.delivMonitoring[0];
    return std::strcmp(a.destination, b.destination) == 0 && std::strcmp(a.emittingLT, b.emittingLT) == 0 &&
           std::strcmp(a.priority, b.priority) == 0 && std::strcmp(a.obsolescence, b.obsolescence) == 0 && ma == mb;
}

// Checks lengths alone, at each change of the two address fields. Five and eight are the lengths
// takeValues can turn into a full emitting LT; the characters themselves are checked when OK is
// pressed.
void enableDestOK(GkWin d, DestWork* w) {
    const size_t dest = title(ctl(d, 4)).size(), lt = title(ctl(d, 5)).size();
    gk_vobj_set_enabled(ctl(d, CTL_OK), w->s->displayOnly == 0 && dest == 8 && (lt == 5 || lt == 8));
}

// Event handler of the destination dialog. It changes nothing in the ZovState: OK leaves its
// record in the DestWork, and FnCallDestDialog puts it into the map after the dialog has closed.
long destHandler(GkWin d, GkEvent* ev) {
    auto* w = reinterpret_cast<DestWork*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(d, 2410, true);
        // Stays set until showHeader clears it at its end, so events raised while the fields are
        // set up are ignored.
        w->filling = true;
        char dest[] = "GGGGGGUU", lt[] = "GGUUUUUU", period[] = "999";
        InitEntryField(ctl(d, 4), dest, const_cast<char*>(""));
        InitEntryField(ctl(d, 5), lt, const_cast<char*>(""));
        InitEntryField(ctl(d, 11), period, const_cast<char*>(""));
        SetReadonlyStyle(ctl(d, 11));
        gk_sbar_set_range(ctl(d, 12), 0, 100);
        gk_sbar_set_pos(ctl(d, 12), 50);
        if (w->header == nullptr) {
            setField(w->start.priority, sizeof w->start.priority, "N");
            setField(w->start.obsolescence, sizeof w->start.obsolescence, "3");
        } else {
            w->start = w->header->record;
        }
        showHeader(d, w);
        enableDestOK(d, w);
        gk_set_focus(ctl(d, 4));
        break;
    }
    case GK_E_CONTROL: {
        if (w->filling) break;
        const int id = ev->ctlId;
        if (id == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
            break;
        }
        if (id == CTL_CANCEL) {
            const MSGHEADER now = takeValues(d);
            // A new header without a destination counts as unchanged whatever else was set, so it
            // is dropped without a question. Otherwise the dialog stays open unless the answer is
            // 1.
            const bool unchanged = (w->header == nullptr && now.destination[0] == '\0') || sameHeader(now, w->start);
            if (!unchanged && w->s->displayOnly == 0 && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) break;
            FnCloseDialog(0, d);
            break;
        }
        if (w->s->displayOnly != 0) {
            if (id == CTL_OK) break;
            // In display-only mode each remaining control event is undone by showing the start
            // values again. showHeader sets filling, so this does not call itself forever.
            showHeader(d, w);
            gk_beep();
            break;
        }
        if (id == CTL_OK) {
            const MSGHEADER h = takeValues(d);
            if (!addressValid(h.destination)) {
                FnShowError(6751, 0);
                gk_set_focus(ctl(d, 4));
                break;
            }
            if (!addressValid(h.emittingLT)) {
                FnShowError(6751, 0);
                gk_set_focus(ctl(d, 5));
                break;
            }
            w->result = h;
            // OK without a real change leaves done false, so the header is not marked and no
            // database write follows from it.
            w->done = !sameHeader(h, w->start);
            for (int f : {4, 5, 11}) FreeEntryField(ctl(d, f));
            gk_vobj_destroy(d);
            break;
        }
        if ((id == 4 || id == 5) && ev->action == GK_CA_CHANGE) {
            long position = 0;
            if (EntryFieldCheckProc(ctl(d, id), &position) != 0) gk_beep();
            if (id == 4) {
                const std::string dest = title(ctl(d, 4));
                w->filling = true;
                gk_vobj_set_title(ctl(d, 17), dest.substr(0, 4).c_str());
                w->filling = false;
                // Looks for a duplicate once the destination is complete. Its own start value is
                // exempt, and so is the entry being edited, which is still in the map at this
                // time.
                if (dest.size() == 8 && dest != w->start.destination)
                    for (const auto& [line, h] : w->s->headers)
                        if (&h != w->header && dest == h.record.destination) {
                            FnShowError(6787, 0);
                            w->filling = true;
                            // Emptying the field also takes OK away, since enableDestOK runs after
                            // the loop and finds length 0. The filling flag keeps this change from
                            // being handled as typing.
                            gk_vobj_set_title(ctl(d, 4), "");
                            w->filling = false;
                            break;
                        }
            }
            enableDestOK(d, w);
        } else if (id == 8 || id == 9) {
            const bool urgent = id == 9;
            gk_ctl_set_checked(ctl(d, 9), urgent);
            gk_ctl_set_checked(ctl(d, 8), !urgent);
            // The warning follows the priority: urgent checks it and opens the period, normal
            // clears it and closes the period. Urgent with the notification is therefore stored as
            // 3, normal with the notification as 2.
            gk_ctl_set_checked(ctl(d, 6), urgent);
            enablePeriod(d, urgent);
        } else if (id == 6 && ev->action == GK_CA_CLICK) {
            // The warning box cannot be set on its own, as it depends on the priority buttons; a
            // click just beeps.
            gk_beep();
        } else if (id == 7 && ev->action == GK_CA_CLICK) {
            gk_ctl_set_checked(ctl(d, 7), !gk_ctl_is_checked(ctl(d, 7)));
        } else if (id == 11 && ev->action == GK_CA_FOCUS_IN) {
            // Hands the focus on to the spin button, so the period is changed by steps and not by
            // typing.
            gk_set_focus(ctl(d, 12));
        } else if (id == 12 && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
            FnSpinValue(ev->ctl, ctl(d, 11), ev->action == GK_CA_LINE_UP ? 1 : 2, 2, 999);
        }
        break;
    }
    case GK_E_CLOSE: {
        // Closing the window runs as Cancel, so it asks the same question about unsaved changes.
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return destHandler(d, &cancel);
    }
    case GK_E_DESTROY: gk_help_set_assoc(d, 0, true); break;
    default: break;
    }
    return 0;
}

// Opens the dialog for the single selected header, or for a new one when none is selected, and
// takes the result into the map. Nothing reaches the database before OK in the main dialog.
void FnCallDestDialog(ZovState* s) {
    DestWork w;
    w.s = s;
    auto it = s->single.empty() ? s->headers.end() : s->headers.find(s->single);
    if (it != s->headers.end()) w.header = &it->second;
    // The dialog is modal, so the call returns after it has closed. That is what allows w to live
    // on this stack.
    if (gk_dlg_create_res(GK_MODAL, 117, destHandler, reinterpret_cast<long>(&w)) == 0) {
        FnShowError(4014, 0);
        return;
    }
    if (!w.done) return;
    s->headersChanged = true;
    // The key contains both addresses, so an edited header may need a new key. Removing the old
    // entry first keeps the header from being listed twice. Its old destination remains in
    // s->stored, where markMovedHeaders finds it.
    if (it != s->headers.end()) s->headers.erase(it);
    Header h;
    h.record = w.result;
    h.changed = true;
    const std::string line = lineOf(h.record);
    s->headers[line] = h;
    showHeaders(s);
    resetSelection(s);
}

// Removes the selected headers from the map and marks their stored rows. A header created in this
// session has no stored row, so removing it causes no database delete.
void FnDelete(ZovState* s) {
    if (FnAskNoYes("No", "Yes", nullptr, 6631, 1, "the selected records") != 1) {
        gk_set_focus(ctl(s->dialog, 6));
        return;
    }
    GkWin list = ctl(s->dialog, 4);
    char buf[64];
    // The loop erases from the map but leaves the list control alone, so the row indexes and the
    // selection hold until showHeaders rebuilds it.
    for (int i = 0; i < gk_list_count(list); ++i) {
        if (!gk_list_is_sel(list, i) || gk_list_get_elt(list, i, buf, sizeof buf) == nullptr) continue;
        auto it = s->headers.find(buf);
        if (it == s->headers.end()) continue;
        const std::string dest = it->second.record.destination;
        s->headers.erase(it);
        s->headersChanged = true;
        for (StoredDestination& d : s->stored)
            if (d.destination == dest) d.deleted = true;
    }
    showHeaders(s);
    resetSelection(s);
    gk_set_focus(ctl(s->dialog, 5));
}

std::string queueText(const char* q) { return q[0] != '\0' ? q : kNone; }

// Writes the queues and the four numbers if they differ from the values at opening. An error with
// the queues is reported but does not keep the numbers from being written.
void FnGetUSEDefinitions(ZovState* s) {
    CustTrace(4, "FnGetUSEDefinitions", "queues at opening '%s' '%s' '%s', now '%s' '%s' '%s'", s->queuesAtOpen.rcvMsgQueue,
              s->queuesAtOpen.nakMsgQueue, s->queuesAtOpen.rcvCmdQueue, s->queues.rcvMsgQueue, s->queues.nakMsgQueue,
              s->queues.rcvCmdQueue);
    if (std::memcmp(&s->queues, &s->queuesAtOpen, sizeof s->queues) != 0) {
        RCODES rc{};
        // The names held at opening are released before the new ones are locked. A queue that
        // stays chosen is released too and locked again below, once the row is written.
        for (int i = 0; i < 3; ++i) {
            const char* q = queueField(s->queuesAtOpen, i);
            if (q[0] != '\0' && BTFreeName(q, &rc) != 0) {
                FnShowError(6716, 1, q);
                CustTrace(1, "FnGetUSEDefinitions", "BTFreeName");
            }
        }
        // A workstation row exists only for at least one queue. With all three lists on "--None--"
        // the row is deleted, and finding none to delete is no error.
        bool any = false;
        for (int i = 0; i < 3; ++i) any = any || queueField(s->queues, i)[0] != '\0';
        if (any) {
            const int32_t code = SqlUpdateWorkstation(&s->queues);
            if (code != 0) {
                FnShowError(6754, 0);
                CustTrace(1, "FnGetUSEDefinitions", "SqlUpdateWorkstation: %d", code);
            } else {
                log(std::string("CHANGED Workstation ") + s->queues.workstation + ": Queue 1 = " +
                    queueText(s->queues.rcvMsgQueue) + "  Queue 2 = " + queueText(s->queues.nakMsgQueue) +
                    "  Queue 3 = " + queueText(s->queues.rcvCmdQueue));
                for (int i = 0; i < 3; ++i) {
                    const char* q = queueField(s->queues, i);
                    if (q[0] != '\0' && BTLockName(q, &rc) != 0) {
                        FnShowError(6717, 1, q);
                        CustTrace(1, "FnGetUSEDefinitions", "BTLockName");
                    }
                }
            }
        } else {
            const int32_t code = SqlDeleteWorkstation(&s->queues);
            if (code == 0) {
                log(std::string("DELETED Workstation ") + s->queues.workstation);
            } else if (code != RDX_SQL_NOT_FOUND) {
                FnShowError(6754, 0);
                CustTrace(1, "FnGetUSEDefinitions", "SqlDeleteWorkstation: %d", code);
            }
        }
    }
    const USEDEF now = shownNumbers(s->dialog);
    // The record is written as a whole, but the log gets a line for each number that differs.
    // Changing the first from 7 to 5 logs "CHANGED CV Timeout from 7 to 5".
    if (std::memcmp(&now, &s->def, sizeof now) != 0) {
        const int32_t code = SqlUpdateDefinitions(&now);
        if (code != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnGetUSEDefinitions", "SqlUpdateDefinitions: %d", code);
            return;
        }
        const char* const names[4] = {"CHANGED CV Timeout from ", "CHANGED BKE Timeout from ", "CHANGED CV Expiry from ",
                                       "CHANGED BKE Start from "};
        for (int i = 0; i < 4; ++i)
            if (numberAt(now, i) != numberAt(s->def, i))
                log(names[i] + std::to_string(numberAt(s->def, i)) + " to " + std::to_string(numberAt(now, i)));
    }
}

std::string headerText(const MSGHEADER& h) {
    const char m = h.delivMonitoring[0];
    const char* monitoring = m == '1'   ? " Non-delivery warning "
                             : m == '2' ? " Delivery notification "
                             : m == '3' ? " Non-delivery warning and Delivery notification "
                                        : " no Delivery Monitoring specified ";
    return std::string(h.destination) + " EmittingLT: " + h.emittingLT + "  Priority: " + h.priority + monitoring +
           "  Obsolescence Period: " + h.obsolescence;
}

// Every header write is tried; the destinations are written whatever became
// of the headers, as each is a row of its own.
void FnGetUSEHeaders(ZovState* s) {
    // Deletes come before the writes. If a destination is deleted and then entered again, its
    // stored row is still marked; it goes first, and the new header is inserted below. In the
    // reverse order the delete would remove the new row.
    for (const StoredDestination& d : s->stored) {
        if (!d.deleted) continue;
        MSGHEADER h{};
        setField(h.destination, sizeof h.destination, d.destination);
        const int32_t code = SqlDeleteMsgHeader(&h);
        if (code == 0 || code == RDX_SQL_NOT_FOUND) {
            log("DELETED Destination " + d.destination);
        } else {
            FnShowError(6754, 0);
            CustTrace(1, "FnGetUSEHeaders", "SqlDeleteMsgHeader: %d", code);
        }
    }
    for (const auto& [line, h] : s->headers) {
        if (!h.changed) continue;
        int32_t code = SqlUpdateMsgHeader(&h.record);
        bool created = false;
        // Update is tried first, and a missing row turns it into an insert. No separate record is
        // needed of whether a header is new, and created picks the matching log and trace words.
        if (code == RDX_SQL_NOT_FOUND) {
            code = SqlInsertMsgHeader(&h.record);
            created = true;
        }
        if (code != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnGetUSEHeaders", "%s: %d", created ? "SqlInsertMsgHeader" : "SqlUpdateMsgHeader", code);
            continue;
        }
        log((created ? "CREATED Destination: " : "CHANGED Destination: ") + headerText(h.record));
    }
    const DEST now = shownDest(s->dialog);
    // Both records are zero-padded, so memcmp finds real differences. The row is written as a
    // whole, with a log line for each center that changed.
    if (std::memcmp(&now, &s->dest, sizeof now) != 0) {
        const int32_t code = SqlUpdateDestination(&now);
        if (code != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnGetUSEHeaders", "SqlUpdateDestination: %d", code);
            return;
        }
        const char* const names[3] = {"CHANGED Key Certification Center from ", "CHANGED Card Management Center from ",
                                       "CHANGED Support Center from "};
        const char* before[3] = {s->dest.keyCertCenter, s->dest.cardMgmtCenter, s->dest.supportCenter};
        const char* after[3] = {now.keyCertCenter, now.cardMgmtCenter, now.supportCenter};
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(before[i], after[i]) != 0) log(std::string(names[i]) + before[i] + " to " + after[i]);
    }
}

// F6: a header whose destination changed leaves the row of the old one.
void markMovedHeaders(ZovState* s) {
    for (StoredDestination& d : s->stored) {
        bool kept = false;
        // Compares destinations alone. Changing "ABCDUS33" to "ABCDUS44" leaves no header for the
        // old one, so its row is marked, while a change of just the emitting LT or priority keeps
        // the row for an update. This must run before FnGetUSEHeaders, which acts on the marks.
        for (const auto& [line, h] : s->headers) kept = kept || d.destination == h.record.destination;
        if (!kept) d.deleted = true;
    }
}

// Reads the controls, so the dialog must still exist. headersChanged stays set once a header was
// edited or deleted, even if the old values are entered again.
bool anyChange(ZovState* s) {
    const DEST dest = shownDest(s->dialog);
    const USEDEF def = shownNumbers(s->dialog);
    return s->headersChanged || std::memcmp(&dest, &s->dest, sizeof dest) != 0 ||
           std::memcmp(&def, &s->def, sizeof def) != 0 || std::memcmp(&s->queues, &s->queuesAtOpen, sizeof s->queues) != 0;
}

// Releases the entry fields while their controls still exist, then destroys the window. The
// ZovState is deleted in GK_E_DESTROY, so callers leave it alone after this call.
void closeZov(GkWin dialog) {
    for (int id : {7, 8, 9}) FreeEntryField(ctl(dialog, id));
    gk_vobj_destroy(dialog);
}

}  // namespace

long FnDlgZOV(GkWin dialog, GkEvent* ev) {
    // The window data changes its meaning: during GK_E_CREATE it points to the caller's InitDlg,
    // afterwards to the ZovState. Hence s starts as null on creation.
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<ZovState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, 2400, true);
        s = new (std::nothrow) ZovState;
        if (s == nullptr) {
            FnShowError(4002, 0);
            CustTrace(1, "FnDlgZOV", "Cannot allocate memory");
            // Clears the pointer to the InitDlg before destroying the window, as GK_E_DESTROY
            // deletes whatever the data points to as a ZovState.
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            FnExit(init->mainWindow);
            break;
        }
        s->dialog = dialog;
        s->displayOnly = init->displayOnly;
        s->filling = true;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        for (int id : {7, 8, 9}) {
            char mask[] = "AAAAAAAAAAAA";
            InitEntryField(ctl(dialog, id), mask, const_cast<char*>(""));
        }
        for (const NumberField& n : kNumbers) {
            SetReadonlyStyle(ctl(dialog, n.field));
            gk_sbar_set_range(ctl(dialog, n.spin), 0, 100);
            gk_sbar_set_pos(ctl(dialog, n.spin), 50);
        }
        if (!readAll(s)) {
            closeZov(dialog);
            break;
        }
        showHeaders(s);
        gk_vobj_set_title(ctl(dialog, 7), s->dest.keyCertCenter);
        gk_vobj_set_title(ctl(dialog, 8), s->dest.cardMgmtCenter);
        for (const char* c : kSupportCenters) xvt_list_add(ctl(dialog, 9), -1, c);
        if (s->dest.supportCenter[0] != '\0') gk_vobj_set_title(ctl(dialog, 9), s->dest.supportCenter);
        // Needs s->queues from readAll, since each list selects its stored queue right after it is
        // filled.
        for (int i = 0; i < 3; ++i) FnFillQueueList(s, i);
        for (int i = 0; i < 4; ++i)
            gk_vobj_set_title(ctl(dialog, kNumbers[i].field), std::to_string(numberAt(s->def, i)).c_str());
        resetSelection(s);
        gk_vobj_set_enabled(ctl(dialog, CTL_OK), s->displayOnly == 0);
        s->filling = false;
        break;
    }
    case GK_E_CONTROL: {
        if (s == nullptr || s->filling) break;
        const int id = ev->ctlId;
        switch (id) {
        case CTL_OK:
            if (s->displayOnly != 0) break;
            // The order matters: moved headers are marked before FnGetUSEHeaders deletes marked
            // rows, and the dialog closes last because both writers read its controls. CustState
            // is set on each OK that gets here, even if nothing differed.
            markMovedHeaders(s);
            FnGetUSEDefinitions(s);
            FnGetUSEHeaders(s);
            CustState = CUST_CHANGED;
            closeZov(dialog);
            break;
        case CTL_CANCEL:
            if (s->displayOnly == 0 && anyChange(s) && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) break;
            closeZov(dialog);
            break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4: {
            if (ev->action != GK_CA_SELECT) break;
            GkWin list = ctl(dialog, 4);
            const int count = gk_list_get_sel_count(list);
            if (count == 0) {
                resetSelection(s);
            } else if (count == 1) {
                char buf[64] = "";
                gk_list_get_elt(list, gk_list_get_first_sel(list), buf, sizeof buf);
                // Selecting the remembered line once more takes the selection away and turns the
                // button back to New. That gives the user a way to create a header after having
                // selected one.
                if (s->single == buf) {
                    gk_list_set_sel(list, -1, false);
                    resetSelection(s);
                    break;
                }
                s->single = buf;
                gk_vobj_set_title(ctl(dialog, 5), "~Edit");
                // Edit is enabled in display-only mode too, so that a header can be looked at;
                // destHandler refuses the changes there.
                gk_vobj_set_enabled(ctl(dialog, 5), true);
            } else {
                // With several lines selected there is none to edit, so Edit is off while Delete
                // stays available. Forgetting the line also means that going back to one selected
                // line makes that line the single one again.
                s->single.clear();
                gk_vobj_set_enabled(ctl(dialog, 5), false);
            }
            gk_vobj_set_enabled(ctl(dialog, 6), count >= 1 && s->displayOnly == 0);
            break;
        }
        case 5: FnCallDestDialog(s); break;
        case 6:
            if (s->displayOnly == 0) FnDelete(s);
            break;
        case 7:
        case 8:
        case 9:
            if (ev->action == GK_CA_CHANGE) {
                long position = 0;
                if (EntryFieldCheckProc(ctl(dialog, id), &position) != 0) gk_beep();
            }
            break;
        case 10:
        case 11:
        case 12: {
            if (ev->action != GK_CA_SELECT) break;
            if (s->displayOnly != 0) {
                showQueues(s);
                gk_beep();
                break;
            }
            char buf[32] = "";
            gk_list_get_sel_text(ctl(dialog, id), buf, sizeof buf);
            // "--None--" is stored as an empty name, which the comparison and the writer take as
            // no queue. Controls 10 to 12 map to index 0 to 2, and 9 is eight characters plus the
            // terminator.
            setField(queueField(s->queues, id - 10), 9, std::strcmp(buf, kNone) == 0 ? "" : buf);
            break;
        }
        default:
            for (const NumberField& n : kNumbers) {
                if (id == n.field && ev->action == GK_CA_FOCUS_IN) gk_set_focus(ctl(dialog, n.spin));
                if (id != n.spin) continue;
                // The bar's position carries no value, as the number is kept in the field.
                // Dragging the thumb just puts it back in the middle.
                if (ev->action == GK_CA_THUMB) gk_sbar_set_pos(ev->ctl, 50);
                if (ev->action != GK_CA_LINE_UP && ev->action != GK_CA_LINE_DOWN) continue;
                if (s->displayOnly != 0) gk_beep();
                else FnSpinValue(ev->ctl, ctl(dialog, n.field), ev->action == GK_CA_LINE_UP ? 1 : 2, 1, n.maximum);
            }
            break;
        }
        break;
    }
    case GK_E_CLOSE: {
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return FnDlgZOV(dialog, &cancel);
    }
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        // s is null if creation failed for lack of memory; deleting a null pointer does nothing.
        delete s;
        gk_vobj_set_data(dialog, 0);
        break;
    default: break;
    }
    return 0;
}
