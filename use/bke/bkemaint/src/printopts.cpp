// Dialog 104 "Print Options" (commands 1005 "Print all" and 1010 "Print"):
// what a printout of the relationships holds and its order, kept for the
// program's run and saved as the user's defaults on request.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "bkekeys.h"
#include "bkemain.h"
#include "bkeprint.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovprint.h"
#include "guihelpr/guihelpr.h"

namespace {

// The values are the control numbers of the dialog resource. 7 is not used, which is why the help
// loop in FnPrintOptsDlg leaves it out.
enum : int {
    kPrint = 1, kHidden = 2, kFile = 3, kSave = 4, kCancel = 5, kRelList = 8, kPreag = 9, kDetails = 10,
    kAddress = 11, kSort = 12, kCity = 13, kCorAddress = 14, kName = 15, kAscending = 16, kDescending = 17,
};

// The user's home directory while the dialog is open.
std::string home;

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }
bool checked(GkWin dlg, int id) { return gk_ctl_is_checked(ctl(dlg, id)); }
void enable(GkWin dlg, std::initializer_list<int> ids, bool on) {
    for (int id : ids) gk_vobj_set_enabled(ctl(dlg, id), on);
}
// The handler flips check boxes itself on their control event, and the code after it reads the new
// state.
void toggle(GkWin dlg, int id) { gk_ctl_set_checked(ctl(dlg, id), !checked(dlg, id)); }

// The group may hold three controls at most, the size of the array. The group has to include the
// chosen control itself.
void radio(GkWin dlg, int id, std::initializer_list<int> group) {
    GkWin members[3];
    int n = 0;
    for (int g : group) members[n++] = ctl(dlg, g);
    gk_ctl_check_radio(ctl(dlg, id), members, n);
}

// Copies the dialog into the shared options. The numbers are those FnSortPrintList expects: key 3
// city, 4 address, 5 name; order 1 ascending, 2 descending. Disabled controls are read as well, so
// with only the relation list chosen, a checked address box still causes the names to be read and
// the list to be sorted.
void takeControls(GkWin dlg, print_opts_s* o) {
    o->rel_list_only = checked(dlg, kRelList);
    o->preag = checked(dlg, kPreag);
    o->bk_details = checked(dlg, kDetails);
    o->with_address = checked(dlg, kAddress);
    o->sort = checked(dlg, kSort);
    o->sort_key = checked(dlg, kCity) ? 3 : checked(dlg, kCorAddress) ? 4 : 5;
    o->order = checked(dlg, kAscending) ? 1 : 2;
}

// Runs the print dialog over the open print file, the options dialog hidden.
void runPrint(GkWin dlg, print_opts_s* o) {
    // The options dialog is only hidden, since it still owns the options and the file handling
    // that follows the modal run. Both callers destroy it afterwards.
    gk_vobj_set_visible(dlg, false);
    if (gk_dlg_create_res(GK_MODAL, 102, FnPrintDlg, reinterpret_cast<long>(o)) == 0) gk_dm_error("Can't open dialog");
}

// "Print": a new work file of the home directory, printed by the run's end.
// Without a home directory there is none (4023) and the dialog stays.
void printToPrinter(GkWin dlg, print_opts_s* o) {
    // The choices are taken over before the file is opened, so they stay in force for the next
    // opening even if that fails.
    takeControls(dlg, o);
    std::string path;
    std::FILE* file = zov_print_private_file(home, &path);
    if (file == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4023, const_cast<char*>(home.c_str()));
        return;
    }
    o->file = file;
    // Destination 0 makes printEnd close the file, hand it to the printer and remove it; 1 leaves
    // closing to printToFile.
    o->destination = 0;
    std::snprintf(o->file_name, sizeof o->file_name, "%s", path.c_str());
    runPrint(dlg, o);
    // The run's end closed and removed it; a run that never started did not.
    if (o->file != nullptr) std::fclose(static_cast<std::FILE*>(o->file));
    // Cleared so that the options, which outlive this dialog, keep no pointer to a closed file.
    o->file = nullptr;
    // After a normal end the file is already gone and this call does nothing; it matters when the
    // dialog could not open or the run ended without printEnd.
    std::remove(path.c_str());
    gk_vobj_destroy(dlg);
}

// "File": a file the user chooses, replaced only after the question 4019.
void printToFile(GkWin dlg, print_opts_s* o) {
    takeControls(dlg, o);
    char dir[1024] = {}, name[256] = {};
    const int rc = gk_dm_file_save("Select print file...", home.c_str(), "", dir, sizeof dir, name, sizeof name);
    // Cancelling the file choice closes the options dialog too, while any other failure leaves it
    // open for a new try.
    if (rc == GK_FILE_CANCEL) {
        gk_vobj_destroy(dlg);
        return;
    }
    if (rc != GK_FILE_OK) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return;
    }
    const std::string path = zov_print_join(dir, name);
    // Opening for reading serves only as a test for existence. The old content must not be touched
    // before the user has agreed.
    if (std::FILE* exists = std::fopen(path.c_str(), "r")) {
        std::fclose(exists);
        char text[TPZ_MSG_TEXT_SIZE];
        FnGetMessage(4019, text, const_cast<char*>(path.c_str()));
        // Any answer other than 0 returns to the options dialog with nothing opened or changed.
        if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) != 0) return;
    }
    std::FILE* file = zov_print_open_chosen(path, 0666);
    if (file == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4020, const_cast<char*>(path.c_str()));
        return;
    }
    o->file = file;
    o->destination = 1;
    std::snprintf(o->file_name, sizeof o->file_name, "%s", path.c_str());
    runPrint(dlg, o);
    // For destination 1 the print dialog only writes to the file, so it is still open here and is
    // closed exactly once.
    std::fclose(file);
    o->file = nullptr;
    gk_vobj_destroy(dlg);
}

}  // namespace

// Data is the long-lived options record, with the list of relationships attached by
// FnOpenPrintOptions. Controls are copied into it only by Print, File and Save, so Cancel drops
// changes made since then.
long FnPrintOptsDlg(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<print_opts_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 19520, false);
            home = zov_print_home();
            for (int id = 1; id <= 18; ++id)
                if (id != 7) gk_help_set_assoc(ctl(dlg, id), 19520);
            gk_ctl_set_checked(ctl(dlg, kRelList), o->rel_list_only != 0);
            gk_ctl_set_checked(ctl(dlg, kPreag), o->preag != 0);
            gk_ctl_set_checked(ctl(dlg, kDetails), o->bk_details != 0);
            gk_ctl_set_checked(ctl(dlg, kAddress), o->with_address != 0);
            gk_ctl_set_checked(ctl(dlg, kSort), o->sort != 0);
            radio(dlg, o->sort_key == 3 ? kCity : o->sort_key == 4 ? kCorAddress : kName, {kCity, kCorAddress, kName});
            radio(dlg, o->order == 1 ? kAscending : kDescending, {kAscending, kDescending});
            // The sort controls are first all disabled and then released step by step: the sort
            // box needs the address box, and the keys and directions need both.
            enable(dlg, {kCity, kCorAddress, kName, kAscending, kDescending}, false);
            if (o->with_address) {
                enable(dlg, {kSort}, true);
                if (o->sort) enable(dlg, {kCity, kCorAddress, kName, kAscending, kDescending}, true);
            } else {
                enable(dlg, {kSort}, false);
            }
            // The relation list has a fixed line, so the three content choices are locked while it
            // is selected.
            enable(dlg, {kPreag, kDetails, kAddress}, !o->rel_list_only);
            return 0;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case kRelList:
                    toggle(dlg, kRelList);
                    // The sort controls are left as they are here; they depend on the address box
                    // alone.
                    enable(dlg, {kPreag, kDetails, kAddress}, !checked(dlg, kRelList));
                    break;
                case kPreag:
                case kDetails: toggle(dlg, ev->ctlId); break;
                case kAddress:
                    toggle(dlg, kAddress);
                    if (!checked(dlg, kAddress)) {
                        enable(dlg, {kSort, kCity, kCorAddress, kName, kAscending, kDescending}, false);
                    } else {
                        enable(dlg, {kSort}, true);
                        // Switching addresses off leaves the sort box checked, so switching them
                        // on again has to restore its dependents from its state.
                        enable(dlg, {kCity, kCorAddress, kName, kAscending, kDescending}, checked(dlg, kSort));
                    }
                    break;
                case kSort:
                    toggle(dlg, kSort);
                    enable(dlg, {kCity, kCorAddress, kName, kAscending, kDescending}, checked(dlg, kSort));
                    break;
                case kCity:
                case kCorAddress:
                case kName: radio(dlg, ev->ctlId, {kCity, kCorAddress, kName}); break;
                case kAscending:
                case kDescending: radio(dlg, ev->ctlId, {kAscending, kDescending}); break;
                case kPrint: printToPrinter(dlg, o); break;
                case kFile: printToFile(dlg, o); break;
                case kSave:
                    // Save also changes the options in memory, so a later Cancel does not undo
                    // them. The dialog stays open after either message.
                    takeControls(dlg, o);
                    if (FnWritePrintOpts(o) != 0)
                        FnPopupMsg(TPZ_MSG_ERROR, 4311, nullptr);
                    else
                        FnPopupMsg(TPZ_MSG_NOTE, 3636, nullptr);
                    break;
                case kCancel:
                case kHidden: gk_vobj_destroy(dlg); break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY:
            home.clear();
            // This dialog owns the list. After a run the print dialog has already freed it and set
            // the pointer to null, so it is not freed twice.
            BKEFreeRelList(static_cast<bke_rel_s*>(o->relationships));
            o->relationships = nullptr;
            return 0;
        default: return 0;
    }
}

// Builds the list from all relationships or from the selection, and passes it on through the
// options record. From the moment the dialog opens, the dialogs own that list; before that, it is
// freed here.
void FnOpenPrintOptions(GkWin main, bool all, const char* lt) {
    print_opts_s* o = BkePrintOpts;
    if (o == nullptr) return;
    o->owner = reinterpret_cast<void*>(main);
    o->all = all ? 1 : 0;
    bke_rel_s* list = nullptr;
    if (all) {
        bke_rel_holder_s holder{};
        RelAllList(&holder, lt);
        list = holder.first;
        // An empty result is only a note here, whereas a print of the selection without a
        // selection is an error that is also logged.
        if (list == nullptr) {
            FnPopupMsg(TPZ_MSG_NOTE, 3652, nullptr);
            return;
        }
    } else {
        list = FnGetSelected(main);
        if (list == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            FnLogMessage(4002, 1, const_cast<char*>("printopts"), const_cast<char*>("ITEM_PRINT_SEL"), 8, 0, nullptr);
            return;
        }
    }
    o->relationships = list;
    // Has to be set before the dialog opens, because FnPrintRecord compares it while the modal
    // dialog runs.
    FnSetPrintLt(lt);
    if (gk_dlg_create_res(GK_MODAL, 104, FnPrintOptsDlg, reinterpret_cast<long>(o)) == 0) {
        gk_dm_error("Can't open dialog");
        BKEFreeRelList(list);
        o->relationships = nullptr;
    }
    // Reached once the modal dialog has ended, or could not open; the focus goes back to the list
    // in both cases.
    gk_set_focus(gk_win_get_ctl(main, BKE_CTL_LIST));
}
