// Dialog 105 "Print Options" of the chip card set maintenance: the chosen
// fields of all sets or of the selected one, on the default printer or into
// a chosen file.
#include "setprint.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "guicommon/catmsg.h"
#include "guicommon/zovprint.h"
#include "guicommon/zovprintdlg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "osfacet/osutil.h"
#include "prtlibry/prtlibry.h"
#include "tpzceset.h"

namespace {

// Lets the operator choose the set fields to print and writes them as text. One ZovPrintOptions
// record links the steps: setOpenPrintDialog puts the list window and mode into it, the dialog
// copies its check boxes into the flags, and the shared print helpers receive FnWriteSetDetails as
// the writer for the record's file. The index 0 to 7 ties everything together, since check box,
// flag, label and value of a field share it.
constexpr int kFirstCheck = 7;
// The check boxes need consecutive ids, here 7 to 14. A new field needs a control, a flag, a label
// and a value at the same index.
constexpr int kChecks = 8;

// Kept for the program's run, so that a choice is offered again.
ZovPrintOptions* options = nullptr;
std::string home;

void out(const char* text, std::FILE* f) { zov_print_text(f, text); }

// Labels bring their own line breaks, so a field that is left out leaves no gap: with flags 0 and
// 3 set, the set number comes after a blank line and the destination directly below it.
void writeSet(const IccSetEntry& e, const int16_t* flags, std::FILE* f) {
    const char* const labels[kChecks] = {"\n\nSet number           : ", "\nStatus               : ",
                                         "\nUsage                : ", "\nDestination          : ",
                                         "\nOrder date           : ", "\nNumber of USOF cards : ",
                                         "\nNumber of UKMO cards : ", "\nNumber of USER cards : "};
    const char* const values[kChecks] = {e.setId, e.status, e.usage, e.destination, e.orderDate, e.usof, e.ukmo, e.user};
    for (int i = 0; i < kChecks; ++i) {
        if (flags[i] != 1) continue;
        out(labels[i], f);
        out(values[i], f);
    }
    out("    ", f);
}

// Must run before each print, because writeSet looks at the flags and not at the controls. Leaving
// the dialog without printing keeps the earlier flags for the next opening.
void copyChecks(GkWin dlg, ZovPrintOptions* o) {
    for (int i = 0; i < kChecks; ++i) o->flags[i] = gk_ctl_is_checked(gk_win_get_ctl(dlg, kFirstCheck + i)) ? 1 : 0;
}

constexpr ZovPrintTexts kTexts = {3406, 3405, 4019, 4020};

void toPrinter(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_printer(dlg, o, home, FnWriteSetDetails, kTexts);
}

void toFile(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_file(dlg, o, home, FnWriteSetDetails, kTexts);
}

}  // namespace

int FnWriteSetDetails(ZovPrintOptions* o) {
    std::FILE* f = o->file;
    char now[32] = {};
    datetime(now, 1028);  // "MM-DD-YYYY  HH:MM"
    // For "03-15-2024  14:05" the first ten characters are the date, and the five from index 12,
    // after the two blanks, are the time. A shorter text gives an empty time.
    const std::string date(now, std::min<size_t>(10, std::strlen(now)));
    const std::string time = std::strlen(now) > 12 ? std::string(now + 12, 5) : "";
    out((std::string(kZovEditionTitle) + " - ICC Set Maintenance        Date: " + date + "; Time: " + time).c_str(), f);
    out(("\n" + std::string(76, '=')).c_str(), f);
    out("\nICC Sets - details\n------------------", f);
    int result = 1;
    if (o->mode == 1) {
        for (int i = 0, n = iccSetCount(); i < n; ++i) writeSet(*iccSetAt(i), o->flags, f);
    } else if (const IccSetEntry* e = FnGetSetData(o->window)) {
        writeSet(*e, o->flags, f);
    } else {
        // No set is selected: the heading is already written, and the file is still closed below
        // before 0 is returned.
        result = 0;
    }
    std::fclose(f);
    // The pointer is cleared with the close, so that the record never keeps a closed file.
    o->file = nullptr;
    return result;
}

void setOpenPrintDialog(GkWin list, int16_t mode) {
    // Allocated at the first opening and reused later, which is how the flags survive. Window and
    // mode are set anew each time because they depend on the command.
    if (options == nullptr) options = zov_print_options_alloc();
    if (options == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    options->window = list;
    options->mode = mode;
    if (gk_dlg_create_res(GK_MODAL, 105, FnPrintDlg, reinterpret_cast<long>(options)) == 0)
        gk_dm_error("Can't open dialog");
}

long FnPrintDlg(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<ZovPrintOptions*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 18030, true);
            for (int i = 0; i < kChecks; ++i) gk_ctl_set_checked(gk_win_get_ctl(dlg, kFirstCheck + i), o->flags[i] == 1);
            home = zov_print_home();
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId >= kFirstCheck && ev->ctlId < kFirstCheck + kChecks) {
                // The click does not rely on the box changing itself; its state is read and set to
                // the opposite here.
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
            } else if (ev->ctlId == 1) {
                toPrinter(dlg, o);
            } else if (ev->ctlId == 3) {
                toFile(dlg, o);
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
