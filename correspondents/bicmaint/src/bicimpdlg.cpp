// The menu commands "Import all" and "Import selective": the file dialog, the
// file check and the modeless progress dialog 108 whose timer runs the steps.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bicimport.h"
#include "bicmaint.h"
#include "literals.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"

namespace {

// showResults also walks some of these controls by plain number (16 to 24), so a change to the
// numbering here must be carried over to that loop.
enum : int {
    IMP_STOP = 1, IMP_CANCEL = 2, IMP_FIRST = 7, IMP_LAST = 8, IMP_RECORDS = 9, IMP_POSITION = 10, IMP_ELAPSED = 12,
    IMP_PERCENT = 14, IMP_ADDED = 19, IMP_MODIFIED = 20, IMP_DELETED = 21, IMP_REPORT = 24,
};
constexpr int kActionImport = 96;

// One import at a time shares these three. dialog is set by GK_E_CREATE and cleared by
// GK_E_DESTROY, and ImportRunning and ImportCommand use it as the sign that an import is open.
// timer is 0 while no tick is pending.
BicImport im;
GkWin dialog = 0;
long timer = 0;

void setNumber(int id, long n) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld ", n);
    gk_vobj_set_title(gk_win_get_ctl(dialog, id), text);
}

void showProgress() {
    setNumber(IMP_POSITION, im.position);
    // Whole percent, rounded down: 101 of 250 records gives 10100 / 250 = 40. The test avoids a
    // division by zero while records is 0.
    setNumber(IMP_PERCENT, im.records > 0 ? im.position * 100 / im.records : 0);
    setNumber(IMP_ELAPSED, static_cast<long>(std::time(nullptr) - im.start));
}

// Clearing the id makes a second call harmless, which matters because step, showResults and finish
// each call this and often follow one another.
void killTimer() {
    if (timer != 0) gk_timer_kill(timer);
    timer = 0;
}

// The results, and the user log record of the counts.
void showResults(const char* title) {
    killTimer();
    gk_vobj_set_title(dialog, title);
    showProgress();
    setNumber(IMP_ADDED, im.added);
    setNumber(IMP_MODIFIED, im.modified);
    setNumber(IMP_DELETED, im.deleted);
    gk_vobj_set_title(gk_win_get_ctl(dialog, IMP_REPORT), g.report.on ? g.report.path.c_str() : "- none -");
    // The result controls show up only now, with 22 left out of the range.
    for (int id = 16; id <= 24; ++id)
        if (id != 22) gk_vobj_set_visible(gk_win_get_ctl(dialog, id), true);
    // Hiding Stop is more than display: GK_E_CLOSE takes a hidden Stop as the sign that the import
    // has ended and the dialog may go.
    gk_vobj_set_visible(gk_win_get_ctl(dialog, IMP_STOP), false);
    GkWin cancel = gk_win_get_ctl(dialog, IMP_CANCEL);
    gk_vobj_set_visible(cancel, true);
    gk_button_set_default(cancel);
    gk_set_focus(cancel);
    const std::string text = logPlug(3542, static_cast<int>(im.added), static_cast<int>(im.modified),
                                     static_cast<int>(im.deleted));
    QRXProgTrace("     ", 1, "bicmaint", "bic_xvt_DlgImportComplete", "", 0, 0, __FILE__, __LINE__, text.c_str());
    if (int rc = userlog(kActionImport, "qrxcbeu", "bic_xvt_DlgImportComplete", g.user.c_str(), text.c_str()); rc != 0)
        trace_msg(4304, "bic_xvt_DlgImportComplete", rc);
}

// One timer tick runs one import step. The timer is killed first and created again only after a
// step that returns More, so a slow step cannot pile up ticks, and Stop and repaint events get
// their turn between steps.
void step() {
    killTimer();
    // Catches a tick that was already under way when Stop was clicked; without it one more step
    // would be imported after the results were shown.
    if (im.stopped) return;
    int message = 0;
    const BicStep s = BicImportStep(&im, &message);
    // A report that cannot be flushed is only traced; the import itself goes on.
    if (int e = ReportFlush(&g.report); e != 0) trace_msg(3555, "flush_protocol", e);
    if (s == BicStep::More) {
        showProgress();
        timer = gk_timer_create(dialog, BicSecondMs());
        return;
    }
    if (s == BicStep::Failed) {
        // With 3534 im.error holds the errno of the read. Otherwise it is a return code of
        // BicImportRecord or of the commit, where -1 stands for a record that does not begin with
        // "FI".
        if (message == 3534) {
            trace_msg(3534, "fill_db", im.error);
            ErrorEvent(3534, im.error);
        } else {
            if (im.error == -1)
                trace_msg(3535, "fill_db");
            else
                QRXDiagLog("qrxcbdb", "fill_db", bicMessage(3561, im.error).c_str(), "     ", '.', '.');
            ErrorEvent(3511);
        }
        // A failed import is not reported as completed.
        showResults("Correspondent Maintenance - Import Stopped");
        return;
    }
    showResults("Correspondent Maintenance - Import Completed");
}

// Runs once the dialog is being destroyed, whether the import completed, failed or was stopped. It
// needs im unchanged, since the report's closing summary is built from its counters.
void finish() {
    killTimer();
    if (im.file != nullptr && std::fclose(im.file) != 0) ErrorEvent(3538, errno);
    im.file = nullptr;
    if (int e = ReportClose(&g.report, BicImportSummary(im)); e != 0) {
        trace_msg(3537, "close_protocol", e);
        ErrorEvent(3537, e);
    }
    // Set after a stopped import too, because the steps before the stop have already committed
    // their rows.
    g.refreshPending = true;
}

long ImportHandler(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE: {
        dialog = dlg;
        gk_help_set_assoc(dlg, 1070, true);
        gk_vobj_set_title(dlg, im.command == CMD_IMPORT_ALL ? "Correspondent Maintenance - Import All Records"
                                                            : "Correspondent Maintenance - Import Selected Records");
        gk_vobj_set_title(gk_win_get_ctl(dlg, IMP_FIRST), im.firstBic.c_str());
        gk_vobj_set_title(gk_win_get_ctl(dlg, IMP_LAST), im.lastBic.c_str());
        setNumber(IMP_RECORDS, im.records);
        showProgress();
        // The first tick comes after a tenth of the interval that step uses between later ones.
        timer = gk_timer_create(dlg, BicSecondMs() / 10);
        break;
    }
    case GK_E_TIMER: step(); break;
    case GK_E_CONTROL:
        if (ev->action != GK_CA_CLICK) break;
        if (ev->ctlId == IMP_STOP) {
            // Must be set before the dialog closes: step tests it, and the summary written by
            // finish reports it. Clicks arrive between steps, so no step is cut in half.
            im.stopped = true;
            showResults("Correspondent Maintenance - Import Stopped");
        } else if (ev->ctlId == IMP_CANCEL) {
            gk_vobj_destroy(dlg);
        }
        break;
    case GK_E_CLOSE:
        // Closing is Cancel once the import has ended.
        if (!gk_vobj_is_visible(gk_win_get_ctl(dlg, IMP_STOP))) gk_vobj_destroy(dlg);
        break;
    case GK_E_DESTROY:
        finish();
        dialog = 0;
        break;
    default: break;
    }
    return 0;
}

// Checks the file and opens dialog 108: false when the file dialog is to come again.
bool start(long command, const std::string& path) {
    // Drops the counters, flags and prepared statements of the previous import.
    im = BicImport{};
    im.command = static_cast<int>(command);
    im.path = path;
    im.autodelete = g.autodelete;
    int error = 0;
    if (int m = BicCheckFile(&im, &error); m != 0) {
        // Only these two results come with an errno worth logging; the others are told by the
        // message number alone.
        if (m == 3509 || m == 3532) {
            QRXDiagLog("qrxcbeu", "check_file", bicMessage(4046, path.c_str(), error).c_str(), "     ", '.', '.');
        }
        ErrorEvent(m);
        return false;
    }
    if (command == CMD_IMPORT_SELECTIVE) {
        im.literals = g.groupLiterals;
        // Sorts the import's own copy, so the order in g.groupLiterals stays as it was read.
        LitSort(&im.literals);
        if (BicCheckLiterals(im) != 0) {
            ErrorEvent(3502);
            return false;
        }
    }
    // The report is opened before the BIC file, so the failure of fopen below has to close it
    // again.
    if (ReportOpen(&g.report, static_cast<int>(command), std::time(nullptr)) != 0) {
        ErrorEvent(3536);
        return false;
    }
    im.file = std::fopen(path.c_str(), "rb");
    if (im.file == nullptr) {
        QRXDiagLog("qrxcbeu", "open_file", bicMessage(4046, path.c_str(), errno).c_str(), "     ", '.', '.');
        ErrorEvent(3509);
        ReportClose(&g.report, BicImportSummary(im));
        return false;
    }
    // BicImportRecord writes its report lines through this pointer and writes none while it is
    // null.
    im.report = &g.report;
    im.start = std::time(nullptr);
    if (gk_dlg_create_res(GK_MODELESS, 108, ImportHandler, 0) == 0) {
        ErrorEvent(4015);
        std::fclose(im.file);
        im.file = nullptr;
        return true;
    }
    return true;
}

}  // namespace

// Stays true while the results are on display, until the dialog is destroyed.
bool ImportRunning() { return dialog != 0; }

void ImportCommand(long command) {
    if (dialog != 0) return;  // one import at a time: the program holds one import state
    if (command == CMD_IMPORT_SELECTIVE && g.group == 0) {
        // False means the selection was cancelled. True can still leave g.group at 0, when OK was
        // pressed with nothing selected, hence the second test.
        if (!SelectGroupDialog()) return;
        if (g.group == 0) {
            InfoEvent(3584);
            return;
        }
    }
    // A file that start rejects brings the file dialog back; leaving that dialog without a choice
    // ends the command.
    for (;;) {
        char dir[256] = "", name[256] = "";
        if (gk_dm_file_open("Select BIC file ...", g.home.empty() ? "." : g.home.c_str(), dir, sizeof dir, name,
                            sizeof name) != GK_FILE_OK)
            return;
        std::string path = dir;
        // "/data" and "bic.dat" become "/data/bic.dat"; an empty directory leaves the bare name,
        // without a leading slash.
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        if (start(command, path)) return;
    }
}
