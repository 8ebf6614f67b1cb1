// Dialog 104 "Print Options" of the chip card maintenance: the chosen card
// and set fields of all cards or of the selected one, on the default printer
// or into a chosen file.
#include "cardprint.h"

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
#include "tpzcaicc.h"

namespace {

// Prints chosen fields of the card entries through one options record that stays allocated between
// dialogs. cardOpenPrintDialog puts the list window and the mode into the record, and FnPrintDlg
// shows its flags as check boxes. A click on control 1 or 3 copies the boxes back into the flags
// and hands the record, with FnWriteCardDetails as the writer, to the printer or file helper. The
// writer reads the flags, so the copy has to come first.
constexpr int kChecks = 8;
// The check boxes of the eight flags: the card's and the set's.
constexpr int kCheckIds[kChecks] = {7, 8, 9, 10, 11, 13, 14, 15};

// Kept for the program's run, so that a choice is offered again.
ZovPrintOptions* options = nullptr;
// Set anew at each creation of the dialog and passed to both output helpers.
std::string home;

void out(const char* text, std::FILE* f) { zov_print_text(f, text); }

// The first column of the table is the index into flags, while the order of the rows is the order
// on paper: flag 2, the user name, is printed fifth, after flag 4.
void writeCard(const IccCardEntry& e, const int16_t* flags, std::FILE* f) {
    // The flags' order: card number, type, primary user name, status, last
    // update, set number, destination, set status; the lines' order differs.
    const std::string lastUpdate(e.lastChange, strnlen(e.lastChange, 19));
    // The set row keeps its status blank-padded.
    std::string setStatus(e.setStatus, strnlen(e.setStatus, sizeof e.setStatus));
    // "ACTIVE  " has its last non-blank at 5, so erasing starts at 6. For an empty or all-blank
    // status npos + 1 wraps to 0 and the text becomes empty.
    setStatus.erase(setStatus.find_last_not_of(' ') + 1);
    // The values are plain pointers into the entry and into the two strings above, which must
    // therefore outlive the loop.
    const struct {
        int flag;
        const char* label;
        const char* value;
    } lines[kChecks] = {{0, "\n\nCard number          : ", e.number}, {1, "\n     type            : ", e.type},
                        {3, "\n     status          : ", e.status}, {4, "\n     last update     : ", lastUpdate.c_str()},
                        {2, "\n     prim. user name : ", e.user},    {5, "\nSet number           : ", e.setId},
                        {6, "\n    destination      : ", e.destination},
                        {7, "\n    status           : ", setStatus.c_str()}};
    for (const auto& l : lines) {
        if (flags[l.flag] != 1) continue;
        out(l.label, f);
        out(l.value, f);
    }
    out("    ", f);
}

void copyChecks(GkWin dlg, ZovPrintOptions* o) {
    // Box and flag are paired by index: i = 5 is control 13 and flags[5], the set number.
    for (int i = 0; i < kChecks; ++i) o->flags[i] = gk_ctl_is_checked(gk_win_get_ctl(dlg, kCheckIds[i])) ? 1 : 0;
}

constexpr ZovPrintTexts kTexts = {3354, 3353, 4019, 4020};

void toPrinter(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_printer(dlg, o, home, FnWriteCardDetails, kTexts);
}

void toFile(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_file(dlg, o, home, FnWriteCardDetails, kTexts);
}

}  // namespace

int FnWriteCardDetails(ZovPrintOptions* o) {
    std::FILE* f = o->file;
    // The selection is looked up before the first output, so a mode 0 call without a card writes
    // nothing.
    const IccCardEntry* selected = o->mode == 0 ? FnGetICCData(o->window) : nullptr;
    if (o->mode == 0 && selected == nullptr) {
        std::fclose(f);
        // Both ways out close the file and clear the pointer, so that the record doesn't keep a
        // closed file.
        o->file = nullptr;
        return 0;
    }
    char now[32] = {};
    datetime(now, 1028);  // "MM-DD-YYYY  HH:MM"
    const std::string date(now, std::min<size_t>(10, std::strlen(now)));
    // The time stands at positions 12 to 16, behind ten date characters and two blanks; a text of
    // 12 characters or fewer gives an empty time.
    const std::string time = std::strlen(now) > 12 ? std::string(now + 12, 5) : "";
    out((std::string(kZovEditionTitle) + " - ICC Card Maintenance       Date: " + date + "; Time: " + time).c_str(), f);
    out(("\n" + std::string(76, '=')).c_str(), f);
    out("\nICC Cards - details\n-------------------", f);
    if (selected != nullptr) {
        writeCard(*selected, o->flags, f);
    } else {
        for (int i = 0, n = iccCardCount(); i < n; ++i) writeCard(*iccCardAt(i), o->flags, f);
    }
    std::fclose(f);
    o->file = nullptr;
    return 1;
}

void cardOpenPrintDialog(GkWin list, int16_t mode) {
    if (options == nullptr) options = zov_print_options_alloc();
    if (options == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    options->window = list;
    options->mode = mode;
    if (gk_dlg_create_res(GK_MODAL, 104, FnPrintDlg, reinterpret_cast<long>(options)) == 0)
        gk_dm_error("Can't open dialog");
}

long FnPrintDlg(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<ZovPrintOptions*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 17020, true);
            for (int i = 0; i < kChecks; ++i) gk_ctl_set_checked(gk_win_get_ctl(dlg, kCheckIds[i]), o->flags[i] == 1);
            home = zov_print_home();
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            // Control 12 lies between the card's and the set's boxes and is left out.
            if ((ev->ctlId >= 7 && ev->ctlId <= 11) || (ev->ctlId >= 13 && ev->ctlId <= 15)) {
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
