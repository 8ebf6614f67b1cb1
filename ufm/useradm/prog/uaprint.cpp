// The print commands of the user administration program: the Print Options
// dialog 116 with the choice of the report, the file dialog and the output
// (the report itself is the data layer's).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "uaprog.h"
#include "useradm/report.h"

namespace {

// Lets the administrator choose what a user report contains and sends it to the printer or a file.
// UtMenuPrint records in the shared ua.print whether the overview may be offered and opens dialog
// 116; UaPrintOptionsDialog fills the boxes from the stored defaults and answers the buttons.
// Print and File both go through stUtPrint, which reads the boxes back into ua.print and passes it
// to one of two report functions. Success travels back through ua.saved: the dialog sets it before
// closing, and UtMenuPrint shows the final message only then.
enum : int {
    PO_PRINT = 1,
    PO_INVISIBLE_CANCEL = 2,
    PO_FILE = 3,
    PO_SAVE = 4,
    PO_CANCEL = 5,
    PO_HELP = 6,
    PO_OVERVIEW = 7,
    PO_RIGHTS = 9,
    PO_QUEUES = 10,
    PO_MSGTYPES = 11,
};

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

bool checked(GkWin dlg, int id) { return gk_ctl_is_checked(ctl(dlg, id)); }

void showError(const char* text) {
    qrx_SetMessageBuffer(text);
    gk_dm_error(text);
}

// Texts of information messages are shown without their message id.
void showNote(const char* text) {
    qrx_SetMessageBuffer(text);
    gk_dm_note(std::strlen(text) >= 10 && text[7] == 'I' ? text + 10 : text);
}

void enableDetails(GkWin dlg) {
    // The overview excludes the queue and message type details, so both boxes are open unless the
    // overview is offered and checked. They are disabled, not cleared: stUtReadPrtOptions still
    // takes over their marks.
    const bool details = !ua.print.overviewAllowed || !checked(dlg, PO_OVERVIEW);
    gk_vobj_set_enabled(ctl(dlg, PO_QUEUES), details);
    gk_vobj_set_enabled(ctl(dlg, PO_MSGTYPES), details);
}

void toggle(GkWin dlg, int id) { gk_ctl_set_checked(ctl(dlg, id), !checked(dlg, id)); }

}  // namespace

void stUtReadPrtOptions(GkWin dlg, int save) {
    ua.print.rights = checked(dlg, PO_RIGHTS) ? 1 : 0;
    ua.print.queues = checked(dlg, PO_QUEUES) ? 1 : 0;
    ua.print.msgTypes = checked(dlg, PO_MSGTYPES) ? 1 : 0;
    // The test of overviewAllowed keeps a mark on the hidden box from choosing the overview for a
    // single user.
    ua.print.overview = ua.print.overviewAllowed && checked(dlg, PO_OVERVIEW) ? 1 : 0;
    if (save) stUtPutPrtDef(&ua.print);
}

long stUtPrint(GkWin dlg, int toFile) {
    // Read without saving, so a print uses the present marks and leaves the stored defaults alone.
    stUtReadPrtOptions(dlg, 0);
    PrintContext ctx{};
    if (toFile) {
        char cwd[sizeof ctx.fileName] = "";
        if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        char dir[sizeof ctx.fileName] = "", name[256] = "";
        if (gk_dm_file_save("Select output file:", cwd, "", dir, sizeof dir, name, sizeof name) != GK_FILE_OK ||
            !name[0])
            return 4;
        // The chosen folder names the file also when it cannot become the current one.
        if (dir[0] && chdir(dir) != 0)
            QRXProgTrace("ZUSYS", 1, "useradm", "stUtPrint", "chdir", 4, 0, __FILE__, __LINE__, dir);
        // The separator is added only where needed: "/tmp" and "a.txt" give "/tmp/a.txt", "/"
        // gives "/a.txt", and an empty folder leaves the bare name.
        const bool slash = dir[0] && dir[std::strlen(dir) - 1] != '/';
        std::snprintf(ctx.fileName, sizeof ctx.fileName, "%s%s%s", dir, slash ? "/" : "", name);
    }
    ctx.lineCount = 0;
    ctx.pageNumber = 1;
    if (ua.print.overviewAllowed && ua.print.overview)
        return stUtHandleOverView(&ctx, ua.entries, &ua.print, toFile);
    char line[160] = "";
    if (!ua.print.overviewAllowed) {
        // Without the overview the report is about the selected row, whose text goes along; with
        // no selection line stays empty.
        int selected = gk_list_get_first_sel(ua.listBox);
        if (selected >= 0) gk_list_get_elt(ua.listBox, selected, line, sizeof line);
    }
    return stUtHandleSelUser(&ctx, ua.entries, &ua.print, toFile, ua.print.overviewAllowed, line);
}

long UaPrintOptionsDialog(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            ua.saved = 0;
            ua.focusWin = dlg;
            long rc = stUtGetPrtDef(&ua.print);
            gk_vobj_set_enabled(ctl(dlg, PO_QUEUES), true);
            gk_vobj_set_enabled(ctl(dlg, PO_MSGTYPES), true);
            gk_ctl_set_checked(ctl(dlg, PO_RIGHTS), ua.print.rights != 0);
            gk_ctl_set_checked(ctl(dlg, PO_QUEUES), ua.print.queues != 0);
            gk_ctl_set_checked(ctl(dlg, PO_MSGTYPES), ua.print.msgTypes != 0);
            GkWin overview = ctl(dlg, PO_OVERVIEW);
            if (ua.print.overviewAllowed) {
                gk_vobj_set_visible(overview, true);
                gk_vobj_set_enabled(overview, true);
                gk_ctl_set_checked(overview, ua.print.overview != 0);
                enableDetails(dlg);
                gk_help_set_assoc(dlg, 9000, true);
            } else {
                gk_vobj_set_visible(overview, false);
                gk_vobj_set_enabled(overview, false);
                ua.print.overview = 0;
                gk_help_set_assoc(dlg, 9070, true);
            }
            // The rights are printed as stored.
            gk_vobj_set_enabled(ctl(dlg, PO_RIGHTS), false);
            // On 4 the message is shown and the dialog stays usable with what ua.print holds;
            // another failure closes it at once.
            if (rc == 4) {
                showError(QRXLogGetLastMsg(1));
            } else if (rc != 0) {
                gk_vobj_destroy(dlg);
            }
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case PO_OVERVIEW:
                    toggle(dlg, PO_OVERVIEW);
                    enableDetails(dlg);
                    break;
                case PO_QUEUES:
                case PO_MSGTYPES:
                    toggle(dlg, ev->ctlId);
                    break;
                case PO_PRINT:
                case PO_FILE: {
                    long rc = stUtPrint(dlg, ev->ctlId == PO_FILE);
                    // A 4, as from a cancelled file dialog, matches neither branch: the dialog
                    // stays open without a message for another try.
                    if (rc > 4) {
                        showError(QRXLogGetLastMsg(1));
                    } else if (rc == 0) {
                        ua.saved = 1;
                        gk_vobj_destroy(dlg);
                    }
                    break;
                }
                case PO_SAVE:
                    stUtReadPrtOptions(dlg, 1);
                    break;
                case PO_CANCEL:
                case PO_INVISIBLE_CANCEL:
                    gk_vobj_destroy(dlg);
                    break;
                case PO_HELP:
                    qrx_KVFX_DisplayTopic(dlg, ev);
                    break;
                default:
                    break;
            }
            return 0;
        case GK_E_CLOSE:
            gk_vobj_destroy(dlg);
            return 0;
        case GK_E_DESTROY:
            // The main window passes its focus on to ua.focusWin, so this must not go on naming
            // the destroyed dialog.
            ua.focusWin = ua.mainWin;
            return 0;
        default:
            return 0;
    }
}

long UtMenuPrint(GkWin, int overviewAllowed) {
    if (!overviewAllowed && !ua.current.userId[0]) {
        showNote(UaMessage(4006));
        return 4;
    }
    ua.print.overviewAllowed = overviewAllowed;
    ua.saved = 0;
    if (!gk_dlg_create_res(GK_MODAL, 116, UaPrintOptionsDialog, 0)) {
        showError("Can't open dialog");
        return 8;
    }
    if (ua.saved) showNote(QRXLogGetLastMsg(1));
    gk_set_focus(ua.listBox);
    return 0;
}
