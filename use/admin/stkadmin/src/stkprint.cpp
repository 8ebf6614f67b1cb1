// Dialog 110 "STK - Print": the record of one person's STK part on the
// default printer or in a file the person chooses. The part is in clear in
// the record, so its files are the user's only (mode 0600), the work file of
// the printer path is removed on every way out, and nothing of it is traced.
#include "stkprint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "guicommon/tpzcbgui.h"
#include "guicommon/zovprint.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "osfacet/osutil.h"
#include "prtlibry/prtlibry.h"

namespace {

// Control id of the check box in dialog 110 that chooses a file instead of the printer.
// FnStkPrintDlg inverts it on each click and reads it back when button 1 is pressed.
constexpr int kToFile = 4;

void errorText(int number, const char* insert = nullptr) {
    char text[400] = {};
    FnGetMessage(number, text, const_cast<char*>(insert));
    gk_dm_error(text);
}

// Shared ending of both print paths. They disable the dialog before writing, so it is enabled
// again first, hidden before note 3214 and destroyed last, since the earlier calls still need the
// handle. Callers must not use dlg after this returns.
void printed(GkWin dlg) {
    gk_vobj_set_enabled(dlg, true);
    gk_vobj_set_visible(dlg, false);
    FnPopupMsg(TPZ_MSG_NOTE, 3214, nullptr);
    gk_vobj_destroy(dlg);
}

void toPrinter(GkWin dlg, const stk_print_s* p) {
    std::string path;
    std::FILE* f = zov_print_work_file(stkHomeDir(), 0600, &path);
    // Nothing has been disabled yet at this point, so the early return leaves dialog 110 open and
    // usable.
    if (f == nullptr) {
        errorText(4023, stkHomeDir());
        return;
    }
    gk_vobj_set_enabled(dlg, false);
    FnPrintStkDetails(p, f);
    // FnPrintStkDetails has already closed f, so the buffered record has been handed to the file
    // before its path goes to the print call. A result of 0 means success.
    const bool ok = p_file_to_printer(path.c_str(), nullptr, "r") == 0;
    // The part must not stay on disk, also when the print failed.
    if (!ok) ::unlink(path.c_str());
    // On a refused print the dialog stays and is enabled again, so the person can retry or tick
    // the box and choose a file.
    if (!ok) {
        gk_vobj_set_enabled(dlg, true);
        FnPopupMsg(TPZ_MSG_ERROR, 3213, nullptr);
        return;
    }
    printed(dlg);
}

void toFile(GkWin dlg, const stk_print_s* p) {
    char dir[1024] = {}, name[256] = {};
    const int rc = gk_dm_file_open("Select print file...", stkHomeDir(), dir, sizeof dir, name, sizeof name);
    if (rc == GK_FILE_CANCEL) return;
    if (rc != GK_FILE_OK) {
        gk_dm_error("Internal error");
        return;
    }
    const std::string path = zov_print_join(dir, name);
    if (std::FILE* exists = std::fopen(path.c_str(), "r")) {
        std::fclose(exists);
        char text[400] = {};
        FnGetMessage(4019, text, const_cast<char*>(path.c_str()));
        // Answer 0 is the first button, "Yes". With another answer the function returns before the
        // file is opened for writing, so the old content survives and dialog 110 stays open.
        if (gk_dm_ask("Yes", "No", nullptr, text) != 0) return;
    }
    std::FILE* f = zov_print_open_chosen(path, 0600);
    if (f == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4020, const_cast<char*>(path.c_str()));
        return;
    }
    // A replaced file keeps no wider mode than a new one.
    ::fchmod(fileno(f), 0600);
    gk_vobj_set_enabled(dlg, false);
    FnPrintStkDetails(p, f);
    printed(dlg);
}

}  // namespace

void FnPrintText(const char* text, std::FILE* file) {
    if (!zov_print_text(file, text)) FnPopupMsg(TPZ_MSG_ERROR, 4022, nullptr);
}

int FnPrintStkDetails(const stk_print_s* p, std::FILE* f) {
    char now[32] = {};
    datetime(now, 1028);  // "MM-DD-YYYY  HH:MM"
    // With a text such as "03-05-2031  14:07" the first 12 characters give the date including its
    // two trailing blanks, and the five from offset 12 give "14:07". A shorter text gives a
    // shorter date and an empty time.
    const std::string date(now, std::min<size_t>(12, std::strlen(now)));
    const std::string time = std::strlen(now) > 12 ? std::string(now + 12, 5) : "";
    const char* person = p->person == 1 ? "1" : "2";
    // The 32 digits are printed as four groups of 8, from offsets 0, 8, 16 and 24: the first two
    // under "part 1", the last two under "part 2".
    const std::string c(p->component, 32);
    FnPrintText(("ZIBOL Secure Transmission Key          Date: " + date).c_str(), f);
    FnPrintText(("; Time: " + time).c_str(), f);
    FnPrintText("\n====================================================================", f);
    FnPrintText("\nSTK - details", f);
    FnPrintText(p->person == 1 ? " / 1. person" : " / 2. person", f);
    FnPrintText("\n\r", f);
    FnPrintText("-------------------------", f);
    FnPrintText("\n\nGenerated on card reader : ", f);
    FnPrintText(p->name, f);
    FnPrintText("\n      Serial number (ID) : ", f);
    FnPrintText(p->number, f);
    FnPrintText("\n                Location : ", f);
    FnPrintText(p->location, f);
    FnPrintText((std::string("\n\n    STK ") + person + ". person part 1 : " + c.substr(0, 8)).c_str(), f);
    FnPrintText(("\n                           " + c.substr(8, 8)).c_str(), f);
    FnPrintText((std::string("\n    STK ") + person + ". person part 2 : " + c.substr(16, 8)).c_str(), f);
    FnPrintText(("\n                           " + c.substr(24, 8)).c_str(), f);
    FnPrintText((std::string("\n    KCV ") + person + ". person        : " + p->check).c_str(), f);
    // The generated KCV belongs to the whole STK, so it appears on the second person's record. For
    // the first person p->kcv is empty and both lines are left out.
    if (p->person != 1) {
        FnPrintText("\n\n    Generated KCV        : ", f);
        FnPrintText(p->kcv, f);
    }
    FnPrintText("  \n\f", f);
    std::fclose(f);
    return 1;
}

long FnStkPrintDlg(GkWin dlg, GkEvent* ev) {
    auto* p = reinterpret_cast<stk_print_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: gk_help_set_assoc(dlg, 13050, true); break;
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kToFile) {
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
            } else if (ev->ctlId == 1) {
                if (gk_ctl_is_checked(gk_win_get_ctl(dlg, kToFile))) toFile(dlg, p);
                else toPrinter(dlg, p);
            } else if (ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

void stkOfferPrint(GkWin dlg109, const char* component, const char* check, const char* kcv) {
    char text[400] = {};
    FnGetMessage(3212, text, nullptr);
    if (gk_dm_ask("Yes", "No", nullptr, text) != 0) return;
    // Zero initialisation matters for the first person, whose kcv is not filled in below and must
    // read as an empty string.
    stk_print_s p{};
    p.reader = *reinterpret_cast<stk_reader_s*>(gk_vobj_get_data(dlg109));
    std::snprintf(p.component, sizeof p.component, "%s", component);
    std::snprintf(p.check, sizeof p.check, "%s", check);
    std::snprintf(p.name, sizeof p.name, "%s", p.reader.name);
    std::snprintf(p.number, sizeof p.number, "%s", p.reader.number);
    std::snprintf(p.location, sizeof p.location, "%s", p.reader.location);
    // A null kcv is what marks the first person here; FnPrintStkDetails later chooses its wording
    // by this number.
    p.person = kcv == nullptr ? 1 : 0;
    if (kcv != nullptr) std::snprintf(p.kcv, sizeof p.kcv, "%.8s", kcv);
    stkRunDialog(110, FnStkPrintDlg, &p, sizeof p);
    // This local record holds the part in clear. explicit_bzero is used because a plain memset on
    // a variable about to go out of scope may be optimised away.
    explicit_bzero(&p, sizeof p);
}
