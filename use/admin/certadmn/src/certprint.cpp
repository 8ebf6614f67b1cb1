// Dialog 108 "Certificate - Details" (the selected certificates one after the
// other) and dialog 105 "Print Options" (the printout of the whole list or the
// selected lines, on the default printer or into a chosen file).
#include "certprint.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovprint.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "osfacet/osutil.h"
#include "prtlibry/prtlibry.h"
#include "tpzcccvh.h"

// Runs two dialogs on one source of data: the text lines of the main window's list, each turned
// back into its entry by entryOfIndex. For a printout, cvOpenPrintDialog puts the window and the
// mode into the shared cvPrintOptions record, the dialog procedure adds the check box states and
// an open file, and FnPrintCerts uses them all and closes the file. The details dialog keeps its
// place in shownIndex and reads the main selection again when it steps on. cvPrintOptions must
// point to a record before the print dialog can open.
ZovPrintOptions* cvPrintOptions = nullptr;

namespace {

const char kSource[] = "tpzcccvh";
// The list box of the main window, not a control of these dialogs, where id 1 is a button.
constexpr int kList = 1;
// The first check box of the print options (the eight flags in order).
constexpr int kFirstCheck = 7;
// Check box 7 + i, flags[i], labels[i] and values[i] stand for the same field, so box 10 governs
// flags[3], the status. A new field needs the same place in each of them.
constexpr int kChecks = 8;

// Dialog 108: the main-list line shown and the number selected at creation.
int shownIndex = -1;
// Taken once at creation: with a count of 1, button 1 closes the dialog whatever the main list has
// selected by then.
int selectedAtCreate = 0;

void setText(GkWin dlg, int ctl, const char* text) { qrx_xvt_vobj_set_title(gk_win_get_ctl(dlg, ctl), const_cast<char*>(text)); }

void showEntry(GkWin dlg, const CvEntry& e) {
    setText(dlg, 5, e.dest);
    setText(dlg, 7, e.expiry);
    setText(dlg, 9, e.number);
    setText(dlg, 11, e.status);
    setText(dlg, 12, e.date);
    setText(dlg, 15, e.readerName);
    setText(dlg, 17, e.readerId);
    GkWin list = gk_win_get_ctl(dlg, 19);
    xvt_list_clear(list);
    // The extra zero byte ends the text even when statusText fills its whole array.
    char status[sizeof e.statusText + 1] = {};
    std::memcpy(status, e.statusText, sizeof e.statusText);
    xvt_list_add(list, -1, status);
}

// The entry of main-list line index, or null.
CvEntry* entryOfIndex(GkWin main, int index) {
    char line[128] = {};
    // The line's text is the search key for cvEntryOfLine, so the lookup depends on what the list
    // shows and not on the index alone.
    if (gk_list_get_elt(gk_win_get_ctl(main, kList), index, line, sizeof line) == nullptr) return nullptr;
    return cvEntryOfLine(line);
}

std::vector<int> selectedIndexes(GkWin main) {
    GkWin list = gk_win_get_ctl(main, kList);
    const int n = gk_list_get_sel_count(list);
    std::vector<int> indexes(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) indexes.resize(static_cast<size_t>(gk_list_get_sel_indexes(list, indexes.data(), n)));
    return indexes;
}

void stringOut(const char* text, std::FILE* file) {
    if (!zov_print_text(file, text)) cvTrace(4004, "string_out", static_cast<short>(std::ferror(file)));
}

void writeEntry(const CvEntry& e, const int16_t* flags, std::FILE* f) {
    char status[sizeof e.statusText + 1] = {};
    std::memcpy(status, e.statusText, sizeof e.statusText);
    const char* const labels[kChecks] = {"\n\nDestination     : ", "\nExpiration date : ", "\nCV-number       : ",
                                         "\nStatus          : ", "\nDate of status  : ", "\nIn card reader  : ",
                                         "\nCard reader ID  : ", "\nError status    : "};
    const char* const values[kChecks] = {e.dest, e.expiry, e.number, e.status, e.date, e.readerName, e.readerId, status};
    for (int i = 0; i < kChecks; ++i) {
        if (flags[i] != 1) continue;
        stringOut(labels[i], f);
        stringOut(values[i], f);
    }
    stringOut(" ", f);
}

void copyChecks(GkWin dlg, ZovPrintOptions* o) {
    // Writes into the shared record, so the choice outlasts the dialog and shows again at its next
    // opening. Buttons 2 and 4 do not come through here and keep the former flags.
    for (int i = 0; i < kChecks; ++i) o->flags[i] = gk_ctl_is_checked(gk_win_get_ctl(dlg, kFirstCheck + i)) ? 1 : 0;
}

void errorText(int number, const char* insert = nullptr) {
    char text[400] = {};
    FnGetMessage(number, text, const_cast<char*>(insert));
    gk_dm_error(text);
}

// Button 1: the printout into a new numbered work file of the home directory,
// printed on the default printer and removed after a good print.
void printToPrinter(GkWin dlg, ZovPrintOptions* o, const std::string& home) {
    copyChecks(dlg, o);
    std::string path;
    o->file = zov_print_work_file(home, 0600, &path);
    if (o->file == nullptr) {
        errorText(4023, home.c_str());
        return;
    }
    // FnPrintCerts must come first: it closes the file, which flushes the buffered text before the
    // file is printed by its path. The && keeps an unfinished printout, result 0, away from the
    // printer.
    if (FnPrintCerts(o) == 1 && p_file_to_printer(path.c_str(), nullptr, "r") == 0) {
        gk_vobj_set_visible(dlg, false);
        char text[400] = {};
        FnGetMessage(3117, text, nullptr);
        gk_dm_note(text);
        gk_vobj_destroy(dlg);
        return;
    }
    // Reached after a missing entry or a failed print; the dialog stays open for another try.
    errorText(3116);
}

// Button 3: the printout into a file the operator chooses.
void printToFile(GkWin dlg, ZovPrintOptions* o, const std::string& home) {
    copyChecks(dlg, o);
    char dir[1024] = {}, name[256] = {};
    const int rc = gk_dm_file_open("Select print file...", home.c_str(), dir, sizeof dir, name, sizeof name);
    if (rc == GK_FILE_FAIL) {
        cvMessage(TPZ_MSG_ERROR2, 4001);
        return;
    }
    if (rc != GK_FILE_OK) {
        gk_vobj_destroy(dlg);
        return;
    }
    const std::string path = zov_print_join(dir, name);
    // Opening for reading is the test for an existing file; the handle is closed at once, before
    // the path is opened for the printout.
    if (std::FILE* exists = std::fopen(path.c_str(), "r")) {
        std::fclose(exists);
        char text[400] = {};
        FnGetMessage(3114, text, const_cast<char*>(path.c_str()));
        // Answer 0 is the first button, Yes. Another answer returns with nothing written and
        // leaves the dialog open.
        if (gk_dm_ask("Yes", "No", nullptr, text) != 0) return;
    }
    o->file = zov_print_open_chosen(path, 0666);
    if (o->file == nullptr) {
        errorText(3115, path.c_str());
        return;
    }
    if (FnPrintCerts(o) == 1) {
        gk_vobj_set_visible(dlg, false);
        cvMessage(TPZ_MSG_ERROR, 3117);
        gk_vobj_destroy(dlg);
    } else {
        cvMessage(TPZ_MSG_ERROR2, 3116);
    }
}

}  // namespace

// Takes over the open file in o->file: whatever the result, it is closed and the pointer cleared,
// so a caller must open a new one for each run. Entries are looked up while writing, and a miss
// leaves the heading and the entries before it in the file.
int FnPrintCerts(ZovPrintOptions* o) {
    QRXFuncTrace ft("", "FnPrintCerts", kSource, __LINE__);
    std::FILE* f = o->file;
    char date[32] = {}, time[32] = {};
    datetime(date, 8);
    datetime(time, 512);
    stringOut("ZIBOL Certificate handling             Date: ", f);
    stringOut(date, f);
    stringOut("; Time: ", f);
    stringOut(time, f);
    stringOut("\n=======================================================================\n", f);
    stringOut("Certificate - details", f);
    stringOut("\n---------------------", f);
    int result = 1;
    GkWin list = gk_win_get_ctl(o->window, kList);
    std::vector<int> indexes;
    if (o->mode == 2) {
        indexes = selectedIndexes(o->window);
    } else {
        for (int i = 0, n = gk_list_count(list); i < n; ++i) indexes.push_back(i);
    }
    for (int index : indexes) {
        const CvEntry* e = entryOfIndex(o->window, index);
        if (e == nullptr) {
            result = 0;
            break;
        }
        writeEntry(*e, o->flags, f);
    }
    std::fclose(f);
    o->file = nullptr;
    return result;
}

void cvOpenPrintDialog(GkWin main, int mode) {
    if (cvPrintOptions == nullptr) return;
    // One record serves both kinds of printout, so window and mode are set anew at each opening,
    // while the flags stay as they were.
    cvPrintOptions->window = main;
    cvPrintOptions->mode = static_cast<int16_t>(mode);
    if (gk_dlg_create_res(GK_MODAL, 105, FnCertPrintDlg, reinterpret_cast<long>(cvPrintOptions)) == 0)
        gk_dm_error("Can't open dialog");
}

long FnCertPrintDlg(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<ZovPrintOptions*>(gk_vobj_get_data(dlg));
    // Static because each event is a separate call: filled at creation, used by buttons 1 and 3,
    // cleared at destruction.
    static std::string home;
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 12030, true);
            for (int i = 0; i < kChecks; ++i) gk_ctl_set_checked(gk_win_get_ctl(dlg, kFirstCheck + i), o->flags[i] == 1);
            home = zov_print_home();
            break;
        case GK_E_DESTROY: home.clear(); break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId >= kFirstCheck && ev->ctlId < kFirstCheck + kChecks) {
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
            } else if (ev->ctlId == 1) {
                printToPrinter(dlg, o, home);
            } else if (ev->ctlId == 3) {
                printToFile(dlg, o, home);
            } else if (ev->ctlId == 2 || ev->ctlId == 4) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 5) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

long FnCertDetailsDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 12060, true);
            const std::vector<int> selected = selectedIndexes(data->parent);
            selectedAtCreate = static_cast<int>(selected.size());
            shownIndex = selected.empty() ? -1 : selected.front();
            // The lookup is skipped for an empty selection, so no selection and a line without an
            // entry both end in message 4000.
            const CvEntry* e = shownIndex < 0 ? nullptr : entryOfIndex(data->parent, shownIndex);
            if (e == nullptr) {
                cvMessage(TPZ_MSG_ERROR2, 4000);
                gk_vobj_destroy(dlg);
                break;
            }
            showEntry(dlg, *e);
            for (int ctl : {5, 7, 9, 11, 12, 15, 17}) gk_edit_set_readonly(gk_win_get_ctl(dlg, ctl), true);
            break;
        }
        case GK_E_DESTROY: gk_set_focus(gk_win_get_ctl(data->parent, kList)); break;
        case GK_E_CONTROL:
            if (ev->action == GK_CA_FOCUS_IN) {
                // Hands the focus to button 1, which keeps the cursor out of the read-only fields.
                gk_set_focus(gk_win_get_ctl(dlg, 1));
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                int next = -1;
                if (selectedAtCreate > 1)
                    for (int index : selectedIndexes(data->parent))
                        if (index > shownIndex) {
                            next = index;
                            break;
                        }
                if (next < 0) {
                    gk_vobj_destroy(dlg);
                    break;
                }
                shownIndex = next;
                const CvEntry* e = entryOfIndex(data->parent, shownIndex);
                if (e == nullptr) {
                    cvMessage(TPZ_MSG_ERROR2, 4000);
                    gk_vobj_destroy(dlg);
                    break;
                }
                showEntry(dlg, *e);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
