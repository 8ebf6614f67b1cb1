// Automatic print and alarms in the customizer: the change lists of the alarm
// and queue event definitions (journals: every change is a new element at
// the end, replayed to see what is current), the dialogs "Automatic Print"
// (106) with "Print Parameter" (128), "Alarms" (130) with "New Semaphore "
// (146), and the print alarm of a new print queue. Nothing reaches the
// database before the save (FnWriteADTQEDT).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "prtlibry/prtlibry.h"

namespace {

// These strings are compared and passed as they stand. kBase selects the purpose whose queue
// groups are read. kFile takes the place of a printer name wherever output goes to a file, so code
// that shows or compares a printer has to test for it first.
constexpr char kComponent[] = "CUSTM";
constexpr char kBase[] = "ZIBOL BASE";
constexpr char kFile[] = "QRXFILE";
// Values of AutoPrintState::mark. MARK_CHANGED makes OK in dialog 106 write the list, and makes
// its Cancel and close ask before dropping the changes.
enum : int16_t { MARK_UNCHANGED = 14, MARK_CHANGED = 11 };
// Values of AlarmsWork::result, through which dialog 146 tells dialog 130 how it ended.
enum : int16_t { NEW_DONE = 8, NEW_CANCELLED = 14 };
// Control ids that the dialogs here share. The ids from 4 upward differ per dialog: 4 is the queue
// list in 106 and 130, the printer combo in 128 and the semaphore combo in 146.
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };

// Prefixes tested by reservedName. The comparison is case-sensitive, so upper and lower case need
// entries of their own. "QRX" also covers the QRXPnnnn alarms made by FnAddPrintAlarm, which keeps
// them out of the semaphore combo.
const char* const kReserved[] = {"OZW", "QRX", "HJQ", "TPZ", "ozw", "qrx", "hjq", "tpz"};

}  // namespace

// An element of the Automatic Print list: its text is the queue name.
struct AUTOELEMENT {
    // Holds eight characters and the terminator, just enough for a name such as QRXP0001.
    char alarmName[9];
    // The printer queue, or kFile for printing to a file. It is copied from and back to eventName
    // of the alarm definition.
    char printer[65];
    int16_t autostart;
    int16_t change;  // 5 as read, 12 changed
};

namespace {

// State of dialog 106, also handed to dialog 128 while that is open. It owns autoList and frees it
// on destruction; init belongs to the caller and is not freed here.
struct AutoPrintState {
    GkSList* autoList = nullptr;
    // The queue whose parameters dialog 128 shows. It is set before that dialog is created, and
    // shownElement looks the element up by it.
    char queue[9] = "";
    int index = -1;
    int16_t mark = MARK_UNCHANGED;
    GkWin dialog = 0;
    int16_t displayOnly = 0;
    InitDlg* init = nullptr;
};

// State of dialog 130, shared with dialog 146. adt and qedt are private copies of the lists in
// InitDlg, so Cancel needs no undo: the copies are simply freed. OK puts fresh copies of them into
// InitDlg.
struct AlarmsWork {
    GkWin dialog = 0;
    GkSList* adt = nullptr;
    GkSList* qedt = nullptr;
    // The queue selected in dialog 130, refreshed by FnFillSemaphoreLB. Adding and deleting a
    // semaphore both work on this queue.
    char queue[9] = "";
    int16_t result = 0;
    int16_t changed = 0;
    int16_t displayOnly = 0;
    InitDlg* init = nullptr;
    std::string comboAtOpen;
};

// True if name begins with a reserved prefix. A name shorter than three characters cannot match,
// because compare then sees strings of different length.
bool reservedName(const std::string& name) {
    for (const char* p : kReserved)
        if (name.compare(0, 3, p) == 0) return true;
    return false;
}

// The text of the first selected line, or an empty string when nothing is selected. The buffer
// takes 100 characters; a line built by autoLine has at most 45.
std::string selectedLine(GkWin list) {
    const int at = gk_list_get_first_sel(list);
    if (at < 0) return "";
    char buf[101] = "";
    return gk_list_get_elt(list, at, buf, sizeof buf);
}

// The queues of group of the purpose "ZIBOL BASE", sorted; false when they
// cannot be read.
bool groupQueues(uint16_t group, std::vector<std::string>* out) {
    // Two calls are needed: the first gives the number of queues, which sizes the buffer for the
    // second.
    RCODES rc{};
    uint16_t count = 0;
    if (BTGetGroupQCount(kBase, group, &count, &rc) != 0) {
        CustTrace(1, "groupQueues", "BTGetGroupQCount(%u) failed: code %d, detail %d", group, rc.code, rc.detail1);
        return false;
    }
    // One record is nine bytes: eight for the name and one for the terminator. The spare record
    // keeps the buffer non-empty even for a count of 0.
    std::vector<char> names(static_cast<size_t>(count) * 9 + 9, '\0');
    if (count > 0 && BTGetGroupList(kBase, group, &count, names.data(), &rc) != 0) {
        CustTrace(1, "groupQueues", "BTGetGroupList(%u) failed: code %d, detail %d", group, rc.code, rc.detail1);
        return false;
    }
    // The set both sorts the names and removes duplicates. Names are cut at eight characters and
    // lose their trailing blanks, so they can be compared with the queue names in the change
    // lists.
    std::set<std::string> sorted;
    for (uint16_t i = 0; i < count; ++i) {
        std::string name(&names[i * 9], strnlen(&names[i * 9], 8));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) sorted.insert(name);
    }
    out->assign(sorted.begin(), sorted.end());
    return true;
}

// Reads the data pointer of an element, which the list stores as a long. T must be the type that
// was put into this list, as nothing checks it. data starts at 0, so an element without data gives
// null. The pointer still belongs to the list and must not be freed by the caller.
template <typename T>
T* dataAt(const GkSList* list, int index, std::string* name = nullptr) {
    long data = 0;
    const char* s = xvt_slist_get_elt(list, index, &data);
    if (name != nullptr) *name = s != nullptr ? s : "";
    return reinterpret_cast<T*>(data);
}

// Adds a change to the end of the alarm list. target becomes eventName: the printer or kFile for a
// print alarm, the alarm's own name for a semaphore. The codes used here are 1 for new, 2 for
// deleted and 12 for changed. On failure the element is freed and the list stays as it was.
bool appendAdt(GkSList* list, const char* name, const char* target, int16_t autostart, int16_t code) {
    auto* e = static_cast<ADTELEMENT*>(std::calloc(1, sizeof(ADTELEMENT)));
    if (e == nullptr) return false;
    std::snprintf(e->eventName, sizeof e->eventName, "%s", target);
    e->state = code;
    e->programValue = autostart;
    if (xvt_slist_add_at_elt(list, nullptr, name, reinterpret_cast<long>(e)) == nullptr) {
        std::free(e);
        return false;
    }
    return true;
}

// Adds a change for the pair of alarm name and queue, with code 1 for new or 2 for deleted. With
// before left null the element goes to the end, which a real change needs, since later elements
// override earlier ones. Only FnCopySlistQEDT passes a position.
bool appendQedt(GkSList* list, const char* name, const char* queue, int16_t code, GkSListElt* before = nullptr) {
    auto* e = static_cast<QEDTELEMENT*>(std::calloc(1, sizeof(QEDTELEMENT)));
    if (e == nullptr) return false;
    std::snprintf(e->queueName, sizeof e->queueName, "%.8s", queue);
    e->state = code;
    if (xvt_slist_add_at_elt(list, before, name, reinterpret_cast<long>(e)) == nullptr) {
        std::free(e);
        return false;
    }
    return true;
}

// The last element of the alarm list of name, or null.
ADTELEMENT* lastAdt(const GkSList* list, const std::string& name) {
    // Searching from the end finds the newest change first. That can be a deletion, so a caller
    // that needs a living alarm must look at state as well, as FnAddSemaphore does.
    for (int i = xvt_slist_count(list) - 1; i >= 0; --i) {
        std::string s;
        auto* e = dataAt<ADTELEMENT>(list, i, &s);
        if (s == name) return e;
    }
    return nullptr;
}

// The alarm names that the journal holds now.
std::set<std::string> currentAlarms(const GkSList* list) {
    // Replays the list from the oldest element to the newest. An element as read, new (1) or
    // changed (12) leaves the name in the set; another code, such as 2, takes it out. For example,
    // read, 2, 1 for one name ends with the name present, while read, 12, 2 ends without it.
    std::set<std::string> names;
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        std::string s;
        auto* e = dataAt<ADTELEMENT>(list, i, &s);
        if (e == nullptr) continue;
        if (e->state != ALARMDB_STATE_READ) names.erase(s);
        if (e->state == ALARMDB_STATE_READ || e->state == 1 || e->state == 12) names.insert(s);
    }
    return names;
}

// The (alarm, queue) pairs that the journal holds now.
std::set<std::pair<std::string, std::string>> currentEvents(const GkSList* list) {
    // The same replay as in currentAlarms, but keyed by alarm and queue together, so deleting an
    // alarm for one queue leaves its pairs with other queues in place. There is no changed state
    // for a pair: it is either present or not.
    std::set<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        std::string s;
        auto* e = dataAt<QEDTELEMENT>(list, i, &s);
        if (e == nullptr) continue;
        const std::pair<std::string, std::string> key(s, e->queueName);
        if (e->state != ALARMDB_STATE_READ) pairs.erase(key);
        if (e->state == ALARMDB_STATE_READ || e->state == 1) pairs.insert(key);
    }
    return pairs;
}

// Frees the elements before the list, since the list holds their addresses only as numbers. They
// are allocated with calloc, so free is the matching call.
void freeAutoList(GkSList* list) {
    if (list == nullptr) return;
    for (int i = 0; i < xvt_slist_count(list); ++i) std::free(dataAt<AUTOELEMENT>(list, i));
    xvt_slist_destroy(list);
}

// Builds a line of the list in dialog 106 with fixed columns: the queue from column 0, the printer
// from 17, cut at 20 characters, and YES or NO from 42. FnCallDlgPrintParameter takes the queue
// name back out of the first eight characters, so that column must stay first and keep its width.
std::string autoLine(const std::string& queue, const AUTOELEMENT& e) {
    char line[128];
    const bool file = std::strcmp(e.printer, kFile) == 0;
    std::snprintf(line, sizeof line, "%-8.8s%9s%-20.20s%5s%s", queue.c_str(), "", file ? "File" : e.printer, "",
                  e.autostart == 1 ? "YES" : "NO");
    return line;
}

// The last Auto element of queue: its index, or -1.
int lastAuto(const GkSList* list, const std::string& queue) {
    // Changes made in dialog 128 are appended behind the elements read at the start, so the last
    // match carries the current values.
    for (int i = xvt_slist_count(list) - 1; i >= 0; --i) {
        std::string s;
        dataAt<AUTOELEMENT>(list, i, &s);
        if (s == queue) return i;
    }
    return -1;
}

// Asks whether unsaved changes may be dropped. On true the callers go on closing; on false they
// leave the dialog open.
bool askDrop() { return FnAskNoYes("No", "Yes", nullptr, 6643, 0) == 1; }

}  // namespace

// --- Change lists ---

int FnCopySlistADT(GkSList* target, const GkSList* source) {
    // Appends the copies in source order, which must be kept because the replay depends on it.
    // Elements without data are skipped. After a failure the target holds the part copied so far,
    // and the caller has to free it.
    for (int i = 0; i < xvt_slist_count(source); ++i) {
        std::string name;
        auto* e = dataAt<ADTELEMENT>(source, i, &name);
        if (e == nullptr) continue;
        auto* copy = static_cast<ADTELEMENT*>(std::malloc(sizeof(ADTELEMENT)));
        if (copy == nullptr || xvt_slist_add_at_elt(target, nullptr, name.c_str(), reinterpret_cast<long>(copy)) ==
                                   nullptr) {
            std::free(copy);
            FnShowError(4002, 0);
            return 0;
        }
        *copy = *e;
    }
    return 1;
}

// Takes over the alarm name, queue name and state of each element that has data. The callers here
// pass an empty target: at is then null every time, so the copies are appended in their old order.
// As with FnCopySlistADT, a failure leaves a partial copy for the caller to free.
int FnCopySlistQEDT(GkSList* target, const GkSList* source) {
    for (int i = 0; i < xvt_slist_count(source); ++i) {
        std::string name;
        auto* e = dataAt<QEDTELEMENT>(source, i, &name);
        if (e == nullptr) continue;
        // The i-th copy goes to position i.
        GkSListElt* at = xvt_slist_get_first(target);
        for (int k = 0; k < i && at != nullptr; ++k) at = xvt_slist_get_next(target, at);
        if (!appendQedt(target, name.c_str(), e->queueName, e->state, at)) {
            FnShowError(4002, 0);
            return 0;
        }
    }
    return 1;
}

// Gives a new print queue its alarm: picks a free QRXPnnnn name, then adds the alarm definition
// and the tie to the queue, both as new. The defaults are printing to a file and no automatic
// start. Returns 0 after showing an error when memory runs out.
int FnAddPrintAlarm(const char* queue, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnAddPrintAlarm", __FILE__, __LINE__);
    int count = 0, last = 0, number = 0;
    // Looks for the lowest free number. The names come sorted, so the n-th print alarm should
    // carry number n, and a higher number shows a gap. With QRXP0001 and QRXP0003, the second name
    // gives count 2 < 3, so 2 is taken. Without a gap the number after the last is used, and with
    // no print alarm at all that is 1.
    for (const std::string& name : currentAlarms(init->slistADT)) {
        if (name.compare(0, 4, "QRXP") != 0) continue;
        ++count;
        const int n = std::atoi(name.c_str() + 4);
        if (count < n) {
            number = count;
            break;
        }
        last = n;
    }
    if (number == 0) number = last + 1;
    char alarm[16];
    std::snprintf(alarm, sizeof alarm, "%s%4.4d", "QRXP", number);
    if (!appendAdt(init->slistADT, alarm, kFile, 0, 1) || !appendQedt(init->slistQEDT, alarm, queue, 1)) {
        FnShowError(4002, 0);
        return 0;
    }
    const std::string log = std::string("CREATED Auto Print Information Queue=") + queue + " Print to File" +
                            " Automatic Start=No";
    FnWriteCustLog("AutoPrint", log.c_str());
    return 1;
}

// Unties one alarm from queue, or, when alarmName is null or empty, every alarm that the queue has
// now. An alarm left without any queue is marked deleted in adtList too. Returns 1 also when there
// was nothing to untie, and 0 after showing an error.
int FnDeleteQEDT(const char* alarmName, const char* queue, GkSList* adtList, GkSList* qedtList) {
    QRXFuncTrace trace(kComponent, "FnDeleteQEDT", __FILE__, __LINE__);
    std::vector<std::string> drop;
    if (alarmName != nullptr && alarmName[0] != '\0') {
        // Only the newest element of this pair counts. If it is already a deletion, nothing is
        // added, so the same pair is not deleted twice in a row.
        for (int i = xvt_slist_count(qedtList) - 1; i >= 0; --i) {
            std::string s;
            auto* e = dataAt<QEDTELEMENT>(qedtList, i, &s);
            if (e == nullptr || s != alarmName || std::strcmp(e->queueName, queue) != 0) continue;
            if (e->state != 2) drop.push_back(s);
            break;
        }
    } else {
        for (const auto& [alarm, q] : currentEvents(qedtList))
            if (q == queue) drop.push_back(alarm);
    }
    for (const std::string& alarm : drop) {
        if (!appendQedt(qedtList, alarm.c_str(), queue, 2)) {
            FnShowError(4002, 0);
            return 0;
        }
        // The events are replayed again after the deletion was appended, so the pair just removed
        // no longer counts. If alarm A is tied to Q1 and Q2, deleting it for Q1 keeps the
        // definition because of Q2; deleting it for Q2 as well then removes the definition.
        bool tied = false;
        for (const auto& [a, q] : currentEvents(qedtList)) tied = tied || a == alarm;
        if (tied) continue;
        // The deletion element repeats the event name and program value of the newest definition,
        // so it describes the alarm as it was last set.
        if (const ADTELEMENT* last = lastAdt(adtList, alarm)) {
            const ADTELEMENT copy = *last;
            if (!appendAdt(adtList, alarm.c_str(), copy.eventName, copy.programValue, 2)) {
                FnShowError(4002, 0);
                return 0;
            }
        }
    }
    return 1;
}

// --- Automatic Print (106) and Print Parameter (128) ---

int FnFillAutoPrint(GkWin dialog, GkSList* autoList, InitDlg* init) {
    std::vector<std::string> queues;
    if (!groupQueues(2, &queues)) {
        FnShowError(6608, 0);
        return 0;
    }
    for (const std::string& queue : queues) {
        std::string alarm;
        // Searches from the newest element back and stops at the first QRXP alarm of this queue.
        // Semaphores tied to the same queue are passed over by the prefix test.
        for (int i = xvt_slist_count(init->slistQEDT) - 1; i >= 0 && alarm.empty(); --i) {
            std::string s;
            auto* e = dataAt<QEDTELEMENT>(init->slistQEDT, i, &s);
            if (e != nullptr && queue == e->queueName && s.compare(0, 4, "QRXP") == 0) alarm = s;
        }
        const ADTELEMENT* definition = alarm.empty() ? nullptr : lastAdt(init->slistADT, alarm);
        if (definition == nullptr) continue;
        auto* a = static_cast<AUTOELEMENT*>(std::calloc(1, sizeof(AUTOELEMENT)));
        if (a == nullptr) {
            FnShowError(4002, 0);
            return 0;
        }
        std::snprintf(a->alarmName, sizeof a->alarmName, "%s", alarm.c_str());
        std::snprintf(a->printer, sizeof a->printer, "%s", definition->eventName);
        a->autostart = definition->programValue;
        // 5 marks the element as read; FnWritePrintParameter passes over it and writes those with
        // 12.
        a->change = 5;
        xvt_slist_add_sorted(autoList, queue.c_str(), reinterpret_cast<long>(a), true, true);
    }
    GkWin list = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(list);
    for (int i = 0; i < xvt_slist_count(autoList); ++i) {
        std::string queue;
        const AUTOELEMENT* a = dataAt<AUTOELEMENT>(autoList, i, &queue);
        xvt_list_add(list, -1, autoLine(queue, *a).c_str());
    }
    if (gk_list_count(list) > 0) gk_list_set_sel(list, 0, true);
    gk_set_focus(list);
    return 1;
}

// Carries the changes from dialog 106 over into the alarm list and logs each one. If a queue was
// changed twice, both elements are appended in order, and the second one counts because lastAdt
// finds it first. An alarm that the list does not know is skipped. A failure leaves the changes
// before it in the list.
int FnWritePrintParameter(GkSList* autoList, GkSList* slistADT) {
    for (int i = 0; i < xvt_slist_count(autoList); ++i) {
        std::string queue;
        const AUTOELEMENT* a = dataAt<AUTOELEMENT>(autoList, i, &queue);
        if (a == nullptr || a->change != 12 || lastAdt(slistADT, a->alarmName) == nullptr) continue;
        if (!appendAdt(slistADT, a->alarmName, a->printer, a->autostart, 12)) {
            FnShowError(4002, 0);
            return 0;
        }
        const bool file = std::strcmp(a->printer, kFile) == 0;
        const std::string log = "CHANGED Auto Print Information: Queue=" + queue +
                                (file ? std::string("  Print to File") : "  PrinterQueue=" + std::string(a->printer)) +
                                "  AutoStart=" + (a->autostart == 1 ? "Yes" : "No");
        FnWriteCustLog("AutoPrt", log.c_str());
    }
    return 1;
}

namespace {

// The element of the queue dialog 128 was opened for.
AUTOELEMENT* shownElement(AutoPrintState* s) {
    // Searched afresh on each call, because a save appends a new element and an older index would
    // then show outdated values.
    s->index = lastAuto(s->autoList, s->queue);
    return s->index < 0 ? nullptr : dataAt<AUTOELEMENT>(s->autoList, s->index);
}

// The two check boxes stay enabled even in display-only mode; printParameterHandler refuses the
// click with a beep. Only OK is really switched off.
void FnEnablePrintParam(GkWin dialog, int16_t displayOnly) {
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 5), true);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 6), true);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, CTL_OK), displayOnly == 0);
}

// Shows the current values of the queue: control 4 is the printer combo, 5 the box for printing to
// a file, 6 the one for automatic start. It is also called again in display-only mode to undo a
// selection in the combo.
void FnFillPrintParameter(GkWin dialog, AutoPrintState* s) {
    const AUTOELEMENT* e = shownElement(s);
    if (e == nullptr) return;
    GkWin combo = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(combo);
    std::vector<std::string> printers;
    // The names are copied into strings first, because the list is given back before they are
    // used.
    if (GkSList* names = p_get_printer_queues()) {
        for (int i = 0; i < xvt_slist_count(names); ++i) printers.push_back(xvt_slist_get_elt(names, i, nullptr));
        p_free_printer_queues(names);
    }
    for (const std::string& p : printers) xvt_list_add(combo, -1, p.c_str());
    const bool file = std::strcmp(e->printer, kFile) == 0;
    gk_ctl_set_checked(gk_win_get_ctl(dialog, 5), file);
    // The combo means nothing while output goes to a file, and shownValues does not read it then.
    gk_vobj_set_enabled(combo, !file);
    if (!file) {
        int at = -1;
        for (size_t i = 0; i < printers.size(); ++i)
            if (printers[i] == e->printer) at = static_cast<int>(i);
        if (at >= 0) {
            gk_list_set_sel(combo, at, true);
        } else if (!printers.empty()) {
            printers.push_back(e->printer);
            std::sort(printers.begin(), printers.end());
            xvt_list_clear(combo);
            for (const std::string& p : printers) xvt_list_add(combo, -1, p.c_str());
        }
    }
    gk_ctl_set_checked(gk_win_get_ctl(dialog, 6), e->autostart == 1);
    FnEnablePrintParam(dialog, s->displayOnly);
}

// The printer and autostart shown by dialog 128.
std::pair<std::string, int16_t> shownValues(GkWin dialog) {
    const int16_t autostart = gk_ctl_is_checked(gk_win_get_ctl(dialog, 6)) ? 1 : 0;
    if (gk_ctl_is_checked(gk_win_get_ctl(dialog, 5))) return {kFile, autostart};
    char printer[65] = "";
    gk_list_get_sel_text(gk_win_get_ctl(dialog, 4), printer, sizeof printer);
    return {printer, autostart};
}

// Brings the combo in line with the box for printing to a file, after the box was switched.
// Without any printer to choose, the box is checked again with a beep, because a file is then the
// only possible target. Otherwise the combo is enabled and gets a selection if it has none.
void FnCheckPrintToFile(GkWin dialog) {
    GkWin box = gk_win_get_ctl(dialog, 5);
    GkWin combo = gk_win_get_ctl(dialog, 4);
    if (gk_ctl_is_checked(box)) {
        gk_vobj_set_enabled(combo, false);
    } else if (gk_list_count(combo) == 0) {
        gk_ctl_set_checked(box, true);
        gk_vobj_set_enabled(combo, false);
        gk_beep();
    } else {
        gk_vobj_set_enabled(combo, true);
        if (gk_list_get_first_sel(combo) < 0) gk_list_set_sel(combo, 0, true);
    }
}

// Appends a new element when the shown values differ from the current ones; the old element is
// left as it is. Equal values just close the dialog and leave mark alone. If memory runs out, the
// dialog stays open with the input kept.
void FnSavePrintParam(GkWin dialog, AutoPrintState* s) {
    const AUTOELEMENT* e = shownElement(s);
    if (e == nullptr) {
        gk_vobj_destroy(dialog);
        return;
    }
    const auto [printer, autostart] = shownValues(dialog);
    if (printer != e->printer || autostart != e->autostart) {
        auto* a = static_cast<AUTOELEMENT*>(std::calloc(1, sizeof(AUTOELEMENT)));
        if (a == nullptr) {
            FnShowError(4002, 0);
            return;
        }
        std::snprintf(a->alarmName, sizeof a->alarmName, "%s", e->alarmName);
        std::snprintf(a->printer, sizeof a->printer, "%.64s", printer.c_str());
        a->autostart = autostart;
        a->change = 12;
        xvt_slist_add_at_elt(s->autoList, nullptr, s->queue, reinterpret_cast<long>(a));
        // s->dialog is dialog 106, whose control 4 is the queue list; control 4 of dialog itself
        // is the printer combo. The line is replaced so that the list shows the new values.
        GkWin list = gk_win_get_ctl(s->dialog, 4);
        for (int i = 0; i < gk_list_count(list); ++i) {
            char line[128] = "";
            gk_list_get_elt(list, i, line, sizeof line);
            if (std::strncmp(line, s->queue, std::strlen(s->queue)) == 0) {
                gk_list_set_elt(list, i, autoLine(s->queue, *a).c_str());
                gk_list_set_sel(list, i, true);
                break;
            }
        }
        s->mark = MARK_CHANGED;
    }
    gk_vobj_destroy(dialog);
}

// Asks only if closing would lose something. In display-only mode nothing can be saved, so no
// question is put.
void FnExitPrintParameter(GkWin dialog, AutoPrintState* s) {
    const AUTOELEMENT* e = shownElement(s);
    if (e != nullptr && s->displayOnly == 0) {
        const auto [printer, autostart] = shownValues(dialog);
        if ((printer != e->printer || autostart != e->autostart) && !askDrop()) return;
    }
    gk_vobj_destroy(dialog);
}

// Event handler of dialog 128. Its data is the state of dialog 106, which outlives it, so nothing
// is freed on destruction.
long printParameterHandler(GkWin dialog, GkEvent* ev) {
    auto* s = reinterpret_cast<AutoPrintState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2510, true);
        FnFillPrintParameter(dialog, s);
        break;
    case GK_E_CONTROL:
        if (ev->ctlId == CTL_OK) {
            if (s->displayOnly == 0) FnSavePrintParam(dialog, s);
        } else if (ev->ctlId == CTL_CANCEL) {
            FnExitPrintParameter(dialog, s);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(dialog, ev);
        } else if (ev->ctlId == 4 && ev->action == GK_CA_SELECT && s->displayOnly != 0) {
            // The combo cannot be stopped from changing its selection, so the stored values are
            // filled in again.
            FnFillPrintParameter(dialog, s);
            gk_beep();
        } else if ((ev->ctlId == 5 || ev->ctlId == 6) && ev->action == GK_CA_CLICK) {
            if (s->displayOnly != 0) {
                gk_set_focus(gk_win_get_ctl(dialog, CTL_CANCEL));
                gk_beep();
                break;
            }
            GkWin box = gk_win_get_ctl(dialog, ev->ctlId);
            // The handler switches the box itself. FnCheckPrintToFile has to come afterwards,
            // since it reads the new state.
            gk_ctl_set_checked(box, !gk_ctl_is_checked(box));
            if (ev->ctlId == 5) FnCheckPrintToFile(dialog);
        }
        break;
    case GK_E_CLOSE: FnExitPrintParameter(dialog, s); break;
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

// Opens dialog 128 for the selected line. The name is padded with blanks to eight characters in
// the line and must be trimmed, or shownElement would not find it in autoList. Without a selection
// nothing happens.
void FnCallDlgPrintParameter(GkWin dialog, AutoPrintState* s) {
    const std::string line = selectedLine(gk_win_get_ctl(dialog, 4));
    if (line.empty()) return;
    std::string queue = line.substr(0, 8);
    while (!queue.empty() && queue.back() == ' ') queue.pop_back();
    std::snprintf(s->queue, sizeof s->queue, "%s", queue.c_str());
    if (gk_dlg_create_res(GK_MODAL, 128, printParameterHandler, reinterpret_cast<long>(s)) == 0) {
        FnShowError(4014, 0);
        CustTrace(1, "FnCallDlgPrintParameter", "Can't open dialog 'Print Parameter'");
    }
}

void closeAutoPrint(GkWin dialog, AutoPrintState* s) {
    if (s->mark == MARK_CHANGED && s->displayOnly == 0 && !askDrop()) return;
    gk_vobj_destroy(dialog);
}

}  // namespace

// Event handler of dialog 106. The dialog's data is the InitDlg record until creation, and from
// then on the AutoPrintState made there. That is why s stays null for the create event.
long FnDlgAutoPrint(GkWin dialog, GkEvent* ev) {
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<AutoPrintState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(dialog, 2510, true);
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        s = new (std::nothrow) AutoPrintState;
        if (s == nullptr || (s->autoList = xvt_slist_create()) == nullptr) {
            delete s;
            // The data still points to InitDlg here. It is cleared before the dialog is destroyed,
            // so that the destroy event does not take that record for an AutoPrintState and free
            // it.
            gk_vobj_set_data(dialog, 0);
            FnShowError(4002, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        s->dialog = dialog;
        s->init = init;
        s->displayOnly = init->displayOnly;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        FnFillAutoPrint(dialog, s->autoList, init);
        gk_vobj_set_enabled(gk_win_get_ctl(dialog, CTL_OK), s->displayOnly == 0);
        break;
    }
    case GK_E_CONTROL:
        if (s == nullptr) break;
        if (ev->ctlId == CTL_OK) {
            if (s->mark == MARK_CHANGED) {
                const int written = FnWritePrintParameter(s->autoList, s->init->slistADT);
                // Set even when the write failed, because some of the changes may already be in
                // the alarm list by then. The dialog stays open in that case.
                CustState = CUST_CHANGED;
                if (written != 1) break;
            }
            gk_vobj_destroy(dialog);
        } else if (ev->ctlId == CTL_CANCEL) {
            closeAutoPrint(dialog, s);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(dialog, ev);
        } else if (ev->ctlId == 5 && ev->action == GK_CA_CLICK) {
            s->displayOnly = s->init->displayOnly;
            FnCallDlgPrintParameter(dialog, s);
        } else if (ev->ctlId == 4 && ev->action == GK_CA_DBLCLICK) {
            FnCallDlgPrintParameter(dialog, s);
        }
        break;
    case GK_E_CLOSE:
        if (s != nullptr) closeAutoPrint(dialog, s);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        if (s != nullptr) {
            // The element list goes before the state that holds it. The data is cleared so that no
            // later event finds the freed record.
            freeAutoList(s->autoList);
            delete s;
            gk_vobj_set_data(dialog, 0);
        }
        break;
    default: break;
    }
    return 0;
}

// --- Alarms (130) and New Semaphore (146) ---

namespace {

// Shows the alarms that the selected queue has now and stores the queue in w->queue for the steps
// that follow. It must run whenever the queue selection changes, or adding and deleting would act
// on the former queue.
void FnFillSemaphoreLB(GkWin dialog, AlarmsWork* w) {
    std::snprintf(w->queue, sizeof w->queue, "%s", selectedLine(gk_win_get_ctl(dialog, 4)).c_str());
    GkWin list = gk_win_get_ctl(dialog, 5);
    xvt_list_clear(list);
    std::set<std::string> names;
    for (const auto& [alarm, queue] : currentEvents(w->qedt))
        if (queue == w->queue) names.insert(alarm);
    for (const std::string& n : names) xvt_list_add(list, -1, n.c_str());
    if (gk_list_count(list) > 0) gk_list_set_sel(list, 0, true);
}

// Fills the queue list from group 1 and then the semaphores of its first queue. If the queues
// cannot be read, the list stays empty, and FnEnableAlarms then keeps the button for a new
// semaphore disabled.
void FnFillAlarmsLB(GkWin dialog, AlarmsWork* w) {
    std::vector<std::string> queues;
    groupQueues(1, &queues);
    GkWin list = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(list);
    for (const std::string& q : queues) xvt_list_add(list, -1, q.c_str());
    if (gk_list_count(list) > 0) gk_list_set_sel(list, 0, true);
    FnFillSemaphoreLB(dialog, w);
}

// Sets OK and the buttons for a new semaphore (6) and for deleting one (7). It reads the line
// counts, so both lists must be filled first. A new semaphore needs a queue to tie it to; deleting
// needs at least one semaphore.
void FnEnableAlarms(GkWin dialog, int16_t displayOnly) {
    const bool change = displayOnly == 0;
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 6), change && gk_list_count(gk_win_get_ctl(dialog, 4)) > 0);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, CTL_OK), change);
    gk_vobj_set_enabled(gk_win_get_ctl(dialog, 7), change && gk_list_count(gk_win_get_ctl(dialog, 5)) > 0);
}

// Offers the alarms that exist now, whichever queue they are tied to, so that one alarm can serve
// several queues. Reserved names are left out because FnAddSemaphore would refuse them.
void FnFillSemaphoreCombo(GkWin dialog, AlarmsWork* w) {
    GkWin combo = gk_win_get_ctl(dialog, 4);
    xvt_list_clear(combo);
    for (const std::string& n : currentAlarms(w->adt))
        if (!reservedName(n)) xvt_list_add(combo, -1, n.c_str());
    char mask[] = "bbbbbbbb";
    char initial[] = "";
    InitEntryField(combo, mask, initial);
}

// Ties the entered name to w->queue in the work lists and updates the list in dialog 130. Returns
// 0 with a message if the name is empty, reserved or already tied to this queue; dialog 146 then
// stays open.
int FnAddSemaphore(GkWin dialog, AlarmsWork* w) {
    char name[9] = "";
    gk_list_get_sel_text(gk_win_get_ctl(dialog, 4), name, sizeof name);
    if (name[0] == '\0') {
        FnShowError(6714, 1, "Semaphore");
        gk_set_focus(gk_win_get_ctl(dialog, 4));
        return 0;
    }
    if (reservedName(name)) {
        FnShowError(6792, 0);
        return 0;
    }
    for (int i = xvt_slist_count(w->qedt) - 1; i >= 0; --i) {
        std::string s;
        auto* e = dataAt<QEDTELEMENT>(w->qedt, i, &s);
        if (e == nullptr || s != name || std::strcmp(e->queueName, w->queue) != 0) continue;
        // Only the newest element of the pair decides. If it is a deletion, the semaphore may be
        // added again.
        if (e->state != 2) {
            FnShowError(6649, 0);
            return 0;
        }
        break;
    }
    if (!appendQedt(w->qedt, name, w->queue, 1)) {
        FnShowError(4002, 0);
        return 0;
    }
    // The definition is added only if the alarm is unknown or was last deleted. An alarm already
    // used by another queue gets a further tie but no second definition.
    const ADTELEMENT* last = lastAdt(w->adt, name);
    if ((last == nullptr || last->state == 2) && !appendAdt(w->adt, name, name, 0, 1)) {
        FnShowError(4002, 0);
        return 0;
    }
    // w->dialog is dialog 130, and its control 5 is the semaphore list. The list is rebuilt
    // through a set to keep it sorted, and the new name is selected: adding BBB to AAA and CCC
    // gives position 1.
    GkWin list = gk_win_get_ctl(w->dialog, 5);
    std::set<std::string> shown;
    for (int i = 0; i < gk_list_count(list); ++i) {
        char buf[16] = "";
        shown.insert(gk_list_get_elt(list, i, buf, sizeof buf));
    }
    shown.insert(name);
    xvt_list_clear(list);
    int at = 0, i = 0;
    for (const std::string& n : shown) {
        if (n == name) at = i;
        xvt_list_add(list, -1, n.c_str());
        ++i;
    }
    gk_list_set_sel(list, at, true);
    return 1;
}

long newSemaphoreHandler(GkWin dialog, GkEvent* ev) {
    auto* w = reinterpret_cast<AlarmsWork*>(gk_vobj_get_data(dialog));
    // Used by Cancel and by closing the window alike. comboAtOpen is empty, so any text in the
    // combo counts as input that may be lost and leads to the question.
    auto closeAsked = [&] {
        char now[16] = "";
        gk_list_get_sel_text(gk_win_get_ctl(dialog, 4), now, sizeof now);
        if (w->comboAtOpen != now && !askDrop()) return;
        w->result = NEW_CANCELLED;
        FnCloseDialog(5, dialog);
    };
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2513, true);
        FnFillSemaphoreCombo(dialog, w);
        w->comboAtOpen = "";
        gk_set_focus(gk_win_get_ctl(dialog, 4));
        break;
    case GK_E_CONTROL:
        if (ev->ctlId == CTL_OK) {
            if (FnAddSemaphore(dialog, w) == 1) {
                w->result = NEW_DONE;
                FnCloseDialog(5, dialog);
            }
        } else if (ev->ctlId == CTL_CANCEL) {
            closeAsked();
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(dialog, ev);
        } else if (ev->ctlId == 4 && ev->action == GK_CA_CHANGE) {
            long position = 0;
            EntryFieldCheckProc(ev->ctl, &position);
        }
        break;
    case GK_E_CLOSE: closeAsked(); break;
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

// Unties the selected semaphore from the current queue and takes it off the list. If FnDeleteQEDT
// fails, the list is left alone.
void FnDeleteSemaphore(GkWin dialog, AlarmsWork* w) {
    GkWin list = gk_win_get_ctl(dialog, 5);
    const int at = gk_list_get_first_sel(list);
    const std::string name = selectedLine(list);
    if (at < 0 || name.empty()) return;
    if (FnDeleteQEDT(name.c_str(), w->queue, w->adt, w->qedt) != 1) return;
    gk_list_rem(list, at);
    const int n = gk_list_count(list);
    if (n > 0) gk_list_set_sel(list, at < n ? at : n - 1, true);
    if (n == 0) gk_vobj_set_enabled(gk_win_get_ctl(dialog, 7), false);
}

// Accepts null and a record whose lists were only partly created, so the create event can use it
// for every failure.
void freeWork(AlarmsWork* w) {
    if (w == nullptr) return;
    for (GkSList* l : {w->adt, w->qedt})
        if (l != nullptr) {
            FnFreeSlistADT(l);
            xvt_slist_destroy(l);
        }
    delete w;
}

// Replaces a change list of InitDlg by a copy of the work list.
bool replaceList(GkSList** target, const GkSList* work, bool alarms) {
    // The copy is finished before the old list is freed, so a failure leaves the target as it was.
    // The work list is copied rather than handed over, because freeWork still frees it when the
    // dialog is destroyed.
    GkSList* copy = xvt_slist_create();
    if (copy == nullptr || (alarms ? FnCopySlistADT(copy, work) : FnCopySlistQEDT(copy, work)) != 1) {
        if (copy != nullptr) {
            FnFreeSlistADT(copy);
            xvt_slist_destroy(copy);
        }
        return false;
    }
    FnFreeSlistADT(*target);
    xvt_slist_destroy(*target);
    *target = copy;
    return true;
}

}  // namespace

long FnDlgAlarms(GkWin dialog, GkEvent* ev) {
    // The dialog's data: the InitDlg record until its creation, then the work record.
    auto* w = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<AlarmsWork*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, 2513, true);
        w = new (std::nothrow) AlarmsWork;
        if (w != nullptr) {
            w->adt = xvt_slist_create();
            w->qedt = xvt_slist_create();
        }
        if (w == nullptr || w->adt == nullptr || w->qedt == nullptr || FnCopySlistADT(w->adt, init->slistADT) != 1 ||
            FnCopySlistQEDT(w->qedt, init->slistQEDT) != 1) {
            // The copy functions show their own error, so a message is given here only if the
            // record or one of its lists could not be created.
            if (w == nullptr || w->adt == nullptr || w->qedt == nullptr) FnShowError(4002, 0);
            freeWork(w);
            // Cleared before the destroy call: the data still points to InitDlg, and the destroy
            // event would otherwise pass that record to freeWork.
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        w->dialog = dialog;
        w->displayOnly = init->displayOnly;
        w->init = init;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(w));
        FnFillAlarmsLB(dialog, w);
        FnEnableAlarms(dialog, w->displayOnly);
        break;
    }
    case GK_E_CONTROL:
        if (w == nullptr) break;
        if (ev->ctlId == 4 && ev->action == GK_CA_SELECT) {
            FnFillSemaphoreLB(dialog, w);
            FnEnableAlarms(dialog, w->displayOnly);
        } else if (ev->ctlId == 6 && ev->action == GK_CA_CLICK && w->displayOnly == 0) {
            // Reset before each call, so that a NEW_DONE from an earlier semaphore is not taken
            // for a new one.
            w->result = 0;
            if (gk_dlg_create_res(GK_MODAL, 146, newSemaphoreHandler, reinterpret_cast<long>(w)) == 0) {
                FnShowError(4014, 0);
            } else if (w->result == NEW_DONE) {
                w->changed = 1;
                gk_vobj_set_enabled(gk_win_get_ctl(dialog, 7), true);
            }
        } else if (ev->ctlId == 7 && ev->action == GK_CA_CLICK && w->displayOnly == 0) {
            FnDeleteSemaphore(dialog, w);
            w->changed = 1;
        } else if (ev->ctlId == CTL_OK && w->displayOnly == 0) {
            // Without a change, the lists in InitDlg and CustState are left untouched. If a list
            // cannot be replaced, the dialog stays open.
            if (w->changed == 1) {
                CustState = CUST_CHANGED;
                InitDlg* owner = w->init;
                if (!replaceList(&owner->slistQEDT, w->qedt, false) || !replaceList(&owner->slistADT, w->adt, true))
                    break;
            }
            gk_vobj_destroy(dialog);
        } else if (ev->ctlId == CTL_CANCEL) {
            if (w->changed == 1 && !askDrop()) break;
            gk_vobj_destroy(dialog);
        } else if (ev->ctlId == CTL_HELP) {
            qrx_KVFX_DisplayTopic(dialog, ev);
        }
        break;
    case GK_E_CLOSE:
        if (w != nullptr && w->changed == 1 && !askDrop()) break;
        gk_vobj_destroy(dialog);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        // The work record is freed here for OK, Cancel and close alike, since all of them end in
        // this event. After a failed creation w is null, and freeWork does nothing.
        freeWork(w);
        gk_vobj_set_data(dialog, 0);
        break;
    default: break;
    }
    return 0;
}
