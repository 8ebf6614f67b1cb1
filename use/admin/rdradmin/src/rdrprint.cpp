// Dialog 104 "Print Options" of the card reader maintenance: the chosen fields
// of all or of the selected card readers, on the default printer or into a
// chosen file.
#include "rdrprint.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guicommon/catmsg.h"
#include "guicommon/zovprint.h"
#include "guicommon/zovprintdlg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "osfacet/osutil.h"
#include "prtlibry/prtlibry.h"
#include "rdradmin.h"

namespace {

// Lets an operator choose fields and writes them for a set of card readers. The dialog handler
// shows the record's flags as check boxes and copies them back when a print button is clicked. It
// then hands FnPrintRdrFile to the shared print helpers as the callback that fills the file. That
// function takes rows from the main window's list, finds the entry of each row and closes the
// file. The home directory is fetched when the dialog is created, because both print paths need it
// later.
constexpr int kFirstCheck = 6;
// One index i joins flags[i], labels[i], values[i] and control 6 + i, so a new field has to be
// added at the same place in all of them.
constexpr int kChecks = 9;

std::string home;

// A failed write is logged with the stream's error state and the printout goes on.
void stringOut(const char* text, std::FILE* f) {
    if (!zov_print_text(f, text))
        FnLogCatMsg(4004, 1, "tpzcrcrh", "string_out", 12, static_cast<short>(std::ferror(f)), nullptr);
}

void FnPrintRdr(const RdrEntry& e, const int16_t* flags, std::FILE* f) {
    const char* const labels[kChecks] = {"\n\nNickname            : ", "\nSerial number (ID)  : ",
                                         "\nType                : ", "\nLocation            : ",
                                         "\nStatus              : ", "\nSoftware version    : ",
                                         "\nHardware version    : ", "\nActivation date STK : ",
                                         "\nGeneration date RSA : "};
    const char* const values[kChecks] = {e.name,      e.serial,    e.type,    e.location, e.status,
                                         e.swVersion, e.hwVersion, e.stkDate, e.rsaDate};
    for (int i = 0; i < kChecks; ++i) {
        // Exactly 1 means chosen; another nonzero value would leave the field out.
        if (flags[i] != 1) continue;
        stringOut(labels[i], f);
        stringOut(values[i], f);
    }
    // The labels carry the line breaks, so these blanks end the last chosen value's line without a
    // newline.
    stringOut("    ", f);
}

// Control 9, for example, sets flags[3], the location. Cancel skips this copy, so the record keeps
// the choice of before.
void copyChecks(GkWin dlg, ZovPrintOptions* o) {
    for (int i = 0; i < kChecks; ++i) o->flags[i] = gk_ctl_is_checked(gk_win_get_ctl(dlg, kFirstCheck + i)) ? 1 : 0;
}

constexpr ZovPrintTexts kTexts = {3062, 3075, 3059, 3060};

void toPrinter(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_printer(dlg, o, home, FnPrintRdrFile, kTexts);
}

void toFile(GkWin dlg, ZovPrintOptions* o) {
    copyChecks(dlg, o);
    zov_print_to_file(dlg, o, home, FnPrintRdrFile, kTexts);
}

}  // namespace

int FnPrintRdrFile(ZovPrintOptions* o) {
    std::FILE* f = o->file;
    char now[32] = {};
    datetime(now, 1028);  // "MM-DD-YYYY  HH:MM"
    // In "03-05-2024  14:30" the date is characters 0 to 9 and the time starts at 12, after two
    // blanks. A shorter text gives an empty time.
    const std::string date(now, std::min<size_t>(10, std::strlen(now)));
    const std::string time = std::strlen(now) > 12 ? std::string(now + 12, 5) : "";
    stringOut("ZIBOL Card reader maintanance            Date: ", f);
    stringOut(date.c_str(), f);
    stringOut("; Time: ", f);
    stringOut(time.c_str(), f);
    stringOut("\n======================================================================\n", f);
    stringOut("Card readers - details\n----------------------", f);
    std::vector<std::string> lines;
    if (o->mode == RDR_PRINT_SELECTED) {
        lines = rdrSelectedLines();
    } else {
        GkWin list = gk_win_get_ctl(o->window, 1);
        for (int i = 0, n = gk_list_count(list); i < n; ++i) {
            char line[160] = {};
            if (gk_list_get_elt(list, i, line, sizeof line) != nullptr) lines.push_back(line);
        }
    }
    int result = 1;
    for (const std::string& line : lines) {
        // The first eight characters of a row are the key of its entry.
        const RdrEntry* e = FnGetRDRPtr(line.substr(0, 8).c_str());
        // The first row without an entry ends the printout; readers already written stay in the
        // file.
        if (e == nullptr) {
            result = 0;
            break;
        }
        FnPrintRdr(*e, o->flags, f);
    }
    // Reached after success and failure alike; clearing the pointer keeps the closed stream out of
    // the record.
    std::fclose(f);
    o->file = nullptr;
    return result;
}

void rdrOpenPrintDialog(ZovPrintOptions* o, GkWin main, int16_t kind) {
    if (o == nullptr) return;
    o->window = main;
    o->mode = kind;
    // The dialog keeps the record's address, so the record must outlive it.
    if (gk_dlg_create_res(GK_MODAL, 104, DLG_PRINT_eh, reinterpret_cast<long>(o)) == 0)
        gk_dm_error("Can't open dialog");
}

long DLG_PRINT_eh(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<ZovPrintOptions*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 16020, true);
            for (int i = 0; i < kChecks; ++i) gk_ctl_set_checked(gk_win_get_ctl(dlg, kFirstCheck + i), o->flags[i] == 1);
            home = zov_print_home();
            break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId >= kFirstCheck && ev->ctlId < kFirstCheck + kChecks) {
                // The click does not change the box by itself here; the handler toggles it.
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
