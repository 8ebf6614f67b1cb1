// The currency codes of the customizer: the dialogs "Currency Codes" (166) and
// "New/Edit Currency Code" (167), and the import of a BIC currency file. The
// OK of dialog 166 writes straight into the currency table, inside the
// customizer's open unit of work, which the save commits.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "currydb/currydb.h"
#include "custgui.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "rdx/sqlcode.h"

namespace {

// Keeps the currency codes in a sorted list in memory while the dialogs are open, and marks each
// record with a state instead of touching the table. Dialog 167 and the file import change or add
// list records; a deletion takes the record out and remembers its code in a second list. OK in the
// first dialog runs FnWriteCurrency, which works off the remembered deletions and then the records
// marked new or changed. The CurrencyState made when that dialog is created is shared by all of
// this and released when the dialog is destroyed.
enum : int { CTL_OK = 1, CTL_CANCEL = 2, CTL_HELP = 3 };
enum : int16_t { DIRTY_CLEAN = 6, DIRTY_CHANGED = 7 };
// Kept in a record's state: STATE_NEW leads to an insert at OK, STATE_CHANGED to an update.
// Records in another state are passed over.
enum : int32_t { STATE_NEW = 1, STATE_CHANGED = 3 };
constexpr char kCodeTemplate[] = "GGG";
constexpr size_t kBicRecord = 149;

// A code that has already left the list but must still be deleted from the table at OK.
struct DeletedCode {
    char code[4];
    DeletedCode* next;
};

struct CurrencyState {
    GkWin dialog = 0;
    int16_t mode = 0;  // of dialog 167: 1 new, 0 edit
    // Position in list of the record being edited, not the row in the control; -1 for a new code.
    int index = -1;
    // Each element carries a CURRENCY_S pointer as its data. The records belong to this state and
    // are released with std::free, so they must come from malloc.
    GkSList* list = nullptr;
    int16_t dirty = DIRTY_CLEAN;
    int16_t displayOnly = 0;
    DeletedCode* deletedHead = nullptr;
    DeletedCode* deletedTail = nullptr;
};

GkWin ctl(GkWin dialog, int id) { return gk_win_get_ctl(dialog, id); }

std::string title(GkWin control) {
    char buf[101] = "";
    gk_vobj_get_title(control, buf, sizeof buf);
    return buf;
}

// The element's data is the record's address held in a long. The pointer is the list's own record,
// so writing through it changes the list.
CURRENCY_S* recordAt(const GkSList* list, int i) {
    long data = 0;
    xvt_slist_get_elt(list, i, &data);
    return reinterpret_cast<CURRENCY_S*>(data);
}

// Strips blanks only, and in place: "Euro   " becomes "Euro", and a text of blanks alone ends up
// empty because n stops at 0.
void FnTrimRight(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// Shows the list's codes in list order.
void showList(CurrencyState* s) {
    // Clearing and refilling drops the selection, so callers select a row or refresh the buttons
    // afterwards. Afterwards row i of the control is element i of the list.
    GkWin box = ctl(s->dialog, 4);
    xvt_list_clear(box);
    for (int i = 0; i < xvt_slist_count(s->list); ++i) xvt_list_add(box, -1, xvt_slist_get_elt(s->list, i, nullptr));
}

int findCode(const GkSList* list, const char* code);

// Inserts a copy of record by code order; its position, or -1 without memory.
int insertSorted(CurrencyState* s, const CURRENCY_S& record) {
    auto* copy = static_cast<CURRENCY_S*>(std::malloc(sizeof(CURRENCY_S)));
    if (copy == nullptr) {
        FnShowError(4002, 0);
        return -1;
    }
    *copy = record;
    // From here on the list holds the copy; only when the insert fails is it freed here.
    if (xvt_slist_add_sorted(s->list, copy->code, reinterpret_cast<long>(copy), true, true) == nullptr) {
        std::free(copy);
        FnShowError(4002, 0);
        return -1;
    }
    return findCode(s->list, copy->code);
}

// Compares the whole code with case and returns the first match, or -1 when the code is not
// listed.
int findCode(const GkSList* list, const char* code) {
    for (int i = 0; i < xvt_slist_count(list); ++i)
        if (std::strcmp(xvt_slist_get_elt(list, i, nullptr), code) == 0) return i;
    return -1;
}

// Must run after each change of the selection or of the rows. Control 6 opens one record and so
// needs exactly one selected row; 7 deletes and takes one or more.
void FnEnableCurrency(GkWin dialog, int16_t displayOnly) {
    GkWin box = ctl(dialog, 4);
    const int selected = gk_list_get_sel_count(box);
    if (displayOnly != 0) {
        for (int id : {5, 7, 9, int(CTL_OK)}) gk_vobj_set_enabled(ctl(dialog, id), false);
        // When only displaying, a multiple selection is cut to its first row, so that 6 can stay
        // enabled. With three rows selected the first one remains, and the old count of 3 still
        // satisfies the test below.
        if (selected > 1) {
            const int first = gk_list_get_first_sel(box);
            gk_list_set_sel(box, -1, false);
            gk_list_set_sel(box, first, true);
        }
        gk_vobj_set_enabled(ctl(dialog, 6), selected >= 1);
        return;
    }
    for (int id : {5, 9, int(CTL_OK)}) gk_vobj_set_enabled(ctl(dialog, id), true);
    gk_vobj_set_enabled(ctl(dialog, 6), selected == 1);
    gk_vobj_set_enabled(ctl(dialog, 7), selected >= 1);
}

// Appends at the tail, so the codes are deleted from the table in the order in which they were
// removed. calloc leaves next null, which ends the chain.
void MakeDeletedList(CurrencyState* s, const char* code) {
    auto* node = static_cast<DeletedCode*>(std::calloc(1, sizeof(DeletedCode)));
    if (node == nullptr) {
        FnShowError(4002, 0);
        return;
    }
    CopyFixedText(node->code, sizeof node->code, code);
    if (s->deletedTail != nullptr) s->deletedTail->next = node;
    else s->deletedHead = node;
    s->deletedTail = node;
}

void FnFreeDeletedList(DeletedCode* head) {
    while (head != nullptr) {
        DeletedCode* next = head->next;
        std::free(head);
        head = next;
    }
}

void FnDeleteCurrency(CurrencyState* s) {
    GkWin box = ctl(s->dialog, 4);
    const int count = gk_list_get_sel_count(box);
    if (FnAskNoYes("No", "Yes", nullptr, 6631, 1, count > 1 ? "the selected currencies" : "the selected currency") == 1) {
        gk_set_busy();
        int first = -1;
        // Asks for the first selected row again after each removal, because the rows below move
        // up. With rows 2 and 4 selected, row 2 goes first and the other is then found at row 3.
        for (int at = gk_list_get_first_sel(box); at >= 0; at = gk_list_get_first_sel(box)) {
            if (first < 0) first = at;
            char code[8] = "";
            gk_list_get_elt(box, at, code, sizeof code);
            MakeDeletedList(s, code);
            gk_list_rem(box, at);
            // The record must be freed before its element is removed, since the element holds the
            // only pointer to it.
            const int i = findCode(s->list, code);
            if (i >= 0) {
                std::free(recordAt(s->list, i));
                xvt_slist_rem(s->list, xvt_slist_find_str(s->list, code));
            }
        }
        const int left = gk_list_count(box);
        // Selects the row that moved into the first gap, or the last row if the gap was at the
        // end: with first 2 and two rows left, row 1 is selected.
        if (left > 0 && first >= 0) gk_list_set_sel(box, first < left ? first : left - 1, true);
    }
    s->dirty = DIRTY_CHANGED;
    FnEnableCurrency(s->dialog, s->displayOnly);
    // With no rows left control 7 is disabled, so the focus goes to 5.
    gk_set_focus(ctl(s->dialog, gk_list_count(box) > 0 ? 7 : 5));
}

// Deletions come before inserts, so a code that was deleted and then entered again does not
// collide with its old row. At the first failure it returns false and the dialog stays open; what
// is still marked is tried again at the next OK.
bool FnWriteCurrency(CurrencyState* s) {
    for (DeletedCode* d = s->deletedHead; d != nullptr; d = d->next) {
        const int16_t rc = SqlDeleteCurrency(d->code);
        // Not found is accepted: the code may have been added and deleted in this dialog without
        // ever reaching the table, or an earlier OK may have deleted it already.
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            FnShowError(6754, 0);
            CustTrace(1, "FnWriteCurrency", "SqlDeleteCurrency (%s): %d", d->code, rc);
            return false;
        }
        FnWriteCustLog("SysParam", (std::string("DELETED Currency Code: ") + d->code).c_str());
    }
    // Written once: a second OK after a failure does not delete them again.
    FnFreeDeletedList(s->deletedHead);
    s->deletedHead = s->deletedTail = nullptr;
    for (int i = 0; i < xvt_slist_count(s->list); ++i) {
        CURRENCY_S* c = recordAt(s->list, i);
        if (c->state != STATE_NEW && c->state != STATE_CHANGED) continue;
        const bool created = c->state == STATE_NEW;
        const int16_t rc = created ? SqlAddCurrency(c) : SqlUpdateCurrency(c);
        if (rc != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnWriteCurrency", created ? "SqlAddCurrency (%s): %d" : "SqlUpdateCurrency (%s): %d", c->code, rc);
            return false;
        }
        // Marks the record as stored, so that another OK after a later failure does not insert or
        // update it a second time.
        c->state = CURRYDB_STATE_READ;
        FnWriteCustLog("SysParam", ((created ? "CREATED Currency Code: " : "CHANGED Currency Code: ") + std::string(c->code)).c_str());
    }
    // This state makes FnExit ask before it rolls back.
    CustState = CUST_CHANGED;
    return true;
}

// 1 the code is not listed, 0 listed alike, 2 listed with another name or digits.
int FnCompareCurrency(CurrencyState* s, const CURRENCY_S& record, CURRENCY_S** element) {
    // element is set only when the code is listed, so the caller may use it for result 2 but not
    // for result 1.
    const int i = findCode(s->list, record.code);
    if (i < 0) return 1;
    *element = recordAt(s->list, i);
    return std::strcmp((*element)->name, record.name) == 0 && (*element)->fractionDigits == record.fractionDigits ? 0 : 2;
}

// Merges the file into the list only; the table follows at OK. Returns 0 when a directory or the
// file cannot be opened, and 1 otherwise, also when the file dialog is not confirmed.
int FnImportCurrency(CurrencyState* s) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        FnShowError(3568, 0);
        return 0;
    }
    char dir[4096] = "", name[256] = "";
    if (gk_dm_file_open("Open BIC currency file (BICDUCUx.DOS)...", cwd, dir, sizeof dir, name, sizeof name) != GK_FILE_OK)
        return 1;
    // Changes the directory of the whole process, so the next import starts its file dialog there.
    if (chdir(dir) != 0) {
        FnShowError(3567, 0);
        return 0;
    }
    const std::string path = std::string(dir) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        FnShowError(4046, 2, path.c_str(), errno);
        return 0;
    }
    gk_set_busy();
    GkWin box = ctl(s->dialog, 4);
    // showList rebuilds the control for each added code, so its display is suspended for the loop.
    // Every way out of the loop passes gk_list_resume.
    gk_list_suspend(box);
    int added = 0, modified = 0, used = 0;
    char record[kBicRecord];
    while (true) {
        const size_t got = std::fread(record, 1, kBicRecord, file);
        // Records have a fixed length and are not split at line ends. A short read is the end of
        // the file or an error, and an incomplete last record is not used.
        if (got < kBicRecord) {
            if (std::ferror(file)) CustTrace(1, "FnImportCurrency", "Error reading BIC file");
            break;
        }
        if (std::strncmp(record, "CU", 2) != 0) {
            CustTrace(1, "FnImportCurrency", "Tag incorrect! Wrong file?");
            FnShowError(3545, 0);
            break;
        }
        // Other records that begin with CU are skipped and not counted in used.
        if (std::strncmp(record, "CUA", 3) != 0 && std::strncmp(record, "CUU", 3) != 0 && std::strncmp(record, "CUM", 3) != 0)
            continue;
        // Also counts records that match the list already, so the closing note can report 0 added
        // and 0 modified.
        ++used;
        // The zeroed record supplies the terminators, because the copies below take bare fields:
        // the code from bytes 3 to 5, the name from bytes 6 to 40.
        CURRENCY_S c{};
        std::memcpy(c.code, record + 3, 3);
        std::memcpy(c.name, record + 6, 35);
        FnTrimRight(c.name);
        // Stays a character, such as '2', and is compared and shown as one; it is not converted to
        // a number.
        c.fractionDigits = record[76];
        CURRENCY_S* element = nullptr;
        switch (FnCompareCurrency(s, c, &element)) {
        case 1:
            c.state = STATE_NEW;
            if (insertSorted(s, c) >= 0) {
                showList(s);
                s->dirty = DIRTY_CHANGED;
                ++added;
            }
            break;
        case 2:
            std::memcpy(element->name, c.name, sizeof c.name);
            element->fractionDigits = c.fractionDigits;
            // A record still marked new must stay so: it has no row in the table yet that an
            // update could change.
            if (element->state == CURRYDB_STATE_READ) element->state = STATE_CHANGED;
            s->dirty = DIRTY_CHANGED;
            ++modified;
            break;
        default: break;
        }
    }
    gk_list_resume(box);
    if (used > 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Import of currencies completed successfully.\n   Currencies added: %d\n   Currencies modified: %d",
                      added, modified);
        gk_dm_note(text);
    }
    std::fclose(file);
    return 1;
}

// Dialog 167.

struct EditWork {
    CurrencyState* s = nullptr;
    // The record as it was when the dialog opened, used to fill the fields and to detect changes.
    // For a new code only the digit '0' is set.
    CURRENCY_S copy{};
    // True while the program itself fills the fields; editHandler then ignores the control events
    // this causes.
    bool filling = false;
};

void FnShowCurrency(GkWin d, EditWork* w) {
    w->filling = true;
    if (w->s->mode == 1) {
        gk_vobj_set_title(d, "New Currency Code");
        gk_vobj_set_title(ctl(d, 9), "0");
        gk_set_focus(ctl(d, 5));
    } else {
        gk_vobj_set_title(d, (std::string("Edit Currency Code ") + w->copy.code).c_str());
        gk_vobj_set_title(ctl(d, 5), w->copy.code);
        gk_vobj_set_title(ctl(d, 7), w->copy.name);
        const char digit[2] = {w->copy.fractionDigits, '\0'};
        gk_vobj_set_title(ctl(d, 9), digit);
        gk_set_focus(ctl(d, 7));
    }
    w->filling = false;
}

// A new code counts as changed once a field differs from its start values, empty, empty and "0";
// an edited one is compared with the copy taken at the start. Typing a text and restoring it is
// therefore no change.
int FnCheckChangedCurrency(GkWin d, EditWork* w) {
    const std::string digit(1, w->copy.fractionDigits);
    if (w->s->mode == 1) return !title(ctl(d, 5)).empty() || !title(ctl(d, 7)).empty() || title(ctl(d, 9)) != "0";
    return title(ctl(d, 7)) != w->copy.name || title(ctl(d, 9)) != digit;
}

// Returns 1 when the list has taken the input, 0 when the dialog must stay open. The name is cut
// to 35 bytes and the code to 3 before they are copied into the record.
int FnGetCurrency(GkWin d, EditWork* w) {
    CurrencyState* s = w->s;
    const std::string name = title(ctl(d, 7)).substr(0, 35), digits = title(ctl(d, 9));
    const char digit = digits.empty() ? '0' : digits[0];
    if (s->mode == 1) {
        const std::string code = title(ctl(d, 5)).substr(0, 3);
        // An empty code gives 4047, a short one such as "EU" 6797, and one already listed 6753.
        // The order matters, as an empty code is also shorter than 3.
        int refusal = 0;
        if (code.empty()) refusal = 4047;
        else if (code.size() < 3) refusal = 6797;
        else if (findCode(s->list, code.c_str()) >= 0) refusal = 6753;
        if (refusal != 0) {
            if (refusal == 4047) FnShowError(4047, 1, "Currency Code");
            else FnShowError(refusal, 0);
            gk_set_focus(ctl(d, 5));
            return 0;
        }
        CURRENCY_S c{};
        std::memcpy(c.code, code.data(), 3);
        std::memcpy(c.name, name.data(), name.size());
        c.fractionDigits = digit;
        c.state = STATE_NEW;
        const int at = insertSorted(s, c);
        if (at < 0) return 0;
        showList(s);
        // The list position serves as the row number here because showList has just filled the
        // control in list order.
        gk_list_set_sel(ctl(s->dialog, 4), at, true);
    } else {
        CURRENCY_S* c = recordAt(s->list, s->index);
        // Clears the old name first, so that a shorter one leaves no remains: "Yen" written over
        // "Dollar" would otherwise read "Yenlar".
        std::memset(c->name, 0, sizeof c->name);
        std::memcpy(c->name, name.data(), name.size());
        c->fractionDigits = digit;
        if (c->state == CURRYDB_STATE_READ) c->state = STATE_CHANGED;
    }
    s->dirty = DIRTY_CHANGED;
    return 1;
}

long editHandler(GkWin d, GkEvent* ev) {
    // The window data changes its meaning: at creation it is the CurrencyState passed by openEdit,
    // afterwards the EditWork that replaces it.
    auto* w = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<EditWork*>(gk_vobj_get_data(d));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* s = reinterpret_cast<CurrencyState*>(gk_vobj_get_data(d));
        gk_help_set_assoc(d, 2514, true);
        w = new (std::nothrow) EditWork;
        if (w == nullptr) {
            FnShowError(4002, 0);
            // Without this the destroy event would take the CurrencyState for an EditWork and
            // delete it.
            gk_vobj_set_data(d, 0);
            gk_vobj_destroy(d);
            break;
        }
        w->s = s;
        // Set before the entry fields are initialised, and cleared by FnShowCurrency once they are
        // filled.
        w->filling = true;
        gk_vobj_set_data(d, reinterpret_cast<long>(w));
        char code[sizeof kCodeTemplate], name[36];
        std::memcpy(code, kCodeTemplate, sizeof code);
        std::memset(name, 'L', 35);
        name[35] = '\0';
        InitEntryField(ctl(d, 5), code, const_cast<char*>(""));
        InitEntryField(ctl(d, 7), name, const_cast<char*>(""));
        SetReadonlyStyle(ctl(d, 9));
        gk_sbar_set_range(ctl(d, 10), 0, 100);
        // The scroll bar serves as a pair of arrows for the digit. It rests in the middle of its
        // range, and a dragged thumb is put back to 50 below.
        gk_sbar_set_pos(ctl(d, 10), 50);
        if (s->mode == 1) w->copy.fractionDigits = '0';
        else w->copy = *recordAt(s->list, s->index);
        FnShowCurrency(d, w);
        gk_vobj_set_enabled(ctl(d, CTL_OK), s->displayOnly == 0);
        break;
    }
    case GK_E_CONTROL: {
        if (w == nullptr || w->filling) break;
        const int id = ev->ctlId;
        if (id == CTL_OK) {
            if (w->s->displayOnly == 0 && FnGetCurrency(d, w) == 1) FnCloseDialog(8, d);
        } else if (id == CTL_CANCEL) {
            if (FnCheckChangedCurrency(d, w) == 1 && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) break;
            FnCloseDialog(8, d);
        } else if (id == CTL_HELP) {
            qrx_KVFX_DisplayTopic(d, ev);
        } else if ((id == 5 || id == 7) && ev->action == GK_CA_CHANGE) {
            // The code of an existing record is its key and cannot be edited, nor can the name
            // when only displaying. The typed text is overwritten with the stored values.
            if ((id == 5 && w->s->mode == 0) || (id == 7 && w->s->displayOnly != 0)) {
                FnShowCurrency(d, w);
                gk_beep();
                break;
            }
            long position = 0;
            if (EntryFieldCheckProc(ctl(d, id), &position) != 0) {
                gk_set_focus(ctl(d, id));
                gk_beep();
            }
        } else if (id == 9 && ev->action == GK_CA_FOCUS_IN) {
            // The digit field is read-only, so the focus passes on to the scroll bar that changes
            // it.
            gk_set_focus(ctl(d, 10));
        } else if (id == 10) {
            if (ev->action == GK_CA_THUMB) {
                gk_sbar_set_pos(ev->ctl, 50);
            } else if (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN) {
                if (w->s->displayOnly != 0) gk_beep();
                else FnSpinValue(ev->ctl, ctl(d, 9), ev->action == GK_CA_LINE_UP ? 1 : 2, 0, 6);
            }
        }
        break;
    }
    case GK_E_CLOSE: {
        // Closing the window is handled as Cancel, on a copy of the event, so that it asks the
        // same question about changes.
        GkEvent cancel = *ev;
        cancel.type = GK_E_CONTROL;
        cancel.ctlId = CTL_CANCEL;
        return editHandler(d, &cancel);
    }
    case GK_E_DESTROY:
        gk_help_set_assoc(d, 0, true);
        delete w;
        gk_vobj_set_data(d, 0);
        break;
    default: break;
    }
    return 0;
}

void openEdit(CurrencyState* s, int16_t mode) {
    s->mode = mode;
    s->index = mode == 1 ? -1 : gk_list_get_first_sel(ctl(s->dialog, 4));
    // For an edit, the row's code is looked up in the list to get the record's position. With no
    // row selected or no such code, no dialog opens.
    if (mode == 0) {
        char code[8] = "";
        if (s->index < 0) return;
        gk_list_get_elt(ctl(s->dialog, 4), s->index, code, sizeof code);
        s->index = findCode(s->list, code);
        if (s->index < 0) return;
    }
    if (gk_dlg_create_res(GK_MODAL, 167, editHandler, reinterpret_cast<long>(s)) == 0) FnShowError(4014, 0);
    FnEnableCurrency(s->dialog, s->displayOnly);
    gk_set_focus(ctl(s->dialog, mode == 1 ? 5 : 6));
}

void freeList(GkSList* list) {
    if (list == nullptr) return;
    // The records go first, since their addresses are kept only in the elements that
    // xvt_slist_destroy releases.
    for (int i = 0; i < xvt_slist_count(list); ++i) std::free(recordAt(list, i));
    xvt_slist_destroy(list);
}

void FnExitCurrency(GkWin dialog, CurrencyState* s) {
    if (s->dirty == DIRTY_CHANGED && FnAskNoYes("No", "Yes", nullptr, 6643, 0) != 1) return;
    gk_vobj_destroy(dialog);
}

}  // namespace

long FnDlgCurrency(GkWin dialog, GkEvent* ev) {
    // At creation the window data is the caller's InitDlg; after that it is the CurrencyState, or
    // null if setting up failed.
    auto* s = ev->type == GK_E_CREATE ? nullptr : reinterpret_cast<CurrencyState*>(gk_vobj_get_data(dialog));
    switch (ev->type) {
    case GK_E_CREATE: {
        auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(dialog));
        gk_help_set_assoc(dialog, 2514, true);
        s = new (std::nothrow) CurrencyState;
        // The list is created only if the state exists. On failure the window data is cleared
        // before the destroy, so the destroy event finds nothing to free.
        if (s == nullptr || (s->list = xvt_slist_create()) == nullptr) {
            FnShowError(4002, 0);
            delete s;
            gk_vobj_set_data(dialog, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        s->dialog = dialog;
        s->displayOnly = init->displayOnly;
        gk_vobj_set_data(dialog, reinterpret_cast<long>(s));
        // The control shows the list itself; the codes are kept in s->list.
        const int16_t rc = SqlFillCurrencyExt(ctl(dialog, 4), s->list);
        // An empty table is no error; the dialog then starts with an empty list. After a real
        // error the destroy event frees the state and the list, since the window data is already
        // set.
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            FnShowError(6754, 0);
            gk_vobj_destroy(dialog);
            break;
        }
        showList(s);
        if (gk_list_count(ctl(dialog, 4)) > 0) gk_list_set_sel(ctl(dialog, 4), 0, true);
        FnEnableCurrency(dialog, s->displayOnly);
        break;
    }
    case GK_E_CONTROL:
        if (s == nullptr) break;
        switch (ev->ctlId) {
        case CTL_OK:
            // Closes only when everything was written.
            if (s->displayOnly == 0 && FnWriteCurrency(s)) gk_vobj_destroy(dialog);
            break;
        case CTL_CANCEL: FnExitCurrency(dialog, s); break;
        case CTL_HELP: qrx_KVFX_DisplayTopic(dialog, ev); break;
        case 4:
            // Also allowed when only displaying: dialog 167 then opens with its OK disabled.
            if (ev->action == GK_CA_DBLCLICK) openEdit(s, 0);
            else FnEnableCurrency(dialog, s->displayOnly);
            break;
        case 5:
            if (s->displayOnly == 0) openEdit(s, 1);
            break;
        case 6: openEdit(s, 0); break;
        case 7:
            if (s->displayOnly == 0) FnDeleteCurrency(s);
            break;
        case 9:
            if (s->displayOnly != 0) break;
            if (FnImportCurrency(s) == 0) s->dirty = DIRTY_CLEAN;
            // Added codes rebuild the control and lose the selection, so the buttons must be set
            // again.
            FnEnableCurrency(dialog, s->displayOnly);
            break;
        default: break;
        }
        break;
    case GK_E_CLOSE:
        if (s != nullptr) FnExitCurrency(dialog, s);
        else gk_vobj_destroy(dialog);
        break;
    case GK_E_DESTROY:
        gk_help_set_assoc(dialog, 0, true);
        if (s != nullptr) {
            FnFreeDeletedList(s->deletedHead);
            freeList(s->list);
            delete s;
            gk_vobj_set_data(dialog, 0);
        }
        break;
    default: break;
    }
    return 0;
}
