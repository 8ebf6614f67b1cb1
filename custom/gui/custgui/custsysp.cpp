// The system parameters of the customizer: the dialogs "Date Format Select"
// (103), "Logging" (105), "Message Print Separator" (107), "Default Printer"
// (158) and "Destination Checking" (172). Each reads the system data record of
// the second area when it opens and writes it back at OK; the save takes it to
// the database.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "prtlibry/prtlibry.h"

namespace {

// The five dialogs share these three ids; ids from 4 upward mean something different in each
// dialog.
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };

// The process-wide copy of the system data record, shared by the five dialogs.
union SysDataCopy {
    // The typed view of the record. The byte view beside it makes the union at least
    // BT_ROOM_SYSDATA bytes long, whatever the size of BTSysData.
    BTSysData sys;
    unsigned char bytes[BT_ROOM_SYSDATA];
};
// Each dialog reads the record again when it opens, which replaces edits that a cancelled dialog
// left here.
SysDataCopy SysData;

// Puts the return code and its five detail numbers into one trace line. The function argument is
// the name the line appears under, so shared helpers such as readSysData pass on their caller's
// name.
void traceRc(const char* function, const char* call, const RCODES& rc) {
    CustTrace(1, function, "%s: Code: %d Data: %d %d %d %d %d", call, rc.code, rc.detail1, rc.detail2, rc.detail3,
              rc.detail4, rc.detail5);
}

// Returns true when BTAccess gives 0. On failure the user has already seen message 6668, and the
// content of the copy must not be taken as the stored record.
bool readSysData(const char* function) {
    RCODES rc{};
    // The record is fetched by number, and the number is passed by address. This code reads no
    // system data record other than number 1.
    const uint16_t record = 1;
    if (BTAccess(TID_SYSDATA, &SysData, 0, &record, &rc) == 0) return true;
    FnShowError(6668, 0);
    traceRc(function, "BTAccess", rc);
    return false;
}

// Writes the copy; on success logs text under "SysParam" (none when empty)
// and marks the customization changed.
bool writeSysData(const char* function, const std::string& text) {
    RCODES rc{};
    // The whole record is written, so fields that the dialog does not show go back with the values
    // they had when it was read.
    if (BTWrite(TID_SYSDATA, &SysData, &rc) != 0) {
        FnShowError(6667, 0);
        traceRc(function, "BTWrite", rc);
        return false;
    }
    // The default printer dialog passes an empty text when OK is pressed with the name unchanged:
    // the record is written but nothing is logged.
    if (!text.empty()) FnWriteCustLog("SysParam", text.c_str());
    // Reached after a successful write; a failed one leaves CustState as it was.
    CustState = CUST_CHANGED;
    return true;
}

// Closes at once when unchanged, else after "Yes" to 6643.
void closeAsked(GkWin dialog, bool changed) {
    // With changed false the question is skipped. An answer other than 1 returns here and the
    // dialog stays open with its contents.
    if (changed && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) return;
    gk_vobj_destroy(dialog);
}

GkWin ctl(GkWin dialog, int id) { return gk_win_get_ctl(dialog, id); }

// The buffer starts empty, so a call that stores nothing gives an empty string. It has room for
// 100 characters and the terminator.
std::string title(GkWin control) {
    char buf[101] = "";
    gk_vobj_get_title(control, buf, sizeof buf);
    return buf;
}

// Gives the text of the first selected line, or an empty string when nothing is selected or the
// line cannot be fetched. Callers treat both cases as "no choice".
std::string selected(GkWin list) {
    char buf[101] = "";
    const int at = gk_list_get_first_sel(list);
    return at < 0 || gk_list_get_elt(list, at, buf, sizeof buf) == nullptr ? "" : buf;
}

// Valid while the dialog's data still holds the creation argument. The Logging dialog replaces
// that data with its own state, so it calls this at GK_E_CREATE and keeps the result.
InitDlg* initOf(GkWin dialog) { return reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog)); }

// Date format (103).

struct DateFormat {
    // The value stored in the record's dateFormat field.
    char letter;
    // Shown in list 4 and compared with the selected line, so the texts must differ from each
    // other.
    const char* text;
    // The separator is found by position and the format by the first letter, so a new layout must
    // begin with D, M or Y like its neighbours and be at most 10 characters long.
    std::vector<const char*> layouts;
};
// The order here is the order in the lists. The first layout of a format is the one selected when
// the user picks that format.
const DateFormat kFormats[] = {
    {'E', "European Format", {"DD/MM/YYYY", "DD-MM-YYYY", "DD.MM.YYYY", "DDMMYYYY"}},
    {'S', "S.W.I.F.T. Format (ISO)", {"YYYY/MM/DD", "YYYY-MM-DD", "YYYYMMDD"}},
    {'U', "USA Format", {"MM/DD/YYYY", "MM-DD-YYYY", "MMDDYYYY"}},
};

// Returns nullptr for a letter that is not in the table, for example in a record that was never
// set; callers must test for it.
const DateFormat* formatOf(char letter) {
    for (const DateFormat& f : kFormats)
        if (f.letter == letter) return &f;
    return nullptr;
}

// The layout that a letter and a separator make.
std::string layoutOf(char letter, char separator) {
    // Example: 'E' with '.' finds "DD.MM.YYYY", whose character 2 is the dot. 'S' with '.' matches
    // no layout and gives an empty string.
    const DateFormat* f = formatOf(letter);
    if (f == nullptr) return "";
    for (const char* l : f->layouts) {
        // The separator follows the year in the 'S' layouts (index 4) and the two-digit day or
        // month in the others (index 2).
        const char s = letter == 'S' ? l[4] : l[2];
        // In a layout without separators this position holds a letter: "DDMMYYYY" has 'M' at index
        // 2. Such a layout matches a stored zero byte or blank.
        const bool none = s != '/' && s != '-' && s != '.';
        if ((none && (separator == '\0' || separator == ' ')) || s == separator) return l;
    }
    return "";
}

// Runs after the user picked a format in list 4 and offers its layouts in list 5. The selected
// text is looked up in kFormats because the list holds only texts.
void FnFillDateLB2(GkWin dialog) {
    const DateFormat* f = nullptr;
    const std::string text = selected(ctl(dialog, 4));
    for (const DateFormat& d : kFormats)
        if (text == d.text) f = &d;
    // Cleared before the null test, so without a matching format the old layouts do not stay on
    // show.
    xvt_list_clear(ctl(dialog, 5));
    if (f == nullptr) return;
    for (const char* l : f->layouts) xvt_list_add(ctl(dialog, 5), -1, l);
    // Preselects a layout, so that OK right after a change of format finds one to store.
    gk_list_set_sel(ctl(dialog, 5), 0, true);
}

// Shows what the record holds, not what the user last picked. This is why the display-only branch
// can call it again to undo a selection.
void FnFillDateLB(GkWin dialog, InitDlg* init) {
    // Compares 11 characters, so an item that merely begins with "Date Format" passes too. For
    // another item both lists stay untouched.
    if (std::strncmp(init->item, "Date Format", 11) != 0) return;
    GkWin formats = ctl(dialog, 4), layouts = ctl(dialog, 5);
    xvt_list_clear(formats);
    xvt_list_clear(layouts);
    for (const DateFormat& f : kFormats) xvt_list_add(formats, -1, f.text);
    const DateFormat* f = formatOf(SysData.sys.dateFormat);
    // With an unknown stored letter the formats are listed without a selection and the layout list
    // stays empty.
    if (f == nullptr) return;
    gk_list_set_sel_text(formats, f->text, 0);
    for (const char* l : f->layouts) xvt_list_add(layouts, -1, l);
    gk_list_set_sel_text(layouts, layoutOf(f->letter, SysData.sys.dateSeparator).c_str(), 0);
}

// The letter and separator of the selected layout; false when none fits.
bool FnGetDateFormat(GkWin dialog, char* letter, char* separator) {
    // Writes the two results only when it returns true. Cancel relies on this: it passes in the
    // values from opening and gets them back when nothing is selected.
    const std::string l = selected(ctl(dialog, 5)).substr(0, 10);
    if (l.empty()) return false;
    // The first letter of the layout names the format. Example: "MM-DD-YYYY" gives 'U' and, from
    // index 2, the separator '-'.
    const char kind = l[0] == 'D' ? 'E' : l[0] == 'M' ? 'U' : l[0] == 'Y' ? 'S' : '\0';
    if (kind == '\0') return false;
    const size_t at = kind == 'S' ? 4 : 2;
    // For "YYYYMMDD" index 4 holds 'M', which is none of the three separators, so a zero byte is
    // returned for "no separator".
    const char s = l.size() > at ? l[at] : '\0';
    *letter = kind;
    *separator = s == '-' || s == '.' || s == '/' ? s : '\0';
    return true;
}

// Holds the letter and separator from opening, which Cancel compares with the lists. The handler
// keeps one static instance, so it serves one open dialog at a time.
struct DateState {
    InitDlg* init;
    char letter, separator;
};

// Choices stay in the two lists until OK copies them into the record, so Cancel has nothing to
// take back.
long FnDlgDateFormat(GkWin dialog, GkEvent* ev) {
    static DateState state;
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2515, true);
        state.init = initOf(dialog);
        readSysData("FnDlgDateFormat");
        FnFillDateLB(dialog, state.init);
        state.letter = SysData.sys.dateFormat;
        state.separator = SysData.sys.dateSeparator;
        gk_vobj_set_enabled(ctl(dialog, CTL_OK), state.init->displayOnly == 0);
        break;
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case CTL_OK: {
            // OK is also disabled in this mode; the test here keeps the record unwritten should
            // the event arrive all the same.
            if (state.init->displayOnly != 0) break;
            char letter = 0, separator = 0;
            // Without a selected layout both fields keep their values, and the record is written
            // with those.
            if (FnGetDateFormat(dialog, &letter, &separator)) {
                SysData.sys.dateFormat = letter;
                SysData.sys.dateSeparator = separator;
            }
            writeSysData("WriteDateFormat",
                         "CHANGED Date_format = " + layoutOf(SysData.sys.dateFormat, SysData.sys.dateSeparator));
            gk_vobj_destroy(dialog);
            break;
        }
        case CTL_CANCEL: {
            // Preset with the opening values, so an empty selection counts as unchanged and closes
            // without a question.
            char letter = state.letter, separator = state.separator;
            FnGetDateFormat(dialog, &letter, &separator);
            closeAsked(dialog, state.init->displayOnly == 0 && (letter != state.letter || separator != state.separator));
            break;
        }
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
        case 5:
            if (ev->action != GK_CA_SELECT) break;
            // The lists stay usable in display-only mode. A selection is answered by refilling
            // them from the record and a beep.
            if (state.init->displayOnly != 0) {
                FnFillDateLB(dialog, state.init);
                gk_beep();
            } else if (ev->ctlId == 4) {
                FnFillDateLB2(dialog);
            }
            break;
        default: break;
        }
        break;
    case GK_E_CLOSE: {
        // Closing the window is handled as Cancel. A copy of the event is altered, so the caller's
        // event stays as it was.
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return FnDlgDateFormat(dialog, &cancel);
    }
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

// Logging (105).

const char* const kQueueTrace[] = {"No Trace", "Small Trace", "Large Trace"};
// The index of a text is the value stored in routingTrace, as it is for queueTraceLevel in the
// list above; reordering either would change the meaning of stored records.
const char* const kRoutingTrace[] = {"Trace OFF", "Trace ON"};

// Allocated at GK_E_CREATE, held in the dialog's data and deleted at GK_E_DESTROY.
struct LoggingState {
    // Kept here because the data slot that held this pointer is taken over by the state itself.
    InitDlg* init = nullptr;
    SysDataCopy atOpen;
};

// Returns 0 when filled and 8 when the record could not be read. It also serves as the undo in
// display-only mode, since it reads the record afresh and selects its values again.
int FnFillLogging(GkWin dialog, int16_t displayOnly, SysDataCopy* atOpen) {
    if (!readSysData("FnFillLogging")) return 8;
    *atOpen = SysData;
    gk_vobj_set_title(ctl(dialog, 6), std::to_string(SysData.sys.logLevel).c_str());
    gk_vobj_set_title(ctl(dialog, 9), std::to_string(SysData.sys.logPeriod).c_str());
    GkWin queue = ctl(dialog, 12), routing = ctl(dialog, 14);
    xvt_list_clear(queue);
    xvt_list_clear(routing);
    for (const char* t : kQueueTrace) xvt_list_add(queue, -1, t);
    for (const char* t : kRoutingTrace) xvt_list_add(routing, -1, t);
    // A stored value beyond the list leaves the list without a selection.
    if (SysData.sys.queueTraceLevel <= 2) gk_list_set_sel(queue, SysData.sys.queueTraceLevel, true);
    if (SysData.sys.routingTrace <= 1) gk_list_set_sel(routing, SysData.sys.routingTrace, true);
    // The scroll bars serve as up and down buttons for the numbers beside them. Their own position
    // means nothing and is held at 50.
    for (int bar : {7, 10}) {
        gk_sbar_set_range(ctl(dialog, bar), 0, 100);
        gk_sbar_set_pos(ctl(dialog, bar), 50);
    }
    for (int id : {6, 7, 9, 10, 12, 14}) gk_vobj_set_enabled(ctl(dialog, id), true);
    gk_vobj_set_enabled(ctl(dialog, CTL_OK), displayOnly == 0);
    return 0;
}

// Takes its values from the record and not from the controls, because the handler has copied each
// change there as it happened.
void FnWriteLog(GkWin dialog) {
    const BTSysData& s = SysData.sys;
    const char* queue = s.queueTraceLevel == 1 ? "Small" : s.queueTraceLevel == 2 ? "Large" : "None";
    writeSysData("FnWriteLog", "CHANGED Log_level = " + std::to_string(s.logLevel) +
                                   " log_period = " + std::to_string(s.logPeriod) + " queue_trace = " + queue +
                                   " routing_trace = " + (s.routingTrace == 1 ? "On" : "Off"));
    gk_vobj_destroy(dialog);
}

long FnDlgLogging(GkWin dialog, GkEvent* ev) {
    // At GK_E_CREATE the slot still holds the InitDlg pointer, which must not be read as a
    // LoggingState.
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<LoggingState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        InitDlg* init = initOf(dialog);
        gk_help_set_assoc(dialog, 2517, true);
        for (int id : {6, 9}) SetReadonlyStyle(ctl(dialog, id));
        s = new (std::nothrow) LoggingState;
        if (s == nullptr) {
            FnShowError(4002, 0);
            // Zeroed before the destroy, because the GK_E_DESTROY branch deletes whatever the slot
            // points to, and here that would be the InitDlg.
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        s->init = init;
        // Stored before the fill, so that the destroy after a failed fill finds the state and
        // frees it.
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        if (FnFillLogging(dialog, init->displayOnly, &s->atOpen) != 0) {
            FnShowError(4014, 0);
            CustTrace(1, "FnDlgLogging", "FnFillLogging failed");
            gk_vobj_destroy(dialog);
        }
        break;
    }
    case GK_E_CONTROL: {
        if (s == nullptr) break;
        const int16_t displayOnly = s->init->displayOnly;
        switch (ev->ctlId) {
        case CTL_OK:
            if (displayOnly == 0) FnWriteLog(dialog);
            break;
        case CTL_CANCEL:
            // Edits go straight into the shared copy, so a byte comparison with the copy from
            // opening finds them. A value changed and then set back counts as unchanged.
            closeAsked(dialog, std::memcmp(&SysData, &s->atOpen, sizeof SysData) != 0);
            break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 6:
        case 9:
            // Focus moves on to the scroll bar of the number: from 6 to 7, from 9 to 10.
            if (ev->action == GK_CA_FOCUS_IN) gk_set_focus(ctl(dialog, ev->ctlId + 1));
            break;
        case 7:
        case 10: {
            if (ev->action == GK_CA_THUMB) {
                gk_sbar_set_pos(ev->ctl, 50);
                break;
            }
            if (ev->action != GK_CA_LINE_UP && ev->action != GK_CA_LINE_DOWN) break;
            if (displayOnly != 0) {
                gk_beep();
                break;
            }
            const bool level = ev->ctlId == 7;
            GkWin field = ctl(dialog, level ? 6 : 9);
            // Direction 1 is up and 2 is down. The log level stays within 1 to 4 and the period
            // within 1 to 14.
            FnSpinValue(ev->ctl, field, ev->action == GK_CA_LINE_UP ? 1 : 2, level ? 1 : 2, level ? 4 : 14);
            // FnSpinValue works on the field, so the new number is read back from there into the
            // record.
            const auto value = static_cast<uint16_t>(std::atoi(title(field).c_str()));
            (level ? SysData.sys.logLevel : SysData.sys.logPeriod) = value;
            break;
        }
        case 12:
        case 14: {
            if (ev->action != GK_CA_SELECT) break;
            if (displayOnly != 0) {
                FnFillLogging(dialog, displayOnly, &s->atOpen);
                gk_beep();
                break;
            }
            const int at = gk_list_get_first_sel(ev->ctl);
            if (at >= 0) (ev->ctlId == 12 ? SysData.sys.queueTraceLevel : SysData.sys.routingTrace) = static_cast<uint16_t>(at);
            break;
        }
        default: break;
        }
        break;
    }
    case GK_E_CLOSE: {
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return FnDlgLogging(dialog, &cancel);
    }
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        delete s;
        gk_vobj_set_data(dialog, 0);
        break;
    default: break;
    }
    return 0;
}

// Message print separator (107).

const char* const kSeparators[] = {"Carriage Return", "New Page", "Line of Dots"};

void FnFillLB_MESG_PSEP(GkWin dialog) {
    // Buttons 4, 5 and 6 stand for the stored values 0, 1 and 2. A value above 2 leaves all three
    // unchecked.
    for (int i = 0; i < 3; ++i) gk_ctl_set_checked(ctl(dialog, 4 + i), SysData.sys.printSeparator == i);
}

// Leaves the value alone when no button is checked, so callers set it beforehand.
void FnGetPrintSep(GkWin dialog, uint16_t* value) {
    for (int i = 0; i < 3; ++i)
        if (gk_ctl_is_checked(ctl(dialog, 4 + i))) *value = static_cast<uint16_t>(i);
}

void FnEnablePrintSep(GkWin dialog, int16_t displayOnly) {
    for (int id : {4, 5, 6}) gk_vobj_set_enabled(ctl(dialog, id), true);
    gk_vobj_set_enabled(ctl(dialog, CTL_OK), displayOnly == 0);
}

void FnWritePrintSep(GkWin dialog) {
    FnGetPrintSep(dialog, &SysData.sys.printSeparator);
    const uint16_t v = SysData.sys.printSeparator;
    // The bound test covers a stored value above 2 that stayed because no button was checked; the
    // log then shows no name.
    writeSysData("FnWritePrintSep", std::string("CHANGED Message_print_separator = ") + (v <= 2 ? kSeparators[v] : ""));
    gk_vobj_destroy(dialog);
}

long FnDlgPrintSep(GkWin dialog, GkEvent* ev) {
    static InitDlg* init;
    static uint16_t atOpen;
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2512, true);
        init = initOf(dialog);
        readSysData("FnDlgPrintSep");
        FnFillLB_MESG_PSEP(dialog);
        atOpen = SysData.sys.printSeparator;
        FnEnablePrintSep(dialog, init->displayOnly);
        break;
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case CTL_OK:
            if (init->displayOnly == 0) FnWritePrintSep(dialog);
            break;
        case CTL_CANCEL: {
            uint16_t now = atOpen;
            FnGetPrintSep(dialog, &now);
            closeAsked(dialog, now != atOpen);
            break;
        }
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
        case 5:
        case 6:
            if (init->displayOnly != 0) {
                FnFillLB_MESG_PSEP(dialog);
                gk_beep();
                break;
            }
            // The buttons do not clear each other, so the handler checks the clicked one and
            // unchecks the other two.
            for (int id : {4, 5, 6}) gk_ctl_set_checked(ctl(dialog, id), id == ev->ctlId);
            break;
        default: break;
        }
        break;
    case GK_E_CLOSE: {
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return FnDlgPrintSep(dialog, &cancel);
    }
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

// Default printer (158).

struct PrinterState {
    InitDlg* init;
    // The stored queue name and the user's latest selection, both at most 64 characters. Cancel
    // asks its question when they differ.
    std::string atOpen, choice;
};

// Returns 1 when filled and 0 when the record could not be read, the reverse of FnFillLogging.
int FnFillPrinter(GkWin dialog, PrinterState* s) {
    GkWin list = ctl(dialog, 4);
    xvt_list_clear(list);
    GkSList* printers = p_get_printer_queues();
    if (printers != nullptr)
        for (int i = 0; i < xvt_slist_count(printers); ++i) xvt_list_add(list, -1, xvt_slist_get_elt(printers, i, nullptr));
    const bool read = readSysData("FnFillPrinter");
    // Freed before the result of the read is tested, so both ways out release the list.
    if (printers != nullptr) p_free_printer_queues(printers);
    if (!read) return 0;
    // The field may be full with no terminator, so the length is limited to 64.
    s->atOpen = s->choice = std::string(SysData.sys.printQueue, strnlen(SysData.sys.printQueue, 64));
    if (!s->atOpen.empty()) gk_list_set_sel_text(list, s->atOpen.c_str(), 0);
    return 1;
}

int FnWriteDefaultPrinter(GkWin dialog, PrinterState* s) {
    const std::string name = selected(ctl(dialog, 4)).substr(0, 64);
    if (name.empty()) {
        FnShowError(6665, 0);
        return 0;
    }
    // Clearing the whole field first removes the tail of a longer old name.
    std::memset(SysData.sys.printQueue, 0, sizeof SysData.sys.printQueue);
    std::memcpy(SysData.sys.printQueue, name.data(), name.size());
    std::string text;
    // Example: with nothing stored, choosing LP1 logs "ADDED Default Print Queue = LP1". The same
    // name as before leaves the text empty.
    if (name != s->atOpen) text = (s->atOpen.empty() ? "ADDED Default Print Queue = " : "CHANGED Default Print Queue = ") + name;
    // After a failed write the dialog stays open, so the user can try again or cancel.
    if (!writeSysData("FnWriteDefaultPrinter", text)) return 0;
    gk_vobj_destroy(dialog);
    return 1;
}

long FnDlgDefaultPrinter(GkWin dialog, GkEvent* ev) {
    static PrinterState state;
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2511, true);
        state.init = initOf(dialog);
        gk_vobj_set_enabled(ctl(dialog, CTL_OK), state.init->displayOnly == 0);
        gk_vobj_set_enabled(ctl(dialog, 4), true);
        if (FnFillPrinter(dialog, &state) == 0) gk_vobj_destroy(dialog);
        break;
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case CTL_OK:
            if (state.init->displayOnly == 0) FnWriteDefaultPrinter(dialog, &state);
            break;
        case CTL_CANCEL: closeAsked(dialog, state.choice != state.atOpen); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
            if (ev->action != GK_CA_SELECT) break;
            if (state.init->displayOnly != 0) {
                FnFillPrinter(dialog, &state);
                gk_beep();
                break;
            }
            state.choice = selected(ctl(dialog, 4)).substr(0, 64);
            if (state.choice.empty()) FnShowError(6665, 0);
            break;
        default: break;
        }
        break;
    case GK_E_CLOSE: closeAsked(dialog, state.choice != state.atOpen); break;
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

// Destination checking (172).

int FnFillDstCheck(GkWin dialog) {
    if (!readSysData("FnFillDstCheck")) return 8;
    // Only the value 1 shows as checked.
    gk_ctl_set_checked(ctl(dialog, 4), SysData.sys.authKeyCheck == 1);
    return 0;
}

void FnWriteDstCheck(GkWin dialog) {
    const bool on = gk_ctl_is_checked(ctl(dialog, 4));
    SysData.sys.authKeyCheck = on ? 1 : 0;
    writeSysData("FnWriteDstCheck", std::string("CHANGED Authentication Key Checking: ") + (on ? "Yes" : "No"));
    gk_vobj_destroy(dialog);
}

void FnExitDstCheck(GkWin dialog) {
    // The check box alone changes before OK, so the record still holds the opening value and no
    // extra copy is needed.
    closeAsked(dialog, gk_ctl_is_checked(ctl(dialog, 4)) != (SysData.sys.authKeyCheck == 1));
}

long FnDlgDstCheck(GkWin dialog, GkEvent* ev) {
    static InitDlg* init;
    switch (ev->type) {
    case GK_E_CREATE:
        gk_help_set_assoc(dialog, 2516, true);
        init = initOf(dialog);
        if (FnFillDstCheck(dialog) != 0) {
            FnShowError(4015, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        gk_vobj_set_enabled(ctl(dialog, CTL_OK), init->displayOnly == 0);
        break;
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case CTL_OK:
            if (init->displayOnly == 0) FnWriteDstCheck(dialog);
            break;
        case CTL_CANCEL: FnExitDstCheck(dialog); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
            if (ev->action != GK_CA_CLICK) break;
            if (init->displayOnly != 0) {
                gk_beep();
                break;
            }
            // The check box does not switch by itself; the handler sets it to the opposite of its
            // present state.
            gk_ctl_set_checked(ctl(dialog, 4), !gk_ctl_is_checked(ctl(dialog, 4)));
            break;
        default: break;
        }
        break;
    case GK_E_CLOSE: FnExitDstCheck(dialog); break;
    case GK_E_DESTROY: gk_help_set_assoc(dialog, 0, true); break;
    default: break;
    }
    return 0;
}

}  // namespace

// Gives the handler for a dialog number, or nullptr when the number is not one of these five.
GkHandler FnSysParamHandler(int dialog) {
    switch (dialog) {
    case 103: return FnDlgDateFormat;
    case 105: return FnDlgLogging;
    case 107: return FnDlgPrintSep;
    case 158: return FnDlgDefaultPrinter;
    case 172: return FnDlgDstCheck;
    default: return nullptr;
    }
}
